// The stat text reader (numbers are read as strtoul reads them, each after
// the space that ends the previous part), the callback table and the small
// callbacks, the service's resources and the runner of its screens.
#include "glue/ServiceCallbacks.h"

#include "glue/ServiceGameCreation.h"
#include "glue/ServiceListDrawing.h"
#include "glue/ServiceMessageBoxes.h"
#include "glue/ServicePictures.h"
#include "glue/ServiceProfileCard.h"
#include "glue/ServiceProfiles.h"
#include "glue/glues.h"
#include "glue/uiSingle.h"
#include "kavel/core/KByteStream.h"
#include "kavel/core/KMem.h"
#include "kavel/core/KStr.h"
#include "kavel/graphics/KDlg.h"
#include "kavel/graphics/KDraw.h"
#include "kavel/net/KNetGame.h"
#include "match/GameDescription.h"
#include "match/LeagueSupport.h"
#include "match/NetError.h"
#include "match/NetSession.h"
#include "match/TurnPipeline.h"
#include "objects/SoundHooks.h"
#include "scenario/FileSignature.h"
#include "scenario/GameTemplates.h"
#include "shell/gamedata.h"
#include "shell/modeloop.h"
#include "shell/window.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Connects the game to the network service's screens: it fills a table with callbacks and data,
// loads the resources, runs the screens and picks the menu screen that follows. RunServiceScreens
// brackets the run with loading and freeing, and meanwhile sends network errors to the service's
// message box. CanJoinServiceGame, reached through the table, decodes a game's description,
// records its type in SelectedGameType and tests the player's stat text against the matching
// template. ParseStatText splits that text at its spaces and takes each number from just behind
// one.
uint32_t ReadNumber(const char* space) {
    return uint32_t(std::strtoul(space + 1, nullptr, 10));
}

// Four bytes as a little-endian u32; the text's end stops the read.
uint32_t ReadCode(const char* p) {
    uint32_t code = 0;
    // The cast to uint8_t keeps bytes above 127 from spreading their sign into higher positions.
    // "ABCD" gives 0x44434241, and a text ending after "AB" gives 0x4241.
    for (uint32_t i = 0; i < 4 && p[i]; ++i)
        code |= uint32_t(uint8_t(p[i])) << (8 * i);
    return code;
}

} // namespace

uint32_t ParseStatText(const char* text, uint32_t* field1, uint32_t* field2, uint32_t* field3,
                       uint32_t* field4Set, uint32_t* field5, uint32_t* iconCode) {
    if (!text)
        return 0;
    // Field n follows the nth space, so "ABCD 5 3 12 1 2 0 0 0 WXYZ" gives 5, 3, 12, 1 and 2,
    // skips the three zeros and reads "WXYZ" as the icon code. A text that ends early returns 0,
    // though fields before the break may already have been written. Outputs the caller doesn't
    // want may be null.
    const char* space = std::strchr(text, ' ');
    uint32_t* const numbers[] = {field1, field2, field3, field4Set, field5};
    for (uint32_t i = 0; i < 5; ++i) {
        if (!space)
            return 0;
        const uint32_t value = ReadNumber(space);
        if (numbers[i])
            *numbers[i] = i == 3 ? uint32_t(value != 0) : value;
        space = std::strchr(space + 1, ' ');
    }
    // Fields 6, 7 and 8 are skipped: three more spaces.
    for (uint32_t i = 0; i < 3; ++i) {
        if (!space)
            return 0;
        space = std::strchr(space + 1, ' ');
    }
    if (!space)
        return 0;
    if (iconCode)
        *iconCode = ReadCode(space + 1);
    return 1;
}

uint32_t StatTextProduct(const char* text) {
    return text ? ReadCode(text) : 0;
}

SelectedGameTypeRecord SelectedGameType;
// Decides what follows the service's screens: nonzero goes straight to the lobby, 0 needs the
// joined game's information first. A readable join request in CanJoinServiceGame clears it.
uint32_t HostingGame = 0;

