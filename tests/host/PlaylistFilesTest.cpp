/*
 * Checks how a play argument becomes a list of files. ParseM3u is tested on text alone, with a
 * folder that need not exist, while ExpandPlayArgument walks real folders and lists made in a
 * temporary directory. Both return the files in play order beside the problems met, so one bad
 * entry does not lose the others. NameOrderLess, the order by name, is tested by itself at the
 * end.
 */
#include "host/PlaylistFiles.h"

#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace lumor {
namespace {

// The default content is not audio, so a file made this way is listed for its extension alone.
void Touch(const std::string& path, const std::string& text = "x")
{
    // The parent folders must exist first, as opening a stream does not create them. The temporary
    // stream closes at the end of its statement, so the file is complete on return.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

TEST(PlaylistFiles, M3uEntriesResolveAgainstTheListsFolder)
{
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> files;     // relative to the list's folder /music
        std::vector<std::string> problems;  // each problem's start
    } cases[] = {
        {"plain", "a.mp3\nsub/b.flac\n", {"/music/a.mp3", "/music/sub/b.flac"}, {}},
        {"extended, CRLF, blank lines, spaces",
         "#EXTM3U\r\n#EXTINF:123,Artist - Title\r\n  a.mp3  \r\n\r\n../up.ogg\r\n",
         {"/music/a.mp3", "/up.ogg"},
         {}},
        {"byte-order mark of an M3U8",
         "\xEF\xBB\xBF"
         "caf\xC3\xA9.mp3\n",
         {"/music/caf\xC3\xA9.mp3"},
         {}},
        {"absolute paths stay", "/other/x.mp3\n", {"/other/x.mp3"}, {}},
        {"file addresses are decoded",
         "file:///srv/My%20Song.mp3\nfile://localhost/srv/b.mp3\n",
         {"/srv/My Song.mp3", "/srv/b.mp3"},
         {}},
        {"other addresses are not local files",
         "http://radio.example/stream\nc.mp3\n",
         {"/music/c.mp3"},
         {"http://radio.example/stream: not a local file"}},
        {"only comments", "#EXTM3U\n# nothing\n", {}, {}},
        {"a last line without its newline", "a.mp3\nb.mp3", {"/music/a.mp3", "/music/b.mp3"}, {}},
    };
    for (const auto& c : cases) {
        const PlaylistEntries got = ParseM3u(c.text, "/music");
        EXPECT_EQ(got.files, c.files) << c.name;
        // An assertion, because the loop below indexes got.problems by the expected count.
        ASSERT_EQ(got.problems.size(), c.problems.size()) << c.name;
        // rfind from position 0 can only match at the start, so the expected text is a prefix and
        // the rest of the message stays free.
        for (size_t i = 0; i < c.problems.size(); ++i)
            EXPECT_EQ(got.problems[i].rfind(c.problems[i], 0), 0u) << got.problems[i];
    }
}

TEST(PlaylistFiles, ListsFoldersAndNestedListsInPlayOrder)
{
    TestAudioFiles dir;
    const std::string root = dir.Path("music");
    for (const char* name : {"10 Ten.mp3", "2 Two.FLAC", "b.ogg", "CD1/01.opus", "CD1/02.wav",
                             "a/z.m4a", ".hidden.mp3", "cover.jpg", "notes.txt", "inside.m3u"})
        Touch(root + "/" + name);
    std::error_code ec;
    // With the error code a file system that refuses links does not throw; the expected list is
    // the same with or without the link.
    fs::create_directory_symlink(root, root + "/loop", ec);  // a link back up is not followed twice

    const PlaylistEntries folder = ExpandPlayArgument(root);
    // Case is ignored and folders sort among the files: a, b.ogg, CD1. The hidden file, the
    // picture, the text and the playlist found inside the folder are all left out.
    const std::vector<std::string> expected = {root + "/2 Two.FLAC",  root + "/10 Ten.mp3",
                                               root + "/a/z.m4a",     root + "/b.ogg",
                                               root + "/CD1/01.opus", root + "/CD1/02.wav"};
    EXPECT_EQ(folder.files, expected);
    EXPECT_TRUE(folder.problems.empty());

    // A list names a missing file (kept, to be said when it is reached), a folder and
    // another list; relative paths go from each list's own folder.
    Touch(dir.Path("lists/inner.m3u8"), "../music/b.ogg\n");
    // The capital extension still marks a list. Its folder entry gives the two CD1 tracks in
    // place, and inner.m3u8 then adds b.ogg.
    Touch(dir.Path("lists/outer.M3U"), "#EXTM3U\nmissing.mp3\n../music/CD1\ninner.m3u8\n");
    const PlaylistEntries list = ExpandPlayArgument(dir.Path("lists/outer.M3U"));
    const std::vector<std::string> listed = {dir.Path("lists/missing.mp3"), root + "/CD1/01.opus",
                                             root + "/CD1/02.wav", root + "/b.ogg"};
    EXPECT_EQ(list.files, listed);
    EXPECT_TRUE(list.problems.empty());

    // What gives nothing is said, one line each; a plain file is taken as it is.
    Touch(dir.Path("self.m3u"), "self.m3u\n");
    fs::create_directories(dir.Path("empty"));
    // The list that names itself would recurse forever; the nesting limit ends it with one
    // problem, not one for each level.
    const struct {
        std::string path;
        std::string problem;
    } nothing[] = {
        {dir.Path("empty"), "no audio files in " + dir.Path("empty")},
        {dir.Path("absent.m3u"),
         "cannot read the playlist " + dir.Path("absent.m3u") + ": no such file"},
        {dir.Path("self.m3u"), dir.Path("self.m3u") + ": lists nested too deeply"},
    };
    for (const auto& n : nothing) {
        const PlaylistEntries got = ExpandPlayArgument(n.path);
        EXPECT_TRUE(got.files.empty()) << n.path;
        ASSERT_EQ(got.problems.size(), 1u) << n.path;
        EXPECT_EQ(got.problems[0].rfind(n.problem, 0), 0u) << got.problems[0];
    }
    // A path that is neither folder nor list passes through even when nothing exists there.
    EXPECT_EQ(ExpandPlayArgument(dir.Path("nowhere.mp3")).files,
              std::vector<std::string>{dir.Path("nowhere.mp3")});
}

TEST(PlaylistFiles, NameOrderReadsNumbersAsNumbers)
{
    // 1.mp3 precedes 01b.mp3 because both numbers are 1 and the dot sorts before b; b2 precedes
    // b10 because 2 is less than 10.
    const std::vector<std::string> sorted = {"1.mp3", "01b.mp3", "2.mp3",  "10.mp3",
                                             "a.mp3", "B.mp3",   "b2.mp3", "b10.mp3"};
    for (size_t i = 0; i < sorted.size(); ++i) {
        // Every pair is tried both ways. Where i equals j the answer must be false, as std::sort
        // requires of a comparison.
        for (size_t j = 0; j < sorted.size(); ++j)
            EXPECT_EQ(NameOrderLess(sorted[i], sorted[j]), i < j)
                << sorted[i] << " vs " << sorted[j];
    }
}

}  // namespace lumor
