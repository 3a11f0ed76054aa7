// The campaign selection screens.
#include "glue/gluCmpgn.h"

#include "glue/gluError.h"
#include "glue/glues.h"
#include "glue/uiSingle.h"
#include "kavel/core/KMem.h"
#include "kavel/core/KStr.h"
#include "match/MatchStart.h"
#include "match/NetError.h"
#include "objects/SoundHooks.h"
#include "shell/appexi.h"
#include "shell/dlg/button.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/timer.h"
#include "shell/gds/picture.h"
#include "shell/modeloop.h"
#include "state/MatchShared.h"

namespace {

// Runs the base and expansion campaign selection screens through one routine, RunScreen, with a
// ScreenData holding what differs. It first reads the player's profile into gLocks, then runs the
// dialog modally and turns the control that closed it into the next glue screen. A race button's
// click goes through CampaignScreenActivate to ChooseCampaignRace, which asks for confirmation if
// the race is locked and then starts the campaign. The label timers and the click both read
// gLocks, so it must be filled before the dialog runs.
enum : int16_t {
    kLoadId = 5,
    kElthariId = 6,
    kOrvaniId = 7,
    kKrilId = 8,
    kBackId = 9,
    kCustomId = 10,
    kCustomSecondId = 11,
};
// Control ids of the label texts, used as lock words too: a nonzero lock word names the label to
// show for that race.
enum : int32_t { kLabelFirst = -10, kLabelSecond = -11, kLabelThird = -12 };
constexpr uint16_t kLabelTimer = 2;
constexpr uint32_t kLabelTickMs = 200;
constexpr uint32_t kMenuMusic = 22;
constexpr uint32_t kNetProfileProblem = 88;
constexpr GluSlideEntryDef kSlides[] = {{1, 0}, {3, 2}};

struct ScreenData {
    const char* resource;
    bool expansion;
    uint32_t confirmTexts[3]; // network strings by race (0 for a race never locked)
};
// CampaignLocksFor can lock races 0 and 2 here, and races 0 and 1 in the expansion; the race left
// open has text 0.
constexpr ScreenData kBase = {"rez\\gluCmpgn.bin", false, {141, 0, 142}};
constexpr ScreenData kExpansion = {"rez\\gluExpCmpgn.bin", true, {144, 143, 0}};

// Set by RunScreen before the dialog is loaded, since the open message picks the handlers by it.
const ScreenData* gScreen = &kBase;
CampaignLockWords gLocks = {};

// Race numbers run against the button order: ids 6, 7, 8 are races 2, 1, 0.
uint32_t RaceOfButton(int16_t id) {
    switch (id) {
        case kElthariId:
            return 2;
        case kOrvaniId:
            return 1;
        default:
            return 0;
    }
}

// While the pointer rests on a locked race button its label shows.
void LockLabelTimer(_CTRL* button, uint16_t) {
    // Within one screen no two locked races get the same label, so the buttons' timers never fight
    // over one text.
    const int32_t label = gLocks[RaceOfButton(button->id)];
    if (label == 0)
        return;
    _CTRL* text = DlgFindControl(button, int16_t(label));
    if (!text)
        return;
    // A disabled button counts as not hovered, so its label goes away. Show and hide are called
    // only on a change, not on each 200 ms tick.
    const bool hovered = (button->flags & kCtrlHover) && !(button->flags & kCtrlDisabled);
    const bool shown = text->flags & kCtrlVisible;
    if (hovered && !shown)
        CtrlShow(text);
    else if (!hovered && shown)
        CtrlHide(text);
}

uint32_t RaceButtonProc(_CTRL* button, _EVENT* event) {
    const auto type = EventType(event->type);
    // Swallows presses on a disabled button before the closing handler can see them.
    if ((type == EventType::LeftDown || type == EventType::LeftDoubleClick) &&
        (button->flags & kCtrlDisabled))
        return 1;
    if (type == EventType::UserMessage && event->code == kMsgOpened)
        DlgSetTimer(kLabelTimer, button, kLabelTickMs, LockLabelTimer);
    if (type == EventType::UserMessage && event->code == kMsgDestroy)
        DlgKillTimer(kLabelTimer, button);
    return DlgCloseButtonProc(button, event);
}

// Base game: Kril and Elthari may be locked; expansion: Orvani and Kril.
const CtrlProc* Handlers(bool expansion) {
    // Entry k belongs to control id k + 1: entry 5 is id 6 (Elthari), entry 7 is id 8 (Kril).
    static const CtrlProc kBaseHandlers[] = {nullptr,
                                             nullptr,
                                             nullptr,
                                             nullptr,
                                             DlgCloseButtonProc,
                                             RaceButtonProc,
                                             DlgCloseButtonProc,
                                             RaceButtonProc,
                                             DlgCloseButtonProc,
                                             DlgCloseButtonProc,
                                             DlgCloseButtonProc};
    static const CtrlProc kExpansionHandlers[] = {nullptr,
                                                  nullptr,
                                                  nullptr,
                                                  nullptr,
                                                  DlgCloseButtonProc,
                                                  DlgCloseButtonProc,
                                                  RaceButtonProc,
                                                  RaceButtonProc,
                                                  DlgCloseButtonProc,
                                                  DlgCloseButtonProc,
                                                  DlgCloseButtonProc};
    return expansion ? kExpansionHandlers : kBaseHandlers;
}
// Must equal the length of both handler tables.
constexpr uint32_t kHandlerCount = 11;

uint32_t CampaignScreenActivate(_CTRL* dialog) {
    // Copied before the confirmation popup can run, because the popup may overwrite DlgResult and
    // RunScreen's exit depends on it.
    const int32_t control = DlgResult;
    if (control == kElthariId || control == kOrvaniId || control == kKrilId) {
        if (!ChooseCampaignRace(RaceOfButton(int16_t(control)), gScreen->expansion))
            return 1;        // the screen stays
        DlgResult = control; // a popup may have changed it
    }
    return GluStartControlSlide(dialog);
}

uint32_t CampaignScreenProc(_CTRL* dialog, _EVENT* event) {
    if (event->type != uint16_t(EventType::UserMessage))
        return DlgDialogProc(dialog, event);
    switch (event->code) {
        case kMsgOpened: {
            GluActivateScreen(dialog);
            // The hook may be unset; the screen then opens without starting music.
            if (const auto play = SoundHooksInUse().playMusicTrack)
                play(kMenuMusic);
            return DlgDialogProc(dialog, event);
        }
        case kMsgClick:
            return CampaignScreenActivate(dialog);
        case kMsgOpen:
            GluPrepareDialog(Handlers(gScreen->expansion), dialog, kHandlerCount);
            GluSetupControlSlide(std::size(kSlides), kSlides, dialog, 0);
            return DlgDialogProc(dialog, event);
        default:
            return DlgDialogProc(dialog, event);
    }
}

void RunScreen(const ScreenData& screen) {
    gScreen = &screen;
    SinglePlayerStartPending = false;
    MultiplayerGame = false;
    ReadCampaignLocks(screen.expansion);
    _CTRL* dialog = GluLoadScreenDialog(screen.resource);
    // Labels start hidden; LockLabelTimer shows one when its locked button is hovered.
    for (const int16_t label : {int16_t(kLabelFirst), int16_t(kLabelSecond), int16_t(kLabelThird)})
        if (_CTRL* text = DlgFindControl(dialog, label))
            text->flags &= ~kCtrlVisible;
    const int32_t result = DlgRunModal(dialog, CampaignScreenProc);
    // If the mode has left the menus or all screens are closing, the target already set must
    // survive, so the result is dropped.
    if (AppMode == kAppModeMenus && GlueScreenId != kGlueScreenCloseAll)
        GlueScreenId = CampaignScreenExit(result);
    GluLeaveScreen();
}

} // namespace

