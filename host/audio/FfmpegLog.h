#pragma once

namespace lumor {

// FFmpeg's libraries log to standard error on their own; the host reports
// failures in its own words, so their chatter is silenced unless asked for.
// Keeps only fatal messages, unless LUMOR_FFMPEG_LOG is set. Idempotent.
void QuietFfmpegLog();

}  // namespace lumor
