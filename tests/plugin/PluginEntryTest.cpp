/*
 * Drives the plug-in's start, render and quit through a scripted host and checks what that host
 * gets to see: the requests and their order, the message boxes, the windows and the return codes.
 * The fixture makes device creation fail by default, so an Init that returns 0 here gives a window
 * but no visualizer. Tests outside the fixture need no host: they compare the records with their
 * layout in C and read the symbol table of the built library. Requests and message boxes pile up
 * in logs, so a test clears them before the step it wants to look at.
 */
#include "support/ScriptedHost.h"

#include "core/Visualizer.h"
#include "plugin/AbiLayoutFromC.h"
#include "plugin/OutputWindow.h"
#include "plugin/PluginEntry.h"
#include "plugin/PluginSettings.h"

#include <lumor/GfxHooks.h>
#include <lumor/HostRequests.h>
#include <lumor/SettingsFile.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace {

using lumortest::HostRequest;
using lumortest::ScriptedHost;

// True when "KestrApp" of the module is free to register, i.e. no class is left over.
bool ClassIsFree(const ModuleRecord* module)
{
    // Asks by trying: registering a class name twice for one module fails, so a successful
    // registration proves that the plug-in's own class is gone. The probe is unregistered again at
    // once, otherwise it would itself block the next Init and the next call of this function.
    WNDCLASSA probe{};
    probe.lpfnWndProc = &DefWindowProcA;
    probe.hInstance = module->moduleInstance;
    probe.lpszClassName = kOutputWindowClass;
    if (!RegisterClassA(&probe))
        return false;
    UnregisterClassA(kOutputWindowClass, module->moduleInstance);
    return true;
}

// Every test keeps the device out unless it wants one: start-up is what is tested here.
class PluginEntryTest : public ::testing::Test {
protected:
    // The failure code lives in the graphics layer, not in the fixture, so TearDown has to set 0
    // again. Without that, later tests in the same run that need a device would get none.
    void SetUp() override { lg::SetCreateDeviceFailure(E_FAIL); }
    void TearDown() override { lg::SetCreateDeviceFailure(0); }
    ScriptedHost host;
};

// A host written in C sees the records as the plug-in lays them out.
TEST(PluginRecords, TheAbiHeadersReadTheSameInC)
{
    // Each case pairs a size, offset or constant as C sees it with the same one in C++. A field
    // moved or resized on one side fails with its name in the message, before a host could read
    // the wrong bytes.
    const AbiLayout c = AbiLayoutFromC();
    const char* const keys[] = LUMOR_SETTING_KEYS;
    const struct {
        const char* what;
        size_t inC;
        size_t inCxx;
    } cases[] = {
        {"header size", c.headerSize, sizeof(PluginHeader)},
        {"getModule", c.headerGetModule, offsetof(PluginHeader, getModule)},
        {"module size", c.moduleSize, sizeof(ModuleRecord)},
        {"spectrumData", c.moduleSpectrum, offsetof(ModuleRecord, spectrumData)},
        {"config", c.moduleConfig, offsetof(ModuleRecord, config)},
        {"userData", c.moduleUserData, offsetof(ModuleRecord, userData)},
        {"embed size", c.embedSize, sizeof(EmbedRecord)},
        {"frameRect", c.embedFrameRect, offsetof(EmbedRecord, frameRect)},
        {"hostArea", c.embedHostArea, offsetof(EmbedRecord, hostArea)},
        {"frame request", static_cast<size_t>(c.frameRequest), kRequestFrameFunction},
        {"keys", c.keyCount, std::size(keys)},
        {"oversized width", static_cast<size_t>(c.oversizedWidth), kMaxOutputSize},
    };
    for (const auto& x : cases)
        EXPECT_EQ(x.inC, x.inCxx) << x.what;
}

