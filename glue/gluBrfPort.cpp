// The briefing room's portraits (see the header).
#include "glue/gluBrfPort.h"

#include "glue/uiSingle.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KMem.h"
#include "kavel/graphics/KVid.h"
#include "objects/UnitTypes.h"
#include "shell/appexi.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/timer.h"
#include "shell/gamedata.h"
#include "shell/gds/effects.h"
#include "shell/gds/picture.h"
#include "shell/portdata.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Plays portrait movies into a pixel buffer per slot and draws that buffer under the slot's frame
// picture. Opening a control hangs a PortraitState on its user value, enters it in gSlots and
// starts the step timer; calls by slot number then go through gSlots to that state. Each step
// continues the open movie or, once it has ended, picks an idle or talking one by the flags. The
// movie names come from gTable, so the portrait data must be loaded before a slot can play.
constexpr uint32_t kTalkVariants = 3;
constexpr uint32_t kOpenFlags = KVID_TO_BUFFER | KVID_KEEP_PALETTE | KVID_NO_SOUND;
// One byte per pixel: 120 * 112 = 13440 bytes.
constexpr uint32_t kPictureBytes = uint32_t(kBriefingPictureWidth) * kBriefingPictureHeight;

using PortraitEntry = PortraitTableRow;
static_assert(kPortraitTableRows == kBriefingPortraitCount);

// One slot control's state, kept in its user value.
struct PortraitState {
    // Its bits point into pixels, so it must not go through FreePicture, which would pass them to
    // KMEM_FREE.
    _GDSBITMAP picture{};
    std::unique_ptr<uint8_t[]> pixels;
    HKVIDEO video = nullptr;
    uint16_t flags = 0;
    uint16_t portrait = 0;
    // The talking movie last opened, or -1 if none opened; hiding the slot does not reset it.
    int8_t lastTalk = -1;
    int8_t offsetX = 0, offsetY = 0;
    char movie[96] = {};
};

// Shared by the four slots: a pick in one slot moves the sequence on for the others.
uint32_t gRandom = 1;
void* gNames = nullptr;
std::array<PortraitEntry, kBriefingPortraitCount> gTable{};
std::array<_GDSBITMAP, kBriefingPortraitSlots> gFrames{}, gHighlighted{};
// Null while a slot has no live control; the controls are not owned here.
std::array<_CTRL*, kBriefingPortraitSlots> gSlots{};

PortraitState* StateOf(const _CTRL* control) {
    return control ? reinterpret_cast<PortraitState*>(control->userValue) : nullptr;
}

// Ids 15..18 give slots 0..3; the modulo keeps other ids inside the arrays as well.
uint32_t SlotOf(const _CTRL* control) {
    return uint32_t(control->id - 15) % kBriefingPortraitSlots;
}

// Leaves the last frame in pixels. With video null, the next step picks a new movie.
void CloseVideo(PortraitState& s) {
    if (s.video)
        KVidPlayEnd(s.video);
    s.video = nullptr;
    s.movie[0] = 0;
}

// Opens movie `variant` of the base name, falling back to the lower ones;
// the variant opened, or -1.
int32_t OpenVariant(PortraitState& s, const char* base, int32_t variant) {
    if (!base || !base[0] || !s.pixels)
        return -1;
    // Variant 2 of base "x" tries portrait\x2.smk, then x1, then x0.
    for (int32_t v = variant; v >= 0; --v) {
        char name[sizeof s.movie];
        std::snprintf(name, sizeof name, "%s%s%d.smk", "portrait\\", base, v);
        // The library's rectangles end exclusive: the whole picture.
        const RECT rect{0, 0, kBriefingPictureWidth, kBriefingPictureHeight};
        const KVIDSIZE size{kBriefingPictureWidth, kBriefingPictureHeight};
        HKVIDEO video = nullptr;
        // The movie decodes straight into pixels, so it must be closed before that buffer is
        // freed.
        if (KVidPlayBegin(name, s.pixels.get(), &rect, &size, nullptr, kOpenFlags, &video) && video) {
            s.video = video;
            std::snprintf(s.movie, sizeof s.movie, "%s", name);
            return v;
        }
    }
    return -1;
}

