// The modal dialog of the windowing platform, driven headless by scripts over a small
// template: the messages a procedure gets, keyboard and mouse rules, hidden controls.
#include <lumor/Win.h>
#include <lumor/WinHooks.h>

#include "platform/win/DialogTemplate.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// These ids must agree with the CONTROL lines of kTemplate. The OK button has no constant here
// because its id there, 1, is IDOK.
constexpr int kTestDialog = 900;
constexpr int kBrokenDialog = 901;
constexpr int kSlider = 10;
constexpr int kLabel = 11;
constexpr int kRadioA = 20;
constexpr int kRadioB = 21;
constexpr int kRadioC = 22;
constexpr int kCheck = 30;
constexpr int kExtraButton = 40;
constexpr int kExtraText = 41;

// The order of the CONTROL lines is the tab order the tests expect, and OK comes first so that it
// holds the focus at the start. GROUP on 20 opens the radio group and GROUP on 30 closes it,
// leaving 20 to 22 as its members. In a raw string the \n of the last text stays a backslash and
// an n, for the template parser to turn into a line break.
const char kTemplate[] = R"(# test dialog
DIALOG 200 100
STYLE 0x80C800C8
CAPTION "Dialog test"
FONT 8 400 0 0 "MS Shell Dlg"
CONTROL 1 BUTTON 140 75 50 14 "OK" TABSTOP
CONTROL 10 TRACKBAR 10 10 100 10 "" TABSTOP NOTICKS
CONTROL 11 STATIC 120 10 60 8 "label"
CONTROL 20 AUTORADIO 10 30 50 10 "A" GROUP
CONTROL 21 AUTORADIO 70 30 50 10 "B"
CONTROL 22 AUTORADIO 130 30 50 10 "C"
CONTROL 30 AUTOCHECK 10 50 60 10 "Check" TABSTOP GROUP
CONTROL 40 BUTTON 80 50 50 14 "Extra" TABSTOP
CONTROL 41 STATIC 140 50 50 20 "Some shown text\nsecond line"
)";
// SPINNER is no control kind the parser knows, so this resource is found but cannot be parsed.
const char kBroken[] = "DIALOG 10 10\nCONTROL 1 SPINNER 0 0 1 1 \"\"\n";

// The sizes leave out the terminating NUL, so the parser is given the text alone.
const lw::ResourceEntry kResources[] = {
    {5, kTestDialog, kTemplate, sizeof kTemplate - 1},
    {5, kBrokenDialog, kBroken, sizeof kBroken - 1},
};

