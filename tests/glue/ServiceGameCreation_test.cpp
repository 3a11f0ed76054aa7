// The service's create dialog over the install's template: the refusals of
// OK in their order, the remembered values, the type list with the speed it
// locks, the code-to-message table, and the names the service may give.
#include "glue/ServiceGameCreation.h"

#include "glue/ServiceMapBrowser.h"
#include "glue/ServiceMessageBoxes.h"
#include "glue/ServicePictures.h"
#include "host/HostControls.h"
#include "host/HostProcess.h"
#include "host/HostSystem.h"
#include "host/HostVideo.h"
#include "kavel/core/KReg.h"
#include "kavel/core/KStr.h"
#include "kavel/graphics/KDlg.h"
#include "kavel/graphics/KDraw.h"
#include "match/ReplayFile.h"
#include "scenario/GameTemplates.h"
#include "shell/modeloop.h"
#include "state/MatchShared.h"
#include "tests/glue/ServiceFixture.h"
#include "tests/support/TestHome.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Each test starts with the same two game types and none of the dialog's remembered values, so its
// defaults don't depend on which test ran before. The tests talk to the dialog through steps, each
// of which gets the open dialog's window.
class ServiceCreateTest : public ServiceDialogTest {
  protected:
    void SetUp() override {
        ServiceDialogTest::SetUp();
        // The dialog keeps these four values between runs, even when it is cancelled. Left in
        // place, an earlier test's name would let the first OK pass the missing-name check.
        for (const char* value : {"Last Created Game Name", "Game Type", "Game Subtype", "Game Speed"})
            KRegDeleteValue("Korvantis", value, 0);
        // The template list is global. It is copied before it is cleared and put back in TearDown,
        // so a test may append to it or edit its entries freely.
        saved = GameTemplates;
        GameTemplates.clear();
        // The order of these calls sets the rows of the type list that the tests select by number:
        // row 0 is type 2 and row 1 is type 18.
        AddTemplate(2, "Melee", 1, 8);
        AddTemplate(18, "Quick", 1, 8);
        MultiplayerGame = true;
    }
    void TearDown() override {
        GameTemplates = saved;
        MultiplayerGame = false;
        ServiceDialogTest::TearDown();
    }
    // Appends one template, so its index in GameTemplates, which is also its row in the tests, is
    // the list's size before the call: the first one a test adds gets row 2. The name is cut to
    // the field's size by KStrCopy.
    static void AddTemplate(uint8_t type, const char* name, uint16_t value, uint8_t places) {
        GameTemplate t;
        KStrCopy(t.firstName.data(), name, t.firstName.size());
        t.options[0] = type;
        // Only the low byte is kept: 1 stays 1, while 256 would become 0.
        t.options[2] = uint8_t(value);
        t.options[4] = places;
        t.options[14] = 2;
        GameTemplates.push_back(t);
    }
    // Runs the dialog for the user with the steps.
    uint32_t Run(const char* userName, std::vector<Step> steps) {
        // Answer gets the steps and the call that opens the dialog, and Run passes on the result,
        // which is 0 after Cancel. The two records are locals of the lambda, so they last for the
        // whole call to CreateServiceGame and no longer. The id it writes is dropped.
        return Answer(kCreateServiceName, std::move(steps), [this, userName] {
            const ServiceUserRecord user{0, userName, "VROK 0 0 0 0 0 0 0 0 VROK"};
            const ServiceWindowRecord window{0, 0, frame};
            uint32_t id = 0;
            return CreateServiceGame(nullptr, 0, &user, &window, 0, &id);
        });
    }
    std::vector<GameTemplate> saved;
};

// The dialog stays open after each refused OK, which is why three steps can follow one another in
// a single run. At the first OK both the name and the map are missing, yet only string 144
// appears, so the name is checked first. With "Evening" typed in, the second OK gets as far as the
// map and gives string 145.
TEST_F(ServiceCreateTest, OkRefusesAMissingNameThenAMissingMapAndCancelCreatesNothing) {
    const uint32_t result =
        Run("Ana", {
                       [](host::WindowHandle d) { Press(d, host::kIdOk); },
                       [](host::WindowHandle d) {
                           host::SetWindowTitle(host::GetDlgItem(d, kCreateServiceName), "Evening");
                           Press(d, host::kIdOk);
                       },
                       [](host::WindowHandle d) { Press(d, host::kIdCancel); },
                   });
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(boxes, (std::vector<std::string>{GlueString(144), GlueString(145)}));
    // The user's name is taken over as the player's name even though the dialog was cancelled.
    EXPECT_STREQ(LocalPlayerName, "Ana");
}

