// The progress a render shows: plain lines every 10% into a file or a pipe, a bar that never
// wraps on a terminal, and no speed or time left before ten frames are timed.
#include "host/video/ProgressBar.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace lumor {
namespace {

// What the bar wrote, updated at one frame every 0.1 s.
std::string Drawn(int64_t total, bool terminal, int width)
{
    FILE* out = std::tmpfile();
    {
        ProgressBar bar(total, 60, out, terminal, width);
        for (int64_t done = 1; done <= total; ++done)
            bar.UpdateAt(done, 0.1 * static_cast<double>(done));
        bar.Finish();
    }
    std::string text;
    std::rewind(out);
    for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out))
        text += static_cast<char>(c);
    std::fclose(out);
    return text;
}

std::vector<std::string> Split(const std::string& text, char at)
{
    std::vector<std::string> parts;
    size_t begin = 0;
    for (size_t end = text.find(at); end != std::string::npos; end = text.find(at, begin)) {
        parts.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    parts.push_back(text.substr(begin));
    return parts;
}

TEST(ProgressBar, PlainLinesEveryTenPercentWithTheSpeedOnceTenFramesAreTimed)
{
    const std::vector<std::string> lines = Split(Drawn(200, false, 0), '\n');
    ASSERT_EQ(lines.size(), 12u);  // 0% to 100%, and the empty rest after the last newline
    EXPECT_EQ(lines[0].rfind("  0%  1/200 frames", 0), 0u) << lines[0];
    EXPECT_EQ(lines[0].find("left"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("fps"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("left"), std::string::npos) << lines[1];
    EXPECT_NE(lines[10].find("done in"), std::string::npos) << lines[10];
}

TEST(ProgressBar, TheBarFitsTheTerminalsWidth)
{
    for (int width : {12, 30, 40, 60, 100}) {
        SCOPED_TRACE(width);
        const std::vector<std::string> draws = Split(Drawn(5000, true, width), '\r');
        ASSERT_GT(draws.size(), 2u);
        for (size_t i = 1; i < draws.size(); ++i) {
            std::string shown = draws[i];
            const size_t clear = shown.find("\033[K");
            ASSERT_NE(clear, std::string::npos) << shown;
            shown.erase(clear);
            EXPECT_LT(static_cast<int>(shown.size()), width) << shown;
            EXPECT_FALSE(shown.empty());
        }
        // A wide terminal gets the bar and the time left.
        if (width >= 100) {
            EXPECT_NE(draws.back().find("[###"), std::string::npos) << draws.back();
            EXPECT_NE(draws[draws.size() / 2].find("left"), std::string::npos);
        }
    }
    // Before ten frames, no estimate.
    const std::vector<std::string> early = Split(Drawn(9, true, 100), '\r');
    for (size_t i = 1; i + 1 < early.size(); ++i)
        EXPECT_EQ(early[i].find("left"), std::string::npos) << early[i];
}

}  // namespace
}  // namespace lumor
