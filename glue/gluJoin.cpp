// The join screen (see the header).
#include "glue/gluJoin.h"

#include "glue/LobbyScreen.h"
#include "glue/gluConn.h"
#include "glue/glues.h"
#include "kavel/core/KStr.h"
#include "match/NetSession.h"
#include "scenario/GameTemplates.h"
#include "shell/dlg/button.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/lbox.h"
#include "shell/dlg/timer.h"
#include "shell/modeloop.h"
#include "state/MatchShared.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Polls the network games once a second, keeps the chosen one across listings and enters it on
// Join. The list handler starts the timer; each tick runs RefreshList, which fetches the games,
// has gRows rebuild its rows around the chosen id, refills the list control and shows the details.
// ShowDetails also stores the game it shows, and Join works from that stored copy. The handlers
// share the globals below, so gRows is emptied when the list opens, when the dialog is destroyed
// and when the runner returns.
constexpr const char* kJoinDialog = "rez\\gluJoin.bin";
constexpr char kCountsMark = 0x12;
constexpr uint32_t kReplayMaxPlayers = 8;
constexpr uint32_t kGlueReplaySubtype = 178;
constexpr uint32_t kFirstSpeedName = 85;
constexpr uint32_t kSpeedCount = 7;
constexpr GluSlideEntryDef kSlides[] = {{1, 0}, {2, 2}, {3, 3}, {4, 2}};

JoinGameRows gRows;
// Set while the list control is open and null otherwise; the timer callback finds the list through
// it, as it makes no use of its own arguments.
_CTRL* gList = nullptr;
// A copy and not a pointer into gRows, because each refresh replaces the games held there. It
// counts only while gJoinedChosen is true.
JoinGameRecord gJoinedGame;
bool gJoinedChosen = false;
char gSubtypeLabel[32] = {};
char gSubtypeValue[1024] = {};
char gMapSize[35] = {};
char gGameName[kNetGameNameChars + 1] = {};
char gMapName[sizeof GameDescription::mapName] = {};
char gEmpty[1] = {};

// A null text is shown as an empty one, so callers can pass on a missing template name or glue
// string unchecked.
void SetText(_CTRL* dialog, int16_t id, const char* text) {
    GluSetItemText(dialog, id, text ? text : gEmpty);
    if (_CTRL* c = DlgFindControl(dialog, id))
        CtrlMarkRedraw(c);
}

// Blanks the detail lines and also forgets the stored game, so that JoinChosenGame refuses until
// details are shown again.
void ClearDetails(_CTRL* dialog) {
    for (int16_t id : {kJoinGameNameId, kJoinMapNameId, kJoinGameTypeId, kJoinSubtypeLabelId,
                       kJoinSubtypeValueId, kJoinMapSizeId, kJoinSpeedId})
        SetText(dialog, id, gEmpty);
    gJoinedGame = {};
    gJoinedChosen = false;
}

} // namespace

JoinSubtypeLine JoinSubtypeLineOf(const JoinGameRecord& game) {
    const GameDescription& d = game.description;
    JoinSubtypeLine line;
    if (d.replay) {
        const char* text = GlueString(kGlueReplaySubtype);
        line.value = text ? text : "";
        return line;
    }
    // The first template of the type supplies the label. Without a template, or with an empty
    // second name, label and value both stay empty.
    const GameTemplate* t = FirstGameTemplate(d.gameSubType, d.gameType);
    if (!t || !t->secondName[0])
        return line;
    char label[sizeof gSubtypeLabel];
    // The precision leaves two bytes for the colon and the terminator: of 32 bytes at most 30 go
    // to the name, so a long name is cut but the colon still fits.
    std::snprintf(label, sizeof label, "%.*s:", int(sizeof label - 2), t->secondName.data());
    line.label = label;
    // The value comes from the template that also matches gameTypeValue. When there is none, the
    // label stands with an empty value.
    if (const GameTemplate* block = FindGameTemplate(d.gameSubType, d.gameTypeValue, d.gameType))
        line.value = FormatGameTemplateValue(*block, game.maxPlayers);
    return line;
}

