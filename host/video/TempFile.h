#pragma once

#include <string>

namespace lumor {

// A uniquely named file beside a target, renamed over it once complete.

// Creates an empty, hidden file in the target's folder ("dir/.name.XXXXXX").
// Returns its path, or an empty string with `error` set.
std::string CreateTempBeside(const std::string& target, std::string& error);
// Renames `temp` to `target`; on failure removes `temp`.
bool CommitTemp(const std::string& temp, const std::string& target, std::string& error);
void RemoveTemp(const std::string& temp);

}  // namespace lumor