const PortraitEntry& EntryOf(const PortraitState& s) {
    return gTable[s.portrait % kBriefingPortraitCount];
}

void PickIdle(_CTRL* control, PortraitState& s) {
    // The 15-bit draw shifted by 8 is 0..127, and the modulo folds 101..127 onto 0..26, so those
    // rolls come up twice as often as 27..100.
    const uint32_t roll = (BriefingPortraitRandom() >> 8) % 101;
    // If no movie opens, video stays null and the next timer step rolls again.
    OpenVariant(s, EntryOf(s).idle, int32_t(PickIdleVariant(EntryOf(s).chances, roll)));
    CtrlMarkRedraw(control);
}

void PickTalk(_CTRL* control, PortraitState& s) {
    const uint32_t draw = (BriefingPortraitRandom() >> 8) % kTalkVariants;
    // Stores the variant really opened, not the one picked. After a fall-back to 0, a later pick
    // of 2 may fall back to 0 again, so repeats are possible when movies are missing.
    s.lastTalk = int8_t(OpenVariant(s, EntryOf(s).talk, int32_t(PickTalkVariant(draw, s.lastTalk))));
    CtrlMarkRedraw(control);
}

void PortraitTimer(_CTRL* control, uint16_t id) {
    PortraitState* s = StateOf(control);
    // The step timer runs from open to destroy, so hidden slots are skipped here. A waiting slot
    // is hidden too but must be stepped, as its first frame is what shows it.
    if (!s || !((control->flags & kCtrlVisible) || (s->flags & kPortraitWaitingToShow)))
        return;
    if (id == kPortraitTalkEndTimer) {
        s->flags &= uint16_t(~kPortraitTalking);
        DlgKillTimer(kPortraitTalkEndTimer, control);
        // Cuts the talking movie short; the advance below then finds no movie and opens an idle
        // one in the same tick.
        CloseVideo(*s);
    }
    BriefingPortraitAdvance(control);
}

void PortraitDraw(_CTRL* control, int32_t, int32_t, const GdsRect& clip) {
    const PortraitState* s = StateOf(control);
    if (!s)
        return;
    const auto blit = [&clip](const _GDSBITMAP& picture, int32_t x, int32_t y, uint32_t flags) {
        if (!picture.bits)
            return;
        // Right and bottom edges are inclusive, hence the - 1: a 120-wide picture at x = 100 ends
        // at 219. With clip.left = 110, drawing starts at source column 10.
        const GdsRect drawn{int16_t(std::max<int32_t>(clip.left, x)), int16_t(std::max<int32_t>(clip.top, y)),
                            int16_t(std::min<int32_t>(clip.right, x + picture.width - 1)),
                            int16_t(std::min<int32_t>(clip.bottom, y + picture.height - 1))};
        if (drawn.left <= drawn.right && drawn.top <= drawn.bottom)
            BlitWithEffect(drawn, picture, drawn.left - x, drawn.top - y, flags);
    };
    // The movie goes first; the frame is laid over it with transparency so that the movie shows
    // through.
    blit(s->picture, control->left + s->offsetX, control->top + s->offsetY, 0);
    const uint32_t slot = SlotOf(control);
    blit((s->flags & kPortraitTalking) ? gHighlighted[slot] : gFrames[slot], control->left, control->top,
         kCtrlFlagTransparent);
}

void PortraitCreate(_CTRL* control) {
    // The control's user value owns the state from here on; PortraitDestroy takes it back and
    // frees it.
    PortraitState* s = std::make_unique<PortraitState>().release();
    s->pixels = std::make_unique<uint8_t[]>(kPictureBytes);
    s->picture = {uint16_t(kBriefingPictureWidth), uint16_t(kBriefingPictureHeight), s->pixels.get()};
    // Centres the picture; control edges are inclusive. With right - left = 129 the offset is (129
    // - 119) / 2 = 5.
    s->offsetX = int8_t(((control->right - control->left) - (kBriefingPictureWidth - 1)) / 2);
    s->offsetY = int8_t(((control->bottom - control->top) - (kBriefingPictureHeight - 1)) / 2);
    control->userValue = reinterpret_cast<uintptr_t>(s);
    control->draw = PortraitDraw;
    gSlots[SlotOf(control)] = control;
    DlgSetTimer(kPortraitStepTimer, control, kPortraitStepMs, PortraitTimer);
    // Stays hidden until BriefingPortraitAdvance gets a first frame.
    CtrlHide(control);
}

