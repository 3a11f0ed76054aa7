// The selection of a map entry and the game creation: details read once per
// selection that rests, the creation codes from maps our writer makes and
// templates made here, a folder entered by its path, and the create screen's
// refusal of a start without an opponent before any game is made.
#include "glue/MapEntrySelection.h"

#include "glue/MapList.h"
#include "glue/gluCreat.h"
#include "glue/gluJoin.h"
#include "glue/glues.h"
#include "glue/uiSingle.h"
#include "kavel/core/KFile.h"
#include "kavel/core/KStr.h"
#include "kavel/net/KNetConn.h"
#include "kavel/net/KNetHub.h"
#include "match/GameDescription.h"
#include "match/GameSetupSlots.h"
#include "match/LobbyCommands.h"
#include "match/MatchStart.h"
#include "match/NetSession.h"
#include "match/ReplayFile.h"
#include "scenario/ScenarioReader.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"
#include "tests/support/TestHome.h"
#include "tools/Datakit.h"
#include "tools/DatakitMapFolder.h"
#include "tools/ScenarioWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// CountRows hands this out as the next row number. SetUp puts it back to zero before it builds the
// list, so every test's first entry gets row 0.
int32_t gRows = 0;
// Stands in for the callback that adds a row to a list control. It ignores the entry and only
// answers with consecutive row numbers, so no dialog is needed to build a list.
int32_t CountRows(LISTENTRY*, const char*, uint32_t, uint32_t) {
    return gRows++;
}

// Tests compare this count before and after a step instead of expecting a fixed total, because
// reading the details may already show text.
uint32_t gTextCalls = 0;
void CountText(uint32_t, _CTRL*, const char*) {
    ++gTextCalls;
}

// Builds a template from the few option bytes the tests depend on. Byte 1, the subtype, is not
// written here; a test that needs one sets it afterwards and must match it in its creation record.
GameTemplate Template(uint8_t type, uint16_t value, uint8_t victory, uint8_t minimum = 0,
                      uint8_t online = 0) {
    GameTemplate t;
    std::strcpy(t.firstName.data(), "Crafted");
    std::strcpy(t.secondName.data(), "Crafted");
    t.options[0] = type;
    // Only the low byte of the 16-bit value is kept, so callers must stay within 0 to 255. Every
    // call in these tests passes 1.
    t.options[2] = uint8_t(value);
    t.options[8] = victory;
    // This byte follows the victory argument: the type 10 template passes 0 and gets 0 here, while
    // the type 3 template passes 1 and gets 2.
    t.options[12] = victory ? 2 : 0;
    t.options[14] = 3;
    // The smallest number of teams the template accepts. The type 11 template passes 3, which is
    // why it is not found for a map with two places.
    t.options[16] = minimum;
    t.options[18] = online;
    return t;
}

