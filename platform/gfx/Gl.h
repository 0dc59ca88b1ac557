// The drawing platform's name for the shared GL entry points.
#pragma once

#include "GlFunctions.h"

namespace lg {
using lgl::gl;
}  // namespace lg
