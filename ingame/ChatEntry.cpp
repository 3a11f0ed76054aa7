// The console text box and the chat entry.
#include "ingame/ChatEntry.h"

#include "ingame/ChatCommands.h"
#include "ingame/InGameDialog.h"
#include "ingame/MessageDialog.h"
#include "ingame/MousePick.h"
#include "ingame/TextLines.h"
#include "kavel/core/KHooks.h"
#include "kavel/core/KStr.h"
#include "kavel/net/KNet.h"
#include "match/CheatCodes.h"
#include "match/LobbyCommands.h"
#include "match/NetError.h"
#include "match/PlayerCommands.h"
#include "match/PlayerForces.h"
#include "match/ReplayCommands.h"
#include "match/TurnBuffer.h"
#include "orders/OrderQueue.h"
#include "scenario/Pause.h"
#include "scenario/Triggers.h"
#include "shell/accel.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/edit.h"
#include "shell/gds/font.h"
#include "shell/gds/image.h"
#include "state/MatchHooks.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"

#include <algorithm>
#include <cstring>
#include <string>

// Runs the text box over the map, which shows either a hint or a chat entry line. TextBoxMode is
// the shared state: OpenEntry sets it from the held keys and ChatTarget, ShowTextBoxControls lays
// out the label and edit line from it, and CloseEntry clears it before the line is handled. Keys
// arrive through TextBoxDialogProc, which passes them to the edit line's ChatEditProc; a finished
// line goes to the cheat codes, then the replay commands, then slash commands and chat.
// InstallChatEntry hooks all this into the match and has to run before a match begins.
_CTRL* TextBoxDialog = nullptr;
uint8_t TextBoxMode = kTextBoxClosed;
char TextBoxLabel[kTextBoxLabelSize] = {};

