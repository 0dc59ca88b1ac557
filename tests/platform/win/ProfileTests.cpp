/*
 * Checks reading and writing of INI files against real files in a temporary folder that each test
 * gets for itself. Most tests write a file as exact bytes, make one profile call and compare the
 * result or the whole file afterwards. Cases that need lower privileges or resource limits run in
 * a forked child through InChild and report back by exit code, 0 meaning success. Counting the
 * entries of the folder afterwards shows whether a save left a temporary file behind.
 */
#include <lumor/Win.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with this macro, Clang through __has_feature. The __has_feature
// test is nested because a preprocessor without it could not parse the call in the same condition
// as the defined() check.
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

namespace {

// Gives each test a new folder and the path of a settings.ini that does not exist until the test
// or the code under test creates it.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/lumor-profile-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        path_ = folder_ + "/settings.ini";
    }
    void TearDown() override
    {
        // A test may have taken write permission from the folder; without it an ordinary user
        // could not delete the files inside.
        chmod(folder_.c_str(), 0755);
        std::filesystem::remove_all(folder_);
    }
    void WriteFile(const std::string& text) const
    {
        // Binary mode keeps CR and LF as given. The unnamed stream is closed at the end of the
        // statement, so the text is on disk before the next call reads it.
        std::ofstream(path_, std::ios::binary) << text;
    }
    // A file that cannot be opened reads as an empty string.
    std::string ReadFile() const
    {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        return buffer.str();
    }

    std::string folder_;
    std::string path_;
};

// One lookup: the file's content, the arguments and the result, which is unsigned as in Win32.
struct IntCase {
    const char* name;
    std::optional<std::string> file;  // nullopt: no file
    const char* section;
    const char* key;
    int defaultValue;
    UINT expected;
};

// The rows separate two kinds of bad value: an empty one gives the default (50), while one without
// leading digits gives 0. Parsing stops at the first character that is no digit, so "42abc" is 42
// and "0x10" is 0. A negative number comes back as its unsigned pattern, -5 as 4294967291.
TEST_F(ProfileTest, ReadsIntegersLikeWin32)
{
    const std::string lumor = "[Lumor]\nScreenX=1024\n";
    const IntCase cases[] = {
        {"no file", std::nullopt, "Lumor", "ScreenX", 800, 800},
        {"missing section", "[Other]\nScreenX=1\n", "Lumor", "ScreenX", 800, 800},
        {"missing key", lumor, "Lumor", "ScreenY", 600, 600},
        {"one key", lumor, "Lumor", "ScreenX", 800, 1024},
        {"case of section and key", lumor, "lUMOR", "screenx", 800, 1024},
        {"blanks around", "  [ Lumor ]  \n  ScreenX  =   77  \n", "Lumor", "ScreenX", 0, 77},
        {"negative", "[Lumor]\nCamSpeed=-5\n", "Lumor", "CamSpeed", 50, static_cast<UINT>(-5)},
        {"plus sign", "[Lumor]\nCamSpeed=+12\n", "Lumor", "CamSpeed", 50, 12},
        {"trailing junk", "[Lumor]\nCamSpeed=42abc\n", "Lumor", "CamSpeed", 50, 42},
        {"letters only", "[Lumor]\nCamSpeed=abc\n", "Lumor", "CamSpeed", 50, 0},
        {"hex is not read", "[Lumor]\nCamSpeed=0x10\n", "Lumor", "CamSpeed", 50, 0},
        {"empty value", "[Lumor]\nCamSpeed=\n", "Lumor", "CamSpeed", 50, 50},
        {"first of duplicates", "[Lumor]\nA=1\nA=2\n", "Lumor", "A", 0, 1},
        {"comment is no key", "[Lumor]\n;A=1\n", "Lumor", ";A", 9, 9},
        {"key of another section", "[One]\nA=1\n[Two]\nB=2\n", "Two", "A", 9, 9},
        {"CRLF lines", "[Lumor]\r\nA=31\r\n", "Lumor", "A", 0, 31},
    };
    for (const IntCase& c : cases) {
        // Removes the previous row's file, so that a row without content really runs with no file.
        std::filesystem::remove(path_);
        if (c.file)
            WriteFile(*c.file);
        EXPECT_EQ(GetPrivateProfileIntA(c.section, c.key, c.defaultValue, path_.c_str()),
                  c.expected)
            << c.name;
    }
}

