// The portrait: its tables, dialog and control, the movies it opens, the
// static between them, the talk and transmission timers and the last-event
// jump.
#include "console/Portrait.h"

#include "console/ConsoleFrame.h"
#include "console/ConsoleResources.h"
#include "console/Minimap.h"
#include "draw/MapView.h"
#include "ingame/VideoOptions.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KMem.h"
#include "kavel/graphics/KVid.h"
#include "objects/CSprite.h"
#include "objects/CUnit.h"
#include "objects/PlayerColours.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "orders/UnitQueries.h"
#include "scenario/ScenarioReader.h"
#include "shell/appexi.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/timer.h"
#include "shell/gamedata.h"
#include "shell/gds/blit.h"
#include "shell/gds/palette.h"
#include "shell/gds/picture.h"
#include "shell/portdata.h"
#include "state/MatchShared.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

// PortraitControl is set when the control receives its opened message and cleared on its destroy
// message, so code that can run outside that span tests it for null first.
_CTRL* PortraitDialog = nullptr;
_CTRL* PortraitControl = nullptr;
// Set by ShowPortrait for a talking movie. While it is set, UpdatePortrait leaves the portrait
// alone and the frame timer reopens a talking movie each time one ends.
uint32_t PortraitTalking = 0;
// While this is set PortraitTalk does nothing, so a unit's speech cannot replace the
// transmission's portrait.
uint32_t TransmissionActive = 0;
// The share of the picture that shows through the static: 0 covers it wholly, and from
// kPortraitStaticDone on no static is drawn.
uint8_t StaticLevel = kPortraitStaticDone;
// Set from a change of portrait until the first frame of its movie is drawn. It holds the static
// at level 0, so the blank buffer is not seen.
uint8_t StaticPending = 0;
uint8_t LastTalkVariant = 0;
int32_t LastEventX = 0, LastEventY = 0;
uint32_t (*PortraitSoundDurationMs)(uint32_t soundId) = nullptr;
PortraitRandomWords PortraitRandomState;