namespace {

// Control ids of the dialog, which differ from the modes: allies are label 2 but mode 3, everybody
// is label 3 but mode 2. LabelOfMode translates between them.
enum : int16_t {
    kLabelSinglePlayer = 1,
    kLabelToAllies = 2,
    kLabelToEverybody = 3,
    kLabelToOne = 4,
    kLabelFormat = -10,
    kHintLine = 5,
    kEditLine = 6,
};
constexpr uint32_t kTextBoxDialogFlags = kCtrlIntoDialogTarget | kCtrlNoFocusRecord | kCtrlNoBackground;
constexpr int32_t kLabelSpacing = 2;
constexpr uint16_t kFirstScrollKey = 33, kLastScrollKey = 40;
constexpr uint16_t kBackspace = 8, kEnter = 13, kLineFeed = 10, kEscape = 27;
constexpr uint32_t kForceNameString = 18;
constexpr uint32_t kNetEventProviderText = 4;

// The hint is kept outside the dialog, so it survives CloseTextBox and LoadTextBox can show it
// again. gHintSet tells "no hint" apart from an empty one.
char gHint[kTextLineSize] = {};
bool gHintSet = false;

bool PausedInSinglePlayer() {
    return GamePaused && !MultiplayerGame;
}

_CTRL* Control(int16_t id) {
    // Null both without a box and without the control, so callers need a single test.
    return TextBoxDialog ? DlgFindControl(TextBoxDialog, id) : nullptr;
}

int16_t LabelOfMode(uint8_t mode) {
    switch (mode) {
        case kTextBoxSinglePlayer:
            return kLabelSinglePlayer;
        case kTextBoxToEverybody:
            return kLabelToEverybody;
        case kTextBoxToAllies:
            return kLabelToAllies;
        case kTextBoxToOne:
            return kLabelToOne;
        default:
            return 0;
    }
}

// The box is composed over the map: its cells on the screen are marked too.
void MarkTextBoxOnScreen() {
    if (!TextBoxDialog)
        return;
    CtrlMarkRedraw(TextBoxDialog);
    MarkScreenDirty(TextBoxDialog->left, TextBoxDialog->top, TextBoxDialog->right, TextBoxDialog->bottom);
}

int32_t TextWidthOf(const _CTRL* control) {
    // FontTextWidth takes no font argument, so the label's own font has to be selected before
    // measuring.
    CtrlSelectFont(control);
    return control->text ? FontTextWidth(control->text) : 0;
}

void FitToText(_CTRL* label) {
    // The right edge is inclusive: a label at 10 with a text 30 wide ends at 39. An empty text
    // still counts as one pixel, so right never falls below left.
    label->right = int16_t(label->left + std::max<int32_t>(TextWidthOf(label), 1) - 1);
}

// The one-player label: the format of the hidden control -10 with the
// chosen force's or player's name; a format that does not take exactly one
// name is shown as it stands.
void BuildOneRecipientLabel(_CTRL* label) {
    const _CTRL* format = Control(kLabelFormat);
    std::string name;
    // In team games ChatTarget numbers a force and selects a network string; otherwise it is a
    // slot index, and a value of 8 or more leaves the name empty.
    if (IsTeamGame())
        name = GetNetworkString(ChatTarget + kForceNameString);
    else if (ChatTarget < 8)
        name.assign(PlayerSlots[ChatTarget].name, strnlen(PlayerSlots[ChatTarget].name, kPlayerNameBytes));
    const std::string text = FormatWithOneName(format && format->text ? format->text : "%s", name.c_str());
    KStrCopy(TextBoxLabel, text.c_str(), sizeof TextBoxLabel);
    // The control keeps a pointer to this global buffer, so the text must not come from a local
    // string.
    label->text = TextBoxLabel;
    FitToText(label);
}

uint8_t ModeForOpening() {
    if (!MultiplayerGame)
        return kTextBoxSinglePlayer;
    // Shift wins over Ctrl, and both win over the stored ChatTarget, which is not changed: the
    // choice holds for this opening alone.
    if (ShiftHeld())
        return kTextBoxToEverybody;
    const bool alliances = OptionsAllowAlliances();
    if (CtrlHeld() && alliances)
        return kTextBoxToAllies;
    if (ChatTarget != kChatToEverybody && alliances)
        return ChatTarget == kChatToAllies ? kTextBoxToAllies : kTextBoxToOne;
    return ChatTarget == kChatToEverybody ? kTextBoxToEverybody : kTextBoxToOne;
}

void SendInMode(const char* text, uint8_t mode) {
    if (ParseChatCommand(text))
        return;
    // Everybody and allies replace the recipients for this one line; the one-recipient mode sends
    // to ChatRecipients as they stand. The old value is put back afterwards, so a line sent with
    // Shift or Ctrl does not change the lasting audience.
    const uint16_t kept = ChatRecipients;
    if (mode == kTextBoxToEverybody)
        ChatRecipients = kEverybody;
    else if (mode == kTextBoxToAllies)
        SelectAllyRecipients();
    SendChatText(text, ChatRecipients);
    ChatRecipients = kept;
}

// A typed line: a cheat code goes no further; while a replay is watched
// only the replay commands take lines (there is no session to chat in);
// single-player lines that are neither vanish.
void HandleTypedLine(const char* text, uint8_t mode) {
    // The check works on a copy of the flags. A change is queued as a command instead of being
    // written to CheatFlags here, and a recognised code that changes nothing is still swallowed.
    uint32_t word = CheatFlags;
    if (CheckCheatCode(word, text)) {
        if (word != CheatFlags)
            QueueCheatCommand(word);
        return;
    }
    if (ReplayPlayback) {
        ParseReplayCommand(text);
        return;
    }
    if (MultiplayerGame)
        SendInMode(text, mode);
}

void OpenEntry() {
    char name[kReplyNameSize] = {};
    // ReplyName is replaced only by a usable name; otherwise the previous one stays. As it is
    // taken when the entry opens, a whisper that arrives during typing does not redirect the
    // reply.
    if (KNetProviderGetName(name, sizeof name) && IsPlainServiceName(name))
        KStrCopy(ReplyName, name, sizeof ReplyName);
    CurrentAccelTable = AltAccelTable;
    // The mode has to be set before ShowTextBoxControls, which reads it, and the edit line is
    // shown before it gets the focus.
    TextBoxMode = ModeForOpening();
    ShowTextBoxControls();
    if (_CTRL* hint = Control(kHintLine))
        CtrlHide(hint);
    if (_CTRL* edit = Control(kEditLine))
        DlgSetFocus(edit);
    MarkTextBoxOnScreen();
}

void CloseEntry(bool send) {
    // Kept because the mode is cleared before the line is sent, while HandleTypedLine still needs
    // the audience.
    const uint8_t mode = TextBoxMode;
    // Closed before the edit line is hidden: hiding takes its focus away,
    // which would close the entry a second time.
    TextBoxMode = kTextBoxClosed;
    _CTRL* const edit = Control(kEditLine);
    if (send && edit && edit->text) {
        // A copy, so that handling the line does not depend on the control's own text.
        char line[kEditBufferSize];
        KStrCopy(line, edit->text, sizeof line);
        HandleTypedLine(line, mode);
    }
    // Emptied whether the line was sent or dropped, so the next opening starts with a blank line.
    if (edit)
        EditSetText("", edit);
    CurrentAccelTable = MatchAccelTable;
    ShowTextBoxControls();
    if (_CTRL* hint = Control(kHintLine); hint && gHintSet)
        CtrlShow(hint);
    MarkTextBoxOnScreen();
}

void InitTextBoxControls(_CTRL* dialog) {
    dialog->flags |= kTextBoxDialogFlags;
    TextBoxMode = kTextBoxClosed;
    // The one-recipient label is left out: its text depends on ChatTarget and is built when it is
    // shown.
    for (const int16_t id : {kLabelSinglePlayer, kLabelToAllies, kLabelToEverybody})
        if (_CTRL* label = DlgFindControl(dialog, id))
            FitToText(label);
    if (_CTRL* edit = DlgFindControl(dialog, kEditLine))
        edit->proc = ChatEditProc;
    if (ReplayPlayback) {
        // Top and bottom move up by the same 24 pixels, so the height stays.
        dialog->top = int16_t(dialog->top - kReplayTextBoxRise);
        dialog->bottom = int16_t(dialog->bottom - kReplayTextBoxRise);
    }
}

bool IsPointerEvent(EventType type) {
    switch (type) {
        case EventType::MouseMove:
        case EventType::LeftDown:
        case EventType::LeftDoubleClick:
        case EventType::RightDown:
        case EventType::RightDoubleClick:
            return true;
        default:
            return false;
    }
}

uint32_t TextBoxCharacter(_EVENT* event) {
    // While a single-player game is paused all characters are swallowed, so the entry cannot open;
    // Escape calls SkipTriggerWait.
    if (PausedInSinglePlayer()) {
        if (event->key == kEscape)
            SkipTriggerWait();
        return 1;
    }
    if (event->key == kEnter || event->key == kLineFeed) {
        // One call serves both cases: with the entry closed it opens and the argument has no
        // effect, with it open the line is sent.
        ToggleChatEntry(true);
        return 1;
    }
    if (TextBoxMode == kTextBoxClosed)
        return 0;
    if (event->key == kEscape) {
        ToggleChatEntry(false);
        return 1;
    }
    // While typing every character is the line's (digits recall no group).
    // The box records no focus: the edit line takes them straight.
    if (_CTRL* edit = Control(kEditLine))
        edit->proc(edit, event);
    MarkTextBoxOnScreen();
    return 1;
}

uint32_t TextBoxKey(_EVENT* event) {
    if (PausedInSinglePlayer())
        return 1;
    if (TextBoxMode == kTextBoxClosed)
        return 0;
    if (event->key >= kFirstScrollKey && event->key <= kLastScrollKey)
        return 0; // the scrolling keys go on to the map
    // Every other key is the line's: no card or panel hotkey acts on it.
    if (_CTRL* edit = Control(kEditLine))
        edit->proc(edit, event);
    MarkTextBoxOnScreen();
    return 1;
}

uint32_t TextBoxUserMessage(_CTRL* dialog, _EVENT* event) {
    if (event->code == kMsgHitQuery)
        return 0; // the map under the box takes its clicks
    if (event->code == kMsgOpened)
        InitTextBoxControls(dialog);
    // Covers a destruction that did not come through CloseTextBox, which clears the pointer itself
    // beforehand. The comparison keeps the end of an old box from clearing the pointer to a newer
    // one.
    if (event->code == kMsgDestroy && dialog == TextBoxDialog) {
        TextBoxDialog = nullptr;
        TextBoxMode = kTextBoxClosed;
    }
    return DlgDialogProc(dialog, event);
}

} // namespace

