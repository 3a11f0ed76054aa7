// The chat audience.
#include "ingame/MessageDialog.h"

#include "ingame/AllianceDialog.h"
#include "ingame/ContextHelp.h"
#include "ingame/InGameDialog.h"
#include "match/NetError.h"
#include "match/PlayerForces.h"
#include "scenario/ScenarioReader.h"
#include "shell/dlg/button.h"
#include "shell/dlg/combo.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/lbox.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"

#include <algorithm>
#include <cstring>

// Decides who hears the local player's chat, as a target and a bit mask of network player ids. The
// dialog edits MsgDialogChoice, a copy of ChatTarget taken when it opens, and MsgDialogApply
// carries the choice back and rebuilds ChatRecipients from it. A value under 8 names a player
// slot, or a force in a team game. The audience list stores these values as item data, because its
// rows follow the shuffled player order and do not give the slot number.
uint8_t ChatTarget = kChatToEverybody;
uint16_t ChatRecipients = 0;
uint8_t MsgDialogChoice = kChatToEverybody;
uint8_t MsgDialogListIndex = 0;

namespace {

constexpr uint8_t kGameTypeToAllies = 15;
constexpr uint32_t kNetPlayerBits = 16;

// Network id 3 gives 0x0008. An id of 16 or more has no place in the mask and gives 0, which adds
// nobody when it is ORed in.
uint16_t NetPlayerBit(uint32_t slot) {
    const uint32_t id = PlayerSlots[slot].networkPlayerId;
    return id < kNetPlayerBits ? uint16_t(1u << id) : 0;
}

bool AlliedWithLocal(uint32_t player) {
    return LocalPlayerId < kPlayerCount && AllianceTable[LocalPlayerId][player] != 0;
}

} // namespace

// Adds to the mask without clearing it, so several forces can be combined; a caller that wants a
// fresh audience zeroes ChatRecipients first.
void AddForceToRecipients(uint8_t force) {
    for (uint32_t p = 0; p < 8; ++p)
        if (PlayerSlots[p].type == kSlotHuman && PlayerSlots[p].force == force)
            ChatRecipients = uint16_t(ChatRecipients | NetPlayerBit(p));
}

void SelectAllyRecipients() {
    ChatRecipients = 0;
    const bool teams = IsTeamGame();
    for (uint32_t p = 0; p < 8; ++p) {
        if (!AlliedWithLocal(p))
            continue;
        // In a team game the whole force of an allied slot is added, even when that slot itself is
        // a computer; a force met twice only sets the same bits again.
        if (teams)
            AddForceToRecipients(PlayerSlots[p].force);
        else if (PlayerSlots[p].type == kSlotHuman) // a computer slot has no machine to hear it
            ChatRecipients = uint16_t(ChatRecipients | NetPlayerBit(p));
    }
}

void ResetChatAudience() {
    SelectAllyRecipients();
    ChatTarget = ScenarioSettings.gameOptions[0] == kGameTypeToAllies && !ReplayPlayback ? kChatToAllies
                                                                                         : kChatToEverybody;
}

