/*
 * Turns one play argument into a flat list of files in play order. Expand decides by what the path
 * is: a folder goes to WalkFolder, a list goes through ReadList and ParseM3u, whose entries come
 * back to Expand one level deeper, and anything else is kept as a file without checking that it
 * exists. What goes wrong is gathered as text in `problems` beside the files, so one bad entry
 * does not stop the rest.
 */
#include "host/PlaylistFiles.h"

#include "host/ShownText.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace lumor {
namespace {

// Lists nested deeper than this are taken to refer to themselves.
constexpr int kMaxListDepth = 8;
// A list bigger than this is not a playlist someone wrote.
constexpr std::uintmax_t kMaxListBytes = 16u << 20;

std::string LowerExtension(const std::string& path)
{
    std::string ext = fs::path(path).extension().string();
    // tolower is undefined for negative values other than EOF, which bytes above 127 can become
    // where char is signed, hence the cast.
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Turns "%20" into a space (2 * 16 + 0 = 32). A percent sign without two hex digits after it stays
// as it is, and the result is not decoded again: "%2541" gives "%41".
std::string PercentDecode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = HexValue(text[i + 1]);
            const int lo = HexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// "scheme:" as URLs begin, so a Windows drive letter or a plain name is not taken for one.
bool HasScheme(const std::string& entry)
{
    const size_t colon = entry.find("://");
    if (colon == std::string::npos || colon < 2)
        return false;
    for (size_t i = 0; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(entry[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

void Append(PlaylistEntries& to, PlaylistEntries&& from)
{
    to.files.insert(to.files.end(), std::make_move_iterator(from.files.begin()),
                    std::make_move_iterator(from.files.end()));
    to.problems.insert(to.problems.end(), std::make_move_iterator(from.problems.begin()),
                       std::make_move_iterator(from.problems.end()));
}

PlaylistEntries Expand(const std::string& path, int depth);

PlaylistEntries ReadList(const std::string& path, int depth)
{
    PlaylistEntries result;
    // The argument itself is at depth 0, so nine levels are read. A list holding a.mp3 and then
    // its own name gives a.mp3 nine times and one problem.
    if (depth > kMaxListDepth) {
        result.problems.push_back(Shown(path) + ": lists nested too deeply (does it name itself?)");
        return result;
    }
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        result.problems.push_back("cannot read the playlist " + Shown(path) + ": " +
                                  (fs::exists(path, ec) ? "not a file" : "no such file"));
        return result;
    }
    // Checked before the whole file goes into memory. A size that cannot be read comes back as the
    // largest value and ends here too.
    if (fs::file_size(path, ec) > kMaxListBytes) {
        result.problems.push_back("cannot read the playlist " + Shown(path) + ": it is too big");
        return result;
    }
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        result.problems.push_back("cannot read the playlist " + Shown(path));
        return result;
    }
    // Relative entries count from the list's own folder, not from the working directory.
    PlaylistEntries listed = ParseM3u(text, fs::path(path).parent_path().string());
    result.problems = std::move(listed.problems);
    for (const std::string& entry : listed.files)
        Append(result, Expand(entry, depth + 1));
    if (result.files.empty() && result.problems.empty())
        result.problems.push_back("the playlist " + Shown(path) + " names no files");
    return result;
}

// Adds the audio files below `folder` to `files`, depth first. `seen` is shared by the whole walk
// and holds the device and inode of folders already entered. A folder that cannot be opened adds
// nothing and reports nothing.
void WalkFolder(const fs::path& folder, std::set<std::pair<dev_t, ino_t>>& seen,
                std::vector<std::string>& files)
{
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(*it);
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) {
                  return NameOrderLess(a.path().filename().string(), b.path().filename().string());
              });
    for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.')
            continue;
        if (entry.is_directory(ec)) {
            // A link back up the tree would never end.
            struct stat st {};
            // stat follows links, so a link has the identity of the folder it points to; a folder
            // reachable by two names is walked once, under the name met first.
            if (::stat(entry.path().c_str(), &st) != 0 ||
                !seen.insert({st.st_dev, st.st_ino}).second)
                continue;
            WalkFolder(entry.path(), seen, files);
        } else if (entry.is_regular_file(ec) && IsAudioFileName(name)) {
            files.push_back(entry.path().string());
        }
    }
}

PlaylistEntries Expand(const std::string& path, int depth)
{
    std::error_code ec;
    // Asked first, so a folder named like "mix.m3u" is walked and not read as a list.
    if (fs::is_directory(path, ec))
        return ListAudioFolder(path);
    if (IsPlaylistFile(path))
        return ReadList(path, depth);
    PlaylistEntries one;
    one.files.push_back(path);
    return one;
}

}  // namespace

