// The lobby's player-slot panel (see the header).
#include "glue/LobbySlotPanel.h"

#include "glue/LobbyScreen.h"
#include "glue/LobbySlotMenus.h"
#include "glue/glues.h"
#include "host/HostAssert.h"
#include "kavel/core/KMem.h"
#include "kavel/core/KStr.h"
#include "kavel/net/KNet.h"
#include "kavel/net/KNetGame.h"
#include "match/GameDescription.h"
#include "match/GameSetupSlots.h"
#include "match/LeagueSupport.h"
#include "match/LobbyCommandQueue.h"
#include "match/LobbyCommands.h"
#include "match/LobbyMessages.h"
#include "match/LobbyStates.h"
#include "match/NetError.h"
#include "match/PlayerForces.h"
#include "match/TurnBuffer.h"
#include "match/TurnPipeline.h"
#include "scenario/ScenarioReader.h"
#include "scenario/ScenarioSections.h"
#include "shell/dlg/combo.h"
#include "shell/dlg/ctrldraw.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/lbox.h"
#include "shell/dlg/skin.h"
#include "shell/dlg/timer.h"
#include "shell/gamedata.h"
#include "shell/gds/blit.h"
#include "shell/gds/effects.h"
#include "shell/gds/font.h"
#include "shell/gds/grp.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <utility>

// Lays the lobby's player slots out over a fixed array of rows and keeps each row's dialog
// controls in step with the shared slot table. InitSlotPanel must come first: it finds the
// controls, loads the icons, starts the timers and holds back showing until ShowSlotPanelControls.
// RefreshSlotPanel then assigns rows from the top and hides the leftovers, while each player row
// compares itself with its slot and refills its menus only on a change or a pending request. Two
// timers update the latency gauges and league marks between refreshes. LockSlotPanel disables the
// rows and stops both timers.
std::array<SlotPanelRow, kSlotPanelRows> SlotPanelRows{};
// While true, each player row counts as changed and refills its menus. RefreshSlotPanel clears it
// only after the last row is laid out, since the rows read it one by one.
bool LayoutChanged = false;
// Raised while a row is being laid out, when a map position move settles; RefreshSlotPanel answers
// with a second pass over all rows.
bool RelayoutRequested = false;
bool PanelLocked = false;
// While set, ShowRowControl only records that a control may be shown; ShowSlotPanelControls later
// shows the recorded ones.
bool PanelShowSuppressed = false;
uint32_t HeaderLockoutTurn = 0;
// The force of the local player's slot, set by LayoutMapForceRows; 0 stands for none, so a row
// with team 0 must not be matched against it.
uint8_t LocalForce = 0;
// Indexed by network player id, not by slot or row, so a reader has to check for 0 to 7 first.
// Both 0 and 100 mean that there is no progress to show.
std::array<uint32_t, 8> SlotDownloadPercent{};

