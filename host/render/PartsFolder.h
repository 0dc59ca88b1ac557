// A hidden folder beside an output for the parts of a render, gone whatever way the render
// ends: at a second Ctrl-C, and after a kill by the next render's clean-up of abandoned
// temporaries, whose naming and lock it shares.
#pragma once

#include "host/app/Interruption.h"

#include <filesystem>
#include <optional>
#include <string>

namespace lumor {

class PartsFolder {
public:
    PartsFolder() = default;
    ~PartsFolder();
    PartsFolder(const PartsFolder&) = delete;
    PartsFolder& operator=(const PartsFolder&) = delete;

    // Makes `parent`/.parts.lumor-PID-XXXXXX (the current folder for an empty parent).
    bool Create(const std::filesystem::path& parent, std::string& error);
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
    int lockFd_ = -1;
    std::optional<ExitCleanup> cleanup_;  // a second Ctrl-C does not wait for the unwinding
};

}  // namespace lumor