// The install folder is written once and shared by the whole suite, while the archive, the map
// list and the game's globals are set up afresh for each test. A file that a test adds to the
// folder therefore stays for the tests after it unless that test removes it.
class MapEntrySelectionTest : public ::testing::Test {
  protected:
    // The asserts inside WriteMap and WriteReplay end only that helper when they fail; the suite
    // is marked as failed, but this method goes on to the next file.
    static void SetUpTestSuite() {
        install = new testsupport::TestHome;
        std::string why;
        ASSERT_TRUE(tools::WriteDatakit(install->Path(), why)) << why;
        // Crafted maps: one player place; a locked tileset; computers only.
        WriteMap("sel\\(1)Alone.kvm", {"sel\\(1)Alone.kvm", "Alone", 63, 0, 64, 1});
        // Apart from its names this map differs from Plain only in the fourth value, 2 instead of
        // 0, so the tileset refusal can be put down to that value.
        WriteMap("sel\\(2)Locked.kvm", {"sel\\(2)Locked.kvm", "Locked", 63, 2, 64, 2});
        WriteMap("sel\\(2)Plain.kvm", {"sel\\(2)Plain.kvm", "Plain", 63, 0, 64, 2});
        // The content does not matter, since no test opens this map. It is here so that sel has a
        // sub-folder, which the list shows as "[sub]".
        install->Write("sel\\sub\\(2)Deep.kvm", "x");
        install->Write("sel\\Broken.kvm", "not a map");
        WriteReplay("sel/Evening.rep");
        install->Write("sel\\Damaged.rep", "not a replay");
    }
    // A replay of a game on "Plain": the local human in slot 0 against a
    // computer in slot 1, its stored scenario the map's own.
    static void WriteReplay(const std::string& name) {
        // Slots 2 to 7 are left as the header type initialises them. The one human and the one
        // computer set below are what the replay test later expects as one open slot and one
        // computer slot.
        ReplayHeader h;
        ReplayGameSettings& s = h.settings;
        s.mapWidth = 64;
        s.mapHeight = 64;
        s.maxPlayers = 2;
        s.speed = 4;
        s.gameType = 10;
        s.templateValue = 1;
        s.replayFlag = 1;
        std::strcpy(s.mapTitle, "Plain");
        h.slots[0].type = kSlotHuman;
        h.slots[1].type = kSlotComputer;
        h.slots[1].race = 1;
        for (uint32_t p = 0; p < 8; ++p)
            h.colours[p] = p;
        // These values repeat the ones given for Plain in SetUpTestSuite. Change both places
        // together, or the replay will hold a different map from the one on disk.
        const std::vector<uint8_t> chk =
            tools::DatakitFolderMapScenario({"sel\\(2)Plain.kvm", "Plain", 63, 0, 64, 2});
        ASSERT_TRUE(WriteReplayFile(install->File(name), h, nullptr, chk));
    }
    // Turns a map description into a scenario, packs that into an archive image in memory and
    // writes the image under the given name.
    static void WriteMap(const std::string& name, const tools::DatakitFolderMap& map) {
        std::vector<uint8_t> image;
        std::string why;
        ASSERT_TRUE(tools::BuildMapArchive(tools::DatakitFolderMapScenario(map), {}, image, why)) << why;
        // The string is built from the iterator range, not from a pointer, so zero bytes inside
        // the archive image do not cut it short.
        install->Write(name, std::string(image.begin(), image.end()));
    }
    static void TearDownTestSuite() { delete install; }
    // The order matters at the end: the root folder, the game mode and the row counter must have
    // their values before BuildMapList runs, because they decide what is listed and under which
    // row numbers.
    void SetUp() override {
        ASSERT_EQ(KFileOpenArchive(install->File("Korvdat.grv").c_str(), 2000, 0, &archive), 1u);
        gRows = 0;
        gTextCalls = 0;
        ExpansionGame = 0;
        MultiplayerGame = false;
        ScenarioSettings.expansionGame = false;
        std::strcpy(MapListRootFolder, "sel");
        // Taken before the next line replaces the global templates; TearDown puts this copy back.
        savedTemplates = GameTemplates;
        // One template for each rule under test: type 10 plays by the map's own settings, type 3
        // is the plain case that succeeds, type 11 asks for three teams and type 9 is the online
        // one. All carry the value 1, which Create asks for.
        GameTemplates = {Template(10, 1, 0), Template(3, 1, 1), Template(11, 1, 1, 3),
                         Template(9, 1, 1, 0, 1)};
        GameOptions = {};
        SinglePlayerStartPending = false;
        BuildMapList(CountRows, kMapListFolders | uint32_t(kMapKindSorted), "sel", nullptr);
    }
    void TearDown() override {
        FreeMapInfoDisplays();
        FreeMapList();
        GameTemplates = savedTemplates;
        GlueStringFree(0);
        KFileCloseArchive(archive);
        KFileDestroy();
        SinglePlayerStartPending = false;
        CustomSlots = {};
    }
    // Finds an entry by the exact text of its row, so case counts and a folder needs its brackets.
    // The result is null when nothing matches, and the entry belongs to the list, so it must be
    // looked up again after a rebuild.
    static LISTENTRY* Entry(const char* displayName) {
        for (LISTENTRY* e : MapListEntries())
            if (std::strcmp(e->displayName, displayName) == 0)
                return e;
        return nullptr;
    }
    // Creates a game with everything fixed except the map and the type: player "Ana", no password,
    // template value 1 and speed 4. Tests that check a name or a speed rely on these values.
    static uint32_t Create(const char* displayName, uint8_t type, char* out = nullptr) {
        // Receives the path when the caller does not care about it. It is shared by all calls, so
        // a test that checks the path passes its own buffer.
        static char path[kMapListPathChars];
        return CreateGameFromEntry(Entry(displayName), 0, "Ana", nullptr, PackGameType(type, 0, 1), 4,
                                   out ? out : path);
    }
    static inline testsupport::TestHome* install = nullptr;
    HKARCHIVE archive = nullptr;
    std::vector<GameTemplate> savedTemplates;
};

