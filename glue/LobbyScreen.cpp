// The lobby screen (see the header).
#include "glue/LobbyScreen.h"

#include "glue/LobbySlotMenus.h"
#include "glue/LobbySlotPanel.h"
#include "glue/gluPopup.h"
#include "glue/glues.h"
#include "host/HostAssert.h"
#include "kavel/core/KHooks.h"
#include "kavel/core/KStr.h"
#include "kavel/net/KNet.h"
#include "kavel/net/KNetGame.h"
#include "match/GameDescription.h"
#include "match/GameSetupSlots.h"
#include "match/LobbyCommandQueue.h"
#include "match/LobbyCommands.h"
#include "match/LobbyMessages.h"
#include "match/LobbyStates.h"
#include "match/MapTransfer.h"
#include "match/MatchStart.h"
#include "match/NetError.h"
#include "match/NetHousekeeping.h"
#include "match/NetSession.h"
#include "match/PlayerForces.h"
#include "match/ReplayFile.h"
#include "match/TurnPipeline.h"
#include "objects/SoundHooks.h"
#include "scenario/GameTemplates.h"
#include "scenario/ScenarioReader.h"
#include "scenario/StartUnits.h"
#include "shell/dlg/button.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/edit.h"
#include "shell/dlg/lbox.h"
#include "shell/dlg/timer.h"
#include "shell/gds/font.h"
#include "shell/modeloop.h"
#include "shell/options.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

// Runs the lobby as a modal dialog, from loading its resource to choosing the screen that follows.
// RunLobbyScreen opens the dialog and installs the hooks, LobbyScreenProc handles its events, and
// EndLobbyScreen removes the hooks and acts on the result. Once the dialog is open, BeginLobby
// joins it to the network session and LobbyFrameCallback polls for messages and turns. Hooks
// called by the lobby's code mostly just set flags such as LobbySlotsChanged and LobbyLeaveSet,
// which the frame callback acts on later. The frame callback has to be taken off before the dialog
// is left or torn down.
_CTRL* LobbyDialog = nullptr;
bool LobbyIsHostView = false;
// Several changes within one frame cost one refresh of the panel, as the frame callback tests the
// flag after the poll.
bool LobbySlotsChanged = false;
bool LobbyPasswordRefresh = false;
// Set together with the text's number and cleared when the next lobby opens, so a reason is not
// carried over.
bool LobbyLeaveSet = false;
uint32_t LobbyLeaveText = 0;
// True from StartMapPreview until PreviewOff or CloseMapPreview; the hover code does nothing
// outside that span.
bool MapPreviewEnabled = false;
// Set when the opening slide is done, so that hovering cannot show or hide controls while they
// still move.
bool MapPreviewReady = false;
// Whether this machine has the map: a host from the start, a joiner once the transfer names a
// received file.
bool LobbyMapPresent = false;
_CTRL* LobbyChatList = nullptr;
_CTRL* LobbyChatEntry = nullptr;
// Makes the countdown disable the slot headers on its first second and not again on the following
// ones.
bool SlotMenusLive = false;
// False between PrepareLobbyDialog and ReleaseLobbyScreen; LeaveLobbyWithMessage sends its click
// only in that span.
bool LobbyDialogClosed = true;

