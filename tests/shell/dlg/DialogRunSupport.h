// A dialog run the way the program runs one: the main window over a display
// backend, the dialog layer attached to its pump, the screen bitmap and a
// skin and fonts to draw with, and a script of input that the modal loop's
// idle hook plays one step per pass on a clock the test owns.
#pragma once
#include "host/HostThread.h"
#include "host/HostVideo.h"
#include "kavel/graphics/KDraw.h"
#include "shell/appaddex.h"
#include "shell/dlg/button.h"
#include "shell/dlg/ctrldraw.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/redraw.h"
#include "shell/dlg/skin.h"
#include "shell/dlg/timer.h"
#include "shell/gds/effects.h"
#include "shell/gds/image.h"
#include "shell/gds/palette.h"
#include "shell/modeloop.h"
#include "shell/window.h"
#include "tests/shell/dlg/DlgTestSupport.h"
#include "tests/support/TestHome.h"
#include "tools/Datakit.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace dlgrun {

inline uint32_t gNow = 10000;
inline std::vector<std::function<void()>> gScript;
inline size_t gStep = 0;
inline uint32_t gPasses = 0;
constexpr uint32_t kMaxPasses = 500;
constexpr uint8_t kDialogBackground = 201;

// One step per pass; past the end the clock runs on, and a dialog that will
// not close is closed so that a failing test ends.
inline void PlayScript() {
    ++gPasses;
    if (gStep < gScript.size()) {
        gScript[gStep++]();
        return;
    }
    gNow += 10;
    if (gPasses > kMaxPasses && OpenDialogs) {
        ADD_FAILURE() << "the dialog did not close";
        DlgClose(OpenDialogs);
    }
}

inline void Click(int32_t x, int32_t y) {
    host::DeliverMouseMove(x, y);
    host::DeliverMouseButton(0, true, x, y);
    host::DeliverMouseButton(0, false, x, y);
}

inline void Key(uint32_t virtualKey, bool shift = false) {
    if (shift)
        host::DeliverKey(host::kVkShift, true, false);
    host::DeliverKey(virtualKey, true, false);
    host::DeliverKey(virtualKey, false, false);
    if (shift)
        host::DeliverKey(host::kVkShift, false, false);
}

// Everything a dialog run needs, set up on a backend ("headless" or "sdl")
// and taken down again.
class DialogRun {
  public:
    // False when the display cannot be opened on the backend.
    bool Start(const char* backend) {
        setenv("KORVANTIS_VIDEO", backend, 1);
        host::VideoResetBackend();
        host::SetTickSource([] { return gNow; });
        host::ClearMessageQueue();
        ResetMainWindowForTesting();
        gScript.clear();
        gStep = 0;
        gPasses = 0;
        AppMode = kAppModeMenus;
        InitScreenLayers();
        screen_.assign(size_t(kScreenWidth) * kScreenHeight, 0);
        ScreenBitmap.bits = screen_.data();
        PaletteFadedOut = 0;
        Gamma = 100;
        dlgtest::InstallTestFonts();
        EffectsInit(nullptr, tools::DatakitGamePalette().data());
        dlgtest::SkinFiles()["skin\\run.grp"] = dlgtest::SkinBytes(tools::DatakitSkinFrames(0));
        DlgLoadSkin(__LINE__, __FILE__, "skin\\run.grp", dlgtest::LoadSkinFile);
        DlgInit();
        UiColours[kUiBackground] = kDialogBackground;
        DialogTarget = &ScreenBitmap;
        CreateMainWindow();
        if (!host::VideoOpen(MainWindow, kScreenWidth, kScreenHeight, 8, false))
            return false;
        const host::SurfaceId primary = host::VideoCreatePrimary(false, nullptr);
        KDrawSetObjects(MainWindow, KDRAW_HOST_DISPLAY, primary, 0, 0, 0, KDRAW_HOST_PALETTE, 0);
        const std::vector<PALETTEENTRY> palette = tools::DatakitGamePalette();
        KDrawUpdatePalette(0, 256, palette.data(), 1);
        KDrawClearSurface(0);
        ModalIdleHook = PlayScript;
        return true;
    }
    void Stop() {
        while (OpenDialogs)
            DlgClose(OpenDialogs);
        DlgClosePending();
        ModalIdleHook = nullptr;
        UiSoundHook = nullptr;
        DlgShutdown();
        DialogTarget = nullptr;
        EffectsFree();
        dlgtest::FreeTestFonts();
        ResetExitCallbacksForTesting();
        FreeScreenLayers();
        ScreenBitmap.bits = nullptr;
        DrawTarget = nullptr;
        PaletteFadedOut = 1;
        SetRepaintDialogsHook(nullptr);
        SetRefreshScreenHook(nullptr);
        KDrawSetObjects(0, 0, 0, 0, 0, 0, 0, 0);
        host::VideoClose();
        ResetMainWindowForTesting();
        ResetDlgEventForTesting();
        ResetDlgModalForTesting();
        host::ClearMessageQueue();
        host::SetTickSource(nullptr);
    }

  private:
    std::vector<uint8_t> screen_;
};

// Loads a dialog made by the dialog builder; the life cycle frees it.
inline _CTRL* Load(const std::string& text) {
    const std::vector<uint8_t> bytes = dlgtest::BuildResource(text);
    const char* why = nullptr;
    _CTRL* dialog = DlgInitControls(bytes.data(), uint32_t(bytes.size()), dlgtest::FakePictureLoader,
                                    __FILE__, __LINE__, &why);
    EXPECT_NE(dialog, nullptr) << (why ? why : "");
    return dialog;
}

class DialogRunTest : public testsupport::HomeTest {
  protected:
    void SetUp() override { opened = run.Start("headless"); }
    void TearDown() override {
        run.Stop();
        EXPECT_EQ(ActiveTimers, nullptr) << "every timer went with its dialog";
    }
    static _CTRL* Load(const std::string& text) { return dlgrun::Load(text); }

    DialogRun run;
    bool opened = false;
};

} // namespace dlgrun
