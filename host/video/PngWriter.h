#pragma once

#include <cstdint>
#include <string>
#include <vector>

// RGBA PNG files, written atomically (a temporary beside the target, then a rename).
class PngWriter {
public:
    static bool Write(const std::string& path, const uint8_t* rgba, int width, int height,
                      std::string& error);
    // The encoded bytes, for callers that store them elsewhere.
    static bool Encode(const uint8_t* rgba, int width, int height, std::vector<uint8_t>& out,
                       std::string& error);
    // Reads a PNG back as RGBA (for checks and tests).
    static bool Read(const std::string& path, std::vector<uint8_t>& rgba, int& width, int& height,
                     std::string& error);
};
