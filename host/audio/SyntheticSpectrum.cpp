/*
 * Derives each band from the frame's time alone and keeps no state between calls, so frames may be
 * filled in any order and still come out the same.
 */
#include "host/audio/SyntheticSpectrum.h"

#include <algorithm>
#include <cmath>

namespace lumor {

void FillSyntheticSpectrum(int64_t frame, double fps, uint8_t out[kSpectrumBands])
{
    const double t = static_cast<double>(frame) / fps;
    // A kick twice a second that fades quickly, as music's low end does.
    const double beat = std::exp(-6.0 * std::fmod(t, 0.5));
    for (int bin = 0; bin < kSpectrumBands; ++bin) {
        const double x = bin / static_cast<double>(kSpectrumBands);
        double level = 150.0 * beat * std::exp(-x * 18.0);
        for (int peak = 0; peak < 3; ++peak) {
            // The centre stays within 0.05 and 0.95, and at t = 0 the first peak stands at 0.5.
            const double centre = 0.5 + 0.45 * std::sin(t * (0.7 + 0.4 * peak) + peak * 2.1);
            const double d = (x - centre) / 0.05;
            level += (110.0 - 25.0 * peak) * std::exp(-d * d);
        }
        level *= 1.0 - 0.6 * x;
        out[bin] = static_cast<uint8_t>(std::clamp(level, 0.0, 255.0));
    }
}

}  // namespace lumor
