// The install's dialog made by the dialog builder with an edit field, a scroll bar, a
// list box and a combo box, run modally on the headless display and driven
// by scripted keys, characters, clicks, holds and drags.
#include "host/HostLocale.h"
#include "shell/dlg/combo.h"
#include "shell/dlg/edit.h"
#include "shell/dlg/lbox.h"
#include "shell/dlg/scrlbar.h"
#include "tests/shell/dlg/ControlTestSupport.h"
#include "tests/shell/dlg/DialogRunSupport.h"
#include "tools/DatakitDialogs.h"

#include <string>

namespace {

using dlgrun::Click;
using dlgrun::gNow;
using dlgrun::gScript;

class ControlsRunTest : public dlgrun::DialogRunTest {
  protected:
    void SetUp() override {
        host::SetAnsiCodePage(1252);
        DialogRunTest::SetUp();
    }
    void TearDown() override {
        DialogRunTest::TearDown();
        host::SetAnsiCodePage(0);
    }
};

TEST_F(ControlsRunTest, EveryControlAnswersScriptedInput) {
    ASSERT_TRUE(opened);
    _CTRL* dialog = Load(tools::DatakitControlsDialogText());
    ASSERT_NE(dialog, nullptr);
    _CTRL* edit = DlgFindControl(dialog, 1);
    _CTRL* bar = DlgFindControl(dialog, 2);
    _CTRL* list = DlgFindControl(dialog, 3);
    _CTRL* combo = DlgFindControl(dialog, 4);
    std::string typed;
    bool stillFocused = false;
    int16_t held = -1, released = -1;
    uint8_t listSelection = 0, comboSelection = 0, comboOpen = 0;
    // The dialog is centred when it opens: positions are taken from it then.
    int32_t ox = 0, oy = 0;
    auto down = [](int32_t x, int32_t y) {
        host::DeliverMouseMove(x, y);
        host::DeliverMouseButton(0, true, x, y);
    };
    auto up = [](int32_t x, int32_t y) { host::DeliverMouseButton(0, false, x, y); };
    gScript = {
        [&] {
            ox = dialog->left;
            oy = dialog->top;
            ctrltest::FillControlsDialogLists(list, combo);
            Click(ox + 30, oy + 25);
        },
        // Typed as the host's text input gives it: UTF-8, in the game's code page on arrival.
        [&] { host::DeliverText("H\xC3\xA9\xE2\x82\xACx"); },
        [&] { host::DeliverChar(8); },
        [&] {
            typed = edit->text;
            // After typing, the first click only ends the typing state.
            Click(ox + 250, oy + 180);
        },
        [&] {
            stillFocused = dialog->dialog.focus == edit && !edit->edit.typing;
            // Hold the bottom arrow of the bar.
            down(ox + 307, oy + bar->bottom - 3);
        },
        [&] { gNow += 100; },
        [&] { gNow += 100; },
        [&] {
            held = bar->scroll.value;
            up(ox + 307, oy + bar->bottom - 3);
        },
        [&] {
            gNow += 100;
            released = bar->scroll.value;
        },
        [&] {
            const int32_t h = list->list.rowHeight;
            Click(ox + 60, oy + list->top + 2 * h + h / 2);
        },
        [&] { dlgrun::Key(host::kVkDown); },
        [&] {
            listSelection = list->list.selection;
            down(ox + 60, oy + 205);
        },
        [&] {
            comboOpen = OpenComboBox == combo;
            const int32_t h = combo->list.rowHeight;
            host::DeliverMouseMove(ox + 60, oy + combo->list.closedTop + 2 * h + h / 2);
        },
        [&] {
            // The tracking timer follows the mouse.
            gNow += 10;
        },
        [&] {
            const int32_t h = combo->list.rowHeight;
            up(ox + 60, oy + combo->list.closedTop + 2 * h + h / 2);
        },
        [&] {
            comboSelection = combo->list.selection;
            Click(ox + 340, oy + 265);
        },
        [&] { gNow += 100; },
    };
    EXPECT_EQ(DlgRunModal(dialog, nullptr), kCtrlIdDefault);
    EXPECT_EQ(typed, "H\xE9\x80");
    EXPECT_TRUE(stillFocused);
    EXPECT_GE(held, 3); // one at the press, one more every 100 ms tick
    EXPECT_EQ(released, held);
    EXPECT_EQ(listSelection, 3);
    EXPECT_TRUE(comboOpen);
    EXPECT_EQ(comboSelection, 1);
}

// Text typed on the keyboard reaches the edit field converted from UTF-8 to
// the code page: Western (characters it lacks become '?') or Korean (a
// syllable becomes its two bytes, which the test font draws as two glyphs).
TEST_F(ControlsRunTest, TypedTextArrivesInTheCodePage) {
    ASSERT_TRUE(opened);
    struct Case {
        uint32_t codePage;
        const char* typed;
        const char* field;
    };
    const Case kCases[] = {
        {1252, "a\xC3\xA9\xE2\x82\xAC\xE4\xB8\xAD", "a\xE9\x80?"},
        {949,
         "\xED\x95\x9C"
         "a",
         "\xC7\xD1"
         "a"},
    };
    for (const Case& c : kCases) {
        host::SetAnsiCodePage(c.codePage);
        _CTRL* dialog = Load(tools::DatakitControlsDialogText());
        ASSERT_NE(dialog, nullptr);
        _CTRL* edit = DlgFindControl(dialog, 1);
        std::string field;
        int32_t ox = 0, oy = 0;
        gScript = {[&] {
                       ox = dialog->left;
                       oy = dialog->top;
                       Click(ox + 30, oy + 25);
                   },
                   [&] { host::DeliverText(c.typed); },
                   [&] {
                       field = edit->text;
                       host::DeliverMouseMove(ox + 200, oy + 200); // ends the typing state
                   },
                   [&] { Click(ox + 340, oy + 265); }};
        dlgrun::gStep = 0;
        dlgrun::gPasses = 0;
        EXPECT_EQ(DlgRunModal(dialog, nullptr), kCtrlIdDefault);
        EXPECT_EQ(field, c.field) << c.codePage;
    }
}

} // namespace
