#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumor {

// RGBA PNG files, written atomically (a temporary beside the target, then a rename).

bool WritePng(const std::string& path, const uint8_t* rgba, int width, int height,
              std::string& error);
// The encoded bytes, for callers that store them elsewhere.
bool EncodePng(const uint8_t* rgba, int width, int height, std::vector<uint8_t>& out,
               std::string& error);
// Reads a PNG back as RGBA (for checks and tests).
bool ReadPng(const std::string& path, std::vector<uint8_t>& rgba, int& width, int& height,
             std::string& error);

}  // namespace lumor
