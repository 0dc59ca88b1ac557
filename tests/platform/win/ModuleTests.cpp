/*
 * Checks module paths, the millisecond clock and resource lookup through the Win32-style calls.
 * Module handles here are either nullptr, for the running executable, or pointers from dlopen cast
 * to HMODULE. The path tests compare the answers with /proc/self/exe and with a library copied
 * into a temporary folder. The resource test registers one table and looks it up through several
 * handles, and the clock test switches to manual time and back to real time before it ends.
 */
#include <lumor/Win.h>
#include <lumor/WinHooks.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// readlink adds no NUL, so the string is built from the returned length; a failed call gives an
// empty string.
std::string SelfExe()
{
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

TEST(ModuleFileName, OfTheExecutableWithTruncation)
{
    const std::string exe = SelfExe();
    char path[PATH_MAX];
    EXPECT_EQ(GetModuleFileNameA(nullptr, path, sizeof path), exe.size());
    EXPECT_EQ(path, exe);

    // Five bytes hold four characters and the NUL. A truncated call returns the buffer size, 5,
    // rather than the length of the path.
    char small[5];
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), sizeof small);
    EXPECT_EQ(std::string(small), exe.substr(0, 4));
    EXPECT_EQ(GetLastError(), 122u);  // ERROR_INSUFFICIENT_BUFFER

    // Exactly one short of room for the NUL is still truncated.
    std::string exact(exe.size(), 'x');
    EXPECT_EQ(GetModuleFileNameA(nullptr, exact.data(), static_cast<DWORD>(exe.size())),
              exe.size());
    EXPECT_EQ(std::string(exact.c_str()), exe.substr(0, exe.size() - 1));
}

TEST(ModuleFileName, OfADlopenHandleIsAbsoluteAndKeepsLinks)
{
    // A library this program has not loaded, copied so that its path is ours to pick.
    void* probe = dlopen("libturbojpeg.so.0", RTLD_NOW);
    ASSERT_NE(probe, nullptr);
    char found[PATH_MAX];
    // The loaded library's own path tells where to copy it from.
    ASSERT_GT(GetModuleFileNameA(reinterpret_cast<HMODULE>(probe), found, sizeof found), 0u);
    EXPECT_EQ(found[0], '/');

    // mkdtemp writes the final name over the X's, so the pattern has to be a writable array.
    char pattern[] = "/tmp/lumor-module-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path folder = pattern;
    std::filesystem::copy_file(found, folder / "private.so");
    // The answer must name this link, not private.so behind it.
    std::filesystem::create_symlink(folder / "private.so", folder / "Lumor.so");
    const std::filesystem::path previous = std::filesystem::current_path();
    // The relative name is opened from inside the folder, and the old directory is restored before
    // the query. A path worked out from the current directory at query time would then be wrong.
    std::filesystem::current_path(folder);
    void* module = dlopen("./Lumor.so", RTLD_NOW | RTLD_LOCAL);
    std::filesystem::current_path(previous);
    ASSERT_NE(module, nullptr) << dlerror();

    char path[PATH_MAX];
    const DWORD length = GetModuleFileNameA(reinterpret_cast<HMODULE>(module), path, sizeof path);
    EXPECT_EQ(std::string(path), (folder / "Lumor.so").string());
    EXPECT_EQ(length, std::strlen(path));

    dlclose(module);
    dlclose(probe);
    std::filesystem::remove_all(folder);
}

TEST(ModuleFileName, RefusesAHandleThatIsNoModule)
{
    // The address of a local is non-null but is no handle that dlopen gave out.
    int notAModule = 0;
    char path[64] = "unchanged";
    EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(&notAModule), path, sizeof path), 0u);
    EXPECT_EQ(GetLastError(), 126u);  // ERROR_MOD_NOT_FOUND
}

TEST(Clock, ManualClockWrapsAt32Bits)
{
    lw::UseManualClock(0xFFFFFFF0u);
    EXPECT_TRUE(lw::IsManualClock());
    EXPECT_EQ(timeGetTime(), 0xFFFFFFF0u);
    // 0xFFFFFFF0 + 0x20 is 0x100000010, of which the low 32 bits, 0x10, remain.
    lw::AdvanceClock(0x20);
    EXPECT_EQ(timeGetTime(), 0x10u);
    lw::SetClock(1234);
    EXPECT_EQ(timeGetTime(), 1234u);
    lw::UseRealClock();
    EXPECT_FALSE(lw::IsManualClock());
    const DWORD a = timeGetTime();
    usleep(3000);
    const DWORD elapsed = timeGetTime() - a;  // unsigned difference survives a wrap
    // The lower bound leaves 1 ms of slack under the 3 ms sleep; the upper one would catch a clock
    // that counts microseconds.
    EXPECT_GE(elapsed, 2u);
    EXPECT_LT(elapsed, 1000u);
}

const unsigned char kText[] = "effect text";
const unsigned char kDialog[] = {1, 2, 3, 4};
// Each row is type, id, data and size. The text's size leaves out its NUL, so it is 11 bytes.
const lw::ResourceEntry kTable[] = {
    {10, 116, kText, sizeof kText - 1},
    {5, 122, kDialog, sizeof kDialog},
};

TEST(Resources, FoundByModuleIdAndType)
{
    lw::RegisterModuleResources(kTable, 2);
    // The table lives in the executable: found by nullptr and by dlopen(nullptr).
    void* self = dlopen(nullptr, RTLD_NOW);
    for (HMODULE module : {static_cast<HMODULE>(nullptr), reinterpret_cast<HMODULE>(self)}) {
        HRSRC text = FindResourceA(module, MAKEINTRESOURCEA(116), RT_RCDATA);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(SizeofResource(module, text), sizeof kText - 1);
        // Equal pointers mean the registered array itself is handed out, not a copy.
        EXPECT_EQ(LockResource(LoadResource(module, text)), kText);
        // "#122" is the text form of the numeric id 122.
        HRSRC dialog = FindResourceA(module, "#122", RT_DIALOG);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(LockResource(LoadResource(module, dialog)), kDialog);
    }
    dlclose(self);

    // Id and type must both match: 117 is not in the table, and 116 is there but with another
    // type.
    EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(117), RT_RCDATA), nullptr);
    EXPECT_EQ(GetLastError(), 1814u);  // ERROR_RESOURCE_NAME_NOT_FOUND
    EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(116), RT_DIALOG), nullptr);

    // Another module has no table of its own.
    void* other = dlopen("libturbojpeg.so.0", RTLD_NOW);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(FindResourceA(reinterpret_cast<HMODULE>(other), MAKEINTRESOURCEA(116), RT_RCDATA),
              nullptr);
    HRSRC text = FindResourceA(nullptr, MAKEINTRESOURCEA(116), RT_RCDATA);
    // A resource found in the executable cannot be loaded through another module's handle.
    EXPECT_EQ(LoadResource(reinterpret_cast<HMODULE>(other), text), nullptr);
    dlclose(other);
}

}  // namespace
