// The alliance dialog.
#include "ingame/AllianceDialog.h"

#include "ingame/ContextHelp.h"
#include "ingame/GameMenu.h"
#include "ingame/InGameDialog.h"
#include "kavel/core/KByteStream.h"
#include "match/CommandStream.h"
#include "match/GameClock.h"
#include "match/LobbyCommands.h"
#include "match/NetError.h"
#include "match/PlayerCommands.h"
#include "match/PlayerForces.h"
#include "match/TurnBuffer.h"
#include "objects/CUnit.h"
#include "orders/UnitUpdate.h"
#include "scenario/ScenarioReader.h"
#include "scenario/Victory.h"
#include "shell/dlg/button.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"

#include <algorithm>
#include <cstring>
#include <string>

// Lets the local player set alliances, shared vision and allied victory, and turns the result into
// commands. Opening copies the match's current settings into the two variables below; the box
// procedures edit these copies, and applying packs them into an alliance and a vision command for
// the queue. In a replay the vision boxes choose whose view is shown instead, and applying changes
// the local view directly, without a command. Each row's controls carry their player's number in
// userValue, which ties a box to its entry in the copies.
std::array<uint8_t, 12> AllyDialogAlliances{};
// One bit per player, with player 0 lowest.
uint16_t AllyDialogVision = 0;

