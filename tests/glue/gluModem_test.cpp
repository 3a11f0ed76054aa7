// The modem screens: the phone book numbered by its live entries (deleted
// ones leave no gap and are never read back), replacing an entry of the same
// name, the entry's character rules, the dial errors' texts, and a dial over
// the loopback hub's test lines: the device step opens the line, the worker
// joins the host's game by its number and the status reaches the screen's
// state through the lock.
#include "glue/gluModem.h"

#include "glue/glues.h"
#include "kavel/core/KFile.h"
#include "kavel/core/KReg.h"
#include "kavel/net/KNetConn.h"
#include "kavel/net/KNetHub.h"
#include "match/LobbyCommands.h"
#include "match/NetError.h"
#include "match/NetSession.h"
#include "shell/dlg/ctrldraw.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/edit.h"
#include "shell/dlg/skin.h"
#include "shell/gamedata.h"
#include "shell/gds/effects.h"
#include "shell/gds/font.h"
#include "state/MatchShared.h"
#include "tests/glue/GlueInstallTest.h"
#include "tools/DatakitDialogs.h"
#include "tools/DatakitGraphics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Each machine in a test is a network context kept in machines, and AddMachine leaves the newest
// one selected for the network calls that follow. The phone book lives in the registry under
// numbered values, so SetUp empties those before a test and Stored reads them back without going
// through PhoneBook.
class ModemTest : public GlueInstallTest {
  protected:
    void SetUp() override {
        GlueInstallTest::SetUp();
        // Clearing numbers 0 to 11 covers more than the ten entries a book accepts, so a value
        // left by an earlier test cannot turn up in Load or Stored.
        for (uint32_t n = 0; n < 12; ++n)
            KRegDeleteValue("Korvantis\\Phone Book", ("Number " + std::to_string(n)).c_str(), 0);
    }
    void TearDown() override {
        // KNetDestroy takes no argument, so each context has to be selected first, and the loop
        // must finish before the handles are dropped.
        for (auto& machine : machines) {
            KNetSelectContext(machine.get());
            KNetDestroy();
        }
        machines.clear();
        KNetSelectContext(nullptr);
        // The hub settings, the device step and the two game flags are global and outlive the
        // fixture. Without this reset the configured test line would still be there for a test
        // that expects the hub to open none.
        KNetHubConfigure({});
        SetNetDeviceStep(nullptr);
        MultiplayerGame = false;
        GameHost = false;
        GlueInstallTest::TearDown();
    }
    void AddMachine() {
        machines.push_back(KNetCreateContext());
        KNetSelectContext(machines.back().get());
    }
    // Gives "-" when the value cannot be loaded, which keeps a removed entry apart from one stored
    // as an empty string.
    static std::string Stored(uint32_t n) {
        char value[64] = {};
        if (!KRegLoadString("Korvantis\\Phone Book", ("Number " + std::to_string(n)).c_str(), 0, value,
                            sizeof value))
            return "-";
        return value;
    }
    // Keeps the order of Live(), which the tests rely on: the entry added last comes first.
    static std::vector<std::string> Names(PhoneBook& book) {
        std::vector<std::string> out;
        for (const _PHONENUMBER* n : book.Live())
            out.push_back(n->name);
        return out;
    }
    std::vector<KNetContextHandle> machines;
};

bool Agree(const char*) {
    return true;
}
// As the answer to the replace question this makes Add return null when a live entry has the name.
// An Add that succeeds with Refuse therefore did not depend on the answer.
bool Refuse(const char*) {
    return false;
}

