// What `lumor play` accepts beside audio files: M3U and M3U8 lists and folders, turned
// into the files they name, in order.
#pragma once

#include <string>
#include <vector>

namespace lumor {

struct PlaylistEntries {
    std::vector<std::string> files;     // in play order; missing ones stay, to be said when reached
    std::vector<std::string> problems;  // one line each: lists or folders that gave nothing
};

// True for a name ending in .m3u or .m3u8, in any case.
bool IsPlaylistFile(const std::string& path);
// True for the extensions of the audio formats a folder is searched for.
bool IsAudioFileName(const std::string& path);
// Orders names as a file manager does: digit runs by value, letters ignoring case.
bool NameOrderLess(const std::string& a, const std::string& b);

// The entries of an M3U or M3U8 list's text, comments and blank lines left out, relative
// paths resolved against `folder` and file:// addresses decoded. Other addresses are
// not local files and go to `problems`.
PlaylistEntries ParseM3u(const std::string& text, const std::string& folder);
// The audio files in `folder` and all its subfolders, in name order, a folder's files and
// subfolders sorted together; hidden entries and playlists inside are left out.
PlaylistEntries ListAudioFolder(const std::string& folder);
// One argument of `lumor play`: a list, a folder, or a file (kept as it is, so that a file
// that does not decode is said when it is reached).
PlaylistEntries ExpandPlayArgument(const std::string& path);

}  // namespace lumor