namespace {

constexpr const char* kDialogFile = "rez\\statport.bin";
constexpr uint32_t kFrameMs = 50, kStaticMs = 30, kTalkCheckMs = 1000;
constexpr uint32_t kHighestSoundId = 1143;
constexpr uint8_t kStaticFirstLevel = 50, kStaticStep = 10;
constexpr uint32_t kPlayerColourPortrait = 82;
constexpr uint32_t kColourPortraitBase = 98;
constexpr uint8_t kBufferColour = 15;
constexpr uint32_t kOpenFlags = KVID_TO_BUFFER | KVID_NO_SOUND | KVID_KEEP_PALETTE;
constexpr std::array<int32_t, 3> kRacePortraitDefaults = {38, 17, 60};
constexpr uint32_t kIdleVariants = 4, kTalkVariants = 3;

using PortraitEntry = PortraitTableRow;
static_assert(kPortraitTableRows == kPortraitCount);

void* gNames = nullptr;
std::array<PortraitEntry, kPortraitCount> gTable{};
HKVIDEO gVideo = nullptr;
_GDSBITMAP gBuffer{}, gOverlay{};
// How many frames must still be drawn whatever the video option says. Below the full setting this
// one frame is all that is decoded, which leaves a still picture.
uint32_t gInitialFramesDue = 0;
uint32_t gTalkSoundId = 0;
// The id after PortraitIdFor's colour mapping. Together with gShownUnit it decides whether
// ShowPortrait treats a request as a change and starts the static.
int32_t gShownId = kNoPortrait;
const CUnit* gShownUnit = nullptr;
char gOpenMovie[96] = {};
char gHotkeys[16] = {};

// ---- tables ----

void ReadTable() {
    gNames = LoadPortraitTable(gTable);
}

// ---- movies ----

void EndVideo() {
    if (gVideo)
        KVidPlayEnd(gVideo);
    gVideo = nullptr;
    gOpenMovie[0] = 0;
}

void FillBuffer() {
    if (gBuffer.bits)
        std::memset(gBuffer.bits, UiColours[kBufferColour], size_t(gBuffer.width) * gBuffer.height);
}

// Opens one numbered movie to be decoded into gBuffer: base "abc" and variant 2 give
// "portrait\abc2.smk". It returns false without a base name, without a buffer, with portraits
// switched off or when the open fails, and the callers then try a lower variant. It overwrites
// gVideo, so the earlier movie must have been ended first, as ShowPortrait does.
bool OpenMovie(const char* base, uint32_t variant) {
    if (!base || !base[0] || !gBuffer.bits)
        return false;
    char name[sizeof gOpenMovie];
    std::snprintf(name, sizeof name, "%s%s%u.smk", "portrait\\", base, variant);
    if (UnitPortraits == 0)
        return false;
    gInitialFramesDue = 1;
    const RECT rect{0, 0, gBuffer.width, gBuffer.height};
    const KVIDSIZE size{gBuffer.width, gBuffer.height};
    HKVIDEO video = nullptr;
    if (!KVidPlayBegin(name, gBuffer.bits, &rect, &size, nullptr, kOpenFlags, &video) || !video)
        return false;
    gVideo = video;
    std::snprintf(gOpenMovie, sizeof gOpenMovie, "%s", name);
    return true;
}

// Picks an idle variant by the entry's chances, but only at the full video setting; otherwise it
// takes variant 0. A variant that does not open falls back to the next lower one, down to 0.
void OpenIdleVideo(const PortraitEntry& e) {
    uint32_t v = 0;
    if (UnitPortraits == kUnitPortraitsMax) {
        // The roll runs from 0 to 100 and the chances are added up until they reach it. With
        // chances 50, 30, 20, 0 a roll of 65 passes 50, stops at 80 and picks variant 1. If the
        // four together stay below the roll, variant 0 is used.
        const uint32_t r = PortraitRandom(100, 128, 0);
        uint8_t sum = e.chances[0];
        while (sum < r && v < kIdleVariants) {
            ++v;
            if (v < kIdleVariants)
                sum = uint8_t(sum + e.chances[v]);
        }
        if (v >= kIdleVariants)
            v = 0;
    }
    for (int32_t t = int32_t(v); t >= 0 && !OpenMovie(e.idle, uint32_t(t)); --t) {
    }
}

void OpenTalkVideo(const PortraitEntry& e) {
    uint32_t v = 0;
    if (UnitPortraits == kUnitPortraitsMax) {
        v = PortraitRandom(2, 4, 0);
        // A repeat of the last variant moves to another of the three: 0 becomes 2, 1 becomes 0 and
        // 2 becomes 1. The fallback below can still end on the same variant when others fail to
        // open.
        if (v == LastTalkVariant)
            v = (v + 2) % kTalkVariants;
    }
    for (int32_t t = int32_t(v); t >= 0; --t)
        if (OpenMovie(e.talk, uint32_t(t))) {
            // The variant that really opened is remembered, not the one rolled.
            LastTalkVariant = uint8_t(t);
            break;
        }
}

// Decodes the next frame when due; false at the movie's end.
bool AdvanceVideo(bool& drawn) {
    drawn = false;
    // A still picture counts as running, not ended; returning false here would make the timer open
    // the movie again on each tick.
    if (UnitPortraits != kUnitPortraitsMax && gInitialFramesDue == 0)
        return true;
    uint32_t shown = 0;
    if (!KVidPlayContinueSingle(gVideo, 0, &shown)) {
        gVideo = nullptr;
        gOpenMovie[0] = 0;
        return false;
    }
    drawn = shown != 0;
    // Only a frame that was really shown uses up the due one, so a call that draws nothing is
    // tried again on the next tick.
    if (drawn && gInitialFramesDue)
        --gInitialFramesDue;
    return true;
}

void MarkPortrait() {
    if (PortraitControl)
        CtrlMarkRedraw(PortraitControl);
}

// Clears the shown unit and id as well, so that showing the same portrait again counts as a change
// and begins with static.
void HidePortrait() {
    EndVideo();
    gShownUnit = nullptr;
    gShownId = kNoPortrait;
    if (PortraitControl)
        CtrlHide(PortraitControl);
}

void ShowIdleOfConsoleUnit() {
    if (ConsoleUnit)
        ShowPortrait(GetUnitPortrait(GetUnitShownType(ConsoleUnit)), ConsoleUnit, 0);
    else
        HidePortrait();
}

// ---- drawing ----

void DrawStatic(const _CTRL* c, const GdsRect& clip) {
    const int32_t left = std::max<int32_t>(c->left, clip.left),
                  right = std::min<int32_t>(c->right, clip.right);
    const int32_t top = std::max<int32_t>(c->top, clip.top),
                  bottom = std::min<int32_t>(c->bottom, clip.bottom);
    for (int32_t y = c->top; y <= c->bottom; ++y)
        for (int32_t x = c->left; x <= c->right; ++x) {
            // Every pixel draws from the generator, drawn or clipped, so
            // that the noise does not depend on what is redrawn.
            const uint32_t r = PortraitRandom(100, 128, 0);
            // A roll below the level leaves the picture visible. At level 0 each pixel is noise;
            // at level 50 the rolls 50 to 100 are, about half of them.
            if (r < StaticLevel)
                continue;
            const uint8_t colour = UiColours[PortraitRandom(15, 16, 0)];
            if (x >= left && x <= right && y >= top && y <= bottom && x < DrawTarget->width &&
                y < DrawTarget->height)
                DrawTarget->bits[size_t(y) * DrawTarget->width + size_t(x)] = colour;
        }
}

void Blit(const _GDSBITMAP& picture, const _CTRL* c, const GdsRect& clip, bool transparent) {
    if (!picture.bits)
        return;
    const int32_t left = std::max<int32_t>(c->left, clip.left);
    const int32_t top = std::max<int32_t>(c->top, clip.top);
    // Rectangles here include their right and bottom edges, hence the - 1: a picture 60 wide
    // placed at 10 ends at 69.
    const int32_t right =
        std::min<int32_t>({int32_t(c->right), int32_t(clip.right), c->left + picture.width - 1});
    const int32_t bottom =
        std::min<int32_t>({int32_t(c->bottom), int32_t(clip.bottom), c->top + picture.height - 1});
    if (right < left || bottom < top)
        return;
    // The visible part is given in the picture's own coordinates, so a clipped redraw copies the
    // matching piece and not the picture's corner.
    const GdsRect source{int16_t(left - c->left), int16_t(top - c->top), int16_t(right - c->left),
                         int16_t(bottom - c->top)};
    if (transparent)
        BlitTransparent(source, picture, left, top);
    else
        BlitOpaque(source, picture, left, top);
}

void DrawPortrait(_CTRL* c, int32_t, int32_t, const GdsRect& clip) {
    if (UnitPortraits != 0) {
        Blit(gBuffer, c, clip, false);
        if (StaticLevel < kPortraitStaticDone)
            DrawStatic(c, clip);
    }
    // The overlay goes on last, so it covers both movie and static, and it is drawn even with
    // portraits switched off.
    Blit(gOverlay, c, clip, true);
}

// ---- handlers ----

void EndTransmissionTimer(_CTRL* control, uint16_t id) {
    DlgKillTimer(id, control);
    EndTransmission();
}

// First check of a talk that came without a length, one second after it began. It asks for the
// sound's duration and either waits out the rest or ends the talk. Without the duration hook the
// length counts as 0 and the talk ends here.
void CheckTalkLength(_CTRL* control, uint16_t id) {
    const uint32_t known = PortraitSoundDurationMs ? PortraitSoundDurationMs(gTalkSoundId) : 0;
    // Rounded down to whole seconds, less the second already waited: 4600 ms becomes 4000 and
    // leaves 3000 on the timer, while 1900 ms becomes 1000 and ends the talk now.
    const uint32_t ms = known / 1000 * 1000;
    if (ms > kTalkCheckMs) {
        DlgSetTimer(id, control, ms - kTalkCheckMs, OnPortraitTimer);
        return;
    }
    // The talking movie is not cut off here. When it runs out, the frame timer finds the flag
    // clear and goes on to the console unit's idle movie.
    PortraitTalking = 0;
    DlgKillTimer(id, control);
    if (!ConsoleUnit)
        HidePortrait();
}

uint32_t PortraitProc(_CTRL* c, _EVENT* event) {
    if (EventType(event->type) == EventType::UserMessage) {
        if (event->code == kMsgOpened) {
            gShownUnit = nullptr;
            // Only the id is noted and no movie is opened. The modulo keeps the index inside the
            // three defaults.
            gShownId = kRacePortraitDefaults[ConsoleRace % kRacePortraitDefaults.size()];
            c->draw = DrawPortrait;
            PortraitControl = c;
            DlgSetTimer(kPortraitFrameTimer, c, kFrameMs, OnPortraitTimer);
            DlgSetTimer(kPortraitStaticTimer, c, kStaticMs, OnPortraitTimer);
            return 1;
        }
        if (event->code == kMsgDestroy) {
            // The loop relies on the panel's timer ids lying between these two; a new timer with
            // an id outside that range would not be stopped here.
            for (uint16_t id = kPortraitFrameTimer; id <= kPortraitTransmissionTimer; ++id)
                DlgKillTimer(id, c);
            PortraitControl = nullptr;
        } else if (event->code == kMsgClick && gShownUnit) {
            CenterViewOnUnit(gShownUnit);
        }
    }
    return CtrlProcs[c->type](c, event);
}

// Runs both from the dialog's destroy message and from DestroyPortrait. Clearing each bitmap after
// freeing it makes the second call harmless. An open movie decodes into gBuffer, so it must be
// ended before this.
void FreePortraitBitmaps() {
    for (_GDSBITMAP* b : {&gBuffer, &gOverlay}) {
        if (b->bits)
            KMEM_FREE(b->bits);
        *b = {};
    }
}

void BuildPortraitDialog(_CTRL* dialog) {
    _CTRL* control = DlgFindControl(dialog, 1);
    if (control) {
        // Control edges are inclusive, so the size is one more than their difference. Movies are
        // opened at exactly this size.
        gBuffer.width = uint16_t(control->right - control->left + 1);
        gBuffer.height = uint16_t(control->bottom - control->top + 1);
        gBuffer.bits = static_cast<uint8_t*>(KMEM_ALLOC(uint32_t(gBuffer.width) * gBuffer.height, 0));
        FillBuffer();
    }
    const CtrlProc procs[] = {PortraitProc};
    DlgSetControlProcs(dialog, 1, procs);
    CopyConsoleBackground(dialog);
    char name[64];
    std::snprintf(name, sizeof name, "%s%c%s", "game\\", ConsoleLetter(), "conover.pcx");
    LoadPictureBitmap(name, &gOverlay, nullptr);
    gHotkeys[0] = 0;
    // The text of control -10 lists the characters that jump to the last event; without that
    // control the list stays empty and no key matches.
    if (const _CTRL* keys = DlgFindControl(dialog, -10); keys && keys->text)
        std::snprintf(gHotkeys, sizeof gHotkeys, "%s", keys->text);
}

uint32_t PortraitDialogProc(_CTRL* dialog, _EVENT* event) {
    switch (EventType(event->type)) {
        case EventType::KeyDown:
        case EventType::KeyRepeat:
        case EventType::MouseMove:
            return 0;
        case EventType::Character:
            // Key 0 must be ruled out because strchr finds the string's terminator for it, which
            // would make it count as a hotkey.
            if (event->key && event->key < 256 && gHotkeys[0] && std::strchr(gHotkeys, int(event->key))) {
                SetViewPosition(LastEventX, LastEventY);
                return 1;
            }
            return 0;
        case EventType::UserMessage:
            if (event->code == kMsgOpened)
                BuildPortraitDialog(dialog);
            else if (event->code == kMsgDestroy)
                FreePortraitBitmaps();
            else if (event->code == kMsgHitQuery)
                return 1;
            return DlgDialogProc(dialog, event);
        default:
            return DlgDialogProc(dialog, event);
    }
}

} // namespace

