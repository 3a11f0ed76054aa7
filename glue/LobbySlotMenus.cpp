// The lobby's slot menus (see the header).
#include "glue/LobbySlotMenus.h"

#include "glue/LobbyScreen.h"
#include "glue/glues.h"
#include "host/HostAssert.h"
#include "match/GameDescription.h"
#include "match/LobbyCommandQueue.h"
#include "match/LobbyCommands.h"
#include "match/LobbyMessages.h"
#include "match/LobbyStates.h"
#include "match/NetError.h"
#include "match/PlayerForces.h"
#include "match/TurnBuffer.h"
#include "match/TurnPipeline.h"
#include "scenario/ScenarioReader.h"
#include "shell/dlg/combo.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/lbox.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"

#include <cstring>
#include <memory>

// Builds the drop-down menus of the slot panel's rows and turns the chosen item into lobby
// commands. FillSlotMenu filters this table for one row, loads the combo box and installs
// SlotMenuProc. On a choice, that handler passes the item's stored value through
// ApplySlotMenuChoice to ApplySlotChoice, which picks the action. The race menu runs the same way
// through FillRaceMenu, RaceMenuProc and ChooseRowRace. PlayerSlots is only read here: a change to
// a slot is queued as a command, and the panel row shows it as pending until a lockout turn.
const std::array<SlotMenuEntry, 13> SlotMenuEntries = {{
    {kSlotEntryOccupant, 0, 1, 1, 1, 0, 1, 1},
    {kSlotEntryClearPassword, 198, 1, 0, 0, 0, 0, 0},
    {kSlotEntryMapPosition, 0, 1, 1, 1, 0, 1, 1},
    {kSlotEntryMapPosition, 0, 1, 1, 1, 0, 1, 1},
    {kSlotEntryMapPosition, 0, 1, 1, 1, 0, 1, 1},
    {kSlotEntryMapPosition, 0, 1, 1, 1, 0, 1, 1},
    {kSlotEntryMapPosition, 0, 1, 1, 1, 0, 1, 1},
    {kSlotEntryMapPosition, 0, 1, 1, 1, 0, 1, 1},
    {kSlotEntryMapPosition, 0, 1, 1, 1, 0, 1, 1},
    {kSlotEntryOpen, 133, 0, 1, 0, 0, 1, 1},
    {kSlotEntryClosed, 134, 0, 1, 0, 0, 1, 1},
    {kSlotEntryComputer, 132, 0, 1, 0, 0, 0, 1},
    {kSlotEntryRemoveAndBan, 135, 0, 1, 1, 0, 1, 1},
}};

// The order here is the order of the menu's items. The race itself is stored as the item's value,
// so an item's index and its race number may differ.
const std::array<LobbyRaceChoice, 4> LobbyRaceChoices = {{{0, 7}, {1, 8}, {2, 9}, {6, 10}}};

