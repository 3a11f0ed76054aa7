// The stand-in service provider: the UDP provider's packet, advertising,
// listing and joining operations under the service's id, and a game
// selection that runs the stand-in's screen. The screen reaches the game only
// through the words of the callback record it was handed; the games it lists
// and joins go through the network layer's own game operations.
#include "glue/ServiceStandIn.h"

#include "glue/ServiceCallbacks.h"
#include "glue/ServiceListDrawing.h"
#include "glue/ServicePictures.h"
#include "host/HostAssert.h"
#include "host/HostControls.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KMem.h"
#include "kavel/graphics/KBltRop.h"
#include "kavel/graphics/KDlg.h"
#include "kavel/graphics/KDlgTemplateWriter.h"
#include "kavel/graphics/KDraw.h"
#include "kavel/net/KNetGame.h"
#include "kavel/net/KNetUdp.h"
#include "shell/gamedata.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// ---- The provider ----

const PROVIDERTABLE& UdpTable() {
    // The UDP module is bound on the first call only, because the lambda is the initialiser of a
    // static; later calls reuse the pointer. A bind that writes no table leaves it null, and the
    // assertion catches that before the dereference.
    static const PROVIDERTABLE* table = [] {
        const PROVIDERTABLE* bound = nullptr;
        kKNetUdpModule.bind(0, &bound, nullptr);
        return bound;
    }();
    KAVEL_ASSERT(table);
    return *table;
}

// The capabilities are copied from the UDP provider, because its operations do the sending here
// and its limits therefore apply. When the query fails or gives no record, the result is an
// all-zero NETCAPS.
NETCAPS StandInCaps() {
    uint32_t id = 0;
    const char *name = nullptr, *description = nullptr;
    const NETCAPS* caps = nullptr;
    if (!kKNetUdpModule.query(0, &id, &name, &description, &caps) || !caps)
        return NETCAPS{};
    return *caps;
}

// Declared ahead because MakeTable needs its address, while the definition depends on the session
// and screen code further down.
uint32_t StandInSelectGame(uint32_t flags, const PROGRAMDATA* program, const PLAYERDATA* player,
                           const INTERFACEDATA* callbacks, const VERSIONDATA* version, uint32_t* playerId);

// The server commands the stand-in answers. "/stats NAME" asks for the
// player's league record; a service kept on this computer holds none, so
// the answer is 0 for every name, given at once. Other commands are refused.
uint32_t StandInServerCommand(const char* command, KNetServerReply reply) {
    // sizeof counts the terminating zero, so sizeof kStats - 1 is 7, the length of the prefix.
    // "/stats Bob" passes the comparison and the reply gets "Bob".
    constexpr char kStats[] = "/stats ";
    if (std::strncmp(command, kStats, sizeof kStats - 1) != 0)
        return 0;
    // The name passed on points into the caller's command and is not a copy. The reply runs before
    // this function returns, and a null reply still counts as an answered command.
    if (reply)
        reply(command + sizeof kStats - 1, 0);
    return 1;
}

// Starting from a copy of the UDP table keeps each operation not replaced below as the UDP
// provider has it, and leaves that provider's own table unchanged.
PROVIDERTABLE MakeTable() {
    PROVIDERTABLE table = UdpTable();
    // The table reaches the server-command slot; the optional slots before
    // it stay empty.
    table.size = KNetTableSize(23);
    table.GetDefaultPlayerName = nullptr;
    table.ReportGameResult = nullptr;
    table.reserved22 = nullptr;
    table.SelectGame = StandInSelectGame;
    table.ServerCommand = StandInServerCommand;
    return table;
}

// Built on first use rather than at program start, since making it binds the UDP module. Bind
// hands out its address, so it has to stay in place for the whole process.
const PROVIDERTABLE& Table() {
    static const PROVIDERTABLE table = MakeTable();
    return table;
}

// One provider is offered, at index 0; another index returns 0 and leaves the outputs untouched.
// The four output pointers are written without a test, so a caller must supply them all.
uint32_t Query(uint32_t index, uint32_t* id, const char** name, const char** description,
               const NETCAPS** caps) {
    // The caller receives a pointer to this record, so it has to outlive the call. Each thread has
    // its own, and the next successful query on the same thread overwrites it.
    thread_local NETCAPS queried;
    if (index != 0)
        return 0;
    queried = StandInCaps();
    *id = kServiceProviderId;
    *name = "Gatherhall";
    *description = "The Gatherhall online service, kept on this computer (there is no public service): "
                   "games are made and joined on the local network.";
    *caps = &queried;
    return 1;
}