namespace {

constexpr const char* kLobbyDialogName = "rez\\gluChat.bin";
// One handler for each control id from 1 to 24, stored at id - 1; a new control with a higher id
// needs a larger count.
constexpr uint32_t kHandlerCount = 24;
constexpr uint32_t kPreparationValue = 336;
constexpr GluSlideEntryDef kSlides[] = {{1, 3}, {2, 2}, {3, 0}, {4, 3}, {5, 2}};

enum : int16_t {
    kHostOnlyId = 5,
    kPreviewAreaId = 6,
    kStartId = 7,
    kLeaveId = 8,
    kSendId = 9,
    kChatEntryId = 10,
    kChatListId = 11,
    kPasswordLabelId = 12,
    kTypeLabelId = 13,
    kSubtypeLabelId = 14,
    kMapLabelId = 15,
    kPasswordId = 16,
    kGameNameId = 17,
    kGameTypeId = 18,
    kSubtypeId = 19,
    kMapTitleId = 20,
    kMapSizeId = 21,
    kSpeedId = 22,
    kCountdownLabelId = 23,
    kCountdownTextId = 24,
};

constexpr uint16_t kPreviewTimer = 1;
constexpr uint16_t kLobbyCountdownTimer = 3;
constexpr uint32_t kPreviewPeriodMs = 1000;
constexpr uint32_t kCountdownPeriodMs = 1000;
constexpr uint32_t kChatLineBytes = 148;
constexpr uint32_t kKickTextBytes = 556;
constexpr uint32_t kPasswordBytes = 24;
constexpr uint16_t kKeyBackspace = 8;
constexpr uint32_t kChatEntryLimitField = 48;
constexpr uint32_t kLeaveTextOther = 116;
constexpr uint32_t kGlueTooFewSides = 114;
constexpr uint32_t kGlueTransferNotDone = 115;
constexpr uint32_t kGlueForceOneHumans = 186;
constexpr uint32_t kGlueKick = 126;
constexpr uint32_t kGlueSeconds = 130;
constexpr uint32_t kGlueLastSecond = 202;
constexpr uint32_t kCountdownSound = 170;
constexpr uint32_t kGlueReplayValue = 178;
constexpr uint32_t kGlueMapSize = 32;
constexpr uint32_t kGlueFirstSpeed = 85;
constexpr uint32_t kGlueTeamSplit = 172;
constexpr uint32_t kGlueFirstCount = 164;
// Answers of LobbyPoll to the frame callback, where 0 means that nothing special happened.
constexpr uint32_t kResultLeftPoll = 83;
constexpr uint32_t kResultForceNames = 75;
constexpr uint8_t kColourLocal = 2;
constexpr uint8_t kColourOther = 6;
constexpr uint8_t kColourSystem = 4;
// One past the last player number, so it cannot be mistaken for a player's line.
constexpr uint32_t kSystemOrigin = 8;
constexpr uint32_t kWrapIndent = 3;
constexpr uint32_t kLeastBreak = 4;

LobbyPreviewHooks gPreview;
// The preview's map is loaded and its picture drawn (the hook answered).
bool gPreviewMapLoaded = false;
LobbyPopups gPopups{GluPopupOk, GluPopupOkCancel};
// Also read by the hover code, which takes an empty text to mean that the password line is hidden.
char gPassword[kPasswordBytes + 1] = {};
char gGameName[kNetGameNameChars + 1] = {};
char gMapSize[36] = {};
char gTypeName[kTemplateNameChars + 1] = {};
char gSubtypeLabel[kTemplateNameChars + 2] = {};
char gSubtypeValue[1024] = {};
char gCountdownText[256] = {};
// The percentages last handed to the slot markers, kept to notice a change.
std::array<uint32_t, 8> gShownDownloads{};

_CTRL* Find(int16_t id) {
    return LobbyDialog ? DlgFindControl(LobbyDialog, id) : nullptr;
}

void SetVisible(int16_t id, bool visible) {
    // Calls show or hide just when the state differs, so repeated calls from mouse moves do no
    // work on the control.
    if (_CTRL* c = Find(id); c && bool(c->flags & kCtrlVisible) != visible)
        visible ? CtrlShow(c) : CtrlHide(c);
}

void SetText(int16_t id, char* text) {
    if (_CTRL* c = Find(id))
        CtrlSetText(c, text);
}

// A data file's format with only "%d" or "%u" conversions, exactly `count`
// of them; anything else is shown without the numbers.
bool NumbersFormat(const char* format, uint32_t count) {
    uint32_t found = 0;
    for (const char* p = format; p && *p; ++p) {
        if (*p != '%')
            continue;
        // A '%' at the end of the text fails here too, as the next character is then the
        // terminator; so does "%%".
        if (p[1] != 'd' && p[1] != 'u')
            return false;
        ++found;
        // Steps over the conversion letter. "%d x %d" is accepted for a count of 2 and refused for
        // 1.
        ++p;
    }
    return format && found == count;
}

std::string FormatNumbers(uint32_t glueString, uint32_t a, uint32_t b, uint32_t count) {
    const char* format = GlueString(glueString);
    char text[256];
    // The format comes from a data file, and one that asks for more or other arguments than are
    // passed would be undefined behaviour. A missing string takes the plain form as well.
    if (!NumbersFormat(format, count))
        std::snprintf(text, sizeof text, count == 2 ? "%u x %u" : "%u", unsigned(a), unsigned(b));
    else if (count == 2)
        std::snprintf(text, sizeof text, format, a, b);
    else
        std::snprintf(text, sizeof text, format, a);
    return text;
}

} // namespace

std::string FormatGameTemplateValue(const GameTemplate& t, uint32_t players) {
    const uint32_t type = t.options[0];
    // A 16-bit count, low byte first: the bytes 4 and 1 make 260.
    const uint32_t count = uint32_t(t.options[4] | t.options[5] << 8);
    // The count picks a ready text here instead of being printed: 3 takes string 167.
    if (type == 9) {
        const char* text = GlueString(count + kGlueFirstCount);
        return text ? text : "";
    }
    // With 8 players and a count of 3 the text gets 3 and 5. A count above the number of players
    // gives 0 for the second part instead of wrapping.
    if (type == kTwoTeamGameType)
        return FormatNumbers(kGlueTeamSplit, count, players > count ? players - count : 0, 2);
    return std::to_string(count);
}

