// Dialogs made by the dialog builder run modally on the headless display with
// scripted input: focus moved with Tab, buttons pressed with the mouse, Enter
// and Escape, controls shown by the show-delay timer, and the result each
// way of closing gives. Then the life cycle's own cases: parking, closing
// twice, two modeless dialogs, centring.
#include "tests/shell/dlg/DialogRunSupport.h"

#include <string>
#include <vector>

namespace {

using dlgrun::Click;
using dlgrun::gNow;
using dlgrun::gScript;
using dlgrun::Key;

// At (170, 140), 300 x 200: children are placed relative to it.
const char kDialog[] = R"(dialog pos 170,140 size 300,200 flags visible
button id 5 rect 20,20,119,49 text "Other" flags visible|interactive
defbutton id -2 rect 20,150,119,179 text "OK" flags visible|interactive
button id -3 rect 180,150,279,179 text "Cancel" flags visible|interactive
check id 6 rect 20,60,139,79 text "Remember" flags visible|interactive
ltext id 7 rect 150,20,279,49 text "Later" flags visible delay 250
)";
// Points near the middle of each button, written as the dialog's origin plus an offset inside it.
// OK spans x 20 to 119 and y 150 to 179, so its point is 170 + 70 = 240 and 140 + 165 = 305.
constexpr int32_t kOkX = 170 + 70, kOkY = 140 + 165;
constexpr int32_t kCancelX = 170 + 230, kCancelY = 140 + 165;
constexpr int32_t kOtherX = 170 + 70, kOtherY = 140 + 35;

// Sound codes in the order the controls asked for them. Cleared before each test.
std::vector<uint32_t> gSounds;

class ModalDialogTest : public dlgrun::DialogRunTest {
  protected:
    void SetUp() override {
        DialogRunTest::SetUp();
        // A failed assertion in the base SetUp returns only from that function, so the flag is
        // checked here to stop this one too.
        ASSERT_TRUE(opened);
        gSounds.clear();
        UiSoundHook = [](uint32_t code) { gSounds.push_back(code); };
        dialog = Load(kDialog);
        ASSERT_NE(dialog, nullptr);
    }
    _CTRL* Child(int16_t id) const { return DlgFindControl(dialog, id); }
    // Gives 0 when nothing has the focus, which no control in kDialog uses as its id.
    int16_t FocusId() const { return dialog->dialog.focus ? dialog->dialog.focus->id : 0; }
    _CTRL* dialog = nullptr;
};

// Each step notes the focus before it sends its own key, so an entry shows the effect of the step
// before. The focus starts on Other, Tab goes to OK, Shift+Tab back to Other, and Tab to OK again,
// where Enter presses it.
TEST_F(ModalDialogTest, TabMovesTheFocusAndEnterPressesTheFocusedButton) {
    std::vector<int16_t> focus;
    bool pressedWhileOpen = false;
    gScript = {
        [&] {
            focus.push_back(FocusId());
            Key(host::kVkTab);
        },
        [&] {
            focus.push_back(FocusId());
            Key(host::kVkTab, true);
        },
        [&] {
            focus.push_back(FocusId());
            Key(host::kVkTab);
        },
        [&] {
            focus.push_back(FocusId());
            Key(host::kVkReturn);
        },
        [&] {
            // The press shows for 30 ms before the click.
            pressedWhileOpen = DlgIsOpen(dialog) && (Child(kCtrlIdDefault)->flags & kCtrlPressed);
            // gNow is the clock the dialog timers see. Moving it by 100 passes the 30 ms of the
            // shown press, and the click follows.
            gNow += 100;
        },
    };
    EXPECT_EQ(DlgRunModal(dialog, nullptr), kCtrlIdDefault);
    // The chain's order: Other, OK, Cancel, Remember; Shift goes back.
    EXPECT_EQ(focus, (std::vector<int16_t>{5, kCtrlIdDefault, 5, kCtrlIdDefault}));
    EXPECT_TRUE(pressedWhileOpen);
    EXPECT_EQ(OpenDialogs, nullptr);
    EXPECT_EQ(OpenDialogCount, 0);
}

