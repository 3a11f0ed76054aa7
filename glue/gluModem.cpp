// The modem and direct-link screens (see the header).
#include "glue/gluModem.h"

#include "glue/gluConn.h"
#include "glue/gluPopup.h"
#include "glue/glues.h"
#include "host/HostThread.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KReg.h"
#include "kavel/core/KStr.h"
#include "kavel/net/KNetConn.h"
#include "kavel/net/KNetGame.h"
#include "match/GameDescription.h"
#include "match/NetSession.h"
#include "shell/dlg/button.h"
#include "shell/dlg/ctrldraw.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/edit.h"
#include "shell/dlg/lbox.h"
#include "shell/dlg/timer.h"
#include "shell/gds/font.h"
#include "shell/modeloop.h"
#include "state/MatchShared.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Lets the player reach a network game by dialling a phone-book number or by joining a game the
// provider already reports. A dial runs on a worker thread, while the status dialog polls a
// snapshot that the worker and the provider's callback fill under one lock; the worker is joined
// before the result is read. A separate step, registered with the network session code, chooses
// and starts the device and plugs that callback in. The device and entry dialogs hand their
// answers back through file-level variables, which their destroy handlers set.
constexpr const char* kModemDialog = "rez\\gluModem.bin";
constexpr const char* kStatusDialog = "rez\\gluModemStatus.bin";
constexpr const char* kDeviceDialog = "rez\\gluModemList.bin";
constexpr const char* kZoneDialog = "rez\\gluATZoneList.bin";
constexpr const char* kForbiddenEntryChars = "\\/|&+^?";
constexpr char kRowMark = 0x12;
constexpr uint16_t kPollTimer = 56;
constexpr uint32_t kPollMs = 200;
constexpr uint16_t kStatusTimer = 57;
constexpr uint32_t kStatusPollMs = 50;
constexpr uint32_t kStoredValueSize = 36;
constexpr GluSlideEntryDef kSlides[] = {{1, 0}, {2, 2}, {3, 3}, {4, 2}};
enum : uint32_t {
    kGlueBookKey = 68,
    kGlueBookValue = 69,
    kGlueDeleteAsk = 71,
    kGlueReplaceAsk = 72,
    kGlueBookFull = 73,
    kGlueDeviceFailed = 74,
    kGlueNoModem = 75,
    kGlueFoundGameLeave = 82,
    kGlueModemNote = 83,
};
enum : int16_t { kStatusTextId = 1, kStatusProgressId = 2, kStatusCancelId = 3 };
enum : int16_t { kChoiceListId = 1, kChoiceOkId = 2, kChoiceCancelId = 3 };
enum : int16_t { kEntryNameId = 1, kEntryNumberId = 2, kEntryOkId = 3, kEntryCancelId = 4 };
constexpr const char* kEntryDialog = "rez\\gluModemEntry.bin";
constexpr uint8_t kBackspace = 8;

// A missing or empty glue string falls back to a fixed name, which gives "Korvantis\Phone Book".
// Load and Save both build the key here, so they meet at the same place.
std::string BookKey() {
    const char* part = GlueString(kGlueBookKey);
    return std::string("Korvantis\\") + (part && part[0] ? part : "Phone Book");
}

// Entries are numbered from 0: with the fallback prefix, BookValue(7) gives "Number 7". A prefix
// has to bring its own trailing space, as none is added.
std::string BookValue(uint32_t n) {
    const char* prefix = GlueString(kGlueBookValue);
    return std::string(prefix && prefix[0] ? prefix : "Number ") + std::to_string(n);
}

// The text is cut to the size of rowText. Name and number must both be set before the call, and a
// later change to either needs another call.
void BuildRowText(_PHONENUMBER& node) {
    std::snprintf(node.rowText, sizeof node.rowText, "%s%c%s", node.name, kRowMark, node.number);
}

// The dial's state, shared by the worker, the provider's callback and the
// screen.
struct DialState {
    // Guards the fields below except worker, which StartModemDial and FinishModemDial use without
    // it.
    host::Lock lock;
    ModemDialSnapshot shown;
    // Replaced by each status report; null until the first one, and whenever the provider offers
    // no way to cancel.
    void (*cancel)() = nullptr;
    uint32_t player = 0; // the joined game's local player
    std::unique_ptr<host::Thread> worker;
};
DialState& Dial() {
    static DialState state;
    return state;
}

