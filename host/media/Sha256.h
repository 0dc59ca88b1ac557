// SHA-256 of bytes given in pieces, from FFmpeg's libavutil (started by the caller): the
// digests that tie a video's parts to what was written and to the song they were drawn from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct AVSHA;

namespace lumor {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Update(const void* data, size_t size);
    void UpdateInt(int64_t value);  // as 8 little-endian bytes
    // The digest of everything so far as 64 lower-case hex digits; starts over after.
    std::string Hex();

private:
    AVSHA* sha_ = nullptr;
};

}  // namespace lumor
