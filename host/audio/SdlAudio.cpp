#include "host/audio/SdlAudio.h"

#include <SDL.h>

#include <dlfcn.h>

#include <mutex>

namespace lumor {
namespace {

extern "C" {
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err,
                                  const char* format, ...);
using AlsaSetErrorHandler = int (*)(AlsaErrorHandler handler);
void SilentAlsaError(const char*, int, const char*, int, const char*, ...) {}
}

// SDL opens the same library later and shares this instance, handler included; it stays
// loaded for the life of the process.
void SilenceAlsa()
{
    static std::once_flag once;
    std::call_once(once, [] {
        void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
        if (!alsa)
            return;
        if (auto set =
                reinterpret_cast<AlsaSetErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
            set(&SilentAlsaError);
    });
}

}  // namespace

bool StartSdlAudio(const std::string& what, std::string& error)
{
    SilenceAlsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = what + ": " + SDL_GetError();
        return false;
    }
    return true;
}

}  // namespace lumor
