#include "host/playlist/PlaylistFiles.h"

#include "host/app/Interruption.h"
#include "host/app/OutputFolder.h"
#include "host/app/ShownText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <iterator>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace lumor {
namespace {

// Lists nested deeper than this are not ones someone wrote.
constexpr int kMaxListDepth = 16;
// A list bigger than this is not a playlist someone wrote.
constexpr size_t kMaxListBytes = 16u << 20;
// All the lists one argument reaches, read again where they are named again.
constexpr size_t kMaxBytesRead = 64u << 20;
// A line longer than the longest path names no file.
constexpr size_t kMaxEntryBytes = PATH_MAX;

std::string LowerExtension(const std::string& path)
{
    std::string ext = fs::path(path).extension().string();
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

std::string Trimmed(std::string line)
{
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    line.erase(0, first);
    line.erase(line.find_last_not_of(" \t") + 1);
    return line;
}

// One entry of a list as the path it names, into `to`: relative paths from the list's
// folder, file:// addresses decoded, Windows' separators taken as ours.
void AddEntry(std::string entry, const std::string& folder, PlaylistEntries& to)
{
    if (entry.size() > kMaxEntryBytes) {
        to.problems.push_back(Shown(entry) + ": too long to name a file");
        return;
    }
    if (HasScheme(entry)) {
        // file:///path or file://localhost/path; a file on another host is not local.
        std::string rest = entry.substr(entry.find("://") + 3);
        if (rest.compare(0, 9, "localhost") == 0)
            rest.erase(0, 9);
        if (entry.compare(0, 7, "file://") != 0 || rest.empty() || rest[0] != '/') {
            to.problems.push_back(Shown(entry) + ": not a local file");
            return;
        }
        entry = PercentDecode(rest);
    } else if (entry.find('\\') != std::string::npos) {
        // Lists written on Windows; a name of ours with a backslash in it is kept.
        std::error_code ec;
        const fs::path literal = fs::path(entry).is_relative() && !folder.empty()
                                     ? fs::path(folder) / entry
                                     : fs::path(entry);
        if (!fs::exists(literal, ec))
            std::replace(entry.begin(), entry.end(), '\\', '/');
    }
    fs::path path(entry);
    if (path.is_relative() && !folder.empty())
        path = fs::path(folder) / path;
    to.files.push_back(path.lexically_normal().string());
}

// The lines of `text`, a byte-order mark, blank lines and spaces around them left out.
template <typename Take>
void ForEachLine(const std::string& text, Take take)
{
    size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (at < text.size() && !Interrupted()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = Trimmed(text.substr(at, end - at));
        at = end + 1;
        if (!line.empty())
            take(std::move(line));
    }
}

void Append(PlaylistEntries& to, PlaylistEntries&& from)
{
    to.files.insert(to.files.end(), std::make_move_iterator(from.files.begin()),
                    std::make_move_iterator(from.files.end()));
    to.problems.insert(to.problems.end(), std::make_move_iterator(from.problems.begin()),
                       std::make_move_iterator(from.problems.end()));
}

using FileId = std::pair<dev_t, ino_t>;

// One argument's expansion: the lists open on the way down, so that one naming itself,
// directly or through others, is read once; and the bounds on all it gives.
struct Expansion {
    std::vector<FileId> open;
    std::set<FileId> looped;  // said once each
    size_t entries = 0;
    size_t bytesRead = 0;
    std::string overflow;  // the one line when a bound was passed: the argument gives nothing

    bool Over() const { return !overflow.empty() || Interrupted(); }
    void Count(size_t more, const std::string& top)
    {
        entries += more;
        if (entries > kMaxPlaylistEntries && overflow.empty())
            overflow = Shown(top) + ": more than " + std::to_string(kMaxPlaylistEntries) +
                       " entries; not played";
    }
};

// What `path` is, when it is neither a folder nor a regular file: never opened, since a
// FIFO blocks and a device never ends.
const char* SpecialKind(const struct stat& st)
{
    if (S_ISFIFO(st.st_mode))
        return "a pipe";
    if (S_ISSOCK(st.st_mode))
        return "a socket";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return "a device";
    return nullptr;
}

// The list's bytes, at most kMaxListBytes, from a regular file only. Opened without
// blocking, so a FIFO put in its place after the check cannot hang the read.
bool ReadListText(const std::string& path, std::string& text, std::string& why)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = errno == ENOENT ? "no such file" : ErrorText(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        why = "not a file";
        return false;
    }
    text.clear();
    char buffer[1 << 16];
    for (;;) {
        if (Interrupted()) {
            ::close(fd);
            why = "interrupted";
            return false;
        }
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            why = ErrorText(errno);
            ::close(fd);
            return false;
        }
        if (got == 0)
            break;
        if (text.size() + static_cast<size_t>(got) > kMaxListBytes) {
            ::close(fd);
            why = "it is too big";
            return false;
        }
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return true;
}

PlaylistEntries Expand(const std::string& path, int depth, const std::string& top,
                       Expansion& expansion);

PlaylistEntries ReadList(const std::string& path, int depth, const std::string& top,
                         Expansion& expansion)
{
    PlaylistEntries result;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        const FileId id{st.st_dev, st.st_ino};
        if (std::find(expansion.open.begin(), expansion.open.end(), id) != expansion.open.end()) {
            if (expansion.looped.insert(id).second)
                result.problems.push_back("the playlist " + Shown(path) +
                                          " includes itself; its entries are played once");
            return result;
        }
        expansion.open.push_back(id);
    } else {
        expansion.open.push_back({});  // said below, when it cannot be read
    }
    struct Closing {
        Expansion& expansion;
        ~Closing() { expansion.open.pop_back(); }
    } closing{expansion};

