// The settings dialog run from the module's template through the platform, headless
// and scripted: what it shows from the file, what it saves, and every way of closing.
#include "support/ScriptedHost.h"

#include "plugin/PluginEntry.h"
#include "plugin/PluginSettings.h"
#include "plugin/SettingsDialog.h"

#include <lumor/GfxHooks.h>
#include <lumor/SettingsFile.h>
#include <lumor/WinHooks.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

namespace {

using lumortest::ScriptedHost;

// Sliders and labels pair up by position: 1003 with 1004 for the resolution, 1005 with 1006 for
// TimeRes, 1007 with 1008 for SpectRes, 1009 with 1012 for CamSpeed and 1019 with 1023 for
// CamFollowMusic. A label can differ from its slider's position when the stored value lies outside
// the slider's range.
constexpr int kSliders[] = {1003, 1005, 1007, 1009, 1019};
constexpr int kLabels[] = {1004, 1006, 1008, 1012, 1023};
// Radio button ids in ObjectType order.
constexpr int kRadios[] = {1010, 1011, 1013, 1016, 1017, 1020, 1014, 1015};

// The controls as the user sees them.
struct View {
    // Both maps are keyed by control id. The checked radios are kept as a list, so that none or
    // several being checked at once would show up in a comparison.
    std::map<int, INT_PTR> positions;
    std::map<int, std::string> labels;
    std::vector<int> checkedRadios;
    bool fullScreen = false;
    bool instancingShown = false;
    bool noInstancingShown = false;
};

// Asks the live controls, so it must run while the dialog still exists. The two info texts, 1021
// and 1022, are judged by visibility because both belong to the dialog whichever one applies.
View ReadView(HWND dialog)
{
    View view;
    for (int id : kSliders)
        view.positions[id] = SendDlgItemMessageA(dialog, id, TBM_GETPOS, 0, 0);
    for (int id : kLabels) {
        char text[64] = {};
        GetDlgItemTextA(dialog, id, text, sizeof text);
        view.labels[id] = text;
    }
    for (int id : kRadios) {
        if (IsDlgButtonChecked(dialog, id) == BST_CHECKED)
            view.checkedRadios.push_back(id);
    }
    view.fullScreen = IsDlgButtonChecked(dialog, 1018) == BST_CHECKED;
    view.instancingShown = IsWindowVisible(GetDlgItem(dialog, 1021)) != FALSE;
    view.noInstancingShown = IsWindowVisible(GetDlgItem(dialog, 1022)) != FALSE;
    return view;
}

// The view just before the dialog closes, read by a procedure wrapped around the real one.
View closingView;
// Tells a view that was really taken from an empty default one. Tests that open the dialog several
// times clear it before each round, or a view from an earlier round could pass for the current
// one.
bool viewTaken = false;

// Takes the view before passing the message on, because the real procedure may end the dialog
// while handling it. Only the low word of wParam is the command id; the high word carries a
// notification code. Scripted closing arrives here as one of these two commands as well, which the
// tests rely on when they assert viewTaken. Every message still reaches the real procedure, so its
// behaviour is unchanged.
INT_PTR ViewingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        closingView = ReadView(dialog);
        viewTaken = true;
    }
    return SettingsDialogProc(dialog, message, wParam, lParam);
}

// Builds one step of a dialog script. For a key the id argument is the key code and is copied to
// key; for other kinds key stays 0. Action(SetSlider, 1009, 77) thus gives id 1009, key 0 and
// value 77.
lw::DialogAction Action(lw::DialogAction::Kind kind, int id = 0, int value = 0)
{
    lw::DialogAction a;
    a.kind = kind;
    a.id = id;
    a.key = kind == lw::DialogAction::Key ? id : 0;
    a.value = value;
    return a;
}
const lw::DialogAction kClose = Action(lw::DialogAction::Close);
const lw::DialogAction kEscape = Action(lw::DialogAction::Key, VK_ESCAPE);

class SettingsDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The view variables are globals that outlive a test, so they are emptied here along with
        // switching the platform to headless mode.
        lw::SetHeadless(true);
        viewTaken = false;
        closingView = View();
    }
    void TearDown() override
    {
        // These settings belong to the platform layers and would carry over into the next test.
        // The idle hook matters most: tests install lambdas that hold references to their own
        // local vectors, which no longer exist once the test body has returned.
        lg::SetCapsProfile(lg::CapsProfile::Real);
        lw::SetModalIdleHook(nullptr);
        lw::SetDialogScript({});
    }

    // Writes the section header itself, so callers pass just "Key=value" lines, each ended by a
    // newline. Keys left out are absent from the file, and loading then keeps whatever value is in
    // memory.
    void WriteSettings(const std::string& keys) const
    {
        host.WriteSettingsFile("[Lumor]\n" + keys);
    }

    // Opens the dialog as OnConfig does, with the viewing procedure.
    INT_PTR RunDialog(std::vector<lw::DialogAction> script)
    {
        // The script has to be in place first, because DialogBoxParamA returns only when the
        // dialog has closed. For the same reason each script must end with a closing action. The
        // result is the value the dialog was ended with.
        lw::SetDialogScript(std::move(script));
        return DialogBoxParamA(host.Module()->moduleInstance, MAKEINTRESOURCEA(kSettingsDialogId),
                               host.Module()->parentWindow, ViewingProc, 0);
    }

    // Reads the file itself and not the settings in memory, so it proves that a save took place. A
    // missing key gives -12345, which no test writes or expects.
    int Saved(const char* key) const
    {
        return static_cast<int>(
            GetPrivateProfileIntA("Lumor", key, -12345, host.SettingsFile().c_str()));
    }

    ScriptedHost host;
};

