// FFmpeg's libraries, loaded when first needed rather than at launch: linked in, they
// and the ~150 libraries they pull in cost every command ~100 ms before main(), and most
// commands never decode or encode. The host calls FFmpeg as usual; each function it uses
// is defined in FfmpegLibraries.cpp as a forwarder to the loaded library.
#pragma once

#include <string>

namespace lumor {

class FfmpegLibraries {
public:
    enum Library { kAvutil, kSwresample, kSwscale, kAvcodec, kAvformat, kLibraryCount };

    // Loads every library (libavformat needs the others anyway), so that a command which
    // decodes or encodes fails before it starts, in one line, rather than midway.
    // Idempotent and thread-safe; false with `error` when one cannot be loaded.
    static bool LoadAll(std::string& error);
    // Loads `library` alone: what the spectrum's transform needs is in libavutil.
    static bool Load(Library library, std::string& error);

    // Whether `library` has been loaded; never loads it.
    static bool IsLoaded(Library library);

    // The forwarders' lookup; a library that cannot be loaded here ends the process with
    // one line, as a missing linked library would, since a forwarder has no way to fail.
    static void* Symbol(Library library, const char* name);
};

}  // namespace lumor
