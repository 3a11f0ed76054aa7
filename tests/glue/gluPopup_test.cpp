// The text-entry popup's field: what it refuses, its length limit, the
// prefilled text the first character replaces, and OK following the text;
// and the font fitting of popup messages.
#include "glue/gluPopup.h"

#include "kavel/core/KFile.h"
#include "shell/dlg/ctrl.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/edit.h"
#include "shell/dlg/timer.h"
#include "shell/gamedata.h"
#include "shell/gds/font.h"
#include "tests/support/TestHome.h"
#include "tools/Datakit.h"
#include "tools/DialogBuilder.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// The tests find the controls by these ids: 4 is the field and 1 is OK.
const char kEditPopup[] = R"(dialog pos 130,165 size 380,150 flags visible
ctext id 2 rect 20,14,359,53 text "" flags visible
edit id 4 rect 40,62,339,83 flags visible|interactive
button id 1 rect 20,108,179,135 text "OK" flags visible|interactive frame 0
button id 3 rect 200,108,359,135 text "Cancel" flags visible|interactive frame 0
)";

class PopupTest : public ::testing::Test {
  protected:
    // The install's menu fonts: the field takes only characters its font has.
    static void SetUpTestSuite() {
        home = std::make_unique<testsupport::TestHome>();
        std::string why;
        ASSERT_TRUE(tools::WriteDatakit(home->Path(), why)) << why;
        ASSERT_EQ(KFileOpenArchive(home->File("Korvdat.grv").c_str(), 2000, 0, &archive), 1u);
        LoadFontSet(FontSetKind::Menus, LoadGameFile);
    }
    // Undoes the set-up in reverse: the fonts came from the archive and the archive lies in the
    // temporary home, so the home goes last.
    static void TearDownTestSuite() {
        FreeFontSet();
        KFileCloseArchive(archive);
        KFileDestroy();
        home.reset();
    }
    // PopupEditTest inherits the suite set-up, so it runs once for each of the two suites and
    // fills these same statics. Each suite must therefore release them before the next begins.
    static inline std::unique_ptr<testsupport::TestHome> home;
    static inline HKARCHIVE archive = nullptr;
};

class PopupEditTest : public PopupTest {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(tools::BuildDialogResource(kEditPopup, bytes, error)) << error;
        dialog = DlgInitControls(bytes.data(), uint32_t(bytes.size()), nullptr, __FILE__, __LINE__);
        ASSERT_NE(dialog, nullptr);
        field = DlgFindControl(dialog, 4);
        ok = DlgFindControl(dialog, 1);
        CtrlSendUserMsg(kMsgOpen, 0, field); // the field's buffer
        // A buffer of 25 bytes, with # as an extra refused character. These limits are global, so
        // TearDown sets them back to 256 and none.
        SetPopupEditLimitsForTesting(25, "#");
    }
    // The field belongs to the dialog, so its timers are stopped and it gets its destroy message
    // before the controls are freed.
    void TearDown() override {
        DlgKillTimers(field);
        CtrlSendUserMsg(kMsgDestroy, 0, field);
        DlgFreeControls(dialog);
        SetPopupEditLimitsForTesting(256, nullptr);
    }
    void Type(const std::string& text) {
        for (const char c : text) {
            _EVENT event = {};
            event.type = uint16_t(EventType::Character);
            event.key = uint8_t(c);
            // The procedure must return 1 for refused characters too, since it has handled them
            // even when the text stays unchanged.
            EXPECT_EQ(GluPopupEditProc(field, &event), 1u);
        }
    }
    // A field without text may hold a null pointer, from which a std::string must not be built.
    std::string Text() const { return field->text ? field->text : ""; }
    bool OkEnabled() const { return !(ok->flags & kCtrlDisabled); }
    std::vector<uint8_t> bytes;
    _CTRL* dialog = nullptr;
    _CTRL* field = nullptr;
    _CTRL* ok = nullptr;
};

TEST_F(PopupEditTest, RefusedCharactersAndALeadingSpaceNeverEnter) {
    Type(" ");
    EXPECT_EQ(Text(), "");
    EXPECT_FALSE(OkEnabled());
    // The thirteen signs between the letters are dropped one at a time and the letters around them
    // stay. The space before the o is kept because only a leading one is refused.
    Type("a*b\\c/d:e>f<g|h&i+j^k?l-m#n o");
    EXPECT_EQ(Text(), "abcdefghijklmn o");
    EXPECT_TRUE(OkEnabled());
}

TEST_F(PopupEditTest, ATwentyFiveByteBufferTakesTwentyFourCharactersAndBackspaceStillWorks) {
    Type(std::string(30, 'x'));
    // Of the 25 bytes one is for the terminator, so the last six of the thirty characters are
    // dropped.
    EXPECT_EQ(Text(), std::string(24, 'x'));
    Type("\b");
    EXPECT_EQ(Text(), std::string(23, 'x'));
    Type("yz");
    // The backspace freed a single place: y takes it and z no longer fits.
    EXPECT_EQ(Text(), std::string(23, 'x') + "y");
}

TEST_F(PopupEditTest, APrefilledTextIsReplacedByTheFirstCharacterTyped) {
    EditSetText("Old name", field);
    // Marks the text as prefilled. The N then replaces all of it, and since "ew" is appended
    // afterwards, the mark works for one character only.
    field->userValue = 1;
    Type("N");
    EXPECT_EQ(Text(), "N");
    Type("ew");
    EXPECT_EQ(Text(), "New");
    // Emptied with backspace, OK is off again.
    Type("\b\b\b");
    EXPECT_EQ(Text(), "");
    EXPECT_FALSE(OkEnabled());
}

TEST_F(PopupTest, ALongMessageStepsDownToASmallerFontAndStopsAtSmall) {
    // Both texts start in the huge font. The first has a box of 280 by 80 pixels, the second one
    // of just 40 by 10.
    const char kText[] = R"(dialog pos 0,0 size 320,150 flags visible
ctext id 2 rect 20,20,299,99 text "Short" flags visible|huge
ctext id 3 rect 20,20,59,29 text "A message far too long for this little box in any font" flags visible|huge
)";
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(tools::BuildDialogResource(kText, bytes, error)) << error;
    _CTRL* dialog = DlgInitControls(bytes.data(), uint32_t(bytes.size()), nullptr, __FILE__, __LINE__);
    ASSERT_NE(dialog, nullptr);
    _CTRL* tiny = DlgFindControl(dialog, 3);
    GluPopupFitText(tiny);
    // The text does not fit even in the small font, so this also shows that the stepping down ends
    // there.
    EXPECT_EQ(tiny->flags & kCtrlFontMask, uint32_t(kCtrlFontSmall));
    // A short text keeps its huge font.
    _CTRL* roomy = DlgFindControl(dialog, 2);
    GluPopupFitText(roomy);
    EXPECT_EQ(roomy->flags & kCtrlFontMask, uint32_t(kCtrlFontHuge));
    DlgFreeControls(dialog);
}

} // namespace
