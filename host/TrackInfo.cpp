#include "host/TrackInfo.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <filesystem>

namespace lumor {
namespace {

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
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return fileName;
    std::string artist = Tag(format, "artist");
    std::string title = Tag(format, "title");
    avformat_close_input(&format);
    if (title.empty())
        return fileName;
    return artist.empty() ? title : artist + " - " + title;
}

}  // namespace lumor
