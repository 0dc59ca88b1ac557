/*
 * Keeps an INI-style text file as a list of lines and answers the Win32 private-profile calls from
 * it. Load splits the bytes into lines, Parse sorts each into header, entry or other, and Reindex
 * builds lookup tables that hold positions in `lines_`. Edits change `lines_` and then rebuild
 * those tables, so a position or pointer taken before an edit is stale after it. Save joins the
 * stored text again, which leaves comments, blanks and unedited lines as they were, and swaps the
 * result in by rename. The Win32 functions at the end keep nothing between calls: each that needs
 * the file loads it afresh.
 */
#include "ProfileFile.h"

#include "LastError.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>

namespace lw {

namespace {

constexpr DWORD kErrorFileTooLarge = 223;

std::string Trim(const std::string& text)
{
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    // Empty or all blanks: there is no first character to cut from, and substr at npos would
    // throw.
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Names compare case-insensitively in ASCII, blanks around them ignored.
std::string Fold(const std::string& name)
{
    std::string folded = Trim(name);
    // Only A to Z are changed, so the result does not hang on the locale and the bytes of UTF-8
    // names stay intact: " Main " and "MAIN" both become "main".
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

// Goes on from `done` because write may take fewer bytes than it is given. On false, errno still
// holds the reason, which Save reads.
bool WriteAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads at most `limit` + 1 bytes, so a file that grows while read is still bounded.
bool ReadBounded(int fd, size_t limit, std::string& data)
{
    data.clear();
    char buffer[65536];
    // Runs until the data has passed `limit`, not just reached it: a size above the limit is how
    // Load tells a file that is too large from one that just fits. True is returned in both cases.
    while (data.size() <= limit) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        data.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

// Temporaries a killed save left behind: our pattern, a regular file, over a minute old.
void RemoveStaleTemporaries(const std::string& folder, const std::string& base)
{
    const std::string pattern = ProfileFile::TemporaryPattern(base);
    // Drops the six X's: for "a.ini" the pattern ".a.ini.tmpXXXXXX" leaves the prefix
    // ".a.ini.tmp".
    const std::string prefix = pattern.substr(0, pattern.size() - 6);
    // Clearing up is a courtesy: a folder that cannot be listed does not stop the save.
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return;
    const time_t now = time(nullptr);
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0 || name[prefix.size()] == '\0')
            continue;
        // Earlier saves named theirs ".tmp<pid>.<count>"; ours are six letters and digits.
        bool ours = true;
        for (const char* c = name + prefix.size(); *c != '\0' && ours; ++c)
            ours = (*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'z') ||
                   (*c >= 'A' && *c <= 'Z') || *c == '.';
        // Looked at without following links, so a link bearing such a name is not a regular file
        // and stays. The age limit spares the temporary of another save still under way.
        struct stat info;
        if (!ours || fstatat(dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || now - info.st_mtime <= ProfileFile::kStaleTemporarySeconds)
            continue;
        unlinkat(dirfd(dir), name, 0);
    }
    closedir(dir);
}

// Opens a new temporary file from `pattern`, its last six characters replaced.
int CreateTemporary(std::string& path)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::atomic<unsigned> counter{0};
    // The process id and the counter keep the seeds of parallel saves apart even where
    // random_device gives the same number twice.
    std::mt19937 random(static_cast<unsigned>(std::random_device{}()) ^
                        static_cast<unsigned>(getpid()) ^ counter.fetch_add(1) * 2654435761u);
    // The name is written into the caller's string, which therefore holds the file's real path on
    // return.
    const size_t at = path.size() - 6;
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (size_t i = 0; i < 6; ++i)
            path[at + i] = letters[random() % (sizeof letters - 1)];
        // Mode 0666 less the umask for a new file, as an ordinary create would give.
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // O_EXCL makes open fail with EEXIST when the name is taken, and only then is another name
        // worth trying. Any other error, such as a folder without write permission, would come
        // back each time, so it is returned with errno set.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

}  // namespace

// Fills in what lookups need while `text` keeps the line as written, for Save. A blank line, a
// comment or a line without '=' keeps the kind a new Line starts with, and Reindex passes over it.
// For example, `Key = "a b"` gives the name `Key` and the value `a b`.
ProfileFile::Line ProfileFile::Parse(const std::string& text)
{
    Line line;
    line.text = text;
    const std::string trimmed = Trim(text);
    if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#')
        return line;
    if (trimmed[0] == '[') {
        // The name ends at the first ']' and what follows is ignored: in "[ab]x" the bracket is at
        // 3, so two characters are taken from 1. Without a ']' the rest of the line is the name.
        const size_t close = trimmed.find(']');
        line.kind = Line::Section;
        line.name =
            Trim(trimmed.substr(1, close == std::string::npos ? std::string::npos : close - 1));
        return line;
    }
    // Split at the first '=', so "a=b=c" is the name "a" with the value "b=c".
    const size_t equals = trimmed.find('=');
    if (equals == std::string::npos)
        return line;
    line.kind = Line::Entry;
    line.name = Trim(trimmed.substr(0, equals));
    line.value = Trim(trimmed.substr(equals + 1));
    // A value in matching quotes is read without them, as Win32 does.
    if (line.value.size() >= 2 && (line.value.front() == '"' || line.value.front() == '\'') &&
        line.value.back() == line.value.front())
        line.value = line.value.substr(1, line.value.size() - 2);
    // One pair of quotes at most has gone, and blanks inside it stay. A lone quote is left alone,
    // since the length must be at least 2.
    return line;
}

// Rebuilds every table from `lines_`; to be called after each change to it. Entries above the
// first header belong to no section, so lookups do not see them, though Save still writes them.
void ProfileFile::Reindex()
{
    sections_.clear();
    sectionByName_.clear();
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        if (line.kind == Line::Section) {
            // A section runs up to the next header, `end` not included; the last one is closed
            // after the loop.
            if (!sections_.empty())
                sections_.back().end = i;
            Section section;
            section.header = i;
            section.insertAt = i + 1;
            // emplace does not replace a name already there, so the first of two sections with the
            // same name is the one found. The same holds for keys below.
            sectionByName_.emplace(Fold(line.name), sections_.size());
            sections_.push_back(std::move(section));
        } else if (line.kind == Line::Entry && !sections_.empty()) {
            Section& section = sections_.back();
            section.entries.push_back(i);
            section.keys.emplace(Fold(line.name), i);
            section.insertAt = i + 1;
        }
    }
    if (!sections_.empty())
        sections_.back().end = lines_.size();
}

ProfileFile::LoadResult ProfileFile::Load(const std::string& path, DWORD* error)
{
    // Emptied first, so any result but Loaded leaves an empty document. `*error` is set for Failed
    // and Refused only, not for Missing.
    lines_.clear();
    bom_ = false;
    Reindex();
    // Looked at before it is opened: opening a FIFO blocks, and a device may act on it.
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return LoadResult::Missing;
        *error = ErrorFromErrno(errno);
        return LoadResult::Failed;
    }
    // Each failure leaves errno with the system's reason, for a caller that names it.
    if (!S_ISREG(info.st_mode)) {
        *error = kErrorAccessDenied;
        errno = S_ISDIR(info.st_mode) ? EISDIR : 0;
        return LoadResult::Refused;
    }
    // Turns a large file away before any of it is read; the size is checked again after reading,
    // as the file may have grown.
    if (static_cast<uint64_t>(info.st_size) > kMaxFileSize) {
        *error = kErrorFileTooLarge;
        errno = EFBIG;
        return LoadResult::Refused;
    }
    // Should the path have become a FIFO since the stat, O_NONBLOCK keeps open from waiting for a
    // writer; O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return LoadResult::Missing;
        *error = ErrorFromErrno(errno);
        return LoadResult::Failed;
    }
    std::string data;
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);  // swapped since the stat
    const bool read = regular && ReadBounded(fd, kMaxFileSize, data);
    close(fd);
    if (!regular || data.size() > kMaxFileSize) {
        *error = regular ? kErrorFileTooLarge : kErrorAccessDenied;
        errno = regular ? EFBIG : 0;
        return LoadResult::Refused;
    }
    if (!read) {
        *error = kErrorGenFailure;
        return LoadResult::Failed;
    }
    // Taken off so that the first line parses as a header or entry, and remembered so that Save
    // can put it back.
    if (data.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        bom_ = true;
        data.erase(0, 3);
    }
    lines_.reserve(static_cast<size_t>(std::count(data.begin(), data.end(), '\n')) + 1);
    size_t start = 0;
    // Each line keeps its own ending, so mixed files survive a save: "a\r\nb" becomes "a" with
    // "\r\n" and "b" with none. A newline at the very end does not start another, empty line.
    while (start < data.size()) {
        size_t end = data.find('\n', start);
        std::string ending = "\n";
        if (end == std::string::npos) {
            end = data.size();
            ending.clear();
        }
        std::string text = data.substr(start, end - start);
        // A '\r' is part of the ending only right before a '\n'; elsewhere it stays in the text.
        if (!ending.empty() && !text.empty() && text.back() == '\r') {
            text.pop_back();
            ending = "\r\n";
        }
        Line line = Parse(text);
        line.ending = std::move(ending);
        lines_.push_back(std::move(line));
        start = end + 1;
    }
    Reindex();
    return LoadResult::Loaded;
}