namespace {

constexpr uint8_t kMapPositionsType = 15;
constexpr uint32_t kComputerOptionByte = 14;
// Index into SlotMenuEntries of the first map-position entry; it must follow any reordering of
// that table, or the position group is never added.
constexpr uint32_t kFirstMapPositionEntry = 2;
// A position item's value is this base plus the target slot. Slots 1 to 7 give 7 to 13, just below
// kFirstUnusedValue; 6 would mean slot 0 and is refused.
constexpr uint32_t kMapPositionValueBase = 6;
constexpr uint32_t kFirstUnusedValue = 14;
constexpr uint32_t kGlueComputer = 132;
constexpr uint32_t kGlueHumanPosition = 175;
constexpr uint32_t kGlueOpenPosition = 176;
// Forces count from 1 here, so the strings actually used are 173 and 174.
constexpr uint32_t kGlueFirstForceName = 172;
constexpr uint8_t kKickRemoved = 0;
constexpr uint8_t kKickBanned = 1;
// Slot states of the lobby's slot-state command.
constexpr uint8_t kStateComputer = 0;
constexpr uint8_t kStateOpen = 1;
constexpr uint8_t kStateClosed = 2;
constexpr uint32_t kPositionTextBytes = 256;

// Null means that nobody is asked and every removal counts as confirmed.
KickConfirmer gConfirm = nullptr;
KickSender gKick = nullptr;

void Kick(uint8_t reason, uint32_t netId) {
    if (gKick)
        gKick(reason, netId);
    else
        SendKickNotice(reason, netId);
}
// Owns the texts handed out by MapPositionEntryText, one for each position, so that the returned
// pointers outlive the call.
std::array<std::unique_ptr<char[]>, 8> gPositionTexts;

uint8_t GameType() {
    return ScenarioSettings.gameOptions[0];
}

bool ComputersOffered() {
    const uint8_t option = ScenarioSettings.gameOptions[kComputerOptionByte];
    return option == 1 || option == 3;
}

bool IsComputerSlotType(uint8_t type) {
    return type == kSlotComputer || type == kSlotLobbyComputer;
}

// The turn stored with a pending row change, four latencies ahead. At turn 100 with a latency of 2
// this gives 108.
uint32_t Lockout() {
    return TurnCounter + 4 * TurnLatency;
}

bool Confirm(const char* names) {
    return !gConfirm || gConfirm(names);
}

// The map positions of game type 15: slots 0..7 of the map's kinds 3 to 7
// in slot order, the first v of force 1, the others of force 2; each takes
// the panel's player rows in turn.
struct MapPositions {
    // Positions are numbered 0 to count - 1 and index slot, force and row alike. A null row means
    // that the panel had no row left for that position.
    uint32_t count = 0;
    std::array<uint8_t, 8> slot{};
    std::array<uint8_t, 8> force{};
    std::array<const SlotPanelRow*, 8> row{};
    // Holds position numbers, not slot numbers. 8 stands for no open position, and element 0 is
    // unused because forces start at 1.
    std::array<uint32_t, 3> firstOpen{8, 8, 8}; // by force 1 and 2
};

bool PositionsApply() {
    return GameType() == kMapPositionsType && !LobbyResumingSavedGame() && !ReplayPlayback;
}

bool TakesPosition(uint32_t kind) {
    return kind == kRowHuman || kind == kRowLocal || kind == kRowComputer || kind == kRowClosed ||
           kind == kRowOpen;
}

// Recomputed from the map slots and panel rows on each call, so it follows pending row changes
// too. The row pointers refer into SlotPanelRows.
MapPositions PrepareMapPositions() {
    MapPositions p;
    // The size of force 1 is a 16-bit value stored low byte first. With v = 2 and usable slots 0,
    // 1, 3 and 5, the positions get forces 1, 1, 2 and 2.
    const uint32_t v = uint32_t(ScenarioSettings.gameOptions[2] | ScenarioSettings.gameOptions[3] << 8);
    for (uint8_t s = 0; s < 8; ++s) {
        const uint8_t type = MapPlayerSlots[s].type;
        if (type < 3 || type > 7)
            continue;
        p.slot[p.count] = s;
        p.force[p.count] = p.count < v ? 1 : 2;
        ++p.count;
    }
    // Rows are matched by order, not by slot number: the n-th row that takes a position gets
    // position n. Rows of other kinds are passed over without using one up.
    uint32_t next = 0;
    for (const SlotPanelRow& row : SlotPanelRows) {
        if (!TakesPosition(row.kind) || next >= p.count)
            continue;
        p.row[next] = &row;
        if (row.kind == kRowOpen && p.firstOpen[p.force[next]] == 8)
            p.firstOpen[p.force[next]] = next;
        ++next;
    }
    return p;
}

// A team is either all computers or all humans.
bool PassesTeamCheck(uint8_t force) {
    bool holder = false, computer = false;
    for (uint32_t s = 0; s < 8; ++s) {
        const PlayerSlot& slot = PlayerSlots[s];
        if (slot.force != force)
            continue;
        holder = holder || slot.type == kSlotHuman || slot.type == kSlotLobbyComputer;
        computer = computer || IsComputerSlotType(slot.type);
    }
    return !holder || computer;
}

bool EntryOffered(const SlotMenuEntry& e, const SlotPanelRow& row, const char* name, bool ownRow,
                  uint8_t force) {
    if (!(ownRow ? e.ownRow : e.otherRows) || (e.needsName && !name))
        return false;
    // A computer can be offered only if the game options allow it and no replay runs. Where the
    // map's rules are kept, the row must already be a computer.
    if (e.code == kSlotEntryComputer &&
        (!ComputersOffered() || ReplayPlayback || !(GameTypeReplacesMapRules() || row.kind == kRowComputer)))
        return false;
    if (IsTeamGame() && !e.teamCheckExempt && !PassesTeamCheck(force))
        return false;
    return !ReplayPlayback || e.duringReplays;
}

// The map-position entries of a row: the first open position of another
// force, else each of that force's positions. A move is never offered to or
// from slot 0, which the move command refuses (the row would stay pending).
void AddMapPositionItems(const SlotPanelRow& row, uint8_t force, std::vector<SlotMenuItem>& items) {
    const MapPositions p = PrepareMapPositions();
    // Only another player's occupied row with a network id can be moved; open, closed, computer
    // and local rows get no position items.
    if (row.kind != kRowHuman || row.slot == 0 || row.netId == 0)
        return;
    for (uint32_t n = 0; n < 7; ++n) {
        if (n >= p.count || p.force[n] == force || p.slot[n] == 0)
            continue;
        // If the other force has an open position, only that one is offered. With positions 2 and
        // 3 in that force and 3 open, 2 is skipped, 3 is added and the loop ends. With none open,
        // both are offered as swaps.
        const uint32_t open = p.firstOpen[p.force[n]];
        if (open != 8 && open != n)
            continue;
        if (const char* text = MapPositionEntryText(n, p.force[n]))
            items.push_back({text, kMapPositionValueBase + p.slot[n]});
        if (open == n)
            return;
    }
}

// The length is bounded because a name may fill its whole field without a terminator. A slot
// beyond 7 gives an empty name.
std::string PlayerName(uint32_t slot) {
    return slot < 8 ? std::string(PlayerSlots[slot].name, strnlen(PlayerSlots[slot].name, kPlayerNameBytes))
                    : std::string();
}

bool LocalRow(const SlotPanelRow& row) {
    return row.slot == LobbyLocalSlot();
}

// A human occupant is asked about and warned before the slot changes.
bool RemoveHuman(uint32_t slot, uint8_t reason) {
    if (PlayerSlots[slot].type != kSlotHuman)
        return true;
    if (!Confirm(PlayerName(slot).c_str()))
        return false;
    Kick(reason, PlayerSlots[slot].networkPlayerId);
    return true;
}

bool OpenOrClose(SlotPanelRow& row, bool close) {
    const uint32_t kind = close ? kRowClosed : kRowOpen;
    // The order matters: rows already of that kind and the local row are refused before
    // RemoveHuman can ask or send a notice.
    if (row.kind == kind || LocalRow(row) || !RemoveHuman(row.slot, kKickRemoved))
        return false;
    QueueSlotStateCommand(uint8_t(row.slot), close ? kStateClosed : kStateOpen);
    MarkRowKindPending(row, kind);
    return true;
}

// In a team game the whole team becomes computers: every human of it is
// asked about at once and warned.
bool RemoveTeamHumans(uint8_t team) {
    std::string names;
    // The names form one list for a single question, such as "Ann\n\tBo". Refusing it leaves the
    // whole team untouched, since notices go out only after the answer.
    for (uint32_t s = 0; s < 8; ++s)
        if (PlayerSlots[s].force == team && PlayerSlots[s].type == kSlotHuman)
            names += (names.empty() ? "" : "\n\t") + PlayerName(s);
    if (names.empty())
        return true;
    if (!Confirm(names.c_str()))
        return false;
    for (uint32_t s = 0; s < 8; ++s)
        if (PlayerSlots[s].force == team && PlayerSlots[s].type == kSlotHuman)
            Kick(kKickRemoved, PlayerSlots[s].networkPlayerId);
    return true;
}

bool MakeComputer(SlotPanelRow& row) {
    if (row.kind == kRowComputer)
        return false;
    // In a team game the local player's whole team is refused, not just the local row, because the
    // humans of the team would all be removed.
    if (IsTeamGame()) {
        const uint8_t local = LobbyLocalSlot();
        const uint8_t team = PlayerSlots[row.slot].force;
        if ((local < 8 && PlayerSlots[local].force == team) || !RemoveTeamHumans(team))
            return false;
    } else if (LocalRow(row) || !RemoveHuman(row.slot, kKickRemoved)) {
        return false;
    }
    QueueSlotStateCommand(uint8_t(row.slot), kStateComputer);
    MarkRowKindPending(row, kRowComputer);
    return true;
}

bool RemoveAndBan(SlotPanelRow& row) {
    const PlayerSlot& slot = PlayerSlots[row.slot];
    if (slot.type != kSlotHuman || LocalRow(row))
        return false;
    // Does not go through RemoveHuman, because the ban has to be recorded between the confirmation
    // and the notice. The slot is then opened again for someone else.
    const std::string name = PlayerName(row.slot);
    if (!Confirm(name.c_str()))
        return false;
    AddBan(name.c_str());
    Kick(kKickBanned, slot.networkPlayerId);
    QueueSlotStateCommand(uint8_t(row.slot), kStateOpen);
    MarkRowKindPending(row, kRowOpen);
    return true;
}

// Repeats the checks made when the menu was filled, so that a refused move never leaves the row
// marked as pending.
bool MoveOccupant(SlotPanelRow& row, uint32_t target) {
    if (row.slot > 7 || target > 7 || row.slot == target || row.slot == 0 || target == 0)
        return false;
    QueueMoveSlotCommand(uint8_t(row.slot), uint8_t(target));
    MarkRowMovePending(row);
    return true;
}

// The low byte of userValue is the row index, and bit 0x100 beside it is the permission to show.
// Code that changes one must keep the other.
SlotPanelRow* RowOfControl(const _CTRL* menu) {
    const uint32_t r = uint32_t(menu->userValue & 0xFF);
    return r < kSlotPanelRows ? &SlotPanelRows[r] : nullptr;
}

bool MayShow(const _CTRL* c) {
    return (c->userValue & 0x100) != 0;
}

// Must be paired with EndMenu, after which the caller installs its own handler; until then the
// plain combo box handler is in place.
void BeginMenu(_CTRL* menu) {
    menu->userValue |= 0x100;
    // While showing is suppressed only the permission bit is set, so a later show message will be
    // let through.
    if (!PanelShowSuppressed)
        CtrlShow(menu);
    CtrlEnable(menu);
    CtrlMarkRedraw(menu);
    CtrlSendUserMsg(kMsgFocusOut, 0, menu);
    // Filled in one batch, with one layout update at the end; the selection
    // is made under the combo box's own handler so that it runs no action.
    menu->proc = ComboBoxProc;
    menu->flags |= kListSuspended;
    ListBoxClear(menu);
}

// The suspension is lifted before the layout update, so the items added in the batch are laid out
// once. `selected` may be kListNoSelection.
void EndMenu(_CTRL* menu, uint32_t selected) {
    menu->flags &= ~kListSuspended;
    ListBoxUpdateLayout(menu);
    CtrlNotifySelection(selected, menu);
    ListBoxSelect(selected, menu);
}

void AddItem(_CTRL* menu, const std::string& text, uintptr_t value) {
    const int32_t i = ListBoxAddString(text.c_str(), menu, kItemOwnsText);
    // A negative index means the item was not added, so there is no place to store its value.
    if (i >= 0)
        menu->list.itemData[i] = value;
}

} // namespace

