/*
 * Lowers FFmpeg's global log level at most once, even when several threads call.
 */
#include "host/audio/FfmpegLog.h"

#include <cstdlib>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace lumor {

void QuietFfmpegLog()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const char* verbose = std::getenv("LUMOR_FFMPEG_LOG");
        // Empty or starting with 0 counts as unset.
        if (!verbose || !*verbose || *verbose == '0')
            av_log_set_level(AV_LOG_FATAL);
    });
}

}  // namespace lumor
