// The service's profile dialogs: the own profile writes back only the texts
// that changed other than in letter case; another user's profile is
// read-only; the values are stored by key, empty ones as "0".
#include "glue/ServiceProfiles.h"

#include "glue/ServiceCanvas.h"
#include "glue/glues.h"
#include "glue/uiSingle.h"
#include "host/HostProcess.h"
#include "kavel/graphics/KDraw.h"
#include "match/LeagueSupport.h"
#include "tests/glue/ServiceFixture.h"
#include "tools/Datakit.h"
#include "tools/DatakitDialogs.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

// The write-back is a plain function without a pointer for the caller's own data, so what it
// receives is kept in globals that SetUp empties.
std::vector<std::pair<std::string, std::string>> gWritten;
// Calls are counted apart from the texts, because a call with nothing to write and no call at all
// both leave gWritten empty.
int gWriteBacks = 0;
void WriteBack(const char* empty, uint32_t count, const char* const* keys, const char* const* values) {
    EXPECT_STREQ(empty, "");
    ++gWriteBacks;
    for (uint32_t i = 0; i < count; ++i)
        gWritten.emplace_back(keys[i], values[i]);
}

// The desktop opener replaced: what it was handed, and whether it starts.
std::vector<std::string> gOpened;
// When false, the target is still recorded but the opener reports that nothing was started.
bool gOpenerStarts = true;
bool RecordOpened(const std::string& target) {
    gOpened.push_back(target);
    return gOpenerStarts;
}

class ServiceProfileTest : public ServiceDialogTest {
  protected:
    void SetUp() override {
        ServiceDialogTest::SetUp();
        // This picks the set of keys: with 0 the "Korv" records used below have rows, with 1 they
        // have none.
        ExpansionGame = 0;
        gWritten.clear();
        gWriteBacks = 0;
        gOpened.clear();
        gOpenerStarts = true;
        // From here on no test can start a real browser on the machine it runs on.
        host::SetDesktopOpener(RecordOpened);
    }
    void TearDown() override {
        host::SetDesktopOpener(nullptr);
        ServiceDialogTest::TearDown();
    }
    // OpenWebLink with the boxes it shows answered.
    bool Open(const char* link, WebLinkOrigin origin) {
        return Answer(0xFFFFFFFFu, {}, [&] { return OpenWebLink(link, frame, origin); });
    }
    // The write-back decides whose profile is shown: with a function it is the user's own and can
    // be edited, with null it is someone else's.
    uint32_t Show(std::vector<Step> steps, ProfileWriteBackFn writeBack) {
        return Answer(kProfileUserName, std::move(steps), [this, writeBack] {
            const ServiceWindowRecord window{0, 0, frame};
            return ShowServiceProfile(nullptr, 0, &window, 0, "Ilse", uint32_t(keys.size()), keys.data(),
                                      values.data(), writeBack, 1);
        });
    }
    static void SetField(host::WindowHandle d, uint32_t id, const char* text) {
        host::SetWindowTitle(host::GetDlgItem(d, id), text);
    }
    // Keys and values belong together by position, so tests that change values[1] change the
    // description. The age is given empty and in other letter case, and the last key has no row.
    std::vector<const char*> keys = {"profile\\location", "profile\\description", "Record\\Korv\\0\\wins",
                                     "profile\\AGE", "Unknown\\key"};
    std::vector<const char*> values = {"Thornwick", "Hello", "12", "", "x"};
};

TEST_F(ServiceProfileTest, OnlyTextsThatChangedBeyondLetterCaseGoBack) {
    struct Case {
        const char* location;
        size_t written;
    };
    // "Thornwick and more" begins with the old text, so a comparison that stops at the old length
    // would miss the change.
    for (const Case c : {Case{"THORNWICK", 0}, Case{"Thornwich", 1}, Case{"Thornwick and more", 1}}) {
        // The cases share one test, so what the previous dialog wrote has to go first.
        gWritten.clear();
        gWriteBacks = 0;
        const uint32_t result = Show({[&c](host::WindowHandle d) {
                                         SetField(d, kProfileLocation, c.location);
                                         Press(d, host::kIdOk);
                                     }},
                                     WriteBack);
        EXPECT_EQ(result, 1u) << c.location;
        // OK calls the function once even when nothing changed, then with a count of 0.
        EXPECT_EQ(gWriteBacks, 1) << c.location;
        ASSERT_EQ(gWritten.size(), c.written) << c.location;
        if (c.written) {
            // The text goes back under its own key and as typed. The description, left alone, is
            // not sent along.
            EXPECT_EQ(gWritten[0], std::make_pair(std::string("profile\\location"), std::string(c.location)));
        }
    }
}

