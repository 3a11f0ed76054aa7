// The install's controls dialog ("rez\controls.bin") in a real window on an
// X server of the test's own, driven by a real keyboard and mouse: xdotool
// types into the edit field (characters outside ASCII included, which must
// arrive in the game's code page), clicks and drags the scroll bar, clicks a
// list row, and opens the combo box and chooses an item with the mouse. Each
// step waits for its effect with a generous deadline, so that a loaded
// machine only makes the test slower. The run happens in a child process
// (SDL's libraries keep memory to the end of the process). Skipped where
// Xvfb, xdotool or SDL's X11 driver is missing.
#include "host/HostLocale.h"
#include "host/HostSystem.h"
#include "kavel/core/KFile.h"
#include "kavel/core/KMem.h"
#include "shell/dlg/combo.h"
#include "shell/dlg/edit.h"
#include "shell/dlg/lbox.h"
#include "shell/dlg/scrlbar.h"
#include "shell/gamedata.h"
#include "tests/shell/dlg/ControlTestSupport.h"
#include "tests/shell/dlg/DialogRunSupport.h"
#include "tests/support/XvfbSupport.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace {

constexpr auto kStepDeadline = std::chrono::seconds(60);
// How long a repeatable step waits before it acts again. An event sent while
// the window is still being mapped, or while the server is starved by a busy
// machine, can be lost; a step whose action is harmless to repeat (a move, a
// click that only sets what it sets) sends it again rather than failing.
constexpr auto kRepeatAfter = std::chrono::seconds(3);

// One step of the run: what is done, and what shows it took effect. A step
// that is not repeatable acts once.
struct Step {
    const char* what;
    std::function<void()> act;
    std::function<bool()> done;
    bool repeatable = false;
};

// Starts xdotool on the server of the run, with a UTF-8 locale so that it
// reads the characters to type as such. It runs beside the dialog's pump:
// a character outside the keyboard map is typed through a key mapped to it
// only while xdotool runs, and must be looked up meanwhile.
void Xdotool(const std::string& arguments, const std::string& output = "/dev/null") {
    std::system(("(LC_ALL=C.UTF-8 xdotool " + arguments + " >" + output + " 2>/dev/null &)").c_str());
}

struct RealInputRun {
    std::vector<Step> steps;
    size_t current = 0;
    bool started = false;
    std::chrono::steady_clock::time_point since;
    std::chrono::steady_clock::time_point lastAct;
    int failedStep = -1;