namespace {

constexpr const char* kChatIconsFile = "glue\\chatroom\\iChat.grp";
constexpr uint16_t kLatencyTimer = 28;
constexpr uint16_t kStatsTimer = 29;
constexpr uint32_t kTimerPeriodMs = 400;
// Kept in a control's userValue just above the low byte, which holds the row index, so both fit in
// one value and RowOf must mask.
constexpr uintptr_t kMayShow = 0x100;
constexpr uint32_t kFlagHeaderLook = 0x10;
constexpr uint32_t kFlagHeaderSkin = 0x20000000;
constexpr uint32_t kFlagPressedLook = 0x80000000;
constexpr uint8_t kMapPositionsType = 15;
constexpr uint32_t kComputerOptionByte = 14;
constexpr uint32_t kFirstTeamNetworkString = 18;
constexpr uint32_t kFirstForceGlueString = 172;
constexpr uint32_t kForceNameChars = 29; // the 30-byte record with its end
constexpr uint32_t kStatsNameBytes = 73;
constexpr const char* kLeagueMark = "  L";
constexpr uint8_t kMarkerTextFormat = 33;
constexpr uint8_t kHeaderTextFormat = 17;
constexpr uint32_t kHeaderFrame = 53;
constexpr uint32_t kHeaderPressedFrame = 56;

void* gChatIcons = nullptr;
_CTRL* gDialog = nullptr;

// Leaves latencyMs untouched on failure, and the caller then keeps the gauge it has.
bool DefaultCaps(uint32_t netId, uint32_t& latencyMs) {
    NETCAPS caps{};
    caps.size = sizeof caps;
    if (!KNetGetPlayerCaps(netId, &caps))
        return false;
    latencyMs = caps.latencyMs;
    return true;
}

// The answer comes back through OnPlayerStatsReply, which finds the row again by the player's
// name.
bool DefaultServerCommand(const char* command) {
    return KNetSendServerCommand(command, OnPlayerStatsReply) != 0;
}

PlayerCapsReader gCaps = DefaultCaps;
ServerCommandSender gServerCommand = DefaultServerCommand;

uint8_t GameType() {
    return ScenarioSettings.gameOptions[0];
}

bool ComputersOffered() {
    const uint8_t option = ScenarioSettings.gameOptions[kComputerOptionByte];
    return option == 1 || option == 3;
}

bool MeleeStyle() {
    return GameTypeReplacesMapRules();
}

bool HeaderLockoutOver() {
    return TurnCounter >= HeaderLockoutTurn;
}

// ---- Row controls ----

void ShowRowControl(_CTRL* c) {
    if (!c)
        return;
    // The wish is recorded even while showing is suppressed; without the bit ShowSlotPanelControls
    // would pass the control over.
    c->userValue |= kMayShow;
    if (!PanelShowSuppressed)
        CtrlShow(c);
}

void HideRowControl(_CTRL* c) {
    if (!c)
        return;
    c->userValue &= ~kMayShow;
    CtrlHide(c);
}

void DisableRowControl(_CTRL* c) {
    if (c && !(c->flags & kCtrlDisabled))
        CtrlDisable(c);
}

bool MayShow(const _CTRL* c) {
    return (c->userValue & kMayShow) != 0;
}

SlotPanelRow* RowOf(const _CTRL* c) {
    // Spare controls carry 0xFF here, which is meant to lie outside the rows and so gives null.
    const uint32_t r = uint32_t(c->userValue & 0xFF);
    return r < kSlotPanelRows ? &SlotPanelRows[r] : nullptr;
}

// ---- Drawing ----

// Frame `frame` of a frame file with its top-left at (x, y), inside the
// clip; its width, 0 when the file has no such frame.
int32_t DrawGrpFrame(const void* grp, uint32_t frame, int32_t x, int32_t y, const GdsRect& clip) {
    _GDSBITMAP bitmap{};
    int16_t fx = 0, fy = 0;
    if (!grp || !GrpGetFrame(uint8_t(frame), &bitmap, grp, &fx, &fy, nullptr, nullptr))
        return 0;
    // Edges are inclusive: a bitmap 20 wide at x = 10 ends at 29. With the clip's left edge at 15,
    // drawing starts at 15 and the source offset is 15 - 10 = 5.
    const GdsRect drawn{int16_t(std::max<int32_t>(clip.left, x)), int16_t(std::max<int32_t>(clip.top, y)),
                        int16_t(std::min<int32_t>(clip.right, x + bitmap.width - 1)),
                        int16_t(std::min<int32_t>(clip.bottom, y + bitmap.height - 1))};
    // A frame wholly outside the clip gives crossed edges and is not drawn, but its width is still
    // returned.
    if (drawn.left <= drawn.right && drawn.top <= drawn.bottom)
        BlitWithEffect(drawn, bitmap, drawn.left - x, drawn.top - y, kCtrlFlagTransparent);
    return bitmap.width;
}

uint32_t GaugeFrameWidth() {
    return gChatIcons ? GrpFrameRef(gChatIcons, 5).width : 0;
}

void DrawLatencyIcons(_CTRL* c, int32_t, int32_t, const GdsRect& clip) {
    const SlotPanelRow* row = RowOf(c);
    if (!row)
        return;
    const LatencyIcons icons = LatencyGauge(row->latency);
    const int32_t width = int32_t(GaugeFrameWidth());
    for (uint32_t i = 0; i < icons.count; ++i)
        DrawGrpFrame(gChatIcons, icons.frame, c->left + int32_t(i) * width, c->top, clip);
}

void DrawSlotMarker(_CTRL* c, int32_t, int32_t, const GdsRect& clip) {
    const SlotPanelRow* row = RowOf(c);
    if (!row || (row->kind != kRowHuman && row->kind != kRowLocal) || !c->text || !c->text[0])
        return;
    TextFormat = kMarkerTextFormat;
    DrawControlText(&clip, c, 0, 0);
}

void DrawSlotHeader(_CTRL* c, int32_t, int32_t, const GdsRect& clip) {
    // A disabled header, or one without a loaded skin, gets its text alone.
    if (!(c->flags & kCtrlDisabled) && SkinGrp) {
        const uint32_t frame =
            c->flags & (kFlagPressedLook | kCtrlHover) ? kHeaderPressedFrame : kHeaderFrame;
        const GdsRect inside{std::max(clip.left, c->left), std::max(clip.top, c->top),
                             std::min(clip.right, c->right), std::min(clip.bottom, c->bottom)};
        // One bar over the header's width: the row's start frame, its
        // middle tiles and its end frame.
        DrawTiledColumn(inside, uint8_t(frame), SkinMetricOf(SkinMetric::TallRowWidth), c->left, c->top,
                        c->right - c->left + 1, kCtrlFlagTransparent);
    }
    TextFormat = kHeaderTextFormat;
    DrawControlText(&clip, c, 0, 0);
}

// ---- Handlers ----

uint32_t SlotMarkerProc(_CTRL* c, _EVENT* event) {
    if (event->type != uint16_t(EventType::UserMessage))
        return 0;
    // A show message to a control whose row wants it hidden is swallowed, otherwise showing the
    // whole dialog would reveal the controls of unused rows.
    if (event->code == kMsgShow && !MayShow(c))
        return 0;
    return DlgDefaultProc(event, c);
}

uint32_t SlotHeaderProc(_CTRL* c, _EVENT* event) {
    if (event->type == uint16_t(EventType::LeftDown)) {
        SlotPanelRow* row = RowOf(c);
        // Each left press on a header returns 1, even when no row or no joinable team stands
        // behind it, so it never reaches the static text handler below.
        if (!row)
            return 1;
        if (row->kind == kRowTeamHeader && IsTeamGame()) {
            // In a header row the race field holds the team or force number, which is what the
            // command and MarkSlotHeader take.
            QueueSetTeamCommand(row->race);
            MarkSlotHeader(kRowTeamHeader, row->race);
        } else if (row->kind == kRowForceHeader) {
            QueueSetForceCommand(row->race);
            MarkSlotHeader(kRowForceHeader, row->race);
        } else {
            return 1;
        }
        // Until this turn the pressed look stays on the chosen header and MarkOwnHeader does
        // nothing, which gives the command time to come back. With a latency of 2 at turn 100 the
        // lockout ends at turn 108.
        HeaderLockoutTurn = TurnCounter + 4 * TurnLatency;
        return 1;
    }
    if (event->type == uint16_t(EventType::UserMessage)) {
        if (event->code == kMsgShow && !MayShow(c))
            return 0;
        return DlgDefaultProc(event, c);
    }
    return CtrlProcs[size_t(CtrlType::LeftText)](c, event);
}

// ---- Rows ----

void MakeMarker(_CTRL* c) {
    // The same first control serves as header in one layout and as marker in the next, so the
    // header flags, handler and drawing are all taken back here.
    c->flags = (c->flags | kCtrlFontSmall) & ~(kFlagHeaderLook | kFlagHeaderSkin | kFlagPressedLook);
    c->proc = SlotMarkerProc;
    c->draw = DrawSlotMarker;
    CtrlMarkRedraw(c);
}

void ShowHeaderButton(SlotPanelRow& row, const char* text) {
    _CTRL* c = row.firstControl;
    // Right and bottom are inclusive, so the header is 184 pixels wide.
    c->right = int16_t(row.left + 183);
    // As tall as the skin's row frame, so that the bar keeps its bottom edge.
    c->bottom = int16_t(row.top + std::max<int32_t>(SkinMetricOf(SkinMetric::TallRowHeight), 18) - 1);
    c->flags |= kFlagHeaderLook | kFlagHeaderSkin;
    // The pressed look is dropped on each layout once the lockout is over; MarkOwnHeader puts it
    // back on the local player's own header when that player's row follows.
    if (HeaderLockoutOver())
        c->flags &= ~kFlagPressedLook;
    c->proc = SlotHeaderProc;
    c->draw = DrawSlotHeader;
    // The text is copied into the row because the control keeps only a pointer, and callers pass
    // temporary strings such as the result of ForceName.
    KStrCopy(row.text, text, sizeof row.text);
    c->text = row.text;
    ShowRowControl(c);
    if (!PanelLocked)
        CtrlEnable(c);
    CtrlMarkRedraw(c);
    HideRowControl(RowControl(row, 1));
    HideRowControl(RowControl(row, 2));
    HideRowControl(RowControl(row, 3));
}

void ShowTeamHeaderRow(SlotPanelRow& row, uint8_t team, bool computerTeam) {
    row.kind = kRowTeamHeader;
    row.race = team;
    // Eight is past the last slot and -1 is no network id, so code that looks up a player by these
    // fields skips the header.
    row.slot = 8;
    row.netId = -1;
    // Teams count from 1: team 1 takes network string 19, or glue string 173 in game type 15.
    const char* text = GameType() == kMapPositionsType ? GlueString(kFirstForceGlueString + team)
                                                       : GetNetworkString(kFirstTeamNetworkString + team);
    ShowHeaderButton(row, text ? text : "");
    if (computerTeam) {
        row.racePending = 0;
        if (GameType() != kMapPositionsType)
            row.firstControl->flags &= ~(kFlagHeaderLook | kFlagHeaderSkin);
    } else {
        // In a header row this field is not a race request: 1 marks a team not yet seen to be
        // occupied, and MarkTeamHeaderOccupied clears it.
        row.racePending = 1;
    }
}

// Works only on headers already laid out, so a team's header must take its row before the team's
// players do.
void MarkTeamHeaderOccupied(uint8_t team) {
    for (SlotPanelRow& row : SlotPanelRows)
        if (row.kind == kRowTeamHeader && row.race == team) {
            row.racePending = 0;
            if (row.firstControl)
                row.firstControl->flags &= ~(kFlagHeaderLook | kFlagPressedLook);
        }
}

// The kind a slot shows as.
uint32_t KindOfSlot(uint32_t slot) {
    const PlayerSlot& s = PlayerSlots[slot];
    switch (s.type) {
        case kSlotHuman:
            return int32_t(s.networkPlayerId) == LocalNetPlayerId ? kRowLocal : kRowHuman;
        case kSlotLobbyComputer:
            return kRowComputer;
        case kSlotOpen:
            return kRowOpen;
        default:
            // Each remaining type, type 9 among them, shows as closed.
            return kRowClosed;
    }
}

bool IsHumanKind(uint32_t kind) {
    return kind == kRowHuman || kind == kRowLocal;
}

// Changed means that the menus need refilling; pending means that a request of this row is still
// unanswered, which keeps its menus disabled and its requested values on show.
struct RowChange {
    bool changed = false;
    bool pending = false;
};

// Compares the row as last shown with its slot and settles the row's pending requests. It has to
// run before the caller copies the slot's name, kind or race into the row, or there would be no
// difference left to find.
RowChange CheckSlotRowChanged(uint32_t slot, SlotPanelRow& row, uint32_t kind) {
    RowChange r;
    r.changed = LayoutChanged;
    const PlayerSlot& s = PlayerSlots[slot];
    // The time limit for requests: once the lockout turn is reached, a pending request is given up
    // and the row returns to what the slot says.
    const bool expired = TurnCounter >= row.lockoutTurn;
    if (IsHumanKind(kind) && strcasecmp(s.name, row.text) != 0)
        r.changed = true;
    if (row.racePending && row.kind == kRowTeamHeader) {
        // headers keep racePending for their look; not a row of this kind
    }
    // A move settles when another name appears in the slot or the time limit passes. In game type
    // 15 it may affect other rows too, so a full second layout is requested.
    if (row.movePending) {
        if (strcasecmp(s.name, row.text) != 0 || expired) {
            r.changed = true;
            row.movePending = 0;
            if (GameType() == kMapPositionsType)
                RelayoutRequested = true;
        }
    }
    // With a request pending, the slot still showing the previous kind means no answer yet. For a
    // row going from open to closed, a slot still open keeps waiting, closed confirms it, and a
    // computer there also ends it because something else happened first.
    if (!row.kindPending) {
        if (kind != row.kind)
            r.changed = true;
    } else if (kind == row.kind || kind != row.previousKind || expired) {
        r.changed = true;
        row.kindPending = 0;
    }
    // The race follows the same three ways out as the kind: confirmed, overtaken by another value,
    // or out of time.
    if (!row.racePending) {
        if (s.race != row.race)
            r.changed = true;
    } else if (s.race == row.race || s.race != row.previousRace || expired) {
        r.changed = true;
        row.racePending = 0;
    }
    r.pending = row.kindPending || row.movePending || row.racePending;
    return r;
}

// The part of a row operation every player row shares: the changes, the
// row's fields from the slot when nothing is pending.
RowChange BeginPlayerRow(SlotPanelRow& row, uint32_t slot, uint32_t kind) {
    RowChange r = CheckSlotRowChanged(slot, row, kind);
    const uint32_t inLocal = row.team != 0 && row.team == LocalForce ? 1 : 0;
    if (inLocal != row.inLocalTeam)
        r.changed = true;
    row.inLocalTeam = inLocal;
    // While a request is pending the row keeps its requested kind and race; copying the slot now
    // would make the menus jump back to the old choice.
    if (!r.pending) {
        const PlayerSlot& s = PlayerSlots[slot];
        row.kind = kind;
        row.race = s.race;
        if (!IsHumanKind(kind))
            row.text[0] = 0;
    }
    return r;
}

bool RaceMenuEnabled(const SlotPanelRow& row, bool pending) {
    if (pending)
        return false;
    // Besides the own slot, a team game lets a player set races for rows of the local team.
    // Outside melee style the map's flag for the slot has the last word.
    const bool own = row.slot == LobbyLocalSlot() || (IsTeamGame() && row.inLocalTeam);
    return own && (MeleeStyle() || MapComputerSlotFlags[row.slot < 8 ? row.slot : 0]);
}

void ShowRaceMenu(SlotPanelRow& row, bool enabled, bool refill) {
    _CTRL* race = RowControl(row, 2);
    if (!race)
        return;
    // A replay's races are fixed, so the menu is hidden and not filled.
    if (ReplayPlayback) {
        HideRowControl(race);
        return;
    }
    if (refill)
        FillRaceMenu(race, row.race);
    ShowRowControl(race);
    CtrlSetEnabled(enabled && !PanelLocked, race);
}

void ShowSlotMenu(SlotPanelRow& row, const char* name, uint32_t code, bool enabled) {
    _CTRL* menu = RowControl(row, 1);
    if (!menu)
        return;
    // Row force and team are never both set by the layouts, and the menu takes whichever is
    // present. Filling comes first so that the disabling below has the last word.
    FillSlotMenu(menu, name, row.slot == LobbyLocalSlot(), row.force ? row.force : row.team, code);
    if (!enabled || PanelLocked)
        CtrlDisable(menu);
}

void MarkOwnHeader(const SlotPanelRow& row) {
    // During the lockout the header just clicked keeps the pressed look, even though the local
    // player's slot still belongs to the old team.
    if (!HeaderLockoutOver())
        return;
    if (row.force && !MeleeStyle() && row.force == LocalForce)
        MarkSlotHeader(kRowForceHeader, row.force);
    else if (IsTeamGame() && row.kind == kRowLocal)
        MarkSlotHeader(kRowTeamHeader, row.team);
}

void ShowHumanRow(SlotPanelRow& row, uint32_t slot) {
    const uint32_t kind = KindOfSlot(slot);
    const RowChange r = BeginPlayerRow(row, slot, kind);
    const PlayerSlot& s = PlayerSlots[slot];
    _CTRL* marker = row.firstControl;
    MakeMarker(marker);
    ShowRowControl(marker);
    // Copied only after BeginPlayerRow, which detects a new occupant by comparing the old text
    // with the slot's name.
    KStrCopy(row.text, s.name, sizeof row.text);
    if (r.changed || r.pending) {
        ShowSlotMenu(row, row.text, kSlotEntryOccupant, !r.pending);
        ShowRaceMenu(row, RaceMenuEnabled(row, r.pending), true);
    }
    // This clears the header's pressed look, so MarkOwnHeader must run after it to set the look
    // again for the local player's team.
    if (IsTeamGame())
        MarkTeamHeaderOccupied(row.team);
    MarkOwnHeader(row);
}

void ShowComputerRow(SlotPanelRow& row, uint32_t slot) {
    const RowChange r = BeginPlayerRow(row, slot, kRowComputer);
    HideRowControl(row.firstControl);
    if (r.changed || r.pending) {
        // Only the host may change a computer, only in melee style, and not while an earlier
        // change of the row is pending.
        const bool enabled = GameHost && MeleeStyle() && !r.pending;
        ShowSlotMenu(row, nullptr, kSlotEntryComputer, enabled);
        ShowRaceMenu(row, enabled, true);
    }
}

void ShowOpenOrClosedRow(SlotPanelRow& row, uint32_t slot, uint32_t kind, bool teamEmpty) {
    RowChange r = BeginPlayerRow(row, slot, kind);
    const uint32_t flags = teamEmpty ? kRowTeamEmpty : 0;
    // Whether a race menu is shown depends on the team being empty, so a change of that flag must
    // refill the row even if the slot itself is unchanged.
    if ((row.rowFlags & kRowTeamEmpty) != flags)
        r.changed = true;
    row.rowFlags = (row.rowFlags & ~kRowTeamEmpty) | flags;
    HideRowControl(row.firstControl);
    if (IsTeamGame() && kind == kRowClosed)
        MarkTeamHeaderOccupied(row.team);
    if (!(r.changed || r.pending))
        return;
    const bool enabled = GameHost && PlayerSlots[slot].type != 9 && !r.pending;
    ShowSlotMenu(row, nullptr, kind == kRowOpen ? kSlotEntryOpen : kSlotEntryClosed, enabled);
    _CTRL* race = RowControl(row, 2);
    // An open or closed slot has a race menu only in a team that already has a player or computer;
    // elsewhere there is no one to choose for.
    if (IsTeamGame() && !teamEmpty && !ReplayPlayback) {
        ShowRaceMenu(row, row.inLocalTeam && !r.pending, true);
    } else if (race) {
        CtrlDisable(race);
        HideRowControl(race);
    }
}

void ClearRow(SlotPanelRow& row) {
    row.kind = kRowUnused;
    row.slot = 0;
    row.netId = int32_t(PlayerSlots[0].networkPlayerId);
    for (uint32_t k = 0; k < 4; ++k)
        HideRowControl(RowControl(row, k));
}

// Open and closed slots do not count as members, so a team made of those alone is empty.
bool TeamIsEmpty(uint8_t team) {
    for (uint32_t s = 0; s < 8; ++s) {
        const PlayerSlot& slot = PlayerSlots[s];
        if (slot.force == team &&
            (slot.type == kSlotHuman || slot.type == kSlotComputer || slot.type == kSlotLobbyComputer))
            return false;
    }
    return true;
}

// Fills the rows from `next`; each player row counts against n.
struct Filler {
    uint32_t next = 0;
    uint32_t left = 0;
    // Headers use Take without lowering left. With n = 4 and two teams, four player rows and two
    // headers are laid out, six rows in all.
    bool Full() const { return next >= kSlotPanelRows || left == 0; }
    SlotPanelRow* Take() { return next < kSlotPanelRows ? &SlotPanelRows[next++] : nullptr; }
};

void PlayerRow(Filler& f, uint32_t slot, uint8_t team, uint8_t force, bool teamEmpty) {
    const PlayerSlot& s = PlayerSlots[slot];
    const uint8_t type = s.type;
    // Other types get no row, but kSlotComputer and type 9 can still make a team or force header
    // appear.
    if (type != kSlotHuman && type != kSlotOpen && type != kSlotClosed &&
        !(type == kSlotLobbyComputer && ComputersOffered()))
        return;
    if (f.Full())
        return;
    SlotPanelRow& row = *f.Take();
    --f.left;
    // The row's slot, team and force are set before the show methods run, because the change check
    // and the menus read them.
    row.slot = slot;
    row.netId = int32_t(s.networkPlayerId);
    row.team = team;
    row.force = force;
    if (type == kSlotHuman)
        ShowHumanRow(row, slot);
    else if (type == kSlotLobbyComputer)
        ShowComputerRow(row, slot);
    else
        ShowOpenOrClosedRow(row, slot, type == kSlotOpen ? kRowOpen : kRowClosed, teamEmpty);
}

bool StartsTeam(uint8_t type) {
    return type == kSlotComputer || type == kSlotHuman || type == kSlotLobbyComputer || type == kSlotOpen ||
           type == kSlotClosed || type == 9;
}

// The slots' forces are the teams of a team game (and the two sides of
// game type 15); a plain melee game's map may give its slots forces too,
// which stand for no team there.
bool TeamsShown() {
    return IsTeamGame() || GameType() == kMapPositionsType;
}

void LayoutReplayRows(Filler& f) {
    for (uint32_t s = 0; s < 8 && !f.Full(); ++s) {
        PlayerSlot& slot = PlayerSlots[s];
        // This writes to the shared slot table, not just to the rows: for a replay, whatever is
        // neither human nor closed becomes open.
        if (slot.type != kSlotHuman && slot.type != kSlotClosed)
            slot.type = kSlotOpen;
        PlayerRow(f, s, 0, 0, false);
    }
}

void LayoutSlotRows(uint32_t n) {
    Filler f{0, n};
    if (ReplayPlayback) {
        LayoutReplayRows(f);
    } else {
        uint8_t lastTeam = 0;
        bool teamEmpty = false;
        for (uint32_t s = 0; s < 8; ++s) {
            const PlayerSlot& slot = PlayerSlots[s];
            // A header appears when the force rises above the last one, so slots are expected in
            // ascending team order. Forces 1, 1, 2, 2 give header 1, two rows, header 2, two rows.
            // Outside team games and type 15 lastTeam stays 0 and the rows carry no team.
            if (TeamsShown() && slot.force && slot.force > lastTeam && StartsTeam(slot.type) &&
                f.next < kSlotPanelRows) {
                lastTeam = slot.force;
                ShowTeamHeaderRow(*f.Take(), lastTeam,
                                  slot.type == kSlotComputer || slot.type == kSlotLobbyComputer);
                // Worked out once at the header and handed to each of the team's rows that follow.
                teamEmpty = IsTeamGame() && TeamIsEmpty(lastTeam);
            }
            PlayerRow(f, s, lastTeam, 0, teamEmpty);
        }
    }
    while (f.next < kSlotPanelRows)
        ClearRow(*f.Take());
}

std::string ForceName(uint32_t force) {
    const char* name = nullptr;
    // The host reads the names from the map's own strings, other players from the lobby's copy.
    // Force 1 is at index 0.
    if (GameHost && force >= 1 && force <= 4)
        name = GetScenarioString(MapForceNames[force - 1]);
    else if (force >= 1 && force <= 4)
        name = LobbyForceNames[force - 1].data();
    std::string text;
    // Control characters are dropped and do not count towards the 29, and a null name gives an
    // empty text.
    for (const char* p = name; p && *p && text.size() < kForceNameChars; ++p)
        if (uint8_t(*p) >= 32)
            text += *p;
    return text;
}

void LayoutMapForceRows(uint32_t n) {
    const uint8_t local = LobbyLocalSlot();
    // Must be set before any row is laid out, since the rows compare their force with it to mark
    // the own header.
    LocalForce = local < 8 ? PlayerSlots[local].force : 0;
    Filler f{0, n};
    // Rows are grouped by force, not by slot order: slots 0 and 5 of force 1 come before slot 1 of
    // force 2. Slots with a force outside 1 to 4 get no row.
    for (uint8_t force = 1; force <= 4; ++force) {
        bool header = false;
        for (uint32_t s = 0; s < 8; ++s) {
            const PlayerSlot& slot = PlayerSlots[s];
            if (slot.force != force)
                continue;
            const uint8_t t = slot.type;
            if (!header && (t == kSlotHuman || t == kSlotLobbyComputer || t == kSlotOpen ||
                            t == kSlotClosed || t == 9)) {
                // With no row left for the header, the force's players are skipped as well.
                if (f.next >= kSlotPanelRows)
                    break;
                header = true;
                SlotPanelRow& row = *f.Take();
                row.kind = kRowForceHeader;
                row.race = force;
                row.slot = s;
                row.netId = int32_t(slot.networkPlayerId);
                ShowHeaderButton(row, ForceName(force).c_str());
            }
            PlayerRow(f, s, 0, force, false);
        }
    }
    // Rows left over from a longer earlier layout must be hidden, or they would go on showing
    // former players.
    while (f.next < kSlotPanelRows)
        ClearRow(*f.Take());
}

// A team game lays its teams over the slots one after another whatever
// places the map has, so its rows are the teams' slots; other games show
// as many player rows as the game takes players.
uint32_t RowsToFill() {
    if (LobbyResumingSavedGame() || ReplayPlayback)
        return 8;
    if (IsTeamGame())
        return TeamLayoutSlots();
    return NetGameDescription.maxPlayers;
}

void SetupRowControls(uint32_t r) {
    SlotPanelRow& row = SlotPanelRows[r];
    // 255 stands for no race yet, so a slot with any other race differs from the row at the first
    // layout and its menus get filled.
    row.race = 255;
    _CTRL* first = gDialog ? DlgFindControl(gDialog, int16_t(kSlotPanelFirstControl + 4 * r)) : nullptr;
    row.firstControl = first;
    if (!first)
        return;
    row.left = first->left;
    row.top = first->top;
    first->userValue = r;
    MakeMarker(first);
    const int16_t widths[] = {164, 100};
    for (uint32_t k = 0; k < 2; ++k) {
        _CTRL* c = RowControl(row, k + 1);
        if (!c)
            continue;
        c->userValue = r;
        c->right = int16_t(c->left + widths[k] - 1);
        c->bottom = int16_t(c->top + 24);
        c->proc = k == 0 ? SlotMenuProc : RaceMenuProc;
        // Controls start hidden and appear only through ShowRowControl, once a layout has given
        // the row a use.
        c->flags &= ~kCtrlVisible;
    }
    if (_CTRL* c = RowControl(row, 3)) {
        c->userValue = r;
        const FrameRef frame = gChatIcons ? GrpFrameRef(gChatIcons, 5) : FrameRef{};
        // Six frames wide, matching the most icons LatencyGauge returns.
        c->right = int16_t(c->left + 6 * frame.width - 1);
        c->bottom = int16_t(c->top + (frame.height ? frame.height : 1) - 1);
        c->draw = DrawLatencyIcons;
        c->proc = SlotMarkerProc;
        c->flags &= ~kCtrlVisible;
    }
}

void SetupSpareControls() {
    if (!gDialog)
        return;
    if (_CTRL* c = DlgFindControl(gDialog, 25)) {
        c->proc = SlotMarkerProc;
        // No row index, so RowOf finds nothing for these controls.
        c->userValue = 0xFF;
        c->flags &= ~kCtrlVisible;
    }
    for (int16_t id = 26; id <= 29; ++id)
        if (_CTRL* c = DlgFindControl(gDialog, id)) {
            c->userValue = 0xFF;
            c->right = int16_t(c->left + 159);
            c->bottom = int16_t(c->top + 15);
            c->proc = SlotMenuProc;
            c->flags &= ~kCtrlVisible;
        }
}

void LatencyTimer(_CTRL*, uint16_t) {
    RefreshLatencyIcons();
}

void StatsTimer(_CTRL*, uint16_t) {
    RefreshPlayerStats();
}

void SetMarkerText(SlotPanelRow& row, const char* text) {
    _CTRL* marker = row.firstControl;
    if (!marker)
        return;
    // The marker shows a percentage or the league mark from this one buffer, so the later writer
    // replaces the other.
    KStrCopy(row.percentText, text, sizeof row.percentText);
    marker->text = row.percentText;
    CtrlMarkRedraw(marker);
}

} // namespace