TEST_F(ModemTest, SavingNumbersOnlyTheLiveEntriesSoDeletedOnesLeaveNoGap) {
    PhoneBook book;
    for (int i = 0; i < 10; ++i)
        ASSERT_NE(
            book.Add(("Friend " + std::to_string(i)).c_str(), ("100" + std::to_string(i)).c_str(), Agree),
            nullptr);
    EXPECT_EQ(book.Add("One more", "2000", Agree), nullptr); // full
    // Three deleted and three added: thirteen nodes, ten live.
    std::list<_PHONENUMBER*> live = book.Live();
    // The list runs from Friend 9 down to Friend 0, so this walk deletes 9, keeps 8, then deletes
    // 7 and 6. The iterator belongs to the local copy of the list and is moved on before the entry
    // it pointed at is deleted.
    auto it = live.begin();
    book.Delete(*it++);
    ++it;
    book.Delete(*it++);
    book.Delete(*it);
    for (const char* name : {"Ana", "Bo", "Cy"})
        ASSERT_NE(book.Add(name, "5550001", Agree), nullptr);
    ASSERT_EQ(book.LiveCount(), 10u);
    const std::vector<std::string> before = Names(book);
    book.Save();
    // The live order is now Cy, Bo, Ana, then Friends 8, 5, 4, 3, 2, 1 and 0. That fills numbers 0
    // to 9 without a gap, although three deleted entries lay among them.
    EXPECT_EQ(Stored(0), "Cy/5550001");
    EXPECT_EQ(Stored(9), "Friend 0/1000");
    PhoneBook again;
    again.Load();
    EXPECT_EQ(Names(again), before);
    // Deleting two and saving removes the numbered values after the rest.
    live = again.Live();
    again.Delete(live.front());
    again.Delete(live.back());
    again.Save();
    // With Cy and Friend 0 gone, eight entries remain: Bo moves up to number 0 and Friend 1 to
    // number 7. Numbers 8 and 9 still held values from the first save, so Save has to remove them
    // as well as write the rest.
    EXPECT_EQ(Stored(0), "Bo/5550001");
    EXPECT_EQ(Stored(7), "Friend 1/1001");
    EXPECT_EQ(Stored(8), "-");
    EXPECT_EQ(Stored(9), "-");
    PhoneBook third;
    third.Load();
    EXPECT_EQ(third.LiveCount(), 8u);
}

TEST_F(ModemTest, AnEntryOfTheSameNameIsReplacedAfterConfirmationAndMovesToTheTop) {
    PhoneBook book;
    book.Add("Ana", "1", Agree);
    book.Add("Bo", "2", Agree);
    // Names are compared without regard to case, so ANA meets Ana. A refusal returns null and
    // leaves both the entry and its place in the list as they were.
    EXPECT_EQ(book.Add("ANA", "3", Refuse), nullptr);
    EXPECT_EQ(Names(book), (std::vector<std::string>{"Bo", "Ana"}));
    _PHONENUMBER* ana = book.Add("ANA", "3", Agree);
    ASSERT_NE(ana, nullptr);
    EXPECT_STREQ(ana->number, "3");
    // The row is the name, the byte 0x12 and the number. The literal is split because a hex escape
    // takes every hex digit after it, so "\x123" would swallow the 3.
    EXPECT_STREQ(ana->rowText, "ANA\x12"
                               "3");
    EXPECT_EQ(Names(book), (std::vector<std::string>{"ANA", "Bo"}));
    // A deleted entry of the name is taken back without asking.
    book.Delete(book.Live().back());
    EXPECT_NE(book.Add("bo", "4", Refuse), nullptr);
    EXPECT_EQ(Names(book), (std::vector<std::string>{"bo", "ANA"}));
}

TEST_F(ModemTest, StoredValuesWithoutASlashAreSkippedAndTheLastSlashSplits) {
    KRegSaveString("Korvantis\\Phone Book", "Number 0", 0, "no number");
    KRegSaveString("Korvantis\\Phone Book", "Number 3", 0, "a/b/5550003");
    PhoneBook book;
    // Number 0 has no slash and numbers 1 and 2 are absent, yet number 3 is loaded, so Load must
    // go on past gaps instead of stopping at the first one.
    book.Load();
    ASSERT_EQ(book.LiveCount(), 1u);
    EXPECT_STREQ(book.Live().front()->name, "a/b");
    EXPECT_STREQ(book.Live().front()->number, "5550003");
}

// Hands the keys straight to EntryEditProc, one Character event each. The cast through uint8_t
// keeps a character above 127 from arriving as a negative key where char is signed.
void Type(_CTRL* field, const std::string& keys) {
    for (const char c : keys) {
        _EVENT event = {};
        event.type = uint16_t(EventType::Character);
        event.key = uint8_t(c);
        EntryEditProc(field, &event);
    }
}

