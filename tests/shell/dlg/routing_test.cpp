// Event routing, focus and the simple controls on shown dialogs, driven by
// events handed to the dialog layer directly: hit testing through texts,
// hotkeys, delayed activation, show delays, focus refusals, option groups
// and check boxes.
#include "tests/shell/dlg/DialogRunSupport.h"

#include <string>
#include <vector>

namespace {

using dlgrun::gNow;

// The tests build mouse and key events by hand, give them to DlgDispatchEvent or call a control
// function directly, then read the outcome from the dialog's focus and hover and the controls'
// flags and checked state. Show loads a dialog from text and opens it, after which
// DlgSetControlProcs can swap in procedures that log ids to gActivated. Time is the variable gNow,
// moved by the tests themselves, so delays are checked to the millisecond without waiting.
_EVENT At(EventType type, int32_t x, int32_t y) {
    _EVENT e{};
    e.type = uint16_t(type);
    e.x = int16_t(x);
    e.y = int16_t(y);
    return e;
}

_EVENT Char(uint16_t key, uint16_t mods = 0) {
    _EVENT e{};
    e.type = uint16_t(EventType::Character);
    e.key = key;
    e.mods = mods;
    return e;
}

// Shared log in order of arrival: RecordActivation adds activations, RefuseFocus adds clicks.
// SetUp empties it, since it outlives a single test.
std::vector<int16_t> gActivated;

// A push button that records its activations (user message 3) and takes them.
uint32_t RecordActivation(_CTRL* c, _EVENT* e) {
    // Returning 1 takes the message before ButtonProc sees it. Everything else passes on, so the
    // button still handles presses, focus and hotkeys as usual.
    if (e->type == uint16_t(EventType::UserMessage) && e->code == kMsgActivate) {
        gActivated.push_back(c->id);
        return 1;
    }
    return ButtonProc(c, e);
}

class RoutingTest : public dlgrun::DialogRunTest {
  protected:
    void SetUp() override {
        DialogRunTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no test works on a display
        // that did not open.
        ASSERT_TRUE(opened);
        gActivated.clear();
    }
    // Returns null when the text does not load, and then shows nothing.
    _CTRL* Show(const std::string& text) {
        _CTRL* d = Load(text);
        if (d)
            DlgShow(nullptr, d);
        return d;
    }
};

TEST_F(RoutingTest, AClickOnATextOverAButtonReachesTheButton) {
    _CTRL* d = Show(R"(dialog pos 0,0 size 200,100 flags visible
ltext id 1 rect 10,10,90,40 text "Over" flags visible
button id 2 rect 10,10,90,40 text "Under" flags visible|interactive
)");
    _EVENT press = At(EventType::LeftDown, 20, 20);
    // The mouse position is kept in step with the event, as it would be for a real press at that
    // point.
    MouseX = 20;
    MouseY = 20;
    EXPECT_EQ(DlgDispatchEvent(&press), 1u);
    // The text comes first and covers the same rectangle, but it is not interactive, so the hit
    // test goes on to the button.
    EXPECT_TRUE(DlgFindControl(d, 2)->flags & kCtrlPressed);
    EXPECT_EQ(d->dialog.focus, DlgFindControl(d, 2));
}

TEST_F(RoutingTest, CharacterHotkeysAreIgnoredForRepeatsAndWhileAnEditFieldIsLive) {
    // The first character of the text is the hotkey and the rest is the label: g and Go. The
    // capital G typed below matches it, so case does not matter.
    _CTRL* d = Show(R"(dialog pos 0,0 size 200,100 flags visible
button id 1 rect 10,10,90,40 text "gGo" flags visible|interactive|charhotkey
edit id 2 rect 10,50,90,70 flags visible|interactive
)");
    const CtrlProc procs[1] = {RecordActivation};
    DlgSetControlProcs(d, 1, procs);
    _EVENT repeated = Char('G', kModRepeat);
    DlgDispatchEvent(&repeated);
    _EVENT typed = Char('G');
    DlgDispatchEvent(&typed);
    EXPECT_TRUE(gActivated.empty()) << "the edit field takes the typing";
    // Sets the bare flag instead of calling CtrlDisable, so the focus handling that goes with that
    // call is not involved.
    DlgFindControl(d, 2)->flags |= kCtrlDisabled;
    DlgDispatchEvent(&typed);
    // Exactly one entry: the two earlier characters were dropped, not kept for later.
    EXPECT_EQ(gActivated, std::vector<int16_t>{1});
}

TEST_F(RoutingTest, AltAndKeyHotkeysActivateFromKeyPresses) {
    _CTRL* d = Show(R"(dialog pos 0,0 size 200,100 flags visible
button id 1 rect 10,10,90,40 text "sSave" flags visible|interactive|charhotkey
button id 2 rect 100,10,190,40 text "pPlay" flags visible|interactive|keyhotkey
)");
    const CtrlProc procs[2] = {RecordActivation, RecordActivation};
    DlgSetControlProcs(d, 2, procs);
    _EVENT key{};
    key.type = uint16_t(EventType::KeyDown);
    key.key = 'S';
    DlgDispatchEvent(&key);
    EXPECT_TRUE(gActivated.empty()) << "a character hotkey needs Alt on a key press";
    key.mods = kModAlt;
    DlgDispatchEvent(&key);
    // The event is reused, so Alt must be cleared to show that a key hotkey works without it. The
    // lower-case p also differs from the upper-case S above.
    key.mods = 0;
    key.key = 'p';
    DlgDispatchEvent(&key);
    EXPECT_EQ(gActivated, (std::vector<int16_t>{1, 2}));
}

TEST_F(RoutingTest, ASecondActivationInTheSameDialogWithin30MsIsIgnored) {
    _CTRL* d = Show(R"(dialog pos 0,0 size 200,100 flags visible
button id 1 rect 10,10,90,40 text "A" flags visible|interactive
button id 2 rect 100,10,190,40 text "B" flags visible|interactive
)");
    // Both are queued at the same gNow. The second is dropped at once rather than delayed, so its
    // slot stays empty.
    CtrlQueueActivation(DlgFindControl(d, 1));
    CtrlQueueActivation(DlgFindControl(d, 2));
    EXPECT_EQ(PendingActivations[0].control, DlgFindControl(d, 1));
    EXPECT_EQ(PendingActivations[1].control, nullptr);
    // The procedures go in after queueing and still get the activation, because the control is
    // called only when the entry runs.
    const CtrlProc procs[2] = {RecordActivation, RecordActivation};
    DlgSetControlProcs(d, 2, procs);
    gNow += 30;
    DlgRunPendingActivations();
    EXPECT_TRUE(gActivated.empty()) << "due, not past due";
    // Now 31 ms after queueing, past the limit of 30, so the entry runs.
    gNow += 1;
    DlgRunPendingActivations();
    EXPECT_EQ(gActivated, std::vector<int16_t>{1});
}

TEST_F(RoutingTest, AShowDelayUnderFiftyRoundsToZeroAndStaysHidden) {
    _CTRL* d = Show(R"(dialog pos 0,0 size 200,100 flags visible
ltext id 1 rect 10,10,90,40 text "Soon" flags visible delay 30
)");
    _CTRL* text = DlgFindControl(d, 1);
    EXPECT_FALSE(text->flags & kCtrlVisible);
    // The delay of 30 has been rounded to 0, which leaves no wait to run out, yet the control was
    // already hidden.
    EXPECT_EQ(text->showDelay, 0);
    // Five steps of 101 ms make 505 ms, far beyond the 30 asked for, so a timer that was merely
    // late would show up here.
    for (int i = 0; i < 5; ++i) {
        gNow += 101;
        DlgRunTimers();
    }
    EXPECT_FALSE(text->flags & kCtrlVisible);
    CtrlShow(text);
    EXPECT_TRUE(text->flags & kCtrlVisible);
}

uint32_t RefuseFocus(_CTRL* c, _EVENT* e) {
    // Answering 0 to this message is how a control refuses the focus.
    if (e->type == uint16_t(EventType::UserMessage) && e->code == kMsgFocusIn)
        return 0;
    if (e->type == uint16_t(EventType::LeftDown))
        gActivated.push_back(c->id);
    // The click is logged but not taken, so the button handles it as usual.
    return ButtonProc(c, e);
}

TEST_F(RoutingTest, AChildThatRefusesTheFocusStillGetsTheClick) {
    _CTRL* d = Show(R"(dialog pos 0,0 size 200,100 flags visible
button id 1 rect 10,10,90,40 text "A" flags visible|interactive
button id 2 rect 100,10,190,40 text "B" flags visible|interactive
)");
    // Only button 2 refuses. The dialog is already open by now, so button 1 got its focus under
    // the normal procedure.
    const CtrlProc procs[2] = {nullptr, RefuseFocus};
    DlgSetControlProcs(d, 2, procs);
    EXPECT_EQ(d->dialog.focus, DlgFindControl(d, 1));
    // The point 120,20 lies in button 2, which spans 100..190.
    _EVENT press = At(EventType::LeftDown, 120, 20);
    DlgDispatchEvent(&press);
    EXPECT_EQ(gActivated, std::vector<int16_t>{2});
    EXPECT_EQ(d->dialog.focus, DlgFindControl(d, 1));
}

TEST_F(RoutingTest, TabAmongDisabledChildrenIsTakenAndLeavesTheFocus) {
    _CTRL* d = Show(R"(dialog pos 0,0 size 200,100 flags visible
button id 1 rect 10,10,90,40 text "A" flags visible|interactive|disabled
button id 2 rect 100,10,190,40 text "B" flags visible|interactive|disabled
)");
    EXPECT_EQ(d->dialog.focus, nullptr);
    _EVENT tab = Char(9);
    // The result 1 says the key was taken although no child can have the focus, so the search must
    // end after finding none.
    EXPECT_EQ(DlgDispatchEvent(&tab), 1u);
    EXPECT_EQ(d->dialog.focus, nullptr);
}

TEST_F(RoutingTest, DisablingTheFocusMovesItOn) {
    _CTRL* d = Show(R"(dialog pos 0,0 size 200,100 flags visible
button id 1 rect 10,10,90,40 text "A" flags visible|interactive
button id 2 rect 100,10,190,40 text "B" flags visible|interactive
)");
    // The dialog opened with the focus on button 1, the first that can take it. With both disabled
    // there is nowhere left and the focus becomes null.
    CtrlDisable(DlgFindControl(d, 1));
    EXPECT_EQ(d->dialog.focus, DlgFindControl(d, 2));
    CtrlDisable(DlgFindControl(d, 2));
    EXPECT_EQ(d->dialog.focus, nullptr);
}

TEST_F(RoutingTest, AnOptionGroupIsARunOfConsecutiveOptionIds) {
    _CTRL* d = Show(R"(dialog pos 0,0 size 200,100 flags visible
option id 5 rect 10,10,90,20 text "E" flags visible|interactive checked 1
option id 6 rect 10,30,90,40 text "F" flags visible|interactive
option id 7 rect 10,50,90,60 text "G" flags visible|interactive
button id 8 rect 100,10,190,40 text "H" flags visible|interactive checked 1
option id 4 rect 100,50,190,60 text "D" flags visible|interactive checked 1
)");
    _CTRL* seven = DlgFindControl(d, 7);
    // The group follows the ids, not the order of the children: from 7 down through 6 and 5 to 4,
    // which stands last in the dialog. There is no 3, so it stops there.
    EXPECT_EQ(OptionGroupFirst(seven), DlgFindControl(d, 4));
    // Selecting 7 clears the others of the run 4 to 7. Both 4 and 5 start checked, so both
    // directions of the list are tested.
    CtrlNotifySelection(1, seven);
    EXPECT_EQ(DlgFindControl(d, 4)->button.checked, 0u);
    EXPECT_EQ(DlgFindControl(d, 5)->button.checked, 0u);
    EXPECT_EQ(seven->button.checked, 1u);
    EXPECT_EQ(DlgFindControl(d, 8)->button.checked, 1u) << "a push button ends the group";
    CtrlNotifySelection(0, DlgFindControl(d, 6));
    EXPECT_EQ(seven->button.checked, 1u) << "parameter 0 selects nothing";
}

TEST_F(RoutingTest, ACheckBoxTakesAnyNonzeroValueAsCheckedAndAClickToggles) {
    _CTRL* d = Show(R"(dialog pos 0,0 size 200,100 flags visible
check id 1 rect 10,10,90,20 text "C" flags visible|interactive
)");
    _CTRL* box = DlgFindControl(d, 1);
    EXPECT_EQ(box->frameBase, 11) << "set when it opened";
    CtrlNotifySelection(5, box);
    // The value 5 is stored as 1, so the click below has a plain on state to turn to 0.
    EXPECT_EQ(box->button.checked, 1u);
    CtrlSendUserMsg(kMsgClick, 0, box);
    EXPECT_EQ(box->button.checked, 0u);
}

TEST_F(RoutingTest, MarkingTheDefaultAndCancelButtonsGivesThemAStyle) {
    _CTRL* d = Show(R"(dialog pos 0,0 size 200,100 flags visible
defbutton id -2 rect 10,10,90,40 text "OK" flags visible|interactive
button id -3 rect 100,10,190,40 text "Cancel" flags visible|interactive
)");
    // Finds the button by its id, -2, sets the frame base for style 3 and adds the flag passed in.
    EXPECT_EQ(DlgMarkDefaultButton(d, 3, kCtrlSkinButton), DlgFindControl(d, kCtrlIdDefault));
    EXPECT_EQ(DlgFindControl(d, kCtrlIdDefault)->frameBase, 103);
    EXPECT_TRUE(DlgFindControl(d, kCtrlIdDefault)->flags & kCtrlSkinButton);
    // Given a control instead of the dialog, the call still finds the dialog's cancel button.
    EXPECT_EQ(DlgMarkCancelButton(DlgFindControl(d, kCtrlIdDefault), 5, 0)->frameBase, 121);
    EXPECT_EQ(DlgMarkCancelButton(d, 8, 0), nullptr) << "no style 8";
}

TEST_F(RoutingTest, TheMouseGivesTheHoverToTheControlUnderIt) {
    _CTRL* d = Show(R"(dialog pos 50,50 size 200,100 flags visible
button id 1 rect 10,10,90,40 text "A" flags visible|interactive
button id 2 rect 100,10,190,40 text "B" flags visible|interactive
)");
    // Screen coordinates: with the dialog at 50,50 this is 20,20 inside it, within button 1. The
    // next move, to 160,70, is 110,20 and within button 2.
    _EVENT move = At(EventType::MouseMove, 70, 70);
    DlgDispatchEvent(&move);
    EXPECT_EQ(d->dialog.hover, DlgFindControl(d, 1));
    EXPECT_TRUE(DlgFindControl(d, 1)->flags & kCtrlHover);
    move = At(EventType::MouseMove, 160, 70);
    DlgDispatchEvent(&move);
    EXPECT_EQ(d->dialog.hover, DlgFindControl(d, 2));
    EXPECT_FALSE(DlgFindControl(d, 1)->flags & kCtrlHover);
    // Outside the dialog altogether, so the hover must be given up, not left on the last button.
    move = At(EventType::MouseMove, 5, 5);
    DlgDispatchEvent(&move);
    EXPECT_EQ(d->dialog.hover, nullptr);
}

} // namespace
