#include "X11Test.h"

#include <cmath>
#include <vector>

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
    std::vector<float> samples(static_cast<size_t>(seconds * kRate) * 2);
    for (size_t i = 0; i < samples.size() / 2; ++i)
        samples[2 * i] = samples[2 * i + 1] = 0.3f * std::sin(static_cast<float>(i) * 0.05f);
    const fs::path path = lumor_.Dir() / name;
    WriteWav(path, samples, kRate);
    return path;
}

X11Player X11Test::Play(const fs::path& file, const std::string& settings)
{
    return session_->Start(lumor_, {"play", file.string(), "--plugin",
                                    X11Session::PrivatePlugin(lumor_, settings).string()});
}

void X11Test::Quit(X11Player& player, XWindowId window)
{
    session_->Focus(window);
    session_->Key("Escape");
    const LumorResult result = player.Stop(15000);
    EXPECT_EQ(result.exitCode, 0) << result.err;
}
