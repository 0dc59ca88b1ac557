#include "ProfileFile.h"

#include "LastError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace lw {

namespace {

std::string Trim(const std::string& text)
{
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

bool SameName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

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

}  // namespace

ProfileFile::Line ProfileFile::Parse(const std::string& text)
{
    Line line;
    line.text = text;
    const std::string trimmed = Trim(text);
    if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#')
        return line;
    if (trimmed[0] == '[') {
        const size_t close = trimmed.find(']');
        line.kind = Line::Section;
        line.name = Trim(trimmed.substr(1, close == std::string::npos ? std::string::npos : close - 1));
        return line;
    }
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
    return line;
}

ProfileFile::LoadResult ProfileFile::Load(const std::string& path, DWORD* error)
{
    lines_.clear();
    crlf_ = false;
    bom_ = false;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const int saved = errno;
        struct stat info;
        if (stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR))
            return LoadResult::Missing;
        *error = ErrorFromErrno(saved != 0 ? saved : EACCES);
        return LoadResult::Failed;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) {
        *error = kErrorGenFailure;
        return LoadResult::Failed;
    }
    std::string data = buffer.str();
    if (data.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        bom_ = true;
        data.erase(0, 3);
    }
    size_t start = 0;
    while (start < data.size()) {
        size_t end = data.find('\n', start);
        if (end == std::string::npos)
            end = data.size();
        std::string text = data.substr(start, end - start);
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
            if (lines_.empty())
                crlf_ = true;
        }
        lines_.push_back(Parse(text));
        start = end + 1;
    }
    return LoadResult::Loaded;
}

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

    std::string data = bom_ ? "\xEF\xBB\xBF" : "";
    const char* ending = crlf_ ? "\r\n" : "\n";
    for (const Line& line : lines_)
        data += line.text + ending;

    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    static std::atomic<unsigned> counter{0};
    const std::string temp = folder + "/." + base + ".tmp" + std::to_string(getpid()) + "." +
                             std::to_string(counter.fetch_add(1));

    // Mode 0666 less the umask for a new file, as an ordinary create would give.
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = ErrorFromErrno(errno);
        return false;
    }
    int failure = 0;
    if (!WriteAll(fd, data) || (exists && fchmod(fd, info.st_mode & 07777) != 0) || fsync(fd) != 0)
        failure = errno;
    if (close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure == 0 && rename(temp.c_str(), path.c_str()) != 0)
        failure = errno;
    if (failure != 0) {
        *error = ErrorFromErrno(failure);
        unlink(temp.c_str());
        return false;
    }
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

int ProfileFile::FindSection(const std::string& section) const
{
    const std::string name = Trim(section);
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == Line::Section && SameName(lines_[i].name, name))
            return static_cast<int>(i);
    return -1;
}

size_t ProfileFile::SectionEnd(int header) const
{
    size_t i = static_cast<size_t>(header) + 1;
    while (i < lines_.size() && lines_[i].kind != Line::Section)
        ++i;
    return i;
}

std::optional<std::string> ProfileFile::Get(const std::string& section, const std::string& key) const
{
    const int header = FindSection(section);
    if (header < 0)
        return std::nullopt;
    const std::string name = Trim(key);
    for (size_t i = header + 1; i < SectionEnd(header); ++i)
        if (lines_[i].kind == Line::Entry && SameName(lines_[i].name, name))
            return lines_[i].value;
    return std::nullopt;
}

std::vector<std::string> ProfileFile::SectionNames() const
{
    std::vector<std::string> names;
    for (const Line& line : lines_)
        if (line.kind == Line::Section)
            names.push_back(line.name);
    return names;
}

std::vector<std::string> ProfileFile::KeyNames(const std::string& section) const
{
    std::vector<std::string> names;
    const int header = FindSection(section);
    if (header < 0)
        return names;
    for (size_t i = header + 1; i < SectionEnd(header); ++i)
        if (lines_[i].kind == Line::Entry)
            names.push_back(lines_[i].name);
    return names;
}

void ProfileFile::Set(const std::string& section, const std::string& key, const std::string& value)
{
    const std::string name = Trim(key);
    int header = FindSection(section);
    if (header < 0) {
        // A new section goes at the end, set off by a blank line.
        if (!lines_.empty() && !Trim(lines_.back().text).empty())
            lines_.push_back(Parse(""));
        lines_.push_back(Parse("[" + Trim(section) + "]"));
        lines_.push_back(Parse(name + "=" + value));
        return;
    }
    const size_t end = SectionEnd(header);
    size_t insertAt = static_cast<size_t>(header) + 1;
    for (size_t i = header + 1; i < end; ++i) {
        if (lines_[i].kind != Line::Entry)
            continue;
        if (SameName(lines_[i].name, name)) {
            lines_[i] = Parse(lines_[i].name + "=" + value);
            return;
        }
        insertAt = i + 1;  // after the section's last entry, before its trailing blanks
    }
    lines_.insert(lines_.begin() + static_cast<ptrdiff_t>(insertAt), Parse(name + "=" + value));
}

bool ProfileFile::DeleteKey(const std::string& section, const std::string& key)
{
    const int header = FindSection(section);
    if (header < 0)
        return false;
    const std::string name = Trim(key);
    for (size_t i = header + 1; i < SectionEnd(header); ++i) {
        if (lines_[i].kind == Line::Entry && SameName(lines_[i].name, name)) {
            lines_.erase(lines_.begin() + static_cast<ptrdiff_t>(i));
            return true;
        }
    }
    return false;
}

bool ProfileFile::DeleteSection(const std::string& section)
{
    const int header = FindSection(section);
    if (header < 0)
        return false;
    lines_.erase(lines_.begin() + header, lines_.begin() + static_cast<ptrdiff_t>(SectionEnd(header)));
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
    if (list.size() + 1 <= size) {
        std::memcpy(out, list.data(), list.size());
        out[list.size()] = '\0';
        if (list.empty() && size > 1)
            out[1] = '\0';
        return static_cast<DWORD>(list.size());
    }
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

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR out, DWORD size,
                               LPCSTR fileName)
{
    if (out == nullptr || size == 0)
        return 0;
    lw::ProfileFile file;
    DWORD error = 0;
    const bool loaded = fileName != nullptr && file.Load(fileName, &error) == lw::ProfileFile::LoadResult::Loaded;
    if (section == nullptr)
        return CopyList(loaded ? file.SectionNames() : std::vector<std::string>(), out, size);
    if (key == nullptr)
        return CopyList(loaded ? file.KeyNames(section) : std::vector<std::string>(), out, size);
    std::optional<std::string> value;
    if (loaded)
        value = file.Get(section, key);
    if (!value.has_value()) {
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
    const lw::ProfileFile::LoadResult loaded = file.Load(fileName, &error);
    if (loaded == lw::ProfileFile::LoadResult::Failed) {
        SetLastError(error);  // never replace a file we could not read
        return FALSE;
    }
    bool changed = true;
    if (key == nullptr)
        changed = file.DeleteSection(section);
    else if (value == nullptr)
        changed = file.DeleteKey(section, key);
    else
        file.Set(section, key, value);
    if (!changed)
        return TRUE;
    if (!file.Save(fileName, &error)) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}