TEST_F(ModalDialogTest, EnterOnAnyOtherFocusPressesTheDefaultButton) {
    // Shift+Tab from the first control wraps round to the last one that takes the focus. That is
    // the check box, since the text behind it is not interactive.
    gScript = {[&] {
                   Key(host::kVkTab, true); // to Remember, a check box
               },
               [&] {
                   EXPECT_EQ(FocusId(), 6);
                   Key(host::kVkReturn);
               },
               [&] { gNow += 100; }};
    EXPECT_EQ(DlgRunModal(dialog, nullptr), kCtrlIdDefault);
}

TEST_F(ModalDialogTest, EscapePressesTheCancelButton) {
    gScript = {[&] { Key(host::kVkEscape); }, [&] { gNow += 100; }};
    EXPECT_EQ(DlgRunModal(dialog, nullptr), kCtrlIdCancel);
    EXPECT_EQ(gSounds, std::vector<uint32_t>{kUiSoundClicked}) << "the cancel button was clicked";
}

TEST_F(ModalDialogTest, EscapeWithoutACancelButtonActivatesTheEscapeControl) {
    DlgClose(dialog); // not open: nothing happens to it
    _CTRL* other = Load(R"(dialog pos 0,0 size 200,100 flags visible
button id 4 rect 10,10,60,30 text "Back" flags visible|interactive|escape
)");
    // The table is indexed by id - 1, so the fourth entry belongs to the button with id 4. A null
    // entry stands for an id that gets no procedure from the table.
    const CtrlProc procs[4] = {nullptr, nullptr, nullptr, DlgCloseButtonProc};
    DlgSetControlProcs(other, 4, procs);
    gScript = {[&] { Key(host::kVkEscape); }, [&] { gNow += 100; }};
    EXPECT_EQ(DlgRunModal(other, nullptr), 4);
    // This dialog was never opened, so closing did not free it and the test has to. The pointer is
    // cleared because it no longer refers to anything.
    DlgFreeControls(dialog);
    dialog = nullptr;
}

TEST_F(ModalDialogTest, AClickOnTheDefaultButtonEndsTheDialogWithItsId) {
    bool stillOpen = false;
    gScript = {
        [&] {
            // Pressed, dragged off and released outside: no click.
            host::DeliverMouseMove(kOkX, kOkY);
            host::DeliverMouseButton(0, true, kOkX, kOkY);
            // y 305 + 100 = 405 is below the dialog, whose last row is 339.
            host::DeliverMouseMove(kOkX, kOkY + 100);
            host::DeliverMouseButton(0, false, kOkX, kOkY + 100);
        },
        [&] {
            stillOpen = DlgIsOpen(dialog) && !(Child(kCtrlIdDefault)->flags & kCtrlPressed);
            // Pressed, dragged off and back, released over it: a click.
            host::DeliverMouseButton(0, true, kOkX, kOkY);
            // x 440 at this height lies over the Cancel button, which spans x 350 to 449. The
            // press still belongs to OK, so passing over Cancel must not press or click it.
            host::DeliverMouseMove(kOkX + 200, kOkY);
        },
        [&] {
            host::DeliverMouseMove(kOkX, kOkY);
            host::DeliverMouseButton(0, false, kOkX, kOkY);
        },
    };
    EXPECT_EQ(DlgRunModal(dialog, nullptr), kCtrlIdDefault);
    EXPECT_TRUE(stillOpen);
    // Pressed under the mouse three times (the first press, the second and
    // its return), one click.
    EXPECT_EQ(gSounds,
              (std::vector<uint32_t>{kUiSoundPressed, kUiSoundPressed, kUiSoundPressed, kUiSoundClicked}));
}

TEST_F(ModalDialogTest, AClosingButtonAScreenInstalledGivesItsOwnId) {
    // The fifth entry belongs to id 5, the button "Other". With the closing procedure installed,
    // its click ends the dialog with 5.
    const CtrlProc procs[5] = {nullptr, nullptr, nullptr, nullptr, DlgCloseButtonSetupProc};
    DlgSetControlProcs(dialog, 5, procs);
    gScript = {[&] { Click(kOtherX, kOtherY); }};
    EXPECT_EQ(DlgRunModal(dialog, nullptr), 5);
}