namespace {

// ---- Settings ----

void ShowGamePasswordLine() {
    gPassword[0] = 0;
    uint32_t copied = 0;
    if (!KNetGetGameInfo(KNET_INFO_PASSWORD, gPassword, kPasswordBytes, &copied))
        gPassword[0] = 0;
    // The buffer has one byte more than is asked for, so a password of full length still ends.
    gPassword[kPasswordBytes] = 0;
    const bool shown = gPassword[0] != 0;
    SetText(kPasswordId, gPassword);
    SetVisible(kPasswordLabelId, shown);
    SetVisible(kPasswordId, shown);
}

void FillTemplateTexts() {
    // Cleared first, so that the early returns below leave empty lines and not those of the
    // previous game.
    gTypeName[0] = gSubtypeLabel[0] = gSubtypeValue[0] = 0;
    const GameDescription& d = NetGameDescription;
    if (ReplayPlayback) {
        KStrCopy(gSubtypeValue, GlueString(kGlueReplayValue) ? GlueString(kGlueReplayValue) : "",
                 sizeof gSubtypeValue);
        return;
    }
    const GameTemplate* t = FindGameTemplate(d.gameSubType, d.gameTypeValue, d.gameType);
    if (!t)
        return;
    KStrCopy(gTypeName, t->firstName.data(), sizeof gTypeName);
    // A template without a count (a plain melee) has no sub-type line.
    if (uint32_t(t->options[4] | t->options[5] << 8) == 0)
        return;
    // The precision bounds the read of the fixed-size name and leaves room for the colon and the
    // terminator.
    if (t->secondName[0])
        std::snprintf(gSubtypeLabel, sizeof gSubtypeLabel, "%.*s:", int(kTemplateNameChars - 1),
                      t->secondName.data());
    std::string value = FormatGameTemplateValue(*t, d.maxPlayers);
    // A resumed game adds the number of saved computer players: a value of 3 with 2 computers
    // reads "3 2".
    if (LobbyResumingSavedGame())
        value += " " + std::to_string(d.savedComputers);
    KStrCopy(gSubtypeValue, value.c_str(), sizeof gSubtypeValue);
}

void FillLobbyGameInfo() {
    const GameDescription& d = NetGameDescription;
    KStrCopy(gMapSize, FormatNumbers(kGlueMapSize, d.mapWidth, d.mapHeight, 2).c_str(), sizeof gMapSize);
    SetText(kMapSizeId, gMapSize);
    uint32_t copied = 0;
    // When the provider gives no name, the one kept for the session is shown.
    if (!KNetGetGameInfo(KNET_INFO_NAME, gGameName, kNetGameNameChars, &copied))
        KStrCopy(gGameName, NetGameName, sizeof gGameName);
    gGameName[kNetGameNameChars] = 0;
    SetText(kGameNameId, gGameName);
    SetText(kMapTitleId, const_cast<char*>(NetGameDescription.mapName));
    FillTemplateTexts();
    SetText(kGameTypeId, gTypeName);
    SetText(kSubtypeLabelId, gSubtypeLabel);
    SetText(kSubtypeId, gSubtypeValue);
    // A replay takes its speed from the recorded settings, not from the game description. Speeds 0
    // to 6 use strings 85 to 91; a higher one is left blank.
    const uint32_t speed = ReplayPlayback ? ReplayHeaderRecord.settings.speed : d.gameSpeed;
    SetText(kSpeedId, const_cast<char*>(speed <= 6 && GlueString(kGlueFirstSpeed + speed)
                                            ? GlueString(kGlueFirstSpeed + speed)
                                            : ""));
}

// ---- Map preview ----

void SetMapPreviewHover(bool hover, bool showArea) {
    // Needs the loaded map, the finished slide and an enabled preview; until then the info texts
    // stay as they are.
    if (!gPreviewMapLoaded || !MapPreviewReady || !MapPreviewEnabled)
        return;
    // Without this test, moving the mouse off the area would bring up the password label of a game
    // that has none.
    if (gPassword[0]) {
        SetVisible(kPasswordLabelId, !hover);
        SetVisible(kPasswordId, !hover);
    }
    for (const int16_t id :
         {kTypeLabelId, kGameTypeId, kSubtypeLabelId, kSubtypeId, kMapLabelId, kMapTitleId})
        SetVisible(id, !hover);
    KCallHook(gPreview, &LobbyPreviewHooks::showPicture, hover);
    SetVisible(kPreviewAreaId, showArea);
}

void PreviewOff(bool showArea) {
    // The hover is undone before the flag is cleared, because SetMapPreviewHover ignores calls
    // once the preview is off; the other order would leave the picture up and the texts hidden.
    if (MapPreviewEnabled)
        SetMapPreviewHover(false, showArea);
    SetVisible(kPreviewAreaId, showArea);
    MapPreviewEnabled = false;
}

void MapPreviewTimer(_CTRL* dialog, uint16_t) {
    // Returning leaves the timer running, so the conditions are tried again a second later: the
    // map is here, the local player has a slot, and no offered transfer is still under way.
    if (gPreviewMapLoaded || !LobbyMapPresent || LobbyLocalSlot() >= 8)
        return;
    if (const MapTransfer* transfer = LobbyTransfer();
        transfer && transfer->HasOffer() && !transfer->AllUsersDone())
        return;
    // A load that failed has shown its error; the preview stays off.
    gPreviewMapLoaded = gPreview.loadMap && gPreview.loadMap();
    // One attempt is made, whether it succeeds or not; a failing load is not repeated each second.
    DlgKillTimer(kPreviewTimer, dialog);
}

void StartMapPreview(_CTRL* dialog) {
    MapPreviewReady = false;
    MapPreviewEnabled = true;
    KCallHook(gPreview, &LobbyPreviewHooks::open);
    DlgSetTimer(kPreviewTimer, dialog, kPreviewPeriodMs, MapPreviewTimer);
}

void CloseMapPreview() {
    // Texts are put back while the preview still counts as loaded and enabled, as both are
    // conditions of the hover code.
    if (MapPreviewEnabled)
        SetMapPreviewHover(false, true);
    MapPreviewEnabled = false;
    KCallHook(gPreview, &LobbyPreviewHooks::close);
    // The loaded map counts as gone with the preview; BeginLobby sets the flag anew for the next
    // lobby.
    if (gPreviewMapLoaded)
        LobbyMapPresent = false;
    gPreviewMapLoaded = false;
}

bool InsideControl(int16_t id, int32_t x, int32_t y) {
    const _CTRL* c = Find(id);
    if (!c || !LobbyDialog)
        return false;
    // A control's rectangle is relative to the dialog while the mouse position is not. In a dialog
    // at 100, a control from 20 to 59 covers 120 to 159, both edges included.
    const int32_t left = LobbyDialog->left + c->left, top = LobbyDialog->top + c->top;
    const int32_t right = LobbyDialog->left + c->right, bottom = LobbyDialog->top + c->bottom;
    return x >= left && x <= right && y >= top && y <= bottom;
}

} // namespace

// ---- Chat ----

uint32_t LobbyChatEntryProc(_CTRL* field, _EVENT* event) {
    if (event->type == uint16_t(EventType::UserMessage) && event->code == kMsgOpen) {
        LobbyChatEntry = field;
        // The font bits are a field within the flags, so the old font is masked out before the
        // small one is set.
        field->flags = (field->flags & ~kCtrlFontMask) | kCtrlFontSmall | kCtrlNoFocusOutline;
        field->edit.textWidth = int16_t(kChatEntryLimitField);
    }
    if (event->type == uint16_t(EventType::Character)) {
        const size_t length = field->text ? std::strlen(field->text) : 0;
        // A full line still takes Backspace, or the player could not shorten it. Returning 1
        // swallows the character.
        if (length >= kLobbyChatText && event->key != kKeyBackspace)
            return 1;
        // A leading space is swallowed, so typing cannot begin a line with blanks.
        if (length == 0 && event->key == ' ')
            return 1;
    }
    return EditProc(field, event);
}