std::string ProfileFile::TemporaryPattern(const std::string& base)
{
    // "." + name + ".tmp" + six characters; a long name is cut, never split inside a
    // UTF-8 sequence.
    constexpr size_t kRoom = NAME_MAX - 11;
    // The fixed parts take 1 + 4 + 6 = 11 bytes, hence the room left. If the first byte cut off is
    // a UTF-8 continuation byte, the loop steps back to the lead byte, which is then cut off too.
    size_t keep = std::min(base.size(), kRoom);
    while (keep > 0 && keep < base.size() &&
           (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80)
        --keep;
    return "." + base.substr(0, keep) + ".tmpXXXXXX";
}

// Writes the whole document to a temporary file beside the target and renames it over, so a reader
// finds either the old file or the new one, not half of one. On failure the target is left as it
// was, `*error` is set and the temporary, if made, is removed.
bool ProfileFile::Save(const std::string& requested, DWORD* error) const
{
    // Through a link to its target, so the link itself survives the rename.
    std::string path = requested;
    struct stat info;
    if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(path.c_str(), resolved) != nullptr)
            path = resolved;
    }
    const bool exists = stat(path.c_str(), &info) == 0;
    // Each failure leaves errno with the system's reason, for a caller that names it.
    if (exists && !S_ISREG(info.st_mode)) {
        *error = kErrorAccessDenied;
        errno = S_ISDIR(info.st_mode) ? EISDIR : 0;
        return false;
    }
    // The rename would replace a file that may not be written; root included, as the
    // read-only attribute binds every user on Win32.
    if (exists && ((info.st_mode & 0222) == 0 || access(path.c_str(), W_OK) != 0)) {
        *error = kErrorAccessDenied;
        // Without write bits the test above stops before access is called, so errno has to be set
        // here; otherwise access has set it.
        if ((info.st_mode & 0222) == 0)
            errno = EACCES;
        return false;
    }

    std::string data = bom_ ? "\xEF\xBB\xBF" : "";
    const std::string ending = NewLineEnding();
    for (size_t i = 0; i < lines_.size(); ++i) {
        data += lines_[i].text;
        // A last line without an ending keeps none, unless a line now follows it.
        data += !lines_[i].ending.empty() || i + 1 == lines_.size() ? lines_[i].ending : ending;
    }

    const size_t slash = path.find_last_of('/');
    // The temporary must be in the target's own folder, since rename cannot cross file systems.
    // "x.ini" gives "." and "/x.ini" gives "/".
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    RemoveStaleTemporaries(folder, base);
    std::string temp = folder + "/" + TemporaryPattern(base);
    const int fd = CreateTemporary(temp);
    if (fd < 0) {
        *error = ErrorFromErrno(errno);
        return false;
    }
    int failure = 0;
    // The order matters: the old file's mode is put on the new one, and the data is forced to disk
    // before the rename, lest a crash leave the name on a file whose contents were not yet
    // written.
    if (!WriteAll(fd, data) || (exists && fchmod(fd, info.st_mode & 07777) != 0) || fsync(fd) != 0)
        failure = errno;
    // close can report a write error of its own, but an earlier failure is the one worth keeping.
    if (close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure == 0 && rename(temp.c_str(), path.c_str()) != 0)
        failure = errno;
    if (failure != 0) {
        *error = ErrorFromErrno(failure);
        unlink(temp.c_str());
        // Set again because unlink may have changed it.
        errno = failure;
        return false;
    }
    // Syncing the folder makes the rename itself last through a crash. Its result is ignored, as
    // the new file is already in place.
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