CampaignLockWords CampaignLocksFor(const PlayerProfile& profile, bool expansion) {
    CampaignLockWords locks = {};
    if (!expansion) {
        const auto& p = profile.progress;
        // A race that has progress of its own is never locked. A new profile (all 0) gives locks
        // {-10, 0, -11}. Once p[1] reaches 12, race 0 opens and race 2 moves to the third label
        // until p[0] reaches 22.
        if (p[1] < 12 && p[0] == 0)
            locks[0] = kLabelFirst;
        if (p[2] == 0 && p[1] < 12)
            locks[2] = kLabelSecond;
        else if (p[2] == 0 && p[0] < 22)
            locks[2] = kLabelThird;
    } else {
        const auto& e = profile.expansionProgress;
        // The same scheme with other races and limits: e = {0, 45, 41} opens race 1, as 41 >= 40,
        // but keeps race 0 locked with the third label, as 45 < 49.
        if (e[2] < 40 && e[1] == 0)
            locks[1] = kLabelFirst;
        if (e[0] == 0 && e[2] < 40)
            locks[0] = kLabelSecond;
        else if (e[0] == 0 && e[1] < 49)
            locks[0] = kLabelThird;
    }
    return locks;
}

const CampaignLockWords& CampaignLocks() {
    return gLocks;
}

void ReadCampaignLocks(bool expansion) {
    // Cleared first, so a profile that can't be loaded leaves every race open.
    gLocks = {};
    PlayerProfile profile;
    if (LoadPlayerProfile(profile, LocalPlayerName)) {
        gLocks = CampaignLocksFor(profile, expansion);
        return;
    }
    // Stays silent for the default name and when a fatal network error has already been shown.
    if (!LocalNameIsDefault() && !FatalNetErrorShown)
        ShowNetworkError(0, nullptr, nullptr, kNetProfileProblem);
}

uint32_t CampaignScreenExit(int32_t control) {
    switch (control) {
        case kLoadId:
            return 13;
        case kElthariId:
            return 9;
        case kOrvaniId:
            return 7;
        case kKrilId:
            return 8;
        case kBackId:
            return kGlueLogin;
        case kCustomId:
            return 11;
        case kCustomSecondId:
            return 12;
        // Any other result, whatever closed the dialog, leads to the main menu.
        default:
            return kGlueMainMenu;
    }
}

uint32_t ChooseCampaignRace(uint32_t race, bool expansion) {
    const ScreenData& screen = expansion ? kExpansion : kBase;
    // A lock only asks: agreeing starts the race all the same. The race indexes the arrays
    // unchecked and must be 0..2, and gLocks must have been read for the same expansion value.
    if (gLocks[race] != 0 && !GluErrorOkCancel(GetNetworkString(screen.confirmTexts[race])))
        return 0;
    // Set only after the player agreed, so a refusal leaves the game kind as it was.
    ExpansionGame = expansion ? 1 : 0;
    // A result of 0 keeps the selection screen open, just as a refusal does.
    return StartCampaign(race);
}

void RunCampaignScreen() {
    RunScreen(kBase);
}

void RunExpCampaignScreen() {
    RunScreen(kExpansion);
}
