// The folder a command writes its output into. A missing folder is made, but only when
// its parent exists, so a typo does not grow a tree of folders; a folder made here is
// removed again when the command ends with nothing in it.
#pragma once

#include "host/app/Interruption.h"

#include <optional>
#include <string>

namespace lumor {

class OutputFolder {
public:
    OutputFolder() = default;
    ~OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    // Makes or checks `path`; false with one line in `error`.
    bool Prepare(const std::string& path, std::string& error);

private:
    std::string made_;
    std::optional<ExitCleanup> cleanup_;
};

// That `folder` (empty: the current one) exists and can be written, checked before a
// render so that an hour of rendering never ends in "cannot write".
bool CheckWritableFolder(const std::string& folder, std::string& error);
// That the file `path`, when it exists, may be replaced: not read-only, and not there at
// all with `noClobber`. False with one line.
bool CheckReplaceable(const std::string& path, bool noClobber, std::string& error);
// strerror's text in the lower case of the host's messages: "read-only file system".
std::string ErrorText(int code);

}  // namespace lumor