// Accepts the same single index as Query, so an index that can be queried can also be bound. The
// provider information is not used.
uint32_t Bind(uint32_t index, const PROVIDERTABLE** table, const PROVIDERINFO*) {
    if (index != 0)
        return 0;
    *table = &Table();
    return 1;
}

// The capabilities are dereferenced without a test, which relies on Query accepting index 0 and
// then setting all its outputs.
void Records(std::vector<uint8_t>& out) {
    uint32_t id = 0;
    const char *name = nullptr, *description = nullptr;
    const NETCAPS* caps = nullptr;
    Query(0, &id, &name, &description, &caps);
    KNetWriteCapsRecord(out, id, name, description, *caps);
}

// ---- The screen ----

// The game's callbacks as the screen calls them.
using ArtFn = decltype(&GetServiceArt);
using CanJoinFn = decltype(&CanJoinServiceGame);
using CreateFn = uint32_t (*)(void* context, uint32_t unused, const ServiceUserRecord* user,
                              const ServiceWindowRecord* window, uint32_t unused2, uint32_t* playerId);
using DrawItemFn = decltype(&DrawServiceListItem);
using MessageBoxFn = int32_t (*)(host::WindowHandle owner, const char* text, const char* caption,
                                 uint32_t style);
using SoundFn = decltype(&PlayServiceSound);
using ValueFn = decltype(&GetServiceValue);
// The game-type filter's: the game calls `add` once per row.
using GameTypeAddFn = void (*)(const char* text, uint32_t value, uint32_t mask);
using GameTypesFn = void (*)(const uintptr_t* gameRecord, GameTypeAddFn add);
using ProfileWriteBackFn = void (*)(const char* empty, uint32_t count, const char* const* keys,
                                    const char* const* values);
using ProfileFn = uint32_t (*)(void* context, uint32_t unused, const ServiceWindowRecord* window,
                               uint32_t unused2, const char* userName, uint32_t keyCount,
                               const char* const* keys, const char* const* values,
                               ProfileWriteBackFn writeBack, uint32_t leagueFlag);

// Holds its own copies of the texts, so a row does not depend on the enumeration's entry once
// CollectGame has returned.
struct ListedGame {
    uint32_t id = 0;
    std::string name;
    std::string description;
};

// State of one game selection. It is a local of StandInSelectGame, lives as long as the dialog
// runs and is reached through gSession. The callback record is borrowed from the game and must
// stay valid for that time.
struct Session {
    const INTERFACEDATA* callbacks = nullptr;
    std::string userName;
    std::string statText;
    // Join and DrawItem index this with the list box's row number, so its order must match the
    // rows; RefreshGames fills both together.
    std::vector<ListedGame> games;
    // Kept in the session rather than in LoadBackground, so that the pixels last as long as the
    // screen they are given to.
    std::vector<uint8_t> background;
    uint32_t playerId = 0;
    // Owner of the message boxes; 0 until LogOn sets it.
    host::WindowHandle screen = 0;
    // ShowOwnProfile hands the game pointers into these strings, so they must not change while the
    // profile dialog runs.
    std::vector<std::string> profileKeys;
};

// The own profile's texts, kept for the process as the service keeps them.
std::vector<std::pair<std::string, std::string>> gProfileStore;

// Set only while a selection runs. ScreenProc finds its session here, and StandInSelectGame
// refuses to start a second one while it is set.
Session* gSession = nullptr;

// Words are numbered from 1 but stored from 0, so word 15 is words[14]. A zero word comes back as
// a null pointer, which callers must test before calling. Nothing checks that F matches the
// function behind the word.
template <typename F>
F CallbackWord(const Session& session, uint32_t word) {
    return reinterpret_cast<F>(session.callbacks->words[word - 1]);
}

constexpr int32_t kScreenWidth = 640, kScreenHeight = 480;
constexpr uint32_t kChildVisible = 0x50000000, kTabStop = 0x00010000, kVisiblePopup = 0x90000000;
// One byte per pixel: 640 * 480 = 307200 bytes, the largest background LoadBackground accepts.
constexpr uint32_t kBackgroundBytes = uint32_t(kScreenWidth) * kScreenHeight;

