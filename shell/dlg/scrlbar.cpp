// Scroll bars and sliders: geometry, the held part with its repeat, the
// thumb drag, the keys and the drawing of both styles.
#include "shell/dlg/scrlbar.h"

#include "host/HostAssert.h"
#include "host/HostWindow.h"
#include "kavel/core/KMem.h"
#include "shell/dlg/button.h"
#include "shell/dlg/ctrldraw.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/skin.h"
#include "shell/gds/effects.h"
#include "shell/gds/palette.h"

#include <algorithm>
#include <array>
#include <cstring>

// Runs scroll bars and sliders in both directions: it turns mouse, key and tick events into a new
// value and draws the result. ScrollBarProc routes the events; a press records the part, its step
// and a countdown, and the following ticks and moves send kMsgSetValue while the part is held.
// Each change ends in ScrollBarSetValue, which clamps the value and tells the owner through
// onChange. Hit testing, dragging and drawing share the geometry of ScrollBarTrackLength and
// ScrollBarThumbPos, so a change to one layout offset has to be made in all of them.
void (*ScrollTickSoundHook)() = nullptr;

namespace {

// For bars this control flag selects the slider look and geometry instead of the arrows and track.
constexpr uint32_t kSliderStyle = kCtrlKeyBlendAlt;
constexpr uint8_t kSliderThumbFrame = 100;
// Ticks between repeat steps: arrows every tick, track and thumb every third.
constexpr uint8_t kArrowRepeatTicks = 1;
// ScrollBarRepeat reloads its countdown with these, so a held track part pages on every third
// tick.
constexpr uint8_t kTrackRepeatTicks = 3;

// Indexed by ScrollPart, so the order has to match that enum. The leading 0 is the part without a
// held bit, on which ScrollBarTrack does nothing.
constexpr std::array<uint32_t, size_t(ScrollPart::Count)> kScrollPartBits = {
    0, kScrollHeldFirst, kScrollHeldLast, kScrollHeldThumb, kScrollHeldBefore, kScrollHeldAfter,
};

int32_t M(SkinMetric m) {
    return SkinMetricOf(m);
}

bool IsSlider(const _CTRL* bar) {
    return (bar->flags & kSliderStyle) != 0;
}
bool IsHorizontal(const _CTRL* bar) {
    return bar->type == uint16_t(CtrlType::HScrollBar);
}

// The thumb gets 0 because its step is not fixed: TrackThumb works it out anew from the pointer.
int32_t PartStep(const _CTRL* bar, ScrollPart part) {
    switch (part) {
        case ScrollPart::FirstArrow:
            return -1;
        case ScrollPart::LastArrow:
            return 1;
        case ScrollPart::TrackBefore:
            return -int32_t(bar->scroll.page);
        case ScrollPart::TrackAfter:
            return bar->scroll.page;
        default:
            return 0;
    }
}

int32_t ThumbSize(const _CTRL* bar) {
    if (IsSlider(bar))
        return M(SkinMetric::SliderThumbWidth);
    return IsHorizontal(bar) ? M(SkinMetric::ThumbWidth) : M(SkinMetric::ThumbHeight);
}

// The pointer's position along the bar's axis, relative to the dialog.
int32_t AxisPosition(const _CTRL* bar, const _EVENT* event) {
    // Events carry screen positions while the bar's rectangle is relative to its dialog. The cast
    // is there because CtrlDialogOf takes a non-const control.
    const _CTRL* dialog = CtrlDialogOf(const_cast<_CTRL*>(bar));
    return IsHorizontal(bar) ? event->x - dialog->left : event->y - dialog->top;
}

void PlayTick() {
    if (ScrollTickSoundHook)
        ScrollTickSoundHook();
}

// Sets the drag position under the pointer and the step that brings the
// value there.
void TrackThumb(_EVENT* event, _CTRL* bar) {
    CtrlScrollFields& s = bar->scroll;
    const bool horizontal = IsHorizontal(bar), slider = IsSlider(bar);
    int32_t end = 0, arrowOffset = 0;
    if (slider) {
        // end is the furthest pointer position that counts, half a thumb short of where the track
        // stops. A slider has no arrows to subtract.
        end = horizontal ? bar->right - M(SkinMetric::SliderThumbWidth) / 2
                         : bar->bottom - M(SkinMetric::SliderThumbHeight) / 2;
    } else if (horizontal) {
        end = bar->right - M(SkinMetric::ThumbWidth) / 2 - M(SkinMetric::HArrowHeight) - 3;
        arrowOffset = M(SkinMetric::HArrowWidth);
    } else {
        end = bar->bottom - M(SkinMetric::ThumbHeight) / 2 - M(SkinMetric::VArrowHeight) - 3;
        arrowOffset = M(SkinMetric::VArrowHeight) + 2;
    }
    const int32_t at = std::min(AxisPosition(bar, event), end);
    // Centres the thumb on the pointer and measures its leading edge from the start of the track:
    // bar at 10, arrow 16, thumb 12 and pointer at 60 give 60 - 10 - 16 - 6 = 28. A pointer before
    // the track gives 0.
    const int32_t position =
        std::max(0, at - (horizontal ? bar->left : bar->top) - arrowOffset - ThumbSize(bar) / 2);
    s.dragPosition = int16_t(position);
    // The track is split into equal shares, one for each value, hence the + 1 below: with values 0
    // to 9 and a length of 100, position 45 gives 10 * 45 / 100 = 4. A result past the maximum is
    // clamped later by ScrollBarSetValue.
    const int32_t length = ScrollBarTrackLength(bar);
    // A bar too short for its thumb to travel has one position: the minimum.
    const int32_t target = length > 0
                               ? int32_t(s.minimum + (int64_t(s.maximum) - s.minimum + 1) * position / length)
                               : s.minimum;
    // Stored as a difference because ScrollBarRepeat adds the step to the value, as it does for
    // arrows: from value 7 to target 4 the step is -3.
    s.step = int16_t(target - s.value);
}

void ScrollBarTrack(_EVENT* event, _CTRL* bar) {
    // The modulo keeps the index inside the table whatever pressedPart holds.
    const uint32_t bit = kScrollPartBits[bar->scroll.pressedPart % kScrollPartBits.size()];
    if (bit == kScrollHeldThumb) {
        TrackThumb(event, bar);
        return;
    }
    if (bit == 0)
        return;
    // The held bit follows the pointer: leaving the pressed part clears it, which pauses the
    // repeat, and coming back sets it again with a tick sound. When paging brings the thumb under
    // the pointer, the hit test no longer reports the track part, and so the paging stops there. A
    // held thumb never gets here, as it is tracked wherever the pointer goes.
    const bool over = uint32_t(ScrollBarHitTest(bar, event)) == bar->scroll.pressedPart;
    const bool shown = (bar->flags & bit) != 0;
    if (!over && shown) {
        bar->flags &= ~bit;
        CtrlMarkRedraw(bar);
    } else if (over && !shown) {
        bar->flags |= bit;
        CtrlMarkRedraw(bar);
        PlayTick();
    }
}

void ScrollBarRepeat(_EVENT* event, _CTRL* bar) {
    CtrlScrollFields& s = bar->scroll;
    // ScrollBarPress starts the countdown at 1, so its own call reaches 0 at once and makes the
    // first step without waiting for a tick.
    if (s.repeatCountdown > 0)
        --s.repeatCountdown;
    if (s.repeatCountdown != 0)
        return;
    const ScrollPart part = ScrollPart(s.pressedPart % kScrollPartBits.size());
    const bool arrow = part == ScrollPart::FirstArrow || part == ScrollPart::LastArrow;
    s.repeatCountdown = arrow ? kArrowRepeatTicks : kTrackRepeatTicks;
    // Must run before the flag is tested, since it refreshes both the held bit and, for the thumb,
    // the step.
    ScrollBarTrack(event, bar);
    // The sum may lie outside the range: value 2 with step -5 sends -3, which survives the
    // unsigned parameter, is read back as signed and is clamped to the minimum.
    if (bar->flags & kScrollPartBits[size_t(part)])
        CtrlSendUserMsg(kMsgSetValue, uint32_t(int32_t(s.value) + s.step), bar);
}

void ScrollBarPress(_CTRL* bar, ScrollPart part, _EVENT* event) {
    // The three captures keep release, moves and ticks coming to the bar while the button is down,
    // even when the pointer has left it.
    CtrlSetCapture(bar, uint16_t(EventType::LeftUp));
    CtrlSetCapture(bar, uint16_t(EventType::MouseMove));
    CtrlSetCapture(bar, uint16_t(EventType::Tick));
    CtrlScrollFields& s = bar->scroll;
    s.pressedPart = uint32_t(part);
    // Clearing the whole mask first leaves at most one held bit set.
    bar->flags = (bar->flags & ~kScrollHeldMask) | kScrollPartBits[size_t(part)];
    // Step and countdown have to be set before the call of ScrollBarRepeat below, which uses both.
    s.step = int16_t(PartStep(bar, part));
    s.repeatCountdown = 1;
    CtrlMarkRedraw(bar);
    ScrollBarRepeat(event, bar);
}

uint32_t ScrollBarMouseDown(_CTRL* bar, _EVENT* event) {
    const ScrollPart part = ScrollBarHitTest(bar, event);
    // 0 reports the press as not handled; neither capture nor state has been touched.
    if (part == ScrollPart::Outside)
        return 0;
    ScrollBarPress(bar, part, event);
    if (UiSoundHook)
        UiSoundHook(kUiSoundClicked);
    return 1;
}

uint32_t ScrollBarRelease(_CTRL* bar, _EVENT* event) {
    ScrollBarTrack(event, bar);
    // Dropping the thumb's bit makes ScrollBarThumbPos return to the place computed from the
    // value, so a dragged thumb settles on its exact position. No value is sent here.
    bar->flags &= ~kScrollHeldMask;
    CtrlMarkRedraw(bar);
    CtrlForget(bar);
    return 0;
}

uint32_t ScrollBarMouseMove(_CTRL* bar, _EVENT* event) {
    ScrollBarTrack(event, bar);
    if (bar->flags & kScrollHeldThumb) {
        // Forces the countdown to run out in the next call, so that the value follows each mouse
        // move instead of every third tick.
        bar->scroll.repeatCountdown = 1;
        ScrollBarRepeat(event, bar);
    }
    return 1;
}

uint32_t ScrollBarKey(_CTRL* bar, const _EVENT* event) {
    const CtrlScrollFields& s = bar->scroll;
    const bool horizontal = IsHorizontal(bar);
    // Worked out in 32 bits and sent unclamped: Page Up at value 3 with a page of 10 sends -7, and
    // ScrollBarSetValue brings it up to the minimum.
    int32_t value = s.value;
    switch (event->key) {
        case host::kVkPrior:
            value -= s.page;
            break;
        case host::kVkNext:
            value += s.page;
            break;
        case host::kVkEnd:
            value = s.maximum;
            break;
        case host::kVkHome:
            value = s.minimum;
            break;
        case host::kVkLeft:
        case host::kVkRight:
            // Arrow keys across the bar's own axis return 0, which reports them as not handled.
            if (!horizontal)
                return 0;
            value += event->key == host::kVkLeft ? -1 : 1;
            break;
        case host::kVkUp:
        case host::kVkDown:
            if (horizontal)
                return 0;
            value += event->key == host::kVkUp ? -1 : 1;
            break;
        default:
            return 0;
    }
    CtrlSendUserMsg(kMsgSetValue, uint32_t(value), bar);
    return 1;
}

// Runs when the bar opens and changes the size across the bar's axis alone. The maximum means a
// bar is enlarged to fit its parts but never shrunk.
void ScrollBarFitSize(_CTRL* bar) {
    if (IsHorizontal(bar)) {
        const int32_t height = IsSlider(bar) ? M(SkinMetric::SliderThumbHeight) : M(SkinMetric::HArrowHeight);
        bar->bottom = int16_t(std::max<int32_t>(bar->bottom, bar->top + height));
    } else {
        bar->right = int16_t(std::max<int32_t>(bar->right, bar->left + M(SkinMetric::VArrowWidth)));
    }
    // Opening overwrites both fields, so a different thumb frame or tick step has to be set after
    // kMsgOpen.
    if (IsSlider(bar)) {
        bar->scroll.thumbFrame = kSliderThumbFrame;
        bar->scroll.tickStep = 1;
    }
}

uint32_t ScrollBarUserMsg(_CTRL* bar, _EVENT* event) {
    switch (event->code) {
        case kMsgFocusOut:
            // A bar that loses the focus must not go on looking or acting as if held; the message
            // then still goes to the default handler.
            bar->flags &= ~kScrollHeldMask;
            break;
        case kMsgOpen:
            ScrollBarFitSize(bar);
            break;
        case kMsgSetValue:
            // The cast restores the sign of values that were sent below zero.
            ScrollBarSetValue(int32_t(event->param), bar);
            return 1;
        case kMsgShow:
        case kMsgHide:
            // A list's own bar is shown and hidden by its list.
            if (bar->id < 0)
                return 1;
            break;
        case kMsgStepDown:
        case kMsgStepUp:
            ScrollBarSetValue(bar->scroll.value + (event->code == kMsgStepDown ? -1 : 1), bar);
            break;
        case kMsgDestroy:
            // Only a record marked by ScrollBarCreate is freed here. The default handler still
            // needs the record, so it runs first, and nothing may touch the bar after the free.
            if (bar->reserved == kScrollBarOwnRecord) {
                DlgDefaultProc(event, bar);
                KMEM_FREE(bar);
                return 1;
            }
            break;
        default:
            break;
    }
    return DlgDefaultProc(event, bar);
}

// The value may come from keys, drags or a changed range and lie on either side of the limits.
int32_t ClampValue(const CtrlScrollFields& s, int32_t value) {
    if (value < s.minimum)
        return s.minimum;
    return std::min<int32_t>(value, s.maximum);
}

// The look of an arrow: disabled, normal or held.
uint8_t ArrowFrame(const _CTRL* bar, uint8_t disabledFrame, uint32_t heldBit) {
    if (bar->flags & kCtrlDisabled)
        return disabledFrame;
    // The three looks are consecutive frames: for base 22 they are 22 disabled, 23 normal and 24
    // held.
    return uint8_t(disabledFrame + ((bar->flags & heldBit) ? 2 : 1));
}

GdsRect RectOf(const _CTRL* c) {
    return {c->left, c->top, c->right, c->bottom};
}

void HScrollBarDraw(_CTRL* bar, const GdsRect& clip) {
    const int32_t arrowW = M(SkinMetric::HArrowWidth), tileW = M(SkinMetric::HTrackWidth);
    // Too short for two arrows and two track tiles, the bar draws nothing. The tile width test
    // also protects the division below.
    if (bar->right - bar->left < 2 * (arrowW + tileW) || tileW <= 0)
        return;
    CtrlUpdateFocusMark(bar);
    const uint32_t effect = bar->flags;
    DrawDialogFrameTile(clip, ArrowFrame(bar, 22, kScrollHeldFirst), bar->left, bar->top, effect);
    // Whole tiles that fit between the arrows: from 0 to 199 with arrows of 16 and tiles of 20 it
    // is 167 / 20 = 8, drawn as one start tile, six middle tiles and one end tile.
    const int32_t n = (bar->right - 2 * arrowW - bar->left) / tileW;
    const int32_t trackX = bar->left + arrowW;
    DrawDialogFrameTile(clip, 32, trackX, bar->top, effect);
    for (int32_t i = 1; i <= n - 2; ++i)
        DrawDialogFrameTile(clip, 33, trackX + i * tileW, bar->top, effect);
    DrawDialogFrameTile(clip, 34, trackX + (n - 1) * tileW, bar->top, effect);
    // Placed by the tile count and not by bar->right, so the arrow moves with the rounding of the
    // track to whole tiles.
    DrawDialogFrameTile(clip, ArrowFrame(bar, 25, kScrollHeldLast), bar->left + 2 * arrowW + (n - 1) * tileW,
                        bar->top, effect);
    // A disabled bar shows no thumb. Otherwise the thumb is centred across the bar: arrow height
    // 20 and thumb height 14 put it 3 pixels down.
    if (!(bar->flags & kCtrlDisabled))
        DrawDialogFrameTile(clip, 28, trackX + ScrollBarThumbPos(bar),
                            bar->top + (M(SkinMetric::HArrowHeight) - M(SkinMetric::ThumbHeight)) / 2,
                            kCtrlFlagTransparent);
    if (!(bar->flags & kCtrlNoFocusOutline))
        DrawFocusOutline(RectOf(bar), bar, UiColours[kUiFocusOutline]);
}

void VScrollBarDraw(_CTRL* bar, const GdsRect& clip) {
    const int32_t arrowH = M(SkinMetric::VArrowHeight), tileH = M(SkinMetric::VTrackHeight);
    if (bar->bottom - bar->top < 2 * (tileH + M(SkinMetric::VArrowWidth)) || tileH <= 0)
        return;
    CtrlUpdateFocusMark(bar);
    const uint32_t effect = kCtrlFlagTransparent;
    DrawDialogFrameTile(clip, ArrowFrame(bar, 16, kScrollHeldFirst), bar->left, bar->top, effect);
    // The gap of 2 pixels below the arrow is also part of the offsets in TrackThumb and
    // ScrollBarHitTest; changing it here alone would move the drawn thumb away from the one that
    // reacts.
    const int32_t trackY = bar->top + arrowH + 2;
    DrawDialogFrameTile(clip, 29, bar->left, trackY, effect);
    // Adding the thumb back to its travel gives the whole track. The index n belongs to the last
    // tile, so n + 1 tiles are drawn: a bar 96 high with arrows of 16 and tiles of 10 has (96 - 32
    // - 5) / 10 = 5, thus six tiles.
    const int32_t n = (M(SkinMetric::ThumbHeight) + ScrollBarTrackLength(bar)) / tileH;
    for (int32_t i = 1; i <= n - 1; ++i)
        DrawDialogFrameTile(clip, 30, bar->left, trackY + i * tileH, effect);
    DrawDialogFrameTile(clip, 31, bar->left, trackY + n * tileH, effect);
    DrawDialogFrameTile(clip, ArrowFrame(bar, 19, kScrollHeldLast), bar->left,
                        bar->top + arrowH + 4 + (n + 1) * tileH, effect);
    if (!(bar->flags & kCtrlDisabled))
        DrawDialogFrameTile(clip, 28,
                            bar->left + (M(SkinMetric::VArrowWidth) - M(SkinMetric::ThumbWidth)) / 2 - 1,
                            trackY + ScrollBarThumbPos(bar), effect);
    if (!(bar->flags & kCtrlNoFocusOutline))
        DrawFocusOutline(RectOf(bar), bar, UiColours[kUiFocusOutline]);
}

void HSliderDraw(_CTRL* bar, const GdsRect& clip) {
    const CtrlScrollFields& s = bar->scroll;
    const bool disabled = (bar->flags & kCtrlDisabled) != 0;
    const uint32_t effect = kCtrlFlagTransparent;
    CtrlUpdateFocusMark(bar);
    DrawTiledColumn(clip, disabled ? 91 : 94, M(SkinMetric::SliderTrackWidth), bar->left, bar->top,
                    bar->right - bar->left + 1, effect);
    const uint8_t tick = disabled ? 97 : 98;
    const int32_t thumbW = M(SkinMetric::SliderThumbWidth), tickW = M(SkinMetric::SliderTickWidth);
    // The end marks stand half a thumb inside the bar, where the middle of the thumb rests at the
    // minimum and at the maximum.
    DrawDialogFrameTile(clip, tick, bar->left + thumbW / 2, bar->top, effect);
    // Number of divisions, at most 7: a range of 0 to 4 with step 1 gives 4 divisions and three
    // inner marks, 0 to 100 gives 7 and six. The inner maximum avoids a division by zero while
    // tickStep is unset.
    const int32_t stepCount =
        std::min((int32_t(s.maximum) - s.minimum) / std::max<int32_t>(s.tickStep, 1), 7);
    // Multiplying before dividing spreads the rounding over the marks instead of adding it up
    // towards the right end.
    for (int32_t i = 1; stepCount > 1 && i < stepCount; ++i)
        DrawDialogFrameTile(clip, tick,
                            bar->left + thumbW / 2 + (bar->right - thumbW - bar->left + 1) * i / stepCount -
                                (tickW + 1) / 2,
                            bar->top, effect);
    DrawDialogFrameTile(clip, tick, bar->right - (tickW + 1) / 2 - thumbW / 2, bar->top, effect);
    // Drawn after the marks so that the thumb covers the one it stands on.
    DrawDialogFrameTile(clip, disabled ? 99 : s.thumbFrame, bar->left + ScrollBarThumbPos(bar), bar->top,
                        effect);
    DrawFocusOutline(RectOf(bar), bar, UiColours[kUiFocusOutline]);
}

void VSliderDraw(_CTRL* bar) {
    CtrlUpdateFocusMark(bar);
    const bool disabled = (bar->flags & kCtrlDisabled) != 0;
    // This style uses plain frames in the current draw colour instead of skin tiles; the thumb is
    // a frame 6 pixels high, left out when the slider is disabled.
    DrawColour = UiColours[disabled ? 8 : kUiFocusOutline];
    const int32_t width = bar->right - bar->left + 1;
    DrawFrameRect(bar->top, bar->left, width, bar->bottom - bar->top + 1);
    if (!disabled)
        DrawFrameRect(bar->top + ScrollBarThumbPos(bar), bar->left, width, 6);
}

} // namespace