uint32_t LobbyChatListProc(_CTRL* list, _EVENT* event) {
    if (event->type == uint16_t(EventType::UserMessage)) {
        switch (event->code) {
            case kMsgOpen: {
                list->flags =
                    (list->flags & ~kCtrlFontMask) | kCtrlFontSmall | kCtrlNoFocusOutline | kListKeysToBar;
                // The list box handles the opening first, and the selection is cleared after it,
                // so that the chat starts without a chosen line.
                const uint32_t taken = ListBoxProc(list, event);
                LobbyChatList = list;
                list->list.selection = kListNoSelection;
                return taken;
            }
            case kMsgDestroy:
                ListBoxClear(list);
                // Compared first, so that the end of another list does not drop the pointer to the
                // one in use.
                if (LobbyChatList == list)
                    LobbyChatList = nullptr;
                break;
            case kMsgSetValue:
                ListBoxProc(list, event);
                return 1;
            default:
                break;
        }
    }
    return ListBoxProc(list, event);
}

uint32_t LobbyInfoTextProc(_CTRL* c, _EVENT* event) {
    // Just the messages named below reach the default handling. Mouse and key events get 0, so
    // these controls act as plain labels.
    if (event->type != uint16_t(EventType::UserMessage))
        return 0;
    switch (event->code) {
        case kMsgOpen:
            c->flags |= kCtrlPressed;
            [[fallthrough]];
        case kMsgOpened:
        case kMsgFocusOut:
        case kMsgTimer:
        case kMsgShow:
        case kMsgHide:
            return DlgDefaultProc(event, c);
        default:
            return 0;
    }
}

uint32_t HostOnlyControlProc(_CTRL* c, _EVENT* event) {
    // A request to show the control is dropped for a joiner, so that code which shows controls in
    // general cannot bring back what SetUpLobbyDialog hid.
    if (event->type == uint16_t(EventType::UserMessage) && event->code == kMsgShow && !LobbyIsHostView)
        return 0;
    // A push button ends the dialog's run with its id like the screen's
    // other buttons, so that the screen's handler takes the activation.
    if (c->type == uint16_t(CtrlType::Button) || c->type == uint16_t(CtrlType::DefaultButton))
        return DlgCloseButtonProc(c, event);
    // Controls that are not push buttons keep the behaviour of their own type.
    return CtrlProcs[c->type](c, event);
}

namespace {

uint32_t GlueButtonProc(_CTRL* c, _EVENT* event) {
    return DlgCloseButtonProc(c, event);
}

void SendLobbyChatEntry() {
    _CTRL* entry = LobbyChatEntry;
    if (!entry)
        return;
    if (entry->text && entry->text[0])
        SendLobbyChat(entry->text);
    // The field is emptied after sending, not before, since the text sent is the field's own. The
    // caret goes back to the start, as its old place lies beyond the empty text.
    EditSetText("", entry);
    entry->edit.caret = 0;
    CtrlMarkRedraw(entry);
}

// ---- Countdown and leaving ----

void LobbyCountdownTimer(_CTRL*, uint16_t) {
    StartCountdownTimerStep();
}

void ScreenLeaveReason(uint8_t reason) {
    SetLobbyLeaveText(reason);
}

void ScreenCountdown(uint8_t seconds) {
    // Zero seconds stands for a countdown that was stopped.
    if (seconds)
        ShowLobbyCountdown(seconds);
    else
        HideLobbyCountdown();
}

void ScreenSlotsChanged() {
    LobbySlotsChanged = true;
}

// The download percentages the lobby's commands report reach the markers.
void TakeDownloadPercentages() {
    // Runs on each frame but updates the markers just when one of the eight values has changed.
    if (gShownDownloads == DownloadPercent)
        return;
    gShownDownloads = DownloadPercent;
    for (uint32_t n = 0; n < 8; ++n)
        SlotDownloadPercent[n] = DownloadPercent[n];
    UpdateSlotDownloadText();
}

LobbyScreenHooks gPreviousScreenHooks;
LobbyReceivers gPreviousReceivers;

void InstallScreenHooks() {
    LobbyScreenHooks hooks;
    hooks.setLeaveReason = ScreenLeaveReason;
    hooks.addChatLine = LobbyAddChatLine;
    hooks.confirmKick = ConfirmKickPlayer;
    hooks.showCountdown = ScreenCountdown;
    hooks.disableSlotControls = [] { LockSlotPanel(LobbyDialog); };
    hooks.slotsChanged = ScreenSlotsChanged;
    // The previous hooks are kept for RemoveScreenHooks. Installing twice without a removal would
    // keep this screen's own hooks as the previous ones.
    gPreviousScreenHooks = SetLobbyScreenHooks(hooks);
    // Starts from the receivers in use and replaces a single one, so that the others go on working
    // while the lobby is open.
    LobbyReceivers receivers = LobbyReceiversInUse();
    gPreviousReceivers = receivers;
    receivers.gameModeStep = [] { LobbyPasswordRefresh = true; };
    SetLobbyReceivers(receivers);
    SetKickConfirmer(ConfirmKickPlayer);
}

// Puts back what InstallScreenHooks replaced; the two must be called in pairs.
void RemoveScreenHooks() {
    SetLobbyScreenHooks(gPreviousScreenHooks);
    SetLobbyReceivers(gPreviousReceivers);
    SetKickConfirmer(nullptr);
}

// ---- Dialog ----

} // namespace

