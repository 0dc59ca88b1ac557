/*
 * Each test gets its own session in SetUp, and the helpers build on it: Play starts lumor there,
 * and Quit takes the player it returned.
 */
#include "X11Test.h"

namespace fs = std::filesystem;

void X11Test::SetUp()
{
    if (const std::string why = X11Session::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    session_ = std::make_unique<X11Session>();
    ASSERT_TRUE(session_->Ok()) << session_->Error();
}

fs::path X11Test::WriteTone(const std::string& name, int seconds)
{
    constexpr int kRate = 22050;
    const fs::path path = lumor_.Dir() / name;
    WriteWav(path, Tone(kRate, seconds), kRate);
    return path;
}

X11Player X11Test::Play(const fs::path& file, const std::string& settings)
{
    return session_->Start(lumor_, {"play", file.string(), "--plugin",
                                    X11Session::PrivatePlugin(lumor_, settings).string()});
}

LumorResult X11Test::Quit(X11Player& player, XWindowId window)
{
    session_->Focus(window);
    session_->Key("Escape");
    // Stop leaves up to 15 s for the key to end lumor before any signal is sent.
    const LumorResult result = player.Stop(15000);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result;
}
