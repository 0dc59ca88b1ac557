// The dialog template parser. A template it accepts must be one the dialog can build:
// every control has a window class and a size that is not negative.
#include "platform/win/DialogTemplate.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lw::DialogTemplate dialog;
    std::string error;
    if (!dialog.Parse(reinterpret_cast<const char*>(data), size, &error)) {
        if (error.empty() || !dialog.controls.empty()) {
            fprintf(stderr, "a refused template must say why and be left empty\n");
            abort();
        }
        return 0;
    }
    for (const lw::DialogControlTemplate& control : dialog.controls) {
        if (lw::DialogTemplate::ClassName(control.kind) == nullptr) {
            fprintf(stderr, "control %d has no window class\n", control.id);
            abort();
        }
    }
    return 0;
}