void PrepareLobbyDialog(_CTRL* dialog) {
    // Ids without an entry stay null in the table, such as those of the labels 12 to 15.
    CtrlProc handlers[kHandlerCount] = {};
    handlers[kHostOnlyId - 1] = HostOnlyControlProc;
    handlers[kPreviewAreaId - 1] = GlueButtonProc;
    handlers[kStartId - 1] = HostOnlyControlProc;
    handlers[kLeaveId - 1] = GlueButtonProc;
    handlers[kSendId - 1] = GlueButtonProc;
    handlers[kChatEntryId - 1] = LobbyChatEntryProc;
    handlers[kChatListId - 1] = LobbyChatListProc;
    // Ids 16 to 22 are neighbours and share one handler, so the order of the id list matters here.
    for (int16_t id = kPasswordId; id <= kSpeedId; ++id)
        handlers[id - 1] = LobbyInfoTextProc;
    (void)kPreparationValue;
    GluPrepareDialog(handlers, dialog, kHandlerCount);
    LobbyDialogClosed = false;
}

namespace {

void SetUpLobbyDialog(_CTRL* dialog) {
    // Set before the host's controls are hidden, because HostOnlyControlProc goes by this flag
    // when something asks to show them.
    LobbyIsHostView = GameHost;
    if (!GameHost) {
        SetVisible(kHostOnlyId, false);
        SetVisible(kStartId, false);
    }
    FillLobbyGameInfo();
    GluSetupControlSlide(uint32_t(std::size(kSlides)), kSlides, dialog, 0);
}

void BeginLobbyFrames(_CTRL* dialog) {
    // The frame callback is set only after the lobby has begun, so no poll runs on a session that
    // failed to open; a failure leaves through the same path as a lost game.
    if (!BeginLobby()) {
        LeaveLobbyWithMessage(0, kLobbyResultLeftForReason);
        return;
    }
    dialog->dialog.frameProc = LobbyFrameCallback;
}

constexpr uint32_t kEventPlayerJoined = 2;

// A player who joins the host's game while the lobby is open gets the game's
// description (or is refused) from the host.
void LobbyPlayerJoined(void* event) {
    const KNETEVENT* e = static_cast<const KNETEVENT*>(event);
    // The host's own number is passed over, as it needs no greeting, and numbers from 8 up are not
    // players' slots.
    if (GameHost && e->player < 8 && int32_t(e->player) != LocalNetPlayerId)
        GreetNewPlayer(e->player);
}

void ReleaseLobbyScreen(_CTRL* dialog) {
    // Taken off first, so that no poll runs while the panel, the transfer and the preview are
    // being released.
    dialog->dialog.frameProc = nullptr;
    DlgKillTimer(kLobbyCountdownTimer, dialog);
    KNetUnregisterEventHandler(kEventPlayerJoined, LobbyPlayerJoined);
    ReleaseSlotPanel(dialog);
    if (MapTransfer* transfer = LobbyTransfer())
        transfer->Close();
    // From here on LeaveLobbyWithMessage no longer sends a click to this dialog.
    LobbyDialogClosed = true;
    FreeMapPositionTexts();
    CloseMapPreview();
}

uint32_t OnLobbyControlActivated(_CTRL* dialog, int32_t id) {
    switch (id) {
        case kStartId:
            // Starting and sending keep the dialog open; the match itself begins later, through
            // the frame callback.
            OnLobbyStart(dialog);
            return 1;
        case kSendId:
            SendLobbyChatEntry();
            return 1;
        case kLeaveId:
            // Disabled before the session ends, so that a second press during the slide cannot
            // leave again.
            if (_CTRL* leave = Find(kLeaveId))
                CtrlDisable(leave);
            EndNetSession();
            [[fallthrough]];
        case kLobbyResultLeftForReason:
            // Shared by both ways out. When the frame callback reports a reason it has already
            // ended the session, so that is done above for the button alone.
            LobbyState = kLobbyReset;
            StopStartCountdown();
            PreviewOff(true);
            break;
        default:
            break;
    }
    // Polling stops before the controls slide out, while the result is kept for the end of the
    // modal run.
    dialog->dialog.frameProc = nullptr;
    DlgResult = id;
    return GluStartControlSlide(dialog);
}

bool ResumingSavedGame() {
    return NetGameDescription.savedGameId != 0;
}

} // namespace

LobbyPopups SetLobbyPopups(const LobbyPopups& popups) {
    return KReplaceHooks(gPopups, popups);
}

LobbyPreviewHooks SetLobbyPreviewHooks(const LobbyPreviewHooks& hooks) {
    return KReplaceHooks(gPreview, hooks);
}

bool LobbyResumingSavedGame() {
    return ResumingSavedGame();
}

uint8_t LobbyLocalSlot() {
    // Matched by network id, because a player's slot number need not equal it. The result 8 means
    // that the local player has no slot.
    for (uint8_t s = 0; s < 8; ++s)
        if (PlayerSlots[s].type == kSlotHuman && int32_t(PlayerSlots[s].networkPlayerId) == LocalNetPlayerId)
            return s;
    return 8;
}

std::string FormatGlueText(uint32_t glueString, const char* text) {
    const char* format = GlueString(glueString);
    std::string out = format ? format : "";
    // The text replaces the first "%s" literally and is never used as a format, so a '%' in a
    // player's name stays as it is. A format without "%s" comes back unchanged.
    if (const size_t at = out.find("%s"); at != std::string::npos)
        out.replace(at, 2, text ? text : "");
    return out;
}

uint32_t LobbyLeaveTextOf(uint32_t code) {
    // Indexed by the reason code, and the strings are not in order: code 5 gives 122 and code 7
    // gives 121. Code 10 and above take the general text.
    constexpr std::array<uint32_t, 10> kTexts = {
        kLeaveTextOther, 117, 118, 119, 120, 122, 125, 121, 123, 124};
    return code < kTexts.size() ? kTexts[code] : kLeaveTextOther;
}

