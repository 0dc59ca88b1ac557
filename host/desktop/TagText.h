// Text that crosses the session bus, whichever way: tags of files going out, other
// players' tags coming in. Both are hostile, and the bus takes only valid UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumor {

// How many characters of one tag are kept: more than a title bar or the top band shows.
constexpr size_t kTagCharacters = 200;

// Valid UTF-8 (each bad byte a U+FFFD), one line (controls and runs of white space a
// single space, direction overrides dropped), trimmed, and at most `maxCharacters`
// characters, an ellipsis ending what was cut. Reads no further into `raw` than it keeps.
std::string CleanTagText(std::string_view raw, size_t maxCharacters = kTagCharacters);

}  // namespace lumor
