/*
 * Checks how something given to play becomes a flat list of files. ParseM3u() and ParsePls() work
 * on text with a made-up folder /music and need nothing on disk, whereas ExpandPlayArgument() is
 * run on real trees of folders, nested lists and file addresses. Both ways end in PlaylistEntries:
 * the files in play order, and problems with a line for what was refused. Name order is checked
 * last, over each pair of a sorted list.
 */
#include "host/playlist/PlaylistFiles.h"

#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace lumor {
namespace {

// Makes the missing parent folders and replaces what the file held. The default text is no audio,
// which is enough here because a folder's files are picked by their names.
void Touch(const std::string& path, const std::string& text = "x")
{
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
         "http://radio.example/stream\nc.mp3\nfile://nas/music/d.mp3\n",
         {"/music/c.mp3"},
         {"http://radio.example/stream: not a local file", "file://nas/music/d.mp3: not a local"}},
        {"protocol-like names are paths like any other",
         "tcp:127.0.0.1:9\nconcat:a.mp3|b.mp3\n-\n",
         {"/music/tcp:127.0.0.1:9", "/music/concat:a.mp3|b.mp3", "/music/-"},
         {}},
        {"Windows separators",
         "Album\\01 One.mp3\r\n..\\up.mp3\r\n",
         {"/music/Album/01 One.mp3", "/up.mp3"},
         {}},
        {"a line longer than any path",
         std::string(5000, 'a') + "\nb.mp3\n",
         {"/music/b.mp3"},
         {"aaa"}},
        {"only comments", "#EXTM3U\n# nothing\n", {}, {}},
        {"a last line without its newline", "a.mp3\nb.mp3", {"/music/a.mp3", "/music/b.mp3"}, {}},
    };
    for (const auto& c : cases) {
        const PlaylistEntries got = ParseM3u(c.text, "/music");
        EXPECT_EQ(got.files, c.files) << c.name;
        // The sizes must agree before the loop below indexes got.problems.
        ASSERT_EQ(got.problems.size(), c.problems.size()) << c.name;
        for (size_t i = 0; i < c.problems.size(); ++i)
            EXPECT_EQ(got.problems[i].rfind(c.problems[i], 0), 0u) << got.problems[i];
    }
}

