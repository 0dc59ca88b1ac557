// Text that crosses the session bus, whichever way: tags of files going out, other
// players' tags coming in. Both are hostile, and the bus takes only valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace lumor {

// As every message shows a tag (escaped, shortened in the middle), which is also valid
// UTF-8. Of a huge tag only its two ends are read, since only they can show.
std::string ShownTag(std::string_view raw);

}  // namespace lumor