TEST_F(ProfileTest, ReadsStringsWithTruncationAndDefaults)
{
    WriteFile("[S]\nName = \"quoted value\"\nLong=abcdefghij\n");
    char out[6];
    // Six bytes hold five characters and the NUL; the returned count leaves the NUL out.
    EXPECT_EQ(GetPrivateProfileStringA("S", "Long", "", out, sizeof out, path_.c_str()), 5u);
    EXPECT_STREQ(out, "abcde");
    char big[64];
    // The key matches without regard to case, and the blanks around "=" and the quotes are
    // dropped, which leaves 12 characters.
    EXPECT_EQ(GetPrivateProfileStringA("S", "name", "", big, sizeof big, path_.c_str()), 12u);
    EXPECT_STREQ(big, "quoted value");
    // Trailing blanks of the default are cut too: six characters go in and four come out.
    EXPECT_EQ(GetPrivateProfileStringA("S", "Missing", "dflt  ", big, sizeof big, path_.c_str()),
              4u);
    EXPECT_STREQ(big, "dflt");
    // A nullptr key lists the section's keys, each NUL-terminated, then one more NUL.
    const DWORD length = GetPrivateProfileStringA("S", nullptr, "", big, sizeof big, path_.c_str());
    // "Name" and "Long" take 5 bytes each with their NULs, and the closing NUL makes 11. The
    // returned length is 10, without that last NUL, hence the + 1. The expected string needs its
    // explicit size because it would otherwise end at the first NUL.
    EXPECT_EQ(std::string(big, length + 1), std::string("Name\0Long\0\0", 11));
}

// One write: the file before, the arguments, and the whole file after. A null value deletes the
// key; a null key deletes the section.
struct WriteCase {
    const char* name;
    std::optional<std::string> before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
};

TEST_F(ProfileTest, WritesKeepEverythingElse)
{
    // Has comments, a blank line and a second section, so that losing or moving any of them shows
    // up. A new key goes after the last key of its section and before the blank line; deleting a
    // section takes its comments and that blank line along.
    const std::string file =
        "; settings\n[Lumor]\nScreenX=800\n; keep me\nScreenY=600\n\n[Other]\nA=1\n";
    const WriteCase cases[] = {
        {"creates the file", std::nullopt, "Lumor", "ScreenX", "1024", "[Lumor]\nScreenX=1024\n"},
        {"replaces in place", file, "Lumor", "screenx", "1024",
         "; settings\n[Lumor]\nScreenX=1024\n; keep me\nScreenY=600\n\n[Other]\nA=1\n"},
        {"adds a key to its section", file, "LUMOR", "TimeRes", "60",
         "; settings\n[Lumor]\nScreenX=800\n; keep me\nScreenY=600\nTimeRes=60\n\n[Other]\nA=1\n"},
        {"adds a section at the end", file, "New", "K", "v",
         "; settings\n[Lumor]\nScreenX=800\n; keep me\nScreenY=600\n\n[Other]\nA=1\n\n[New]\nK=v\n"},
        {"deletes a key", file, "Lumor", "ScreenX", nullptr,
         "; settings\n[Lumor]\n; keep me\nScreenY=600\n\n[Other]\nA=1\n"},
        {"deletes a section", file, "Lumor", nullptr, nullptr, "; settings\n[Other]\nA=1\n"},
        {"keeps CRLF", "[Lumor]\r\nA=1\r\n", "Lumor", "B", "2", "[Lumor]\r\nA=1\r\nB=2\r\n"},
        // Each line keeps its own ending; a new one takes the first line's.
        {"mixed endings", "[Lumor]\nA=1\r\nB=2\r\n", "Lumor", "C", "3",
         "[Lumor]\nA=1\r\nB=2\r\nC=3\n"},
        {"mixed endings, replaced", "[Lumor]\r\nA=1\nB=2\r\n", "Lumor", "A", "5",
         "[Lumor]\r\nA=5\nB=2\r\n"},
        {"no ending on the last line", "[Lumor]\nA=1", "Lumor", "A", "5", "[Lumor]\nA=5"},
        {"a line after the last", "[Lumor]\r\nA=1", "Lumor", "B", "2", "[Lumor]\r\nA=1\r\nB=2\r\n"},
        {"empty value", file, "Other", "A", "",
         "; settings\n[Lumor]\nScreenX=800\n; keep me\nScreenY=600\n\n[Other]\nA=\n"},
    };
    for (const WriteCase& c : cases) {
        std::filesystem::remove(path_);
        if (c.before)
            WriteFile(*c.before);
        EXPECT_EQ(WritePrivateProfileStringA(c.section, c.key, c.value, path_.c_str()), TRUE)
            << c.name;
        // Compares the whole file, line endings included, so a change outside the edited line
        // fails as well.
        EXPECT_EQ(ReadFile(), c.after) << c.name;
    }
}

