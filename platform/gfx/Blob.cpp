/*
 * Puts a copy of the text into a new heap object, null when that object cannot be allocated.
 */
#include "Blob.h"

#include <new>

namespace lg {

Blob* Blob::FromText(const std::string& text)
{
    return new (std::nothrow) Blob(text);
}

}  // namespace lg