// Each id placed here is also created in ScreenTemplate; a new control needs an entry in both, or
// it keeps its template size and position.
struct Place {
    uint32_t id;
    int32_t x, y, width, height;
};
// Where the controls go, in pixels (the template's dialog units only make
// the windows).
constexpr Place kPlaces[] = {
    {kStandInTitle, 20, 12, 600, 28},      {kStandInStatus, 20, 44, 600, 18},
    {kStandInUsersLabel, 20, 72, 200, 18}, {kStandInGamesLabel, 240, 72, 130, 18},
    {kStandInFilter, 380, 70, 240, 20},    {kStandInUsers, 20, 96, 200, 300},
    {kStandInGames, 240, 96, 380, 300},    {kStandInCreate, 20, 420, 120, 28},
    {kStandInJoin, 160, 420, 120, 28},     {kStandInRefresh, 300, 420, 120, 28},
    {kStandInLeave, 500, 420, 120, 28},    {kStandInProfile, 20, 400, 200, 18},
};

// Every control is made at 0, 0 with size 10 by 10, and LayOut moves it when the dialog starts.
// Without a game-creation callback the create button is still shown, but disabled.
std::vector<uint8_t> ScreenTemplate(bool canCreate) {
    KDlgTemplateText t;
    t.style = kVisiblePopup;
    t.cx = 400;
    t.cy = 300;
    t.face = "Arial";
    t.pointSize = 8;
    // Owner drawing makes the lists send the draw messages that DrawItem answers, and the notify
    // style makes them report the double click on which OnCommand joins a game.
    const uint32_t list = kChildVisible | kTabStop | host::kLbsNotify | host::kLbsOwnerDrawFixed;
    KDlgAddControl(t, 0x82, kStandInTitle, "Gatherhall", 0, 0, 10, 10, kChildVisible | host::kSsCenter);
    KDlgAddControl(t, 0x82, kStandInStatus, "", 0, 0, 10, 10, kChildVisible);
    KDlgAddControl(t, 0x82, kStandInUsersLabel, "Users", 0, 0, 10, 10, kChildVisible);
    KDlgAddControl(t, 0x82, kStandInGamesLabel, "Games", 0, 0, 10, 10, kChildVisible);
    KDlgAddControl(t, 0x85, kStandInFilter, "", 0, 0, 10, 10, kChildVisible | kTabStop);
    KDlgAddControl(t, 0x83, kStandInUsers, "", 0, 0, 10, 10, list);
    KDlgAddControl(t, 0x83, kStandInGames, "", 0, 0, 10, 10, list);
    KDlgAddControl(t, 0x80, kStandInCreate, "Create game", 0, 0, 10, 10,
                   (canCreate ? kChildVisible : kChildVisible | uint32_t(host::kWsDisabled)) | kTabStop);
    KDlgAddControl(t, 0x80, kStandInJoin, "Join", 0, 0, 10, 10,
                   kChildVisible | kTabStop | host::kBsDefPushButton);
    KDlgAddControl(t, 0x80, kStandInRefresh, "Refresh", 0, 0, 10, 10, kChildVisible | kTabStop);
    KDlgAddControl(t, 0x80, kStandInLeave, "Leave", 0, 0, 10, 10, kChildVisible | kTabStop);
    KDlgAddControl(t, 0x80, kStandInProfile, "My profile", 0, 0, 10, 10, kChildVisible | kTabStop);
    return KDlgWriteTemplate(t);
}

void LayOut(host::WindowHandle screen) {
    host::MoveWindow(screen, 0, 0, kScreenWidth, kScreenHeight);
    for (const Place& p : kPlaces)
        host::MoveWindow(host::GetDlgItem(screen, p.id), p.x, p.y, p.width, p.height);
}

