// What a track's tags say: for the frame window's title, the on-screen track line and
// a rendered video's metadata.
#pragma once

#include <string>

namespace lumor {

struct TrackTags {
    std::string title;
    std::string artist;
    std::string album;
};

// The tags of the file at `path`; empty where it has none or cannot be read.
TrackTags ReadTrackTags(const std::string& path);

// These escape the control characters of tags and names (see ShownText.h).
// "artist - title" from the file's tags, or the file name without its folder.
std::string TrackDisplayName(const std::string& path);
std::string TrackDisplayName(const TrackTags& tags, const std::string& path);

// What parts a track line: the overlay shortens the artist and the title on each side of it
// on their own, so a long line keeps both readable.
constexpr const char* kTrackLineDash = " \u2013 ";

// The track line the overlay shows and play prints: "artist – title" (an en dash), the
// title alone without an artist, the file name without a title.
std::string TrackLine(const TrackTags& tags, const std::string& path);

}  // namespace lumor
