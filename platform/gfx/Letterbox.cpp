#include "Letterbox.h"

#include <cstdint>

namespace lg {

Letterbox Letterbox::Fit(int pictureWidth, int pictureHeight, int areaWidth, int areaHeight)
{
    Letterbox box;
    if (pictureWidth <= 0 || pictureHeight <= 0 || areaWidth <= 0 || areaHeight <= 0)
        return box;
    // Cross products in 64 bits: both sides reach 16384 squared.
    const int64_t byWidth = int64_t{areaWidth} * pictureHeight;
    const int64_t byHeight = int64_t{areaHeight} * pictureWidth;
    if (byWidth <= byHeight) {
        // The area is narrower than the picture: full width, bars above and below.
        box.width = areaWidth;
        box.height = static_cast<int>((2 * byWidth + pictureWidth) / (2 * int64_t{pictureWidth}));
    } else {
        box.height = areaHeight;
        box.width = static_cast<int>((2 * byHeight + pictureHeight) / (2 * int64_t{pictureHeight}));
    }
    // Rounding may not overflow the area, and a sliver of a picture is still a pixel.
    box.width = box.width < 1 ? 1 : box.width > areaWidth ? areaWidth : box.width;
    box.height = box.height < 1 ? 1 : box.height > areaHeight ? areaHeight : box.height;
    box.x = (areaWidth - box.width) / 2;
    box.y = (areaHeight - box.height) / 2;
    return box;
}

}  // namespace lg