// The screen's background and its palette, from the game's artwork.
void LoadBackground(Session& session, host::WindowHandle screen) {
    const auto art = CallbackWord<ArtFn>(session, kServiceWordArt);
    if (!art)
        return;
    uint32_t width = 0, height = 0, bits = 0;
    // The first call passes no palette and no buffer and only asks for the size. The product is
    // taken in 64 bits: in 32 bits, 65536 by 65536 would wrap to 0 and pass the limit.
    if (!art(nullptr, kStandInBackgroundArt, nullptr, nullptr, 0, &width, &height, &bits) || width == 0 ||
        height == 0 || uint64_t(width) * height > kBackgroundBytes)
        return;
    PALETTEENTRY palette[256] = {};
    session.background.assign(size_t(width) * height, 0);
    // The second call fills the palette and the pixels, now that the buffer has the right size.
    if (!art(nullptr, kStandInBackgroundArt, palette, session.background.data(),
             uint32_t(session.background.size()), &width, &height, &bits)) {
        // A failed read drops the partly filled buffer before palette or screen has been touched,
        // so the screen simply runs without a background.
        session.background.clear();
        return;
    }
    // The pixels are palette indexes, so the palette is set before the picture that uses it.
    KDrawUpdatePalette(0, 256, palette, 1);
    const RECT source{0, 0, int32_t(width), int32_t(height)};
    KDlgSetBitmap(screen, 0, nullptr, 0, KDLG_USAGE_BACKGROUND, session.background.data(), &source,
                  int32_t(width), int32_t(height), -1);
}

void PlayClick(const Session& session) {
    if (const auto sound = CallbackWord<SoundFn>(session, kServiceWordSound))
        sound(nullptr, 1);
}

// Without a box callback the text is dropped and the result is 0, so a caller cannot rely on the
// user having seen it.
int32_t ShowBox(const Session& session, const char* text) {
    const auto box = CallbackWord<MessageBoxFn>(session, kServiceWordMessageBox);
    return box ? box(session.screen, text, "", 0) : 0;
}

// The game-type filter: the game adds one row per type it offers.
host::WindowHandle gFilterList = 0;
// The callback's signature has no room for a context, so the target list comes from gFilterList,
// which is set only while FillFilter runs.
void AddFilterRow(const char* text, uint32_t, uint32_t) {
    if (gFilterList && text)
        host::SendMessage(gFilterList, host::kCbAddString, 0, reinterpret_cast<intptr_t>(text));
}

void FillFilter(const Session& session, host::WindowHandle screen) {
    const auto types = CallbackWord<GameTypesFn>(session, kServiceWordGameTypes);
    gFilterList = host::GetDlgItem(screen, kStandInFilter);
    if (types && gFilterList) {
        // The stat text goes in as the record's third entry, with the first two zero. The array
        // exists only within this block.
        const uintptr_t record[3] = {0, 0, reinterpret_cast<uintptr_t>(session.statText.c_str())};
        types(record, AddFilterRow);
        host::SendMessage(gFilterList, host::kCbSetCurSel, 0, 0);
    }
    // Cleared so that a call of AddFilterRow outside FillFilter adds nothing.
    gFilterList = 0;
}

// The vector CollectGame fills. The enumeration callback takes no context either, so RefreshGames
// sets this just around the enumeration.
std::vector<ListedGame>* gCollecting = nullptr;
// Null texts become empty ones, since a std::string must not be built from a null pointer. It
// returns 1 even when nothing was added.
uint32_t CollectGame(const GAMEENTRY* entry) {
    if (gCollecting && entry)
        gCollecting->push_back(
            {entry->id, entry->name ? entry->name : "", entry->description ? entry->description : ""});
    return 1;
}

// Games are collected first and then added to the list box in the same order, so row n stays
// games[n]. The earlier selection is lost: the first game is selected after each refresh.
void RefreshGames(Session& session, host::WindowHandle screen) {
    session.games.clear();
    gCollecting = &session.games;
    KNetEnumGamesEx(0, 0, CollectGame, nullptr);
    gCollecting = nullptr;
    const host::WindowHandle list = host::GetDlgItem(screen, kStandInGames);
    host::SendMessage(list, host::kLbResetContent, 0, 0);
    for (const ListedGame& game : session.games)
        host::SendMessage(list, host::kLbAddString, 0, reinterpret_cast<intptr_t>(game.name.c_str()));
    if (!session.games.empty())
        host::SendMessage(list, host::kLbSetCurSel, 0, 0);
    // An empty list disables the join button; the next refresh that finds a game enables it again.
    host::EnableWindow(host::GetDlgItem(screen, kStandInJoin), !session.games.empty());
}

