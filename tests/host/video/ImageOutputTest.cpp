/*
 * Checks what a render leaves for people to look at: PNG files, a contact sheet of thumbnails and
 * the progress text. The PNG and sheet tests write into a folder from TestAudioFiles and read the
 * result back with ReadPng, so writer and reader are tested together. The sheet tests fix the
 * frame choice, the time labels and the layout in pixels. The progress test feeds made-up times to
 * UpdateAt, so its text does not depend on the machine's speed.
 */
#include "host/video/ContactSheet.h"
#include "host/video/PngWriter.h"
#include "host/video/ProgressBar.h"

#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

namespace lumor {

TEST(PngWriter, RoundTripsExactlyAndReplacesAtomically)
{
    TestAudioFiles dir;
    const int w = 37, h = 21;  // odd sizes catch stride mistakes
    std::vector<uint8_t> image(size_t(w) * h * 4);
    // The shift term adds one every 32 bytes, so the pattern does not simply repeat every 256
    // bytes and rows swapped or shifted show up in the comparison.
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(i * 7 + (i >> 5));
    std::string error;
    const std::string path = dir.Path("frame.png");
    ASSERT_TRUE(WritePng(path, image.data(), w, h, error)) << error;
    ASSERT_TRUE(WritePng(path, image.data(), w, h, error)) << error;  // over an existing file
    // The listing must hold this one name, so neither write may leave a temporary beside it.
    EXPECT_EQ(dir.List(), std::vector<std::string>{"frame.png"});

    std::vector<uint8_t> back;
    int bw = 0, bh = 0;
    ASSERT_TRUE(ReadPng(path, back, bw, bh, error)) << error;
    EXPECT_EQ(bw, w);
    EXPECT_EQ(bh, h);
    EXPECT_EQ(back, image);

    EXPECT_FALSE(WritePng(dir.Path("missing/x.png"), image.data(), w, h, error));
    // rfind with position 0 is a prefix test: the message must begin with the path, and the cause
    // may follow.
    EXPECT_EQ(error.rfind("cannot write " + dir.Path("missing/x.png"), 0), 0u) << error;
    EXPECT_FALSE(ReadPng(dir.Path("nothing.png"), back, bw, bh, error));
}

TEST(ContactSheet, PicksTwelveSpreadFramesAndLabelsThem)
{
    const struct {
        int64_t frames;
        // With twelve or more frames each pick is the middle of an equal share: 600 / 12 = 50, so
        // the first is 25 and the last 575. With fewer, every frame is picked once. No frames give
        // no picks, hence the guard before front() and back().
        size_t picks;
        int64_t first, last;
    } cases[] = {{600, 12, 25, 575}, {24, 12, 1, 23}, {5, 5, 0, 4}, {1, 1, 0, 0}, {0, 0, 0, 0}};
    for (const auto& c : cases) {
        const ContactSheet sheet(c.frames, 30, 64, 48);
        EXPECT_EQ(sheet.Picks().size(), c.picks) << c.frames;
        if (c.picks) {
            EXPECT_EQ(sheet.Picks().front(), c.first) << c.frames;
            EXPECT_EQ(sheet.Picks().back(), c.last) << c.frames;
            EXPECT_TRUE(std::is_sorted(sheet.Picks().begin(), sheet.Picks().end()));
        }
    }

    const struct {
        double seconds;
        const char* text;
    } times[] = {{0.0, "0:00.0"},
                 {5.0, "0:05.0"},
                 {65.25, "1:05.3"},
                 {59.96, "1:00.0"},
                 {3725.0, "62:05.0"}};
    for (const auto& t : times)
        EXPECT_EQ(ContactSheet::FormatTime(t.seconds), t.text);
}

TEST(ContactSheet, DrawsThumbnailsAndTimes)
{
    TestAudioFiles dir;
    const int w = 320, h = 180;
    ContactSheet sheet(120, 30, w, h, 0, 160);
    std::vector<uint8_t> red(size_t(w) * h * 4);
    for (size_t i = 0; i < red.size(); i += 4) {
        red[i] = 200;
        red[i + 3] = 255;
    }
    for (int64_t i = 0; i < 120; ++i)
        if (sheet.Wants(i))
            sheet.Add(i, red.data());
    std::string error;
    ASSERT_TRUE(sheet.Write(dir.Path("sheet.png"), error)) << error;
    std::vector<uint8_t> png;
    int sw = 0, sh = 0;
    ASSERT_TRUE(ReadPng(dir.Path("sheet.png"), png, sw, sh, error)) << error;
    EXPECT_EQ(sw, sheet.SheetWidth());
    EXPECT_EQ(sh, sheet.SheetHeight());
    EXPECT_EQ(sw, 4 * 160 + 5 * 8);

    auto pixel = [&](int x, int y) { return &png[(size_t(y) * sw + x) * 4]; };
    // Every cell's middle is the frame's colour; the label strip under it has ink.
    for (int slot = 0; slot < 12; ++slot) {
        // Thumbnails are 160 by 90 with gaps of 8 and a label strip of 22. Slot 5 is column 1, row
        // 1: x0 = 8 + 168 = 176, y0 = 8 + 120 = 128.
        const int x0 = 8 + (slot % 4) * (160 + 8);
        const int y0 = 8 + (slot / 4) * (90 + 22 + 8);
        EXPECT_EQ(pixel(x0 + 80, y0 + 45)[0], 200) << slot;
        int ink = 0;
        for (int y = y0 + 90; y < y0 + 90 + 22; ++y)
            for (int x = x0; x < x0 + 160; ++x)
                ink += pixel(x, y)[0] > 200;
        // The frame's red is exactly 200, so only brighter pixels count as ink.
        EXPECT_GT(ink, 50) << slot;
    }
}

TEST(ProgressBar, PlainLinesEveryTenPercentAndABarOnATerminal)
{
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    {
        ProgressBar bar(200, 25, out, false);
        // Frame i comes at i / 50 s, which is 50 fps, twice the video's 25. At frame 100 the other
        // 100 need 2 s more, hence "2.00x" and "0:02 left" below.
        for (int i = 0; i <= 200; ++i)
            bar.UpdateAt(i, i / 50.0);
        bar.Finish();
    }
    // open_memstream sets text and size only on a flush or close, so the stream is closed before
    // they are read. The buffer is then the caller's to free.
    std::fclose(out);
    std::string plain(text, size);
    std::free(text);
    int lines = 0;
    for (char c : plain)
        lines += c == '\n';
    EXPECT_EQ(lines, 11);  // 0% to 100% in steps of 10
    EXPECT_NE(plain.find(" 50%  100/200 frames  50.0 fps  2.00x real time  0:02 left\n"),
              std::string::npos)
        << plain;
    EXPECT_NE(plain.find("100%  200/200 frames"), std::string::npos);
    EXPECT_EQ(plain.find('\r'), std::string::npos);

    out = open_memstream(&text, &size);
    {
        ProgressBar bar(100, 30, out, true);
        for (int i = 0; i <= 100; ++i)
            bar.UpdateAt(i, i * 0.001);  // faster than the redraw interval: few redraws
        bar.Finish();
    }
    std::fclose(out);
    std::string tty(text, size);
    std::free(text);
    int redraws = 0;
    for (char c : tty)
        redraws += c == '\r';
    EXPECT_GE(redraws, 2);
    EXPECT_LE(redraws, 4);
    EXPECT_EQ(tty.back(), '\n');
    EXPECT_NE(tty.find("[##############################] 100%  100/100 frames"), std::string::npos)
        << tty;
}

}  // namespace lumor