// A replay chosen and then given up leaves neither playback nor its map.
TEST_F(ServiceCreateTest, CancelFreesALoadedReplaysMap) {
    const uint32_t result = Run("Ana", {[](host::WindowHandle d) {
                                    // The step sets the replay globals directly instead of picking
                                    // a file. The 64 bytes only make the buffer non-empty, so that
                                    // empty() can tell whether Cancel released it.
                                    ReplayPlayback = true;
                                    ReplayScenarioData.assign(64, 7);
                                    Press(d, host::kIdCancel);
                                }});
    EXPECT_EQ(result, 0u);
    EXPECT_FALSE(ReplayPlayback);
    EXPECT_TRUE(ReplayScenarioData.empty());
}

// Two runs of the dialog: the first changes the name and the type and cancels, the second changes
// nothing and reads back what the dialog opened with.
TEST_F(ServiceCreateTest, TheNameTypeAndSpeedAreRememberedForTheNextTime) {
    Run("Ana", {[](host::WindowHandle d) {
            host::SetWindowTitle(host::GetDlgItem(d, kCreateServiceName), "Evening");
            // Setting the selection by message does not notify the dialog, so the change is
            // announced by hand in the next line. The shift binds tighter than the or: the
            // control's id lands in the low word and the notification code in the high word.
            host::SendMessage(host::GetDlgItem(d, kCreateServiceTypes), host::kCbSetCurSel, 1, 0);
            host::SendMessage(d, host::kWmCommand, kCreateServiceTypes | host::kCbnSelChange << 16, 0);
            Press(d, host::kIdCancel);
        }});
    std::string name, type, speedName;
    // 99 and true are the opposite of what is expected below, so a step that did not run cannot
    // pass for a right answer.
    uint32_t speed = 99;
    bool speedEnabled = true;
    Run("Ana", {[&](host::WindowHandle d) {
            name = host::GetWindowTitle(host::GetDlgItem(d, kCreateServiceName));
            // Fetching a row's text passes no buffer size, so this array has to hold the longest
            // row with its terminator; "Quick" needs 6 of the 64 characters.
            char text[64] = {};
            const auto types = host::GetDlgItem(d, kCreateServiceTypes);
            host::SendMessage(types, host::kCbGetLbText,
                              uintptr_t(host::SendMessage(types, host::kCbGetCurSel, 0, 0)),
                              reinterpret_cast<intptr_t>(text));
            type = text;
            speed = ServiceGameSpeed;
            speedName = host::GetWindowTitle(host::GetDlgItem(d, kCreateServiceSpeedName));
            speedEnabled = host::IsWindowEnabled(host::GetDlgItem(d, kCreateServiceSpeed));
            Press(d, host::kIdCancel);
        }});
    EXPECT_EQ(name, "Evening");
    EXPECT_EQ(type, "Quick");
    // Types 17 to 22 play at the fastest speed, and the slider is off.
    EXPECT_EQ(speed, 6u);
    // The label is string 85 plus the speed, so speed 6 shows string 91.
    EXPECT_EQ(speedName, GlueString(85 + 6));
    EXPECT_FALSE(speedEnabled);
    // The choice outlives the dialog: 18 is the type of row 1, picked in the first run.
    EXPECT_EQ(ServiceGameChoice.type, 18u);
}

// Row 1 is chosen first, so the slider is known to be locked at speed 6 before row 0 frees it.
// Freeing it leaves the speed at 6; a line up then takes one off, giving 5, and the thumb moved to
// position 2 gives 2.
TEST_F(ServiceCreateTest, AnotherTypeFreesTheSliderAndItsStepsMoveTheSpeed) {
    std::vector<uint32_t> speeds;
    bool enabled = false;
    Run("Ana", {[&](host::WindowHandle d) {
            const auto types = host::GetDlgItem(d, kCreateServiceTypes);
            const auto bar = host::GetDlgItem(d, kCreateServiceSpeed);
            host::SendMessage(types, host::kCbSetCurSel, 1, 0);
            host::SendMessage(d, host::kWmCommand, kCreateServiceTypes | host::kCbnSelChange << 16, 0);
            host::SendMessage(types, host::kCbSetCurSel, 0, 0);
            host::SendMessage(d, host::kWmCommand, kCreateServiceTypes | host::kCbnSelChange << 16, 0);
            enabled = host::IsWindowEnabled(bar);
            speeds.push_back(ServiceGameSpeed);
            host::SendMessage(d, host::kWmHScroll, host::kSbLineUp, intptr_t(bar));
            speeds.push_back(ServiceGameSpeed);
            // The scroll message carries the new position in the high word and the scroll code in
            // the low word, so this one asks for position 2.
            host::SendMessage(d, host::kWmHScroll, 2u << 16 | host::kSbThumbPosition, intptr_t(bar));
            speeds.push_back(ServiceGameSpeed);
            Press(d, host::kIdCancel);
        }});
    EXPECT_TRUE(enabled);
    EXPECT_EQ(speeds, (std::vector<uint32_t>{6, 5, 2}));
    EXPECT_EQ(ServiceGameChoice.type, 2u);
}