void LoadTextBox(char raceLetter) {
    CloseTextBox();
    const std::string file = std::string("rez\\") + raceLetter + "textbox.bin";
    _CTRL* const dialog = LoadInGameDialog(file.c_str());
    // Set before DlgShow, so that messages handled while the dialog is being shown already find it
    // through Control.
    TextBoxDialog = dialog;
    DlgShow(TextBoxDialogProc, dialog);
    // Passes the stored buffer itself, which SetTextBoxText recognises and does not copy onto
    // itself.
    if (gHintSet)
        SetTextBoxText(gHint);
}

void CloseTextBox() {
    if (!TextBoxDialog)
        return;
    // An open entry had switched the accelerators, so they are switched back; the typed line is
    // dropped.
    if (TextBoxMode != kTextBoxClosed)
        CurrentAccelTable = MatchAccelTable;
    _CTRL* const dialog = TextBoxDialog;
    // Pointer and mode are cleared before DlgClose, so a focus-out event during closing does not
    // make ChatEditProc toggle the entry.
    TextBoxDialog = nullptr;
    TextBoxMode = kTextBoxClosed;
    DlgClose(dialog);
}

void SetTextBoxText(const char* text) {
    // Null hides the hint and leaves the old text in the buffer. Without a dialog the new hint is
    // just remembered until LoadTextBox.
    gHintSet = text != nullptr;
    if (text && text != gHint)
        KStrCopy(gHint, text, sizeof gHint);
    _CTRL* const hint = Control(kHintLine);
    if (!hint)
        return;
    hint->text = gHint;
    CtrlSetVisible(TextBoxMode == kTextBoxClosed && gHintSet, hint);
    CtrlMarkRedraw(hint);
    MarkTextBoxOnScreen();
}