// Gives a value from min to max. The generator's low bits are taken with powerOfTwo - 1 and values
// outside the range are rolled again: for (2, 4, 0) the mask is 3 and a 3 is rejected. powerOfTwo
// must be a power of two no smaller than max - min + 1, or the upper values cannot come up. It has
// its own state, PortraitRandomState, which movie choice and static share.
uint32_t PortraitRandom(uint32_t max, uint32_t powerOfTwo, uint32_t min) {
    const uint32_t mask = powerOfTwo - 1, range = max - min + 1;
    PortraitRandomWords& s = PortraitRandomState;
    uint32_t x = 0;
    do {
        const uint32_t t = s.w2 + s.w1;
        s.w0 += t;
        s.w1 = s.w0 ^ (s.w1 + 0x71823402u);
        s.w2 = t >> 1;
        x = (s.w1 ^ s.w2) & mask;
    } while (x >= range);
    return min + x;
}

void ResetPortraitState() {
    LastEventX = ViewX;
    LastEventY = ViewY;
    PortraitTalking = 0;
    TransmissionActive = 0;
    StaticLevel = kPortraitStaticDone;
    StaticPending = 0;
    gShownId = kNoPortrait;
    gShownUnit = nullptr;
    // Makes the next UpdatePortrait look at the console unit again.
    PortraitDirty = 1;
}