// The game the provider already sees.
struct FoundGame {
    bool found = false;
    uint32_t id = 0;
    char name[kNetGameNameChars] = {};
};
FoundGame gFound;
bool gGameListed = false;
PhoneBook gBook;
_CTRL* gStatusDialog = nullptr;

void SetEnabled(_CTRL* dialog, int16_t id, bool enabled) {
    if (_CTRL* c = DlgFindControl(dialog, id))
        CtrlSetEnabled(enabled, c);
}

// --- the device step -------------------------------------------------------

struct DeviceNode {
    uint32_t id;
    std::string name;
};
std::vector<DeviceNode> gDevices;
// 255 means that no row was chosen.
uint8_t gChosenDeviceRow = 255;

// A device without a name gets an empty text, because a std::string cannot be built from a null
// pointer.
uint32_t OnEnumDevice(uint32_t id, const char* name, const char*) {
    gDevices.push_back({id, name ? name : ""});
    return 1;
}

uint32_t DeviceChoiceProc(_CTRL* dialog, _EVENT* event) {
    if (event->type != uint16_t(EventType::UserMessage))
        return DlgDialogProc(dialog, event);
    switch (event->code) {
        case kMsgOpen: {
            static const CtrlProc kHandlers[] = {nullptr, DlgCloseButtonProc, DlgCloseButtonProc};
            GluPrepareDialog(kHandlers, dialog, std::size(kHandlers));
            return DlgDialogProc(dialog, event);
        }
        case kMsgOpened:
            if (_CTRL* list = DlgFindControl(dialog, kChoiceListId)) {
                for (const DeviceNode& d : gDevices)
                    ListBoxAddString(d.name.c_str(), list, kItemOwnsText);
                ListBoxSelect(0, list);
            }
            DlgCenterInMenus(dialog);
            return DlgDialogProc(dialog, event);
        case kMsgDestroy:
            if (_CTRL* list = DlgFindControl(dialog, kChoiceListId)) {
                // The selection has to be read before ListBoxClear empties the list.
                gChosenDeviceRow = list->list.count ? list->list.selection : 255;
                ListBoxClear(list);
            }
            GluReleaseDialog(dialog);
            GluOpenPopup = nullptr;
            GluPopupCloseResult = 0;
            return DlgDialogProc(dialog, event);
        default:
            return DlgDialogProc(dialog, event);
    }
}

// The player's choice of a device; null when cancelled.
const DeviceNode* ChooseDevice(uint32_t providerId) {
    _CTRL* dialog = GluLoadScreenDialog(providerId == KNetFourCC("ATLK") ? kZoneDialog : kDeviceDialog);
    GluOpenPopup = dialog;
    GluPopupCloseResult = kChoiceCancelId;
    gChosenDeviceRow = 255;
    const int32_t result = DlgRunModal(dialog, DeviceChoiceProc);
    const uint8_t row = gChosenDeviceRow;
    gChosenDeviceRow = 255;
    // The range test also turns down 255, the value left when no row was chosen. The pointer
    // returned below leads into gDevices and lasts only until that vector changes.
    if (result == kChoiceCancelId || row >= gDevices.size())
        return nullptr;
    return &gDevices[row];
}

// --- the dial --------------------------------------------------------------

void DialWorker(std::string number, KNetContext* context) {
    // This context was read on the thread that started the dial, and is selected here before the
    // first network call on this one.
    KNetSelectContext(context);
    uint32_t player = 0;
    const bool joined = KNetJoinGame(0, number.c_str(), "", LocalPlayerName[0] ? LocalPlayerName : "Player",
                                     "", &player) == 1;
    // Read straight after the join, before another call can replace it.
    const uint32_t error = joined ? 0 : KErrGetLastError();
    host::LockGuard guard(Dial().lock);
    Dial().shown.joined = joined;
    Dial().shown.error = error;
    Dial().player = player;
    Dial().shown.finished = true;
}

// --- the status dialog -----------------------------------------------------

char gStatusText[kModemStatusTextSize] = {};

// Called by the status timer. Once the worker is done, it closes the dialog with an id other than
// Cancel, so the destroy handler does not call the provider's cancel function.
void StatusIdle(_CTRL* dialog, uint16_t) {
    const ModemDialSnapshot now = ModemDialState();
    if (now.finished) {
        DlgKillTimer(kStatusTimer, dialog);
        DlgResult = kStatusTextId;
        DlgClose(dialog);
        return;
    }
    // The text goes through a file-level buffer, which outlives this call; the snapshot does not.
    KStrCopy(gStatusText, now.text, sizeof gStatusText);
    GluSetItemText(dialog, kStatusTextId, gStatusText);
    for (int16_t id : {kStatusTextId, kStatusProgressId})
        if (_CTRL* c = DlgFindControl(dialog, id))
            CtrlMarkRedraw(c);
}