void SetLobbyLeaveText(uint32_t code) {
    // Just records the reason. The screen is left by the next frame callback, outside the handling
    // of the message that brought it.
    LobbyLeaveSet = true;
    LobbyLeaveText = LobbyLeaveTextOf(code);
}

void LeaveLobbyWithMessage(uint32_t glueString, int32_t code) {
    // Polling stops before the popup opens, or the frame callback could run again and leave a
    // second time while the message is up.
    if (LobbyDialog)
        LobbyDialog->dialog.frameProc = nullptr;
    if (glueString) {
        gPopups.ok(GlueString(glueString));
    } else if (GluOpenPopup) {
        // Without a text of its own, an open popup is closed so that it does not hold up the
        // leaving. A result already chosen in it is kept.
        GluPopupCloseResult = GluPopupCloseResult ? GluPopupCloseResult : 3;
        DlgClose(GluOpenPopup);
    }
    // Must be set before the click is sent, because the click handler reads the control's id from
    // DlgResult.
    DlgResult = code;
    if (!LobbyDialogClosed && LobbyDialog)
        CtrlSendUserMsg(kMsgClick, uint32_t(code), LobbyDialog);
}

void ShowLobbyCountdown(uint32_t seconds) {
    if (MapPreviewEnabled)
        PreviewOff(false);
    // Each second of the countdown ticks (not while effects are off).
    if (SfxVolume != 0)
        KCallHook(SoundHooksInUse(), &SoundHooks::playInterfaceSound, kCountdownSound);
    // The first second disables the headers and clears the flag, so the later seconds skip this.
    if (SlotMenusLive) {
        DisableSlotHeaders();
        SlotMenusLive = false;
    }
    // Set again on the last second, so that a later countdown disables the headers anew.
    if (seconds == 1)
        SlotMenusLive = true;
    // From three seconds on the player can no longer leave by the button.
    if (seconds == 3)
        if (_CTRL* leave = Find(kLeaveId))
            CtrlDisable(leave);
    SetVisible(kCountdownLabelId, true);
    SetVisible(kCountdownTextId, true);
    // The last second has a complete text of its own; others are put together, as in "5" followed
    // by the unit's string.
    if (seconds == 1) {
        KStrCopy(gCountdownText, GlueString(kGlueLastSecond) ? GlueString(kGlueLastSecond) : "",
                 sizeof gCountdownText);
    } else {
        const char* unit = GlueString(kGlueSeconds);
        std::snprintf(gCountdownText, sizeof gCountdownText, "%u %s", unsigned(seconds), unit ? unit : "");
    }
    SetText(kCountdownTextId, gCountdownText);
    if (LobbyDialog)
        DlgSetTimer(kLobbyCountdownTimer, LobbyDialog, kCountdownPeriodMs, LobbyCountdownTimer);
}

void HideLobbyCountdown() {
    SetVisible(kCountdownLabelId, false);
    SetVisible(kCountdownTextId, false);
    if (LobbyDialog)
        DlgKillTimer(kLobbyCountdownTimer, LobbyDialog);
}

bool ConfirmKickPlayer(const char* names) {
    std::string text = FormatGlueText(kGlueKick, names);
    // A long list of names is cut to 555 bytes, which leaves room for a terminator in the popup's
    // text.
    if (text.size() >= kKickTextBytes)
        text.resize(kKickTextBytes - 1);
    return gPopups.okCancel(text.c_str()) != 0;
}

bool OnLobbyStart(_CTRL* dialog) {
    // A replay has its players recorded, so the checks on sides and forces do not apply to it.
    if (!ReplayPlayback) {
        if (CountLobbySides() < 2) {
            gPopups.ok(GlueString(kGlueTooFewSides));
            return false;
        }
        // These game types need two human players in force 1, besides the two sides tested above.
        if (GameTypeIs17To22(ScenarioSettings.gameOptions[0]) && CountForceHumans(1) < 2) {
            gPopups.ok(GlueString(kGlueForceOneHumans));
            return false;
        }
    }
    // Every user must have finished an offered transfer, or a player would enter the match without
    // the map.
    if (const MapTransfer* transfer = LobbyTransfer();
        transfer && transfer->HasOffer() && !transfer->AllUsersDone()) {
        gPopups.ok(GlueString(kGlueTransferNotDone));
        return false;
    }
    // On a refusal the Start button stays enabled, so the host can try again.
    if (!RequestGameStart())
        return false;
    if (_CTRL* start = dialog ? DlgFindControl(dialog, kStartId) : nullptr)
        CtrlDisable(start);
    PreviewOff(false);
    return true;
}

void LobbyAddChatLine(int32_t origin, const char* text) {
    if (!text)
        return;
    const bool player = origin >= 0 && origin <= 7;
    // Origins other than a player (0 to 7), the system (8) or -1 are dropped without a line.
    if (!player && origin != int32_t(kSystemOrigin) && origin != -1)
        return;
    char line[kChatLineBytes];
    if (player) {
        // A player who has already gone has no name to show; the line then begins with the colon.
        const char* name = LobbyPlayers[size_t(origin)].present ? LobbyPlayers[size_t(origin)].name : "";
        std::snprintf(line, sizeof line, "%.24s: %.*s", name, int(kLobbyChatText), text);
    } else {
        std::snprintf(line, sizeof line, "%.*s", int(kLobbyChatText), text);
    }
    // The local player is tested first, as that number also lies within the players' range.
    const uint8_t colour = origin == LocalNetPlayerId ? kColourLocal : player ? kColourOther : kColourSystem;
    AddWrappedChatLines(line, colour);
}