// One call of the dialog procedure, kept with its raw parameters so that a test can check them
// after the dialog is gone.
struct Received {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// What the procedure of the running test does besides recording.
struct ProcState {
    // Messages are in order of arrival.
    std::vector<Received> messages;
    HWND dialog = nullptr;
    // When set, its return value is the procedure's answer. Handlers often capture locals of a
    // test by reference, so one must not outlive the test that set it.
    std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> handler;
};
// A dialog procedure is a plain function pointer and cannot capture anything, so the running test
// and RecordingProc meet in this global. The fixture resets it around each test.
ProcState state;

INT_PTR RecordingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Recording comes before the handler runs, so a message is kept even when the handler ends the
    // dialog while answering it.
    state.messages.push_back({message, wParam, lParam});
    // The handle is stored before the handler is called, so handlers and idle hooks can use
    // state.dialog from the first message on.
    if (message == WM_INITDIALOG)
        state.dialog = dialog;
    if (state.handler)
        return state.handler(dialog, message, wParam, lParam);
    // Without a handler, TRUE for WM_INITDIALOG accepts the default focus, and FALSE leaves the
    // other messages to the dialog's default handling.
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

// Returns copies in order of arrival, so the result stays valid when state is reset.
std::vector<Received> Only(UINT message)
{
    std::vector<Received> out;
    for (const Received& r : state.messages) {
        if (r.message == message)
            out.push_back(r);
    }
    return out;
}

// The base of the script helpers below: it sets the kind and leaves the other fields at their
// defaults, and each helper fills in what its kind needs.
lw::DialogAction Action(lw::DialogAction::Kind kind)
{
    lw::DialogAction a;
    a.kind = kind;
    return a;
}
// Shift matters for Tab, where it reverses the direction.
lw::DialogAction Key(int key, bool shift = false)
{
    lw::DialogAction a = Action(lw::DialogAction::Key);
    a.key = key;
    a.shift = shift;
    return a;
}
lw::DialogAction Click(int id)
{
    lw::DialogAction a = Action(lw::DialogAction::Click);
    a.id = id;
    return a;
}
// The value is a slider position, not a pixel: sliding to 40 makes TBM_GETPOS answer 40.
lw::DialogAction Slide(int id, int value)
{
    lw::DialogAction a = Action(lw::DialogAction::SetSlider);
    a.id = id;
    a.value = value;
    return a;
}
lw::DialogAction Shot(const std::string& path)
{
    lw::DialogAction a = Action(lw::DialogAction::Screenshot);
    a.path = path;
    return a;
}

// Reads back what the dialog's PNG writer writes: stored deflate blocks, filter 0.
bool ReadPng(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgba)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as empty and is turned away by the size check below.
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    // PNG stores its numbers with the high byte first, so the bytes 0 0 1 44 read as 300.
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(file[at]) << 24 | static_cast<uint32_t>(file[at + 1]) << 16 |
               static_cast<uint32_t>(file[at + 2]) << 8 | file[at + 3];
    };
    // The PNG signature takes the first 8 bytes, and the chunks start right after it.
    if (file.size() < 8)
        return false;
    std::vector<uint8_t> zlib;
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum. That makes 12
    // bytes around the data, which starts at offset 8.
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = u32(at);
        const std::string type(file.begin() + static_cast<long>(at) + 4,
                               file.begin() + static_cast<long>(at) + 8);
        if (type == "IHDR") {
            width = static_cast<int>(u32(at + 8));
            height = static_cast<int>(u32(at + 12));
        } else if (type == "IDAT") {
            // The compressed stream may be split over several IDAT chunks at any byte, so the
            // pieces are joined before a block is looked at.
            zlib.insert(zlib.end(), file.begin() + static_cast<long>(at) + 8,
                        file.begin() + static_cast<long>(at + 8 + length));
        }
        at += 12 + length;
    }
    std::vector<uint8_t> raw;
    // The zlib stream opens with 2 header bytes. A stored block then has 5 bytes in front of its
    // data: one of flags, two of length and two of the length's complement.
    for (size_t at = 2; at + 5 <= zlib.size();) {
        // Bit 0 marks the final block. Stopping there keeps the checksum at the end of the stream
        // from being read as another block.
        const bool last = zlib[at] & 1;
        // Bits 1 and 2 hold the block type, and 0 means stored.
        if ((zlib[at] & 6) != 0)
            return false;  // only stored blocks
        // Deflate lengths have the low byte first, unlike the chunk lengths above.
        const size_t count = zlib[at + 1] | static_cast<size_t>(zlib[at + 2]) << 8;
        raw.insert(raw.end(), zlib.begin() + static_cast<long>(at) + 5,
                   zlib.begin() + static_cast<long>(at + 5 + count));
        at += 5 + count;
        if (last)
            break;
    }
    // A row is one filter byte and then 4 bytes per pixel, so a picture 300 wide has rows of 1201
    // bytes.
    const size_t row = static_cast<size_t>(width) * 4 + 1;
    // The exact size is what lets the loop below slice rows without further checks. A missing IHDR
    // leaves the caller's width, which must start at 0 for this to catch it.
    if (width <= 0 || raw.size() != row * static_cast<size_t>(height))
        return false;
    rgba.clear();
    for (int y = 0; y < height; ++y) {
        // Filter 0 means the bytes are the pixels themselves. Another filter would need the
        // neighbouring pixels to undo it.
        if (raw[row * static_cast<size_t>(y)] != 0)
            return false;
        rgba.insert(rgba.end(), raw.begin() + static_cast<long>(row * static_cast<size_t>(y) + 1),
                    raw.begin() + static_cast<long>(row * static_cast<size_t>(y + 1)));
    }
    return true;
}