// The row's controls are found by id: a list box links its own scroll bar
// in after itself, so the dialog's order alone does not name them.
_CTRL* RowControl(const SlotPanelRow& row, uint32_t which) {
    _CTRL* first = row.firstControl;
    if (!first || which == 0)
        return first;
    return which < 4 ? DlgFindControl(first, int16_t(first->id + int16_t(which))) : nullptr;
}

LatencyIcons LatencyGauge(uint32_t latencyMs) {
    // One icon for each full 200 ms: 199 ms shows none, 450 ms gives 2 of frame 5, 650 ms gives 3
    // of frame 6, and 1400 ms gives 7, cut to 6 of frame 7.
    uint32_t c = latencyMs / 200;
    if (c == 0)
        return {};
    const uint32_t frame = c <= 2 ? 5 : c == 3 ? 6 : 7;
    return {std::min<uint32_t>(c, 6), frame};
}

// Null restores the default reader. The previous one is returned so that a caller can put it back.
PlayerCapsReader SetPlayerCapsReader(PlayerCapsReader reader) {
    const PlayerCapsReader previous = gCaps;
    gCaps = reader ? reader : DefaultCaps;
    return previous;
}

ServerCommandSender SetServerCommandSender(ServerCommandSender sender) {
    const ServerCommandSender previous = gServerCommand;
    gServerCommand = sender ? sender : DefaultServerCommand;
    return previous;
}