namespace {

// Name and member controls count down from their first number and boxes count up: row 2 has name
// -12, member -32, alliance box 3 and vision box 15.
constexpr int16_t kFirstNameControl = -10;
constexpr int16_t kFirstMemberControl = -30;
constexpr uint32_t kForceNameString = 18;
constexpr int16_t kFirstAllianceBox = 1;
constexpr int16_t kFirstVisionBox = 13;
constexpr int16_t kAlliedVictoryBox = 25;
constexpr int16_t kReplayCaption = 26;
constexpr int16_t kHiddenDuringReplay = 27;
constexpr uint8_t kSlotObserver = 9;
constexpr uint8_t kSlotGoneFirst = 10, kSlotGoneLast = 11;
constexpr uint8_t kGameTypeListsComputers = 15;
constexpr uint32_t kRevealAllString = 183;
constexpr uint32_t kReplayCaptionString = 182;
enum : uint8_t { kAllianceAlliedVictory = 2 };
enum : uint8_t { kOptionGameType = 0 };

// Flipped by a click during a replay, but it reaches the view only through ApplyReplayVision. It
// outlives the dialog, so the next opening shows the last choice.
bool gRevealAll = false;
// The texts the team dialog's name controls show (force names, members).
std::array<std::string, kTeamAllianceRows> gForceTexts;
std::array<std::string, kTeamAllianceRows> gMemberTexts;
// Controls point into these strings, so they live here and not as locals of InitAllyDialog.
std::string gRevealAllText;
std::string gReplayCaptionText;

bool IsUserMessage(const _EVENT* event, uint32_t code) {
    return event->type == uint16_t(EventType::UserMessage) && event->code == code;
}

// The remainder keeps the result a valid index into the tables of twelve players.
uint8_t Local() {
    return uint8_t(LocalPlayerId % 12);
}

bool IsComputer(uint32_t player) {
    return player < 8 && PlayerSlots[player].type == kSlotComputer;
}

// Game results are consulted only for human and computer slots; an observer counts as gone only
// once the slot's type says so.
bool IsGone(uint32_t player) {
    const uint8_t type = PlayerSlots[player].type;
    if (type >= kSlotGoneFirst && type <= kSlotGoneLast)
        return true;
    return (type == kSlotComputer || type == kSlotHuman) &&
           (PlayerGameResults[player] == kGameResultLeft || PlayerGameResults[player] == kGameResultDefeated);
}

// A replay lists everyone. A live game leaves out the local player, and computers too unless the
// game type is the one that lists them.
bool Listed(uint8_t player) {
    if (ReplayPlayback)
        return true;
    return player != LocalPlayerId &&
           (ScenarioSettings.gameOptions[kOptionGameType] == kGameTypeListsComputers || !IsComputer(player));
}

void SetChecked(_CTRL* box, bool checked) {
    box->button.checked = checked ? 1 : 0;
    CtrlMarkRedraw(box);
}

// Binds a row to a player: the number put in userValue is what the box procedures later use to
// find their entry. Controls the dialog lacks are skipped.
void ShowRow(_CTRL* dialog, uint32_t row, uint8_t player) {
    if (_CTRL* name = DlgFindControl(dialog, int16_t(kFirstNameControl - int16_t(row)))) {
        // Points straight into the player slot; the name is not copied.
        name->text = PlayerSlots[player].name;
        name->userValue = player;
        CtrlShow(name);
    }
    if (_CTRL* alliance = DlgFindControl(dialog, int16_t(kFirstAllianceBox + row))) {
        alliance->userValue = player;
        // A replay has no alliances to change. In a live game the box stays visible but disabled
        // when alliances are off or the player is a computer.
        if (ReplayPlayback) {
            CtrlHide(alliance);
        } else {
            CtrlShow(alliance);
            if (!AlliancesAllowed() || IsComputer(player))
                CtrlDisable(alliance);
        }
    }
    if (_CTRL* vision = DlgFindControl(dialog, int16_t(kFirstVisionBox + row))) {
        vision->userValue = player;
        CtrlShow(vision);
        if (!ReplayPlayback && (IsComputer(player) || !CanShareVisionWith(Local(), player)))
            CtrlDisable(vision);
    }
}

void HideRow(_CTRL* dialog, uint32_t row) {
    for (const int16_t id : {int16_t(kFirstNameControl - int16_t(row)), int16_t(kFirstAllianceBox + row),
                             int16_t(kFirstVisionBox + row)})
        if (_CTRL* c = DlgFindControl(dialog, id))
            CtrlHide(c);
}

// Fills rows from the top in the shuffled order and hides the ones left over.
void FillAllyRows(_CTRL* dialog) {
    uint32_t row = 0;
    for (const uint8_t player : ShuffledPlayerOrder())
        if (Listed(player) && row < kAllianceRows)
            ShowRow(dialog, row++, player);
    for (; row < kAllianceRows; ++row)
        HideRow(dialog, row);
}

// The control keeps a pointer to the characters in keep, so keep must outlive the dialog and not
// be changed while it is shown.
void SetRowText(_CTRL* dialog, int16_t id, std::string& keep, const std::string& text) {
    _CTRL* control = DlgFindControl(dialog, id);
    if (!control)
        return;
    keep = text;
    control->text = keep.data();
    CtrlShow(control);
}

bool ForceHoldsComputer(uint8_t force) {
    for (uint32_t p = 0; p < 8; ++p)
        if (PlayerSlots[p].force == force &&
            (PlayerSlots[p].type == kSlotComputer || PlayerSlots[p].type == kSlotLobbyComputer))
            return true;
    return false;
}

// The force's members still in the game whose network player takes part.
std::vector<uint8_t> ForceMembers(uint8_t force) {
    std::vector<uint8_t> members;
    for (uint8_t p = 0; p < 8; ++p) {
        const PlayerSlot& slot = PlayerSlots[p];
        if (slot.force != force || slot.type == kSlotInactive || IsGone(p))
            continue;
        if (NetPlayerPresent(slot.networkPlayerId))
            members.push_back(p);
    }
    return members;
}

// One row per force in the shuffled order of the forces' representatives,
// its members' names beside it down the following rows, an empty row after
// each force. A force with a computer slot gets no row.
void FillTeamRows(_CTRL* dialog) {
    // Starts with everything hidden, so the rows that no force uses and the gaps between forces
    // stay blank.
    for (uint32_t row = 0; row < kTeamAllianceRows; ++row) {
        HideRow(dialog, row);
        if (_CTRL* member = DlgFindControl(dialog, int16_t(kFirstMemberControl - int16_t(row))))
            CtrlHide(member);
    }
    const uint8_t localForce = PlayerSlots[Local() % 8].force;
    uint32_t forcesListed = 0, row = 0;
    for (const uint8_t p : ShuffledPlayerOrder()) {
        const uint8_t force = PlayerSlots[p].force;
        // The first player of a force in the shuffled order stands for it, and the bit makes the
        // others pass. The range test comes first, so the shift stays within eight bits.
        if (force >= 8 || (forcesListed & (1u << force)) || ForceHoldsComputer(force))
            continue;
        forcesListed |= 1u << force;
        const std::vector<uint8_t> members = ForceMembers(force);
        // Tested before anything is shown, so a force is listed whole or not at all. A force
        // without members still needs one row.
        if (row + std::max<size_t>(members.size(), 1) > kTeamAllianceRows)
            break;
        // The local player's own force gets its name but no boxes.
        if (force != localForce) {
            ShowRow(dialog, row, p);
        }
        // Has to follow ShowRow, which put the single player's name in this control; the force's
        // name replaces it.
        SetRowText(dialog, int16_t(kFirstNameControl - int16_t(row)), gForceTexts[row],
                   GetNetworkString(kForceNameString + force));
        if (_CTRL* name = DlgFindControl(dialog, int16_t(kFirstNameControl - int16_t(row))))
            name->userValue = p;
        for (const uint8_t m : members) {
            SetRowText(dialog, int16_t(kFirstMemberControl - int16_t(row)), gMemberTexts[row],
                       std::string(PlayerSlots[m].name, strnlen(PlayerSlots[m].name, kPlayerNameBytes)));
            ++row;
        }
        if (members.empty())
            ++row;
        // A force of three starting at row 0 fills rows 0 to 2 and leaves row 3 blank, so the next
        // one starts at row 4.
        ++row; // the empty row after the force
    }
}

uint32_t AllianceBoxProc(_CTRL* box, _EVENT* event) {
    const uint32_t player = uint32_t(box->userValue) % 12;
    if (IsUserMessage(event, kMsgClick)) {
        // A set entry becomes 0. An empty one takes the local player's own entry, 1 for a plain
        // alliance or 2 with allied victory, so a new ally matches the current allied victory
        // setting.
        AllyDialogAlliances[player] = AllyDialogAlliances[player] ? 0 : AllyDialogAlliances[Local()];
        SetChecked(box, AllyDialogAlliances[player] != 0);
        return 1;
    }
    // Reloads the tick from the copy whenever the box is shown, before the standard check box
    // handling runs.
    if (IsUserMessage(event, kMsgShow) && (box->flags & kCtrlVisible))
        box->button.checked = AllyDialogAlliances[player] ? 1 : 0;
    return CheckBoxProc(box, event);
}

uint32_t VisionBoxProc(_CTRL* box, _EVENT* event) {
    // The remainder keeps the shift inside the 16 bits of AllyDialogVision.
    const uint32_t bit = 1u << (uint32_t(box->userValue) % 16);
    if (IsUserMessage(event, kMsgClick)) {
        AllyDialogVision = uint16_t(AllyDialogVision ^ bit);
        SetChecked(box, (AllyDialogVision & bit) != 0);
        return 1;
    }
    if (IsUserMessage(event, kMsgShow) && (box->flags & kCtrlVisible))
        box->button.checked = (AllyDialogVision & bit) ? 1 : 0;
    return CheckBoxProc(box, event);
}

uint32_t AlliedVictoryBoxProc(_CTRL* box, _EVENT* event) {
    if (IsUserMessage(event, kMsgClick)) {
        if (ReplayPlayback) {
            gRevealAll = !gRevealAll;
            SetChecked(box, gRevealAll);
            return 1;
        }
        // An own entry of 1 means allied victory is off, so this click turns it on. Every non-zero
        // entry changes along with the own one: 1, 1, 0, 1 becomes 2, 2, 0, 2, and the next click
        // turns it back. Players without an alliance stay at 0.
        const bool together = AllyDialogAlliances[Local()] == 1;
        for (uint8_t& value : AllyDialogAlliances)
            if (value)
                value = together ? kAllianceAlliedVictory : 1;
        SetChecked(box, together);
        return 1;
    }
    return CheckBoxProc(box, event);
}

void InitAllyDialog(_CTRL* dialog) {
    BuildDialogFrame(nullptr, dialog);
    PrepareInGameDialog(dialog);
    DlgMarkDefaultButton(dialog, 3, kInGameButtonLook);
    DlgMarkCancelButton(dialog, 5, kInGameButtonLook);
    // The rows must be filled before the loop below, which relies on the visibility and the
    // userValue they set.
    if (IsTeamGame())
        FillTeamRows(dialog);
    else
        FillAllyRows(dialog);
    for (uint32_t row = 0; row < kTeamAllianceRows; ++row)
        for (const int16_t id : {int16_t(kFirstAllianceBox + row), int16_t(kFirstVisionBox + row)})
            if (_CTRL* box = DlgFindControl(dialog, id); box && (box->flags & kCtrlVisible)) {
                const uint32_t player = uint32_t(box->userValue);
                // Box numbers below 13 are alliance boxes, the rest vision boxes.
                box->button.checked = id < kFirstVisionBox ? AllyDialogAlliances[player % 12] != 0
                                                           : (AllyDialogVision >> (player % 16)) & 1;
            }
    _CTRL* const victory = DlgFindControl(dialog, kAlliedVictoryBox);
    if (ReplayPlayback) {
        gRevealAllText = GlueTableString(kRevealAllString);
        gReplayCaptionText = GlueTableString(kReplayCaptionString);
        if (victory) {
            victory->text = gRevealAllText.data();
            victory->button.checked = gRevealAll ? 1 : 0;
        }
        if (_CTRL* caption = DlgFindControl(dialog, kReplayCaption))
            caption->text = gReplayCaptionText.data();
        if (_CTRL* hidden = DlgFindControl(dialog, kHiddenDuringReplay))
            CtrlHide(hidden);
    } else if (victory) {
        // Ticked unless the own entry is 1, the same test a click uses.
        victory->button.checked = AllyDialogAlliances[Local()] != 1 ? 1 : 0;
        if (!AlliancesAllowed())
            CtrlDisable(victory);
    }
}

// Works out which players' views the replay shows. Players who are gone are dropped even when
// everything is revealed: with player 2 gone, 0xFF becomes 0xFB.
void ApplyReplayVision() {
    uint32_t mask = AllyDialogVision;
    ReplayShowAll = gRevealAll;
    if (gRevealAll)
        mask = 0xFF;
    for (uint32_t p = 0; p < 8; ++p)
        if (IsGone(p))
            mask &= ~(1u << p);
    ReplayVisionMask = mask;
    LocalVisionMask = mask;
    // The units are refreshed after both masks are set, so that the new view applies to them at
    // once.
    for (CUnit* unit = ActiveUnitList().head; unit; unit = unit->Next())
        RefreshUnitVisibility(unit);
}

void AllyDialogApply() {
    if (ReplayPlayback) {
        ApplyReplayVision();
        return;
    }
    // A live game is not changed here; both settings travel as queued commands, the alliances
    // first.
    const std::array<uint8_t, 5> alliance = AllianceCommandBytes(AllyDialogAlliances);
    QueueCommand(alliance.data(), uint32_t(alliance.size()));
    const std::array<uint8_t, 3> vision = VisionCommandBytes(AllyDialogVision);
    QueueCommand(vision.data(), uint32_t(vision.size()));
}

} // namespace

