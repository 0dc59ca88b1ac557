// The sensitivity: a gain on the spectrum the host hands the plug-in, so quiet music
// still lifts the field and loud music does not flatten it at the top.
#pragma once

#include <lumor/ModuleRecord.h>

#include <cstdint>
#include <string>

namespace lumor {

constexpr double kGainStepDb = 1.5;
constexpr double kMinGainDb = -12.0;
constexpr double kMaxGainDb = 12.0;

// One step up (`up`) or down from `db`, within the bounds. A value off the step grid
// (--gain 2, a hand-edited file) lands on the grid at the first step.
double StepGain(double db, bool up);
// `db` within the bounds; 0 when it is not a number.
double ClampGain(double db);
// "+1.5 dB", "0 dB", "-12 dB".
std::string GainText(double db);

class SpectrumGain {
public:
    void SetDb(double db);
    double Db() const { return db_; }
    // Scales every band by the gain, rounding and clamping to 0..255. At 0 dB the
    // spectrum is left exactly as it was.
    void Apply(uint8_t spectrum[kSpectrumBands]) const;

private:
    double db_ = 0;
    // Band value to scaled value, rebuilt when the gain changes.
    uint8_t table_[256] = {};
    bool unity_ = true;
};

}  // namespace lumor