void InitPortrait() {
    ReadTable();
    // The reset comes before the dialog is shown because the control's opened message sets
    // gShownId to the race's default, which a later reset would wipe out.
    ResetPortraitState();
    PortraitDialog = LoadConsoleDialog(kDialogFile);
    DlgShow(PortraitDialogProc, PortraitDialog);
}

void DestroyPortrait() {
    // The movie is ended first, since it writes into the buffer freed further down.
    EndVideo();
    if (PortraitDialog)
        DlgClose(PortraitDialog);
    PortraitDialog = nullptr;
    PortraitControl = nullptr;
    FreePortraitBitmaps();
    if (gNames)
        KMEM_FREE(gNames);
    gNames = nullptr;
    gTable = {};
    TransmissionActive = 0;
    PortraitTalking = 0;
}

int32_t GetUnitPortrait(uint16_t type) {
    if (type >= kUnitTypeCount)
        return kNoPortrait;
    const int32_t id = UnitTypePortrait[type];
    // These two swaps go by portrait id, not unit type, so they apply to each type that shares the
    // portrait. The first holds from mission 32 on, the second from mission 28 on.
    if (id == 38 && CampaignMission >= 32)
        return UnitTypePortrait[152];
    if (id == 60 && CampaignMission > 27)
        return UnitTypePortrait[78];
    return id;
}

