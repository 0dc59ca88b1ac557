// A dialog template: the dialog's frame, font and controls, parsed from the text
// format described in DialogTemplate.cpp.
#pragma once

#include <lumor/Win.h>

#include <cstddef>
#include <string>
#include <vector>

namespace lw {

// Control styles beyond the window styles of Win.h, with their Win32 values.
constexpr DWORD TBS_AUTOTICKS = 0x0001;
constexpr DWORD TBS_BOTH = 0x0008;
constexpr DWORD TBS_NOTICKS = 0x0010;

enum class ControlKind {
    PushButton,
    Trackbar,
    Static,
    GroupBox,
    AutoRadioButton,
    AutoCheckBox,
};

struct DialogControlTemplate {
    int id = -1;
    ControlKind kind = ControlKind::Static;
    int x = 0;  // dialog units
    int y = 0;
    int width = 0;
    int height = 0;
    std::string text;
    DWORD style = 0;  // WS_TABSTOP, WS_GROUP, TBS_*
};

class DialogTemplate {
public:
    // Replaces this template's contents. False, with `error` naming the line, when the
    // text is not a well-formed template; the template is then left empty.
    bool Parse(const char* text, size_t size, std::string* error);

    // Window class of a control kind ("Button", "Static", "msctls_trackbar32").
    static const char* ClassName(ControlKind kind);

    int width = 0;  // dialog units
    int height = 0;
    DWORD style = 0;
    std::string caption;
    std::string fontName;
    int fontPoints = 8;
    int fontWeight = 400;
    bool fontItalic = false;
    int fontCharset = 1;
    std::vector<DialogControlTemplate> controls;
};

}  // namespace lw