// Sets `current` to the index of the first item whose code equals currentCode, or to
// kListNoSelection if that entry was filtered out. The index counts the items actually added, not
// the table's entries.
std::vector<SlotMenuItem> SlotMenuItems(const SlotPanelRow& row, const char* name, bool ownRow, uint8_t force,
                                        uint32_t currentCode, uint32_t& current) {
    std::vector<SlotMenuItem> items;
    current = kListNoSelection;
    const bool positions = PositionsApply();
    for (uint32_t e = 0; e < SlotMenuEntries.size(); ++e) {
        const SlotMenuEntry& entry = SlotMenuEntries[e];
        if (!EntryOffered(entry, row, name, ownRow, force))
            continue;
        if (entry.code == kSlotEntryMapPosition) {
            // The position entries come as one group at the first of them.
            if (positions && e == kFirstMapPositionEntry)
                AddMapPositionItems(row, force, items);
            continue;
        }
        const char* text = entry.code == kSlotEntryOccupant ? name : GlueString(entry.glueString);
        // An entry without text is dropped, so an unoccupied row with no name gets no occupant
        // item.
        if (!text || !text[0])
            continue;
        if (entry.code == currentCode && current == kListNoSelection)
            current = uint32_t(items.size());
        items.push_back({text, entry.code});
        if (items.size() >= kListCapacity)
            break;
    }
    return items;
}