TEST_F(MapEntrySelectionTest, EveryCreationCodeComesFromItsCase) {
    // A null entry is answered with kCreateFailed, so a missing map would otherwise show up as a
    // row of misleading wrong codes.
    ASSERT_NE(Entry("(2)Plain.kvm"), nullptr);
    struct Case {
        const char* map;
        uint8_t type;
        uint32_t code;
    };
    // The first row is the case that works. Each later row changes either only the type on the
    // same map or only the map with the same type, so its code has a single cause.
    const Case kCases[] = {
        {"(2)Plain.kvm", 3, kCreateOk},
        {"(2)Plain.kvm", 42, kCreateNoTemplate},     // no template of that type
        {"(2)Plain.kvm", 11, kCreateNoTemplate},     // fewer places than its three teams
        {"(2)Plain.kvm", 10, kCreateNoComputerSlot}, // its own settings and no computer slot
        {"(1)Alone.kvm", 3, kCreateNoOpponentPlace}, // one place: nobody to play against
        {"(2)Locked.kvm", 3, kCreateTilesetNeedsMapSettings},
        {"(2)Plain.kvm", 9, kCreateNeedsLeagueMap}, // a league template on a plain map
        {"Broken.kvm", 3, kCreateUnreadable},
    };
    for (const Case& c : kCases) {
        // Cleared in every round, because the row that succeeds sets it and would make the
        // refusals after it look like started games.
        SinglePlayerStartPending = false;
        EXPECT_EQ(Create(c.map, c.type), c.code) << c.map << " type " << int(c.type);
        EXPECT_EQ(SinglePlayerStartPending, c.code == kCreateOk) << c.map << ": only a created game starts";
    }
    // A missing entry is refused even when there is no output buffer either.
    EXPECT_EQ(CreateGameFromEntry(nullptr, 0, "Ana", nullptr, PackGameType(3, 0, 1), 4, nullptr),
              kCreateFailed);
}

TEST_F(MapEntrySelectionTest, ACreatedGameNamesItsMapTemplateAndSpeed) {
    ASSERT_EQ(Create("(2)Plain.kvm", 3), kCreateOk);
    EXPECT_STREQ(CurrentMapPath, "sel\\(2)Plain.kvm");
    EXPECT_STREQ(SinglePlayerTemplate, "Crafted(1)");
    EXPECT_EQ(CreatedGame.maxPlayers, 2);
    EXPECT_EQ(CreatedGame.gameSpeed, 4);
    EXPECT_EQ(CreatedGame.options[0], 3) << "the template's options go into the record";
    EXPECT_EQ(CustomGameMark, 1u);
}