    if (depth > kMaxListDepth) {
        result.problems.push_back(Shown(path) + ": lists nested too deeply");
        return result;
    }
    std::string text;
    std::string why;
    if (!ReadListText(path, text, why)) {
        result.problems.push_back("cannot read the playlist " + Shown(path) + ": " + why);
        return result;
    }
    expansion.bytesRead += text.size();
    if (expansion.bytesRead > kMaxBytesRead && expansion.overflow.empty())
        expansion.overflow = Shown(top) + ": its lists hold more than " +
                             std::to_string(kMaxBytesRead >> 20) + " MB; not played";
    const std::string folder = fs::path(path).parent_path().string();
    PlaylistEntries listed =
        LowerExtension(path) == ".pls" ? ParsePls(text, folder) : ParseM3u(text, folder);
    text = std::string();
    result.problems = std::move(listed.problems);
    for (const std::string& entry : listed.files) {
        expansion.Count(1, top);
        if (expansion.Over())
            return result;
        Append(result, Expand(entry, depth + 1, top, expansion));
    }
    if (result.files.empty() && result.problems.empty())
        result.problems.push_back("the playlist " + Shown(path) + " names no files");
    return result;
}

void WalkFolder(const fs::path& folder, std::set<FileId>& seen, std::vector<std::string>& files,
                Expansion& expansion, const std::string& top)
{
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end && !Interrupted();
         it.increment(ec))
        entries.push_back(*it);
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) {
                  return NameOrderLess(a.path().filename().string(), b.path().filename().string());
              });
    for (const fs::directory_entry& entry : entries) {
        if (expansion.Over())
            return;
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.')
            continue;
        if (entry.is_directory(ec)) {
            // A link back up the tree would never end.
            struct stat st {};
            if (::stat(entry.path().c_str(), &st) != 0 ||
                !seen.insert({st.st_dev, st.st_ino}).second)
                continue;
            WalkFolder(entry.path(), seen, files, expansion, top);
        } else if (entry.is_regular_file(ec) && IsAudioFileName(name)) {
            expansion.Count(1, top);
            files.push_back(entry.path().string());
        }
    }
}

