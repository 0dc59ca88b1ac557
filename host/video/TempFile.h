#pragma once

#include <string>

// A uniquely named file beside a target, renamed over it once complete.
class TempFile {
public:
    // Creates an empty, hidden file in the target's folder ("dir/.name.XXXXXX").
    // Returns its path, or an empty string with `error` set.
    static std::string CreateBeside(const std::string& target, std::string& error);
    // Renames `temp` to `target`; on failure removes `temp`.
    static bool Commit(const std::string& temp, const std::string& target, std::string& error);
    static void Remove(const std::string& temp);
};