namespace {

void ShowDetails(_CTRL* dialog, const JoinGameRecord& game) {
    const GameDescription& d = game.description;
    std::snprintf(gMapSize, sizeof gMapSize, "%ux%u", unsigned(d.mapWidth), unsigned(d.mapHeight));
    const GameTemplate* t = FirstGameTemplate(d.gameSubType, d.gameType);
    const JoinSubtypeLine line = JoinSubtypeLineOf(game);
    KStrCopy(gSubtypeLabel, line.label.c_str(), sizeof gSubtypeLabel);
    KStrCopy(gSubtypeValue, line.value.c_str(), sizeof gSubtypeValue);
    KStrCopy(gGameName, game.name.c_str(), sizeof gGameName);
    KStrCopy(gMapName, d.mapName, sizeof gMapName);
    SetText(dialog, kJoinGameNameId, gGameName);
    SetText(dialog, kJoinMapNameId, gMapName);
    SetText(dialog, kJoinGameTypeId, t ? t->firstName.data() : nullptr);
    SetText(dialog, kJoinSubtypeLabelId, gSubtypeLabel);
    SetText(dialog, kJoinSubtypeValueId, gSubtypeValue);
    SetText(dialog, kJoinMapSizeId, gMapSize);
    // Speeds 0 to 6 map to the glue strings 85 to 91, so speed 2 shows string 87.
    if (d.gameSpeed < kSpeedCount)
        SetText(dialog, kJoinSpeedId, GlueString(kFirstSpeedName + d.gameSpeed));
    gJoinedGame = game;
    gJoinedChosen = true;
}

// Brings the details in line with the current row. A selection without a game, as in an empty
// list, clears them.
void ShowSelectedDetails(_CTRL* list) {
    const JoinGameRecord* game = gRows.GameOfRow(list->list.selection);
    if (game)
        ShowDetails(list->parent, *game);
    else
        ClearDetails(list->parent);
}

void RefreshList(_CTRL* list) {
    const JoinGameRecord* chosen = gRows.GameOfRow(list->list.selection);
    // The id is taken before the rebuild, because Refresh empties the vector that `chosen` points
    // into. Zero stands for no choice.
    const uint32_t chosenId = chosen ? chosen->id : 0;
    std::vector<JoinGameRecord> games;
    ListJoinGames(games);
    // Suspends the list while its rows are replaced; the layout is then updated once, after the
    // flag is cleared.
    list->flags |= kListSuspended;
    ListBoxClear(list);
    const uint8_t row = gRows.Refresh(games, chosenId);
    for (const _GAMENODE& node : gRows.Nodes())
        ListBoxAddString(node.text, list, kItemOwnsText);
    list->flags &= ~kListSuspended;
    ListBoxUpdateLayout(list);
    // This also switches Join back on after a failed attempt, provided that games are still
    // listed.
    if (_CTRL* join = DlgFindControl(list->parent, kJoinJoinId))
        CtrlSetEnabled(gRows.RowCount() > 0, join);
    // The rebuilt list gets its current row back: the message passes through GameListProc like any
    // change of selection, then the row is selected. The check against the count keeps a row the
    // control did not take from being selected.
    if (row != kListNoSelection && row < list->list.count) {
        CtrlSendUserMsg(kMsgSetValue, row, list);
        ListBoxSelect(row, list);
    }
    ShowSelectedDetails(list);
}

void RefreshTimer(_CTRL*, uint16_t) {
    if (gList)
        RefreshList(gList);
}

uint32_t GameListProc(_CTRL* list, _EVENT* event) {
    if (event->type == uint16_t(EventType::UserMessage)) {
        switch (event->code) {
            case kMsgOpened:
                gList = list;
                // Rows of an earlier visit must go first, or RefreshList could read an old choice
                // from them. The first listing is made here at once; the timer brings the later
                // ones.
                gRows.Clear();
                RefreshList(list);
                DlgSetTimer(kJoinTimer, list->parent, kJoinRefreshMs, RefreshTimer);
                break;
            case kMsgDestroy:
                // The timer belongs to the dialog, not the list, so it is killed with the same
                // parent it was set with. Clearing gList makes a late tick do nothing.
                DlgKillTimer(kJoinTimer, list->parent);
                gList = nullptr;
                break;
            case kMsgOpen:
                list->flags |= kCtrlNoFocusOutline;
                break;
            case kMsgSetValue:
                // The list box handles the message first, so that the details are read from the
                // new selection and not the old one.
                ListBoxProc(list, event);
                ShowSelectedDetails(list);
                return 1;
            default:
                break;
        }
    }
    return ListBoxProc(list, event);
}

// Passes just the messages named here to the default handler and answers 0 to the rest, input
// events included, so the detail lines only display text.
uint32_t DetailTextProc(_CTRL* control, _EVENT* event) {
    if (event->type != uint16_t(EventType::UserMessage))
        return 0;
    switch (event->code) {
        case kMsgOpen:
            control->flags |= 0x40000000;
            return DlgDefaultProc(event, control);
        case kMsgOpened:
        case kMsgFocusOut:
        case kMsgTimer:
        case kMsgShow:
        case kMsgHide:
            return DlgDefaultProc(event, control);
        default:
            return 0;
    }
}

// Join: the game of the row the details show, by its id.
bool JoinChosenGame() {
    if (!gJoinedChosen)
        return false;
    return JoinNetGame(gJoinedGame.id, gJoinedGame.name.c_str(), "");
}

uint32_t JoinScreenProc(_CTRL* dialog, _EVENT* event) {
    if (event->type != uint16_t(EventType::UserMessage))
        return DlgDialogProc(dialog, event);
    switch (event->code) {
        case kMsgOpen: {
            // The place in the table is the control id less one: index 4 holds the list (id 5) and
            // index 12 Join (id 13). A new control has to keep this order and the count of 15.
            static const CtrlProc kHandlers[kJoinControlCount] = {
                nullptr,
                nullptr,
                nullptr,
                nullptr,
                GameListProc,
                StaticTextProc,
                DetailTextProc,
                DetailTextProc,
                DetailTextProc,
                DetailTextProc,
                DetailTextProc,
                DetailTextProc,
                DlgCloseButtonProc,
                DlgCloseButtonProc,
                DlgCloseButtonProc,
            };
            GluSetupControlSlide(std::size(kSlides), kSlides, dialog, 0);
            GluPrepareDialog(kHandlers, dialog, std::size(kHandlers));
            return DlgDialogProc(dialog, event);
        }
        case kMsgOpened:
            // Join starts disabled; RefreshList enables it once there are rows.
            if (_CTRL* join = DlgFindControl(dialog, kJoinJoinId))
                CtrlDisable(join);
            GluActivateScreen(dialog);
            return DlgDialogProc(dialog, event);
        case kMsgDestroy: {
            const uint32_t taken = DlgDialogProc(dialog, event);
            gRows.Clear();
            return taken;
        }
        case kMsgClick:
            if (DlgResult == kJoinJoinId) {
                // Join is disabled for the length of the attempt. On success it is enabled again
                // and the closing slide starts; on failure the return value 1 ends the click
                // without a slide, so the screen stays.
                _CTRL* join = DlgFindControl(dialog, kJoinJoinId);
                if (join)
                    CtrlDisable(join);
                if (!JoinChosenGame())
                    return 1; // the session has said why; the next refresh enables Join
                if (join)
                    CtrlEnable(join);
            }
            return GluStartControlSlide(dialog);
        default:
            return DlgDialogProc(dialog, event);
    }
}

} // namespace