void ToggleChatEntry(bool send) {
    if (!TextBoxDialog)
        return;
    if (TextBoxMode == kTextBoxClosed)
        OpenEntry();
    else
        CloseEntry(send);
}

void SendChatEntry(const char* text) {
    // Skips the cheat and replay handling that HandleTypedLine does, and uses the current mode
    // without closing the entry.
    SendInMode(text, TextBoxMode);
}

void ShowTextBoxControls() {
    // Zero when the entry is closed: no label matches, so all are hidden and the edit line with
    // them.
    const int16_t shown = LabelOfMode(TextBoxMode);
    if (shown == kLabelToOne)
        if (_CTRL* label = Control(kLabelToOne))
            BuildOneRecipientLabel(label);
    for (const int16_t id : {kLabelSinglePlayer, kLabelToAllies, kLabelToEverybody, kLabelToOne})
        if (_CTRL* label = Control(id))
            CtrlSetVisible(id == shown, label);
    _CTRL* const edit = Control(kEditLine);
    if (!edit)
        return;
    _CTRL* const label = shown ? Control(shown) : nullptr;
    if (!label) {
        CtrlHide(edit);
        return;
    }
    // Measured again when shown: the match's fonts may not have been
    // selectable when the box was built.
    FitToText(label);
    // The edit line starts just behind the label: a label at 10 with a width of 30 puts it at 42.
    // If that would reach the line's right edge, its old left edge stays.
    const int32_t left = label->left + TextWidthOf(label) + kLabelSpacing;
    if (left < edit->right)
        edit->left = int16_t(left);
    CtrlShow(edit);
}

uint32_t TextBoxDialogProc(_CTRL* dialog, _EVENT* event) {
    const EventType type = EventType(event->type);
    if (type == EventType::Character)
        return TextBoxCharacter(event);
    if (type == EventType::KeyDown || type == EventType::KeyRepeat)
        return TextBoxKey(event);
    // Pointer events pass to the map, except during a single-player pause, when they are consumed.
    if (IsPointerEvent(type))
        return PausedInSinglePlayer() ? 1 : 0;
    uint32_t answer = 0;
    if (type == EventType::UserMessage)
        answer = TextBoxUserMessage(dialog, event);
    else
        answer = DlgDialogProc(dialog, event);
    // During a pause the event has still been processed above; only the answer is forced to
    // "consumed".
    return PausedInSinglePlayer() ? 1 : answer;
}