TEST(PluginRecords, HeaderAndModuleGetter)
{
    PluginHeader* header = winampVisGetHeader();
    ASSERT_NE(header, nullptr);
    // A second call must give the same address, so the header is one lasting record and the host
    // has nothing to free.
    EXPECT_EQ(header, winampVisGetHeader());
    EXPECT_EQ(header->version, static_cast<uint32_t>(kPluginHeaderVersion));
    EXPECT_STREQ(header->description, LUMOR_SETTINGS_SECTION);

    // There is one module, at index 0. Any other index tried here, negative ones included, must
    // give null, which is how a host that counts upwards learns that the list has ended.
    const struct {
        int32_t index;
        ModuleRecord* expected;
    } cases[] = {{0, GetPluginModule()}, {1, nullptr}, {-1, nullptr}, {2, nullptr}};
    for (const auto& c : cases)
        EXPECT_EQ(header->getModule(c.index), c.expected) << "index " << c.index;
}

TEST(PluginRecords, ModuleRecordAsTheHostReadsIt)
{
    const ModuleRecord* module = GetPluginModule();
    EXPECT_STREQ(module->description, "Lumor");
    EXPECT_EQ(module->latencyMs, 5);
    EXPECT_EQ(module->delayMs, 5);
    EXPECT_EQ(module->spectrumChannels, 1);
    EXPECT_EQ(module->waveformChannels, 0);
    EXPECT_EQ(module->userData, nullptr);
    EXPECT_EQ(module->config, &OnConfig);
    EXPECT_EQ(module->init, &OnInit);
    EXPECT_EQ(module->render, &OnRender);
    EXPECT_EQ(module->quit, &OnQuit);
}

TEST_F(PluginEntryTest, InitAsksTheHostInOrder)
{
    ASSERT_EQ(host.Init(), 0);
    HWND output = GetOutputWindow();
    ASSERT_NE(output, nullptr);
    // The order matters here, since whole sequences are compared: the video question comes before
    // full screen is asked for, and the output window is announced last, when its handle exists.
    // The handle travels as the request's argument, so the expected list can be built only after
    // Init.
    const std::vector<HostRequest> expected = {{kRequestVideoPlaying, 0},
                                               {kRequestFullScreen, 1},
                                               {kRequestFrameFunction, 0},
                                               {kRequestOutputWindow,
                                                reinterpret_cast<WPARAM>(output)}};
    EXPECT_EQ(host.Requests(), expected);
    EXPECT_EQ(host.FrameCalls(), 1);
    EXPECT_EQ(host.FlagsAtCall(), 2);
    EXPECT_EQ(GetParent(output), host.FrameWindow());
    char title[32] = {};
    GetWindowTextA(host.FrameWindow(), title, sizeof title);
    EXPECT_STREQ(title, "Lumor");
    EXPECT_TRUE(IsWindowVisible(host.FrameWindow()));
    EXPECT_EQ(GetHostModule(), host.Module());
}

TEST_F(PluginEntryTest, FullScreenReplies)
{
    // Replies 0 and 1 let the full-screen request through; 2 and 7 stop it. For reply 2 no
    // full-screen request is sent and one refusal box appears, while Init still returns 0.
    const struct {
        LRESULT reply;
        bool refused;
    } cases[] = {{0, false}, {1, false}, {2, true}, {7, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "reply " << c.reply);
        lw::ClearMessageBoxLog();
        host.SetVideoReply(c.reply);
        host.ClearRequests();
        EXPECT_EQ(host.Init(), 0);  // init goes on either way
        EXPECT_EQ(host.RequestArgs(kRequestFullScreen).size(), c.refused ? 0u : 1u);
        int refusals = 0;
        // The fixture's failing device can add an error box of its own to the log, so refusals are
        // picked out by caption instead of counting every box.
        for (const auto& box : host.MessageBoxes()) {
            if (box.caption == "ROru") {
                ++refusals;
                EXPECT_EQ(box.text, "Can't go fullscreen while video is playing");
                EXPECT_EQ(box.owner, host.HostWindow());
                EXPECT_EQ(box.type, MB_OK);
            }
        }
        EXPECT_EQ(refusals, c.refused ? 1 : 0);
        // Ends this round's window and class, so that the next reply is tried on a fresh start.
        host.Quit();
    }
}

