// The text pages: the tokens of a page file, the pages a file makes with
// their places, times and fade speeds, and the player run modally over the
// install's pages with Escape skipping the rest of the credits.
#include "glue/credits.h"

#include "glue/glues.h"
#include "host/HostVideo.h"
#include "kavel/core/KFile.h"
#include "shell/gds/palette.h"
#include "tests/shell/dlg/DialogRunSupport.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Tokens(const std::string& text) {
    std::vector<std::string> out;
    const char* at = text.data();
    for (;;) {
        const CreditsToken t = NextCreditsToken(at, text.data() + text.size());
        if (t.kind == CreditsToken::Kind::End)
            return out;
        out.push_back((t.kind == CreditsToken::Kind::Tag ? "T:" : "R:") + t.text);
    }
}

TEST(CreditsTokens, TagsRunsAndTheThreeWaysThePagesEnd) {
    EXPECT_EQ(Tokens("<a>  \r\n<b>text\n<c>"),
              (std::vector<std::string>{"T:<a>", "T:<b>", "R:text\n", "T:<c>"}));
    EXPECT_EQ(Tokens("one>two"), (std::vector<std::string>{"R:one"})) << "a '>' outside a tag";
    EXPECT_EQ(Tokens("<a<b>rest"), (std::vector<std::string>{})) << "a '<' inside a tag";
    EXPECT_EQ(Tokens("run<open"), (std::vector<std::string>{"R:run"})) << "an unterminated tag";
    EXPECT_EQ(Tokens(" \t\x1A\n"), (std::vector<std::string>{})) << "white space only";
}

const char kPlaces[] = R"(dialog pos 0,0 size 640,480 flags visible
ltext id 1 rect 0,0,99,99 text "" flags 0
rtext id 2 rect 0,0,99,99 text "" flags 0
ctext id 3 rect 0,0,99,99 text "" flags 0
ctext id 4 rect 0,0,99,99 text "" flags 0
ctext id 5 rect 0,0,99,99 text "" flags 0
ltext id 6 rect 0,0,99,99 text "" flags 0
)";

std::string Shown(_CTRL* dialog, int16_t id) {
    const _CTRL* c = DlgFindControl(dialog, id);
    return c && c->text && (c->flags & kCtrlVisible) ? c->text : "";
}

TEST(CreditsPages, PagesPlaceTheirTextsAndKeepTimesAndSpeedsThatAreZero) {
    const std::vector<uint8_t> bytes = dlgtest::BuildResource(kPlaces);
    _CTRL* dialog = DlgInitControls(bytes.data(), uint32_t(bytes.size()), nullptr, __FILE__, __LINE__);
    ASSERT_NE(dialog, nullptr);
    const std::string text = "Lost before any place<unknown tag></screencenter>Hello</PAGE>"
                             "</DISPLAYTIME 0></FADESPEED 3></SCREENTOP>Second</PAGE>"
                             "</DISPLAYTIME 2500></SCREENLEFT>Last";
    StartCreditsText(dialog, text.data(), uint32_t(text.size()));
    ASSERT_TRUE(CreditsNextPage(dialog));
    EXPECT_EQ(Shown(dialog, 5), "Hello");
    EXPECT_EQ(CreditsDisplayTimeMs(), 5000u);
    EXPECT_EQ(CreditsFadeSpeedSteps(), 1u);
    ASSERT_TRUE(CreditsNextPage(dialog));
    EXPECT_EQ(Shown(dialog, 5), "") << "a new place hides the one before";
    EXPECT_EQ(Shown(dialog, 3), "Second");
    EXPECT_EQ(CreditsDisplayTimeMs(), 5000u) << "a time of 0 keeps the time";
    EXPECT_EQ(CreditsFadeSpeedSteps(), 3u);
    // The last page has no end tag: its text is placed, then the pages end.
    EXPECT_FALSE(CreditsNextPage(dialog));
    EXPECT_EQ(Shown(dialog, 1), "Last");
    EXPECT_EQ(CreditsDisplayTimeMs(), 2500u);
    StopCreditsText();
    DlgFreeControls(dialog);
}

class CreditsRunTest : public dlgrun::DialogRunTest {
  protected:
    void SetUp() override {
        DialogRunTest::SetUp();
        ASSERT_TRUE(opened);
        std::string why;
        ASSERT_TRUE(tools::WriteDatakit(home.Path(), why)) << why;
        ASSERT_EQ(KFileOpenArchive(home.File("Korvdat.grv").c_str(), 2000, 0, &archive), 1u);
        // The fades wait on the clock: every reading moves it on.
        host::SetTickSource([] { return ++dlgrun::gNow; });
    }
    void TearDown() override {
        DialogRunTest::TearDown();
        KFileCloseArchive(archive);
        KFileDestroy();
        ExpansionInstalled = 0;
    }
    HKARCHIVE archive = nullptr;
};

TEST_F(CreditsRunTest, EnterAdvancesBackspaceHoldsAndEscapeSkipsTheRestOfTheCredits) {
    ExpansionInstalled = 1;
    uint32_t pagesSeen = 0;
    dlgrun::gScript = {
        [&] {
            // The first page of "crdt_exp" is up; holding Backspace keeps it
            // past its time.
            KeyStates[host::kVkBack] = 1;
            dlgrun::gNow += 60000;
        },
        [&] { pagesSeen = OpenDialogs ? 1 : 0; },
        [&] {
            KeyStates[host::kVkBack] = 0;
            dlgrun::Key(host::kVkReturn); // the second page
        },
        [&] { dlgrun::Key(host::kVkEscape); },
    };
    RunCredits();
    EXPECT_EQ(pagesSeen, 1u) << "the page stayed while Backspace was held";
    EXPECT_TRUE(CreditsWereAborted());
    EXPECT_EQ(OpenDialogs, nullptr) << "crdt_lst was not shown after Escape";
    EXPECT_LT(dlgrun::gPasses, 20u);
}

// The screen is drawn only while it is not faded out: a page's picture and
// texts marked for drawing while the screen was black must still be drawn
// once it fades in (the pages showed black in a real window).
TEST_F(CreditsRunTest, APageIsOnTheScreenOnceItHasFadedIn) {
    size_t lit = 0;
    uint8_t fadedOut = 1;
    dlgrun::gScript = {
        [&] {
            fadedOut = PaletteFadedOut;
            std::vector<uint8_t> pixels;
            int32_t width = 0, height = 0;
            host::PaletteColor palette[256] = {};
            ASSERT_TRUE(host::VideoReadPresented(pixels, width, height, palette));
            lit = size_t(std::count_if(pixels.begin(), pixels.end(), [&](uint8_t p) {
                return palette[p].red + palette[p].green + palette[p].blue > 0;
            }));
        },
        [&] { dlgrun::Key(host::kVkEscape); },
    };
    RunTextPages("crdt_lst");
    EXPECT_EQ(fadedOut, 0u);
    EXPECT_GT(lit, size_t(640 * 480 / 2)) << "the page's picture is on the screen";
}

} // namespace