_CTRL* ScrollBarCreate(CtrlType type, _CTRL* parent, ScrollChangeFn onChange, int32_t height) {
    KAVEL_ASSERT(type == CtrlType::HScrollBar || type == CtrlType::VScrollBar);
    auto* bar = static_cast<_CTRL*>(KMEM_ALLOC(sizeof(_CTRL), 0));
    if (!bar)
        return nullptr;
    // Clears range, value, position and links. The bar points to its parent afterwards but is not
    // linked into the parent's list of children here.
    std::memset(static_cast<void*>(bar), 0, sizeof(_CTRL));
    bar->flags = kCtrlNoFocusOutline | kCtrlFreeRecord;
    // This mark is what makes kMsgDestroy free the record, matching the allocation above.
    bar->reserved = kScrollBarOwnRecord;
    bar->type = uint16_t(type);
    bar->proc = CtrlProcs[size_t(type)];
    bar->draw = CtrlDrawProcs[size_t(type)];
    bar->parent = parent;
    bar->scroll.onChange = onChange;
    if (type == CtrlType::VScrollBar) {
        const int32_t tile = M(SkinMetric::VTrackHeight), arrow = M(SkinMetric::VArrowHeight);
        // Rounds the wanted height to the nearest whole number of track tiles, since the track
        // cannot show part of one: height 100, tile 10 and arrow 16 give (100 + 5 - 32 - 4) / 10 =
        // 6 tiles and a bottom of 60 + 32 + 4 = 96.
        const int32_t tiles = tile > 0 ? (height + tile / 2 - 2 * arrow - 4) / tile : 0;
        bar->bottom = int16_t(tile * tiles + 2 * arrow + 4);
    }
    return bar;
}