// Turns portrait 82 into the one for the unit's colour and checks the range of any other id,
// giving kNoPortrait for one outside the table. Colour slot 3 gives 85 and slot 8 gives 106;
// player 9 skips the slot table and gives 107. A mapped id is no longer 82, so passing it in again
// leaves it unchanged.
int32_t PortraitIdFor(int32_t id, const CUnit* unit) {
    if (id == int32_t(kPlayerColourPortrait) && unit && unit->sprite) {
        // The portrait of the unit's colour: slots past the eight players'
        // have portraits of their own after 98; a colour beyond the table
        // keeps the plain one.
        const uint32_t player = unit->sprite->player;
        uint32_t mapped = player > 7 ? player + kColourPortraitBase : 0;
        if (player <= 7) {
            const uint32_t slot = ColourSlot[player];
            mapped = slot > 7 ? slot + kColourPortraitBase : slot + kPlayerColourPortrait;
        }
        id = mapped < kPortraitCount ? int32_t(mapped) : id;
    }
    return id >= 0 && uint32_t(id) < kPortraitCount ? id : kNoPortrait;
}

// The single way to a new picture. It ends the running movie, maps the id, starts the static if
// unit or id changed, and opens a talking or idle movie. The same unit and id just restart a movie
// without static.
void ShowPortrait(int32_t id, const CUnit* unit, uint32_t mode) {
    EndVideo();
    id = id == kNoPortrait ? kNoPortrait : PortraitIdFor(id, unit);
    if (id == kNoPortrait) {
        HidePortrait();
        return;
    }
    if (unit != gShownUnit || id != gShownId) {
        // Wipes the last frame of the previous portrait, which would otherwise remain if no movie
        // opens.
        FillBuffer();
        if (PortraitControl)
            CtrlShow(PortraitControl);
        StaticLevel = 0;
        StaticPending = 1;
        gShownUnit = unit;
        gShownId = id;
    }
    const PortraitEntry& e = gTable[size_t(id)];
    if (mode == kPortraitModeTalking) {
        OpenTalkVideo(e);
        // Set even when no talking movie could be opened, so the talk still lasts until its timer
        // ends it.
        PortraitTalking = 1;
    } else {
        OpenIdleVideo(e);
        PortraitTalking = 0;
    }
    MarkPortrait();
}

void UpdatePortrait() {
    if (!PortraitDirty)
        return;
    // Cleared before the talking test, so a request made during a talk is dropped. The console
    // unit is shown again once the talk has ended.
    PortraitDirty = 0;
    if (PortraitTalking)
        return;
    if (ConsoleUnit) {
        // An unchanged unit keeps its running movie instead of restarting it on each update.
        if (ConsoleUnit != gShownUnit)
            ShowPortrait(GetUnitPortrait(GetUnitShownType(ConsoleUnit)), ConsoleUnit, 0);
        return;
    }
    HidePortrait();
}