void FillSlotMenu(_CTRL* menu, const char* name, bool ownRow, uint8_t force, uint32_t currentCode) {
    const SlotPanelRow* row = RowOfControl(menu);
    KAVEL_ASSERT(row);
    BeginMenu(menu);
    uint32_t current = kListNoSelection;
    for (const SlotMenuItem& item : SlotMenuItems(*row, name, ownRow, force, currentCode, current))
        AddItem(menu, item.text, item.value);
    EndMenu(menu, current);
    menu->proc = SlotMenuProc;
    // Only the host can operate a slot menu; others still see its current selection.
    if (!GameHost || menu->list.count == 0)
        CtrlDisable(menu);
}

// The combo box handles the selection first, then the choice is applied. A show message is
// swallowed until BeginMenu has set the permission bit.
uint32_t SlotMenuProc(_CTRL* menu, _EVENT* event) {
    if (event->type == uint16_t(EventType::UserMessage)) {
        if (event->code == kMsgSetValue && event->param != kListNoSelection) {
            ComboBoxProc(menu, event);
            if (ApplySlotMenuChoice(menu, event->param))
                LobbySlotsChanged = true;
            return 1;
        }
        if (event->code == kMsgShow && !MayShow(menu))
            return 0;
    }
    return ComboBoxProc(menu, event);
}