uint32_t ModemStatusProc(_CTRL* dialog, _EVENT* event) {
    if (event->type != uint16_t(EventType::UserMessage))
        return DlgDialogProc(dialog, event);
    switch (event->code) {
        case kMsgOpen: {
            static const CtrlProc kHandlers[] = {nullptr, nullptr, DlgCloseButtonProc};
            GluPrepareDialog(kHandlers, dialog, std::size(kHandlers));
            return DlgDialogProc(dialog, event);
        }
        case kMsgOpened:
            DlgCenterInMenus(dialog);
            if (_CTRL* bar = DlgFindControl(dialog, kStatusProgressId))
                bar->draw = DrawModemProgress;
            DlgSetTimer(kStatusTimer, dialog, kStatusPollMs, StatusIdle);
            return DlgDialogProc(dialog, event);
        case kMsgDestroy:
            DlgKillTimer(kStatusTimer, dialog);
            // ConnectModem waits for the worker after this dialog closes, so the provider is asked
            // to stop here first.
            if (DlgResult == kStatusCancelId)
                CancelModemDial();
            GluReleaseDialog(dialog);
            GluOpenPopup = nullptr;
            GluPopupCloseResult = 0;
            gStatusDialog = nullptr;
            return DlgDialogProc(dialog, event);
        default:
            return DlgDialogProc(dialog, event);
    }
}

// --- the screen --------------------------------------------------------------

void FillPhoneList(_CTRL* list, const _PHONENUMBER* current) {
    ListBoxClear(list);
    list->flags |= kListSuspended;
    uint32_t row = 0, chosen = 0;
    for (_PHONENUMBER* node : gBook.Live()) {
        // A negative result means the row was not added; stopping here keeps row in step with the
        // items in the list.
        if (ListBoxAddString(node->rowText, list, 0) < 0)
            break;
        list->list.itemData[row] = reinterpret_cast<uintptr_t>(node);
        if (node == current)
            chosen = row;
        ++row;
    }
    list->flags &= ~kListSuspended;
    ListBoxUpdateLayout(list);
    if (list->list.count) {
        CtrlSendUserMsg(kMsgSetValue, chosen, list);
        ListBoxSelect(chosen, list);
    }
    CtrlMarkRedraw(list);
}

// Connect needs a row to dial. Delete also needs that row to be a book entry, so it stays off
// while a found game is shown.
void UpdateModemButtons(_CTRL* dialog) {
    _CTRL* list = DlgFindControl(dialog, kModemListId);
    const bool rows = list && list->list.count > 0;
    SetEnabled(dialog, kModemConnectId, rows);
    SetEnabled(dialog, kModemDeleteId, rows && !gFound.found);
}

// Keeps only a game whose description can be decoded; if several pass, the last one wins. The
// result is 1 for a skipped game too.
uint32_t OnEnumModemGame(const GAMEENTRY* entry) {
    GameDescription d;
    if (entry && DecodeGameDescription(d, entry->description ? entry->description : "")) {
        gFound.found = true;
        gFound.id = entry->id;
        KStrCopy(gFound.name, entry->name ? entry->name : "", sizeof gFound.name);
    }
    return 1;
}

// Asks the provider for the game it sees (an answered call, a cable peer).
void PollModemGame(_CTRL* dialog, uint16_t) {
    gFound = {};
    const uint32_t listed = KNetEnumGamesEx(0, 0, OnEnumModemGame, nullptr);
    _CTRL* list = DlgFindControl(dialog, kModemListId);
    if (listed == 1) {
        gGameListed = true;
        if (gFound.found && list) {
            ListBoxClear(list);
            ListBoxAddString(gFound.name, list, 0);
            ListBoxSelect(0, list);
            SetEnabled(dialog, kModemAddId, false);
            UpdateModemButtons(dialog);
        }
        // The timer is set again after each successful listing. This also starts the polling,
        // since ModemScreenProc makes the first call itself.
        DlgSetTimer(kPollTimer, dialog, kPollMs, PollModemGame);
    } else if (KErrGetLastError() == 1222) {
        gGameListed = false;
        DlgKillTimer(kPollTimer, dialog);
    }
}

// --- the entry dialog ----------------------------------------------------------

uint32_t EntryLimit(const _CTRL* field) {
    return field->id == kEntryNameId ? kPhoneNameChars : kPhoneNumberChars;
}