// The first line decides for added lines; an empty document gets "\n".
std::string ProfileFile::NewLineEnding() const
{
    return !lines_.empty() && lines_.front().ending == "\r\n" ? "\r\n" : "\n";
}

// The pointer is good only until the next Reindex, which clears `sections_`.
const ProfileFile::Section* ProfileFile::FindSection(const std::string& section) const
{
    const auto found = sectionByName_.find(Fold(section));
    return found == sectionByName_.end() ? nullptr : &sections_[found->second];
}

const ProfileFile::Line* ProfileFile::FindEntry(const std::string& section,
                                                const std::string& key) const
{
    const Section* found = FindSection(section);
    if (found == nullptr)
        return nullptr;
    const auto entry = found->keys.find(Fold(key));
    return entry == found->keys.end() ? nullptr : &lines_[entry->second];
}

// An entry with nothing after '=' gives an empty string, which is not the same as nullopt for no
// such entry.
std::optional<std::string> ProfileFile::Get(const std::string& section,
                                            const std::string& key) const
{
    const Line* line = FindEntry(section, key);
    if (line == nullptr)
        return std::nullopt;
    return line->value;
}

// Names come as spelled in the file and in its order, with repeated sections listed each time.
std::vector<std::string> ProfileFile::SectionNames() const
{
    std::vector<std::string> names;
    for (const Section& section : sections_)
        names.push_back(lines_[section.header].name);
    return names;
}