bool ApplySlotMenuChoice(_CTRL* menu, uint32_t item) {
    SlotPanelRow* row = RowOfControl(menu);
    if (!row || item >= menu->list.count)
        return false;
    return ApplySlotChoice(*row, uint32_t(menu->list.itemData[item]));
}

// Returns true when the panel needs a refresh, which is not the same as a command having been
// queued: choosing the occupant queues nothing yet returns true.
bool ApplySlotChoice(SlotPanelRow& row, uint32_t value) {
    if (row.slot > 7)
        return false;
    switch (value) {
        case kSlotEntryOccupant:
            return true;
        case kSlotEntryClearPassword:
            QueueReopenGameCommand();
            return true;
        case kSlotEntryOpen:
            return OpenOrClose(row, false);
        case kSlotEntryClosed:
            return OpenOrClose(row, true);
        case kSlotEntryComputer:
            return MakeComputer(row);
        case kSlotEntryRemoveAndBan:
            return RemoveAndBan(row);
        default:
            // What remains must be a position value: 9 moves the occupant to slot 3, while 6 and
            // anything from 14 up are refused.
            if (value <= kMapPositionValueBase || value >= kFirstUnusedValue)
                return false;
            return MoveOccupant(row, value - kMapPositionValueBase);
    }
}

void FillRaceMenu(_CTRL* menu, uint8_t race) {
    BeginMenu(menu);
    uint32_t selected = 0;
    for (uint32_t i = 0; i < LobbyRaceChoices.size(); ++i) {
        const char* text = GetNetworkString(LobbyRaceChoices[i].networkString);
        // A missing string is added as empty text rather than skipped, so that item indexes stay
        // equal to the indexes in LobbyRaceChoices, which `selected` relies on. An unlisted race
        // selects the first item.
        AddItem(menu, text ? text : "", LobbyRaceChoices[i].race);
        if (LobbyRaceChoices[i].race == race)
            selected = i;
    }
    EndMenu(menu, selected);
    menu->proc = RaceMenuProc;
}

uint32_t RaceMenuProc(_CTRL* menu, _EVENT* event) {
    if (event->type == uint16_t(EventType::UserMessage)) {
        // The comparison must come before ComboBoxProc, which updates the selection; choosing the
        // current race again falls through and sends nothing.
        if (event->code == kMsgSetValue && event->param != kListNoSelection &&
            event->param != menu->list.selection) {
            ComboBoxProc(menu, event);
            SlotPanelRow* row = RowOfControl(menu);
            if (row && event->param < menu->list.count)
                ChooseRowRace(*row, uint8_t(menu->list.itemData[event->param]));
            // Blocks a second choice while the first is pending; BeginMenu enables the control
            // again at the next fill.
            CtrlDisable(menu);
            return 1;
        }
        if (event->code == kMsgShow && !MayShow(menu))
            return 0;
    }
    return ComboBoxProc(menu, event);
}

