#pragma once

// FFmpeg's libraries log to standard error on their own; the host reports
// failures in its own words, so their chatter is silenced unless asked for.
class FfmpegLog {
public:
    // Keeps only fatal messages, unless LUMOR_FFMPEG_LOG is set. Idempotent.
    static void Quiet();
};
