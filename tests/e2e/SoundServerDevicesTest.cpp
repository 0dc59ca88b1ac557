// Capture devices on a real PulseAudio server of the test's own: 'lumor devices' shows
// the server's names beside SDL's. That capture's --device takes either is in tests/x11,
// as capture needs a display.
#include "LumorProcess.h"
#include "PulseServer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class SoundServerDevices : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!PulseServer::Installed())
            GTEST_SKIP() << "pulseaudio and pactl are not installed";
        server_ = std::make_unique<PulseServer>(
            lumor_.Dir(), std::vector<PulseServer::Sink>{{"lumortest_a", "Studio Alpha"},
                                                         {"lumortest_b", "Studio Beta"}});
        ASSERT_TRUE(server_->Ready()) << server_->Log();
    }

    std::vector<std::pair<std::string, std::string>> Env() const { return server_->ClientEnv(); }

    // Members are destroyed in reverse order, so the server goes before the LumorProcess whose
    // directory it was given.
    LumorProcess lumor_;
    std::unique_ptr<PulseServer> server_;
};

}  // namespace

TEST_F(SoundServerDevices, DevicesShowsTheServersNameBesideEachDevice)
{
    LumorResult result = lumor_.Run({"devices"}, Env());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // The first column is padded to the longest name: "Beta" is one letter shorter than "Alpha",
    // so three spaces follow it instead of two.
    EXPECT_EQ(result.out, "Monitor of Studio Alpha  lumortest_a.monitor\n"
                          "Monitor of Studio Beta   lumortest_b.monitor\n");
}