TEST_F(ModalDialogTest, ACancelClickAndTheShowDelayTimerRunFromThePump) {
    std::vector<bool> laterVisible;
    // Static, because the timer callback below captures nothing and could not reach an ordinary
    // local. It keeps its value if the test runs again in the same process, hence the reset.
    static uint32_t screenTimerFired = 0;
    screenTimerFired = 0;
    gScript = {
        [&] {
            // The period is 50 ms but each step moves the clock by 101. A timer fires once per
            // pass however many periods have gone by, so three steps give 3 calls and not 6.
            DlgSetTimer(40, Child(7), 50, [](_CTRL*, uint16_t) { ++screenTimerFired; });
            laterVisible.push_back(Child(7)->flags & kCtrlVisible);
            gNow += 101;
        },
        [&] {
            laterVisible.push_back(Child(7)->flags & kCtrlVisible);
            gNow += 101;
        },
        [&] {
            laterVisible.push_back(Child(7)->flags & kCtrlVisible);
            gNow += 101;
        },
        [&] {
            laterVisible.push_back(Child(7)->flags & kCtrlVisible);
            Click(kCancelX, kCancelY);
        },
    };
    EXPECT_EQ(DlgRunModal(dialog, nullptr), kCtrlIdCancel);
    // A delay of 250 ms rounds to 300: three ticks of the dialog's timer.
    EXPECT_EQ(laterVisible, (std::vector<bool>{false, false, false, true}));
    EXPECT_EQ(screenTimerFired, 3u);
}

// What the display shows inside and outside the dialog's rectangle.
void CountPresented(size_t& inside, size_t& outside) {
    std::vector<uint8_t> pixels;
    int32_t w = 0, h = 0;
    host::PaletteColor palette[256];
    // A failed assertion here leaves only this function. The caller's counts then keep their
    // initial 0, and its check of the inside count fails.
    ASSERT_TRUE(host::VideoReadPresented(pixels, w, h, palette));
    inside = outside = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (pixels[size_t(y) * w + x] != 0)
                ++(x >= 170 && x < 470 && y >= 140 && y < 340 ? inside : outside);
}

TEST_F(ModalDialogTest, TheDialogIsDrawnToTheDisplay) {
    size_t inside = 0, outside = 0;
    gScript = {[&] { gNow += 1; }, // the first pass draws it
               [&] {
                   CountPresented(inside, outside);
                   Key(host::kVkEscape);
               },
               [&] { gNow += 100; }};
    EXPECT_EQ(DlgRunModal(dialog, nullptr), kCtrlIdCancel);
    // The limit is 59400 of 60000 pixels, which leaves one percent for pixels of colour 0 inside
    // the dialog.
    EXPECT_GT(inside, size_t(300 * 200 * 99 / 100)) << "the background colour, the buttons over it";
    EXPECT_EQ(outside, 0u);
}

// ---- The life cycle ----

uint32_t CloseOnOpened(_CTRL* d, _EVENT* e) {
    if (e->type == uint16_t(EventType::UserMessage) && e->code == kMsgOpened) {
        // kMsgOpened arrives while DlgShow is still working on the dialog, so it cannot be
        // destroyed yet. The close is only noted, and the message still goes on to DlgDialogProc
        // below.
        DlgClose(d);
        DlgClose(d); // a second request while parked changes nothing
    }
    return DlgDialogProc(d, e);
}

TEST_F(ModalDialogTest, ADialogClosedWhileBeingShownIsParkedUntilTheNextDispatch) {
    DlgShow(CloseOnOpened, dialog);
    // A parked dialog no longer counts as open for DlgIsOpen, but it stays in OpenDialogCount
    // until it is destroyed.
    EXPECT_EQ(PendingCloseDialogs, dialog);
    EXPECT_FALSE(DlgIsOpen(dialog));
    EXPECT_EQ(OpenDialogCount, 1) << "not destroyed yet";
    EXPECT_EQ(DialogsChanged, 1u);
    _EVENT tick{};
    tick.type = uint16_t(EventType::Tick);
    // The tick's content does not matter. Dispatching any event is the point at which parked
    // dialogs are destroyed.
    DlgDispatchEvent(&tick);
    EXPECT_EQ(PendingCloseDialogs, nullptr);
    EXPECT_EQ(OpenDialogCount, 0);
    // The dispatch destroyed the dialog, so the fixture's pointer must not be used again.
    dialog = nullptr;
}