TEST_F(ModemTest, TheFirstKeyTypedIntoAnEntryEditReplacesTheTextItShows) {
    LoadFontSet(FontSetKind::Menus, LoadGameFile);
    _CTRL* dialog = GluLoadScreenDialog("rez\\gluModemEntry.bin");
    DlgShow(EntryProc, dialog);
    _CTRL* name = DlgFindControl(dialog, 1);
    _CTRL* number = DlgFindControl(dialog, 2);
    _CTRL* ok = DlgFindControl(dialog, 3);
    ASSERT_TRUE(name && number && ok);
    // OK is off while nothing has been entered; the check after the typing finds it on, with both
    // edits holding typed text.
    EXPECT_TRUE(ok->flags & kCtrlDisabled);
    // The stored texts the edits show.
    EditSetText("Home", name);
    EditSetText("5550001", number);
    Type(name, "?"); // a forbidden key is dropped and replaces nothing
    EXPECT_STREQ(name->text, "Home");
    // The W replaces the whole of Home, while the a after it is appended, so the replacement
    // happens just once.
    Type(name, "W");
    EXPECT_STREQ(name->text, "W");
    Type(name, "a");
    EXPECT_STREQ(name->text, "Wa");
    // Each edit keeps its own first key: typing into the name has not used up the replacement in
    // the number.
    Type(number, "7");
    EXPECT_STREQ(number->text, "7");
    EXPECT_FALSE(ok->flags & kCtrlDisabled);
    const int32_t nesting = GluNestingLevel;
    DlgClose(dialog); // the popup's release leaves the screens' nesting as it was
    EXPECT_EQ(GluNestingLevel, nesting - 1);
    DlgClosePending();
    FreeFontSet();
}

// The status dialog's bar shows the progress the provider's status reported,
// inset by 2 pixels in its control.
TEST_F(ModemTest, TheDialsProgressFillsItsBarInsideTheControl) {
    const std::vector<PALETTEENTRY> palette = tools::DatakitGamePalette();
    EffectsInit(nullptr, palette.data());
    ASSERT_NE(DlgLoadSkin(__LINE__, __FILE__, tools::DatakitSkinNames()[0].c_str(), LoadDataFile), nullptr);
    // Three done and one left make a total of four, which is why the expected bar below is drawn
    // as 3 of 4.
    ModemStatusCallback("Dialling", 3, 1, 0, nullptr);
    _CTRL bar{};
    bar.left = 10;
    bar.top = 5;
    bar.right = 109;
    bar.bottom = 20;
    std::vector<uint8_t> got(120 * 30, 0), want(120 * 30, 0);
    _GDSBITMAP gotCanvas{120, 30, got.data()}, wantCanvas{120, 30, want.data()};
    // DrawTarget is global and is about to point at canvases on this stack, so the old target must
    // be put back before the test returns.
    _GDSBITMAP* const saved = DrawTarget;
    DrawTarget = &gotCanvas;
    DrawModemProgress(&bar, 0, 0, {0, 0, 119, 29});
    DrawTarget = &wantCanvas;
    // The control's 10, 5, 109, 20 moved in by 2 on each side gives 12, 7, 107, 18.
    DrawProgressBar(3, 4, {12, 7, 107, 18});
    DrawTarget = saved;
    EXPECT_EQ(got, want);
    // Two blank canvases would also compare equal, so this makes sure that something was drawn.
    EXPECT_NE(std::count(got.begin(), got.end(), 0), std::ptrdiff_t(got.size()));
    for (int32_t x = 0; x < 120; ++x) // the control's 2-pixel edge stays clear
        EXPECT_EQ(got[5 * 120 + x], 0) << x;
    // The reported status is shared by the whole program, so the 3 and 1 are cleared for the tests
    // that follow.
    ModemStatusCallback("", 0, 0, 0, nullptr);
    DlgFreeSkins();
    EffectsFree();
}

