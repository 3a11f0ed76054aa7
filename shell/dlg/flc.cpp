// Animated items and glowing text items: videos into frame buffers, the glow
// that follows the mouse, tracking and clicks.
#include "shell/dlg/flc.h"

#include "host/HostAssert.h"
#include "kavel/core/KMem.h"
#include "kavel/graphics/KVid.h"
#include "shell/appexi.h"
#include "shell/dlg/button.h"
#include "shell/dlg/ctrldraw.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/timer.h"
#include "shell/gds/effects.h"
#include "shell/gds/font.h"
#include "shell/window.h"

#include <algorithm>

namespace {

// Into the caller's buffer without sound or palette changes, read whole at
// open, centred; video flag 0x04 moves up to the loop flag.
constexpr uint32_t kFlcOpenFlags = 0x21520100;
constexpr uint32_t kLoopFlagShift = 16;
// A rising level at or above this goes straight to kFlcGlowFull; 85 is full less one step of 15.
constexpr int16_t kGlowSnap = 85;
// A falling glow under this drops to 0, because another step of 15 could take it below zero: 16
// falls to 1, then 1 to 0.
constexpr int16_t kGlowFloor = 16;
constexpr uint16_t kCharSetDisabled = 5;
constexpr uint32_t kTextColourSetGlow = 1;
constexpr int32_t kScreenHalfWidth = 320;
constexpr int32_t kPanScale = 1000;
constexpr uint8_t kGlowTextFormatMask = 0x77;

bool Has(const _CTRL* c, uint32_t flag) {
    return (c->flags & flag) != 0;
}

void PlaySound(uint32_t code) {
    if (UiSoundHook)
        UiSoundHook(code);
}

// The entries are left, top, right, bottom, and all four edges count as inside. The RECTs given to
// the video library end exclusive, so the two forms must not be mixed.
bool InRect(const int16_t (&r)[4], int32_t x, int32_t y) {
    return x >= r[0] && x <= r[2] && y >= r[1] && y <= r[3];
}

void MoveRect(int16_t (&r)[4], int32_t dx, int32_t dy) {
    r[0] = int16_t(r[0] + dx);
    r[2] = int16_t(r[2] + dx);
    r[1] = int16_t(r[1] + dy);
    r[3] = int16_t(r[3] + dy);
}

// The event position in the item's dialog's coordinates.
void DialogPoint(_CTRL* item, int32_t screenX, int32_t screenY, int32_t& x, int32_t& y) {
    const _CTRL* dialog = CtrlDialogOf(item);
    x = screenX - dialog->left;
    y = screenY - dialog->top;
}

// The draw handler doubles as the mark of the kind, so this holds once GlowTextInit has run.
// Another draw handler on a glowing text item would send its hit tests to hotRect.
bool IsGlowText(const _CTRL* item) {
    return item->draw == GlowTextDraw;
}

// The hot area in dialog coordinates: the hot rectangle, or a glowing text
// item's own rectangle.
bool OverHotArea(const _CTRL* item, int32_t x, int32_t y) {
    if (IsGlowText(item))
        return x >= item->left && x <= item->right && y >= item->top && y <= item->bottom;
    return InRect(item->animated.hotRect, x, y);
}

// Callers go straight on to use the handle or size they have just tested, so this must not return.
[[noreturn]] void CouldNotLoad(const char* name) {
    FatalError("Could not load \"%s\"", name);
}

void FlcOpenVideo(_CTRLVIDEO& v) {
    // With both sizes zero, the file is opened once without a buffer just to ask for its
    // dimensions, and closed before the real open. One zero and one given size skip the probe and
    // end in the check below.
    if (v.width == 0 && v.height == 0) {
        HKVIDEO probe = nullptr;
        if (!KVidPlayBegin(v.fileName, nullptr, nullptr, nullptr, nullptr, KVID_NO_SOUND, &probe) || !probe)
            CouldNotLoad(v.fileName);
        uint32_t width = 0, height = 0;
        KVidGetSize(probe, &width, &height, nullptr);
        KVidPlayEnd(probe);
        // Capped before narrowing: a width of 40000 would become -25536 as an int16_t.
        v.width = int16_t(std::min<uint32_t>(width, 0x7FFF));
        v.height = int16_t(std::min<uint32_t>(height, 0x7FFF));
    }
    if (v.width <= 0 || v.height <= 0)
        CouldNotLoad(v.fileName);
    // One byte per pixel with rows v.width apart, so a 100 by 50 video takes 5000 bytes. The
    // player is handed this pointer, so the buffer has to outlive the video handle.
    v.frameBuffer = static_cast<uint8_t*>(KMEM_ALLOC(uint32_t(v.width) * uint32_t(v.height), KMEM_ZERO));
    // The library's rectangles end exclusive: the whole buffer.
    const RECT dest{0, 0, v.width, v.height};
    const KVIDSIZE size{v.width, v.height};
    // A looping entry adds 0x04 << 16 = 0x00040000, a bit that kFlcOpenFlags leaves clear.
    const uint32_t flags = ((v.videoFlags & kFlcVideoLoop) << kLoopFlagShift) | kFlcOpenFlags;
    HKVIDEO video = nullptr;
    if (!KVidPlayBegin(v.fileName, v.frameBuffer, &dest, &size, nullptr, flags, &video) || !video)
        CouldNotLoad(v.fileName);
    v.video = video;
    KVidPlayContinueSingle(video, 1, nullptr);
}

// The null left behind makes a second call harmless and tells FlcBlitVideo to skip the entry.
void FreeFrameBuffer(_CTRLVIDEO& v) {
    if (v.frameBuffer)
        KMEM_FREE(v.frameBuffer);
    v.frameBuffer = nullptr;
}

// The hot rectangle comes in relative to the item and is moved into dialog coordinates here.
// FlcClose moves it back, so opens and closes must pair up or the rectangle drifts.
void FlcOpen(_CTRL* item) {
    CtrlAnimatedFields& a = item->animated;
    MoveRect(a.hotRect, item->left, item->top);
    // The item's centre, measured from the middle of the screen and scaled to 1000 per half width:
    // an item from 480 to 560 has its centre at 520, so (160 + 40) * 1000 / 320 = 625. Left of the
    // middle the result is negative.
    a.pan = int16_t(((item->left - kScreenHalfWidth + (item->right - item->left) / 2) * kPanScale) /
                    kScreenHalfWidth);
    bool first = true;
    for (_CTRLVIDEO* v = a.videos; v; v = v->next) {
        // The first entry serves as the opaque base unless the item has no background; later
        // entries are laid over it and so have to blend.
        if (!first || Has(item, kCtrlNoBackground))
            v->videoFlags |= kFlcVideoBlended;
        if (!first && (v->videoFlags & kFlcVideoDim))
            v->blendLevel = kFlcDimRestingBlend;
        first = false;
        if (v->fileName)
            FlcOpenVideo(*v);
    }
    a.textFormat = uint8_t(item->flags >> kCtrlAnimTextFormatShift);
    item->draw = FlcDraw;
    CtrlMarkRedraw(item);
}

void FlcClose(_CTRL* item) {
    CtrlAnimatedFields& a = item->animated;
    for (_CTRLVIDEO* v = a.videos; v; v = v->next) {
        // The player is stopped before the buffer it decodes into is freed.
        if (v->video)
            KVidPlayEnd(static_cast<HKVIDEO>(v->video));
        v->video = nullptr;
        FreeFrameBuffer(*v);
    }
    MoveRect(a.hotRect, -item->left, -item->top);
}

void GlowTextInit(_CTRL* item) {
    CtrlAnimatedFields& a = item->animated;
    MoveRect(a.hotRect, item->left, item->top);
    a.glow = 0;
    a.textFormat = uint8_t((item->flags >> kCtrlAnimTextFormatShift) & kGlowTextFormatMask);
    item->draw = GlowTextDraw;
}

uint32_t MarkItemsWithVideos(_CTRL* c, uintptr_t) {
    if (c->type == uint16_t(CtrlType::Animated) && c->animated.videos)
        CtrlMarkRedraw(c);
    return 0;
}

// Advances every video; a video that ended drops out of the chain.
bool AdvanceVideos(_CTRL* item) {
    bool changed = false;
    // The link is the pointer that leads to the current entry, either the chain's head or the
    // previous entry's next, so an ended video can be unlinked with no special case for the head.
    _CTRLVIDEO** link = &item->animated.videos;
    while (_CTRLVIDEO* v = *link) {
        if (!v->video) {
            link = &v->next;
            continue;
        }
        uint32_t shown = 0;
        if (KVidPlayContinueSingle(static_cast<HKVIDEO>(v->video), 0, &shown)) {
            // A turn that shows no new frame is no change, which spares the other items a redraw.
            changed |= shown != 0;
            link = &v->next;
            continue;
        }
        // The player closed the video at its end.
        v->video = nullptr;
        // The entry's buffer is freed but the entry itself is just unlinked. The link stays where
        // it is, since it now leads to the following entry.
        FreeFrameBuffer(*v);
        *link = v->next;
        changed = true;
    }
    return changed;
}

bool Hovered(_CTRL* item) {
    const _CTRL* dialog = CtrlDialogOf(item);
    // Items of a dialog other than the one in OpenDialogs fade out even with the mouse on them.
    // The hover flag is not enough either, as the hot area can be smaller than the item.
    if (dialog != OpenDialogs || !Has(item, kCtrlHover))
        return false;
    int32_t x = 0, y = 0;
    DialogPoint(item, MouseX, MouseY, x, y);
    return OverHotArea(item, x, y);
}

// From 0 the level goes 15, 30, 45, 60, 75, 90, 100: seven timer ticks to full.
int16_t GlowUp(int32_t level) {
    return int16_t(level >= kGlowSnap ? kFlcGlowFull : std::min<int32_t>(level + kFlcGlowStep, kFlcGlowFull));
}

void UpdateGlow(_CTRL* item) {
    CtrlAnimatedFields& a = item->animated;
    const bool hovered = Hovered(item);
    // The way down from 100 is 85, 70, 55, 40, 25, 10, 0.
    if (hovered)
        a.glow = GlowUp(a.glow);
    else
        a.glow = int16_t(a.glow < kGlowFloor ? 0 : a.glow - kFlcGlowStep);
    for (_CTRLVIDEO* v = a.videos; v; v = v->next) {
        if (!(v->videoFlags & kFlcVideoGlowBlend))
            continue;
        if (hovered) {
            v->blendLevel = uint16_t(GlowUp(v->blendLevel));
            continue;
        }
        // The level approaches its resting value from either side and stops exactly on it: a dim
        // entry goes 100, 85, 70, 55, 40, then 30 rather than 25, while one resting at 100 climbs
        // from 90 to 100.
        const int32_t rest = (v->videoFlags & kFlcVideoDim) ? kFlcDimRestingBlend : kFlcRestingBlend;
        const int32_t level = v->blendLevel;
        v->blendLevel = uint16_t(level > rest ? std::max(rest, level - kFlcGlowStep)
                                              : std::min(rest, level + kFlcGlowStep));
    }
    CtrlMarkRedraw(item);
}

void FlcTrack(_EVENT* event, _CTRL* item) {
    int32_t x = 0, y = 0;
    DialogPoint(item, event->x, event->y, x, y);
    const bool over = OverHotArea(item, x, y);
    const bool pressed = Has(item, kCtrlPressed);
    // Acts just when the mouse crosses the edge of the hot area, so the sounds play once per entry
    // and not on each move. Dragging out lifts the press and dragging back restores it.
    if (over && !pressed) {
        PlaySound(kUiSoundPressed);
        item->flags |= kCtrlPressed;
        PlaySound(kUiSoundAnimated);
        CtrlMarkRedraw(item);
    } else if (!over && pressed) {
        item->flags &= ~kCtrlPressed;
        CtrlMarkRedraw(item);
    }
}

// Shared by the mouse release and the second kMsgActivate. An item that is not pressed gives up
// its captures and sends no click.
void FlcRelease(_CTRL* item) {
    CtrlForget(item);
    if (!Has(item, kCtrlPressed))
        return;
    item->flags &= ~kCtrlPressed;
    CtrlMarkRedraw(item);
    // The click may close and free the dialog: the item is not touched after.
    CtrlSendUserMsg(kMsgClick, 0, item);
}

uint32_t FlcMouse(_CTRL* item, _EVENT* event) {
    switch (EventType(event->type)) {
        case EventType::LeftDown:
        case EventType::LeftDoubleClick:
            // With both events captured, the item still hears of moves and the release after the
            // mouse has left it.
            CtrlSetCapture(item, uint16_t(EventType::LeftUp));
            CtrlSetCapture(item, uint16_t(EventType::MouseMove));
            FlcTrack(event, item);
            return 1;
        case EventType::MouseMove:
            FlcTrack(event, item);
            return 1;
        case EventType::LeftUp:
            // The order matters: FlcTrack settles the pressed flag from the release point, so
            // letting go outside the hot area sends no click, and the hover update comes before
            // FlcRelease because the item may be gone afterwards.
            CtrlForget(item);
            FlcTrack(event, item);
            DlgUpdateHover(CtrlDialogOf(item), event);
            FlcRelease(item);
            return 1;
        default:
            return DlgDefaultProc(event, item);
    }
}

// The user messages both kinds share; `glowText` chooses the open and close.
uint32_t UserMsg(_CTRL* item, _EVENT* event, bool glowText) {
    switch (event->code) {
        case kMsgDestroy:
            if (!glowText)
                FlcClose(item);
            return DlgDefaultProc(event, item);
        case kMsgClick: {
            // Set before the dialog's handler gets the same event, so that the handler finds the
            // clicked item's id there.
            DlgResult = item->id;
            _CTRL* const dialog = CtrlDialogOf(item);
            dialog->proc(dialog, event);
            return 1;
        }
        case kMsgActivate:
            CtrlMarkRedraw(item);
            // Activation takes two messages: the first queues the activation and shows the item
            // pressed, and one that finds the flag already set becomes the click.
            if (Has(item, kCtrlPressed)) {
                FlcRelease(item);
                return 1;
            }
            CtrlQueueActivation(item);
            item->flags |= kCtrlPressed;
            PlaySound(kUiSoundAnimated);
            return 1;
        case kMsgHitQuery: {
            int32_t x = 0, y = 0;
            DialogPoint(item, event->x, event->y, x, y);
            return OverHotArea(item, x, y) && Has(item, kCtrlVisible) && !Has(item, kCtrlDisabled) &&
                           Has(item, kCtrlInteractive)
                       ? 1
                       : 0;
        }
        case kMsgFocusIn:
            return 0;
        case kMsgFocusOut:
            // Losing the focus lifts the press without sending a click.
            item->flags &= ~(kCtrlPressed | kCtrlHover);
            return DlgDefaultProc(event, item);
        case kMsgMouseEnter:
            PlaySound(kUiSoundPressed);
            return 1;
        case kMsgOpen:
            if (glowText)
                GlowTextInit(item);
            else
                FlcOpen(item);
            return DlgDefaultProc(event, item);
        case kMsgHide:
            item->flags &= ~kCtrlPressed;
            return DlgDefaultProc(event, item);
        case kMsgShowing:
        case kMsgTimer:
        case kMsgSetValue:
        case kMsgItemDeleted:
        case kMsgShow:
            return DlgDefaultProc(event, item);
        default:
            return 0;
    }
}

uint32_t Handle(_CTRL* item, _EVENT* event, bool glowText) {
    if (event->type == uint16_t(EventType::UserMessage))
        return UserMsg(item, event, glowText);
    return FlcMouse(item, event);
}

void FlcDrawText(_CTRL* item, const GdsRect& clip) {
    const char* text = CtrlDisplayText(item);
    if (!text)
        return;
    const CtrlAnimatedFields& a = item->animated;
    // The draw handler has put the item's own format in TextFormat; it is kept across
    // CtrlSelectFont so that choosing the font cannot replace it.
    const uint8_t format = TextFormat;
    CtrlSelectFont(item);
    TextFormat = format;
    if (Has(item, kCtrlNoCharSpacing))
        CharSpacing = 0;
    // The text rectangle lies in the item's coordinates.
    const int32_t left = item->left + a.textRect[0], top = item->top + a.textRect[1];
    TextClip = {int16_t(std::max<int32_t>(left, clip.left)), int16_t(std::max<int32_t>(top, clip.top)),
                int16_t(std::min<int32_t>(item->left + a.textRect[2], clip.right)),
                int16_t(std::min<int32_t>(item->top + a.textRect[3], clip.bottom))};
    // The edges are inclusive, so equal edges still leave one column or row. An empty clip skips
    // the text but not the font reset below.
    if (TextClip.left <= TextClip.right && TextClip.top <= TextClip.bottom) {
        if (Has(item, kCtrlDisabled)) {
            FontSetColours(kCharSetDisabled);
            FontDrawText(text, left, top);
        } else {
            // A negative glow would turn into a huge unsigned level, hence the floor of 0.
            FontDrawTextBlended(uint32_t(std::max<int16_t>(a.glow, 0)), text, left, top, kTextColourSetGlow);
        }
    }
    FontSelect(nullptr);
}

void FlcBlitVideo(const _CTRL* item, const _CTRLVIDEO& v, const GdsRect& clip) {
    if (!v.frameBuffer)
        return;
    const int32_t x = item->left + v.x, y = item->top + v.y;
    const int32_t left = std::max<int32_t>(x, clip.left), top = std::max<int32_t>(y, clip.top);
    // The clipping works on inclusive edges and the RECTs add one at the end. A video 50 wide at x
    // = 100 with a clip starting at 120 gives columns 120 to 149: source 20 to 50, destination 120
    // to 150.
    const int32_t right = std::min<int32_t>(x + v.width - 1, clip.right);
    const int32_t bottom = std::min<int32_t>(y + v.height - 1, clip.bottom);
    if (left > right || top > bottom)
        return;
    const RECT source{left - x, top - y, right - x + 1, bottom - y + 1};
    const RECT dest{left, top, right + 1, bottom + 1};
    uint32_t mode = 0;
    // Glow and dim are tested first because FlcOpen also marks such entries as blended when they
    // follow the first one.
    if (v.videoFlags & (kFlcVideoGlowBlend | kFlcVideoDim))
        mode = 3;
    else if (v.videoFlags & kFlcVideoBlended)
        mode = 1;
    // Capped before narrowing: a level of 300 would otherwise wrap to 44.
    const uint8_t percent = uint8_t(std::min<uint16_t>(v.blendLevel, 100));
    BlitEffect(v.width, source, dest, v.frameBuffer, mode, &percent);
}

} // namespace