std::vector<std::string> ProfileFile::KeyNames(const std::string& section) const
{
    std::vector<std::string> names;
    if (const Section* found = FindSection(section))
        for (size_t i : found->entries)
            names.push_back(lines_[i].name);
    return names;
}

// Handles three cases: no such section, a key to replace, and a key to add to an existing section.
void ProfileFile::Set(const std::string& section, const std::string& key, const std::string& value)
{
    const std::string name = Trim(key);
    const std::string ending = NewLineEnding();
    // Goes through Parse so that an added line has the same kind, name and value as if it had been
    // loaded.
    auto make = [&ending](const std::string& text) {
        Line line = Parse(text);
        line.ending = ending;
        return line;
    };
    const Section* found = FindSection(section);
    if (found == nullptr) {
        // A new section goes at the end, set off by a blank line.
        if (!lines_.empty() && !Trim(lines_.back().text).empty())
            lines_.push_back(make(""));
        lines_.push_back(make("[" + Trim(section) + "]"));
        lines_.push_back(make(name + "=" + value));
    } else if (const auto entry = found->keys.find(Fold(name)); entry != found->keys.end()) {
        Line& line = lines_[entry->second];
        // Moved out first, as the assignment replaces the whole line. The key keeps the file's
        // spelling: setting "KEY" to 2 over "Key = 1" writes "Key=2".
        std::string kept = std::move(line.ending);
        line = Parse(line.name + "=" + value);
        line.ending = std::move(kept);
    } else {
        lines_.insert(lines_.begin() + static_cast<ptrdiff_t>(found->insertAt),
                      make(name + "=" + value));
    }
    Reindex();
}

// False means there was nothing to delete, and the caller then need not save.
bool ProfileFile::DeleteKey(const std::string& section, const std::string& key)
{
    const Section* found = FindSection(section);
    if (found == nullptr)
        return false;
    const auto entry = found->keys.find(Fold(key));
    if (entry == found->keys.end())
        return false;
    lines_.erase(lines_.begin() + static_cast<ptrdiff_t>(entry->second));
    Reindex();
    return true;
}

bool ProfileFile::DeleteSection(const std::string& section)
{
    const Section* found = FindSection(section);
    if (found == nullptr)
        return false;
    // Takes everything from the header up to the next one, comments and blank lines included.
    lines_.erase(lines_.begin() + static_cast<ptrdiff_t>(found->header),
                 lines_.begin() + static_cast<ptrdiff_t>(found->end));
    Reindex();
    return true;
}

}  // namespace lw

// --- The Win32 functions ------------------------------------------------------------