bool IsPlaylistFile(const std::string& path)
{
    const std::string ext = LowerExtension(path);
    return ext == ".m3u" || ext == ".m3u8";
}

bool IsAudioFileName(const std::string& path)
{
    static const char* const kExtensions[] = {".mp3", ".flac", ".ogg", ".oga",  ".opus", ".wav",
                                              ".m4a", ".aac",  ".wma", ".aif",  ".aiff", ".ape",
                                              ".wv",  ".mka",  ".mpc", ".alac", ".caf"};
    const std::string ext = LowerExtension(path);
    return std::find(std::begin(kExtensions), std::end(kExtensions), ext) != std::end(kExtensions);
}

// Walks both names side by side, taking a digit run as one step. "Track 2" comes before "track
// 10": the letters match without case, then a one-digit number is smaller than a two-digit one.
// std::sort needs a consistent strict order, so identical names must give false.
bool NameOrderLess(const std::string& a, const std::string& b)
{
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const unsigned char ca = static_cast<unsigned char>(a[i]);
        const unsigned char cb = static_cast<unsigned char>(b[j]);
        if (std::isdigit(ca) && std::isdigit(cb)) {
            size_t ei = i;
            size_t ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei])))
                ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej])))
                ++ej;
            // By value: leading zeros dropped, then the longer run is the bigger number.
            size_t si = i;
            size_t sj = j;
            // The last digit is kept, so "000" compares as "0".
            while (si + 1 < ei && a[si] == '0')
                ++si;
            while (sj + 1 < ej && b[sj] == '0')
                ++sj;
            if (ei - si != ej - sj)
                return ei - si < ej - sj;
            // Equal lengths make text order the same as number order, and with no conversion a
            // long run cannot overflow.
            const int order = a.compare(si, ei - si, b, sj, ej - sj);
            if (order != 0)
                return order < 0;
            i = ei;
            j = ej;
            continue;
        }
        const int la = std::tolower(ca);
        const int lb = std::tolower(cb);
        if (la != lb)
            return la < lb;
        ++i;
        ++j;
    }
    // The rests are compared, not the whole lengths, since dropped zeros can leave i and j apart.
    if (a.size() - i != b.size() - j)
        return a.size() - i < b.size() - j;
    return a < b;  // equal but for case or zeros: still one fixed order
}

PlaylistEntries ParseM3u(const std::string& text, const std::string& folder)
{
    PlaylistEntries result;
    size_t at = 0;
    // A byte-order mark is common in M3U8 files written on other systems.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        at = 3;
    while (at < text.size()) {
        // A "\r\n" ending yields an empty line between the two characters, which the blank test
        // below drops.
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos)
            continue;
        line.erase(0, first);
        line.erase(line.find_last_not_of(" \t") + 1);
        if (line[0] == '#')
            continue;
        if (HasScheme(line)) {
            if (line.compare(0, 7, "file://") != 0) {
                result.problems.push_back(Shown(line) + ": not a local file");
                continue;
            }
            // file:///path, or file://localhost/path.
            std::string rest = line.substr(7);
            if (rest.compare(0, 9, "localhost") == 0)
                rest.erase(0, 9);
            line = PercentDecode(rest);
        }
        fs::path entry(line);
        if (entry.is_relative() && !folder.empty())
            entry = fs::path(folder) / entry;
        // Works on the text alone: "/music/lists/../a.mp3" becomes "/music/a.mp3" whether or not
        // the file exists.
        result.files.push_back(entry.lexically_normal().string());
    }
    return result;
}

PlaylistEntries ListAudioFolder(const std::string& folder)
{
    PlaylistEntries result;
    std::set<std::pair<dev_t, ino_t>> seen;
    struct stat st {};
    // The top folder counts as entered, so a link inside that points to it is not walked again.
    if (::stat(folder.c_str(), &st) == 0)
        seen.insert({st.st_dev, st.st_ino});
    WalkFolder(folder, seen, result.files);
    if (result.files.empty())
        result.problems.push_back("no audio files in " + Shown(folder));
    return result;
}

PlaylistEntries ExpandPlayArgument(const std::string& path)
{
    return Expand(path, 0);
}

}  // namespace lumor
