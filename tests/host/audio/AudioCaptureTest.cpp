#include "host/audio/AudioCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumor {
namespace {

// What SDL shows of a PulseAudio machine with two outputs and a microphone, and the
// server's names for them; the last device is one the server did not tell.
std::vector<AudioCapture::Device> Machine()
{
    return AudioCapture::WithServerNames(
        {"Monitor of Built-in Audio", "Monitor of HDMI", "Built-in Microphone", "USB Mic"},
        {{"alsa_output.pci-0000_00_1f.3.analog-stereo.monitor", "Monitor of Built-in Audio"},
         {"alsa_output.pci-0000_01_00.1.hdmi-stereo.monitor", "Monitor of HDMI"},
         {"alsa_input.pci-0000_00_1f.3.analog-stereo", "Built-in Microphone"}});
}

}  // namespace

TEST(AudioCapture, ServerNamesPairWithTheDevicesTheyDescribe)
{
    const std::vector<AudioCapture::Device> devices = Machine();
    ASSERT_EQ(devices.size(), 4u);
    EXPECT_EQ(devices[1].serverName, "alsa_output.pci-0000_01_00.1.hdmi-stereo.monitor");
    EXPECT_EQ(devices[2].serverName, "alsa_input.pci-0000_00_1f.3.analog-stereo");
    EXPECT_EQ(devices[3].serverName, "");

    // Two sources with one description: SDL shows the name twice, and each gets its own.
    const std::vector<AudioCapture::Device> twins =
        AudioCapture::WithServerNames({"Monitor of Null Output", "Monitor of Null Output"},
                                      {{"one.monitor", "Monitor of Null Output"},
                                       {"two.monitor", "Monitor of Null Output"}});
    EXPECT_EQ(twins[0].serverName, "one.monitor");
    EXPECT_EQ(twins[1].serverName, "two.monitor");
}

TEST(AudioCapture, MatchesEitherNameExactlyOrByAUniqueBeginningInAnyCase)
{
    const std::vector<AudioCapture::Device> devices = Machine();
    const struct {
        const char* wanted;
        const char* chosen;  // empty: no match, `error` instead
        const char* error;
    } cases[] = {
        {"USB Mic", "USB Mic", ""},
        {"alsa_input.pci-0000_00_1f.3.analog-stereo", "Built-in Microphone", ""},
        {"ALSA_OUTPUT.PCI-0000_01", "Monitor of HDMI", ""},
        {"usb", "USB Mic", ""},
        {"built-in mic", "Built-in Microphone", ""},
        {"monitor of hdmi", "Monitor of HDMI", ""},
        {"monitor", "",
         "\"monitor\" names several capture devices: \"Monitor of Built-in Audio\", "
         "\"Monitor of HDMI\""},
        {"alsa_output", "",
         "\"alsa_output\" names several capture devices: "
         "\"alsa_output.pci-0000_00_1f.3.analog-stereo.monitor\", "
         "\"alsa_output.pci-0000_01_00.1.hdmi-stereo.monitor\""},
        {"a", "",
         "\"a\" names several capture devices: "
         "\"alsa_output.pci-0000_00_1f.3.analog-stereo.monitor\", "
         "\"alsa_output.pci-0000_01_00.1.hdmi-stereo.monitor\", "
         "\"alsa_input.pci-0000_00_1f.3.analog-stereo\""},
        {"hdmi", "", "no capture device named \"hdmi\" (see 'lumor devices')"},
        {"", "", "no capture device named \"\" (see 'lumor devices')"},
    };
    for (const auto& c : cases) {
        std::string chosen;
        std::string error;
        const bool found = AudioCapture::MatchDevice(devices, c.wanted, chosen, error);
        EXPECT_EQ(found, *c.chosen != '\0') << c.wanted;
        EXPECT_EQ(chosen, c.chosen) << c.wanted;
        EXPECT_EQ(error, c.error) << c.wanted;
    }

    // Equal in any case wins over a longer name it begins, and a device both of whose
    // names begin so counts once.
    const std::vector<AudioCapture::Device> nested =
        AudioCapture::WithServerNames({"Mic", "Mic 2", "Null Monitor"},
                                      {{"null.monitor", "Null Monitor"}});
    for (const auto& [wanted, want] : {std::pair{"MIC", "Mic"}, {"null", "Null Monitor"}}) {
        std::string chosen;
        std::string error;
        EXPECT_TRUE(AudioCapture::MatchDevice(nested, wanted, chosen, error)) << error;
        EXPECT_EQ(chosen, want);
    }
}

// The top band shows the track line again at each change the transport counts.
TEST(AudioCapture, WhatAnotherPlayerPlaysIsNamedInsteadOfTheDeviceAtEachChange)
{
    AudioCapture capture;
    const uint64_t start = capture.Transport().changes;
    capture.SetNowPlaying("Artist \u2013 Title");
    EXPECT_EQ(capture.TrackLine(), "Artist \u2013 Title");
    EXPECT_EQ(capture.Title(), "Artist \u2013 Title");
    EXPECT_EQ(capture.Transport().changes, start + 1);
    capture.SetNowPlaying("Artist \u2013 Title");
    EXPECT_EQ(capture.Transport().changes, start + 1);
    capture.SetNowPlaying("");
    EXPECT_EQ(capture.Title(), "live: ");  // no device opened here
    EXPECT_EQ(capture.Transport().changes, start + 2);
}

}  // namespace lumor