uint32_t ChatEditProc(_CTRL* edit, _EVENT* event) {
    const EventType type = EventType(event->type);
    if ((type == EventType::KeyDown || type == EventType::KeyRepeat) && event->key >= kFirstScrollKey &&
        event->key <= kLastScrollKey)
        return 0;
    // Losing the focus drops the line. EditProc runs first and its answer is kept, because closing
    // the entry changes the control. CloseEntry clears the mode before it hides the line, so this
    // branch is not entered again.
    if (type == EventType::UserMessage && event->code == kMsgFocusOut && TextBoxMode != kTextBoxClosed) {
        const uint32_t answer = EditProc(edit, event);
        ToggleChatEntry(false);
        return answer;
    }
    // Backspace is let through, or a full line could not be shortened. With 77 characters one more
    // is accepted; the next is swallowed.
    if (type == EventType::Character && event->key != kBackspace && edit->text &&
        std::strlen(edit->text) >= kChatEntryLimit)
        return 1; // the line holds at most 78 characters
    return EditProc(edit, event);
}

namespace {

void (*PreviousBeginMatchInterface)() = nullptr;
void (*PreviousUpdateInterface)() = nullptr;

void ShowArrivingChat(uint8_t player, const char* text) {
    PrintChatMessage(player, text, false);
}

// The name of the human slot a network player plays, for whispers received.
const char* NameOfNetPlayer(uint32_t netPlayer) {
    // Shared by all calls: the returned name holds until the next call, and is empty when no human
    // slot has that id.
    static char name[kPlayerNameBytes + 1];
    name[0] = 0;
    for (const PlayerSlot& slot : PlayerSlots)
        if (slot.type == kSlotHuman && slot.networkPlayerId == netPlayer) {
            std::memcpy(name, slot.name, strnlen(slot.name, kPlayerNameBytes));
            name[strnlen(slot.name, kPlayerNameBytes)] = 0;
            break;
        }
    return name;
}

void BeginMatchWithChat() {
    CallHook(PreviousBeginMatchInterface);
    ResetChatAudience();
    ResetChatCommands();
    // Removed before it is added, so a second match does not register the handler twice.
    KNetUnregisterEventHandler(kNetEventProviderText, ShowProgramChatLine);
    KNetRegisterEventHandler(kNetEventProviderText, ShowProgramChatLine);
}

void UpdateInterfaceWithChat() {
    // The earlier hook runs first. ForwardServiceCommand keeps its own interval, so calling it
    // this often does not speed up the queue.
    CallHook(PreviousUpdateInterface);
    ForwardServiceCommand();
}

} // namespace

void InstallChatEntry() {
    // Each hook table is read, changed and written back, so entries set by others are kept.
    OrderQueueHooks orders = OrderQueueHooksInUse();
    orders.setTextBoxText = SetTextBoxText;
    SetOrderQueueHooks(orders);
    LobbyReceivers receivers = LobbyReceiversInUse();
    receivers.printChat = ShowArrivingChat;
    receivers.showNotice = [](const char* line) { PrintTextLine(0, line); };
    receivers.chatVisibleMask = [] { return uint32_t(ChatVisibleMask); };
    receivers.chatCommand = ParseChatCommand;
    receivers.resetChatFilter = [] { ChatVisibleMask = 0xFFFF; };
    // A name lookup that is already installed takes precedence.
    if (!receivers.lobbyName)
        receivers.lobbyName = NameOfNetPlayer;
    SetLobbyReceivers(receivers);
    MatchHooks match = MatchHooksInUse();
    // Guards against a second installation: the saved "previous" hook would then be
    // BeginMatchWithChat itself, which would call itself without end.
    if (match.beginMatchInterface == BeginMatchWithChat)
        return;
    PreviousBeginMatchInterface = match.beginMatchInterface;
    PreviousUpdateInterface = match.updateInterface;
    match.beginMatchInterface = BeginMatchWithChat;
    match.updateInterface = UpdateInterfaceWithChat;
    SetMatchHooks(match);
}
