// What the top band says and when: the time and marks, the keys help, and the
// show-and-hide timing driven by keys and the player's changes on a hand-set clock.
#include "host/screen/OnScreenDisplay.h"
#include "host/screen/OnScreenText.h"

#include <lumor/Win.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using lumor::OnScreenDisplay;
using lumor::TransportState;
using Panel = OnScreenDisplay::Panel;

TEST(OnScreenText, ClockAndTime)
{
    const struct {
        double seconds;
        bool hours;
        const char* text;
    } clocks[] = {
        {0, false, "0:00"},
        {59.99, false, "0:59"},
        {83, false, "1:23"},
        {296, false, "4:56"},
        {3599, false, "59:59"},
        {3600, false, "1:00:00"},
        {3723.5, false, "1:02:03"},
        {83, true, "0:01:23"},
        {-4, false, "0:00"},
        {std::nan(""), false, "0:00"},
        {std::numeric_limits<double>::infinity(), false, "0:00"},
        {36000, false, "10:00:00"},
    };
    for (const auto& c : clocks)
        EXPECT_EQ(lumor::FormatClock(c.seconds, c.hours), c.text) << c.seconds;

    const struct {
        double position;
        double length;
        bool live;
        const char* text;
    } times[] = {
        {83, 296, false, "1:23 / 4:56"},
        {0, 0, false, "0:00"},                   // length unknown
        {83, 0.4, false, "1:23"},                // under a second: not a length to show
        {83, 3723, false, "0:01:23 / 1:02:03"},  // one format on both sides
        {3700, 3723, false, "1:01:40 / 1:02:03"},
        {12, 0, true, "live"},
    };
    for (const auto& t : times) {
        TransportState state;
        state.positionSeconds = t.position;
        state.lengthSeconds = t.length;
        state.live = t.live;
        EXPECT_EQ(lumor::TimeText(state), t.text) << t.position << " / " << t.length;
    }
}

TEST(OnScreenText, MarksSayWhatIsNotPlainPlaying)
{
    const struct {
        bool paused;
        int volume;
        bool muted;
        bool shuffle;
        bool repeat;
        bool volumeChanged;
        const char* text;
    } cases[] = {
        {false, 100, false, false, false, false, ""},
        {false, 100, false, false, false, true, "volume 100%"},
        {false, 35, false, false, false, false, "volume 35%"},
        {true, 100, false, false, false, false, "\u25AE\u25AE paused"},
        {false, 35, true, false, false, true, "muted"},
        {true, 0, false, true, true, false, "\u25AE\u25AE paused   volume 0%   shuffle   repeat"},
    };
    for (const auto& c : cases) {
        TransportState state;
        state.paused = c.paused;
        state.volumePercent = c.volume;
        state.muted = c.muted;
        state.shuffle = c.shuffle;
        state.repeat = c.repeat;
        EXPECT_EQ(lumor::MarksText(state, c.volumeChanged), c.text);
    }
}

TEST(OnScreenText, KeysHelpNamesEveryKeyThatActs)
{
    auto keysOf = [](bool live, bool fullScreen) {
        std::string all;
        for (const lumor::KeyHelpEntry& entry : lumor::KeysHelp(live, fullScreen)) {
            EXPECT_FALSE(entry.action.empty()) << entry.keys;
            all += entry.keys + "|";
        }
        return all;
    };
    const std::string player = keysOf(false, false);
    for (const char* key : {"z / b", "x", "c, space", "v", "\u2190 / \u2192", "\u2191 / \u2193",
                            "m|", "s|", "1 \u2013 8, n / p|", "[ / ]|", "f|", "F12|", "i|", "h, ?",
                            "F1|", "F11, double-click|", "Esc|"})
        EXPECT_NE(player.find(key), std::string::npos) << key;
    EXPECT_EQ(player.find("Tab"), std::string::npos);
    EXPECT_NE(keysOf(false, true).find("Esc, Tab, Ctrl, Alt|"), std::string::npos);
    // Capture has no transport.
    EXPECT_EQ(keysOf(true, false),
              "1 \u2013 8, n / p|[ / ]|f|F12|i|h, ?|F1|F11, double-click|Esc|");
}

class OnScreenDisplayTest : public ::testing::Test {
protected:
    double now_ = 100.0;
    OnScreenDisplay screen_{[this] { return now_; }};
    TransportState state_;

    // The player's state after one more change.
    void Change()
    {
        ++state_.changes;
        screen_.OnTransport(state_);
    }
    Panel At(double time)
    {
        now_ = time;
        return screen_.Visible();
    }
};