    // One pass of the modal loop: the clock moves on, the current step is
    // done once and then watched until it shows its effect.
    void Pass() {
        dlgrun::gNow += 10;
        if (current >= steps.size() || failedStep >= 0)
            return;
        if (!started) {
            started = true;
            since = std::chrono::steady_clock::now();
            lastAct = since;
            steps[current].act();
        }
        const auto now = std::chrono::steady_clock::now();
        if (steps[current].done()) {
            ++current;
            started = false;
        } else if (now - since > kStepDeadline) {
            failedStep = int(current);
            std::fprintf(stderr, "step %zu (%s) showed no effect\n", current, steps[current].what);
            while (OpenDialogs)
                DlgClose(OpenDialogs);
        } else if (steps[current].repeatable && now - lastAct > kRepeatAfter) {
            lastAct = now;
            steps[current].act();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
};

RealInputRun* gRun = nullptr;

// 0 when every step took effect and the dialog closed with OK; 10 + the step
// that did not; 1 when the dialog would not load; 2 when the window was not
// found.
int DriveControlsInRealWindow(const std::string& homePath) {
    host::SetAnsiCodePage(1252);
    dlgrun::DialogRun run;
    if (!run.Start("sdl") || host::VideoBackendName() != "sdl")
        return testsupport::kRunSkipped;
    std::string error;
    HKARCHIVE archive = nullptr;
    if (!tools::WriteDatakit(homePath, error) ||
        KFileOpenArchive((homePath + "Korvdat.grv").c_str(), 2000, 0, &archive) != 1)
        return 1;
    uint32_t size = 0;
    void* block = LoadDataFile("rez\\controls.bin", &size, __FILE__, __LINE__);
    _CTRL* dialog = DlgInitControls(block, size, dlgtest::FakePictureLoader, __FILE__, __LINE__);
    KMEM_FREE(block);
    if (!dialog)
        return 1;
    _CTRL* edit = DlgFindControl(dialog, 1);
    _CTRL* bar = DlgFindControl(dialog, 2);
    _CTRL* list = DlgFindControl(dialog, 3);
    _CTRL* combo = DlgFindControl(dialog, 4);

    // The window's id on the server, and the places of the controls in it
    // (the dialog is centred when it opens).
    std::string window;
    const std::string idFile = homePath + "window.id";
    auto at = [&](int32_t x, int32_t y) {
        return "mousemove --window " + window + " " + std::to_string(dialog->left + x) + " " +
               std::to_string(dialog->top + y);
    };
    auto thumbY = [&] {
        return bar->top + SkinMetrics[uint32_t(SkinMetric::VArrowHeight)] + 2 + ScrollBarThumbPos(bar) +
               SkinMetrics[uint32_t(SkinMetric::ThumbHeight)] / 2;
    };
    auto comboRowY = [&](int32_t item) {
        const int32_t h = combo->list.rowHeight;
        return combo->list.closedTop + (item + 1) * h + h / 2;
    };
    int16_t clickedValue = 0;
    RealInputRun script;
    script.steps = {
        {"find the window",
         [&] {
             ctrltest::FillControlsDialogLists(list, combo);
             std::remove(idFile.c_str());
             Xdotool("search --sync --onlyvisible --name '^Korvantis$'", idFile);
         },
         [&] {
             window = testsupport::FirstWordOf(idFile);
             return !window.empty();
         }},
        // The edit field holds the focus when the dialog opens: the focus goes
        // to the list first, so that only the click itself brings it back
        // (else the click could land after the first typed character and
        // put the caret before it).
        {"click the edit field",
         [&] {
             DlgSetFocus(list);
             Xdotool(at(30, 25) + " click 1");
         },
         [&] { return dialog->dialog.focus == edit; }, true},
        {"type", [&] { Xdotool("type --delay 80 'H\xC3\xA9\xE2\x82\xAC!'"); },
         [&] { return std::string(edit->text) == "H\xE9\x80!"; }},
        {"backspace", [&] { Xdotool("key --delay 80 BackSpace"); },
         [&] { return std::string(edit->text) == "H\xE9\x80"; }},
        {"move the mouse to end typing", [&] { Xdotool(at(250, 180)); }, [&] { return !edit->edit.typing; },
         true},
        {"click the bar's bottom arrow", [&] { Xdotool(at(bar->left + 7, bar->bottom - 3) + " click 1"); },
         [&] {
             clickedValue = bar->scroll.value;
             return clickedValue >= 1 && !(bar->flags & kScrollHeldMask);
         }},
        {"press the thumb", [&] { Xdotool(at(bar->left + 7, thumbY()) + " mousedown 1"); },
         [&] { return (bar->flags & kScrollHeldThumb) != 0; }},
        {"drag the thumb to the end", [&] { Xdotool(at(bar->left + 7, bar->bottom + 40)); },
         [&] { return bar->scroll.value == 10; }, true},
        {"release the thumb", [&] { Xdotool("mouseup 1"); },
         [&] { return !(bar->flags & kScrollHeldMask) && bar->scroll.value == 10; }},
        {"click the third row",
         [&] {
             const int32_t h = list->list.rowHeight;
             Xdotool(at(60, list->top + 2 * h + h / 2) + " click 1");
         },
         [&] { return list->list.selection == 2; }, true},
        {"press the combo box", [&] { Xdotool(at(60, combo->list.closedTop + 5) + " mousedown 1"); },
         [&] { return OpenComboBox == combo; }},
        {"move to its third item", [&] { Xdotool(at(60, comboRowY(2))); },
         [&] { return combo->list.hotRow == 2; }, true},
        {"release over it", [&] { Xdotool("mouseup 1"); },
         [&] { return OpenComboBox == nullptr && combo->list.selection == 2; }},
        {"click OK", [&] { Xdotool(at(340, 265) + " click 1"); }, [] { return false; }},
    };
    gRun = &script;
    ModalIdleHook = [] { gRun->Pass(); };
    const int32_t result = DlgRunModal(dialog, nullptr);
    gRun = nullptr;
    const int failed = script.failedStep;
    run.Stop();
    KFileCloseArchive(archive);
    KFileDestroy();
    if (window.empty())
        return 2;
    if (failed >= 0)
        return 10 + failed;
    // Every step but the last had its effect; the last ends the dialog.
    return result == kCtrlIdDefault && script.current + 1 == script.steps.size() ? 0 : 3;
}

TEST(SdlInputTest, ARealKeyboardAndMouseDriveEveryControl) {
    if (!testsupport::CommandExists("Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed";
    if (!testsupport::CommandExists("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    testsupport::TestHome home;
    testsupport::XvfbServer server(home);
    ASSERT_TRUE(server.Start()) << "Xvfb did not start";
    const std::string homePath = home.Path();
    const int result = server.RunOnIt([&] { return DriveControlsInRealWindow(homePath); });
    server.Stop();
    if (result == testsupport::kRunSkipped)
        GTEST_SKIP() << "SDL could not open a window on Xvfb";
    EXPECT_EQ(result, 0) << "1: not loaded, 2: window not found, 3: OK did not close it, 70: the run hung, "
                            "10 + n: step n showed no effect (see its line above)";
}

} // namespace
