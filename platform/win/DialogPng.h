// Internal to lumor_win: a minimal PNG writer for dialog screenshots (stored deflate
// blocks: large files, no compressor needed).
#pragma once

#include <cstdint>
#include <string>

namespace lw {

class DialogPng {
public:
    // rgba holds height rows of width pixels, top row first. False when the file
    // cannot be written.
    static bool Write(const std::string& path, int width, int height, const uint8_t* rgba);
};

}  // namespace lw
