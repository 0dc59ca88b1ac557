#pragma once

// The one rule for what a part owns: an empty slot is left alone and a full one is given
// up and emptied, so releasing twice, or after a start that failed part-way, is safe.

// A platform object's reference.
template <typename T>
void SafeRelease(T*& object)
{
    if (object) {
        object->Release();
        object = nullptr;
    }
}

// A part the owner made with new.
template <typename T>
void SafeDelete(T*& part)
{
    delete part;
    part = nullptr;
}