void ScrollBarSetValue(int32_t value, _CTRL* bar) {
    CtrlScrollFields& s = bar->scroll;
    const int32_t clamped = ClampValue(s, value);
    // onChange fires only on a real change and after the new value is stored, so a callback that
    // sets the same value again does not recurse.
    if (clamped != s.value) {
        s.value = int16_t(clamped);
        if (s.onChange)
            s.onChange(bar->userValue, bar);
    }
    // Redrawn even when the value stays, because a new range moves the thumb all the same.
    CtrlMarkRedraw(bar);
}

void ScrollBarSetRange(int32_t maximum, int32_t minimum, _CTRL* bar) {
    CtrlScrollFields& s = bar->scroll;
    if (s.maximum == maximum && s.minimum == minimum)
        return;
    s.maximum = int16_t(maximum);
    s.minimum = int16_t(minimum);
    // Clamps the old value to the new limits and reports it if it moved: value 50 with a new range
    // of 0 to 20 becomes 20 and calls onChange.
    ScrollBarSetValue(s.value, bar);
}

// The distance in pixels that the thumb's leading edge can travel, not the length of the visible
// track. On a short bar it can be zero or negative, so callers that divide by it check first.
int32_t ScrollBarTrackLength(const _CTRL* bar) {
    const int32_t width = bar->right - bar->left, height = bar->bottom - bar->top;
    if (IsSlider(bar))
        return IsHorizontal(bar) ? width - M(SkinMetric::SliderThumbWidth) + 1
                                 : height - M(SkinMetric::SliderThumbHeight) + 1;
    if (IsHorizontal(bar))
        return width - 2 * M(SkinMetric::HArrowWidth) - M(SkinMetric::ThumbWidth) - 1;
    return height - 2 * M(SkinMetric::VArrowHeight) - M(SkinMetric::ThumbHeight) - 5;
}