// OK asks only that both edits hold some text; the content is checked later, in AddPhoneEntry.
void UpdateEntryOk(_CTRL* dialog) {
    _CTRL* name = DlgFindControl(dialog, kEntryNameId);
    _CTRL* number = DlgFindControl(dialog, kEntryNumberId);
    const bool filled = name && number && name->text && name->text[0] && number->text && number->text[0];
    SetEnabled(dialog, kEntryOkId, filled);
}

// The two edits open showing the entry's stored texts; the first key typed
// into one (but a forbidden character) replaces its text.
std::array<bool, 2> gReplaceOnFirstKey = {};

bool& ReplaceOnFirstKey(const _CTRL* field) {
    return gReplaceOnFirstKey[field->id == kEntryNameId ? 0 : 1];
}

// strchr also finds the terminating zero, so a zero character is ruled out before the search.
bool ForbiddenEntryChar(char c) {
    return c != 0 && std::strchr(kForbiddenEntryChars, c);
}

char gEntryName[kPhoneNameChars + 1] = {};
char gEntryNumber[kPhoneNumberChars + 1] = {};

void ShowStoredEntry(_CTRL* dialog) {
    const std::pair<int16_t, const char*> kEdits[] = {{kEntryNameId, gEntryName},
                                                      {kEntryNumberId, gEntryNumber}};
    for (const auto& [id, text] : kEdits) {
        if (_CTRL* edit = DlgFindControl(dialog, id)) {
            EditSetText(text, edit);
            ReplaceOnFirstKey(edit) = true;
        }
    }
}

} // namespace

// Typed characters pass the entry rules; the rest is the edit's own.
uint32_t EntryEditProc(_CTRL* field, _EVENT* event) {
    // Starts at 1, so a refused character counts as handled although the edit never sees it.
    uint32_t taken = 1;
    if (event->type != uint16_t(EventType::Character)) {
        taken = EditProc(field, event);
    } else {
        const char c = char(event->key);
        // The text is emptied before the limit test below, so even if the field was full, the
        // first key typed is measured against length 0. A forbidden character leaves both the text
        // and the flag as they were.
        if (!ForbiddenEntryChar(c) && ReplaceOnFirstKey(field)) {
            ReplaceOnFirstKey(field) = false;
            EditSetText("", field);
            CtrlMarkRedraw(field);
        }
        // Backspace is a control code, which PhoneEntryCharAccepted refuses, so it is let through
        // separately.
        if (uint8_t(c) == kBackspace ||
            PhoneEntryCharAccepted(field->text ? field->text : "", EntryLimit(field), c))
            taken = EditProc(field, event);
    }
    // Runs after each event, not just after characters, so the OK button also follows text that
    // changed in another way.
    if (field->parent)
        UpdateEntryOk(field->parent);
    return taken;
}

uint32_t EntryProc(_CTRL* dialog, _EVENT* event) {
    if (event->type != uint16_t(EventType::UserMessage))
        return DlgDialogProc(dialog, event);
    switch (event->code) {
        case kMsgOpen: {
            static const CtrlProc kHandlers[] = {EntryEditProc, EntryEditProc, DlgCloseButtonProc,
                                                 DlgCloseButtonProc};
            GluPrepareDialog(kHandlers, dialog, std::size(kHandlers));
            return DlgDialogProc(dialog, event);
        }
        case kMsgOpened: {
            const uint32_t taken = DlgDialogProc(dialog, event);
            ShowStoredEntry(dialog);
            SetEnabled(dialog, kEntryOkId, false);
            DlgCenterInMenus(dialog);
            return taken;
        }
        case kMsgDestroy: {
            const _CTRL* name = DlgFindControl(dialog, kEntryNameId);
            const _CTRL* number = DlgFindControl(dialog, kEntryNumberId);
            // The texts are copied out before the dialog is released, and on a cancel too, so a
            // caller must go by the result of RunPhoneEntryDialog and not by these buffers.
            KStrCopy(gEntryName, name && name->text ? name->text : "", sizeof gEntryName);
            KStrCopy(gEntryNumber, number && number->text ? number->text : "", sizeof gEntryNumber);
            GluReleaseDialog(dialog);
            GluOpenPopup = nullptr;
            GluPopupCloseResult = 0;
            return DlgDialogProc(dialog, event);
        }
        default:
            return DlgDialogProc(dialog, event);
    }
}

