// Internal to lumor_win: a private-profile (.ini) file held as its lines, so a write
// changes one line and keeps every other section, key, comment, blank line and line
// ending. An index built once per change makes every lookup a hash probe.
#pragma once

#include <lumor/Win.h>

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace lw {

class ProfileFile {
public:
    // A settings file is small; anything larger is not one.
    static constexpr size_t kMaxFileSize = 1 << 20;
    // A temporary file older than this was left by a save that was killed.
    static constexpr int kStaleTemporarySeconds = 60;

    // Failed: the file exists but cannot be read. Refused: it is not a regular file or
    // passes kMaxFileSize; a read treats it as missing, a write must not replace it.
    // Both carry a Win32 error code in *error.
    enum class LoadResult { Loaded, Missing, Failed, Refused };
    LoadResult Load(const std::string& path, DWORD* error);
    // Atomic: a temporary file in the same folder, flushed, then renamed over the old
    // one, which stays as it was when anything fails. A file without write permission
    // is refused, as a read-only file is for every user on Win32. Stale temporaries
    // of earlier saves are removed first.
    bool Save(const std::string& path, DWORD* error) const;
    // The temporary file's name for `base`, its "XXXXXX" to be replaced; always within
    // NAME_MAX.
    static std::string TemporaryPattern(const std::string& base);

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
        std::string text;    // as in the file, without its line ending
        std::string name;    // section or key, trimmed
        std::string value;   // entry value, trimmed
        std::string ending;  // "\n", "\r\n", or none on a last line without one
    };
    struct Section {
        size_t header = 0;            // the header line
        size_t end = 0;               // one past the last line (the next header or the end)
        size_t insertAt = 0;          // after the last entry, before trailing blanks and comments
        std::vector<size_t> entries;  // in file order
        std::unordered_map<std::string, size_t> keys;  // folded name -> first entry line
    };
    static Line Parse(const std::string& text);
    void Reindex();
    // The first section of that name, or nullptr.
    const Section* FindSection(const std::string& section) const;
    const Line* FindEntry(const std::string& section, const std::string& key) const;
    // The ending a new line gets: that of the first line.
    std::string NewLineEnding() const;

    std::vector<Line> lines_;
    std::vector<Section> sections_;                          // every header, in file order
    std::unordered_map<std::string, size_t> sectionByName_;  // folded name -> first in sections_
    bool bom_ = false;
};

}  // namespace lw