TEST(ModemEntry, TheEntryRefusesForbiddenCharactersALeadingBlankAndOverlongText) {
    EXPECT_TRUE(PhoneEntryTextAccepted("Ana 2", kPhoneNameChars));
    // Thirteen characters is the longest text accepted; the fourteenth makes it too long.
    EXPECT_TRUE(PhoneEntryTextAccepted(std::string(13, 'x').c_str(), kPhoneNameChars));
    EXPECT_FALSE(PhoneEntryTextAccepted(std::string(14, 'x').c_str(), kPhoneNameChars));
    EXPECT_FALSE(PhoneEntryTextAccepted(" Ana", kPhoneNameChars));
    EXPECT_FALSE(PhoneEntryTextAccepted("", kPhoneNameChars));
    for (const char* bad : {"a\\b", "a/b", "a|b", "a&b", "a+b", "a^b", "a?b", "a\tb"})
        EXPECT_FALSE(PhoneEntryTextAccepted(bad, kPhoneNumberChars)) << bad;
}

TEST(ModemEntry, DialErrorsShowTheirTextsAndACancelShowsNone) {
    // Each pair is an error and the number of the text expected for it, where 0 means that no text
    // is shown, as for the cancel.
    const std::pair<uint32_t, uint32_t> kCases[] = {{54, 79},   {1204, 80},       {1222, 78}, {1223, 0},
                                                    {2250, 77}, {0x85100079, 76}, {5, 81}};
    for (const auto& [error, text] : kCases)
        EXPECT_EQ(ModemDialErrorText(error), text) << error;
}

TEST(ModemEntry, TheStatusTextIsTerminatedWithinItsThirtyBytes) {
    ModemStatusCallback(std::string(64, 'd').c_str(), 3, 4, 0, nullptr);
    const ModemDialSnapshot s = ModemDialState();
    // The 64 characters are cut to 29, which leaves the last of the thirty bytes for the
    // terminator.
    EXPECT_EQ(std::string(s.text), std::string(29, 'd'));
    EXPECT_EQ(s.done, 3u);
    EXPECT_EQ(s.left, 4u);
    EXPECT_FALSE(s.hasCancel);
}

TEST_F(ModemTest, ADialOverTheHubsTestLineJoinsTheHostsGameByItsNumber) {
    KNetHubSettings settings;
    settings.devices = {"Test line"};
    KNetHubConfigure(settings);
    InstallModemDeviceStep();
    AddMachine();
    ASSERT_TRUE(InitNetProvider(KNET_HUB_ID));
    // The device step has to be installed before the provider is initialised, because the line is
    // opened during that call.
    EXPECT_EQ(KNetHubOpenedDevice(), 1u);
    ASSERT_TRUE(CreateNetGame("Answering", "", 2));
    // The number is read while the host's context is still selected; AddMachine then switches to
    // the joining machine.
    const std::string number = KNetHubPhoneNumber();
    AddMachine();
    ASSERT_TRUE(InitNetProvider(KNET_HUB_ID));
    // A true result only means that the dial has started. Nobody answers this number, so the
    // failure shows in the state after FinishModemDial, and it does not prevent the second dial.
    ASSERT_TRUE(StartModemDial("5559999"));
    FinishModemDial();
    EXPECT_FALSE(ModemDialState().joined);
    ASSERT_TRUE(StartModemDial(number.c_str()));
    FinishModemDial();
    const ModemDialSnapshot s = ModemDialState();
    ASSERT_TRUE(s.joined);
    EXPECT_STREQ(s.text, "Connected");
    EXPECT_EQ(s.done, 2u);
    EXPECT_EQ(s.left, 0u);
    // The dial joins the game but the session is taken over here, with the player the dial
    // obtained; the flags and the player count are checked after this step.
    ASSERT_TRUE(AdoptJoinedGame(ModemDialPlayer()));
    EXPECT_TRUE(MultiplayerGame);
    EXPECT_FALSE(GameHost);
    EXPECT_EQ(NetGamePlayerCount(), 2u);
    EndNetSession();
}

TEST_F(ModemTest, WithoutLinesAnotherProviderGoesOnAndTheHubOpensNone) {
    InstallModemDeviceStep();
    AddMachine();
    ASSERT_TRUE(InitNetProvider(KNET_HUB_ID));
    // No devices are configured, so the step finds no line to open, and initialising the provider
    // must succeed all the same.
    EXPECT_EQ(KNetHubOpenedDevice(), 0u);
}

} // namespace
