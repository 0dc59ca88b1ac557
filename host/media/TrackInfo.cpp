#include "host/media/TrackInfo.h"

#include "host/app/ShownText.h"
#include "host/media/Ffmpeg.h"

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

TrackTags ReadTrackTags(const std::string& path)
{
    TrackTags tags;
    std::string missing;
    if (!StartFfmpeg(missing))
        return tags;  // the decoder, opened next, reports it
    InputFormatPtr format;
    if (OpenInputFile(path, format) < 0)
        return tags;
    tags.title = Tag(format.get(), "title");
    tags.artist = Tag(format.get(), "artist");
    tags.album = Tag(format.get(), "album");
    return tags;
}

namespace {

// Tags and names are escaped here, once, for every place that shows them.
std::string Joined(const TrackTags& tags, const std::string& path, const char* dash)
{
    if (tags.title.empty())
        return Escaped(std::filesystem::path(path).filename().string());
    return tags.artist.empty() ? Escaped(tags.title)
                               : Escaped(tags.artist) + dash + Escaped(tags.title);
}

}  // namespace

std::string TrackDisplayName(const std::string& path)
{
    return TrackDisplayName(ReadTrackTags(path), path);
}

std::string TrackDisplayName(const TrackTags& tags, const std::string& path)
{
    return Joined(tags, path, " - ");
}

std::string TrackLine(const TrackTags& tags, const std::string& path)
{
    return Joined(tags, path, kTrackLineDash);
}

}  // namespace lumor