// The service's own game types, as its servers would send them on logging
// on: the stand-in keeps them in a file of the install and hands the block
// to the game as it is; without the file the game keeps its own types only.
void SendServiceGameTypes(const Session& session) {
    using GameTemplatesFn = uint32_t (*)(const uint8_t* block, uint32_t size);
    const auto load = CallbackWord<GameTemplatesFn>(session, kServiceWordGameTemplates);
    uint32_t size = 0;
    void* block = LoadWholeFile(&size, 0, kStandInGameTypesFile, nullptr, true, __FILE__, __LINE__);
    // The result is ignored, so a block the game refuses does not stop the log-on.
    if (load && block)
        load(static_cast<const uint8_t*>(block), size);
    // Freed whether or not the game has a callback for it, because the file is loaded before that
    // is tested.
    if (block)
        KMEM_FREE(block);
}

// Runs once, from the dialog's init message. The screen handle is stored first, so that boxes have
// an owner and StandInScreen answers during the remaining steps.
void LogOn(Session& session, host::WindowHandle screen) {
    session.screen = screen;
    LayOut(screen);
    LoadBackground(session, screen);
    // Sent before FillFilter asks the game for its types, so that types taken from this block can
    // already be among the rows.
    SendServiceGameTypes(session);
    const std::string status = "Logged on as " + session.userName + " (on this computer)";
    host::SetWindowTitle(host::GetDlgItem(screen, kStandInStatus), status);
    const host::WindowHandle users = host::GetDlgItem(screen, kStandInUsers);
    // The local user is the only row, which is why DrawItem accepts only row 0 in this list.
    host::SendMessage(users, host::kLbAddString, 0, reinterpret_cast<intptr_t>(session.userName.c_str()));
    FillFilter(session, screen);
    RefreshGames(session, screen);
    host::InvalidateRect(screen, nullptr, true);
}

// The screen's two lists draw their items themselves; the other controls
// are drawn as the dialog layer draws them.
bool IsListItem(uintptr_t id, intptr_t record) {
    // The record is tested for null before its control type is read, so a draw message without one
    // falls through to the dialog layer.
    return record && (id == kStandInUsers || id == kStandInGames) &&
           reinterpret_cast<const host::DrawItem*>(record)->controlType == host::kOdtListBox;
}

// One list item drawn by the game onto a picture of its own, then shown.
void DrawItem(const Session& session, const host::DrawItem& item) {
    const auto draw = CallbackWord<DrawItemFn>(session, kServiceWordDrawListItem);
    const bool games = item.controlId == kStandInGames;
    // Only rows with data behind them are drawn: row 0 of the users, and rows below games.size()
    // of the games. With no games listed, no game row passes.
    if (!draw || (games && item.itemId >= session.games.size()) || (!games && item.itemId != 0))
        return;
    DrawItemThroughCanvas(item, [&](ServiceCanvas& canvas) {
        ServiceDrawItem record;
        record.state = (item.state & host::kOdsSelected) ? uint32_t(kServiceItemSelected) : 0u;
        record.window = item.item;
        record.canvas = &canvas;
        // The rectangle starts at 0, 0 because the game draws into the item's own canvas and not
        // at the item's place in the list.
        record.rect = RECT{0, 0, canvas.width, canvas.height};
        if (games) {
            const ListedGame& game = session.games[item.itemId];
            draw(nullptr, kServiceListGame, game.name.c_str(), game.description.c_str(), 0, 1, 0, nullptr, 0,
                 &record);
        } else {
            draw(nullptr, kServiceListUser, session.userName.c_str(), session.statText.c_str(), 0, 1, 0,
                 nullptr, 0, &record);
        }
    });
}