TEST_F(MapEntrySelectionTest, ALadderTypeNeedsALadderMapAndAServiceTypeTheExpansion) {
    GameTemplates.push_back(Template(0x80, 1, 0));
    // The template is looked up by type and subtype together, so this byte has to equal the
    // record's subType of 2 below.
    GameTemplates.back().options[1] = 2;
    GameCreationRecord record;
    record.gameType = 0x80;
    record.subType = 2;
    record.templateValue = 1;
    record.maxPlayers = 2;
    record.leagueCondition = 5;
    // The league condition is already acceptable here, so the missing expansion is the only thing
    // left to refuse.
    EXPECT_EQ(CheckGameSettings(record, 2), kCreateNeedsExpansion);
    ExpansionGame = 1;
    record.leagueCondition = 1;
    // With the expansion on, the same record is refused for condition 1 and accepted for 5 just
    // below.
    EXPECT_EQ(CheckGameSettings(record, 2), kCreateNeedsServiceLeague);
    record.leagueCondition = 5;
    EXPECT_EQ(CheckGameSettings(record, 2), kCreateOk);
    // The check does more than answer: it writes the speed into the record it is given.
    EXPECT_EQ(record.gameSpeed, 6) << "the service's games run at the fastest speed";
    // The requirement for a ladder map comes from the global options, not from the record. The
    // test changes nothing else after the accepted check, yet the same record is now refused.
    GameOptions[0] = 18;
    EXPECT_EQ(CheckGameSettings(record, 2), kCreateNeedsLadderMap);
    // The last check uses condition 6 together with type 3 and subtype 0, the plain template that
    // SetUp installed.
    record.leagueCondition = 6;
    record.gameType = 3;
    record.subType = 0;
    EXPECT_EQ(CheckGameSettings(record, 2), kCreateOk);
}

// The type passed along plays no part for a folder: the call returns before any game is created
// and gives back the path to list next, without the brackets of the row.
TEST_F(MapEntrySelectionTest, AFolderEntryHandsOutItsPath) {
    char out[kMapListPathChars] = {};
    EXPECT_EQ(Create("[sub]", 3, out), kCreateFolder);
    EXPECT_STREQ(out, "sel\\sub");
}

TEST_F(MapEntrySelectionTest, TheDetailsAreReadOnceTheSelectionRests) {
    // A screen's list owns the timer: selections only arm it.
    _CTRL owner{};
    MapDetailsTimerOwner = &owner;
    // One display with only a text callback is installed, so showing an entry's details raises
    // gTextCalls by exactly one.
    InstallMapInfoDisplay(kMapInfoTitle, {CountText, nullptr, nullptr});
    LISTENTRY* plain = Entry("(2)Plain.kvm");
    LISTENTRY* alone = Entry("(1)Alone.kvm");
    // Even steps select alone and odd steps plain, five times each. The last step is 9, so plain
    // must be the entry left pending.
    for (int i = 0; i < 10; ++i)
        SelectMapEntry(i % 2 ? plain : alone);
    EXPECT_EQ(plain->infoRead, 0u);
    EXPECT_EQ(alone->infoRead, 0u);
    EXPECT_EQ(PendingMapEntry, plain);
    // Called directly in place of the timer, so the test does not wait for real time to pass.
    ReadPendingMapEntry(); // the timer fires
    EXPECT_EQ(plain->infoRead, 1u);
    EXPECT_EQ(alone->infoRead, 0u) << "only the row the selection rested on was read";
    EXPECT_EQ(PendingMapEntry, nullptr);
    // Noted after the read, so that only the text shown by the second selection is counted.
    const uint32_t calls = gTextCalls;
    SelectMapEntry(plain);
    EXPECT_EQ(PendingMapEntry, nullptr) << "details read before are shown at once";
    EXPECT_EQ(gTextCalls, calls + 1);
}

