/*
 * Feeds bytes to FFmpeg's SHA-256 and writes the digest as text, with one AVSHA state that lives
 * as long as the object.
 */
#include "host/media/Sha256.h"

#include <cassert>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/sha.h>
}

namespace lumor {

Sha256::Sha256() : sha_(av_sha_alloc())
{
    assert(sha_);  // FFmpeg must be started, and the allocation is tiny
    av_sha_init(sha_, 256);
}

Sha256::~Sha256()
{
    av_freep(&sha_);
}

void Sha256::Update(const void* data, size_t size)
{
    if (size > 0)
        av_sha_update(sha_, static_cast<const uint8_t*>(data), size);
}

void Sha256::UpdateInt(int64_t value)
{
    uint8_t bytes[8];
    // Shifting the unsigned value gives the same bytes on any machine: 258 becomes 2, 1 and six
    // zeros.
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
    Update(bytes, sizeof bytes);
}

std::string Sha256::Hex()
{
    uint8_t digest[32];
    av_sha_final(sha_, digest);
    av_sha_init(sha_, 256);
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t byte : digest) {
        // High half first: 0xaf gives "af".
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

}  // namespace lumor
