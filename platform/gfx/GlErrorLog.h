// GL errors seen by the backend: the KHR_debug callback's error messages and the
// results of glGetError checks. Both only run in debug builds and under LUMOR_TEST.
#pragma once

#include <string>
#include <vector>

namespace lg {

class GlErrorLog {
public:
    // Decided once: debug build, or LUMOR_TEST set in the environment.
    static bool Enabled();
    static void Record(std::string text);
    // Drains glGetError on the current context, recording each error with `where`.
    static void Check(const char* where);
    // On the current (debug) context; a no-op without KHR_debug.
    static void InstallDebugCallback();
    static std::vector<std::string> Take();
};

}  // namespace lg

// The one glGetError check of the backend, after each entry point's GL work.
#define LG_GL_CHECK(where)                                                                         \
    do {                                                                                           \
        if (::lg::GlErrorLog::Enabled())                                                           \
            ::lg::GlErrorLog::Check(where);                                                        \
    } while (0)