// Deleting what is not there counts as success, and it must not leave an empty file behind.
TEST_F(ProfileTest, DeletingFromNoFileCreatesNothing)
{
    EXPECT_EQ(WritePrivateProfileStringA("Lumor", "ScreenX", nullptr, path_.c_str()), TRUE);
    EXPECT_EQ(WritePrivateProfileStringA("Lumor", nullptr, nullptr, path_.c_str()), TRUE);
    EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(ProfileTest, WrittenValuesReadBack)
{
    // The second write has to carry the first key over, as both are read back afterwards.
    ASSERT_EQ(WritePrivateProfileStringA("Lumor", "CamSpeed", "73", path_.c_str()), TRUE);
    ASSERT_EQ(WritePrivateProfileStringA("Lumor", "ObjType", "5", path_.c_str()), TRUE);
    EXPECT_EQ(GetPrivateProfileIntA("Lumor", "CamSpeed", 0, path_.c_str()), 73u);
    EXPECT_EQ(GetPrivateProfileIntA("Lumor", "ObjType", 0, path_.c_str()), 5u);
}

// Runs `body` in a child process (so privileges and limits can be dropped there) and
// returns its exit status.
template <typename Body>
int InChild(Body body)
{
    // The fork copies the test's memory, so the body can use the fixture, but what it changes
    // there is lost to the parent. Only the exit code returns, which is why bodies answer with
    // numbers instead of using EXPECT macros. A child ended by a signal, such as the alarm or a
    // CPU limit, gives 100, a value no body here returns.
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(60);  // a hang fails the case instead of the whole run
        // _exit leaves without running exit handlers or flushing stdio buffers copied from the
        // parent, which would print output twice.
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST_F(ProfileTest, FailedWriteIntoUnwritableFolderLeavesOldFile)
{
    const std::string old = "; mine\n[Lumor]\nScreenX=800\n";
    WriteFile(old);
    chmod(path_.c_str(), 0644);
    // The file stays writable for its owner, but no new file can be made beside it. A save that
    // writes a temporary first must fail here and may not fall back to writing over the old file.
    chmod(folder_.c_str(), 0555);
    const int status = InChild([&] {
        // Dropping root cannot be undone by the process, so it happens in the child. For an
        // ordinary user the first half is false and setuid is not called.
        if (geteuid() == 0 && setuid(65534) != 0)  // root writes anywhere
            return 2;
        if (WritePrivateProfileStringA("Lumor", "ScreenX", "1024", path_.c_str()) != FALSE)
            return 3;
        return GetLastError() == 5 ? 0 : 4;  // ERROR_ACCESS_DENIED
    });
    EXPECT_EQ(status, 0);
    chmod(folder_.c_str(), 0755);
    EXPECT_EQ(ReadFile(), old);
    // A default-constructed iterator is the end, so the distance is the number of entries:
    // settings.ini alone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), {}), 1);
}

TEST_F(ProfileTest, WriteThatFailsHalfWayLeavesOldFileAndNoTemporary)
{
    const std::string old = "[Lumor]\nScreenX=800\n";
    WriteFile(old);
    const int status = InChild([&] {
        // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that
        // the code under test has to handle.
        std::signal(SIGXFSZ, SIG_IGN);
        // Eight bytes are just the first line, "[Lumor]" and its newline, so the save fails after
        // part of the new content is out.
        const rlimit limit{8, 8};  // the new file cannot be written in full
        setrlimit(RLIMIT_FSIZE, &limit);
        return WritePrivateProfileStringA("Lumor", "ScreenY", "600", path_.c_str()) == FALSE ? 0
                                                                                             : 3;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFile(), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), {}), 1);
}

TEST_F(ProfileTest, AReadOnlyFileIsNotReplaced)
{
    const std::string old = "[Lumor]\nScreenX=800\n";
    WriteFile(old);
    // The folder stays writable, so a rename over the file would succeed. The refusal has to come
    // from looking at the file's own mode.
    chmod(path_.c_str(), 0444);
    // As root too: a file without write permission is read-only for everyone.
    EXPECT_EQ(WritePrivateProfileStringA("Lumor", "ScreenX", "1024", path_.c_str()), FALSE);
    EXPECT_EQ(GetLastError(), 5u);  // ERROR_ACCESS_DENIED
    EXPECT_EQ(ReadFile(), old);
    struct stat info;
    ASSERT_EQ(stat(path_.c_str(), &info), 0);
    // The mask removes the file type bits and leaves the permissions.
    EXPECT_EQ(info.st_mode & 07777, 0444u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), {}), 1);
}

