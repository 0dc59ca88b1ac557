// Writes the audio decoder's seed corpus: a short tune in each format the host reads,
// so fuzzing starts from files every demuxer and decoder accepts.
#include "TestAudioFiles.h"

#include <cstdio>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    av_log_set_level(AV_LOG_ERROR);
    const std::string dir = argv[1];
    const int rate = 22050;
    const std::vector<float> tune = TestAudioFiles::Sine(440.0, 0.5, rate, rate / 10);
    struct Format {
        const char* name;
        const char* container;
        const char* codec;
    };
    const Format formats[] = {
        {"tune.flac", "flac", "flac"},    {"tune.mp3", "mp3", "libmp3lame"},
        {"tune.ogg", "ogg", "libvorbis"}, {"tune.opus", "opus", "libopus"},
        {"tune.m4a", "ipod", "aac"},      {"tune.aac", "adts", "aac"},
    };
    int failures = 0;
    if (!TestAudioFiles::WriteWav(dir + "/tune.wav", tune, rate)) {
        fprintf(stderr, "cannot write %s/tune.wav\n", dir.c_str());
        ++failures;
    }
    for (const Format& f : formats) {
        std::string error;
        // Opus encodes only at its own rates.
        const int formatRate = std::string(f.codec) == "libopus" ? 48000 : rate;
        const std::vector<float> samples =
            formatRate == rate ? tune
                               : TestAudioFiles::Sine(440.0, 0.5, formatRate, formatRate / 10);
        if (!TestAudioFiles::WriteEncoded(dir + "/" + f.name, f.container, f.codec, samples,
                                          formatRate, error)) {
            fprintf(stderr, "cannot write %s: %s\n", f.name, error.c_str());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
