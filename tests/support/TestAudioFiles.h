#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Test inputs made on the spot: a temporary folder, WAV written by hand and
// other formats through FFmpeg's encoders.
class TestAudioFiles {
public:
    TestAudioFiles();
    ~TestAudioFiles();
    const std::string& Dir() const { return dir_; }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    std::vector<std::string> List() const;

    static std::vector<float> Sine(double hz, double amplitude, int rate,
                                   int64_t frames);  // stereo
    static bool WriteWav(const std::string& path, const std::vector<float>& stereo, int rate);
    // Encodes stereo samples with `codec` into `container` (an FFmpeg muxer name).
    static bool WriteEncoded(const std::string& path, const char* container, const char* codec,
                             const std::vector<float>& stereo, int rate, std::string& error);

private:
    std::string dir_;
};