// What is not a small regular file is read as missing and never written over: a FIFO
// would block the open, a device would be read without end, a huge file is no
// settings file, and replacing any of them would lose it.
TEST_F(ProfileTest, WhatIsNoSettingsFileReadsAsMissingAndIsNotReplaced)
{
    // The 21 bytes of real settings, 1,048,576 semicolons and a newline pass 1 MB by 22 bytes. The
    // key stands at the start, so reading just a first part would find 1024 instead of the
    // default.
    const std::string big = "[Lumor]\nScreenX=1024\n" + std::string(1 << 20, ';') + "\n";
    // `make` puts the object at the path, and `error` is the last error a refused write must
    // leave. The oversized file has a code of its own, apart from the other three.
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        DWORD error;
    } cases[] = {
        {"a FIFO", [](const std::string& p) { mkfifo(p.c_str(), 0644); }, 5},
        {"a link to /dev/zero", [](const std::string& p) { symlink("/dev/zero", p.c_str()); }, 5},
        {"a folder", [](const std::string& p) { mkdir(p.c_str(), 0755); }, 5},
        {"larger than 1 MB",
         [&big](const std::string& p) { std::ofstream(p, std::ios::binary) << big; }, 223},
    };
    for (const Case& c : cases) {
        // The row before may have left a folder here, and remove_all handles that as well as files
        // and links; it removes a link, not its target.
        std::filesystem::remove_all(path_);
        c.make(path_);
        struct stat before;
        // lstat looks at the link itself; stat would describe /dev/zero.
        ASSERT_EQ(lstat(path_.c_str(), &before), 0) << c.name;
        const int status = InChild([&] {
            // A device read without end then fails instead of taking the machine. ASan
            // reserves terabytes of shadow, so there the bounded read is all that guards.
            if (!kAddressSanitizer) {
                // Limits the child's address space to 1 GiB.
                const rlimit memory{1u << 30, 1u << 30};
                setrlimit(RLIMIT_AS, &memory);
            }
            // Each step has its own exit code, so a failure of the status check below tells which
            // call went wrong.
            if (GetPrivateProfileIntA("Lumor", "ScreenX", 7, path_.c_str()) != 7)
                return 3;
            char text[8];
            // The default "d" has length 1, and last error 2 is the Win32 code for a file that was
            // not found.
            if (GetPrivateProfileStringA("Lumor", "ScreenX", "d", text, sizeof text,
                                         path_.c_str()) != 1 ||
                GetLastError() != 2)
                return 4;
            if (WritePrivateProfileStringA("Lumor", "ScreenX", "1", path_.c_str()) != FALSE)
                return 5;
            return GetLastError() == c.error ? 0 : 6;
        });
        EXPECT_EQ(status, 0) << c.name;
        struct stat after;
        ASSERT_EQ(lstat(path_.c_str(), &after), 0) << c.name;
        // Writing a new file and renaming it over the old one would change the inode number;
        // writing in place would show in the size.
        EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
        EXPECT_EQ(after.st_size, before.st_size) << c.name;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), {}), 1);
}