// A control's rectangle in the dialog's client pixels.
RECT ClientRectOfControl(HWND dialog, int id)
{
    RECT window{};
    RECT client{};
    RECT control{};
    GetWindowRect(dialog, &window);
    GetClientRect(dialog, &client);
    GetWindowRect(GetDlgItem(dialog, id), &control);
    // Window rectangles are in screen coordinates and include the frame, so the frame is measured
    // from the difference in size. The left and right borders share the extra width equally.
    const LONG side = ((window.right - window.left) - client.right) / 2;
    // The bottom border is taken to be as thick as a side one, and the rest of the extra height
    // lies above the client area. A 210 by 130 window with a 200 by 100 client area gives a side
    // of 5 and a top of 25.
    const LONG top = (window.bottom - window.top) - client.bottom - side;
    const LONG originX = window.left + side;
    const LONG originY = window.top + top;
    return RECT{control.left - originX, control.top - originY, control.right - originX,
                control.bottom - originY};
}

// Dark pixels (text) inside a rectangle of a screenshot.
int DarkPixels(const std::vector<uint8_t>& rgba, int width, const RECT& r)
{
    // The right and bottom edges are exclusive. Nothing clips the rectangle, so it must lie inside
    // the picture.
    int dark = 0;
    for (LONG y = r.top; y < r.bottom; ++y) {
        for (LONG x = r.left; x < r.right; ++x) {
            const uint8_t* p = &rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) +
                                      static_cast<size_t>(x)) *
                                     4];
            // All three colour channels must be in the lower half, so a strongly coloured pixel
            // does not count as text.
            if (p[0] < 128 && p[1] < 128 && p[2] < 128)
                ++dark;
        }
    }
    return dark;
}

// Gives each test a headless platform, the two templates, a clean recording state and a folder of
// its own for screenshots.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        lw::SetHeadless(true);
        lw::RegisterModuleResources(kResources, 2);
        // A fresh state drops the handler and the messages of an earlier test.
        state = ProcState();
        lw::SetModalIdleHook(nullptr);
        // mkdtemp writes the generated name over the X characters, so this has to be a writable
        // array and not a literal.
        char folder[] = "/tmp/lumor-dialog-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
    }
    void TearDown() override
    {
        // Hooks and handlers may refer to locals of the test body, which are gone by now, so both
        // are dropped before another dialog can call them.
        lw::SetModalIdleHook(nullptr);
        lw::SetDialogScript({});
        state = ProcState();
        // With an error code remove_all reports failure instead of throwing, so a failed cleanup
        // does not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // Plays the script through one modal dialog and returns what the dialog ended with, or -1 when
    // it could not be created. The call blocks until the dialog has ended, so anything a test
    // wants from the live controls must be collected in the handler or the idle hook.
    INT_PTR Run(std::vector<lw::DialogAction> script, LPARAM initParam = 0, int id = kTestDialog)
    {
        // The script has to be in place before the modal loop starts, since the call below does
        // not return in between.
        lw::SetDialogScript(std::move(script));
        return DialogBoxParamA(nullptr, MAKEINTRESOURCEA(id), nullptr, RecordingProc, initParam);
    }

    std::string folder_;
};

