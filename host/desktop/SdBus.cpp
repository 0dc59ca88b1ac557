#include "host/desktop/SdBus.h"

#ifdef LUMOR_HAVE_SDBUS

#include <dlfcn.h>

#include <type_traits>

namespace lumor {

const SdBusApi* LoadSdBus()
{
    // Kept loaded: SDL's sound server library already holds the same one, and the bus
    // threads may outlive any one caller.
    static const SdBusApi* const api = []() -> const SdBusApi* {
        void* library = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return nullptr;
        static SdBusApi loaded;
        bool complete = true;
        auto bind = [&](auto& function, const char* name) {
            function =
                reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
            complete = complete && function;
        };
#define LUMOR_SD_BUS_BIND(name) bind(loaded.name, #name);
        LUMOR_SD_BUS_FUNCTIONS(LUMOR_SD_BUS_BIND)
#undef LUMOR_SD_BUS_BIND
        loaded.vtableFormat =
            static_cast<const unsigned*>(dlsym(library, "sd_bus_object_vtable_format"));
        if (!complete || !loaded.vtableFormat) {
            dlclose(library);
            return nullptr;
        }
        return &loaded;
    }();
    return api;
}

}  // namespace lumor

#endif