bool AlliancesAllowed() {
    return OptionsAllowAlliances();
}

// Not symmetric: an observer as a may never share, while an observer as b may always be shared
// with by a player who is not one. Other pairs need alliances to be allowed.
bool CanShareVisionWith(uint32_t a, uint32_t b) {
    if (ReplayPlayback)
        return true;
    return a < 8 && b < 8 && PlayerSlots[a].type != kSlotObserver &&
           (PlayerSlots[b].type == kSlotObserver || AlliancesAllowed());
}

// Collects the humans, computers and observers still in the game; ShufflePlayerList decides their
// order.
std::vector<uint8_t> ShuffledPlayerOrder() {
    std::vector<uint8_t> players;
    for (uint8_t p = 0; p < 8; ++p) {
        const uint8_t type = PlayerSlots[p].type;
        if ((type == kSlotHuman || type == kSlotComputer || type == kSlotObserver) && !IsGone(p))
            players.push_back(p);
    }
    return ShufflePlayerList(players);
}

// Packs two bits per player after the command byte, player 0 lowest. Entries 1, 2, 0, 1 and then
// zeros give 0x49, stored as 49 00 00 00. Twelve players fill 24 bits, so the last byte is always
// zero.
std::array<uint8_t, 5> AllianceCommandBytes(const std::array<uint8_t, 12>& alliances) {
    uint32_t bits = 0;
    for (uint32_t p = 0; p < alliances.size(); ++p)
        bits |= uint32_t(alliances[p] & 3) << (2 * p);
    std::array<uint8_t, 5> bytes{kCmdAlliance};
    KStoreLE32(bytes.data() + 1, bits);
    return bytes;
}