TEST_F(ServiceProfileTest, CancelWritesNothingBack) {
    EXPECT_EQ(Show({[](host::WindowHandle d) {
                       SetField(d, kProfileLocation, "Elsewhere");
                       Press(d, host::kIdCancel);
                   }},
                   WriteBack),
              0u);
    // The calls are checked rather than the texts, as even an empty write-back would be wrong
    // after Cancel.
    EXPECT_EQ(gWriteBacks, 0);
}

TEST_F(ServiceProfileTest, AnotherUsersProfileIsReadOnlyAndShowsItsValues) {
    // Both start as the opposite of what is expected, so the test also fails if the step never
    // runs.
    bool okEnabled = true, ageShown = true;
    std::string name, location;
    const uint32_t result = Show({[&](host::WindowHandle d) {
                                     okEnabled = host::IsWindowEnabled(host::GetDlgItem(d, host::kIdOk));
                                     ageShown = host::IsWindowVisible(host::GetDlgItem(d, kProfileAge));
                                     name = host::GetWindowTitle(host::GetDlgItem(d, kProfileUserName));
                                     location = host::GetWindowTitle(host::GetDlgItem(d, kProfileLocation));
                                     Press(d, host::kIdCancel);
                                 }},
                                 nullptr);
    EXPECT_EQ(result, 0u);
    EXPECT_FALSE(okEnabled);
    EXPECT_FALSE(ageShown);
    EXPECT_EQ(name, "Ilse");
    EXPECT_EQ(location, "Thornwick");
    // Rows follow the program's own key table and not the order in which keys arrive: the location
    // was given first and is in row 2.
    const auto& stored = ProfileValues();
    EXPECT_EQ(stored[2], "Thornwick");
    EXPECT_EQ(stored[4], "12");
    EXPECT_EQ(stored[1], "0"); // given empty
    EXPECT_EQ(stored[5], "0"); // not given
    EXPECT_EQ(ProfileLeagueFlag, 1u);
}

// An empty key ends the list even when the count says more follow. The count here is 3, yet the
// wins in third place stay "0".
TEST_F(ServiceProfileTest, KeysAfterAnEmptyKeyAreNotRead) {
    keys = {"profile\\location", "", "Record\\Korv\\0\\wins"};
    values = {"Thornwick", "", "12"};
    Show({[](host::WindowHandle d) { Press(d, host::kIdCancel); }}, nullptr);
    EXPECT_EQ(ProfileValues()[2], "Thornwick");
    EXPECT_EQ(ProfileValues()[4], "0");
}