void InitSlotPanel(_CTRL* dialog) {
    gDialog = dialog;
    SlotPanelRows = {};
    SlotDownloadPercent = {};
    HeaderLockoutTurn = 0;
    PanelLocked = false;
    RelayoutRequested = false;
    LayoutChanged = false;
    PanelShowSuppressed = true;
    // Loaded before the rows are set up, because the gauges take their size from one of its
    // frames.
    if (!gChatIcons)
        gChatIcons = LoadDataFile(kChatIconsFile, nullptr, __FILE__, __LINE__);
    for (uint32_t r = 0; r < kSlotPanelRows; ++r)
        SetupRowControls(r);
    SetupSpareControls();
    if (dialog) {
        DlgSetTimer(kLatencyTimer, dialog, kTimerPeriodMs, LatencyTimer);
        DlgSetTimer(kStatsTimer, dialog, kTimerPeriodMs, StatsTimer);
    }
}

void ReleaseSlotPanel(_CTRL* dialog) {
    // Dropped first, as the rows hold pointers to controls of a dialog that is closing.
    SlotPanelRows = {};
    SlotDownloadPercent = {};
    if (gChatIcons)
        KMEM_FREE(gChatIcons);
    gChatIcons = nullptr;
    if (dialog) {
        DlgKillTimer(kLatencyTimer, dialog);
        DlgKillTimer(kStatsTimer, dialog);
    }
    gDialog = nullptr;
}