TEST(PlaylistFiles, ListsFoldersAndNestedListsInPlayOrder)
{
    TestAudioFiles dir;
    const std::string root = dir.Path("music");
    // The names test order and choice together: 2 comes before 10, the folders a and CD1 sort
    // among the files with case ignored, and .FLAC counts as audio. The hidden file, the picture,
    // the text file and the list inside the folder are left out.
    for (const char* name : {"10 Ten.mp3", "2 Two.FLAC", "b.ogg", "CD1/01.opus", "CD1/02.wav",
                             "a/z.m4a", ".hidden.mp3", "cover.jpg", "notes.txt", "inside.m3u"})
        Touch(root + "/" + name);
    // The overload with an error code does not throw, so the test goes on without the link where
    // none can be made.
    std::error_code ec;
    fs::create_directory_symlink(root, root + "/loop", ec);  // a link back up is not followed twice

    const PlaylistEntries folder = ExpandPlayArgument(root);
    const std::vector<std::string> expected = {root + "/2 Two.FLAC",  root + "/10 Ten.mp3",
                                               root + "/a/z.m4a",     root + "/b.ogg",
                                               root + "/CD1/01.opus", root + "/CD1/02.wav"};
    EXPECT_EQ(folder.files, expected);
    EXPECT_TRUE(folder.problems.empty());

    // A list names a missing file (kept, to be said when it is reached), a folder and
    // another list; relative paths go from each list's own folder.
    Touch(dir.Path("lists/inner.m3u8"), "../music/b.ogg\n");
    Touch(dir.Path("lists/outer.M3U"), "#EXTM3U\nmissing.mp3\n../music/CD1\ninner.m3u8\n");
    const PlaylistEntries list = ExpandPlayArgument(dir.Path("lists/outer.M3U"));
    // A nested entry unfolds at the place where it is named: CD1 gives its two files between
    // missing.mp3 and what inner.m3u8 holds.
    const std::vector<std::string> listed = {dir.Path("lists/missing.mp3"), root + "/CD1/01.opus",
                                             root + "/CD1/02.wav", root + "/b.ogg"};
    EXPECT_EQ(list.files, listed);
    EXPECT_TRUE(list.problems.empty());

    // What gives nothing is said, one line each; a plain file is taken as it is.
    Touch(dir.Path("self.m3u"), "self.m3u\n");
    fs::create_directories(dir.Path("empty"));
    const struct {
        std::string path;
        std::string problem;
    } nothing[] = {
        {dir.Path("empty"), "no audio files in " + dir.Path("empty")},
        {dir.Path("absent.m3u"),
         "cannot read the playlist " + dir.Path("absent.m3u") + ": no such file"},
        {dir.Path("self.m3u"), "the playlist " + dir.Path("self.m3u") + " includes itself"},
    };
    for (const auto& n : nothing) {
        const PlaylistEntries got = ExpandPlayArgument(n.path);
        EXPECT_TRUE(got.files.empty()) << n.path;
        ASSERT_EQ(got.problems.size(), 1u) << n.path;
        EXPECT_EQ(got.problems[0].rfind(n.problem, 0), 0u) << got.problems[0];
    }
    // A list has to be read now, so absent.m3u is a problem at once; a missing audio file is
    // passed on without one.
    EXPECT_EQ(ExpandPlayArgument(dir.Path("nowhere.mp3")).files,
              std::vector<std::string>{dir.Path("nowhere.mp3")});

    // A file manager's address, as the desktop entry is given it, is the file it names.
    Touch(root + "/CD 2/caf\u00e9 #1.flac");
    // %20 is a space, %23 is "#", and %C3%A9 is the two UTF-8 bytes of the accented letter. An
    // address of a folder unfolds just as its path would.
    const struct {
        std::string address;
        std::vector<std::string> files;
        std::string problem;
    } addresses[] = {
        {"file://" + root + "/CD%202/caf%C3%A9%20%231.flac",
         {root + "/CD 2/caf\u00e9 #1.flac"},
         ""},
        {"file://localhost" + root + "/b.ogg", {root + "/b.ogg"}, ""},
        {"file://" + root + "/CD1", {root + "/CD1/01.opus", root + "/CD1/02.wav"}, ""},
        {"file://elsewhere/music/b.ogg", {}, "file://elsewhere/music/b.ogg: not a local file"},
    };
    for (const auto& a : addresses) {
        const PlaylistEntries got = ExpandPlayArgument(a.address);
        EXPECT_EQ(got.files, a.files) << a.address;
        EXPECT_EQ(got.problems, a.problem.empty() ? std::vector<std::string>{}
                                                  : std::vector<std::string>{a.problem});
    }
}

TEST(PlaylistFiles, PlsEntriesPlayInTheirNumbersOrder)
{
    // The lines stand in the order 2, 10, 1, 3 and must play as 1, 2, 10, so the numbers are
    // compared as numbers. "file1 = " shows that case and blanks around the sign do not matter.
    // File10 is taken although NumberOfEntries says 4, and FileX, having no number, is dropped
    // without a problem line.
    const std::string text = "[playlist]\r\nNumberOfEntries=4\r\nFile2=b.ogg\r\nTitle2=B\r\n"
                             "File10=file:///srv/j.mp3\r\nfile1 = sub\\a.mp3\r\n"
                             "File3=http://radio.example/\r\nFileX=x.mp3\r\nLength2=-1\r\n";
    const PlaylistEntries got = ParsePls(text, "/music");
    EXPECT_EQ(got.files,
              (std::vector<std::string>{"/music/sub/a.mp3", "/music/b.ogg", "/srv/j.mp3"}));
    ASSERT_EQ(got.problems.size(), 1u);
    EXPECT_EQ(got.problems[0], "http://radio.example/: not a local file");
}