void Join(Session& session, host::WindowHandle screen) {
    const intptr_t row = host::SendMessage(host::GetDlgItem(screen, kStandInGames), host::kLbGetCurSel, 0, 0);
    // A list without a selection gives a negative row. The upper bound protects the index into the
    // vector.
    if (row < 0 || size_t(row) >= session.games.size())
        return;
    // A copy, so that the name and description stay valid until the join is done, even if
    // session.games is rebuilt meanwhile.
    const ListedGame game = session.games[size_t(row)];
    if (const auto canJoin = CallbackWord<CanJoinFn>(session, kServiceWordCanJoin)) {
        // Zeroed, so that a refusal without a reason shows an empty text instead of stray bytes.
        char reason[256] = {};
        if (!canJoin(2, 0, session.statText.c_str(), 0, game.description.c_str(), reason, sizeof reason)) {
            ShowBox(session, reason);
            return;
        }
    }
    uint32_t playerId = 0;
    if (!KNetJoinGame(game.id, game.name.c_str(), "", session.userName.c_str(), "", &playerId)) {
        ShowBox(session, "The game could not be joined.");
        // After a failed join the list is read again, as the game may have gone since the last
        // refresh. The screen stays open for another choice.
        RefreshGames(session, screen);
        return;
    }
    // Stored before the dialog ends, because StandInSelectGame hands the id on as soon as the
    // dialog returns 1.
    session.playerId = playerId;
    KDlgEndDialog(screen, 1);
}

void Create(Session& session, host::WindowHandle screen) {
    const auto create = CallbackWord<CreateFn>(session, kServiceWordCreateGame);
    if (!create)
        return;
    // Both records are locals holding borrowed pointers, valid only during the game's call.
    const ServiceUserRecord user{0, session.userName.c_str(), session.statText.c_str()};
    const ServiceWindowRecord window{0, 0, screen};
    uint32_t playerId = 0;
    // A zero result, such as a cancelled creation, leaves the screen open and the session
    // unchanged.
    if (create(nullptr, 0, &user, &window, 0, &playerId)) {
        session.playerId = playerId;
        KDlgEndDialog(screen, 1);
    }
}

// The profile keys the game asks for (one multi-string), at most 64.
std::vector<std::string> ProfileKeys(const Session& session) {
    std::vector<std::string> keys;
    // This word is a pointer to data and not to a function, so it is read directly instead of
    // through CallbackWord.
    const auto* list = reinterpret_cast<const char*>(session.callbacks->words[kServiceWordProfileKeys - 1]);
    // Each key ends with a zero byte and an empty key ends the list: "a", "b", "" gives two keys.
    // A null word gives none.
    for (; list && *list && keys.size() < 64; list += std::strlen(list) + 1)
        keys.emplace_back(list);
    return keys;
}

// Replaces the text of a known key and otherwise appends, so that each key is stored once. A null
// value is stored as an empty text; a null key is ignored.
void StoreProfileText(const char* key, const char* value) {
    if (!key)
        return;
    for (auto& [k, v] : gProfileStore)
        if (k == key) {
            v = value ? value : "";
            return;
        }
    gProfileStore.emplace_back(key, value ? value : "");
}

// Only the keys passed are touched; other stored texts stay as they are. The type has no context
// parameter, so the texts go to the process-wide store.
void WriteProfileBack(const char*, uint32_t count, const char* const* keys, const char* const* values) {
    for (uint32_t i = 0; keys && values && i < count; ++i)
        StoreProfileText(keys[i], values[i]);
}

void ShowOwnProfile(Session& session, host::WindowHandle screen) {
    const auto profile = CallbackWord<ProfileFn>(session, kServiceWordProfile);
    if (!profile)
        return;
    session.profileKeys = ProfileKeys(session);
    std::vector<std::string> values;
    for (const std::string& key : session.profileKeys)
        values.push_back(StandInProfileValue(key));
    // Pointers are taken only after both string vectors are complete, because a growing vector may
    // move its strings and leave earlier pointers dangling.
    std::vector<const char*> keyTexts, valueTexts;
    for (size_t i = 0; i < values.size(); ++i) {
        keyTexts.push_back(session.profileKeys[i].c_str());
        valueTexts.push_back(values[i].c_str());
    }
    const ServiceWindowRecord window{0, 0, screen};
    // The result is not needed: edited texts arrive through WriteProfileBack, and the next opening
    // reads them back through StandInProfileValue.
    profile(nullptr, 0, &window, 0, session.userName.c_str(), uint32_t(keyTexts.size()), keyTexts.data(),
            valueTexts.data(), WriteProfileBack, 0);
}

