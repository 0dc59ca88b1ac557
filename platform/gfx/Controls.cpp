#include "Controls.h"

namespace lg {

Controls& Controls::Get()
{
    static Controls controls;
    return controls;
}

}  // namespace lg