namespace {

// The entry dialog: true with the name and number typed when confirmed.
bool RunPhoneEntryDialog() {
    // The two buffers are both input and output: emptied here, shown in the edits on opening, and
    // filled with the typed texts on destroy.
    gEntryName[0] = gEntryNumber[0] = 0;
    _CTRL* dialog = GluLoadScreenDialog(kEntryDialog);
    GluOpenPopup = dialog;
    GluPopupCloseResult = kEntryCancelId;
    return DlgRunModal(dialog, EntryProc) == kEntryOkId;
}

// The glue string serves as a format only if its one percent sign belongs to "%s". "Replace %s?"
// takes the name in its place, while "100% %s" has two percent signs and is printed as plain text
// with the name after it.
bool ConfirmReplace(const char* name) {
    char text[2048];
    const char* format = GlueString(kGlueReplaceAsk);
    const char* s = format ? std::strstr(format, "%s") : nullptr;
    if (s && !std::strchr(s + 2, '%') && std::count(format, format + std::strlen(format), '%') == 1)
        std::snprintf(text, sizeof text, format, name);
    else
        std::snprintf(text, sizeof text, "%s %s", format ? format : "", name);
    return GluPopupOkCancel(text) != 0;
}

void AddPhoneEntry(_CTRL* dialog) {
    // A full book is reported before the dialog opens, so the player does not type an entry that
    // cannot be added.
    if (gBook.LiveCount() >= kPhoneBookSize) {
        GluPopupOk(GlueString(kGlueBookFull));
        return;
    }
    if (!RunPhoneEntryDialog())
        return;
    // The whole texts pass the entry rules once more, since OK asked only for non-empty ones; a
    // failure ends the step without a message.
    if (!PhoneEntryTextAccepted(gEntryName, kPhoneNameChars) ||
        !PhoneEntryTextAccepted(gEntryNumber, kPhoneNumberChars))
        return;
    _PHONENUMBER* node = gBook.Add(gEntryName, gEntryNumber, ConfirmReplace);
    // Add returns null when the player declines a replacement, and the rows then still match the
    // book. After a replacement the old node is gone, so the rows are filled again before their
    // pointers are used.
    if (_CTRL* list = DlgFindControl(dialog, kModemListId); list && node)
        FillPhoneList(list, node);
    UpdateModemButtons(dialog);
}

void DeletePhoneEntry(_CTRL* dialog) {
    _CTRL* list = DlgFindControl(dialog, kModemListId);
    if (!list || !GluPopupOkCancel(GlueString(kGlueDeleteAsk)))
        return;
    const uint8_t row = list->list.selection;
    if (row == kListNoSelection || row >= list->list.count)
        return;
    auto* node = reinterpret_cast<_PHONENUMBER*>(list->list.itemData[row]);
    // The selection moves up before the row goes: deleting row 4 selects row 3. Row 0 has no row
    // above it.
    if (row != 0)
        ListBoxSelect(row - 1u, list);
    gBook.Delete(node);
    ListBoxDeleteItem(row, list);
    UpdateModemButtons(dialog);
}

// Dials the chosen number (or the found game); true when a game was joined.
bool ConnectModem(_CTRL* dialog) {
    _CTRL* list = DlgFindControl(dialog, kModemListId);
    if (!list || list->list.selection == kListNoSelection || list->list.selection >= list->list.count)
        return false;
    std::string number;
    // A found game is joined by its name in place of a number, as its row has no book entry behind
    // it.
    if (gFound.found)
        number = gFound.name;
    else if (auto* node = reinterpret_cast<_PHONENUMBER*>(list->list.itemData[list->list.selection]))
        number = node->number;
    if (!StartModemDial(number.c_str()))
        return false;
    gStatusDialog = GluLoadScreenDialog(kStatusDialog);
    GluOpenPopup = gStatusDialog;
    GluPopupCloseResult = kStatusCancelId;
    DlgRunModal(gStatusDialog, ModemStatusProc);
    // Cancel can close the dialog while the worker still runs; joining it first makes the snapshot
    // read below final.
    FinishModemDial();
    const ModemDialSnapshot result = ModemDialState();
    if (result.joined)
        return AdoptJoinedGame(ModemDialPlayer());
    // A failure is reported only while the program is still on one of these two screens, and text
    // 0 shows nothing.
    if (GlueScreenId == kGlueModem || GlueScreenId == kGlueDirect)
        if (const uint32_t text = ModemDialErrorText(result.error))
            GluPopupOk(GlueString(text));
    return false;
}

uint32_t ModemScreenProc(_CTRL* dialog, _EVENT* event) {
    if (event->type != uint16_t(EventType::UserMessage))
        return DlgDialogProc(dialog, event);
    switch (event->code) {
        case kMsgOpen: {
            static const CtrlProc kHandlers[kModemControlCount] = {
                nullptr,
                nullptr,
                nullptr,
                nullptr,
                DlgCloseButtonProc,
                DlgCloseButtonProc,
                DlgCloseButtonProc,
                DlgCloseButtonProc,
                DlgCloseButtonProc,
                nullptr,
                nullptr,
                nullptr,
                nullptr,
            };
            GluPrepareDialog(kHandlers, dialog, std::size(kHandlers));
            GluSetupControlSlide(std::size(kSlides), kSlides, dialog, 0);
            return DlgDialogProc(dialog, event);
        }
        case kMsgOpened: {
            GluSetItemText(dialog, kModemNoteId, GlueString(kGlueModemNote));
            // Both buttons go off before the first poll, because that poll switches Connect on
            // when it finds a game.
            SetEnabled(dialog, kModemConnectId, false);
            SetEnabled(dialog, kModemDeleteId, false);
            PollModemGame(dialog, 0);
            if (!gFound.found) {
                gBook.Load();
                if (_CTRL* list = DlgFindControl(dialog, kModemListId))
                    FillPhoneList(list, nullptr);
                UpdateModemButtons(dialog);
            }
            GluActivateScreen(dialog);
            return DlgDialogProc(dialog, event);
        }
        case kMsgDestroy:
            DlgKillTimer(kPollTimer, dialog);
            // The rows may point at nodes that Save frees, so they are removed first.
            if (_CTRL* list = DlgFindControl(dialog, kModemListId))
                ListBoxClear(list);
            gBook.Save();
            return DlgDialogProc(dialog, event);
        case kMsgClick:
            switch (DlgResult) {
                case kModemConnectId:
                    if (!ConnectModem(dialog))
                        return 1;
                    // The status dialog ran in its own modal loop and changed DlgResult, so the id
                    // this screen ends with is set again.
                    DlgResult = kModemConnectId;
                    return GluStartControlSlide(dialog);
                case kModemCancelId:
                    // Leaving while a game is in view needs a confirmation; if the player
                    // declines, the screen stays open.
                    if (gFound.found && !GluPopupOkCancel(GlueString(kGlueFoundGameLeave)))
                        return 1;
                    DlgResult = kModemCancelId;
                    return GluStartControlSlide(dialog);
                case kModemAddId:
                    AddPhoneEntry(dialog);
                    return 1;
                case kModemDeleteId:
                    DeletePhoneEntry(dialog);
                    return 1;
                default:
                    return GluStartControlSlide(dialog);
            }
        default:
            return DlgDialogProc(dialog, event);
    }
}

} // namespace