namespace {

// Guards loading and freeing, so repeating either call does nothing.
bool gResourcesLoaded = false;
ProviderCallbackFiller gFiller = nullptr;

// The profile keys of each product, one multi-string ("Korv" or "KVDM" in
// the record keys).
std::string ProfileKeyList(const char* product) {
    // Each key ends with its own null and an extra one closes the list, so the result must be
    // passed on as raw data, not measured as a C string. In the patterns the 0 after a backslash
    // is a digit, not a terminator.
    std::string keys;
    for (const char* key : {"profile\\sex", "profile\\age", "profile\\location", "profile\\description"})
        keys.append(key).push_back('\0');
    const char* kRecords[] = {"Record\\%s\\0\\wins",
                              "Record\\%s\\0\\losses",
                              "Record\\%s\\0\\disconnects",
                              "Record\\%s\\0\\last game",
                              "Record\\%s\\0\\last game result",
                              "Record\\%s\\1\\wins",
                              "Record\\%s\\1\\losses",
                              "Record\\%s\\1\\disconnects",
                              "Record\\%s\\1\\rating",
                              "Record\\%s\\1\\high rating",
                              "DynKey\\%s\\1\\rank",
                              "Record\\%s\\1\\high rank",
                              "Record\\%s\\1\\last game",
                              "Record\\%s\\1\\last game result"};
    for (const char* pattern : kRecords) {
        std::string key = pattern;
        // Each pattern needs its "%s": without one, find returns npos and replace throws.
        key.replace(key.find("%s"), 2, product);
        keys.append(key).push_back('\0');
    }
    keys.push_back('\0');
    return keys;
}

// Glue strings of the join refusals.
enum : uint32_t {
    kGlueNeedsTenGames = 147,
    kGlueUnreadable = 149,
    kGlueNotThisWay = 150,
    kGlueOtherLeague = 192,
};
enum : uint32_t { kJoinRequestCreate = 1, kJoinRequestJoin = 2 };
// Option block bytes of a template the join test reads.
constexpr size_t kOptionType = 0, kOptionSubType = 1, kOptionNeedsTenGames = 18;
constexpr uint8_t kServiceLeagueType = 0x80;

uint32_t Refuse(uint32_t glueString, char* buffer, uint32_t size) {
    // The constant result 0 lets callers return a refusal directly. A missing glue string leaves
    // an empty text in the buffer instead of what it held before.
    const char* text = GlueString(glueString);
    if (buffer && size)
        KStrCopy(buffer, text ? text : "", size);
    return 0;
}

template <typename F>
uintptr_t Word(F* function) {
    return reinterpret_cast<uintptr_t>(function);
}

void SetWord(INTERFACEDATA& record, uint32_t word, uintptr_t value) {
    // Words are numbered from 1, so word 1 lands in words[0]; a 0 would wrap around to an index
    // far outside the array.
    record.words[word - 1] = value;
}

// The provider's screens; after them the lobby or the connection screen.
void SelectServiceGame() {
    PROGRAMDATA program{};
    FillProgramInfo(program);
    static const char kNoDescription[] = "";
    PLAYERDATA player{KNET_PLAYERDATA_SIZE, LocalPlayerName, kNoDescription, 0};
    INTERFACEDATA& callbacks = NetProviderCallbacks();
    FillProviderCallbacks(callbacks);
    KDlgSetUserValue(CpuThrottle);
    uint32_t playerId = 0;
    if (!KNetSelectGame(1, &program, &player, &callbacks, nullptr, &playerId)) {
        GluFadeOut();
        CheckFileError();
        // No key pressed during the service's screens counts as held on the connection screen.
        std::memset(KeyStates, 0, sizeof KeyStates);
        GlueScreenId = kGlueConnection;
        return;
    }
    // The name the service gives is the player's only when it may name a
    // file (profiles and saves are built from it).
    char serviceName[kLocalPlayerNameSize] = {};
    if (!KNetGetPlayerName(playerId, serviceName, sizeof serviceName))
        serviceName[0] = 0;
    serviceName[kLocalPlayerNameSize - 1] = 0;
    KStrCopy(LocalPlayerName, IsAcceptableServiceName(serviceName) ? serviceName : "", kLocalPlayerNameSize);
    LocalNetPlayerId = int32_t(playerId);
    // The lobby is set up front; a joining player whose game information can't be obtained is sent
    // back to kGlueService below.
    GlueScreenId = kGlueLobby;
    GluFadeOut();
    if (HostingGame)
        return;
    if (!GetJoinedGameInfo())
        GlueScreenId = kGlueService;
}

// While the service's screens run, network errors show in the service's box.
void ShowNetErrorInServiceBox(uint32_t, const char* message, const char*) {
    ServiceMessageBox(0, message, nullptr, 0);
}

} // namespace