// Every case gives its files and one line at most, never blocks and never holds more than
// a bounded list: lists that include themselves, lists that multiply, FIFOs, devices and
// a list with one line of a gigabyte.
TEST(PlaylistFiles, HostileListsGiveOneLineEach)
{
    TestAudioFiles dir;
    std::string tenTimes;
    // Ten inclusions of itself must still give a single problem line, and the a.wav after them
    // must still be found.
    for (int i = 0; i < 10; ++i)
        tenTimes += "self.m3u\n";
    Touch(dir.Path("self.m3u"), tenTimes + "a.wav\n");
    // From one.m3u8 the walk enters two.m3u8, refuses the way back, takes two.wav and only then
    // returns for one.wav; hence the expected order below.
    Touch(dir.Path("one.m3u8"), "two.m3u8\none.wav\n");
    Touch(dir.Path("two.m3u8"), "one.m3u8\ntwo.wav\n");
    std::string wide;
    std::string mid;
    // 400 lines that each open a list of 400 files make 160000 entries, above the bound of 100000.
    // The result is then no files at all, not the first 100000.
    for (int i = 0; i < 400; ++i) {
        wide += "mid.m3u\n";
        mid += "a.wav\n";
    }
    Touch(dir.Path("wide.m3u"), wide);
    Touch(dir.Path("mid.m3u"), mid);
    // Opening a FIFO to read waits for a writer, and there is none here: the kind of file has to
    // be known before such an open, or the test would hang.
    ASSERT_EQ(mkfifo(dir.Path("fifo.m3u").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(dir.Path("fifo.wav").c_str(), 0600), 0);
    Touch(dir.Path("specials.m3u"), "fifo.wav\n/dev/zero\na.wav\n");
    Touch(dir.Path("huge.m3u"), "");
    // The file reads as a gigabyte of zero bytes without one newline, yet takes up almost no disk
    // space.
    fs::resize_file(dir.Path("huge.m3u"), std::uintmax_t{1} << 30);  // sparse

    const struct {
        std::string list;
        std::vector<std::string> files;
        std::string problem;  // the start of the one line, or none
    } cases[] = {
        {"self.m3u", {"a.wav"}, "the playlist " + dir.Path("self.m3u") + " includes itself"},
        {"one.m3u8", {"two.wav", "one.wav"}, "the playlist " + dir.Path("one.m3u8") + " includes"},
        {"wide.m3u", {}, dir.Path("wide.m3u") + ": more than 100000 entries"},
        {"fifo.m3u", {}, dir.Path("fifo.m3u") + ": a pipe, not a file"},
        {"fifo.wav", {}, dir.Path("fifo.wav") + ": a pipe, not a file"},
        {"specials.m3u", {"a.wav"}, dir.Path("fifo.wav") + ": a pipe, not a file"},
        {"huge.m3u", {}, "cannot read the playlist " + dir.Path("huge.m3u") + ": it is too big"},
    };
    for (const auto& c : cases) {
        const PlaylistEntries got = ExpandPlayArgument(dir.Path(c.list));
        std::vector<std::string> files;
        for (const std::string& name : c.files)
            files.push_back(dir.Path(name));
        EXPECT_EQ(got.files, files) << c.list;
        if (c.list == "specials.m3u") {
            ASSERT_EQ(got.problems.size(), 2u) << c.list;  // the FIFO and the device
            EXPECT_EQ(got.problems[1], "/dev/zero: a device, not a file; skipped");
        } else {
            ASSERT_EQ(got.problems.size(), 1u) << c.list;
        }
        EXPECT_EQ(got.problems[0].rfind(c.problem, 0), 0u) << got.problems[0];
    }
}

TEST(PlaylistFiles, NameOrderReadsNumbersAsNumbers)
{
    // Digits compare by value, so "01b" ties with "1" and is placed by what follows, "." before
    // "b". Letters compare without case: "B.mp3" comes before "b2.mp3" because "." sorts before
    // "2".
    const std::vector<std::string> sorted = {"1.mp3", "01b.mp3", "2.mp3",  "10.mp3",
                                             "a.mp3", "B.mp3",   "b2.mp3", "b10.mp3"};
    for (size_t i = 0; i < sorted.size(); ++i) {
        // Both directions of each pair are tried, and i == j must give false: std::sort needs an
        // order in which no name is less than itself.
        for (size_t j = 0; j < sorted.size(); ++j)
            EXPECT_EQ(NameOrderLess(sorted[i], sorted[j]), i < j)
                << sorted[i] << " vs " << sorted[j];
    }
}

}  // namespace lumor