void OnCommand(Session& session, host::WindowHandle screen, uint32_t id, uint32_t code) {
    switch (id) {
        case kStandInGames:
            // A single click only selects; a double click joins at once, without the button sound.
            if (code == host::kLbnDblClk)
                Join(session, screen);
            return;
        case kStandInJoin:
            PlayClick(session);
            Join(session, screen);
            return;
        case kStandInCreate:
            PlayClick(session);
            Create(session, screen);
            return;
        case kStandInRefresh:
            PlayClick(session);
            RefreshGames(session, screen);
            return;
        case kStandInLeave:
            PlayClick(session);
            // Ending with 0 makes StandInSelectGame report failure to its caller.
            KDlgEndDialog(screen, 0);
            return;
        case kStandInProfile:
            PlayClick(session);
            ShowOwnProfile(session, screen);
            return;
        default:
            return;
    }
}

intptr_t ScreenProc(host::WindowHandle screen, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    Session* session = gSession;
    // Messages that arrive while no session is set get the default handling.
    if (!session)
        return KDlgDefDialogProc(screen, message, wparam, lparam);
    switch (message) {
        case host::kWmInitDialog:
            LogOn(*session, screen);
            return 1;
        case host::kWmDrawItem:
            if (!IsListItem(wparam, lparam))
                return KDlgDefDialogProc(screen, message, wparam, lparam);
            DrawItem(*session, *reinterpret_cast<const host::DrawItem*>(lparam));
            return 1;
        case host::kWmCommand:
            // The low 16 bits are the control id and the high 16 the notification code: 0x0002044D
            // is code 2 from control 1101, the games list.
            OnCommand(*session, screen, uint32_t(wparam & 0xFFFF), uint32_t(wparam >> 16));
            return 1;
        default:
            return KDlgDefDialogProc(screen, message, wparam, lparam);
    }
}

// Lets a caller set the error and return 0 in one statement.
uint32_t Fail(uint32_t code) {
    KErrSetLastError(code);
    return 0;
}

uint32_t StandInSelectGame(uint32_t, const PROGRAMDATA* program, const PLAYERDATA* player,
                           const INTERFACEDATA* callbacks, const VERSIONDATA*, uint32_t* playerId) {
    // The size test makes sure that the record really holds the callback words read later. A
    // running session refuses a second one, since gSession can point to only one.
    if (!program || !callbacks || callbacks->size < KNET_INTERFACEDATA_SIZE || gSession)
        return Fail(KERR_INVALID_PARAMETER);
    Session session;
    session.callbacks = callbacks;
    session.userName = player && player->name && player->name[0] ? player->name : "Player";
    session.statText = StandInStatText(program->productCode);
    const auto create = CallbackWord<CreateFn>(session, kServiceWordCreateGame);
    const std::vector<uint8_t> bytes = ScreenTemplate(create != nullptr);
    // Set before the dialog is opened, because its init message already needs the session, and
    // cleared right after, because the session is a local that ends with this function.
    gSession = &session;
    const auto parent = host::WindowHandle(callbacks->words[kServiceWordMainWindow - 1]);
    const intptr_t result =
        KDlgDialogBoxIndirectParam(nullptr, bytes.data(), bytes.size(), parent, ScreenProc, 0);
    gSession = nullptr;
    // Only Join and Create end the dialog with 1. Leaving, or a dialog that could not be opened,
    // ends here, and the caller's player id is not written.
    if (result != 1)
        return Fail(KERR_NET_PROVIDER_FAILED);
    if (playerId)
        *playerId = session.playerId;
    return 1;
}

} // namespace

const KNetLinkedModule kServiceStandInModule = {"korvantis:gatherhall", Query, Bind, Records};

void InstallServiceStandIn() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    KNetAddLinkedModule(&kServiceStandInModule);
}

// The lowest byte becomes the first letter: 0x41424344 gives "DCBA 0 0 0 0 0 0 0 0 DCBA".
std::string StandInStatText(uint32_t productCode) {
    std::string code;
    for (uint32_t i = 0; i < 4; ++i)
        code.push_back(char(productCode >> (8 * i)));
    return code + " 0 0 0 0 0 0 0 0 " + code;
}

// A key never stored gives an empty text, which a caller cannot tell from a stored empty one.
std::string StandInProfileValue(const std::string& key) {
    for (const auto& [k, v] : gProfileStore)
        if (k == key)
            return v;
    return {};
}

// Also 0 in the short time between the start of a session and LogOn.
host::WindowHandle StandInScreen() {
    return gSession ? gSession->screen : 0;
}
