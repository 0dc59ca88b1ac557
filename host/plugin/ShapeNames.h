// The plug-in's eight object shapes as people name them: in the settings dialog's words
// for the top band, and lower case with dashes for --shape and its completion.
#pragma once

#include <lumor/SettingsFile.h>

#include <optional>
#include <string>
#include <string_view>

namespace lumor {

constexpr int kShapeCount = kObjectTypeCount;

// "Chamfer Box" for 3; empty out of range.
std::string ShapeTitle(int shape);
// "chamfer-box" for 3; empty out of range.
std::string ShapeOptionName(int shape);
// The shape named `name`, in any case, with dashes, spaces or underscores between the
// words ("chamfer-box", "Chamfer Box"); none when no shape has that name.
std::optional<int> ParseShapeName(std::string_view name);
// "sphere, dense-sphere, ..." for messages and help.
std::string ShapeOptionNames();

}  // namespace lumor
