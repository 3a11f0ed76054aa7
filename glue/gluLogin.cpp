// The login screen.
#include "glue/gluLogin.h"

#include "glue/gluPopup.h"
#include "glue/glues.h"
#include "glue/uiSingle.h"
#include "host/HostPath.h"
#include "kavel/core/KMem.h"
#include "kavel/core/KStr.h"
#include "match/MatchSession.h"
#include "match/NetError.h"
#include "match/NetSession.h"
#include "match/SavedGameFolders.h"
#include "shell/appexi.h"
#include "shell/dlg/button.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/lbox.h"
#include "shell/dlg/timer.h"
#include "shell/gds/picture.h"
#include "shell/modeloop.h"
#include "shell/shellutil.h"
#include "state/MatchShared.h"

#include <string>

namespace {

// Lets the player choose, create or delete a profile, and picks the screen that follows. When the
// dialog has opened, the screen handler reads the profiles into gProfiles, and the list handler
// turns them into rows in the same order. From then on a row number is also an index into
// gProfiles, so creating and deleting must change both alike. OK copies the chosen name to
// LocalPlayerName before the dialog closes, and the runner maps the closing button to the next
// screen.
enum : int16_t { kOkId = 4, kCancelId = 5, kNewId = 6, kDeleteId = 7, kListId = 8 };
// Fires once after the screen opens without profiles and asks for a first name.
constexpr uint16_t kNewProfileTimer = 87;
constexpr uint32_t kNewProfileDelayMs = 50;
// Numbers of two separate string tables: the kGlue ones go to GlueString, the kNet ones to
// GetNetworkString.
enum : uint32_t {
    kGlueNewName = 23,
    kGlueDeleteAsk = 24,
    kGlueNameExists = 25,
    kGlueTooMany = 26,
    kGlueCreateFailed = 27,
    kNetNameRefused = 6,
    kNetNameCharacters = 17,
};
constexpr const char* kLoginDialog = "rez\\gluLogin.bin";
constexpr GluSlideEntryDef kSlides[] = {{1, 0}, {2, 3}, {3, 2}};

std::vector<PlayerProfile> gProfiles;
// Set when the list gets its open message and reset by the runner before and after the dialog; the
// screen handler reaches the list through it.
_CTRL* gListBox = nullptr;

void SetEnabled(_CTRL* dialog, int16_t id, bool enabled) {
    if (_CTRL* c = DlgFindControl(dialog, id))
        enabled ? CtrlEnable(c) : CtrlDisable(c);
}

// OK and Delete need a profile to act on, so both follow the selection. The test for an empty
// vector also covers a selection left over after the last profile has gone.
void UpdateProfileButtons(_CTRL* list) {
    const bool selected = list->list.selection != kListNoSelection && !gProfiles.empty();
    SetEnabled(list, kDeleteId, selected);
    SetEnabled(list, kOkId, selected);
}

// Expects gProfiles to be filled already. Both buttons start disabled and come on through the
// selection of row 0, so they stay off when there are no profiles.
void FillProfileList(_CTRL* list) {
    SetEnabled(list, kDeleteId, false);
    SetEnabled(list, kOkId, false);
    list->flags |= kListSuspended;
    for (const PlayerProfile& profile : gProfiles)
        ListBoxAddString(profile.name, list, 0);
    list->flags &= ~kListSuspended;
    ListBoxUpdateLayout(list);
    if (list->list.count > 0) {
        // Goes through ProfileListProc, which updates the buttons as it does for a selection by
        // the player.
        CtrlSendUserMsg(kMsgSetValue, 0, list);
        ListBoxSelect(0, list);
    }
}

uint32_t ProfileListProc(_CTRL* list, _EVENT* event) {
    if (event->type == uint16_t(EventType::UserMessage)) {
        switch (event->code) {
            case kMsgOpened:
                FillProfileList(list);
                break;
            case kMsgDestroy:
                ListBoxClear(list);
                break;
            case kMsgOpen:
                list->flags |= kCtrlNoFocusOutline;
                gListBox = list;
                break;
            case kMsgSetValue: {
                // The list box must store the new selection before the buttons are set from it.
                const uint32_t taken = ListBoxProc(list, event);
                UpdateProfileButtons(list);
                return taken;
            }
            default:
                break;
        }
    }
    return ListBoxProc(list, event);
}

// Copies the chosen profile's name to LocalPlayerName. Without a valid row it returns false and
// leaves the name as it was, and the screen stays open.
bool SelectProfile(_CTRL* list) {
    const uint8_t row = list->list.selection;
    if (row == kListNoSelection || row >= gProfiles.size())
        return false;
    KStrCopy(LocalPlayerName, gProfiles[row].name, kLocalPlayerNameSize);
    return true;
}

// Each check ends with its own message and changes nothing. The limit is tested before the player
// is asked for a name, and the list changes only after CreateProfile has succeeded.
void NewProfile(_CTRL* list) {
    if (list->list.count >= kMaxProfiles) {
        GluPopupOk(GlueString(kGlueTooMany));
        return;
    }
    char name[kProfileNameBytes] = {};
    if (!GluPopupEdit(GlueString(kGlueNewName), name, sizeof name, GetNetworkString(kNetNameCharacters)))
        return;
    if (IsInvalidFileName(kProfileNameBytes, name, false)) {
        GluPopupOk(GetNetworkString(kNetNameRefused));
        return;
    }
    if (ProfileNameExists(gProfiles, name)) {
        GluPopupOk(GlueString(kGlueNameExists));
        return;
    }
    PlayerProfile profile;
    if (!CreateProfile(profile, name)) {
        GluPopupOk(GlueString(kGlueCreateFailed));
        return;
    }
    // One row number serves both the vector and the control, which keeps them parallel.
    const uint32_t row = InsertProfileSorted(gProfiles, profile);
    ListBoxInsertItem(profile.name, list, row, kItemOwnsText);
    ListBoxSelect(row, list);
    // The buttons are off if this is the first profile, so they are switched on here.
    SetEnabled(list, kDeleteId, true);
    SetEnabled(list, kOkId, true);
}

void DeleteSelectedProfile(_CTRL* list) {
    const uint8_t row = list->list.selection;
    if (row == kListNoSelection || row >= gProfiles.size())
        return;
    if (!GluPopupOkCancel(GlueString(kGlueDeleteAsk)))
        return;
    // The file goes first; row and entry are removed only when that worked, so the list does not
    // lose a profile that still exists.
    if (!DeleteProfileAndSaves(gProfiles[row].name))
        return; // the row stays
    ListBoxDeleteItem(row, list);
    gProfiles.erase(gProfiles.begin() + row);
    if (!gProfiles.empty())
        ListBoxSelect(row < gProfiles.size() ? row : uint32_t(gProfiles.size() - 1), list);
    else
        ListBoxSelect(kListNoSelection, list);
    UpdateProfileButtons(list);
}

uint32_t LoginScreenProc(_CTRL* dialog, _EVENT* event) {
    if (event->type != uint16_t(EventType::UserMessage))
        return DlgDialogProc(dialog, event);
    switch (event->code) {
        case kMsgOpened:
            gProfiles = ListProfilesOldestFirst();
            // The name popup is put off by a timer, so that this message is finished and the
            // screen activated before it opens.
            if (gProfiles.empty())
                DlgSetTimer(kNewProfileTimer, dialog, kNewProfileDelayMs, nullptr);
            GluActivateScreen(dialog);
            return DlgDialogProc(dialog, event);
        case kMsgDestroy:
            gProfiles.clear();
            return DlgDialogProc(dialog, event);
        case kMsgClick:
            switch (DlgResult) {
                case kOkId:
                    // The name has to be taken over before the slide starts, since gProfiles is
                    // emptied when the dialog is destroyed.
                    if (!gListBox || !SelectProfile(gListBox))
                        return 1;
                    return GluStartControlSlide(dialog);
                case kNewId:
                    if (gListBox)
                        NewProfile(gListBox);
                    return 1;
                case kDeleteId:
                    if (gListBox)
                        DeleteSelectedProfile(gListBox);
                    return 1;
                default:
                    return GluStartControlSlide(dialog);
            }
        case kMsgTimer:
            if (event->param == kNewProfileTimer) {
                // Stopped before the popup opens, so that it cannot fire again while the player is
                // typing.
                DlgKillTimer(kNewProfileTimer, dialog);
                if (gListBox)
                    NewProfile(gListBox);
                return 1;
            }
            return DlgDialogProc(dialog, event);
        case kMsgOpen: {
            // Index plus one is the control id: OK to Delete (4 to 7) are closing buttons and
            // index 7 is the list (id 8).
            static const CtrlProc kHandlers[] = {nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 DlgCloseButtonProc,
                                                 DlgCloseButtonProc,
                                                 DlgCloseButtonProc,
                                                 DlgCloseButtonProc,
                                                 ProfileListProc,
                                                 StaticTextProc};
            GluPrepareDialog(kHandlers, dialog, std::size(kHandlers));
            GluSetupControlSlide(std::size(kSlides), kSlides, dialog, 0);
            return DlgDialogProc(dialog, event);
        }
        default:
            return DlgDialogProc(dialog, event);
    }
}

// Deletes the saved games of a single-player profile: "save\\<name>\\"
// beside the program and in the user folder.
void DeleteSavedGamesOf(const char* name) {
    const std::string folder = std::string("save/") + name + "/";
    // Only saves with the active edition's extension are looked for. For a profile "Ann" the
    // search covers "save/Ann/" under both base folders.
    const std::string extension = ExpansionGame ? ".snx" : ".sng";
    for (const std::string& base : {host::UserDir(), host::ProgramDir()})
        FindFilesRecursive(base + folder, extension, false, [](const std::string& path) {
            host::DeleteFileAt(path);
            return true;
        });
}

} // namespace