int32_t ScrollBarThumbPos(const _CTRL* bar) {
    const CtrlScrollFields& s = bar->scroll;
    // While dragged, the thumb follows the pointer by pixels and does not jump between the
    // positions of whole values.
    if (bar->flags & kScrollHeldThumb)
        return s.dragPosition;
    const int32_t length = ScrollBarTrackLength(bar);
    // The first two tests also keep the division below from seeing an empty range or a track
    // without room.
    if (length <= 0 || s.maximum == s.minimum || s.value == s.minimum)
        return 0;
    if (s.value == s.maximum)
        return length;
    // A bar taller than 32,767 pixels over the full 16-bit range overflows 32 bits.
    const int64_t range = int64_t(s.maximum) - s.minimum;
    // Half the range is added to round to the nearest pixel: length 100 and range 0 to 3 put value
    // 1 at 101 / 3 = 33 and value 2 at 201 / 3 = 67.
    return int32_t((int64_t(length) * (s.value - s.minimum) + range / 2) / range);
}

ScrollPart ScrollBarHitTest(const _CTRL* bar, const _EVENT* event) {
    const _CTRL* dialog = CtrlDialogOf(const_cast<_CTRL*>(bar));
    const int32_t x = event->x - dialog->left, y = event->y - dialog->top;
    if (x < bar->left || x > bar->right || y < bar->top || y > bar->bottom)
        return ScrollPart::Outside;
    const bool horizontal = IsHorizontal(bar);
    const int32_t at = horizontal ? x : y;
    const int32_t origin = horizontal ? bar->left : bar->top;
    const int32_t length = horizontal ? bar->right - bar->left + 1 : bar->bottom - bar->top + 1;
    // A slider has no arrows, yet 2 pixels at each end still act as the arrow parts and step by
    // one.
    const int32_t arrow =
        IsSlider(bar) ? 2 : (horizontal ? M(SkinMetric::HArrowWidth) : M(SkinMetric::VArrowHeight)) + 2;
    const int32_t thumb = IsSlider(bar) ? M(SkinMetric::SliderThumbWidth) : ThumbSize(bar);
    // The ends are tested before the thumb, so they win where the two overlap. For a bar of 100
    // with arrow 18, thumb 10 and thumb position 20, up to 18 is the first arrow, 19 to 37 before,
    // 38 to 47 the thumb, 48 to 81 after, and 82 on the last arrow.
    if (at <= origin + arrow)
        return ScrollPart::FirstArrow;
    if (at >= origin + length - arrow)
        return ScrollPart::LastArrow;
    const int32_t thumbStart = origin + arrow + ScrollBarThumbPos(bar);
    if (at < thumbStart)
        return ScrollPart::TrackBefore;
    if (at < thumbStart + thumb)
        return ScrollPart::Thumb;
    return ScrollPart::TrackAfter;
}

