// Edit fields: typing into an empty and a full field, insert and overwrite,
// deleting both ways, moving the caret, and the line drawn with the caret
// bounded to the buffer as a whole.
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/edit.h"
#include "shell/dlg/redraw.h"
#include "shell/dlg/timer.h"
#include "shell/gds/font.h"
#include "tests/shell/dlg/ControlTestSupport.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Last value the field passed to EditCursorHook. It lives at file scope because the hook's lambda
// captures nothing, and it is set back to 1 before each test so that a 0 can only come from the
// field.
int gCursorShown = 1;

class EditTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dlgtest::InstallTestFonts();
        dialog_.type = uint16_t(CtrlType::Dialog);
        dialog_.proc = DlgDialogProc;
        dialog_.right = 639;
        dialog_.bottom = 479;
        field_.type = uint16_t(CtrlType::Edit);
        field_.proc = EditProc;
        field_.parent = &dialog_;
        field_.flags = kCtrlVisible | kCtrlInteractive;
        field_.left = 20;
        field_.top = 20;
        field_.right = 219;
        field_.bottom = 39;
        // The hook is in place before kMsgOpen, so a cursor change made from opening onwards is
        // recorded.
        EditCursorHook = [](uint32_t show) { gCursorShown = int(show); };
        gCursorShown = 1;
        Msg(kMsgOpen);
    }
    // The hook and the timers are global and outlive the fixture, while field_ is a member of it.
    // Both are dropped here so that nothing calls into a finished test.
    void TearDown() override {
        Msg(kMsgDestroy);
        EditCursorHook = nullptr;
        DlgKillTimers(&field_);
        ctrltest::EndControlTest(true);
    }
    uint32_t Msg(uint32_t code) { return CtrlSendUserMsg(code, 0, &field_); }
    // Calls EditProc directly, past the dialog, and returns its answer: 1 when the field took the
    // event, 0 when it left it. The event starts zeroed, so no modifier is down; a test that needs
    // one builds its own event.
    uint32_t Send(EventType type, uint16_t key, int16_t x = 0, int16_t y = 0) {
        _EVENT e{};
        e.type = uint16_t(type);
        e.key = key;
        e.x = x;
        e.y = y;
        return EditProc(&field_, &e);
    }
    void Type(const std::string& s) {
        // The cast keeps a byte above 127 from being sign-extended into the 16-bit key.
        for (char ch : s)
            Send(EventType::Character, uint8_t(ch));
    }
    std::string Text() const { return field_.text; }
    _CTRL dialog_{};
    _CTRL field_{};
};

TEST_F(EditTest, OpeningGivesAnEmptyBufferInInsertMode) {
    ASSERT_NE(field_.text, nullptr);
    EXPECT_EQ(Text(), "");
    EXPECT_EQ(field_.edit.editFlags, 0x10);
    EXPECT_EQ(CaretChar, 166);
}

TEST_F(EditTest, TypingInsertsAndHidesTheCursorUntilTheMouseMoves) {
    Type("abd");
    // The caret goes from 3 to 2, so "c" lands between "b" and "d" and leaves the caret at 3.
    Send(EventType::KeyDown, 37); // left
    Type("c");
    EXPECT_EQ(Text(), "abcd");
    EXPECT_EQ(field_.edit.caret, 3);
    EXPECT_EQ(gCursorShown, 0);
    // While the cursor is hidden the field holds the LeftDown capture. The next mouse move shows
    // the cursor and gives the slot back, yet returns 0.
    EXPECT_EQ(CaptureSlots[uint32_t(EventType::LeftDown)], &field_);
    EXPECT_EQ(Send(EventType::MouseMove, 0), 0u);
    EXPECT_EQ(gCursorShown, 1);
    EXPECT_EQ(CaptureSlots[uint32_t(EventType::LeftDown)], nullptr);
}

TEST_F(EditTest, OverwriteReplacesAndAppendsAtTheEnd) {
    Type("abcd");
    EXPECT_EQ(Send(EventType::KeyDown, 45), 1u); // insert off
    EXPECT_EQ(field_.edit.editFlags >> 4, 0);    // drawn in colour 2
    Send(EventType::KeyDown, 36);                // home
    Send(EventType::KeyDown, 39);                // right
    // The caret is at 1, so "x" replaces "b". At the end there is nothing to replace, and "e" is
    // appended even with insert off.
    Type("x");
    EXPECT_EQ(Text(), "axcd");
    Send(EventType::KeyDown, 35); // end
    Type("e");
    EXPECT_EQ(Text(), "axcde");
    _EVENT shifted{};
    shifted.type = uint16_t(EventType::KeyDown);
    shifted.key = 45;
    shifted.mods = 0x01;
    EXPECT_EQ(EditProc(&field_, &shifted), 0u);
}

