// What `lumor play` accepts beside audio files: M3U, M3U8 and PLS lists and folders,
// turned into the files they name, in order. Lists are hostile input: what they name is
// only ever a path, a list that includes itself is read once, and what one argument
// gives is bounded.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace lumor {

struct PlaylistEntries {
    std::vector<std::string> files;     // in play order; missing ones stay, to be said when reached
    std::vector<std::string> problems;  // one line each: lists or folders that gave nothing
};

// More entries than this from one argument, lists and folders together, are refused.
constexpr size_t kMaxPlaylistEntries = 100000;

// True for a name ending in .m3u, .m3u8 or .pls, in any case.
bool IsPlaylistFile(const std::string& path);
// True for the extensions of the audio formats a folder is searched for.
bool IsAudioFileName(const std::string& path);
// Orders names as a file manager does: digit runs by value, letters ignoring case.
bool NameOrderLess(const std::string& a, const std::string& b);

// The entries of an M3U or M3U8 list's text, comments and blank lines left out, relative
// paths resolved against `folder`, file:// addresses decoded and backslashes taken as
// separators (unless the name with them exists). Other addresses, and lines too long to
// be paths, go to `problems`.
PlaylistEntries ParseM3u(const std::string& text, const std::string& folder);
// The FileN= entries of a PLS list, in N's order, each taken as ParseM3u takes a line.
PlaylistEntries ParsePls(const std::string& text, const std::string& folder);
// One argument of `lumor play`: a list, a folder, or a file (kept as it is, so that a file
// that does not decode is said when it is reached), or a file:// address of one, decoded
// as in a list. FIFOs, sockets and devices are
// skipped with a problem, never opened. Past kMaxPlaylistEntries, or after Ctrl-C,
// gives nothing but the one problem.
PlaylistEntries ExpandPlayArgument(const std::string& path);

}  // namespace lumor
