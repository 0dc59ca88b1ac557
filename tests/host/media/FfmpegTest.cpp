#include "host/media/Ffmpeg.h"

#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <fstream>

extern "C" {
#include <libavutil/error.h>
}

namespace lumor {

// Each name is what a list may hold; only the regular file named by the whole name opens.
// The protocol forms all name an existing file inside them, so a name read as a protocol
// would open it and show up here as 0.
TEST(OpenInputFile, OpensTheLocalFileNamedAndNothingElse)
{
    std::string missing;
    ASSERT_TRUE(StartFfmpeg(missing)) << missing;
    TestAudioFiles dir;
    const std::string wav = dir.Path("tone.wav");
    ASSERT_TRUE(TestAudioFiles::WriteWav(wav, TestAudioFiles::Sine(440, 0.2, 8000, 800), 8000));
    std::ofstream(dir.Path("parts.wav")) << "ffconcat version 1.0\nfile tone.wav\n";
    std::ofstream(dir.Path("segments.wav"))
        << "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\ntone.wav\n#EXT-X-ENDLIST\n";
    ASSERT_EQ(mkfifo(dir.Path("fifo.wav").c_str(), 0600), 0);

    const struct {
        std::string path;
        int rc;  // 0, an AVERROR, or 1 for any failure
    } cases[] = {
        {wav, 0},
        {"concat:" + wav + "|" + wav, AVERROR(ENOENT)},
        {"subfile,,start,0,end,0,,:" + wav, AVERROR(ENOENT)},
        {"file:" + wav, AVERROR(ENOENT)},
        {"pipe:0", AVERROR(ENOENT)},
        {"tcp:127.0.0.1:9", AVERROR(ENOENT)},
        {dir.Path("fifo.wav"), kAvErrorNotAFile},  // would block until a writer came
        {"/dev/zero", kAvErrorNotAFile},
        {dir.Dir(), AVERROR(EISDIR)},
        {dir.Path("parts.wav"), 1},     // a script of parts, read as the part it names
        {dir.Path("segments.wav"), 1},  // a playlist of segments, likewise
    };
    for (const auto& c : cases) {
        InputFormatPtr format;
        const int rc = OpenInputFile(c.path, format);
        if (c.rc == 1)
            EXPECT_LT(rc, 0) << c.path;
        else
            EXPECT_EQ(rc, c.rc) << c.path << ": " << AvError(rc);
        EXPECT_EQ(format != nullptr, rc == 0) << c.path;
    }
    EXPECT_EQ(AvError(kAvErrorNotAFile), "not a regular file");
}

}  // namespace lumor