void FormatGameRow(char (&text)[kGameRowTextSize], const JoinGameRecord& game) {
    // With 2 of 4 players the name is followed by the mark and "2/4"; a replay with 2 shows "2/8"
    // whatever its own maximum. When both counts are zero the name stands alone. Texts over 64
    // characters are cut.
    if (game.currentPlayers || game.maxPlayers) {
        const uint32_t most = game.description.replay ? kReplayMaxPlayers : game.maxPlayers;
        std::snprintf(text, sizeof text, "%s%c%u/%u", game.name.c_str(), kCountsMark,
                      unsigned(game.currentPlayers), unsigned(most));
    } else {
        std::snprintf(text, sizeof text, "%s", game.name.c_str());
    }
}

// Builds the new rows in the order of `games` and swaps them in at the end. With ids 12 and 9
// listed and 9 chosen, 12 gets row 0, 9 gets row 1, and 1 is returned.
uint8_t JoinGameRows::Refresh(const std::vector<JoinGameRecord>& games, uint32_t chosenGameId) {
    rowCount_ = 0;
    for (_GAMENODE& node : nodes_)
        node.seen = 0;
    std::vector<_GAMENODE> kept;
    games_.clear();
    for (const JoinGameRecord& game : games) {
        if (rowCount_ >= kListCapacity)
            break; // a full list shows the game at a later refresh
        // An old row is matched by id and only once: `seen` keeps a second game of the same id
        // from taking the row already used.
        auto it = std::find_if(nodes_.begin(), nodes_.end(),
                               [&](const _GAMENODE& n) { return n.gameId == game.id && !n.seen; });
        _GAMENODE node = it != nodes_.end() ? *it : _GAMENODE{};
        if (it != nodes_.end())
            it->seen = 1;
        node.gameId = game.id;
        FormatGameRow(node.text, game);
        // The row number equals the index in both `kept` and games_, which GameOfRow relies on.
        // The capacity check above bounds it.
        node.row = uint8_t(rowCount_++);
        node.seen = 1;
        kept.push_back(node);
        games_.push_back(game);
    }
    nodes_ = std::move(kept);
    if (chosenGameId) {
        for (const _GAMENODE& node : nodes_)
            if (node.gameId == chosenGameId)
                return node.row;
        // The chosen game is no longer listed, so the first row takes over, or none when the list
        // is empty.
        return rowCount_ ? 0 : kListNoSelection;
    }
    return rowCount_ ? 0 : kListNoSelection;
}