void AddWrappedChatLines(const char* text, uint8_t colour) {
    _CTRL* list = LobbyChatList;
    if (!list || !list->list.itemTexts)
        return;
    while (list->list.count >= kLobbyChatLines)
        ListBoxDeleteItem(0, list);
    // The oldest lines go first, until there is room for at least one new line.
    while (list->list.count > kLobbyChatLines - 1)
        ListBoxDeleteItem(0, list);
    // The widths below are measured in the selected font, so the list's own font has to be chosen
    // first.
    CtrlSelectFont(list);
    int32_t width = list->right - list->left + 1;
    // Room is kept for a scroll bar that is still hidden, so lines stay clear of it when it
    // appears. A list 300 wide with a bar of 16 leaves 300 - 19 = 281.
    if (const _CTRL* bar = list->list.scrollBar; bar && !(bar->flags & kCtrlVisible))
        width -= bar->right - bar->left + 1 + 3;
    width -= FontMaxWidth;
    const uint8_t style = uint8_t(colour | kItemOwnsText);
    if (FontTextWidth(text) < width) {
        const int32_t i = ListBoxAddString(text, list, style);
        if (i >= 0)
            ListBoxSelect(uint32_t(i), list);
        CtrlMarkRedraw(list);
        return;
    }
    std::string rest = text;
    for (;;) {
        // Rows after the first begin with three blanks, which are not counted as progress through
        // the text.
        const uint32_t indent =
            rest.size() && rest.data() != text && rest.rfind("   ", 0) == 0 ? kWrapIndent : 0;
        // At least one character beyond the indent is taken, even when nothing fits. Otherwise a
        // very narrow list would put the same text back each time and the loop would not end.
        int32_t fit = std::max<int32_t>(FontFitText(rest.c_str(), width), int32_t(indent) + 1);
        if (size_t(fit) < rest.size() && fit >= int32_t(kLeastBreak)) {
            int32_t at = fit;
            // Goes back to the last space that fits: for "hello world again" with 13 characters
            // fitting, the row ends at 11 as "hello world". A word without a usable space is cut
            // at the full width.
            while (at > int32_t(kLeastBreak) && rest[size_t(at)] != ' ')
                --at;
            if (rest[size_t(at)] == ' ' && at >= int32_t(kLeastBreak))
                fit = at;
        }
        // The minimum taken above can exceed what is left of a very short text.
        fit = std::min<int32_t>(fit, int32_t(rest.size()));
        const std::string line = rest.substr(0, size_t(fit));
        const int32_t i = ListBoxAddString(line.c_str(), list, style);
        // A negative index means that the list took no more, so the rest of the text is dropped.
        if (i < 0)
            break;
        ListBoxSelect(uint32_t(i), list);
        size_t next = size_t(fit);
        // The blanks at the break are skipped, since the next row brings its own indent; a text
        // that ends in blanks adds no empty row.
        while (next < rest.size() && rest[next] == ' ')
            ++next;
        if (next >= rest.size())
            break;
        rest = "   " + rest.substr(next);
    }
    CtrlMarkRedraw(list);
}

bool BeginLobby() {
    if (!GameHost) {
        // A joiner plays the game type the host advertised.
        const GameDescription& d = NetGameDescription;
        if (const GameTemplate* t = FindGameTemplate(d.gameSubType, d.gameTypeValue, d.gameType))
            ScenarioSettings.gameOptions = t->options;
        GameSpeed = d.gameSpeed;
    }
    // Tested before handlers are registered and the lobby is opened, as both need a running
    // session.
    if (!KNetIsInGame())
        return false;
    gShownDownloads = {};
    // Leaves reach the housekeeping; a host greets each newcomer.
    RegisterNetEventHandlers();
    // Removed first, so that a handler left from an earlier lobby is neither doubled for a host
    // nor kept by a joiner.
    KNetUnregisterEventHandler(kEventPlayerJoined, LobbyPlayerJoined);
    if (GameHost)
        KNetRegisterEventHandler(kEventPlayerJoined, LobbyPlayerJoined);
    if (!OpenLobby())
        return false;
    // A joiner's flag starts false here and is raised by LobbyPoll when the transfer has delivered
    // a file.
    LobbyMapPresent = GameHost;
    FillTurnPipeline();
    return true;
}

uint32_t LobbyPoll() {
    bool forceNames = false;
    // Empties the queue of waiting messages before the turn is advanced. News of force names is
    // remembered, not returned at once, so the messages behind it are handled in the same frame.
    for (uint8_t code = ReceiveLobbyMessages(); code != kLobbyMsgNothing; code = ReceiveLobbyMessages())
        forceNames = forceNames || code == kLobbyMsgForceNames;
    // A reason to leave ends the poll before the turn can start a match; the frame callback then
    // finds the leave flag.
    if (LobbyLeaveReason)
        return 0;
    if (LobbyTurnTick()) {
        // Preparing the match comes before the answer, which makes the frame callback close the
        // screen. Starting takes precedence over changed force names.
        FinishLobbyForMatch();
        return kResultLeftPoll;
    }
    TakeDownloadPercentages();
    if (const MapTransfer* transfer = LobbyTransfer();
        transfer && !GameHost && !transfer->ReceivedPath().empty())
        LobbyMapPresent = true;
    return forceNames ? kResultForceNames : 0;
}

void FinishLobbyForMatch() {
    FreeLobbyCommands();
    // A joiner plays the map it downloaded.
    if (const MapTransfer* transfer = LobbyTransfer();
        transfer && !GameHost && !transfer->ReceivedPath().empty())
        KStrCopy(CurrentMapPath, transfer->ReceivedPath().c_str(), sizeof CurrentMapPath);
    UpdateNetPlayerSlotMaps(LocalNetPlayerId);
    ScenarioSettings.localPlayerId = LocalPlayerId;
    // Template game types, resumed games and replays skip the briefing; a game under the map's own
    // rules goes through it.
    StartMatchOrBriefing(GameTypeReplacesMapRules() || ResumingSavedGame() || ReplayPlayback,
                         PlayerSlots[LocalPlayerId % PlayerSlots.size()].race);
}