uint32_t FlcProc(_CTRL* item, _EVENT* event) {
    return Handle(item, event, false);
}

uint32_t GlowTextProc(_CTRL* item, _EVENT* event) {
    return Handle(item, event, true);
}

uint32_t FlcPassiveProc(_CTRL* item, _EVENT* event) {
    if (event->type != uint16_t(EventType::UserMessage))
        return 0;
    if (event->code == kMsgOpen) {
        FlcOpen(item);
        return DlgDefaultProc(event, item);
    }
    if (event->code == kMsgDestroy) {
        FlcClose(item);
        return DlgDefaultProc(event, item);
    }
    return 0;
}

// Reaches the children linked at the time of the call; an item added later has no timer from here.
void FlcArmTimers(_CTRL* dialog) {
    KAVEL_ASSERT(dialog && dialog->type == uint16_t(CtrlType::Dialog));
    for (_CTRL* c = dialog->dialog.children; c; c = c->next) {
        if (c->type == uint16_t(CtrlType::Animated))
            DlgSetTimer(kTimerAnimation, c, kFlcTimerMs, FlcUpdate);
    }
}

void FlcUpdate(_CTRL* item, uint16_t /*id*/) {
    // A hidden item stands still: its videos do not advance and its glow keeps its level.
    if (!Has(item, kCtrlVisible))
        return;
    if (AdvanceVideos(item))
        DlgForAllControls(CtrlDialogOf(item), 0, MarkItemsWithVideos);
    // This also marks the item itself for redraw, which matters when its last video has just ended
    // and MarkItemsWithVideos passes it over.
    UpdateGlow(item);
}

void FlcDraw(_CTRL* item, int32_t /*originX*/, int32_t /*originY*/, const GdsRect& clip) {
    int32_t x = 0, y = 0;
    DialogPoint(item, MouseX, MouseY, x, y);
    const bool all = Has(item, kCtrlHover) && InRect(item->animated.hotRect, x, y);
    // Chain order is drawing order: later videos cover earlier ones, and the text goes on top.
    for (const _CTRLVIDEO* v = item->animated.videos; v; v = v->next) {
        if (all || !(v->videoFlags & kFlcVideoHoverOnly))
            FlcBlitVideo(item, *v, clip);
    }
    if (item->text) {
        TextFormat = item->animated.textFormat;
        FlcDrawText(item, clip);
    }
}

void GlowTextDraw(_CTRL* item, int32_t /*originX*/, int32_t /*originY*/, const GdsRect& clip) {
    CtrlUpdateFocusMark(item);
    if (item->text) {
        TextFormat = item->animated.textFormat;
        FlcDrawText(item, clip);
    }
}