// --- the phone book ------------------------------------------------------------

void PhoneBook::Load() {
    nodes_.clear();
    const std::string key = BookKey();
    for (uint32_t n = 0; n < kPhoneBookSize; ++n) {
        char value[kStoredValueSize] = {};
        // A missing value does not end the reading, since higher numbers may still be stored.
        if (!KRegLoadString(key.c_str(), BookValue(n).c_str(), 0, value, sizeof value))
            continue;
        // Split at the last slash: "Anna/5551234" gives the name "Anna" and the number "5551234".
        // The entry rules forbid a slash in either part, so typed entries split cleanly.
        const char* slash = std::strrchr(value, '/');
        if (!slash)
            continue; // no number to dial
        _PHONENUMBER node;
        const size_t nameLength = std::min<size_t>(size_t(slash - value), kPhoneNameChars);
        std::memcpy(node.name, value, nameLength);
        KStrCopy(node.number, slash + 1, sizeof node.number);
        BuildRowText(node);
        nodes_.push_back(node);
    }
}

// Live entries are written under 0, 1, 2 and so on without gaps, and the remaining values are
// removed. With five nodes, one of them marked deleted, values 0 to 3 are written and those from 4
// up are removed.
void PhoneBook::Save() {
    const std::string key = BookKey();
    uint32_t n = 0;
    for (const _PHONENUMBER& node : nodes_) {
        if (node.deleted || n >= kPhoneBookSize)
            continue;
        const std::string value = std::string(node.name) + "/" + node.number;
        KRegSaveString(key.c_str(), BookValue(n++).c_str(), 0, value.c_str());
    }
    for (; n < kPhoneBookSize; ++n)
        KRegDeleteValue(key.c_str(), BookValue(n).c_str(), 0);
    // Pointers obtained from Add or Live are dead after this.
    nodes_.clear();
}