TEST_F(DialogTest, MessagesComeInOrderAndTheDefaultEndsWithTheButtonId)
{
    // -1 is no slider position, so it shows that the scroll message never came.
    INT_PTR positionSeen = -1;
    bool sliderSeen = false;
    state.handler = [&](HWND dialog, UINT message, WPARAM, LPARAM lParam) -> INT_PTR {
        if (message == WM_INITDIALOG)
            return TRUE;
        if (message == WM_HSCROLL) {
            // WM_HSCROLL carries the trackbar's handle in lParam, which tells a handler which
            // slider moved.
            sliderSeen = reinterpret_cast<HWND>(lParam) == GetDlgItem(dialog, kSlider);
            // Asked from inside the message, the slider must already report its new position.
            positionSeen = SendDlgItemMessageA(dialog, kSlider, TBM_GETPOS, 0, 0);
            return TRUE;
        }
        return FALSE;  // IDOK falls to the default: the dialog ends with IDOK
    };
    // The slider gives one WM_HSCROLL and the other three actions one WM_COMMAND each. Return
    // presses OK, though the clicks before it moved the focus elsewhere.
    const INT_PTR result =
        Run({Slide(kSlider, 40), Click(kRadioB), Click(kCheck), Key(VK_RETURN)}, 1234);
    EXPECT_EQ(result, IDOK);

    // Only the four messages this test is about are compared, so others may come in between
    // without breaking it.
    std::vector<UINT> order;
    for (const Received& r : state.messages) {
        if (r.message == WM_INITDIALOG || r.message == WM_SHOWWINDOW || r.message == WM_HSCROLL ||
            r.message == WM_COMMAND) {
            order.push_back(r.message);
        }
    }
    EXPECT_EQ(order, (std::vector<UINT>{WM_INITDIALOG, WM_SHOWWINDOW, WM_HSCROLL, WM_COMMAND,
                                        WM_COMMAND, WM_COMMAND}));
    // at() throws when the message never came, which fails the test instead of reading past the
    // end.
    const Received init = Only(WM_INITDIALOG).at(0);
    EXPECT_EQ(init.lParam, 1234);
    EXPECT_EQ(Only(WM_SHOWWINDOW).at(0).wParam, static_cast<WPARAM>(TRUE));
    EXPECT_TRUE(sliderSeen);
    EXPECT_EQ(positionSeen, 40);
    const std::vector<Received> commands = Only(WM_COMMAND);
    EXPECT_EQ(LOWORD(commands[0].wParam), kRadioB);
    EXPECT_EQ(LOWORD(commands[1].wParam), kCheck);
    EXPECT_EQ(LOWORD(commands[2].wParam), IDOK);
    // Once ended, the handles are gone.
    EXPECT_FALSE(IsWindow(state.dialog));
}

TEST_F(DialogTest, ResultIsWhatEndDialogGave)
{
    // Ends the dialog from inside a command with a value that is no button id, so 42 cannot come
    // from the default handling.
    state.handler = [](HWND dialog, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
        if (message == WM_COMMAND && LOWORD(wParam) == kCheck) {
            EXPECT_TRUE(EndDialog(dialog, 42));
            return TRUE;
        }
        return message == WM_INITDIALOG;
    };
    // Escape is still in the script when EndDialog is called. Were it played, it would add a
    // second WM_COMMAND, with IDCANCEL.
    EXPECT_EQ(Run({Click(kCheck), Key(VK_ESCAPE)}), 42);
    // Nothing after EndDialog reaches the procedure.
    EXPECT_EQ(Only(WM_COMMAND).size(), 1u);
    // The handle died with the dialog, so ending it once more reports failure.
    EXPECT_FALSE(EndDialog(state.dialog, 1));
}

TEST_F(DialogTest, MissingOrBrokenTemplateFails)
{
    // No resource has id 999, while the broken one exists but does not parse. Both fail before the
    // procedure is called, so not even WM_INITDIALOG is recorded.
    EXPECT_EQ(Run({}, 0, 999), -1);
    EXPECT_EQ(Run({}, 0, kBrokenDialog), -1);
    EXPECT_TRUE(state.messages.empty());
}

TEST_F(DialogTest, EscapeCloseAndAHeadlessDialogWithoutScriptEndAsCancel)
{
    // Escape, the close action and an empty script share one path: a WM_COMMAND with IDCANCEL,
    // which the default handling turns into the result.
    const std::vector<std::vector<lw::DialogAction>> scripts = {{Key(VK_ESCAPE)},
                                                                {Action(lw::DialogAction::Close)},
                                                                {}};
    for (const auto& script : scripts) {
        // The messages would otherwise add up over the rounds and spoil the count of one.
        state = ProcState();
        EXPECT_EQ(Run(script), IDCANCEL);
        const std::vector<Received> commands = Only(WM_COMMAND);
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(LOWORD(commands[0].wParam), IDCANCEL);
    }
}