// A size is found in the table only if width and height both match. 1280x960 and 1280x1024 share a
// width but stand at rows 3 and 4, and 1024x600 does not count as 1024x768. A size without a row
// leaves the slider at 0, where 640x480 also stands, yet its real value is shown and saved.
TEST_F(SettingsDialogTest, ResolutionFromTheFileMapsToItsRowElseIsShownAndKept)
{
    const struct {
        int width, height;
        INT_PTR position;
        const char* label;
        int savedWidth, savedHeight;
    } cases[] = {
        {1920, 1080, 0, "1920x1080", 1920, 1080}, {640, 480, 0, "640x480", 640, 480},
        {800, 600, 1, "800x600", 800, 600},       {1280, 960, 3, "1280x960", 1280, 960},
        {1280, 1024, 4, "1280x1024", 1280, 1024}, {1600, 1200, 5, "1600x1200", 1600, 1200},
        {1024, 600, 0, "1024x600", 1024, 600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        WriteSettings("ScreenX=" + std::to_string(c.width) +
                      "\nScreenY=" + std::to_string(c.height) + "\n");
        viewTaken = false;
        EXPECT_EQ(RunDialog({kClose}), 1);
        ASSERT_TRUE(viewTaken);
        EXPECT_EQ(closingView.positions[1003], c.position);
        EXPECT_EQ(closingView.labels[1004], c.label);
        EXPECT_EQ(Saved(LUMOR_KEY_SCREEN_X), c.savedWidth);
        EXPECT_EQ(Saved(LUMOR_KEY_SCREEN_Y), c.savedHeight);
    }
}

TEST_F(SettingsDialogTest, AnUntabledSizeGivesWayToTheRowTheSliderIsMovedTo)
{
    // 1280x720 has no row. Moving the slider to row 2 must replace width and height together,
    // giving 1024x768 and not a mixture such as 1024x720.
    WriteSettings("ScreenX=1280\nScreenY=720\n");
    EXPECT_EQ(RunDialog({Action(lw::DialogAction::SetSlider, 1003, 2), kClose}), 1);
    ASSERT_TRUE(viewTaken);
    EXPECT_EQ(closingView.labels[1004], "1024x768");
    EXPECT_EQ(Saved(LUMOR_KEY_SCREEN_X), 1024);
    EXPECT_EQ(Saved(LUMOR_KEY_SCREEN_Y), 768);
}

TEST_F(SettingsDialogTest, ValuesOutsideTheRangesAreShownAndKeptUnlessMoved)
{
    // TimeRes 200 puts its slider at the upper end, 130, and SpectRes 5 puts its own at the lower
    // end, 20. ObjType 9 matches none of the eight radios, so none is checked. Saving must take
    // the stored values and not the slider positions: had it read the sliders back, 200 would turn
    // into 130 without the user touching anything.
    WriteSettings(
        "TimeRes=200\nSpectRes=5\nObjType=9\nCamSpeed=100\nCamFollowMusic=0\nFullScreen=1\n");
    EXPECT_EQ(RunDialog({kClose}), 1);
    ASSERT_TRUE(viewTaken);
    // The sliders stand at the ends of their ranges; the labels tell the real values.
    EXPECT_EQ(closingView.positions[1005], 130);
    EXPECT_EQ(closingView.labels[1006], "200");
    EXPECT_EQ(closingView.positions[1007], 20);
    EXPECT_EQ(closingView.labels[1008], "5");
    EXPECT_EQ(closingView.labels[1012], "100");
    EXPECT_EQ(closingView.labels[1023], "0");
    EXPECT_TRUE(closingView.checkedRadios.empty());
    EXPECT_TRUE(closingView.fullScreen);
    EXPECT_EQ(Saved(LUMOR_KEY_TIME_RES), 200);
    EXPECT_EQ(Saved(LUMOR_KEY_SPECT_RES), 5);
    EXPECT_EQ(Saved(LUMOR_KEY_OBJ_TYPE), 9);
    EXPECT_EQ(Saved(LUMOR_KEY_FULL_SCREEN), 1);
}

TEST_F(SettingsDialogTest, EveryWayOfClosingSavesTheChangesAndEndsWithOne)
{
    // There is no way to cancel: Escape and the close action keep the changes just as Return and
    // the OK button do.
    const lw::DialogAction closings[] = {kEscape, kClose, Action(lw::DialogAction::Key, VK_RETURN),
                                         Action(lw::DialogAction::Click, IDOK)};
    for (const lw::DialogAction& closing : closings) {
        SCOPED_TRACE(closing.kind == lw::DialogAction::Key ? "key " + std::to_string(closing.key)
                                                           : "click/close");
        // Rewritten for each way of closing because the click on 1018 toggles. Starting from the 1
        // saved in the round before, the same click would switch full screen off again.
        WriteSettings("ScreenX=800\nScreenY=600\nTimeRes=60\nObjType=3\nFullScreen=0\n");
        lw::SetDialogScript({Action(lw::DialogAction::SetSlider, 1009, 77),
                             Action(lw::DialogAction::SetSlider, 1003, 3),
                             Action(lw::DialogAction::SetSlider, 1005, 25),
                             Action(lw::DialogAction::Click, 1014),
                             Action(lw::DialogAction::Click, 1018), closing});
        // Through the host's configuration command, as a user would open it.
        EXPECT_EQ(host.Config(), 1);
        EXPECT_EQ(Saved(LUMOR_KEY_CAM_SPEED), 77);
        // Slider 1003 was moved to row 3, which is 1280x960.
        EXPECT_EQ(Saved(LUMOR_KEY_SCREEN_X), 1280);
        EXPECT_EQ(Saved(LUMOR_KEY_SCREEN_Y), 960);
        EXPECT_EQ(Saved(LUMOR_KEY_TIME_RES), 25);
        // Button 1014 stands at index 6 of kRadios, hence type 6.
        EXPECT_EQ(Saved(LUMOR_KEY_OBJ_TYPE), 6);
        EXPECT_EQ(Saved(LUMOR_KEY_FULL_SCREEN), 1);
        EXPECT_EQ(Settings().CamSpeed, 77);
    }
}

TEST_F(SettingsDialogTest, AReadOnlyFileStaysAsItWasAndTheDialogStillCloses)
{
    WriteSettings("CamSpeed=10\n");
    const std::string before = host.ReadSettingsFile();
    chmod(host.SettingsFile().c_str(), 0444);
    // A failed save is silent: the dialog still ends with 1, the file keeps its bytes and no
    // message box appears.
    EXPECT_EQ(RunDialog({Action(lw::DialogAction::SetSlider, 1009, 77), kClose}), 1);
    EXPECT_EQ(host.ReadSettingsFile(), before);
    EXPECT_EQ(Settings().CamSpeed, 77);  // the change holds in memory for this run
    EXPECT_TRUE(lw::MessageBoxLog().empty());
}

TEST_F(SettingsDialogTest, MovesRewriteTheirLabelsAndSettingsAtOnce)
{
    std::vector<std::string> labels;
    std::vector<int> values;
    // The hook samples the dialog while it is still open. It is given no handle, so it finds the
    // dialog as the parent of the control that has the focus. Label and setting are taken in the
    // same call, which shows that a move changes both without waiting for the dialog to close.
    lw::SetModalIdleHook([&] {
        const HWND dialog = GetParent(GetFocus());
        char text[64] = {};
        GetDlgItemTextA(dialog, 1023, text, sizeof text);
        labels.push_back(text);
        values.push_back(Settings().CamFollowMusic);
    });
    WriteSettings("CamFollowMusic=40\n");
    RunDialog({Action(lw::DialogAction::SetSlider, 1019, 90),
               Action(lw::DialogAction::SetSlider, 1019, 3), kEscape});
    // The hook may also run after the two moves, so more samples are allowed and only the first
    // two are compared.
    ASSERT_GE(labels.size(), 2u);
    EXPECT_EQ(labels[0], "90");
    EXPECT_EQ(labels[1], "3");
    EXPECT_EQ(values[0], 90);
    EXPECT_EQ(values[1], 3);
    EXPECT_EQ(Saved(LUMOR_KEY_CAM_FOLLOW_MUSIC), 3);
}

TEST_F(SettingsDialogTest, RadioButtonsSetTheirObjectType)
{
    std::vector<int> types;
    lw::SetModalIdleHook([&] { types.push_back(Settings().ObjType); });
    // The buttons are clicked in kRadios order, so the sample after click i must be i. The file
    // starts at type 3, so the first sample, 0, can come only from a click.
    std::vector<lw::DialogAction> script;
    for (int id : kRadios)
        script.push_back(Action(lw::DialogAction::Click, id));
    script.push_back(kEscape);
    WriteSettings("ObjType=3\n");
    RunDialog(script);
    ASSERT_GE(types.size(), 8u);
    // Drops samples taken after the eight clicks, such as those around closing.
    types.resize(8);
    EXPECT_EQ(types, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    // Only the last one clicked stays checked.
    EXPECT_EQ(closingView.checkedRadios, std::vector<int>{1015});
    EXPECT_EQ(Saved(LUMOR_KEY_OBJ_TYPE), 7);
}

TEST_F(SettingsDialogTest, ExactlyOneInfoTextTellsWhetherInstancingWorks)
{
    const struct {
        lg::CapsProfile profile;
        bool instancing;
    } cases[] = {
        {lg::CapsProfile::Real, true},
        {lg::CapsProfile::Vs20WithInst, true},
        {lg::CapsProfile::Vs20NoInst, false},
    };
    for (const auto& c : cases) {
        // The profile has to be chosen before the dialog opens, so that the dialog finds it when
        // deciding which text to show. Checking both texts against the same flag rules out both
        // showing, or neither.
        lg::SetCapsProfile(c.profile);
        viewTaken = false;
        RunDialog({kClose});
        ASSERT_TRUE(viewTaken);
        EXPECT_EQ(closingView.instancingShown, c.instancing);
        EXPECT_EQ(closingView.noInstancingShown, !c.instancing);
    }
}

TEST_F(SettingsDialogTest, OtherMessagesAreLeftToThePlatform)
{
    // A dialog procedure returns 0 for a message it did not handle, and the platform then does its
    // default work. The second call uses a command id that belongs to none of the controls used
    // here.
    EXPECT_EQ(SettingsDialogProc(nullptr, WM_PAINT, 0, 0), 0);
    EXPECT_EQ(SettingsDialogProc(nullptr, WM_COMMAND, 4242, 0), 0);
}

}  // namespace