_PHONENUMBER* PhoneBook::Add(const char* name, const char* number, bool (*confirmReplace)(const char* name)) {
    // Names match when they are equally long and differ at most in case: "Bob" and "BOB" are one
    // entry, "Bob" and "Bobby" are two. Nodes marked deleted are searched as well.
    auto same = std::find_if(nodes_.begin(), nodes_.end(), [&](const _PHONENUMBER& n) {
        return KStrLen(n.name) == KStrLen(name) && KStrCompareNoCaseN(n.name, name, kPhoneNameChars + 1) == 0;
    });
    if (same == nodes_.end() && LiveCount() >= kPhoneBookSize)
        return nullptr;
    // Only a live entry is asked about. A deleted one is replaced silently, and so is a live one
    // when confirmReplace is null.
    if (same != nodes_.end() && !same->deleted && confirmReplace && !confirmReplace(same->name))
        return nullptr;
    _PHONENUMBER node;
    KStrCopy(node.name, name, sizeof node.name);
    KStrCopy(node.number, number, sizeof node.number);
    BuildRowText(node);
    // The old node is erased only after the new one is filled, so name and number may point into
    // it.
    if (same != nodes_.end())
        nodes_.erase(same);
    // The newest entry comes first in the list and is saved as value 0. Adding to a std::list
    // moves no other node, so pointers to those stay valid.
    nodes_.push_front(node);
    return &nodes_.front();
}

// The node is marked, not erased, so the pointers held by the list rows stay valid; Save leaves
// marked nodes out.
void PhoneBook::Delete(_PHONENUMBER* node) {
    if (node)
        node->deleted = 1;
}

// The list returned is new, but its pointers lead into the book itself, in book order.
std::list<_PHONENUMBER*> PhoneBook::Live() {
    std::list<_PHONENUMBER*> live;
    for (_PHONENUMBER& n : nodes_)
        if (!n.deleted)
            live.push_back(&n);
    return live;
}

uint32_t PhoneBook::LiveCount() {
    return uint32_t(Live().size());
}

// The total is done plus left: with 30 done and 90 left, the bar shows 30 of 120. It is drawn 2
// inside each edge of the control, with the control's text, if it has one, on top.
void DrawModemProgress(_CTRL* bar, int32_t, int32_t, const GdsRect& clip) {
    const GdsRect inside = {int16_t(bar->left + 2), int16_t(bar->top + 2), int16_t(bar->right - 2),
                            int16_t(bar->bottom - 2)};
    const ModemDialSnapshot now = ModemDialState();
    DrawProgressBar(int32_t(now.done), int32_t(now.done + now.left), inside);
    if (!bar->text || !bar->text[0])
        return;
    TextFormat = kTextCentre | kTextNoVertical;
    DrawControlText(&clip, bar, 0, 0);
}

bool PhoneEntryCharAccepted(const char* text, uint32_t limit, char c) {
    // strchr matches the terminating zero too, so a zero character is refused here. The cast keeps
    // characters from 128 up from counting as negative and failing the control-code test.
    if (std::strchr(kForbiddenEntryChars, c) || uint8_t(c) < 32)
        return false;
    const size_t length = std::strlen(text);
    if (length == 0 && c == ' ')
        return false;
    // The limit counts the characters already there: with a limit of 20, a character passes at
    // length 19 and is refused at length 20.
    return length < limit;
}

// Tests each character against the ones before it, as if the text were being typed, so a leading
// space or one character too many fails the whole text. Null and empty fail as well.
bool PhoneEntryTextAccepted(const char* text, uint32_t limit) {
    if (!text || !text[0])
        return false;
    std::string typed;
    for (const char* p = text; *p; ++p) {
        if (!PhoneEntryCharAccepted(typed.c_str(), limit, *p))
            return false;
        typed += *p;
    }
    return true;
}

// --- the dial ------------------------------------------------------------------

ModemDialSnapshot ModemDialState() {
    host::LockGuard guard(Dial().lock);
    return Dial().shown;
}

// Stores one report as a whole under the lock, with a null text taken as empty. The finished,
// joined and error fields are left to DialWorker.
void ModemStatusCallback(const char* text, uint32_t done, uint32_t left, uint32_t, void (*cancel)()) {
    host::LockGuard guard(Dial().lock);
    KStrCopy(Dial().shown.text, text ? text : "", sizeof Dial().shown.text);
    Dial().shown.done = done;
    Dial().shown.left = left;
    Dial().shown.hasCancel = cancel != nullptr;
    Dial().cancel = cancel;
}