TEST_F(DialogTest, AQuitMessageClosesTheDialogAndIsPostedAgain)
{
    state.handler = [](HWND, UINT message, WPARAM, LPARAM) -> INT_PTR {
        // Posts the quit while the dialog is being shown, so it is already waiting when the modal
        // loop gets to work.
        if (message == WM_SHOWWINDOW)
            PostQuitMessage(7);
        return message == WM_INITDIALOG;
    };
    // The script would keep the dialog open; the quit ends it first, by the close path.
    EXPECT_EQ(Run({Key(VK_TAB), Key(VK_TAB), Key(VK_TAB)}), IDCANCEL);
    // The quit reaches the procedure as an ordinary cancel, so a dialog has the same chance to
    // react as with Escape.
    ASSERT_EQ(Only(WM_COMMAND).size(), 1u);
    EXPECT_EQ(LOWORD(Only(WM_COMMAND)[0].wParam), IDCANCEL);
    MSG msg{};
    bool quit = false;
    // The dialog took the quit message out of the queue, so it must put it back with its exit code
    // for the caller's own loop to stop too. Reading until the queue is empty also leaves nothing
    // behind for later tests.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            quit = true;
            EXPECT_EQ(msg.wParam, 7u);
        }
    }
    EXPECT_TRUE(quit);
}

TEST_F(DialogTest, TabVisitsTheStopsInTemplateOrderAndTheRadioGroupOnce)
{
    std::vector<int> focus;
    // The hook runs after a script action has been handled, so entry n is the focus that action n
    // left behind.
    lw::SetModalIdleHook([&] { focus.push_back(GetDlgCtrlID(GetFocus())); });
    // Five tabs go once round and come back to OK, and two shift-tabs then step backwards across
    // the same wrap.
    Run({Key(VK_TAB), Key(VK_TAB), Key(VK_TAB), Key(VK_TAB), Key(VK_TAB), Key(VK_TAB, true),
         Key(VK_TAB, true), Key(VK_ESCAPE)});
    // The first stop (OK) has the focus from the start.
    ASSERT_GE(focus.size(), 7u);
    // Entries from the closing Escape onwards are of no interest.
    focus.resize(7);
    // The static texts are passed over. Radio A is visited although it has no TABSTOP in the
    // template, and B and C are skipped as members of its group.
    EXPECT_EQ(focus, (std::vector<int>{kSlider, kRadioA, kCheck, kExtraButton, IDOK, kExtraButton,
                                       kCheck}));
}