bool RefreshSlotPanel(_CTRL* dialog) {
    (void)dialog;
    const uint32_t n = RowsToFill();
    if (MeleeStyle() || ReplayPlayback)
        LayoutSlotRows(n);
    else
        LayoutMapForceRows(8);
    // A move that settled during the first pass may have changed rows already laid out, so all are
    // laid out again with LayoutChanged forcing their menus to refill.
    if (RelayoutRequested) {
        RelayoutRequested = false;
        LayoutChanged = true;
        LayoutSlotRows(n);
    }
    // Comes after the layout because it relies on the kind and network id each row has just
    // received.
    UpdateSlotDownloadText();
    // The layout may have filled or shown controls again, so the lock is applied anew on each
    // refresh.
    if (LobbyResumingSavedGame() || PanelLocked)
        LockSlotPanel(dialog);
    return std::exchange(LayoutChanged, false);
}

void ShowSlotPanelControls() {
    PanelShowSuppressed = false;
    // Makes the next refresh refill the menus of each player row it lays out.
    LayoutChanged = true;
    for (const SlotPanelRow& row : SlotPanelRows)
        for (uint32_t k = 0; k < 4; ++k)
            if (_CTRL* c = RowControl(row, k); c && MayShow(c))
                CtrlShow(c);
}

