/*
 * Names a track for display by reading its tags with FFmpeg, falling back to the file name when
 * the file cannot be opened or has no title.
 */
#include "host/TrackInfo.h"

#include "host/media/Ffmpeg.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <filesystem>

namespace lumor {
namespace {

// The file's own tags win over a stream's, and flags of 0 let the key match in any case; the
// result is empty when no tag is found.
std::string Tag(const AVFormatContext* format, const char* key)
{
    // Containers keep tags on the file (ID3, MP4) or on the audio stream (Ogg, Opus).
    if (const AVDictionaryEntry* entry = av_dict_get(format->metadata, key, nullptr, 0))
        return entry->value;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (const AVDictionaryEntry* entry =
                av_dict_get(format->streams[i]->metadata, key, nullptr, 0))
            return entry->value;
    }
    return {};
}

}  // namespace

std::string TrackDisplayName(const std::string& path)
{
    std::string fileName = std::filesystem::path(path).filename().string();
    QuietFfmpegLog();
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0)
        return fileName;
    const InputFormatPtr format(opened);
    std::string artist = Tag(format.get(), "artist");
    std::string title = Tag(format.get(), "title");
    // An artist without a title would not tell tracks apart, so the file name is used.
    if (title.empty())
        return fileName;
    return artist.empty() ? title : artist + " - " + title;
}

}  // namespace lumor
