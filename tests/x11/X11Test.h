// The fixture of the window tests: a fresh X session per test (skipped where Xvfb or
// openbox is missing), a scratch folder for lumor, and the steps most tests share.
#pragma once

#include "X11Session.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class X11Test : public ::testing::Test {
protected:
    void SetUp() override;

    // A stereo tone of `seconds` at `name` in the scratch folder, untagged.
    std::filesystem::path WriteTone(const std::string& name, int seconds);
    // `lumor play FILE` with a private plug-in whose settings file is `settings`.
    X11Player Play(const std::filesystem::path& file, const std::string& settings);
    // Escape in `window` (the plug-in's quit key), then a clean exit; what lumor printed.
    LumorResult Quit(X11Player& player, XWindowId window);

    LumorProcess lumor_;
    std::unique_ptr<X11Session> session_;
};