PlaylistEntries ListFolder(const std::string& folder, Expansion& expansion, const std::string& top)
{
    PlaylistEntries result;
    std::set<FileId> seen;
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0)
        seen.insert({st.st_dev, st.st_ino});
    WalkFolder(folder, seen, result.files, expansion, top);
    if (result.files.empty() && !expansion.Over())
        result.problems.push_back("no audio files in " + Shown(folder));
    return result;
}

PlaylistEntries Expand(const std::string& path, int depth, const std::string& top,
                       Expansion& expansion)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return ListFolder(path, expansion, top);
        if (const char* kind = SpecialKind(st)) {
            PlaylistEntries skipped;
            skipped.problems.push_back(Shown(path) + ": " + kind + ", not a file; skipped");
            return skipped;
        }
    }
    if (IsPlaylistFile(path))
        return ReadList(path, depth, top, expansion);
    PlaylistEntries one;
    one.files.push_back(path);
    return one;
}

}  // namespace

bool IsPlaylistFile(const std::string& path)
{
    const std::string ext = LowerExtension(path);
    return ext == ".m3u" || ext == ".m3u8" || ext == ".pls";
}

bool IsAudioFileName(const std::string& path)
{
    static const char* const kExtensions[] = {".mp3", ".flac", ".ogg", ".oga",  ".opus", ".wav",
                                              ".m4a", ".aac",  ".wma", ".aif",  ".aiff", ".ape",
                                              ".wv",  ".mka",  ".mpc", ".alac", ".caf"};
    const std::string ext = LowerExtension(path);
    return std::find(std::begin(kExtensions), std::end(kExtensions), ext) != std::end(kExtensions);
}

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
            while (si + 1 < ei && a[si] == '0')
                ++si;
            while (sj + 1 < ej && b[sj] == '0')
                ++sj;
            if (ei - si != ej - sj)
                return ei - si < ej - sj;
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
    if (a.size() - i != b.size() - j)
        return a.size() - i < b.size() - j;
    return a < b;  // equal but for case or zeros: still one fixed order
}

PlaylistEntries ParseM3u(const std::string& text, const std::string& folder)
{
    PlaylistEntries result;
    ForEachLine(text, [&](std::string line) {
        if (line[0] != '#')
            AddEntry(std::move(line), folder, result);
    });
    return result;
}

PlaylistEntries ParsePls(const std::string& text, const std::string& folder)
{
    // FileN=entry lines, played in N's order whatever order they are written in.
    std::vector<std::pair<long, std::string>> numbered;
    ForEachLine(text, [&](std::string line) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            return;
        const std::string key = Trimmed(line.substr(0, equals));
        if (key.size() < 5 || key.size() > 12 || (key[0] != 'F' && key[0] != 'f') ||
            (key.compare(1, 3, "ile") != 0 && key.compare(1, 3, "ILE") != 0))
            return;
        long number = 0;
        for (size_t i = 4; i < key.size(); ++i) {
            if (!std::isdigit(static_cast<unsigned char>(key[i])))
                return;
            number = number * 10 + (key[i] - '0');
        }
        numbered.emplace_back(number, Trimmed(line.substr(equals + 1)));
    });
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    PlaylistEntries result;
    for (auto& [number, entry] : numbered) {
        if (!entry.empty())
            AddEntry(std::move(entry), folder, result);
    }
    return result;
}

namespace {

// Whole or not at all: a list cut short would play as if it were all.
PlaylistEntries Whole(PlaylistEntries entries, const Expansion& expansion)
{
    if (expansion.overflow.empty())
        return entries;
    PlaylistEntries refused;
    refused.problems.push_back(expansion.overflow);
    return refused;
}

}  // namespace

PlaylistEntries ExpandPlayArgument(const std::string& path)
{
    Expansion expansion;
    std::string local = path;
    // A file manager's address (a desktop entry's %U, a drop) is decoded as a list's is.
    std::error_code ec;
    if (path.compare(0, 7, "file://") == 0 && !fs::exists(path, ec)) {
        PlaylistEntries address;
        AddEntry(path, "", address);
        if (!address.problems.empty())
            return address;
        local = address.files.front();
    }
    return Whole(Expand(local, 0, local, expansion), expansion);
}

}  // namespace lumor