TEST_F(MapEntrySelectionTest, TheDescriptionLosesItsControlCharacters) {
    LISTENTRY* plain = Entry("(2)Plain.kvm");
    // The read fills the description, so it has to come before the text is replaced by hand.
    ReadMapEntryInfo(plain);
    // The bytes 0x01 and 0x1b must go, while the tab and the line break stay: nine characters
    // become seven. The "%s" has to survive as ordinary text.
    std::strcpy(plain->description, "a\x01%s\tb\x1b\nc");
    ShowMapEntryInfo(plain);
    EXPECT_STREQ(plain->description, "a%s\tb\nc");
}

// The slot choice of the create screen reaches the match start's slots.
TEST(CustomSlotChoiceTest, TheChosenOpponentsPlayAndTheOtherPlacesClose) {
    // Slots 0 to 4 start as lobby computers and 5 to 7 as inactive, so there are more computers
    // than the choice below asks for.
    for (uint32_t slot = 0; slot < 8; ++slot)
        PlayerSlots[slot] = PlayerSlot{slot, 0, slot < 5 ? kSlotLobbyComputer : kSlotInactive, 5, 0, {}};
    // The local player sits in slot 1 and not in slot 0, so handing out the opponents has to step
    // over a slot in the middle.
    PlayerSlots[1].type = kSlotHuman;
    LocalPlayerId = 1;
    // The two 2s are the local player's race and the number of opponents. The list has seven
    // places, one for each slot but the local one: slot 0 takes the first value, 0, slot 1 is
    // skipped, slot 2 takes 6, and with two opponents placed slots 3 and 4 are closed.
    CustomSlots = {true, 2, 2, {0, 6, 1, 1, 1, 1, 1}};
    ApplyCustomSlotChoice();
    EXPECT_EQ(PlayerSlots[1].race, 2) << "the local player's race";
    EXPECT_EQ(PlayerSlots[0].type, kSlotLobbyComputer);
    EXPECT_EQ(PlayerSlots[0].race, 0);
    EXPECT_EQ(PlayerSlots[2].race, 6) << "random, dealt later";
    EXPECT_EQ(PlayerSlots[3].type, 8) << "closed";
    EXPECT_EQ(PlayerSlots[4].type, 8);
    EXPECT_FALSE(CustomSlots.set) << "used once";
    // Opened again so that a second pass would visibly close it if the choice were still in force.
    PlayerSlots[3].type = kSlotLobbyComputer;
    ApplyCustomSlotChoice();
    EXPECT_EQ(PlayerSlots[3].type, kSlotLobbyComputer) << "without a choice the map's slots stay";
}

} // namespace

