// Text from outside the program (tags, file names, device names) made safe to show: in a
// message on a terminal, in a window title or in the top band. Tags and names are hostile
// input: a control character could move the cursor, clear the screen or change the
// terminal's title, and a name a thousand characters long would bury the message around it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumor {

// Names longer than this many characters are shortened in the middle in messages.
constexpr size_t kShownCharacters = 160;

// `text` with every control character, every byte that is not UTF-8 and every character
// that reorders the text around it shown as an escape: "\n", "\t", "\r", "\x1B" (a byte),
// "\u202E" (a character). Printable text, any script, passes unchanged.
std::string Escaped(std::string_view text);

// `text` (UTF-8) with characters from its middle replaced by "…" so that it has at most
// `maxCharacters` characters; the whole text when it has no more. The end keeps more than
// the start, since a path's file name is at its end.
std::string ShortenedInTheMiddle(std::string_view text, size_t maxCharacters);

// What every message shows of a name or tag: escaped, then shortened in the middle.
std::string Shown(std::string_view text, size_t maxCharacters = kShownCharacters);

}  // namespace lumor