std::vector<PlayerProfile> ListProfilesOldestFirst() {
    std::vector<PlayerProfile> list;
    EnumerateProfiles([&](const PlayerProfile& profile) {
        // Takes only profiles of the current kind, single-player or multiplayer. Once kMaxProfiles
        // are in the list, further ones are left out in the order they are reported, regardless of
        // age.
        if (list.size() < kMaxProfiles && profile.multiplayer == (MultiplayerGame ? 1 : 0))
            InsertProfileSorted(list, profile);
    });
    return list;
}

uint32_t InsertProfileSorted(std::vector<PlayerProfile>& list, const PlayerProfile& profile) {
    uint32_t row = 0;
    // Equal times count as older, so a new entry goes behind its equals. With times 10, 20, 20, 30
    // a profile of time 20 gets row 3.
    while (row < list.size() && list[row].created <= profile.created)
        ++row;
    list.insert(list.begin() + row, profile);
    return row;
}

bool ProfileNameExists(const std::vector<PlayerProfile>& list, const char* name) {
    for (const PlayerProfile& p : list)
        if (KStrLen(p.name) == KStrLen(name) && KStrCompareNoCaseN(p.name, name, KStrLen(name)) == 0)
            return true;
    return false;
}

bool DeleteProfileAndSaves(const char* name) {
    // If the profile file cannot be deleted, the saves are left untouched too. Multiplayer
    // profiles have no saves removed.
    if (!DeleteProfileFile(name))
        return false;
    if (!MultiplayerGame)
        DeleteSavedGamesOf(name);
    return true;
}

