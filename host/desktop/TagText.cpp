#include "host/desktop/TagText.h"

#include "host/app/ShownText.h"

namespace lumor {

std::string ShownTag(std::string_view raw)
{
    // Far more than shows, far less than a flood: the seam falls in the middle dropped.
    constexpr size_t kEnd = 4096;
    if (raw.size() <= 2 * kEnd)
        return Shown(raw);
    std::string ends(raw.substr(0, kEnd));
    ends += raw.substr(raw.size() - kEnd);
    return Shown(ends);
}

}  // namespace lumor