TEST_F(OnScreenDisplayTest, TheTrackShowsForThreeSecondsAtEachChange)
{
    EXPECT_EQ(screen_.Visible(), Panel::kNone);
    screen_.OnTransport(state_);  // the first track starts
    EXPECT_EQ(At(102.9), Panel::kTrack);
    EXPECT_EQ(At(103.0), Panel::kNone);
    screen_.OnTransport(state_);  // no change: nothing more
    EXPECT_EQ(At(103.1), Panel::kNone);
    Change();  // a seek
    EXPECT_EQ(At(105.0), Panel::kTrack);
    EXPECT_FALSE(screen_.VolumeChanged());
    Change();  // again: three seconds from this one
    EXPECT_EQ(At(107.9), Panel::kTrack);
    EXPECT_EQ(At(108.1), Panel::kNone);
    state_.volumePercent = 80;
    Change();
    EXPECT_TRUE(screen_.VolumeChanged());
    state_.paused = true;
    Change();
    EXPECT_FALSE(screen_.VolumeChanged());
}

TEST_F(OnScreenDisplayTest, KeysShowAndHideThePanels)
{
    screen_.OnTransport(state_);
    now_ = 110;
    // Each row: the key (or character), whether the display keeps it from the player,
    // and what shows afterwards.
    const struct {
        double seconds;  // since the step before
        int key;         // 0: the character instead
        unsigned character;
        bool own;
        Panel after;
    } steps[] = {
        {0.5, 'H', 0, true, Panel::kHelp},
        {0.5, 'H', 0, true, Panel::kNone},  // h again hides it
        {0.5, 'I', 0, true, Panel::kTrack},
        {0.5, 'H', 0, true, Panel::kHelp},        // the help replaces the track panel
        {0.5, VK_SHIFT, 0, false, Panel::kHelp},  // a modifier alone hides nothing
        {0.5, VK_SPACE, 0, false, Panel::kNone},  // any other key hides it and still acts
        {0.5, 0, '?', true, Panel::kHelp},
        {0.0, 0xBF, 0, true, Panel::kHelp},  // the key-down that typed '?' is the same press
        {0.5, 'Z', 0, false, Panel::kNone},
        {0.5, 'I', 0, true, Panel::kTrack},
        {0.5, VK_F11, 0, false, Panel::kTrack},  // keys leave the track panel to its time
        {0.5, 0, '?', true, Panel::kHelp},
        {0.0, 0xBF, 0, true, Panel::kHelp},
        {0.5, 0, '?', true, Panel::kNone},  // a second '?' hides it
        {0.0, 0xBF, 0, true, Panel::kNone},
        {0.5, 0, 'h', true, Panel::kNone},  // other characters do nothing; 'H' comes as a key
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const auto& step = steps[i];
        now_ += step.seconds;
        if (step.key != 0)
            EXPECT_EQ(screen_.OnKey(step.key), step.own) << "step " << i;
        else
            screen_.OnChar(step.character);
        EXPECT_EQ(screen_.Visible(), step.after) << "step " << i;
    }
    // Long after a '?', the same key code is a key of its own again.
    screen_.OnChar('?');
    now_ += 1.0;
    EXPECT_FALSE(screen_.OnKey('Z'));
    EXPECT_EQ(screen_.Visible(), Panel::kNone);
}

TEST_F(OnScreenDisplayTest, TheHelpTimesOutAndAChangeUnderItShowsAfter)
{
    // The first start: the help for 4 s, and the first track waits for it.
    screen_.ShowHelp(OnScreenDisplay::kFirstStartHelpSeconds);
    screen_.OnTransport(state_);
    EXPECT_EQ(At(103.9), Panel::kHelp);
    EXPECT_EQ(At(104.0), Panel::kTrack);
    EXPECT_EQ(At(106.9), Panel::kTrack);
    EXPECT_EQ(At(107.0), Panel::kNone);

    // Asked for, it lasts 8 s.
    screen_.OnKey('H');
    EXPECT_EQ(At(114.9), Panel::kHelp);
    EXPECT_EQ(At(115.0), Panel::kNone);

    // A key that hides it brings the waiting change at once, for its full time.
    screen_.OnKey('H');
    now_ = 116;
    Change();
    now_ = 118;
    EXPECT_FALSE(screen_.OnKey(VK_RIGHT));
    EXPECT_EQ(At(120.9), Panel::kTrack);
    EXPECT_EQ(At(121.0), Panel::kNone);
    // Shown once: the next help does not bring it again.
    screen_.OnKey('H');
    EXPECT_EQ(At(129.1), Panel::kNone);
}

}  // namespace