namespace {

// A dialog holding one opponent slot list (control 21) with the rows
// "closed" (0) and "computer" (1).
struct SlotDialog {
    // The two controls point at each other and at values, so a SlotDialog has to be used where it
    // was built; a copy would still point into the original.
    _CTRL dialog{};
    _CTRL slot{};
    // Each row's value equals its row number, so passing row 1 selects the value for a computer.
    uintptr_t values[2] = {0, 1};
    SlotDialog(uint8_t row, bool visible) {
        dialog.dialog.children = &slot;
        slot.parent = &dialog;
        slot.id = kCreateFirstOpponentId;
        slot.type = uint16_t(CtrlType::ComboBox);
        slot.flags = visible ? uint32_t(kCtrlVisible) : 0u;
        slot.list.itemData = values;
        slot.list.count = 2;
        slot.list.selection = row;
    }
};

// The dialog lives only for this one call. It carries a single opponent list, so the answer
// depends on that list or on the entry and on nothing else.
bool HasOpponent(uint8_t row, bool visible, const LISTENTRY* entry) {
    SlotDialog d(row, visible);
    return CreateHasOpponent(&d.dialog, entry);
}

TEST_F(MapEntrySelectionTest, AStartNeedsAComputerOpponentFromTheListsOrTheMap) {
    // The fixture does not reset this global, so the test sets it back to 0 at its end.
    CreateGameType = 3; // melee-style: the slot lists decide
    CreateTemplateValue = 1;
    EXPECT_TRUE(HasOpponent(1, true, nullptr));
    EXPECT_FALSE(HasOpponent(0, true, nullptr)) << "closed";
    EXPECT_FALSE(HasOpponent(1, false, nullptr)) << "a hidden list plays no one";
    CreateGameType = 10; // the map's own settings: its computer slots decide
    LISTENTRY* plain = Entry("(2)Plain.kvm");
    ReadMapEntryInfo(plain);
    // The list and the map are set against each other: a computer is chosen in the list but the
    // map has none, and below the list is closed but the map has one. Both answers follow the map.
    EXPECT_FALSE(HasOpponent(1, true, plain));
    // Set by hand after the read, since the crafted map has no computer slot of its own.
    plain->computerSlots = 1;
    EXPECT_TRUE(HasOpponent(0, true, plain));
    CreateGameType = 0;
}

// The refusal names what is missing: the map's computers for a game on its
// own rules, an opponent set to a computer otherwise.
TEST_F(MapEntrySelectionTest, AStartWithoutAnOpponentIsToldWhatIsMissing) {
    CreateTemplateValue = 1;
    CreateGameType = 10;
    EXPECT_STREQ(CreateNoOpponentMessage(),
                 "This map has no computer players for a game on its own settings.");
    CreateGameType = 3;
    // The same wording is expected for kCreateNoOpponentPlace, so the player reads one text
    // whether the screen or the creation refuses the start.
    EXPECT_STREQ(CreateNoOpponentMessage(), "Choose at least one computer opponent.");
    CreateGameType = 0;
}

TEST_F(MapEntrySelectionTest, EveryRefusalHasAMessageAndSuccessNone) {
    // Only the codes named here are checked, so a new refusal has to be added by hand. They must
    // all have the same type, or the braced list does not compile.
    for (const uint32_t code : {kCreateOtherVersion, kCreateTilesetNeedsMapSettings, kCreateNetworkFailed,
                                kCreateUnreadable, kCreateNoTemplate, kCreateNoComputerSlot,
                                kCreateNoOpponentPlace, kCreateFailed, kCreateNeedsLadderMap})
        EXPECT_NE(CreateResultMessage(code), nullptr) << std::hex << code;
    EXPECT_EQ(CreateResultMessage(kCreateOk), nullptr);
    // Choosing a folder is not a refusal, as the screen just lists that folder, so there is
    // nothing to tell the player.
    EXPECT_EQ(CreateResultMessage(kCreateFolder), nullptr);
    EXPECT_STREQ(CreateResultMessage(kCreateNoOpponentPlace), "Choose at least one computer opponent.");
}

// A replay's details come from its header and its stored scenario; the
// read marks a playback every time; creating from it plays it back as a
// custom game. A damaged replay is refused with its message.
TEST_F(MapEntrySelectionTest, AReplayIsReadFromItselfAndCreatesItsPlayback) {
    LISTENTRY* replay = Entry("Evening.rep");
    LISTENTRY* damaged = Entry("Damaged.rep");
    ASSERT_TRUE(replay && damaged);
    EXPECT_EQ(replay->kind & kMapKindMask, kMapKindReplay);
    // Cleared first, so the check after the read shows that the read itself set it.
    ReplayPlayback = false;
    ReadReplayEntryInfo(replay);
    EXPECT_TRUE(ReplayPlayback);
    EXPECT_EQ(replay->infoStatus, kMapInfoReadable) << replay->description;
    EXPECT_STREQ(replay->title, "Replay");
    EXPECT_EQ(std::string(replay->description), "Map: Plain\n\n");
    EXPECT_EQ(replay->playersValue, 1u);
    // The header was written with maxPlayers 2, so this 8 is not the header's number of players.
    EXPECT_EQ(replay->maxPlayers, 8u);
    EXPECT_EQ(replay->computerSlots, 1u);
    EXPECT_EQ(replay->openSlots, 1u);
    EXPECT_EQ(replay->mapWidth, 64u);
    EXPECT_STREQ(replay->playersLine, "Players: 1") << "a replay always shows one player";
    ReplayPlayback = false;
    ReadReplayEntryInfo(replay);
    EXPECT_TRUE(ReplayPlayback) << "set again though the details were read";

    ReadReplayEntryInfo(damaged);
    // A damaged replay counts as one of another version, unlike a broken map, which is reported as
    // kCreateUnreadable. The creation below gives the matching code.
    EXPECT_EQ(damaged->infoStatus, kMapInfoOtherVersion);
    EXPECT_STREQ(damaged->description, "This map cannot be read.");
    char out[kMapListPathChars] = {};
    EXPECT_EQ(CreateGameFromEntry(damaged, 0, "Ana", nullptr, PackGameType(10, 0, 1), 4, out),
              kCreateOtherVersion);

    // Null and empty passwords differ: null means that no password was asked for, while an empty
    // one is refused.
    EXPECT_EQ(CreateGameFromEntry(replay, 0, "Ana", "", PackGameType(10, 0, 1), 4, out),
              kCreateEmptyReplayPassword);
    SinglePlayerStartPending = false;
    EXPECT_EQ(CreateGameFromEntry(replay, 0, "Ana", nullptr, PackGameType(10, 0, 1), 4, out), kCreateOk);
    EXPECT_TRUE(ReplayPlayback) << "the screen goes straight to the playback";
    EXPECT_TRUE(SinglePlayerStartPending);
    // The current map is the replay file itself, not the map it was played on.
    EXPECT_STREQ(CurrentMapPath, replay->path);
    EXPECT_STREQ(ReplayHeaderRecord.settings.mapTitle, "Plain") << "the replay is loaded for the match start";
    // Neither the playback mark nor the loaded scenario is handled by TearDown, so both are
    // cleared here.
    ReplayPlayback = false;
    FreeReplayScenarioData();
}

// The network form: OK hosts the game on the bound provider with the map,
// template and speed in its description, and another machine lists it.
TEST_F(MapEntrySelectionTest, ANetworkGameIsHostedWithItsMapAndTemplateAndOthersListIt) {
    KNetHubConfigure({});
    // Two contexts let one process act as two machines. KNetSelectContext decides which of them
    // the following network calls speak for, while the game's own globals stay shared by both.
    KNetContextHandle host = KNetCreateContext();
    KNetSelectContext(host.get());
    ASSERT_TRUE(InitNetProvider(KNET_HUB_ID));
    // This switches Create from starting a local game to hosting one. The map list built in SetUp
    // stays in use.
    MultiplayerGame = true;
    EXPECT_EQ(Create("(2)Plain.kvm", 3), kCreateOk);
    EXPECT_TRUE(KNetIsInGame());
    EXPECT_TRUE(GameHost);
    // A hosted game waits in its lobby, so the single-player start must not be armed as well.
    EXPECT_FALSE(SinglePlayerStartPending);
    EXPECT_STREQ(CurrentMapPath, "sel\\(2)Plain.kvm");
    EXPECT_EQ(ScenarioSettings.gameOptions[0], 3);
    KNetContextHandle joiner = KNetCreateContext();
    KNetSelectContext(joiner.get());
    ASSERT_TRUE(InitNetProvider(KNET_HUB_ID));
    std::vector<JoinGameRecord> games;
    ASSERT_TRUE(ListJoinGames(games));
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].name, "Ana");
    EXPECT_TRUE(games[0].described);
    // The description carries the map's title, not its file name.
    EXPECT_STREQ(games[0].description.mapName, "Plain");
    EXPECT_EQ(games[0].description.gameType, 3);
    EXPECT_EQ(games[0].description.gameSpeed, 4);
    EXPECT_EQ(games[0].maxPlayers, 2u);
    joiner.reset();
    host.reset();
    // Leaves neither of the destroyed contexts selected for whatever test runs next.
    KNetSelectContext(nullptr);
    MultiplayerGame = false;
    GameHost = false;
}