uint32_t ProviderScreenAfterLogin(uint32_t providerId) {
    // The modem and the cable have no game list; others list the games.
    if (providerId == KNetFourCC("MODM") || providerId == KNetFourCC("MDMX"))
        return kGlueModem;
    if (providerId == KNetFourCC("SCBL"))
        return kGlueDirect;
    return kGlueJoin;
}

// Chooses the next screen and, on Cancel, also closes the network provider, so it should run once
// per visit. Any control other than OK and Cancel leads to the main menu.
uint32_t LoginScreenExit(int32_t control) {
    if (control == kOkId) {
        if (!MultiplayerGame)
            return ExpansionGame ? kGlueExpCampaign : kGlueCampaign;
        return ProviderScreenAfterLogin(NetProviderId);
    }
    if (control == kCancelId) {
        CloseNetProvider(0);
        return MultiplayerGame ? kGlueConnection : kGlueMainMenu;
    }
    return kGlueMainMenu;
}

void RunLoginScreen() {
    _CTRL* dialog = GluLoadScreenDialog(kLoginDialog);
    gListBox = nullptr;
    const int32_t result = DlgRunModal(dialog, LoginScreenProc);
    gListBox = nullptr;
    // Skipped when the program has left the menus or all screens are to close. Then the exit's
    // side effect, closing the provider on Cancel, does not happen either.
    if (AppMode == kAppModeMenus && GlueScreenId != kGlueScreenCloseAll)
        GlueScreenId = LoginScreenExit(result);
    GluLeaveScreen();
}