TEST(WebLinks, OnlyWholeHttpAndHttpsLinksMayOpen) {
    struct Case {
        std::string link;
        bool opens;
    };
    const Case kCases[] = {
        {"http://example.org", true},
        {"https://example.org/a/b?c=d&e=f#g", true},
        {"HTTP://Example.org/%20x", true},
        {"http://[::1]:8080/", true},
        {"ftp://example.org", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"example.org", false},
        {"http://", false},
        {"http:///etc/passwd", false},
        {"http://a b", false},
        {"http://a\"b", false},
        {"http://a'b", false},
        {"http://a`b`", false},
        {"http://a\nb", false},
        {"http://a\rb", false},
        {"http://a\tb", false},
        {"http://a\\b", false},
        {"http://a<b>", false},
        {std::string("http://a\0b", 10), false},
        {"http://\xC3\xA9t\xC3\xA9", false},
        {" http://example.org", false},
        {"http://" + std::string(kMostWebLinkChars - 7, 'a'), true},
        {"http://" + std::string(kMostWebLinkChars - 6, 'a'), false},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(IsOpenableWebLink(c.link), c.opens) << c.link;
}

TEST_F(ServiceProfileTest, AnotherUsersLinkOpensOnlyWhenTheUserConfirms) {
    // Cancel comes first, while gOpened is still empty, to show that being asked opens nothing by
    // itself.
    boxAnswer = kServiceBoxCancel;
    EXPECT_FALSE(Open("http://example.org/page", WebLinkOrigin::OtherUsersProfile));
    EXPECT_TRUE(gOpened.empty());
    ASSERT_EQ(boxes.size(), 1u);
    // The question must hold the whole link, so that the user sees where it leads before agreeing.
    EXPECT_NE(boxes[0].find(GlueString(211)), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("http://example.org/page"), std::string::npos) << boxes[0];

    boxAnswer = kServiceBoxOk;
    EXPECT_TRUE(Open("http://example.org/page", WebLinkOrigin::OtherUsersProfile));
    EXPECT_EQ(gOpened, std::vector<std::string>{"http://example.org/page"});
}

// The link is checked before anything is asked, and links from the help button go through the same
// check, so an unfit one never reaches a box or the opener.
TEST_F(ServiceProfileTest, RefusedLinksAskNothingAndOpenNothing) {
    for (const WebLinkOrigin origin : {WebLinkOrigin::OtherUsersProfile, WebLinkOrigin::HelpButton}) {
        EXPECT_FALSE(Open("http://a\"; rm -rf ~", origin));
        EXPECT_FALSE(Open("file:///etc/passwd", origin));
    }
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(gOpened.empty());
}

TEST_F(ServiceProfileTest, TheHelpButtonsLinkOpensWithoutQuestionAndFailsQuietly) {
    EXPECT_TRUE(Open("https://example.org/help", WebLinkOrigin::HelpButton));
    EXPECT_EQ(gOpened, std::vector<std::string>{"https://example.org/help"});
    // The opener now fails, and the only sign of it is the false result; the box about a missing
    // browser is kept for links from profiles.
    gOpenerStarts = false;
    EXPECT_FALSE(Open("https://example.org/help", WebLinkOrigin::HelpButton));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ServiceProfileTest, WithoutAnOpenerAProfileLinkEndsInTheNoBrowserBox) {
    // boxAnswer is not set here, so the second box appears only because the fixture's starting
    // answer agrees to the question.
    gOpenerStarts = false;
    EXPECT_FALSE(Open("http://example.org", WebLinkOrigin::OtherUsersProfile));
    ASSERT_EQ(boxes.size(), 2u); // the question, then the notice
    EXPECT_EQ(boxes[1], "No web browser could be started to show this page.");
    for (const char* page : {"gather.htm", "gather.html"}) // nothing is left in the working folder
        EXPECT_FALSE(std::filesystem::exists(page)) << page;
}

TEST_F(ServiceProfileTest, AClickOnADescriptionsLinkOpensItAndOnPlainTextNothing) {
    values[1] = "See http://example.org/x now";
    struct Click {
        // Filled with 0 for the click on plain text and 1 for the one on the link; it is not a
        // position on the screen.
        int32_t x;
        size_t opened;
    };
    std::vector<Click> clicks;
    const auto clickAt = [&](host::WindowHandle d, bool onLink) {
        const host::WindowHandle text = host::GetDlgItem(d, kProfileDescription);
        // The control's own font is asked for, because the place of the link depends on how wide
        // that font draws the text before it.
        const auto font = host::FontHandle(host::SendMessage(text, host::kWmGetFont, 0, 0));
        const int32_t start = ServiceTextWidth(font, "See ");
        // The link begins where "See " ends, so 3 pixels further is inside its first letters,
        // while 2 from the left edge is still on "See".
        int32_t x = onLink ? start + 3 : 2, y = 3;
        // ClientToScreen changes x and y in place; the mouse events below take screen positions.
        ASSERT_TRUE(host::ClientToScreen(text, x, y));
        host::DeliverMouseButton(0, true, x, y);
        host::DeliverMouseButton(0, false, x, y);
    };
    // What a click did is read in the step after it, so that the dialog has handled the mouse
    // events by then. Cancel waits for the last step for the same reason.
    Show({[&](host::WindowHandle d) { clickAt(d, false); },
          [&](host::WindowHandle d) {
              clicks.push_back({0, gOpened.size()});
              clickAt(d, true);
          },
          [&](host::WindowHandle d) {
              clicks.push_back({1, gOpened.size()});
              Press(d, host::kIdCancel);
          }},
         nullptr);
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[0].opened, 0u); // plain text
    EXPECT_EQ(clicks[1].opened, 1u);
    EXPECT_EQ(gOpened, std::vector<std::string>{"http://example.org/x"});
    EXPECT_EQ(boxes.size(), 1u); // the question
}

// The rows of the control's area on the screen that hold a pixel of the colour.
std::vector<int32_t> RowsWithColour(host::WindowHandle control, uint8_t colour) {
    host::Rect client{};
    host::GetClientRect(control, client);
    int32_t left = 0, top = 0;
    host::ClientToScreen(control, left, top);
    const host::Rect r{left, top, left + client.right, top + client.bottom};
    uint8_t* screen = nullptr;
    int32_t pitch = 0;
    std::vector<int32_t> rows;
    // If the screen cannot be locked the result is empty, which the caller's checks for empty
    // lists report as a failure.
    if (!KDrawLockSurface(0, nullptr, &screen, &pitch, 0))
        return rows;
    // The area is cut to the 640 x 480 screen, so a control that sticks out does not lead to reads
    // outside the surface.
    for (int32_t y = std::max(r.top, 0); y < std::min(r.bottom, 480); ++y)
        for (int32_t x = std::max(r.left, 0); x < std::min(r.right, 640); ++x)
            if (screen[size_t(y) * size_t(pitch) + size_t(x)] == colour) {
                rows.push_back(y);
                // One pixel is enough for a row; going on would add it again.
                break;
            }
    KDrawUnlockSurface(0, screen, 0, nullptr);
    return rows;
}