void DisableSlotHeaders() {
    for (const SlotPanelRow& row : SlotPanelRows) {
        if (row.kind < kRowTeamHeader || row.kind > 3)
            continue;
        DisableRowControl(RowControl(row, 0));
        DisableRowControl(RowControl(row, 1));
    }
}

void LockSlotPanel(_CTRL* dialog) {
    // An open list is closed before its menu is disabled, so that no choice can still be made from
    // it.
    if (OpenComboBox)
        ComboBoxCloseList(OpenComboBox);
    for (const SlotPanelRow& row : SlotPanelRows)
        for (uint32_t k = 0; k < 4; ++k)
            DisableRowControl(RowControl(row, k));
    if (dialog) {
        DlgKillTimer(kLatencyTimer, dialog);
        DlgKillTimer(kStatsTimer, dialog);
    }
    // The layout methods read this and leave headers and menus disabled on later refreshes;
    // InitSlotPanel clears it.
    PanelLocked = true;
}

void UpdateSlotDownloadText() {
    for (SlotPanelRow& row : SlotPanelRows) {
        if (!IsHumanKind(row.kind) || row.netId < 0 || row.netId > 7)
            continue;
        const uint32_t p = SlotDownloadPercent[size_t(row.netId)];
        _CTRL* marker = row.firstControl;
        if (p != 0 && p != 100) {
            ShowRowControl(marker);
            // The pointer comparison catches a marker whose text is not the percent buffer, such
            // as one that was a header and still points at the row's name.
            if (marker && (p != row.shownPercent || marker->text != row.percentText)) {
                row.shownPercent = uint8_t(p);
                char text[12];
                std::snprintf(text, sizeof text, "%3u", unsigned(p));
                SetMarkerText(row, text);
            }
        } else if (row.statsResult == 0) {
            // With no download running the marker is hidden, unless a stats result is there and
            // the league mark may need the place.
            HideRowControl(marker);
        }
    }
}

