#include "host/play/ShapeCycle.h"

#include "host/plugin/ShapeNames.h"

#include <algorithm>
#include <cmath>

namespace lumor {
namespace {

// The level is the mean of the bands up to about 1.8 kHz, where beats carry their weight.
constexpr int kLevelBands = 48;
// The recent average follows the level with this time constant, whatever the frame rate.
constexpr double kAverageSeconds = 0.5;
// An onset stands this far above the average, and above a floor that silence and noise
// stay below.
constexpr double kOnsetRatio = 1.5;
constexpr double kOnsetFloor = 12.0;
// One beat is one onset, however many frames it rises over.
constexpr double kOnsetGapSeconds = 0.25;

}  // namespace

bool OnsetDetector::Feed(const uint8_t spectrum[kSpectrumBands], double now)
{
    double level = 0;
    for (int band = 0; band < kLevelBands; ++band)
        level += spectrum[band];
    level /= kLevelBands;
    if (average_ < 0) {
        average_ = level;
        lastFrame_ = now;
        return false;
    }
    const bool onset = level >= kOnsetFloor && level > average_ * kOnsetRatio &&
                       now - lastOnset_ >= kOnsetGapSeconds;
    const double elapsed = std::max(0.0, now - lastFrame_);
    average_ += (level - average_) * (1.0 - std::exp(-elapsed / kAverageSeconds));
    lastFrame_ = now;
    if (onset)
        lastOnset_ = now;
    return onset;
}

ShapeCycle::ShapeCycle(double seconds, uint32_t seed) : seconds_(seconds), random_(seed) {}

void ShapeCycle::Restart(double now)
{
    since_ = now;
}

bool ShapeCycle::Due(double now, bool onset) const
{
    const double waited = now - since_;
    return waited >= seconds_ && (onset || waited >= seconds_ + kOnsetWaitSeconds);
}

int ShapeCycle::Next(int current)
{
    std::uniform_int_distribution<int> other(0, kShapeCount - 2);
    const int pick = other(random_);
    const int from = std::clamp(current, 0, kShapeCount - 1);
    return pick >= from ? pick + 1 : pick;
}

}  // namespace lumor