bool RaceChangeAllowed(uint8_t race, uint32_t slot, uint32_t localPlayer) {
    (void)localPlayer; // the local player is the sender, named by its network id
    // The range check comes before the cast to a byte; otherwise slot 256 would be taken for slot
    // 0.
    return slot <= 7 && RaceChoiceAllowed(uint32_t(LocalNetPlayerId), uint8_t(slot), race);
}

void ChooseRowRace(SlotPanelRow& row, uint8_t race) {
    if (!RaceChangeAllowed(race, row.slot, LobbyLocalSlot()))
        return;
    QueueSetRaceCommand(uint8_t(row.slot), race);
    // The new race is shown at once, and the old one is kept in previousRace while the change is
    // pending.
    row.previousRace = row.race;
    row.race = race;
    row.racePending = 1;
    row.lockoutTurn = Lockout();
    LobbySlotsChanged = true;
}

void MarkRowKindPending(SlotPanelRow& row, uint32_t newKind) {
    row.previousKind = row.kind;
    row.kind = newKind;
    row.kindPending = 1;
    row.lockoutTurn = Lockout();
    // In game type 15 the map positions are derived from the row kinds, so a changed kind can
    // shift them.
    if (GameType() == kMapPositionsType)
        RelayoutRequested = true;
}

void MarkRowMovePending(SlotPanelRow& row) {
    row.movePending = 1;
    row.lockoutTurn = Lockout();
    if (GameType() == kMapPositionsType)
        RelayoutRequested = true;
}

// Counts sides for the lobby: each occupied slot is one side, or each force in team games and type
// 15. Without a human side the result is 0, so three computers alone give 0, while one human and
// three computers without forces give 4.
uint32_t CountLobbySides() {
    if (GameType() == kMapPositionsType && LobbyResumingSavedGame())
        return 2;
    const bool byForce = IsTeamGame() || GameType() == kMapPositionsType;
    uint8_t m = 0;
    uint32_t computers = 0, humans = 0;
    for (uint32_t s = 0; s < 8; ++s) {
        const PlayerSlot& slot = PlayerSlots[s];
        const bool computer = IsComputerSlotType(slot.type), human = slot.type == kSlotHuman;
        if (!computer && !human)
            continue;
        if (byForce) {
            // m is the highest force counted so far, so slots must come in rising force order.
            // Forces 1, 1, 2, 2 count as two sides, each classed by its first occupant; force 0 is
            // never counted.
            if (slot.force <= m)
                continue;
            m = slot.force;
        }
        (computer ? computers : humans) += 1;
    }
    return humans == 0 ? 0 : computers + humans;
}

// The returned text stays valid until the next call for the same position or until
// FreeMapPositionTexts. The old text is released even when the call then returns null.
const char* MapPositionEntryText(uint32_t position, uint8_t force) {
    if (position >= gPositionTexts.size())
        return nullptr;
    gPositionTexts[position].reset();
    const MapPositions p = PrepareMapPositions();
    const SlotPanelRow* row = position < p.count ? p.row[position] : nullptr;
    if (!row)
        return nullptr;
    std::string text;
    if (row->kind == kRowHuman || row->kind == kRowLocal)
        text = FormatGlueText(kGlueHumanPosition, PlayerName(row->slot).c_str());
    else if (row->kind == kRowComputer)
        text = FormatGlueText(kGlueHumanPosition, GlueString(kGlueComputer));
    else if (row->kind == kRowOpen)
        text = FormatGlueText(kGlueOpenPosition, GlueString(kGlueFirstForceName + force));
    else
        return nullptr;
    // Keeps at most 255 characters, leaving room for the terminator within 256 bytes.
    if (text.size() >= kPositionTextBytes)
        text.resize(kPositionTextBytes - 1);
    gPositionTexts[position] = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(gPositionTexts[position].get(), text.c_str(), text.size() + 1);
    return gPositionTexts[position].get();
}

// Every pointer obtained from MapPositionEntryText is invalid after this.
void FreeMapPositionTexts() {
    for (auto& text : gPositionTexts)
        text.reset();
}

// Returns the previous confirmer so that a caller can put it back; null turns the question off.
KickConfirmer SetKickConfirmer(KickConfirmer confirm) {
    const KickConfirmer previous = gConfirm;
    gConfirm = confirm;
    return previous;
}

// Passing null goes back to sending notices through SendKickNotice.
KickSender SetKickSender(KickSender send) {
    const KickSender previous = gKick;
    gKick = send;
    return previous;
}
