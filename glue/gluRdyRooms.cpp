// The race briefing rooms' shared runner and handler, and the campaign
// cinematics with their lead-ins.
#include "glue/gluRdyRooms.h"

#include "glue/credits.h"
#include "glue/gluBrfPort.h"
#include "glue/gluRdy.h"
#include "glue/glues.h"
#include "glue/uiSingle.h"
#include "match/NetSession.h"
#include "objects/SoundHooks.h"
#include "shell/cinematic.h"
#include "shell/dlg/button.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/flc.h"
#include "shell/modeloop.h"
#include "state/MatchShared.h"

#include <array>
#include <iterator>

namespace {

// The array and the count handed to GluSetupControlSlide share one constant, so an entry added or
// removed needs that constant changed too; with too few entries, zeroed ones would be passed on.
constexpr GluSlideEntryDef kSlides[kBriefingRoomSlideCount] = {{5, 3},  {6, 0},  {7, 3}, {9, 0},
                                                               {10, 0}, {11, 2}, {12, 2}};

struct LeadIn {
    uint32_t cinematic, leadIn;
};
constexpr LeadIn kLeadIns[] = {{6, 2},   {7, 3},   {8, 4},   {9, 5},   {14, 10},
                               {15, 11}, {16, 12}, {20, 17}, {21, 18}, {22, 19}};

// The tables are indexed by control id minus one: id 13 sits at index 12 and id 20 fills the last
// of the 20 places, so a higher id needs a larger kBriefingRoomHandlerCount. Both tables are
// static, so the returned pointer stays valid after the call.
const CtrlProc* Handlers(const BriefingRoomVariant& room) {
    static const auto make = [](bool passive) {
        std::array<CtrlProc, kBriefingRoomHandlerCount> h{};
        if (passive)
            h[0] = FlcPassiveProc;
        h[kBriefingStartId - 1] = FlcProc;
        h[kBriefingCancelId - 1] = DlgCloseButtonProc;
        for (uint32_t slot = 0; slot < kBriefingPortraitSlots; ++slot)
            h[kBriefingFirstPortraitId - 1 + slot] = BriefingPortraitProc;
        h[kBriefingSkipId - 1] = DlgCloseButtonProc;
        h[kBriefingReplayId - 1] = DlgCloseButtonProc;
        return h;
    };
    static const std::array<CtrlProc, kBriefingRoomHandlerCount> kPlain = make(false), kPassive = make(true);
    return room.passiveControl1 ? kPassive.data() : kPlain.data();
}

// Either hook may be unset and is then skipped; the fade is requested before the new track.
void FadeMusicTo(uint32_t track) {
    if (const auto fade = SoundHooksInUse().stopMusicWithFade)
        fade();
    if (const auto play = SoundHooksInUse().playMusicTrack)
        play(track);
}

} // namespace

void ActOnBriefingRoomEnd(int32_t result) {
    switch (result) {
        case kBriefingCancelId:
            if (MultiplayerGame)
                GluScreenForProvider(NetProviderId);
            else
                GlueScreenId = ExpansionGame ? kGlueExpCampaign : kGlueCampaign;
            FadeMusicTo(kMenuMusicTrack);
            return;
        // CampaignContinue picks what follows; the main menu is set here only when it returns
        // false.
        case kBriefingSkipId:
            if (!CampaignContinue(1)) {
                GlueScreenId = kGlueMainMenu;
                AppMode = kAppModeMenus;
            }
            return;
        // Neither GlueScreenId nor AppMode is touched here, so whatever was set before the room
        // closed still decides what comes next.
        case kBriefingEndCloseAll:
            FadeMusicTo(kMenuMusicTrack);
            return;
        case kBriefingEndAllReady:
            AppMode = kAppModeStartMatch;
            return;
        default:
            GlueScreenId = kGlueMainMenu;
            FadeMusicTo(kMenuMusicTrack);
            return;
    }
}

void RunBriefingRoom(const BriefingRoomVariant& room, CtrlProc proc) {
    FadeMusicTo(room.music);
    MissionIntroText();
    // MissionIntroText can run long enough for the mode to change, so the room is given up before
    // any dialog is loaded; the room's music has been started by then.
    if (AppMode != kAppModeMenus)
        return;
    GluCurrentPaletteSet = -1;
    _CTRL* dialog = GluLoadScreenDialog(room.dialog);
    const int32_t result = DlgRunModal(dialog, proc);
    ActOnBriefingRoomEnd(result);
    GluLeaveScreen();
}

uint32_t BriefingRoomProc(const BriefingRoomVariant& room, _CTRL* dialog, _EVENT* event) {
    if (event->type != uint16_t(EventType::UserMessage))
        return DlgDialogProc(dialog, event);
    switch (event->code) {
        case kMsgOpened:
            GluActivateScreen(dialog);
            return DlgDialogProc(dialog, event);
        // The room's own teardown comes first because it still works on the dialog that
        // GluReleaseDialog then releases.
        case kMsgDestroy:
            BriefingRoomDestroy(dialog);
            GluReleaseDialog(dialog);
            return DlgDialogProc(dialog, event);
        // The result goes straight back, without the default handling that the other messages end
        // in.
        case kMsgClick:
            return BriefingRoomActivate(dialog);
        case kMsgOpen:
            BriefingRoomSetup(dialog);
            GluSetupControlSlide(kBriefingRoomSlideCount, kSlides, dialog, kBriefingRoomSlideDelayMs);
            GluPrepareDialog(Handlers(room), dialog, kBriefingRoomHandlerCount);
            return DlgDialogProc(dialog, event);
        case kMsgSlideDone:
            InitBriefingRoom(dialog);
            LoadPortraitPictures(room.frames, room.highlighted);
            return DlgDialogProc(dialog, event);
        default:
            return DlgDialogProc(dialog, event);
    }
}

uint32_t CinematicLeadIn(uint32_t n) {
    // Each cinematic appears once in the table, so the backward search finds the same entry a
    // forward one would.
    for (size_t i = std::size(kLeadIns); i-- > 0;)
        if (kLeadIns[i].cinematic == n)
            return kLeadIns[i].leadIn;
    return kCinematicNone;
}

int32_t PlayCampaignCinematic(uint32_t n) {
    int32_t result = -1;
    // The range check also keeps the "no lead-in" value from being played. For 6, cinematic 2
    // plays and then 6; if the program quits during 2, the result of 2 is what is returned.
    if (const uint32_t leadIn = CinematicLeadIn(n); leadIn < kCinematicCount)
        result = PlayCinematic(leadIn) ? 1 : 0;
    if (AppMode != kAppModeQuit && n < kCinematicCount)
        result = PlayCinematic(n) ? 1 : 0;
    return result;
}
