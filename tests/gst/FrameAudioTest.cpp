// The element's frame grid against the render's: the same samples, cut into buffers of
// any size, give the frames a render of the whole song gives, each with its spectrum.
#include "FrameAudio.h"

#include "host/render/RenderSession.h"
#include "host/audio/ClipStream.h"
#include "host/audio/DemoTune.h"
#include "host/audio/OfflineClip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {

using lumor::FrameRate;
using Spectrum = std::array<uint8_t, kSpectrumBands>;

TEST(FrameAudio, BuffersOfAnySizeGiveTheFramesAndSpectraOfARender)
{
    const int rate = 44100;
    const lumor::AudioClip tune = lumor::SynthesizeDemoTune(1.3, rate);
    const std::vector<float>& stereo = tune.Interleaved();
    const int64_t length = tune.FrameCount();

    struct Case {
        FrameRate fps;
        int64_t buffer;
    };
    for (const Case& c : {Case{60, 1}, Case{60, 441}, Case{60, 735}, Case{60, 1024},
                          Case{60, length}, Case{{30000, 1001}, 1000}, Case{{24, 1}, 4096}}) {
        SCOPED_TRACE(std::to_string(c.fps.num) + "/" + std::to_string(c.fps.den) + " fps, " +
                     std::to_string(c.buffer) + "-sample buffers");
        // What `lumor render` computes: each frame's spectrum from the song read as a stream.
        lumor::ClipStream stream(tune);
        lumor::OfflineClip clip(stream, "");
        std::string error;
        std::vector<Spectrum> expected;
        const int64_t frames = static_cast<int64_t>(static_cast<double>(length) * c.fps.num /
                                                    (static_cast<double>(rate) * c.fps.den));
        for (int64_t n = 0; n < frames; ++n) {
            ASSERT_TRUE(clip.HearUpTo(lumor::FrameSample(n, c.fps, rate), error));
            clip.Spectrum(expected.emplace_back().data());
        }

        lumor::FrameAudio audio(rate, c.fps);
        std::vector<Spectrum> got;
        std::vector<float> samples;
        int64_t sampleCount = 0;
        for (int64_t at = 0; at < length; at += c.buffer) {
            const int64_t count = std::min(c.buffer, length - at);
            audio.Push(stereo.data() + 2 * at, count);
            while (audio.Ready()) {
                ASSERT_EQ(lumor::FrameSample(audio.Next(), c.fps, rate), sampleCount);
                // Each frame's own samples follow on from the last frame's; the spectrum of
                // the frame after is known as soon as they have come.
                Spectrum following{};
                audio.Take(got.emplace_back().data(), samples, following.data());
                if (static_cast<size_t>(audio.Next()) < expected.size()) {
                    ASSERT_EQ(following, expected[static_cast<size_t>(audio.Next())]);
                }
                ASSERT_TRUE(
                    std::equal(samples.begin(), samples.end(), stereo.begin() + 2 * sampleCount));
                sampleCount += static_cast<int64_t>(samples.size()) / 2;
            }
        }
        ASSERT_EQ(got.size(), expected.size());
        for (size_t n = 0; n < got.size(); ++n)
            ASSERT_EQ(got[n], expected[n]) << "frame " << n;
    }
}

}  // namespace