// The low byte goes first: 0x0105 is sent as 05, 01.
std::array<uint8_t, 3> VisionCommandBytes(uint16_t vision) {
    return {kCmdSharedVision, uint8_t(vision & 0xFF), uint8_t(vision >> 8)};
}

void OpenAllianceDialog() {
    HideContextHelp();
    // The copies are taken before the dialog opens, because InitAllyDialog sets the ticks from
    // them. Reopening therefore starts from the match's state, not from edits that were never
    // applied.
    for (uint32_t p = 0; p < 12; ++p)
        AllyDialogAlliances[p] = AllianceTable[Local()][p];
    AllyDialogVision = uint16_t(ReplayPlayback ? ReplayVisionMask : SharedVisionMask[Local()]);
    OpenModelessDialog(IsTeamGame() ? "rez\\teamfltr.bin" : "rez\\allyfltr.bin", AllyDialogProc);
}

uint32_t AllyDialogProc(_CTRL* dialog, _EVENT* event) {
    if (IsUserMessage(event, kMsgOpen)) {
        // Entry i serves control i + 1: entries 0 to 11 are the alliance boxes 1 to 12, entries 12
        // to 23 the vision boxes 13 to 24, and entry 24 the allied victory box.
        CtrlProc procs[kAlliedVictoryBox] = {};
        for (uint32_t i = 0; i < 12; ++i) {
            procs[i] = AllianceBoxProc;
            procs[12 + i] = VisionBoxProc;
        }
        procs[kAlliedVictoryBox - 1] = AlliedVictoryBoxProc;
        DlgSetControlProcs(dialog, kAlliedVictoryBox, procs);
        return InGameInputRule(dialog, event);
    }
    if (IsUserMessage(event, kMsgOpened)) {
        InitAllyDialog(dialog);
        return InGameInputRule(dialog, event);
    }
    // Everything else is left to the shared rule for choice dialogs, which is handed
    // AllyDialogApply as its callback.
    return ChoiceDialogRule(dialog, event, [](_CTRL*) { AllyDialogApply(); });
}