// Looking up a key that is not there once rescanned the section at every step; at
// 100,000 lines that took minutes. The budget is far above a linear read's cost.
TEST_F(ProfileTest, AMissingKeyInTheLargestFileIsFoundInLinearTime)
{
    std::string text = "[Lumor]\n";
    // Each line is 10 bytes: "k", six digits, "=1" and the newline. After the 8-byte header
    // 104,856 of them fit, k000000 to k104855, which makes 1,048,568 bytes, still within the 1 MB
    // that is read.
    for (int i = 0; text.size() + 10 <= (1 << 20); ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "k%06d=1\n", i);
        text += line;
    }
    WriteFile(text);
    const int status = InChild([&] {
        // Counts CPU seconds, so a busy machine does not fail the test, and covers all three calls
        // together. Passing the limit kills the child, which InChild reports as 100.
        const rlimit cpu{20, 20};
        setrlimit(RLIMIT_CPU, &cpu);
        if (GetPrivateProfileIntA("Lumor", "Missing", 7, path_.c_str()) != 7)
            return 3;
        // This key lies near the end of the section, so a hit also has to pass about 100,000
        // lines.
        if (GetPrivateProfileIntA("Lumor", "k099999", 7, path_.c_str()) != 1)
            return 4;
        return WritePrivateProfileStringA("Lumor", "Missing", "2", path_.c_str()) == TRUE ? 0 : 5;
    });
    EXPECT_EQ(status, 0);
}

// Temporaries named like ".settings.ini.tmpAb3dE9" are 11 characters longer than the file's name.
// With 244 characters that gives 255, the usual Linux limit for one name; with 245 it gives 256.
// The lengths lie on both sides of that edge, and saving must work up to 255.
TEST_F(ProfileTest, ALongFileNameCanBeSaved)
{
    for (size_t length : {200, 240, 244, 245, 250, 255}) {
        // The ".ini" counts towards the length, so the whole name, without the folder, has exactly
        // `length` characters.
        const std::string path = folder_ + "/" + std::string(length - 4, 'n') + ".ini";
        EXPECT_EQ(WritePrivateProfileStringA("Lumor", "ScreenX", "1024", path.c_str()), TRUE)
            << length;
        EXPECT_EQ(GetPrivateProfileIntA("Lumor", "ScreenX", 0, path.c_str()), 1024u) << length;
        // With each saved file removed, anything the final count finds is a leftover temporary.
        std::filesystem::remove(path);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), {}), 0);
}

TEST_F(ProfileTest, ASaveRemovesItsStaleTemporaries)
{
    // Makes a leftover file and sets its access and modification times back. That has to follow
    // the write, which would set the modification time to now; the unnamed stream is already
    // closed by then.
    const auto make = [this](const std::string& name, int ageSeconds) {
        const std::string path = folder_ + "/" + name;
        std::ofstream(path) << "partial";
        const timespec times[2] = {{time(nullptr) - ageSeconds, 0},
                                   {time(nullptr) - ageSeconds, 0}};
        utimensat(AT_FDCWD, path.c_str(), times, 0);
        return path;
    };
    // Only files that carry this settings file's name, end in one of the two temporary forms and
    // are old enough may go. Of the ages used here, 120 seconds is old enough and 5 is not. The
    // last name shares the prefix, but its ending is of neither form.
    const std::string stale = make(".settings.ini.tmp4242.0", 120);
    const std::string staleNew = make(".settings.ini.tmpAb3dE9", 120);
    const std::string fresh = make(".settings.ini.tmpQq1Zz2", 5);  // a save under way
    const std::string other = make(".other.ini.tmp4242.0", 120);
    const std::string mine = make(".settings.ini.tmp-keep", 120);
    // The clean-up is part of saving, so a single ordinary write has to trigger it.
    ASSERT_EQ(WritePrivateProfileStringA("Lumor", "ScreenX", "1024", path_.c_str()), TRUE);
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_FALSE(std::filesystem::exists(staleNew));
    EXPECT_TRUE(std::filesystem::exists(fresh));
    EXPECT_TRUE(std::filesystem::exists(other));
    EXPECT_TRUE(std::filesystem::exists(mine));
}

}  // namespace