void StartMatchOrBriefing(bool beginsAtOnce, uint8_t localRace) {
    if (beginsAtOnce) {
        AppMode = kAppModeStartMatch;
        return;
    }
    // The map's own rules: the players meet in the briefing room of the
    // local player's race, which begins the match once every one is done.
    GlueScreenId = localRace == 0   ? kGlueBriefingKril
                   : localRace == 2 ? kGlueBriefingElthari
                                    : kGlueBriefingOrvani;
}

void LobbyFrameCallback(_CTRL* dialog) {
    const uint32_t polled = LobbyPoll();
    // Force names change the panel's texts, so it is rebuilt at once. The leave and password flags
    // stay set and are looked at on the next frame.
    if (polled == kResultForceNames) {
        RefreshSlotPanel(dialog);
        LobbySlotsChanged = false;
        return;
    }
    if (polled == kResultLeftPoll) {
        LeaveLobbyWithMessage(0, kLobbyResultStarted);
        return;
    }
    if (LobbyLeaveSet) {
        // The session is ended before the message appears, so the popup does not keep a lost game
        // open while it waits for the player.
        EndNetSession();
        PreviewOff(true);
        LeaveLobbyWithMessage(LobbyLeaveText, kLobbyResultLeftForReason);
        return;
    }
    if (LobbySlotsChanged) {
        RefreshSlotPanel(dialog);
        LobbySlotsChanged = false;
    }
    if (LobbyPasswordRefresh) {
        char password[kPasswordBytes + 1] = {};
        uint32_t copied = 0;
        KNetGetGameInfo(KNET_INFO_PASSWORD, password, kPasswordBytes, &copied);
        // The line is refreshed once the session reports no password. While one is still reported
        // the flag stays set and the question is repeated on the next frame. The zeroed buffer
        // makes an unanswered call read as none.
        if (!password[0]) {
            ShowGamePasswordLine();
            LobbyPasswordRefresh = false;
        }
    }
}

uint32_t LobbyScreenProc(_CTRL* dialog, _EVENT* event) {
    if (event->type == uint16_t(EventType::MouseMove)) {
        // Follows the mouse on each move, so leaving the area restores the texts; the event still
        // goes on to the dialog.
        SetMapPreviewHover(InsideControl(kPreviewAreaId, event->x, event->y), true);
        return DlgDialogProc(dialog, event);
    }
    if (event->type != uint16_t(EventType::UserMessage))
        return DlgDialogProc(dialog, event);
    switch (event->code) {
        case kMsgOpen: {
            // The handlers have to be in place before the dialog passes the opening on to its
            // controls.
            PrepareLobbyDialog(dialog);
            // The screen opens first, so that the preview's dialog lies over it.
            const uint32_t taken = DlgDialogProc(dialog, event);
            // Only games under a template's rules, neither resumed nor replayed, get the preview;
            // for others its area is hidden.
            if (!ReplayPlayback && !ResumingSavedGame() && GameTypeReplacesMapRules())
                StartMapPreview(dialog);
            else
                SetVisible(kPreviewAreaId, false);
            return taken;
        }
        case kMsgOpened: {
            SetUpLobbyDialog(dialog);
            GluActivateScreen(dialog);
            const uint32_t taken = DlgDialogProc(dialog, event);
            // Comes after the dialog's own handling, because a failed start sends it a click at
            // once and that needs a dialog that is fully open.
            BeginLobbyFrames(dialog);
            return taken;
        }
        case kMsgSlideDone:
            ShowGamePasswordLine();
            ShowSlotPanelControls();
            // Asks the next frame to fill the slot panel, whose controls have just been shown.
            LobbySlotsChanged = true;
            HideLobbyCountdown();
            MapPreviewReady = true;
            return DlgDialogProc(dialog, event);
        case kMsgClick:
            return OnLobbyControlActivated(dialog, DlgResult);
        case kMsgDestroy:
            // Released while the controls still exist, as the preview and the panel reach into
            // them; the dialog destroys them afterwards.
            ReleaseLobbyScreen(dialog);
            return DlgDialogProc(dialog, event);
        default:
            return DlgDialogProc(dialog, event);
    }
}

_CTRL* OpenLobbyScreen() {
    // The flags are cleared before the hooks are installed, so that a change or a reason from an
    // earlier lobby does not act on this one.
    LobbySlotsChanged = false;
    LobbyLeaveSet = false;
    LobbyPasswordRefresh = false;
    SlotMenusLive = true;
    LobbyDialog = GluLoadScreenDialog(kLobbyDialogName);
    InitSlotPanel(LobbyDialog);
    InstallScreenHooks();
    return LobbyDialog;
}

void EndLobbyScreen(int32_t result) {
    // The hooks go before the dialog pointer is cleared, since one of them locks the panel through
    // that pointer.
    RemoveScreenHooks();
    LobbyDialog = nullptr;
    if (result == kLobbyResultLeave || result == kLobbyResultLeftForReason) {
        GluScreenForProvider(NetProviderId);
        // A player who leaves goes back to the provider's screen; where that would be the main
        // menu, the join screen is taken instead.
        if (GlueScreenId == kGlueMainMenu)
            GlueScreenId = kGlueJoin;
        ReplayPlayback = false;
    } else if (result != kLobbyResultStarted && AppMode == kAppModeMenus) {
        // An unexpected result returns to the main menu, unless another mode, such as quitting,
        // has been set meanwhile.
        GlueScreenId = kGlueMainMenu;
    }
}

void RunLobbyScreen() {
    _CTRL* dialog = OpenLobbyScreen();
    // The result of the modal run decides the next screen, and the hooks are removed before the
    // screen itself is left.
    EndLobbyScreen(DlgRunModal(dialog, LobbyScreenProc));
    GluLeaveScreen();
}