void PortraitDestroy(_CTRL* control) {
    PortraitState* s = StateOf(control);
    DlgKillTimer(kPortraitStepTimer, control);
    DlgKillTimer(kPortraitTalkEndTimer, control);
    // Clears the entry only if it is still this control's, so another control registered for the
    // slot is kept.
    if (gSlots[SlotOf(control)] == control)
        gSlots[SlotOf(control)] = nullptr;
    if (!s)
        return;
    CloseVideo(*s);
    // Frees the state on return. The user value is zeroed because the control's standard handler
    // still gets the destroy message afterwards.
    std::unique_ptr<PortraitState> owned(s);
    control->userValue = 0;
}

void FreePicture(_GDSBITMAP& picture) {
    if (picture.bits)
        KMEM_FREE(picture.bits);
    picture = {};
}

} // namespace

void SeedBriefingPortraitRandom(uint32_t seed) {
    gRandom = seed;
}

uint32_t BriefingPortraitRandom() {
    // Unsigned arithmetic wraps at 32 bits by design. From seed 1 the state becomes 2745024, and
    // the result is 2745024 >> 16 = 41.
    gRandom = gRandom * 214013u + 2531011u;
    return (gRandom >> 16) & 0x7FFF;
}

uint32_t PickIdleVariant(const std::array<uint8_t, 4>& weights, uint32_t roll) {
    uint8_t sum = weights[0];
    uint32_t index = 0;
    // With weights {50, 25, 15, 10}, roll 60 passes 50 and stops at 75, giving 1. With a total of
    // 80, roll 90 runs past the fourth weight and gives 0.
    while (sum < roll) {
        if (++index > 3)
            return 0;
        sum = uint8_t(sum + weights[index]);
    }
    return index;
}

uint32_t PickTalkVariant(uint32_t draw, int32_t lastTalk) {
    const uint32_t n = draw % kTalkVariants;
    // Adding 2 modulo 3 steps down by one: a repeated 0 becomes 2, a repeated 2 becomes 1. A
    // lastTalk of -1 matches no draw.
    return int32_t(n) == lastTalk ? (n + 2) % kTalkVariants : n;
}

void LoadBriefingPortraitData() {
    FreeBriefingPortraitData();
    LoadUnitTypes();
    gNames = LoadPortraitTable(gTable);
}

void FreeBriefingPortraitData() {
    if (gNames)
        KMEM_FREE(gNames);
    gNames = nullptr;
    // Cleared along with the names, so that later picks find null names and open nothing.
    gTable = {};
}

void LoadPortraitPictures(const char* const* names, const char* const* highlighted) {
    // Releases the previous set first, so loading again does not leak.
    FreePortraitPictures();
    for (uint32_t k = 0; k < kBriefingPortraitSlots; ++k) {
        LoadPictureBitmap(names[k], &gFrames[k], nullptr);
        LoadPictureBitmap(highlighted[k], &gHighlighted[k], nullptr);
    }
}

void FreePortraitPictures() {
    for (uint32_t k = 0; k < kBriefingPortraitSlots; ++k) {
        FreePicture(gFrames[k]);
        FreePicture(gHighlighted[k]);
    }
}

uint32_t BriefingPortraitProc(_CTRL* control, _EVENT* event) {
    if (event->type == uint16_t(EventType::UserMessage)) {
        if (event->code == kMsgOpen) {
            PortraitCreate(control);
            return 1;
        }
        // The state is torn down first, then the message goes on to the handler of the control's
        // type; the open message stops here instead.
        if (event->code == kMsgDestroy)
            PortraitDestroy(control);
    }
    return CtrlProcs[control->type](control, event);
}