// The desktop opener replaced: the targets it was handed.
std::vector<std::string> gOpened;
// Returning true reports the target as opened, so the dialog goes on as it would on a desktop
// while no browser starts.
bool RecordOpened(const std::string& target) {
    gOpened.push_back(target);
    return true;
}

// Every game type above 16 shows the help button when it is chosen, with its
// first template's caption (empty when it has none); once a map is chosen the
// button stays for the types 17 to 22 only. The button opens a web link and
// nothing else.
TEST_F(ServiceCreateTest, TheHelpButtonShowsForTypesAbove16AndOpensTheirWebLink) {
    auto withLink = [](size_t at, const char* link, const char* caption) {
        KStrCopy(GameTemplates[at].linkText.data(), link, GameTemplates[at].linkText.size());
        KStrCopy(GameTemplates[at].linkCaption.data(), caption, GameTemplates[at].linkCaption.size());
    };
    // These three become rows 2, 3 and 4 after the fixture's types 2 and 18. Type 2 gets a link
    // and a caption as well, to show that the type's number decides about the button and not the
    // link.
    AddTemplate(17, "Ladder", 1, 8);
    AddTemplate(19, "Uncaptioned", 1, 8);
    AddTemplate(23, "Wide", 1, 8);
    withLink(0, "https://gatherhall.example/melee", "Melee rules");
    withLink(2, "https://gatherhall.example/ladder", "Ladder rules");
    withLink(3, "https://gatherhall.example/other", "");
    withLink(4, "https://gatherhall.example/wide", "Wide rules");
    struct Case {
        uintptr_t row;
        const char* what;
        bool shown;
        const char* caption;
        bool shownWithMap;
    };
    // The order matters at the end: the last case leaves type 18 selected, and the press of the
    // help button after the loop relies on that type having no link. Type 23 is above 16 but not
    // within 17 to 22, so its button goes once a map is chosen, while types 19 and 18 keep theirs.
    constexpr Case kCases[] = {
        {0, "type 2", false, "", false},
        {4, "type 23", true, "Wide rules", false},
        {3, "type 19 without a caption", true, "", true},
        {1, "type 18 without a link", true, "", true},
    };
    // The list is global because a plain function cannot capture, so it has to be emptied before
    // use.
    gOpened.clear();
    host::SetDesktopOpener(RecordOpened);
    struct Seen {
        bool shown;
        std::string caption;
        bool shownWithMap;
    };
    std::vector<Seen> seen;
    auto choose = [](host::WindowHandle d, uintptr_t row) {
        host::SendMessage(host::GetDlgItem(d, kCreateServiceTypes), host::kCbSetCurSel, row, 0);
        host::SendMessage(d, host::kWmCommand, kCreateServiceTypes | host::kCbnSelChange << 16, 0);
    };
    Run("Ana", {[&](host::WindowHandle d) {
                    const auto help = host::GetDlgItem(d, kCreateServiceHelp);
                    for (const Case& c : kCases) {
                        choose(d, c.row);
                        Seen s{host::IsWindowVisible(help), host::GetWindowTitle(help), false};
                        // Only the map list's change is announced here, with no row set. The
                        // button is read before and after it, and the caption is taken from the
                        // first reading.
                        host::SendMessage(d, host::kWmCommand, kCreateServiceMaps | host::kCbnSelChange << 16,
                                          0);
                        s.shownWithMap = host::IsWindowVisible(help);
                        seen.push_back(s);
                    }
                    // Type 18 has no link to open.
                    Press(d, kCreateServiceHelp);
                },
                [&](host::WindowHandle d) {
                    choose(d, 2);
                    Press(d, kCreateServiceHelp);
                    Press(d, host::kIdCancel);
                }});
    // The opener is reset before the first ASSERT, since a failing ASSERT leaves the test at once
    // and would keep the recorder installed for later tests.
    host::SetDesktopOpener(nullptr);
    ASSERT_EQ(seen.size(), std::size(kCases));
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].shown, kCases[i].shown) << kCases[i].what;
        // A hidden button's caption is left unchecked, as the player cannot see it.
        if (kCases[i].shown) {
            EXPECT_EQ(seen[i].caption, kCases[i].caption) << kCases[i].what;
        }
        EXPECT_EQ(seen[i].shownWithMap, kCases[i].shownWithMap) << kCases[i].what;
    }
    // A single entry proves both presses: the one on type 18 opened nothing and the one on type 17
    // opened its own link.
    EXPECT_EQ(gOpened, (std::vector<std::string>{"https://gatherhall.example/ladder"}));
}

