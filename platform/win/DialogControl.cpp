/*
 * Maps one trackbar's values to client pixels and back, and keeps its position inside its range.
 * XForValue and ValueAtX use the same track span, so the thumb's place and the value read from a
 * pointer agree.
 */
#include "DialogControl.h"

#include <algorithm>
#include <cmath>

namespace lw {

float DialogControl::ThumbWidth() const
{
    return std::max(6.0f, std::round(static_cast<float>(height) * 0.55f));
}

float DialogControl::TrackLeft() const
{
    return static_cast<float>(x) + ThumbWidth() * 0.5f;
}

float DialogControl::TrackRight() const
{
    return std::max(TrackLeft(), static_cast<float>(x + width) - ThumbWidth() * 0.5f);
}

float DialogControl::XForValue(int value) const
{
    if (rangeMax <= rangeMin)
        return TrackLeft();
    const int clamped = std::clamp(value, rangeMin, rangeMax);
    const float t =
        static_cast<float>(clamped - rangeMin) / static_cast<float>(rangeMax - rangeMin);
    return TrackLeft() + t * (TrackRight() - TrackLeft());
}

// Rounds to the nearest value. With x 10, width 120, height 20 and range 0 to 100, the thumb is 11
// wide, the track runs from 15.5 to 124.5, and px 70 gives 50.
int DialogControl::ValueAtX(float px) const
{
    const float span = TrackRight() - TrackLeft();
    if (rangeMax <= rangeMin || span <= 0.0f)
        return rangeMin;
    const float t = std::clamp((px - TrackLeft()) / span, 0.0f, 1.0f);
    return rangeMin + static_cast<int>(std::lround(t * static_cast<float>(rangeMax - rangeMin)));
}

void DialogControl::SetRangeMin(int value)
{
    rangeMin = value;
    if (pos < rangeMin)
        pos = rangeMin;
}

void DialogControl::SetRangeMax(int value)
{
    rangeMax = value;
    if (pos > rangeMax)
        pos = std::max(rangeMin, rangeMax);
}

void DialogControl::SetPos(int value)
{
    pos = rangeMax < rangeMin ? rangeMin : std::clamp(value, rangeMin, rangeMax);
}

}  // namespace lw
