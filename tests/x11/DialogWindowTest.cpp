// The settings dialog opened with F1 from a playing window, under a window manager: the
// kind of window it is, and the pointer over it when the visualization is full screen.
#include "X11Test.h"

#include <lumor/SettingsFile.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kFace = 0xF0F0F0;  // the dialog's background

class X11Dialog : public X11Test {
protected:
    // The screen once the dialog's light face is drawn to its foot: its window starts
    // with whatever lay beneath, and grows by the note line after its first frame.
    XImageRgba ShotOnceDrawn(XWindowId dialog)
    {
        XImageRgba shot;
        session_->WaitUntil([&] {
            const XImageRgba face = session_->Screenshot(dialog);
            auto light = [&](int y, int h) {
                return face.width * h - face.CountUnlike(0, y, face.width, h, kFace);
            };
            if (face.Empty() || light(0, face.height) < face.width * face.height / 2 ||
                light(face.height - 6, 6) < face.width * 3)
                return false;
            shot = session_->Screenshot();
            return true;
        });
        return shot.Empty() ? session_->Screenshot() : shot;
    }
};

bool Has(const std::vector<std::string>& atoms, const std::string& atom)
{
    return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

TEST_F(X11Dialog, IsAModalDialogForThePlayersWindowWithoutMinimizeOrMaximize)
{
    X11Player player = Play(WriteTone("tone.wav", 60), "[Lumor]\nFullScreen=0\n");
    const XWindowId frame = session_->WaitForWindow(player.Pid(), "tone.wav");
    ASSERT_NE(frame, 0u);
    ASSERT_TRUE(session_->Focus(frame));
    session_->Key("F1");
    const XWindowId dialog = session_->WaitForWindow(player.Pid(), "Settings");
    ASSERT_NE(dialog, 0u) << "F1 opened no dialog";

    EXPECT_TRUE(
        Has(session_->AtomsOf(dialog, "_NET_WM_WINDOW_TYPE"), "_NET_WM_WINDOW_TYPE_DIALOG"));
    EXPECT_TRUE(Has(session_->AtomsOf(dialog, "_NET_WM_STATE"), "_NET_WM_STATE_MODAL"));
    EXPECT_EQ(session_->TransientFor(dialog), frame);
    // Asked of every window manager: functions move and close only; decorations border,
    // title and menu, so no minimize or maximize button.
    EXPECT_EQ(session_->CardinalsOf(dialog, "_MOTIF_WM_HINTS"),
              (std::vector<long>{0x3, 0x24, 0x1a, 0, 0}));
    // What this window manager then allows. Openbox keeps minimize for every window but
    // menus and toolbars, whatever the window asks.
    std::vector<std::string> actions;
    session_->WaitUntil([&] {
        actions = session_->AtomsOf(dialog, "_NET_WM_ALLOWED_ACTIONS");
        return Has(actions, "_NET_WM_ACTION_CLOSE");
    });
    EXPECT_TRUE(Has(actions, "_NET_WM_ACTION_CLOSE"));
    EXPECT_TRUE(Has(actions, "_NET_WM_ACTION_MOVE"));
    for (const char* absent :
         {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE"})
        EXPECT_FALSE(Has(actions, absent)) << absent;
    session_->Save(ShotOnceDrawn(dialog), "dialog");

    // Real keys: from OK past the three sliders to the shape group, which stands at the
    // checked Chamfer Box; the right arrow checks the next in the group, Chamfer City.
    ASSERT_TRUE(session_->Focus(dialog));
    for (int i = 0; i < 4; ++i)
        session_->Key("Tab");
    session_->Key("Right");
    session_->Key("Escape");
    EXPECT_TRUE(session_->WaitUntil([&] { return session_->Windows(player.Pid()).size() == 1; }))
        << "Escape left the dialog open";
    // The dialog saves into the run's private settings; what it changed reaches this file
    // once it has closed.
    EXPECT_TRUE(session_->WaitUntil([&] {
        return ReadFile(lumor_.Dir() / "plugin" / LUMOR_SETTINGS_FILE_NAME)
                   .find(LUMOR_KEY_OBJ_TYPE "=4") != std::string::npos;
    })) << ReadFile(lumor_.Dir() / "plugin" / LUMOR_SETTINGS_FILE_NAME);
    Quit(player, frame);
}

TEST_F(X11Dialog, OnItsOwnItIsADialogOfNoWindowAndSavesOnEscape)
{
    const std::string plugin = X11Session::PrivatePlugin(lumor_, "[Lumor]\nObjType=3\n").string();
    X11Player config = session_->Start(lumor_, {"config", "--plugin", plugin});
    const XWindowId dialog = session_->WaitForWindow(config.Pid(), "Settings");
    ASSERT_NE(dialog, 0u) << "lumor config opened no dialog";
    EXPECT_TRUE(
        Has(session_->AtomsOf(dialog, "_NET_WM_WINDOW_TYPE"), "_NET_WM_WINDOW_TYPE_DIALOG"));
    EXPECT_EQ(session_->TransientFor(dialog), 0u) << "transient for a window nobody sees";
    session_->Save(ShotOnceDrawn(dialog), "config");
    ASSERT_TRUE(session_->Focus(dialog));
    session_->Key("Escape");
    const LumorResult result = config.Stop(15000);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(
        ReadFile(lumor_.Dir() / "plugin" / LUMOR_SETTINGS_FILE_NAME).find(LUMOR_KEY_OBJ_TYPE "=3"),
        std::string::npos);
}

TEST_F(X11Dialog, InFullScreenThePointerIsHiddenOverTheVisualizationOnly)
{
    X11Player player =
        Play(WriteTone("tone.wav", 60), "[Lumor]\nScreenX=640\nScreenY=480\nFullScreen=1\n");
    XWindowId output = 0;
    session_->WaitUntil(
        [&] {
            for (XWindowId window : session_->Windows(player.Pid())) {
                if (Has(session_->AtomsOf(window, "_NET_WM_STATE"), "_NET_WM_STATE_FULLSCREEN"))
                    output = window;
            }
            return output != 0;
        },
        30000);
    ASSERT_NE(output, 0u) << "no full-screen window";
    auto pointerShown = [&] { return session_->PointerImage().opaquePixels > 0; };
    // The picture first, as a person would see it before pressing F1.
    EXPECT_TRUE(session_->WaitUntil(
        [&] {
            const XImageRgba screen = session_->Screenshot();
            return screen.CountUnlike(0, 0, screen.width, screen.height, 0x000000) >
                   screen.width * screen.height / 20;
        },
        30000))
        << "the visualization draws nothing";

    session_->MovePointer(session_->Width() / 2, session_->Height() / 2);
    EXPECT_TRUE(session_->WaitUntil([&] { return !pointerShown(); }))
        << "the pointer shows over the visualization";

    ASSERT_TRUE(session_->Focus(output));
    session_->Key("F1");
    const XWindowId dialog = session_->WaitForWindow(player.Pid(), "Settings");
    ASSERT_NE(dialog, 0u) << "F1 opened no dialog";
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    ASSERT_TRUE(session_->Geometry(dialog, x, y, w, h));
    // A point of the dialog's face away from its controls: below the title bar's edge.
    session_->MovePointer(x + w - 4, y + 4);
    EXPECT_TRUE(session_->WaitUntil([&] { return session_->ClientUnderPointer() == dialog; }))
        << "the dialog is not above the full-screen window";
    EXPECT_TRUE(session_->WaitUntil(pointerShown)) << "no pointer over the dialog";
    XImageRgba shot = ShotOnceDrawn(dialog);
    session_->PointerImage().DrawInto(shot);
    session_->Save(shot, "pointer-over-dialog");

    // Back over the visualization, beside the dialog.
    session_->MovePointer(std::max(2, x - 40), std::max(2, y - 40));
    EXPECT_TRUE(session_->WaitUntil([&] { return !pointerShown(); }))
        << "the pointer stays over the visualization";

    ASSERT_TRUE(session_->Focus(dialog));
    session_->Key("Escape");
    EXPECT_TRUE(session_->WaitUntil([&] { return session_->Windows(player.Pid()).size() <= 2; }));
    Quit(player, output);
}

}  // namespace