const char* ServiceProfileKeys(bool expansion) {
    // Both lists are built at the first call and last until the program ends, so the pointer
    // stored in the callback table stays valid.
    static const std::string kBase = ProfileKeyList("Korv"), kExpansion = ProfileKeyList("KVDM");
    return expansion ? kExpansion.data() : kBase.data();
}

void FillProviderCallbacks(INTERFACEDATA& record) {
    // Words not set below stay 0 after this reset. The registered filler runs last and can
    // therefore replace what is set here.
    record = INTERFACEDATA{};
    record.size = KNET_INTERFACEDATA_SIZE;
    SetWord(record, kServiceWordVersion, 1);
    SetWord(record, kServiceWordMainWindow, uintptr_t(KDrawGetFrameWindow(nullptr)));
    SetWord(record, kServiceWordArt, Word(GetServiceArt));
    SetWord(record, kServiceWordCanJoin, Word(CanJoinServiceGame));
    SetWord(record, kServiceWordCreateGame, Word(CreateServiceGame));
    SetWord(record, kServiceWordDrawListItem, Word(DrawServiceListItem));
    SetWord(record, kServiceWordMessageBox, Word(ServiceMessageBox));
    SetWord(record, kServiceWordSound, Word(PlayServiceSound));
    SetWord(record, kServiceWordValue, Word(GetServiceValue));
    SetWord(record, kServiceWordProfile, Word(ShowServiceProfile));
    SetWord(record, kServiceWordProfileCard, Word(DrawServiceProfileCard));
    SetWord(record, kServiceWordGameTemplates, Word(LoadServiceGameTypes));
    SetWord(record, kServiceWordSignedBlock, Word(VerifySignedBlock));
    SetWord(record, kServiceWordLeagueName, Word(SetLeagueName));
    SetWord(record, kServiceWordProfileKeys,
            reinterpret_cast<uintptr_t>(ServiceProfileKeys(ExpansionGame != 0)));
    if (gFiller)
        gFiller(record);
}

void SetProviderCallbackFiller(ProviderCallbackFiller filler) {
    gFiller = filler;
}

void LoadServiceResources() {
    if (gResourcesLoaded)
        return;
    LoadRankDigits();
    LoadProfileCardPictures();
    LoadIconTable();
    uint32_t size = 0;
    void* file = LoadGameFile(kServiceResourceFileName, nullptr, &size);
    const uint8_t* bytes = static_cast<const uint8_t*>(file);
    // The bytes are copied into the vector, so the loaded buffer can be freed right after.
    SetServiceResourceFile(std::vector<uint8_t>(bytes, bytes + size));
    KMEM_FREE(file);
    gResourcesLoaded = true;
}

void FreeServiceResources() {
    if (!gResourcesLoaded)
        return;
    FreeRankDigits();
    FreeProfileCardPictures();
    FreeIconTable();
    ClearServiceResourceFile();
    gResourcesLoaded = false;
}