// A saved multiplayer game in the list: OK hosts a game from the game record
// the save keeps, naming the save's identifier, by which every player's
// lobby finds its own copy; an empty password is refused.
TEST_F(MapEntrySelectionTest, ASavedMultiplayerGameIsHostedFromItsRecordNamingTheSave) {
    // The list of a multiplayer session shows the save; its details as read.
    install->Write("sel\\Evening.mlt", "a saved game");
    // Saved multiplayer games are listed only in a multiplayer session, so this must be set before
    // the list is built again.
    MultiplayerGame = true;
    FreeMapList();
    BuildMapList(CountRows, kMapListFolders | uint32_t(kMapKindSorted), "sel", nullptr);
    LISTENTRY* listed = nullptr;
    for (LISTENTRY* e : MapListEntries())
        if ((e->kind & kMapKindMask) == kMapKindSavedGame)
            listed = e;
    ASSERT_NE(listed, nullptr);
    LISTENTRY& saved = *listed;
    // Marks the details as read. The file holds no real save, so the values filled in below have
    // to stand in for the result of a read.
    saved.infoRead = 1;
    saved.infoStatus = kMapInfoReadable;
    KStrCopy(saved.title, "Plain", sizeof saved.title);
    saved.mapWidth = saved.mapHeight = 64;
    uint8_t* g = saved.gameRecord.data();
    const uint32_t saveId = 0x01020304;
    // The identifier is stored with its lowest byte first: g[28] gets 0x04 and g[31] gets 0x01.
    // All four bytes differ, so a mix-up in their order would be noticed.
    for (uint32_t i = 0; i < 4; ++i)
        g[28 + i] = uint8_t(saveId >> (8 * i));
    g[37] = 2;  // the saved game's players
    g[38] = 5;  // speed
    g[40] = 10; // type
    // The value that gameOptions[0] is expected to hold once the game is hosted.
    g[109] = 10;
    KNetHubConfigure({});
    KNetContextHandle host = KNetCreateContext();
    KNetSelectContext(host.get());
    ASSERT_TRUE(InitNetProvider(KNET_HUB_ID));
    char out[kMapListPathChars] = {};
    EXPECT_EQ(CreateGameFromEntry(&saved, 0, "Ana", "", PackGameType(10, 0, 1), 4, out),
              kCreateEmptySavePassword);
    // The refusal must come before anything reaches the network, so no game may be open at this
    // point.
    EXPECT_FALSE(KNetIsInGame());
    EXPECT_EQ(CreateGameFromEntry(&saved, 0, "Ana", nullptr, PackGameType(10, 0, 1), 4, out), kCreateOk);
    EXPECT_TRUE(KNetIsInGame());
    EXPECT_TRUE(GameHost);
    EXPECT_EQ(NetGameDescription.savedGameId, saveId);
    EXPECT_EQ(ScenarioSettings.gameOptions[0], 10) << "the saved game's options";
    KNetContextHandle joiner = KNetCreateContext();
    KNetSelectContext(joiner.get());
    ASSERT_TRUE(InitNetProvider(KNET_HUB_ID));
    std::vector<JoinGameRecord> games;
    ASSERT_TRUE(ListJoinGames(games));
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].description.savedGameId, saveId) << "joiners learn which save to open";
    // This is the 2 stored at g[37]; the description of the save has no other player count.
    EXPECT_EQ(games[0].maxPlayers, 2u);
    joiner.reset();
    host.reset();
    KNetSelectContext(nullptr);
    MultiplayerGame = false;
    GameHost = false;
    // TearDown does not clear the description, so the save's identifier would otherwise remain for
    // later tests.
    NetGameDescription = {};
    // The folder is shared by the suite, and this save would appear in any later multiplayer list
    // of it.
    std::remove(install->File("sel/Evening.mlt").c_str());
}

} // namespace