TEST_F(PluginEntryTest, AnOldHostGetsOneBoxAndNoWindow)
{
    host.SetFrameFunctionAvailable(false);
    EXPECT_EQ(host.Init(), 1);
    auto boxes = host.MessageBoxes();
    // Exactly one box also shows that Init stopped early: had it gone on to create the device, the
    // fixture's failure would have added a second one.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "This plugin requires Winamp 5.0+");
    EXPECT_EQ(boxes[0].caption, "blah");
    EXPECT_EQ(boxes[0].owner, host.HostWindow());
    EXPECT_EQ(host.FrameCalls(), 0);
    EXPECT_EQ(GetOutputWindow(), nullptr);
    EXPECT_TRUE(ClassIsFree(host.Module()));
    EXPECT_EQ(TheVisualizer(), nullptr);

    // Quit after the failed start still tells the host and leaves nothing registered.
    host.ClearRequests();
    host.Quit();
    EXPECT_EQ(host.Requests(), (std::vector<HostRequest>{{kRequestOutputWindow, 0}}));
    EXPECT_TRUE(ClassIsFree(host.Module()));
}

TEST_F(PluginEntryTest, RenderBeforeStartTouchesNothing)
{
    EXPECT_EQ(host.Render(lumortest::FlatSpectrum(200)), 0);
    EXPECT_EQ(TheVisualizer(), nullptr);
    EXPECT_TRUE(host.Requests().empty());
    EXPECT_TRUE(host.MessageBoxes().empty());
}

TEST_F(PluginEntryTest, AFailedDeviceLeavesTheWindowAndNoVisualizer)
{
    // Replaces the fixture's general failure with a specific code, so that the expected text can
    // be built from that code's description. Init still returns 0, which means the plug-in stays
    // loaded with a window, and Render has to cope with there being no visualizer.
    lg::SetCreateDeviceFailure(D3DERR_NOTAVAILABLE);
    ASSERT_EQ(host.Init(), 0);
    EXPECT_EQ(TheVisualizer(), nullptr);
    auto boxes = host.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, std::string("Error: ") + DXGetErrorDescription(D3DERR_NOTAVAILABLE));
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(boxes[0].type, MB_ICONERROR);
    EXPECT_EQ(host.Render(), 0);

    host.ClearRequests();
    host.Quit();
    EXPECT_EQ(host.Requests(), (std::vector<HostRequest>{{kRequestOutputWindow, 0}}));
    EXPECT_FALSE(IsWindow(host.FrameWindow()));
    EXPECT_TRUE(ClassIsFree(host.Module()));
    EXPECT_EQ(GetMemoryDC(), nullptr);
}

TEST_F(PluginEntryTest, QuitTwiceIsHarmless)
{
    ASSERT_EQ(host.Init(), 0);
    host.Quit();
    host.Quit();
    // Three announcements are expected: the window handle from Init, then a zero from each Quit.
    // The second Quit therefore still tells the host, although there is no window left to close.
    std::vector<WPARAM> outputs = host.RequestArgs(kRequestOutputWindow);
    ASSERT_EQ(outputs.size(), 3u);
    EXPECT_NE(outputs[0], 0u);
    EXPECT_EQ(outputs[1], 0u);
    EXPECT_EQ(outputs[2], 0u);
    EXPECT_TRUE(ClassIsFree(host.Module()));
}

TEST(PluginExports, OnlyTheHeaderGetterIsExported)
{
    // Lists the dynamic symbols the library defines, which are the names a host could look up. The
    // pipe is owned by a unique_ptr with pclose as its deleter, so it is closed on every way out
    // of the test.
    std::string command = std::string("nm -D --defined-only ") + LUMOR_BIN_DIR + "/Lumor.so";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe.get())) {
        std::istringstream fields(line);
        std::string address, type, name;
        // A line counts only if it has an address, a type and a name. A version suffix is cut off,
        // so "name@@V1" becomes "name"; without an '@', find gives npos and substr keeps the whole
        // name.
        if (fields >> address >> type >> name)
            names.insert(name.substr(0, name.find('@')));
    }
    // popen succeeds as soon as the shell starts, even if nm then fails or finds no file. An empty
    // set is therefore reported as a reading error here, not as a wrong export list below.
    ASSERT_FALSE(names.empty()) << "no symbols read from Lumor.so";
    // What the toolchain always puts there.
    for (const char* linker : {"_init", "_fini", "_edata", "_end", "__bss_start"})
        names.erase(linker);
    EXPECT_EQ(names, (std::set<std::string>{LUMOR_EXPORT_SYMBOL}));
}

}  // namespace