namespace {

// Win32 drops trailing blanks of the default.
std::string DefaultText(LPCSTR value)
{
    std::string text = value != nullptr ? value : "";
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    return text;
}

// Cuts the text to fit and returns the length without the NUL: "hello" with `size` 4 gives "hel"
// and 3. `size` must be at least 1, or `size - 1` would wrap round.
DWORD CopyOut(const std::string& text, LPSTR out, DWORD size)
{
    const size_t copied = std::min<size_t>(text.size(), size - 1);
    std::memcpy(out, text.data(), copied);
    out[copied] = '\0';
    return static_cast<DWORD>(copied);
}

// Names as "a\0b\0\0"; when cut short, Win32 ends with two NULs and returns size - 2.
DWORD CopyList(const std::vector<std::string>& names, LPSTR out, DWORD size)
{
    std::string list;
    for (const std::string& name : names) {
        list += name;
        list += '\0';
    }
    // The names "a" and "b" make 4 bytes and need 5 with the closing NUL. With `size` 5 all is
    // copied and 4 returned; with 4, "a" and its NUL are copied, two NULs follow and 2 is
    // returned.
    if (list.size() + 1 <= size) {
        std::memcpy(out, list.data(), list.size());
        out[list.size()] = '\0';
        // An empty list has no name to supply the first of the two NULs, so the second is added
        // here if there is room.
        if (list.empty() && size > 1)
            out[1] = '\0';
        return static_cast<DWORD>(list.size());
    }
    // With `size` 1, `size - 2` below would wrap round.
    if (size < 2) {
        out[0] = '\0';
        return 0;
    }
    std::memcpy(out, list.data(), size - 2);
    out[size - 2] = '\0';
    out[size - 1] = '\0';
    return size - 2;
}

}  // namespace

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR out,
                               DWORD size, LPCSTR fileName)
{
    if (out == nullptr || size == 0)
        return 0;
    lw::ProfileFile file;
    DWORD error = 0;
    const bool loaded =
        fileName != nullptr && file.Load(fileName, &error) == lw::ProfileFile::LoadResult::Loaded;
    // A null section asks for the section names, and a null key for the keys of one section; an
    // unloaded file gives an empty list.
    if (section == nullptr)
        return CopyList(loaded ? file.SectionNames() : std::vector<std::string>(), out, size);
    if (key == nullptr)
        return CopyList(loaded ? file.KeyNames(section) : std::vector<std::string>(), out, size);
    std::optional<std::string> value;
    if (loaded)
        value = file.Get(section, key);
    if (!value.has_value()) {
        // Tells a missing key in a file that was read (0) from a file that could not be loaded for
        // whatever reason, a null name among them.
        SetLastError(loaded ? 0 : lw::kErrorFileNotFound);
        return CopyOut(DefaultText(defaultValue), out, size);
    }
    return CopyOut(*value, out, size);
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, int defaultValue, LPCSTR fileName)
{
    if (section == nullptr || key == nullptr || fileName == nullptr)
        return static_cast<UINT>(defaultValue);
    lw::ProfileFile file;
    DWORD error = 0;
    if (file.Load(fileName, &error) != lw::ProfileFile::LoadResult::Loaded)
        return static_cast<UINT>(defaultValue);
    const std::optional<std::string> value = file.Get(section, key);
    // The default stands in only for a missing or empty value. Text that does not start with a
    // number gives 0, and "12px" gives 12.
    if (!value.has_value() || value->empty())
        return static_cast<UINT>(defaultValue);
    // Blanks, an optional sign, then decimal digits up to the first other character;
    // arithmetic wraps like the 32-bit original.
    const char* p = value->c_str();
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    uint32_t result = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        result = result * 10u + static_cast<uint32_t>(*p - '0');
    // Negated as unsigned, where wrapping is well defined: "-5" returns 4294967291, which a caller
    // converting to int reads as -5.
    return negative ? 0u - result : result;
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName)
{
    if (fileName == nullptr || section == nullptr) {
        // All three nullptr only flushes a cache, which this implementation has not.
        if (fileName != nullptr && key == nullptr && value == nullptr)
            return TRUE;
        SetLastError(lw::kErrorInvalidParameter);
        return FALSE;
    }
    lw::ProfileFile file;
    DWORD error = 0;
    // Missing is no error here: the document is then empty, and setting a value creates the file.
    const lw::ProfileFile::LoadResult loaded = file.Load(fileName, &error);
    if (loaded == lw::ProfileFile::LoadResult::Failed ||
        loaded == lw::ProfileFile::LoadResult::Refused) {
        SetLastError(error);  // never replace a file we could not or would not read
        return FALSE;
    }
    bool changed = true;
    // A null key deletes the whole section, whatever `value` is; a null value deletes the one key.
    if (key == nullptr)
        changed = file.DeleteSection(section);
    else if (value == nullptr)
        changed = file.DeleteKey(section, key);
    else
        file.Set(section, key, value);
    // Deleting what is not there counts as success and leaves the file on disk untouched.
    if (!changed)
        return TRUE;
    if (!file.Save(fileName, &error)) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}
