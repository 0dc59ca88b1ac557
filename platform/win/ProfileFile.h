// Internal to lumor_win: a private-profile (.ini) file held as its lines, so a write
// changes one line and keeps every other section, key, comment and blank line.
#pragma once

#include <lumor/Win.h>

#include <optional>
#include <string>
#include <vector>

namespace lw {

class ProfileFile {
public:
    enum class LoadResult { Loaded, Missing, Failed };
    // Failed carries a Win32 error code in *error (the file exists but cannot be read).
    LoadResult Load(const std::string& path, DWORD* error);
    // Atomic: a temporary file in the same folder, flushed, then renamed over the old
    // one, which stays as it was when anything fails.
    bool Save(const std::string& path, DWORD* error) const;

    // Section and key names compare case-insensitively, blanks around them ignored.
    std::optional<std::string> Get(const std::string& section, const std::string& key) const;
    std::vector<std::string> SectionNames() const;
    std::vector<std::string> KeyNames(const std::string& section) const;

    void Set(const std::string& section, const std::string& key, const std::string& value);
    // False when there was nothing to delete.
    bool DeleteKey(const std::string& section, const std::string& key);
    bool DeleteSection(const std::string& section);

private:
    struct Line {
        enum Kind { Section, Entry, Other };
        Kind kind = Other;
        std::string text;  // as in the file, without its line ending
        std::string name;  // section or key, trimmed
        std::string value;  // entry value, trimmed
    };
    static Line Parse(const std::string& text);
    // Index of the section's header line, or -1.
    int FindSection(const std::string& section) const;
    // One past the section's last line (the next header or the end).
    size_t SectionEnd(int header) const;

    std::vector<Line> lines_;
    bool crlf_ = false;
    bool bom_ = false;
};

}  // namespace lw
