/*
 * Turns shape numbers into titles and option names, and typed names back into numbers. All of it
 * rests on one table of titles: option names are derived from it, and parsing compares with those,
 * so a changed title carries through.
 */
#include "host/plugin/ShapeNames.h"

#include <cctype>

namespace lumor {
namespace {

// In the order of the settings file's ObjType.
constexpr const char* kTitles[kShapeCount] = {
    "Sphere",       "Dense Sphere", "Chamfer Plane", "Chamfer Box",
    "Chamfer City", "Plane",        "Box",           "City",
};

}  // namespace

std::string ShapeTitle(int shape)
{
    return shape >= 0 && shape < kShapeCount ? kTitles[shape] : "";
}

std::string ShapeOptionName(int shape)
{
    std::string name = ShapeTitle(shape);
    for (char& c : name)
        c = c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

std::optional<int> ParseShapeName(std::string_view name)
{
    std::string key;
    // Brings the input to the form ShapeOptionName() gives: "Chamfer_Box" becomes "chamfer-box"
    // and matches 3. The unsigned char cast keeps tolower() defined for negative chars.
    for (char c : name)
        key += c == ' ' || c == '_'
                   ? '-'
                   : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (int shape = 0; shape < kShapeCount; ++shape) {
        if (key == ShapeOptionName(shape))
            return shape;
    }
    return std::nullopt;
}

std::string ShapeOptionNames()
{
    std::string names;
    for (int shape = 0; shape < kShapeCount; ++shape)
        names += (shape ? ", " : "") + ShapeOptionName(shape);
    return names;
}

}  // namespace lumor