// Another user's description draws its link in the link colour up to the
// line break, and the text after it on the next line in the plain one.
TEST_F(ServiceProfileTest, ADescriptionsLinkIsDrawnInTheLinkStyleUpToTheLineBreak) {
    values[1] = "http://example.org\r\nplain words";
    std::vector<int32_t> linkRows, plainRows;
    Show({[&](host::WindowHandle d) {
             const host::WindowHandle text = host::GetDlgItem(d, kProfileDescription);
             host::InvalidateRect(text, nullptr, true);
             // The paint message is sent directly, so the text is on the surface before the next
             // lines read it.
             host::SendMessage(text, host::kWmPaint, 0, 0);
             linkRows = RowsWithColour(text, ServicePaletteIndex(0x00FF0000));
             plainRows = RowsWithColour(text, ServicePaletteIndex(0x00FFFFFF));
             Press(d, host::kIdCancel);
         }},
         nullptr);
    // Both lists must hold something before back and front may be used on them.
    ASSERT_FALSE(linkRows.empty());
    ASSERT_FALSE(plainRows.empty());
    // The lowest blue row lies above the highest white one, so the link style ended at the break
    // and nothing of the plain text shares its line.
    EXPECT_LT(linkRows.back(), plainRows.front());
}

// The card's picture as the dialog layer holds it: its size, or 0 x 0.
SIZE CardPictureSize(host::WindowHandle dialog) {
    const BITMAPREC* card = KDlgFindBitmap(host::GetDlgItem(dialog, kProfileCard), KDLG_USAGE_BACKGROUND);
    if (!card)
        return SIZE{0, 0};
    const RECT r = KDlgBitmapSourceRect(card);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

// In a league with the league flag set the card is the league's 270 x 200
// picture; without that picture it stays empty; outside a league it is the
// card control's size.
TEST_F(ServiceProfileTest, InALeagueTheCardIsTheLeaguesPicture) {
    tools::DatakitInstall league;
    league.AddArchiveFile("profile.pcx", tools::DatakitPanelPicture(270, 200));
    std::string error;
    // The league's archive lies in a folder of its own name, which has to exist before the archive
    // can be written.
    std::filesystem::create_directories(home->File("leagues/Ember"));
    ASSERT_TRUE(tools::WriteDatakitArchive(league, home->File("leagues/Ember/Ember.grv"), false, error))
        << error;
    struct Case {
        const char* league;
        int32_t width, height;
    };
    constexpr Case kCases[] = {{"Ember", 270, 200}, {"Nowhere", 0, 0}};
    for (const Case& c : kCases) {
        SetLeagueName(c.league);
        // A size of -1 cannot come from the dialog, so a step that never ran is not taken for the
        // empty card, which is 0 x 0.
        SIZE seen{-1, -1};
        Show({[&](host::WindowHandle d) {
                 seen = CardPictureSize(d);
                 Press(d, host::kIdCancel);
             }},
             nullptr);
        EXPECT_EQ(seen.cx, c.width) << c.league;
        EXPECT_EQ(seen.cy, c.height) << c.league;
    }
    // The league name is shared state: clearing it makes the last dialog one outside a league and
    // leaves nothing behind for later tests.
    SetLeagueName("");
    host::Rect client{};
    SIZE seen{};
    Show({[&](host::WindowHandle d) {
             host::GetClientRect(host::GetDlgItem(d, kProfileCard), client);
             seen = CardPictureSize(d);
             Press(d, host::kIdCancel);
         }},
         nullptr);
    EXPECT_EQ(seen.cx, client.right - client.left);
    // Without this, a control and a picture that are both 0 wide would count as equal.
    EXPECT_GT(seen.cx, 0);
}

TEST(ServiceProfileKeys, RowsFollowTheProductsKeysIgnoringCase) {
    struct Case {
        uint8_t expansion;
        const char* key;
        int32_t row;
    };
    // Row 4 is the wins row in both sets, under "Korv" for 0 and "KVDM" for 1; the other set's key
    // gives -1, as do null and an empty key.
    constexpr Case kCases[] = {
        {0, "profile\\sex", 0},
        {0, "PROFILE\\Description", 3},
        {0, "DynKey\\Korv\\1\\rank", 14},
        {0, "Record\\KVDM\\0\\wins", -1},
        {1, "Record\\KVDM\\0\\wins", 4},
        {1, "Record\\Korv\\0\\wins", -1},
        {0, "Record\\Korv\\1\\last game result", 17},
        {0, nullptr, -1},
        {0, "", -1},
    };
    for (const Case& c : kCases) {
        ExpansionGame = c.expansion;
        EXPECT_EQ(ProfileRowOfKey(c.key), c.row) << (c.key ? c.key : "null");
    }
    // Other tests read the same global, so the last case's value must not stay behind.
    ExpansionGame = 0;
}

} // namespace