// Types 17 to 22 lock the speed at the fastest whether or not they carry a
// help link; a type above 22 leaves the slider free.
TEST_F(ServiceCreateTest, Types17To22LockTheSpeedWithOrWithoutHelp) {
    AddTemplate(17, "Ladder", 1, 8);
    AddTemplate(23, "Wide", 1, 8);
    KStrCopy(GameTemplates[2].linkText.data(), "https://gatherhall.example/ladder", kTemplateLinkChars);
    KStrCopy(GameTemplates[2].linkCaption.data(), "Ladder rules", kTemplateNameChars);
    struct Case {
        uintptr_t row;
        const char* what;
        bool locked;
    };
    // Locked and free rows alternate, so a slider state left over from the row before would fail
    // the next case.
    constexpr Case kCases[] = {{1, "type 18 without help", true},
                               {0, "type 2", false},
                               {2, "type 17 with help", true},
                               {3, "type 23", false}};
    std::vector<bool> locked;
    std::vector<uint32_t> speeds;
    Run("Ana", {[&](host::WindowHandle d) {
            const auto bar = host::GetDlgItem(d, kCreateServiceSpeed);
            for (const Case& c : kCases) {
                // The speed is put to 2 before each type is chosen. The message goes straight to
                // the dialog, so it works even while the bar is disabled: after row 1 has locked
                // the speed at 6, this brings it to 2 and row 0 leaves it there. A locking type
                // has to raise it to 6 again.
                host::SendMessage(d, host::kWmHScroll, 2u << 16 | host::kSbThumbPosition, intptr_t(bar));
                host::SendMessage(host::GetDlgItem(d, kCreateServiceTypes), host::kCbSetCurSel, c.row, 0);
                host::SendMessage(d, host::kWmCommand, kCreateServiceTypes | host::kCbnSelChange << 16, 0);
                locked.push_back(!host::IsWindowEnabled(bar));
                speeds.push_back(ServiceGameSpeed);
            }
            Press(d, host::kIdCancel);
        }});
    ASSERT_EQ(locked.size(), std::size(kCases));
    for (size_t i = 0; i < locked.size(); ++i) {
        EXPECT_EQ(locked[i], kCases[i].locked) << kCases[i].what;
        EXPECT_EQ(speeds[i], kCases[i].locked ? 6u : 2u) << kCases[i].what;
    }
}

TEST(ServiceCreateMessages, CodesGiveTheirStringAndTheControlToFix) {
    struct Case {
        uint32_t code;
        uint32_t glueString;
        uint32_t focus;
    };
    // A glueString of 0 means there is no message for the code, and a focus of 0 means there is no
    // control to go to: 0x80000006 has a text but no control. The last row shows that an unknown
    // code gives 0 for both.
    constexpr Case kCases[] = {
        {0x80000001, 60, kCreateServiceMaps},
        {0x80000004, 143, kCreateServiceName},
        {0x80000006, 52, 0},
        {0x80000009, 146, kCreateServicePassword},
        {0x80000011, 197, kCreateServiceSubtypes},
        {0x80000012, 50, kCreateServiceMaps},
        {0x80000005, 0, 0},
        {0x8000000B, 0, 0},
        {0x8000000D, 0, 0},
        {0x12345, 0, 0},
    };
    for (const Case& c : kCases) {
        const ServiceCreateMessage m = ServiceCreateMessageFor(c.code);
        EXPECT_EQ(m.glueString, c.glueString) << std::hex << c.code;
        EXPECT_EQ(m.focus, c.focus) << std::hex << c.code;
    }
}