bool ServiceResourcesLoaded() {
    return gResourcesLoaded;
}

void RunServiceScreens() {
    LoadServiceResources();
    // The earlier error display is kept and put back before the resources are freed, so later
    // errors no longer go to the service's box.
    const NetErrorDisplay menus = SetNetErrorDisplay(NetErrorDisplay{nullptr, ShowNetErrorInServiceBox});
    SelectServiceGame();
    SetNetErrorDisplay(menus);
    FreeServiceResources();
    // The next menu screen loads its palette set and fades in again.
    GluCurrentPaletteSet = -1;
}

// A result of 1 lets the player in; 0 refuses, with the reason in `buffer` when there is one.
// Kinds other than create and join are accepted untested.
uint32_t CanJoinServiceGame(uint32_t kind, uint32_t, const char* statText, uint32_t, const char* description,
                            char* buffer, uint32_t size) {
    if (kind == kJoinRequestCreate)
        return Refuse(kGlueNotThisWay, buffer, size);
    if (kind != kJoinRequestJoin)
        return 1;
    GameDescription game;
    if (!description || !DecodeGameDescription(game, description))
        return Refuse(kGlueUnreadable, buffer, size);
    // Recorded before the template tests, so the type stays set even when the join is refused
    // below.
    SelectedGameType = SelectedGameTypeRecord{game.gameType, game.gameSubType, game.gameTypeValue};
    HostingGame = 0;
    const GameTemplate* t = FindGameTemplate(game.gameSubType, game.gameTypeValue, game.gameType);
    if (!t)
        return 1;
    if (t->options[kOptionNeedsTenGames] == 1) {
        // The third number must be at least 10: 9 is refused, 10 gets in. Stat text that can't be
        // parsed is refused as unreadable instead of counting as 0.
        uint32_t count = 0;
        if (!ParseStatText(statText, nullptr, nullptr, &count, nullptr, nullptr, nullptr))
            return Refuse(kGlueUnreadable, buffer, size);
        if (count < 10)
            return Refuse(kGlueNeedsTenGames, buffer, size);
    }
    // The fifth number has to equal the template's subtype, while subtype 0 skips this test. Here
    // stat text that can't be parsed gets the other-league refusal.
    if (t->options[kOptionType] == kServiceLeagueType && t->options[kOptionSubType] != 0) {
        uint32_t league = 0;
        if (!ParseStatText(statText, nullptr, nullptr, nullptr, nullptr, &league, nullptr) ||
            league != t->options[kOptionSubType])
            return Refuse(kGlueOtherLeague, buffer, size);
    }
    return 1;
}

uint32_t PlayServiceSound(void*, uint32_t selector) {
    // Selector 0 plays sound 166 and 1 plays 167; higher ones are silent.
    if (selector <= 1)
        GamePlaySoundAtUnit(selector == 0 ? 166 : 167, nullptr, 1, 0);
    return 0;
}

uint32_t GetServiceValue(void*, uint32_t id, void* buffer, uint32_t size, uint32_t* outSize) {
    constexpr uint32_t kLinkCursor = 2, kServiceConstant = 0x80000000;
    if (id != kLinkCursor && id != kServiceConstant) {
        if (outSize)
            *outSize = 0;
        return 0;
    }
    // A null buffer asks for the size alone: 4 goes to `outSize` and the result is 1, for the
    // cursor as well. A buffer under 4 bytes fails and leaves `outSize` as it was.
    if (buffer) {
        if (size < 4)
            return 0;
        // The program has no link cursor picture of its own ("CURSOR_LINK"):
        // a null handle, which fails.
        if (id == kLinkCursor)
            return 0;
        KStoreLE32(static_cast<uint8_t*>(buffer), 100);
    }
    if (outSize)
        *outSize = 4;
    return 1;
}