TEST_F(DialogTest, TheRadioGroupIsOneTabStopAndTheArrowsMoveAndCheckWithinIt)
{
    // Tab reaches the group at its checked button (else its first); the arrows walk it
    // in template order and wrap, checking as they go; Tab leaves it for the next stop.
    struct Case {
        const char* name;
        int checked;  // at the start, 0 for none
        std::vector<lw::DialogAction> keys;
        std::vector<int> focus;  // after each key
        int checkedAtEnd;
    };
    // Walking forward from A gives B, C and then A again. In the first case the focus reaches A by
    // Tab, which does not check it, so none is checked at the end.
    const Case cases[] = {
        {"none checked: the first", 0, {Key(VK_TAB), Key(VK_TAB)}, {kSlider, kRadioA}, 0},
        {"right and down go forward and wrap",
         0,
         {Key(VK_TAB), Key(VK_TAB), Key(VK_RIGHT), Key(VK_DOWN), Key(VK_RIGHT)},
         {kSlider, kRadioA, kRadioB, kRadioC, kRadioA},
         kRadioA},
        {"the checked one, then left and up go back and wrap",
         kRadioC,
         {Key(VK_TAB), Key(VK_TAB), Key(VK_LEFT), Key(VK_UP), Key(VK_UP)},
         {kSlider, kRadioC, kRadioB, kRadioA, kRadioC},
         kRadioC},
        {"tab leaves the group, shift-tab comes back to its checked one",
         kRadioB,
         {Key(VK_TAB), Key(VK_TAB), Key(VK_TAB), Key(VK_TAB, true)},
         {kSlider, kRadioB, kCheck, kRadioB},
         kRadioB},
        {"home and end do nothing in the group",
         kRadioB,
         {Key(VK_TAB), Key(VK_TAB), Key(VK_HOME), Key(VK_END)},
         {kSlider, kRadioB, kRadioB, kRadioB},
         kRadioB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state = ProcState();
        std::vector<int> focus;
        // -1 tells a hook that never ran from 0, which means that no button is checked.
        int checkedAtEnd = -1;
        state.handler = [&](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
            // Checked before the first key, so Tab already finds the group in its starting state.
            if (message == WM_INITDIALOG && c.checked != 0)
                CheckDlgButton(dialog, c.checked, BST_CHECKED);
            return message == WM_INITDIALOG;  // the first stop (OK) takes the focus
        };
        // The script is a copy because the case is const and needs a closing action at its end.
        // Closing adds no key that could move the focus or a check.
        std::vector<lw::DialogAction> script = c.keys;
        script.push_back(Action(lw::DialogAction::Close));
        lw::SetModalIdleHook([&] {
            focus.push_back(GetDlgCtrlID(GetFocus()));
            // Worked out anew on each run of the hook, so the value of the last run is what
            // remains. It cannot be read after Run, when the buttons no longer exist.
            checkedAtEnd = 0;
            for (int id : {kRadioA, kRadioB, kRadioC}) {
                if (IsDlgButtonChecked(state.dialog, id) == BST_CHECKED)
                    checkedAtEnd = id;
            }
        });
        Run(script);
        ASSERT_GE(focus.size(), c.focus.size());
        focus.resize(c.focus.size());
        EXPECT_EQ(focus, c.focus);
        EXPECT_EQ(checkedAtEnd, c.checkedAtEnd);
    }
}

TEST_F(DialogTest, ArrowsMoveAFocusedSliderByOneWithinItsRange)
{
    std::vector<INT_PTR> positions;
    state.handler = [&](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message == WM_INITDIALOG) {
            // A range of 1 to 3 with the slider in the middle puts both ends within reach of a few
            // keys. Setting the position by message sends no WM_HSCROLL, so the list below holds
            // moves made by keys.
            SendDlgItemMessageA(dialog, kSlider, TBM_SETRANGEMAX, 0, 3);
            SendDlgItemMessageA(dialog, kSlider, TBM_SETRANGEMIN, 0, 1);
            SendDlgItemMessageA(dialog, kSlider, TBM_SETPOS, 1, 2);
        }
        if (message == WM_HSCROLL)
            positions.push_back(SendDlgItemMessageA(dialog, kSlider, TBM_GETPOS, 0, 0));
        return message == WM_INITDIALOG || message == WM_HSCROLL;
    };
    // From 2 the first right goes to 3 and the second is stopped there. Three lefts give 2, 1 and
    // a stop, and down, which counts upwards like right, gives 2.
    Run({Key(VK_TAB), Key(VK_RIGHT), Key(VK_RIGHT), Key(VK_LEFT), Key(VK_LEFT), Key(VK_LEFT),
         Key(VK_DOWN)});
    // At an end of the range a key moves nothing and sends nothing.
    EXPECT_EQ(positions, (std::vector<INT_PTR>{3, 2, 1, 2}));
}

TEST_F(DialogTest, TrackbarMessagesClampThePositionIntoTheRange)
{
    struct Case {
        int max, min, pos, expected;
    };
    // Covers a position inside the range, above it and below it, and a range of a single value,
    // where 4 becomes 10.
    const Case cases[] = {
        {5, 0, 3, 3}, {5, 0, 9, 5}, {130, 20, 200, 130}, {130, 20, 0, 20}, {10, 10, 4, 10}};
    for (const Case& c : cases) {
        INT_PTR got = -1;
        state.handler = [&](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
            if (message == WM_INITDIALOG) {
                SendDlgItemMessageA(dialog, kSlider, TBM_SETRANGEMAX, 0, c.max);
                SendDlgItemMessageA(dialog, kSlider, TBM_SETRANGEMIN, 0, c.min);
                SendDlgItemMessageA(dialog, kSlider, TBM_SETPOS, 1, c.pos);
                // Read within WM_INITDIALOG, because the empty script ends the dialog straight
                // after it.
                got = SendDlgItemMessageA(dialog, kSlider, TBM_GETPOS, 0, 0);
            }
            return FALSE;
        };
        Run({});
        EXPECT_EQ(got, c.expected) << c.max << " " << c.min << " " << c.pos;
    }
}