namespace {

enum : int16_t { kOnePlayerButton = 1, kEverybodyButton = 2, kAlliesButton = 3, kAudienceList = 4 };
constexpr uint32_t kForceNameString = 18;
constexpr uint8_t kNoListEntry = 255;

bool IsUserMessage(const _EVENT* event, uint32_t code) {
    return event->type == uint16_t(EventType::UserMessage) && event->code == code;
}

_CTRL* AudienceList(_CTRL* control) {
    return DlgFindControl(CtrlDialogOf(control), kAudienceList);
}

bool HasSelection(const _CTRL* list) {
    return list && list->list.count && list->list.selection < list->list.count;
}

// Without a selection the result is 0, the same as for slot or force 0; MsgDialogApply asks
// HasSelection itself for the row it remembers.
uint8_t SelectedValue(const _CTRL* list) {
    return HasSelection(list) ? uint8_t(list->list.itemData[list->list.selection]) : 0;
}

// The entries: in the shuffled order without computer slots, one per force
// in team games, else one per other player.
void FillAudienceList(_CTRL* list) {
    ListBoxClear(list);
    const bool teams = IsTeamGame();
    uint32_t forcesListed = 0;
    for (const uint8_t p : ShuffledPlayerOrder()) {
        if (PlayerSlots[p].type == kSlotComputer)
            continue;
        int32_t index = -1;
        uint8_t value = p;
        if (teams) {
            value = PlayerSlots[p].force;
            // Force 2 sets bit 0x04, so the next player of that force is skipped. Forces of 8 and
            // up are dropped before the shift. The local player's own force is listed too.
            if (value >= 8 || (forcesListed & (1u << value)))
                continue;
            forcesListed |= 1u << value;
            index = ListBoxAddString(GetNetworkString(value + kForceNameString), list, 0);
        } else {
            if (p == LocalPlayerId)
                continue;
            // The name may fill all its bytes without a terminator; the extra zeroed byte ends the
            // copy.
            char name[kPlayerNameBytes + 1] = {};
            std::memcpy(name, PlayerSlots[p].name, strnlen(PlayerSlots[p].name, kPlayerNameBytes));
            index = ListBoxAddString(name, list, 0);
        }
        if (index >= 0)
            list->list.itemData[index] = value;
    }
    uint32_t selected = 0;
    if (MsgDialogChoice == kChatToEverybody || MsgDialogChoice == kChatToAllies) {
        // The remembered row is capped to the last one: with three entries, kNoListEntry (255)
        // gives row 2.
        selected = list->list.count ? std::min<uint32_t>(list->list.count - 1u, MsgDialogListIndex) : 0;
    } else {
        // A player or force is found by its value, since its row may differ from the last time;
        // one no longer listed leaves row 0 selected.
        for (uint32_t i = 0; i < list->list.count; ++i)
            if (list->list.itemData[i] == MsgDialogChoice) {
                selected = i;
                break;
            }
    }
    if (list->list.count)
        ListBoxSelect(selected, list);
    if (_CTRL* one = DlgFindControl(CtrlDialogOf(list), kOnePlayerButton); one && !list->list.count)
        CtrlDisable(one);
}

void ShowOptionState(_CTRL* button) {
    const uint8_t c = MsgDialogChoice;
    button->button.checked = button->id == kOnePlayerButton   ? c < 8
                             : button->id == kEverybodyButton ? c == kChatToEverybody
                                                              : c == kChatToAllies;
    if (button->id == kAlliesButton && !AlliancesAllowed())
        CtrlDisable(button);
}

uint32_t MsgOptionProc(_CTRL* button, _EVENT* event) {
    if (IsUserMessage(event, kMsgShow))
        ShowOptionState(button);
    if (IsUserMessage(event, kMsgClick)) {
        // Only the pending choice changes here; ChatTarget keeps its old value until
        // MsgDialogApply.
        if (button->id == kOnePlayerButton)
            MsgDialogChoice = SelectedValue(AudienceList(button));
        else
            MsgDialogChoice = button->id == kEverybodyButton ? kChatToEverybody : kChatToAllies;
        OptionButtonSelect(button);
        CtrlMarkRedraw(button);
        return 1;
    }
    return OptionButtonProc(button, event);
}

uint32_t MsgListProc(_CTRL* list, _EVENT* event) {
    if (IsUserMessage(event, kMsgShow)) {
        // The combo box handles the message before the refill. FillAudienceList clears the list
        // first, so the further fill after kMsgOpened adds no duplicates.
        const uint32_t answer = ComboBoxProc(list, event);
        FillAudienceList(list);
        return answer;
    }
    return ComboBoxProc(list, event);
}

void MsgDialogApply(_CTRL* dialog) {
    const _CTRL* list = DlgFindControl(dialog, kAudienceList);
    MsgDialogListIndex = HasSelection(list) ? list->list.selection : kNoListEntry;
    // The selection may have moved since the button was clicked, so the current row is read again.
    if (MsgDialogChoice < 8)
        MsgDialogChoice = SelectedValue(list);
    ChatTarget = MsgDialogChoice;
    if (ChatTarget == kChatToEverybody) {
        ChatRecipients = kEverybody;
    } else if (ChatTarget == kChatToAllies) {
        SelectAllyRecipients();
    } else if (IsTeamGame()) {
        ChatRecipients = 0;
        AddForceToRecipients(PlayerSlots[LocalPlayerId % 8].force);
        AddForceToRecipients(ChatTarget);
    } else {
        // The local player is among the recipients: network ids 1 and 4 give 0x0002 | 0x0010 =
        // 0x0012. The remainder by 8 keeps the slot index below 8.
        ChatRecipients = uint16_t(NetPlayerBit(LocalPlayerId % 8) | NetPlayerBit(ChatTarget));
    }
}

} // namespace

void OpenMessageDialog() {
    HideContextHelp();
    MsgDialogChoice = ChatTarget;
    OpenModelessDialog("rez\\msgfltr.bin", MsgDialogProc);
}

uint32_t MsgDialogProc(_CTRL* dialog, _EVENT* event) {
    if (IsUserMessage(event, kMsgOpen)) {
        const CtrlProc procs[] = {MsgOptionProc, MsgOptionProc, MsgOptionProc, MsgListProc};
        DlgSetControlProcs(dialog, 4, procs);
        return InGameInputRule(dialog, event);
    }
    if (IsUserMessage(event, kMsgOpened)) {
        BuildDialogFrame(nullptr, dialog);
        PrepareInGameDialog(dialog);
        DlgMarkDefaultButton(dialog, 3, kInGameButtonLook);
        DlgMarkCancelButton(dialog, 5, kInGameButtonLook);
        for (const int16_t id : {kOnePlayerButton, kEverybodyButton, kAlliesButton})
            if (_CTRL* button = DlgFindControl(dialog, id))
                ShowOptionState(button);
        const uint32_t answer = InGameInputRule(dialog, event);
        // The list is filled once its items exist (after the controls' own preparation).
        if (_CTRL* list = DlgFindControl(dialog, kAudienceList))
            FillAudienceList(list);
        return answer;
    }
    return ChoiceDialogRule(dialog, event, MsgDialogApply);
}