uint16_t BriefingPortraitOfUnit(uint16_t unitType) {
    if (unitType >= kUnitTypeCount)
        return 0;
    // The swaps below depend on the mission: id 38 from mission 32 on, id 60 from mission 28 on.
    const uint16_t id = UnitTypePortrait[unitType];
    if (id == 38 && CurrentMission >= 32)
        return UnitTypePortrait[152];
    if (id == 60 && CurrentMission > 27)
        return UnitTypePortrait[78];
    return id;
}

void BriefingShowPortrait(uint8_t slot, uint16_t unitType) {
    _CTRL* control = slot < kBriefingPortraitSlots ? gSlots[slot] : nullptr;
    PortraitState* s = StateOf(control);
    // The slot, the unit type and its portrait come from the map: each is
    // checked against its table.
    if (!s || unitType >= kUnitTypeCount)
        return;
    const uint16_t portrait = BriefingPortraitOfUnit(unitType);
    if (portrait >= kBriefingPortraitCount)
        return;
    CloseVideo(*s);
    // Assigns rather than adds, so a talk in progress ends as well.
    s->flags = kPortraitWaitingToShow;
    s->portrait = portrait;
    // Finds no open movie and so starts an idle one at once, without waiting for the timer.
    BriefingPortraitAdvance(control);
}

void BriefingHidePortrait(uint8_t slot) {
    _CTRL* control = slot < kBriefingPortraitSlots ? gSlots[slot] : nullptr;
    PortraitState* s = StateOf(control);
    if (!s)
        return;
    CloseVideo(*s);
    s->flags = 0;
    DlgKillTimer(kPortraitTalkEndTimer, control);
    CtrlHide(control);
}

void BriefingPortraitTalk(uint8_t slot, uint32_t milliseconds) {
    _CTRL* control = slot < kBriefingPortraitSlots ? gSlots[slot] : nullptr;
    PortraitState* s = StateOf(control);
    if (!s)
        return;
    // The idle movie now open plays to its end before a talking one is picked, so a short talk may
    // only highlight the frame.
    s->flags |= kPortraitTalking;
    DlgSetTimer(kPortraitTalkEndTimer, control, milliseconds, PortraitTimer);
}

void CloseBriefingPortraits() {
    for (uint8_t slot = 0; slot < kBriefingPortraitSlots; ++slot)
        BriefingHidePortrait(slot);
}

void BriefingPortraitAdvance(_CTRL* control) {
    PortraitState* s = StateOf(control);
    if (!s)
        return;
    if (s->video) {
        uint32_t shown = 0;
        // True while the movie goes on; shown tells whether this step brought a new frame, so
        // steps between frames cause no redraw.
        if (KVidPlayContinueSingle(s->video, 0, &shown)) {
            if (shown) {
                if (s->flags & kPortraitWaitingToShow) {
                    s->flags &= uint16_t(~kPortraitWaitingToShow);
                    CtrlShow(control);
                }
                CtrlMarkRedraw(control);
            }
            return;
        }
        // The player closed the movie at its end.
        s->video = nullptr;
        s->movie[0] = 0;
    }
    // Reached in the same step in which a movie ended, so the next one opens without losing a
    // tick.
    if (s->flags & kPortraitTalking)
        PickTalk(control, *s);
    else
        PickIdle(control, *s);
}

BriefingPortraitView BriefingPortraitOf(uint8_t slot) {
    BriefingPortraitView view;
    const PortraitState* s = slot < kBriefingPortraitSlots ? StateOf(gSlots[slot]) : nullptr;
    if (!s)
        return view;
    view.present = true;
    view.videoOpen = s->video != nullptr;
    view.flags = s->flags;
    view.portrait = s->portrait;
    view.lastTalk = s->lastTalk;
    std::snprintf(view.movie, sizeof view.movie, "%s", s->movie);
    return view;
}

void SetBriefingPortraitEntryForTesting(uint16_t portrait, const char* idle, const char* talk,
                                        const std::array<uint8_t, 4>& weights) {
    // The row keeps the pointers, not copies: both strings must outlive its use.
    gTable[portrait % kBriefingPortraitCount] = {idle, talk, weights};
}