TEST_F(DialogTest, RadioButtonsOfAGroupExcludeEachOther)
{
    std::vector<std::vector<UINT>> checks;
    auto snapshot = [&] {
        // The columns are A, B, C and the check box, in the order the expected rows use.
        checks.push_back(
            {IsDlgButtonChecked(state.dialog, kRadioA), IsDlgButtonChecked(state.dialog, kRadioB),
             IsDlgButtonChecked(state.dialog, kRadioC), IsDlgButtonChecked(state.dialog, kCheck)});
    };
    lw::SetModalIdleHook(snapshot);
    state.handler = [](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
        // Setting a check by message leaves the others as they are.
        if (message == WM_INITDIALOG) {
            // Puts two members of one group in the checked state, which clicks cannot do. The
            // first click then has to clear both, not just the button checked last.
            CheckDlgButton(dialog, kRadioA, BST_CHECKED);
            CheckDlgButton(dialog, kRadioC, BST_CHECKED);
        }
        return FALSE;
    };
    // Six actions give six snapshots, one for each expected row. The last click swaps B for A and
    // must leave the check box alone.
    Run({Click(kRadioB), Click(kCheck), Key(VK_RIGHT), Key(VK_TAB), Key(VK_SPACE), Click(kRadioA)});
    ASSERT_GE(checks.size(), 6u);
    const std::vector<std::vector<UINT>> expected = {
        {0, 1, 0, 0},  // click B: A and C go
        {0, 1, 0, 1},  // the check box is no member of the group
        {0, 1, 0, 1},  // the right arrow with the check box focused does nothing
        {0, 1, 0, 1},  // tab from the check box
        {0, 1, 0, 1},  // space on the extra button
        {1, 0, 0, 1},
    };
    checks.resize(6);
    EXPECT_EQ(checks, expected);
}

TEST_F(DialogTest, HiddenControlsAreNeitherDrawnNorHitNorTabStops)
{
    bool hide = false;
    RECT textRect{};
    RECT labelRect{};
    state.handler = [&](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message == WM_INITDIALOG) {
            // Measured before anything is hidden and in client pixels, which are the coordinates
            // of the screenshot.
            textRect = ClientRectOfControl(dialog, kExtraText);
            labelRect = ClientRectOfControl(dialog, kLabel);
        }
        if (message == WM_INITDIALOG && hide) {
            // Hiding within WM_INITDIALOG takes effect before the first action of the script is
            // played.
            ShowWindow(GetDlgItem(dialog, kExtraButton), SW_HIDE);
            ShowWindow(GetDlgItem(dialog, kExtraText), SW_HIDE);
        }
        return message == WM_INITDIALOG;
    };
    std::vector<int> darkText;
    std::vector<int> darkLabel;
    // The shown pass comes first, so index 0 of the results is shown and index 1 is hidden.
    for (bool hidden : {false, true}) {
        hide = hidden;
        // Clears the messages alone, since resetting the whole state would also drop the handler
        // both passes share.
        state.messages.clear();
        const std::string shot = folder_ + (hidden ? "/hidden.png" : "/shown.png");
        std::vector<int> focus;
        lw::SetModalIdleHook([&] { focus.push_back(GetDlgCtrlID(GetFocus())); });
        // The click aims at the extra button in both passes. Shown, it takes the focus and sends
        // its command; hidden, the click has no effect and the focus stays on OK.
        Run({Click(kExtraButton), Key(VK_TAB, true), Shot(shot), Key(VK_ESCAPE)});
        int width = 0;
        int height = 0;
        std::vector<uint8_t> rgba;
        ASSERT_TRUE(ReadPng(shot, width, height, rgba)) << shot;
        darkText.push_back(DarkPixels(rgba, width, textRect));
        // The label is never hidden. Its dark pixels in the second pass prove that the missing
        // text is not just an empty picture.
        darkLabel.push_back(DarkPixels(rgba, width, labelRect));

        bool clicked = false;
        for (const Received& r : Only(WM_COMMAND))
            clicked = clicked || LOWORD(r.wParam) == kExtraButton;
        EXPECT_EQ(clicked, !hidden);
        ASSERT_GE(focus.size(), 2u);
        // Shift-Tab from OK (hidden) or from the extra button (shown, clicked).
        EXPECT_EQ(focus[1], kCheck);
    }
    EXPECT_GT(darkText[0], 0);
    EXPECT_EQ(darkText[1], 0);
    EXPECT_GT(darkLabel[1], 0);
}