void PortraitTalk(const CUnit* unit, uint8_t blinkColour, uint32_t ms, uint8_t blink, uint32_t soundId) {
    if (TransmissionActive || !unit)
        return;
    ShowPortrait(GetUnitPortrait(GetUnitShownType(unit)), unit, kPortraitModeTalking);
    if (PortraitControl) {
        // A given length, or a sound id past the highest known one, runs on a plain timer.
        // Otherwise the length is looked up by CheckTalkLength after a second.
        if (ms != 0 || soundId > kHighestSoundId) {
            DlgSetTimer(kPortraitTalkTimer, PortraitControl, ms, OnPortraitTimer);
        } else {
            gTalkSoundId = soundId;
            DlgSetTimer(kPortraitTalkTimer, PortraitControl, kTalkCheckMs, CheckTalkLength);
        }
    }
    if (blink && unit->sprite) {
        // The speaker's place becomes the target of the last-event hotkey, and both the unit and
        // its minimap point blink in the given colour.
        SetLastEventPosition(unit->sprite->x, unit->sprite->y);
        CUnit* speaker = const_cast<CUnit*>(unit);
        speaker->blinkColor = blinkColour;
        speaker->blinkTimer = 8;
        AddMinimapBlink(unit->sprite->x, unit->sprite->y, blinkColour);
    }
}

// Shows a talking portrait by unit type for ms milliseconds. Two timers get the same period: one
// clears TransmissionActive, the other ends the movie and returns to the console unit. An x of -1
// means there is no map point, and the last event position is kept. Note that y comes last in the
// parameters.
uint32_t StartTransmission(int32_t x, uint32_t ms, uint16_t unitType, int32_t y) {
    TransmissionActive = 1;
    if (PortraitControl)
        DlgSetTimer(kPortraitTransmissionTimer, PortraitControl, ms, EndTransmissionTimer);
    ShowPortrait(GetUnitPortrait(unitType), nullptr, kPortraitModeTalking);
    if (PortraitControl)
        DlgSetTimer(kPortraitTalkTimer, PortraitControl, ms, OnPortraitTimer);
    if (x != -1)
        SetLastEventPosition(x, y);
    return 1;
}

void EndTransmission() {
    // The trigger's wait is counted in game time by the trigger runner (a
    // replay must end it on the same frame); the portrait only stops.
    if (PortraitControl)
        DlgKillTimer(kPortraitTransmissionTimer, PortraitControl);
    // Lets PortraitTalk through again. The talk timer is left running, so after an early call the
    // movie goes on until that timer fires.
    TransmissionActive = 0;
}

// Stores the view's top-left corner that puts the point in the centre. Near the left or top map
// edge the result would be negative and is held at 0; the far edges are not limited here.
void SetLastEventPosition(int32_t x, int32_t y) {
    LastEventX = std::max(0, x - kMapViewWidth / 2);
    LastEventY = std::max(0, y - kMapViewHeight / 2);
}

// Shared handler for frames, static and the end of a talk. The first two need a visible control
// with an open movie; the talk's end does not, so the talking flag is cleared even while the
// portrait is hidden.
void OnPortraitTimer(_CTRL* control, uint16_t id) {
    const bool live = control && (control->flags & kCtrlVisible) && gVideo;
    if (id == kPortraitFrameTimer) {
        if (!live)
            return;
        bool drawn = false;
        if (!AdvanceVideo(drawn)) {
            // At a movie's end a talk goes on with another talking movie for the same unit, while
            // an idle portrait is chosen afresh from the console unit.
            if (PortraitTalking)
                ShowPortrait(gShownId, gShownUnit, kPortraitModeTalking);
            else
                ShowIdleOfConsoleUnit();
        }
        if (drawn) {
            if (StaticPending) {
                StaticPending = 0;
                // The first real frame ends the full cover: the level jumps from 0 to 50, and the
                // static timer then raises it by 10 per tick until it is done.
                StaticLevel = kStaticFirstLevel;
            }
            CtrlMarkRedraw(control);
        }
    } else if (id == kPortraitStaticTimer) {
        if (!live)
            return;
        // While waiting for the first frame the level stays put, but each redraw rolls new noise,
        // so the static keeps moving.
        if (StaticPending) {
            CtrlMarkRedraw(control);
        } else if (StaticLevel < kPortraitStaticDone) {
            StaticLevel = uint8_t(StaticLevel + kStaticStep);
            CtrlMarkRedraw(control);
        }
    } else if (id == kPortraitTalkTimer) {
        PortraitTalking = 0;
        // Timers repeat until killed, so without this the idle movie would be ended and reopened
        // each period.
        if (control)
            DlgKillTimer(id, control);
        EndVideo();
        ShowIdleOfConsoleUnit();
    }
}

int32_t ShownPortraitId() {
    return gShownId;
}

const CUnit* ShownPortraitUnit() {
    return gShownUnit;
}

// Points at the module's own buffer: it is empty when no movie is open and changes with the next
// one, so a caller that needs the name later must copy it.
const char* OpenPortraitMovie() {
    return gOpenMovie;
}