uint32_t ScrollBarProc(_CTRL* bar, _EVENT* event) {
    switch (EventType(event->type)) {
        case EventType::KeyDown:
        case EventType::KeyRepeat:
            return ScrollBarKey(bar, event);
        case EventType::MouseMove:
            return ScrollBarMouseMove(bar, event);
        case EventType::LeftDown:
        // A quick second click arrives as a double click; treating it as a press lets rapid
        // clicking step each time.
        case EventType::LeftDoubleClick:
            return ScrollBarMouseDown(bar, event);
        case EventType::LeftUp:
            return ScrollBarRelease(bar, event);
        case EventType::Tick:
            ScrollBarRepeat(event, bar);
            return 0;
        case EventType::UserMessage:
            return ScrollBarUserMsg(bar, event);
        default:
            return 0;
    }
}

// The parts are placed from the bar's own rectangle in dialog coordinates, so the origin offsets
// are not needed.
void ScrollBarDraw(_CTRL* bar, int32_t /*originX*/, int32_t /*originY*/, const GdsRect& clip) {
    const bool horizontal = IsHorizontal(bar);
    if (IsSlider(bar)) {
        if (horizontal)
            HSliderDraw(bar, clip);
        else
            VSliderDraw(bar);
        return;
    }
    if (horizontal)
        HScrollBarDraw(bar, clip);
    else
        VScrollBarDraw(bar, clip);
}