void MarkSlotHeader(uint32_t kind, uint32_t number) {
    for (const SlotPanelRow& row : SlotPanelRows)
        if (row.kind == kind && row.race == number && row.firstControl) {
            // Only sets the look; ShowHeaderButton takes it away at a later layout, once the
            // lockout is over.
            row.firstControl->flags |= kFlagPressedLook;
            CtrlMarkRedraw(row.firstControl);
        }
}

void RefreshLatencyIcons() {
    for (SlotPanelRow& row : SlotPanelRows) {
        _CTRL* gauge = RowControl(row, 3);
        // Only other humans have a gauge; the local player, computers and headers have theirs
        // hidden.
        if (row.kind != kRowHuman) {
            HideRowControl(gauge);
            continue;
        }
        uint32_t latency = 0;
        if (row.netId < 0 || !gCaps(uint32_t(row.netId), latency))
            continue; // a row whose caps cannot be read keeps its gauge
        row.latency = latency;
        latency ? ShowRowControl(gauge) : HideRowControl(gauge);
        if (gauge)
            CtrlMarkRedraw(gauge);
    }
}

void RefreshPlayerStats() {
    if (LeagueName.empty())
        return;
    for (SlotPanelRow& row : SlotPanelRows) {
        if (row.kind >= kRowComputer) {
            // Forgetting the request and its result lets the next human in this row be asked about
            // afresh.
            if (row.statsRequested == 1 || row.statsResult == 1) {
                row.statsRequested = 0;
                row.statsResult = 0;
            }
            if (row.firstControl && row.firstControl->text && row.firstControl->text[0]) {
                HideRowControl(row.firstControl);
                SetMarkerText(row, "");
            }
            continue;
        }
        if (!IsHumanKind(row.kind))
            continue;
        const uint32_t p = row.netId >= 0 && row.netId <= 7 ? SlotDownloadPercent[size_t(row.netId)] : 0;
        // A running download owns the marker, so the league mark waits for it to end.
        if (p != 0 && p != 100)
            continue;
        if (row.text[0] && !row.statsRequested) {
            // Only a name that cannot change the command is sent.
            if (NameFitsServerCommand(row.text) && std::strlen(row.text) + 8 <= kStatsNameBytes) {
                char command[kStatsNameBytes + 8];
                std::snprintf(command, sizeof command, "/stats %s", row.text);
                gServerCommand(command);
            }
            // Set even when the name was not sent, so that the timer does not try the same name
            // again every 400 ms.
            row.statsRequested = 1;
        } else if (row.statsResult && std::strcmp(row.percentText, kLeagueMark) != 0) {
            ShowRowControl(row.firstControl);
            SetMarkerText(row, kLeagueMark);
        }
    }
}

// Only stores the result; the next RefreshPlayerStats draws the mark. The match is case-sensitive
// and stops at the first human row, and a reply for a player who has left finds no row and is
// dropped.
void OnPlayerStatsReply(const char* name, uint32_t value) {
    if (!name)
        return;
    for (SlotPanelRow& row : SlotPanelRows)
        if (IsHumanKind(row.kind) && std::strcmp(row.text, name) == 0) {
            row.statsResult = value;
            return;
        }
}