uint32_t CloseTwiceOnClick(_CTRL* d, _EVENT* e) {
    if (e->type == uint16_t(EventType::UserMessage) && e->code == kMsgClick) {
        DlgClose(d);
        DlgClose(d); // the dialog is gone: this must do nothing at all
        // Returns without passing the message on, because d has been destroyed and DlgDialogProc
        // would read it.
        return 1;
    }
    return DlgDialogProc(d, e);
}

TEST_F(ModalDialogTest, ClosingADialogThatIsNotOpenDoesNothing) {
    gScript = {[&] { Click(kOkX, kOkY); }};
    EXPECT_EQ(DlgRunModal(dialog, CloseTwiceOnClick), kCtrlIdDefault);
    EXPECT_EQ(OpenDialogCount, 0) << "destroyed once";
}

TEST_F(ModalDialogTest, EventsReachTheLatestModelessDialogFirst) {
    // Same place and size as the first dialog, with button 9 exactly over "Other". One press
    // therefore hits a button in both, and only the order of the dialogs decides which one gets
    // it.
    _CTRL* second = Load(R"(dialog pos 170,140 size 300,200 flags visible
button id 9 rect 20,20,119,49 text "Top" flags visible|interactive
)");
    DlgShow(nullptr, dialog);
    DlgShow(nullptr, second);
    EXPECT_EQ(OpenDialogs, second);
    EXPECT_EQ(OpenDialogCount, 2);
    // The event is dispatched by hand and not delivered by the host, so the mouse position has to
    // be set to match it.
    MouseX = kOtherX;
    MouseY = kOtherY;
    _EVENT press{};
    press.type = uint16_t(EventType::LeftDown);
    press.x = int16_t(kOtherX);
    press.y = int16_t(kOtherY);
    EXPECT_EQ(DlgDispatchEvent(&press), 1u);
    EXPECT_TRUE(DlgFindControl(second, 9)->flags & kCtrlPressed);
    EXPECT_FALSE(Child(5)->flags & kCtrlPressed);
    // The press left a button holding mouse captures. They are released before its dialog is
    // closed, so that no capture slot refers to a destroyed control.
    CtrlReleaseAllCaptures();
    DlgClose(second);
    EXPECT_EQ(OpenDialogs, dialog);
    EXPECT_EQ(OpenDialogCount, 1);
}

TEST_F(ModalDialogTest, EscapeNobodyTakesPassesAModelessDialogButNotAModalOne) {
    _CTRL* bare = Load(R"(dialog pos 0,0 size 100,100 flags visible
ltext id 1 rect 0,0,50,10 text "Hi" flags visible
)");
    DlgShow(nullptr, bare);
    _EVENT escape{};
    escape.type = uint16_t(EventType::Character);
    escape.key = 27;
    EXPECT_EQ(DlgDispatchEvent(&escape), 0u);
    // The same event is sent again with only this flag changed. A modal dialog answers 1 even
    // though none of its controls took the key, so nothing behind it sees the Escape.
    bare->flags |= kCtrlModal;
    EXPECT_EQ(DlgDispatchEvent(&escape), 1u);
}

TEST_F(ModalDialogTest, CentringInTheMenusOnly) {
    _CTRL* narrow = Load("dialog pos 0,0 size 200,100 flags visible\n");
    DlgCenterInMenus(narrow);
    // On the 640 x 480 screen, (640 - 200) / 2 = 220 and (480 - 100) / 2 = 190.
    EXPECT_EQ(narrow->left, 220);
    EXPECT_EQ(narrow->top, 190);
    // Moved off the centre first, so that an unchanged 5 shows the call did nothing; 220 would
    // have looked the same either way.
    narrow->left = 5;
    AppMode = kAppModeInMatch;
    DlgCenterInMenus(narrow);
    EXPECT_EQ(narrow->left, 5);
    DlgFreeControls(narrow);
}

} // namespace