TEST(ServiceNames, OnlyFileNamesStandForThePlayer) {
    struct Case {
        const char* name;
        bool accepted;
    };
    // The limit from both sides: 24 characters are the most that is accepted and 25 the first
    // length refused.
    const std::string longest(24, 'a'), tooLong(25, 'a');
    const Case kCases[] = {{"Ana", true},  {longest.c_str(), true}, {tooLong.c_str(), false}, {".", false},
                           {"..", false},  {"save\\..\\x", false},  {"con", false},           {"", false},
                           {"a/b", false}, {nullptr, false}};
    // The failure text replaces a null name with "null", because the null pointer itself must not
    // be read as a string.
    for (const Case& c : kCases)
        EXPECT_EQ(IsAcceptableServiceName(c.name), c.accepted) << (c.name ? c.name : "null");
}

// Every refusal of the create dialog tells the player something: the
// install holds a text for each message it shows.
TEST_F(ServiceCreateTest, EveryRefusalHasATextInTheInstall) {
    // These four are listed directly. The loop below adds the texts of the 18 codes from
    // 0x80000001 to 0x80000012 and leaves out those that map to 0.
    std::vector<uint32_t> strings = {144, 145, 147, 192};
    for (uint32_t code = 0x80000001; code <= 0x80000012; ++code)
        if (const uint32_t glue = ServiceCreateMessageFor(code).glueString)
            strings.push_back(glue);
    for (const uint32_t glue : strings)
        EXPECT_STRNE(GlueString(glue), "") << glue;
}

TEST_F(ServiceCreateTest, AServiceNameThatCannotNameAFileIsNotTaken) {
    // The name is set first, so the check below can tell a refused ".." from a name that was taken
    // over.
    KStrCopy(LocalPlayerName, "Ana", kLocalPlayerNameSize);
    Run("..", {[](host::WindowHandle d) { Press(d, host::kIdCancel); }});
    EXPECT_STREQ(LocalPlayerName, "Ana");
}

} // namespace

// ---- The map browser's folders ----

namespace {

class BrowserFolderTest : public testsupport::HomeTest {};

TEST_F(BrowserFolderTest, OnlyPathsInsideTheMapsFolderAreTaken) {
    namespace fs = std::filesystem;
    home.Write("maps/a.scm", "map");
    home.Write("maps/sub/b.scm", "map");
    home.Write("elsewhere/c.scm", "map");
    // Two links lead out of the maps folder, one to a directory and one to a file. Their own paths
    // begin with "maps", so comparing the text of a path alone would accept them.
    fs::create_directory_symlink(home.File("elsewhere"), home.File("maps/out"));
    fs::create_symlink(home.File("elsewhere/c.scm"), home.File("maps/sub/link.scm"));
    KStrCopy(MapListRootFolder, "maps", sizeof MapListRootFolder);
    struct Case {
        const char* path;
        bool inside;
    };
    // The maps folder itself counts as inside, and case does not matter, as "MAPS\\Sub" finds
    // maps/sub. What counts is where a path really ends up: "maps\\out\\c.scm" exists but lies in
    // elsewhere, and "maps\\.." climbs out. A path to nothing and an empty path are refused.
    constexpr Case kCases[] = {
        {"maps", true},
        {"maps\\a.scm", true},
        {"MAPS\\Sub", true},
        {"maps\\sub\\b.scm", true},
        {"maps\\out", false},
        {"maps\\out\\c.scm", false},
        {"maps\\sub\\link.scm", false},
        {"elsewhere\\c.scm", false},
        {"maps\\missing.scm", false},
        {"maps\\..\\elsewhere", false},
        {"", false},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(IsInsideMapsFolder(c.path), c.inside) << c.path;
    // The same outside folder once more, this time by the path that the test home gives for it.
    const std::string outside = home.File("elsewhere");
    EXPECT_FALSE(IsInsideMapsFolder(outside));
}

TEST(BrowserFolderNames, TheLastPartOfTheFolderIsShown) {
    struct Case {
        const char* folder;
        const char* shown;
    };
    // The tail is what follows the last backslash; a folder without one is shown whole, and an
    // empty one stays empty.
    constexpr Case kCases[] = {
        {"maps\\Duskmoor", "Duskmoor"}, {"maps", "maps"}, {"maps\\a\\b", "b"}, {"", ""}};
    for (const Case& c : kCases)
        EXPECT_EQ(FolderPathTail(c.folder), c.shown) << c.folder;
}

} // namespace