TEST_F(DialogTest, DialogTextsAreReadAndWrittenThroughTheControls)
{
    std::string before;
    std::string after;
    state.handler = [&](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message == WM_INITDIALOG) {
            char text[64];
            GetDlgItemTextA(dialog, kLabel, text, sizeof text);
            // The text is copied out because the buffer and the controls are gone by the time Run
            // returns.
            before = text;
            EXPECT_TRUE(SetDlgItemTextA(dialog, kLabel, "123"));
            GetDlgItemTextA(dialog, kLabel, text, sizeof text);
            after = text;
            // An id that is not in the template makes the write fail and the lookup give null.
            EXPECT_FALSE(SetDlgItemTextA(dialog, 777, "x"));
            EXPECT_EQ(GetDlgItem(dialog, 777), nullptr);
            EXPECT_EQ(GetDlgCtrlID(GetDlgItem(dialog, kCheck)), kCheck);
        }
        return FALSE;
    };
    Run({});
    EXPECT_EQ(before, "label");
    EXPECT_EQ(after, "123");
}

// --- The template text -------------------------------------------------------------

TEST(DialogTemplateText, ParsesHeaderControlsTextsAndStyles)
{
    lw::DialogTemplate t;
    std::string error;
    // An assertion, as the checks below mean nothing without a parsed template, and the message
    // shows which line was refused.
    ASSERT_TRUE(t.Parse(kTemplate, sizeof kTemplate - 1, &error)) << error;
    // Sizes and positions stay as the template writes them; parsing does not scale them to pixels.
    EXPECT_EQ(t.width, 200);
    EXPECT_EQ(t.height, 100);
    EXPECT_EQ(t.style, 0x80C800C8u);
    EXPECT_EQ(t.caption, "Dialog test");
    EXPECT_EQ(t.fontName, "MS Shell Dlg");
    EXPECT_EQ(t.fontPoints, 8);
    // The checks below index up to 8, so a wrong count has to stop the test here.
    ASSERT_EQ(t.controls.size(), 9u);
    const lw::DialogControlTemplate& slider = t.controls[1];
    EXPECT_EQ(slider.kind, lw::ControlKind::Trackbar);
    EXPECT_EQ(slider.style, WS_TABSTOP | lw::TBS_NOTICKS);
    // Exactly WS_GROUP: the parser adds no tab stop of its own to a radio button.
    EXPECT_EQ(t.controls[3].style, WS_GROUP);
    // The backslash and n of the template have become one real line break.
    EXPECT_EQ(t.controls[8].text, "Some shown text\nsecond line");
    EXPECT_EQ(t.controls[8].x, 140);
    EXPECT_EQ(t.controls[8].height, 20);
}

TEST(DialogTemplateText, RejectsMalformedTextNamingTheLine)
{
    struct Case {
        const char* text;
        const char* error;
    };
    // Lines count from 1. A missing DIALOG statement belongs to no line, so that message names
    // none. NOTICKS is refused on a STATIC though the trackbar of kTemplate has it, so the styles
    // allowed depend on the kind of control. A width of 0 is refused as well.
    const Case cases[] = {
        {"CAPTION \"x\"\n", "no DIALOG statement"},
        {"DIALOG 10 10\nCONTROL 1 SPINNER 0 0 1 1 \"\"\n", "line 2: unknown control kind SPINNER"},
        {"DIALOG 10 10\nCAPTION \"open\n", "line 2: unterminated string"},
        {"DIALOG 10 10\nCONTROL 1 STATIC 0 0 1 1 \"\" NOTICKS\n", "line 2: unknown style NOTICKS"},
        {"DIALOG 10 10\nCONTROL 1 STATIC 0 0 0 1 \"\"\n", "line 2: bad control position or size"},
        {"DIALOG 10 x\n", "line 1: DIALOG <width> <height> expected"},
        {"DIALOG 10 10\nCONTROL 1 STATIC 0 0 1 1 \"a\\q\"\n", "line 2: unknown escape \\q"},
        {"DIALOG 10 10\nWIDGET\n", "line 2: unknown statement WIDGET"},
    };
    for (const Case& c : cases) {
        lw::DialogTemplate t;
        std::string error;
        EXPECT_FALSE(t.Parse(c.text, std::strlen(c.text), &error)) << c.text;
        // The whole message is compared, so a change of wording in the parser has to be made here
        // too.
        EXPECT_EQ(error, c.error);
        // A template that failed to parse must not offer controls to a caller.
        EXPECT_TRUE(t.controls.empty());
    }
}

}  // namespace