TEST_F(EditTest, DeletingBackwardAndForward) {
    Type("hello");
    // Backspace arrives as character 8, Delete as key-down code 46; sent as a character, 46 would
    // be a full stop.
    Send(EventType::Character, 8);
    EXPECT_EQ(Text(), "hell");
    Send(EventType::KeyDown, 36);
    Send(EventType::KeyDown, 46);
    EXPECT_EQ(Text(), "ell");
    EXPECT_EQ(field_.edit.caret, 0);
    // Delete at the end changes nothing.
    Send(EventType::KeyDown, 35);
    Send(EventType::KeyDown, 46);
    EXPECT_EQ(Text(), "ell");
}

TEST_F(EditTest, KeysTheFieldLeavesToTheDialog) {
    for (uint16_t key : {uint16_t(13), uint16_t(27), uint16_t(38), uint16_t(40), uint16_t(33), uint16_t(34)})
        EXPECT_EQ(Send(EventType::KeyDown, key), 0u) << key;
}

TEST_F(EditTest, AFullFieldRefusesTheNextByte) {
    const std::string full(255, 'w');
    EditSetText(full.c_str(), &field_);
    EXPECT_EQ(field_.edit.caret, 255);
    Type("z");
    EXPECT_EQ(Text(), full);
    EXPECT_FALSE(EditInsertChar(&field_, 'z'));
    // A text longer than the buffer is cut to 255 bytes.
    const std::string longer(400, 'q');
    EditSetText(longer.c_str(), &field_);
    EXPECT_EQ(Text().size(), 255u);
}

TEST_F(EditTest, TheCaretLineIsBoundedAsAWhole) {
    // 255 bytes with the caret shown: the three caret bytes do not push the
    // line past the buffer, and it stays terminated.
    const std::string full(255, 'm');
    EditSetText(full.c_str(), &field_);
    // Without this flag the composed line would hold no caret bytes, and the cases below would
    // prove nothing about the limit. Text and caret together need 255 + 3 = 258 bytes, so some
    // text has to give way.
    field_.flags |= kEditCaretShown;
    struct Case {
        uint8_t caret, firstVisible;
    };
    // Caret after the last byte, before the first, in the middle, in a scrolled line, and with all
    // the text scrolled out so that little but the caret remains.
    constexpr Case kCases[] = {{255, 0}, {0, 0}, {128, 0}, {254, 10}, {255, 255}};
    for (const Case& c : kCases) {
        field_.edit.caret = c.caret;
        field_.edit.firstVisible = c.firstVisible;
        char line[kEditBufferSize];
        // Filled with a non-zero byte so that the terminator found at line[n] must have been
        // written by EditComposeLine.
        std::memset(line, 0x55, sizeof line);
        const uint32_t n = EditComposeLine(&field_, line);
        EXPECT_LE(n, 255u) << int(c.caret);
        EXPECT_EQ(line[n], 0) << int(c.caret);
        const std::string s(line);
        EXPECT_NE(s.find("\x04\xA6\x01"), std::string::npos) << int(c.caret);
    }
    field_.edit.caret = 2;
    field_.edit.firstVisible = 0;
    EditSetText("abcd", &field_);
    // EditSetText leaves the caret behind the text, so it has to be placed again after the call.
    field_.edit.caret = 2;
    char line[kEditBufferSize];
    EditComposeLine(&field_, line);
    // The literal is split because a hex escape takes every hex digit that follows: "\x01cd" would
    // be read as one escape and swallow the "cd".
    EXPECT_STREQ(line, "ab\x04\xA6\x01"
                       "cd");
}

TEST_F(EditTest, ScrollKeepsTheCaretVisibleWithEndAndHome) {
    std::string wide(120, 'W');
    EditSetText(wide.c_str(), &field_);
    EditScrollToCaret(&field_);
    EXPECT_GT(field_.edit.firstVisible, 0);
    // FontCharWidth measures in the selected font, so the field's own font is chosen for the sum
    // and deselected afterwards.
    CtrlSelectFont(&field_);
    int32_t shown = 0;
    for (uint32_t i = field_.edit.firstVisible; i < 120; ++i)
        shown += FontCharWidth('W');
    FontSelect(nullptr);
    // The visible tail must be strictly narrower than the text area, which leaves room behind the
    // last letter for the caret.
    EXPECT_LT(shown, field_.edit.textWidth);
    Send(EventType::KeyDown, 36);
    EditScrollToCaret(&field_);
    EXPECT_EQ(field_.edit.firstVisible, 0);
}

TEST_F(EditTest, AClickPlacesTheCaretAndFocusBlinksIt) {
    Type("abcd");
    // The click is in dialog coordinates: x 20 is the field's left edge, so the caret jumps from 4
    // to 0.
    EXPECT_EQ(Send(EventType::LeftDown, 0, 20, 25), 1u);
    EXPECT_EQ(field_.edit.caret, 0);
    EXPECT_EQ(Send(EventType::LeftDown, 0, 600, 25), 1u); // outside: the caret stays
    EXPECT_EQ(field_.edit.caret, 0);
    Msg(kMsgFocusOut);
    EXPECT_EQ(field_.flags & kEditCaretShown, 0u);
    Msg(kMsgFocusIn);
    EXPECT_NE(field_.flags & kEditCaretShown, 0u);
}

} // namespace
