/*
 * Turns a gain in dB into a 256-entry lookup table, so the power is computed only when the gain is
 * set and scaling a band is one table read.
 */
#include "host/play/SpectrumGain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace lumor {

double ClampGain(double db)
{
    // Infinity gives 0 too, not the nearest bound.
    return std::isfinite(db) ? std::clamp(db, kMinGainDb, kMaxGainDb) : 0.0;
}

double StepGain(double db, bool up)
{
    // Steps counted from 0 dB; a hair of tolerance keeps 1.5 * n on its step.
    const double steps = ClampGain(db) / kGainStepDb;
    // From 2 dB (1.33 steps), up gives 3 dB and down 1.5 dB.
    const double onGrid = up ? std::floor(steps + 1e-9) + 1 : std::ceil(steps - 1e-9) - 1;
    return ClampGain(onGrid * kGainStepDb);
}

std::string GainText(double db)
{
    db = ClampGain(db);
    char text[32];
    if (std::fabs(db) < 0.05)
        return "0 dB";
    // One decimal only where it is not .0: "+1.5 dB", "+3 dB".
    const double tenths = std::round(db * 10.0);
    if (std::fmod(tenths, 10.0) == 0.0)
        std::snprintf(text, sizeof text, "%+.0f dB", tenths / 10.0);
    else
        std::snprintf(text, sizeof text, "%+.1f dB", tenths / 10.0);
    return text;
}

void SpectrumGain::SetDb(double db)
{
    db_ = ClampGain(db);
    unity_ = db_ == 0.0;
    const double factor = std::pow(10.0, db_ / 20.0);
    // Capped before the cast, as a larger double does not fit a uint8_t: at +6 dB, 200 becomes
    // 255.
    for (int value = 0; value < 256; ++value)
        table_[value] = static_cast<uint8_t>(std::min(255.0, std::round(value * factor)));
}

void SpectrumGain::Apply(uint8_t spectrum[kSpectrumBands]) const
{
    // Also covers a call before the first SetDb, when the all-zero table would blank the spectrum.
    if (unity_)
        return;
    for (int band = 0; band < kSpectrumBands; ++band)
        spectrum[band] = table_[spectrum[band]];
}

}  // namespace lumor