bool StartModemDial(const char* number) {
    // An earlier worker has to end first, or it could still write its outcome into the state
    // cleared below.
    FinishModemDial();
    {
        host::LockGuard guard(Dial().lock);
        Dial().shown = {};
        Dial().cancel = nullptr;
    }
    // The number is copied into the closure, so the caller's buffer need not outlive this call.
    // The context is read here, on the calling thread.
    Dial().worker = std::make_unique<host::Thread>(
        [n = std::string(number ? number : ""), context = KNetSelectedContext()] { DialWorker(n, context); });
    return Dial().worker->Joinable();
}

// Blocks until the worker returns. Without a worker it does nothing, so calling it twice does no
// harm.
void FinishModemDial() {
    if (Dial().worker)
        Dial().worker->Join();
    Dial().worker.reset();
}

uint32_t ModemDialPlayer() {
    host::LockGuard guard(Dial().lock);
    return Dial().player;
}

// The pointer is copied out and called after the lock is released, because a status report
// arriving during the call needs the same lock.
void CancelModemDial() {
    void (*cancel)() = nullptr;
    {
        host::LockGuard guard(Dial().lock);
        cancel = Dial().cancel;
    }
    if (cancel)
        cancel();
}

// Gives the number of a glue string, or 0 for no message: 1204 gives 80, and a code not listed
// here gives 81.
uint32_t ModemDialErrorText(uint32_t error) {
    switch (error) {
        case 54:
            return 79;
        case 1204:
            return 80;
        case 1222:
            return 78;
        case 1223:
            return 0; // cancelled: nothing is shown
        case 2250:
            return 77;
        case 0x85100079:
            return 76;
        default:
            return 81;
    }
}

// --- the device step -----------------------------------------------------------

bool CheckModemDevices(const PROGRAMDATA& program, const PLAYERDATA& player, const INTERFACEDATA& callbacks,
                       uint32_t providerId) {
    gDevices.clear();
    KNetEnumDevices(OnEnumDevice);
    if (gDevices.empty()) {
        // Only the modem provider treats an empty device list as a failure; the others go on
        // without this step.
        if (providerId != kProviderModem)
            return true;
        GluPopupOk(GlueString(kGlueNoModem));
        return false;
    }
    // A single device is taken without asking. The pointer leads into gDevices, so on this path
    // the vector is cleared only after the device has been started.
    const DeviceNode* device = gDevices.size() == 1 ? &gDevices[0] : ChooseDevice(providerId);
    if (!device) {
        gDevices.clear();
        return false;
    }
    // The caller's callbacks are const, so the status callback is put into a copy.
    INTERFACEDATA withStatus = callbacks;
    withStatus.size = KNET_INTERFACEDATA_SIZE;
    withStatus.words[KNET_INTERFACE_DIAL_STATUS_WORD] = reinterpret_cast<uintptr_t>(&ModemStatusCallback);
    {
        // The state of an earlier dial is wiped before the provider gets the callback, so it
        // cannot erase a new report.
        host::LockGuard guard(Dial().lock);
        Dial().shown = {};
        Dial().cancel = nullptr;
    }
    const bool started = KNetInitializeDevice(device->id, &program, &player, &withStatus, nullptr) == 1;
    gDevices.clear();
    if (!started)
        GluPopupOk(GlueString(kGlueDeviceFailed));
    return started;
}

void InstallModemDeviceStep() {
    SetNetDeviceStep(CheckModemDevices);
}

// ModemScreenProc lets Connect end the screen only once a game was joined, so it leads straight to
// the lobby.
uint32_t ModemScreenExit(int32_t control) {
    switch (control) {
        case kModemConnectId:
            return kGlueLobby;
        case kModemCancelId:
            return kGlueConnection;
        case kModemCreateId:
            return kGlueCreate;
        default:
            return kGlueMainMenu;
    }
}

void RunModemScreen() {
    _CTRL* dialog = GluLoadScreenDialog(kModemDialog);
    const int32_t result = DlgRunModal(dialog, ModemScreenProc);
    // A changed AppMode or a request to close all screens, made while the dialog ran, takes
    // priority over the control's own target.
    if (AppMode == kAppModeMenus && GlueScreenId != kGlueScreenCloseAll)
        GlueScreenId = ModemScreenExit(result);
    GluLeaveScreen();
}