// Finds the node with this row number and returns the game at the same index. The pointer holds
// until the next Refresh or Clear.
const JoinGameRecord* JoinGameRows::GameOfRow(uint8_t row) const {
    for (size_t i = 0; i < nodes_.size(); ++i)
        if (nodes_[i].row == row)
            return &games_[i];
    return nullptr;
}

void JoinGameRows::Clear() {
    nodes_.clear();
    games_.clear();
    rowCount_ = 0;
}

bool ListJoinGames(std::vector<JoinGameRecord>& games) {
    std::vector<ListedNetGame> listed;
    const bool ok = EnumNetGames(listed);
    games.clear();
    for (const ListedNetGame& g : listed) {
        JoinGameRecord r;
        r.id = g.id;
        r.name = g.name;
        r.currentPlayers = g.currentPlayers;
        r.maxPlayers = g.maxPlayers;
        // A game whose description does not decode is still listed; `described` records the
        // outcome.
        r.described = DecodeGameDescription(r.description, g.description.c_str());
        games.push_back(std::move(r));
    }
    return ok;
}

uint32_t JoinScreenExit(int32_t control, uint32_t providerId) {
    switch (control) {
        case kJoinJoinId:
            return kGlueLobby;
        case kJoinCancelId:
            return providerId == kProviderCable ? kGlueConnection : kGlueLogin;
        case kJoinCreateId:
            return kGlueCreate;
        default:
            return kGlueMainMenu;
    }
}

void RunJoinScreen() {
    ReplayPlayback = false;
    _CTRL* dialog = GluLoadScreenDialog(kJoinDialog);
    const int32_t result = DlgRunModal(dialog, JoinScreenProc);
    gRows.Clear();
    // The next screen is set only if the menus are still running and nobody asked to close all
    // screens; otherwise that request would be overwritten.
    if (AppMode == kAppModeMenus && GlueScreenId != kGlueScreenCloseAll)
        GlueScreenId = JoinScreenExit(result, NetProviderId);
    GluLeaveScreen();
}
