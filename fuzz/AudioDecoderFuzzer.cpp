// The host's audio decoder, fed a file of any content. It either decodes or refuses
// with one line that names the file; it never crashes, and what it decodes is stereo.
#include "FuzzTempDir.h"

#include "host/audio/AudioClip.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const FuzzTempDir dir;
    if (!dir.Write("input", data, size))
        return 0;

    lumor::AudioClip clip;
    std::string error;
    if (!lumor::AudioClip::Load(dir.Path("input"), clip, error)) {
        if (error.empty() || error.find('\n') != std::string::npos || !clip.Empty()) {
            fprintf(stderr, "a refused file must give one line and no audio: \"%s\"\n",
                    error.c_str());
            abort();
        }
        return 0;
    }
    if (clip.Interleaved().size() != 2 * clip.Mono().size() || clip.SampleRate() <= 0) {
        fprintf(stderr, "decoded audio is not stereo at a rate\n");
        abort();
    }
    return 0;
}
