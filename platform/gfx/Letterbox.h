// Where a picture stands in an area of another shape: as large as fits, centred, its
// proportions kept. What it leaves of the area are the bars, which are drawn black.
#pragma once

namespace lg {

struct Letterbox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    // An empty picture or area gives an empty box.
    static Letterbox Fit(int pictureWidth, int pictureHeight, int areaWidth, int areaHeight);
    // True when no bar is left: the box is the whole area.
    bool Fills(int areaWidth, int areaHeight) const
    {
        return x == 0 && y == 0 && width == areaWidth && height == areaHeight;
    }
};

}  // namespace lg
