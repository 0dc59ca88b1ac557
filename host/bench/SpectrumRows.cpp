#include "host/bench/SpectrumRows.h"

#include "host/audio/AudioPlayer.h"
#include "host/audio/ClipStream.h"
#include "host/audio/DemoTune.h"
#include "host/audio/SampleStream.h"
#include "host/audio/SpectrumAnalyzer.h"
#include "host/bench/BenchReport.h"
#include "host/bench/BenchRows.h"

#include <string>
#include <vector>

namespace lumor {

void SpectrumRows(BenchReport& report, bool quick, double drawingMs)
{
    // The spectrum, as play mode computes it once per frame.
    AudioClip tune = SynthesizeDemoTune(2.0, kDefaultSampleRate);
    SpectrumAnalyzer analyzer;
    uint8_t spectrum[kSpectrumBands];
    const std::vector<float>& mono = tune.Mono();
    const int spectrumRuns = quick ? 500 : 5000;
    const double cpu = ThreadCpuSeconds();
    for (int i = 0; i < spectrumRuns; ++i)
        analyzer.Compute(mono.data(), static_cast<int64_t>(mono.size()),
                         SpectrumAnalyzer::kWindowSize + (i * 800) % kDefaultSampleRate, spectrum);
    const double spectrumUs = (ThreadCpuSeconds() - cpu) / spectrumRuns * 1e6;
    Line("\nSpectrum (1152-sample FFT, 576 values): %.1f us per frame", spectrumUs);
    report.Add("spectrum_us", spectrumUs);

    // Play mode: the spectrum ends at the sample being heard (the device's stated latency
    // already taken off), so a sample shows after one frame's drawing plus the wait for
    // the display's next refresh.
    ClipStream playAudio(tune);
    AudioPlayer player;
    std::string error;
    double outputMs = -1;
    if (player.Open(playAudio, error))
        outputMs = player.LatencySeconds() * 1000.0;
    const double refreshMs = 1000.0 / 60.0;
    Line("Play mode, heard to shown (default field): drawing %.1f ms + up to %.1f ms to the "
         "next refresh = %.1f to %.1f ms%s",
         drawingMs, refreshMs, drawingMs, drawingMs + refreshMs,
         outputMs >= 0 ? "" : "; no audio output to state its latency");
    if (outputMs >= 0)
        Line("Output buffer %.1f ms (corrected)", outputMs);
    report.Add("play.drawing_ms", drawingMs);
}

}  // namespace lumor
