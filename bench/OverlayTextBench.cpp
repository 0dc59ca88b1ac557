// The overlay's text as a frame of the top band asks for it: a track line in several
// scripts measured at the panel's size, once its glyphs are known. The panels measure
// each of their strings a few times a frame, so this must stay far below a frame's time.
#include <lumor/OverlayHooks.h>

#include <benchmark/benchmark.h>

namespace {

void MeasureTrackLine(benchmark::State& state)
{
    const char* line = "\u266A  \u0218tefan \u021Aurcanu \u2013 Ti\u1EBFng m\u01B0a "
                       "\u6771\u4EAC\u306E\u591C (live at the Sala Palatului, 2019)";
    float width = 0;
    lg::OverlayTextSize(line, 33.0f, &width, nullptr);  // finds the fonts and glyphs once
    for (auto _ : state) {
        lg::OverlayTextSize(line, 33.0f, &width, nullptr);
        benchmark::DoNotOptimize(width);
    }
}
BENCHMARK(MeasureTrackLine);

}  // namespace
