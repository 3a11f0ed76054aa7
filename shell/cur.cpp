// The software cursor: its files, kinds, animation, the screen layer that
// draws it, edge scrolling and the console mask questions.
#include "shell/cur.h"

#include "host/HostAssert.h"
#include "host/HostThread.h"
#include "host/HostWindow.h"
#include "kavel/core/KHooks.h"
#include "kavel/core/KMem.h"
#include "kavel/graphics/KTrans.h"
#include "shell/appaddex.h"
#include "shell/dlg/redraw.h"
#include "shell/gds/vidblit.h"
#include "shell/window.h"

#include <algorithm>
#include <string>

// Keeps the mouse cursor's frame file, kind and animation frame, and places the screen layer that
// shows them. LoadCursors has to run first: it fills the table of files and installs DrawCursor on
// the layer. In a match AnimateCursor picks the kind, from the map edges first and then from what
// lies under the mouse; menus use SetCursorKind, and both switch files through SelectGrp.
// CursorRedraw computes the layer's rectangle, which the drawing, showing and hiding functions
// then read.
const std::array<const char*, kCursorKindCount> CursorFileNames = {
    "arrow.grp",   "Illegal.grp",  "TargY.grp",    "TargR.grp",    "TargG.grp",
    "TargN.grp",   "MagG.grp",     "MagR.grp",     "MagY.grp",     "Drag.grp",
    "Time.grp",    "ScrollU.grp",  "ScrollUR.grp", "ScrollR.grp",  "ScrollDR.grp",
    "ScrollD.grp", "ScrollDL.grp", "ScrollL.grp",  "ScrollUL.grp",
};
// For a mouse at the top right corner dx is 1 and dy is -1, so the index is 0 * 3 + 2 and the kind
// 12, ScrollUR.grp. The middle entry is 0, no scrolling.
const std::array<uint16_t, 9> EdgeScrollCursors = {18, 11, 12, 17, 0, 13, 16, 15, 14};

CursorGrpT* CursorGrps[kCursorKindCount] = {};
uint32_t CursorKind = 0;
const CursorGrpT* CursorGrp = nullptr;
// Counts on when the file changes; CurrentFrame takes the remainder, so count 7 in a file of 5
// frames shows frame 2.
uint32_t CursorFrame = 0;
uint32_t CursorNextTick = 0;
uint8_t CursorLocked = 0;
uint32_t EdgeScrollWait = 0;
int32_t ConsoleMaskTop = 0;
int32_t ConsoleMaskBottom = 0;
namespace {
CursorGameHooks gCursorHooks = {};
} // namespace

const CursorGameHooks& ShellCursorHooksInUse() {
    return gCursorHooks;
}

CursorGameHooks SetShellCursorHooks(const CursorGameHooks& hooks) {
    return KReplaceHooks(gCursorHooks, hooks);
}

namespace {

constexpr int32_t kEdgeMargin = 2;

struct ConsoleQuery {
    bool valid;
    int32_t x, y;
    bool answer;
};
ConsoleQuery gLastConsoleQuery = {};
int32_t gLastEdgeX = 0, gLastEdgeY = 0;

void WindowCursorPosition(int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
    host::Rect client = {0, 0, kGameScreenWidth, kGameScreenHeight};
    int32_t cx = MouseX, cy = MouseY;
    if (MainWindow && host::GetClientRect(MainWindow, client)) {
        host::GetCursorPosition(cx, cy);
        host::ScreenToClient(MainWindow, cx, cy);
    }
    *x = cx;
    *y = cy;
    *width = client.right - client.left;
    *height = client.bottom - client.top;
}
CursorPositionFn gPositionSource = WindowCursorPosition;

const FrameRef& CurrentFrame() {
    return CursorGrp->frames[CursorFrame % CursorGrp->frameCount];
}

} // namespace

CursorGrpT* LoadCursorGrpFile(const char* path) {
    uint32_t size = 0;
    void* file = GrpLoad(path, GrpKind::RunLength, &size);
    _GRPHEAD head = {};
    GrpReadHeader(file, size, head);
    auto* grp = static_cast<CursorGrpT*>(KMEM_ALLOC(sizeof(CursorGrpT), 0));
    grp->file = file;
    grp->size = size;
    // The count is capped at the 256 entries of the frame array: a header count of 300 gives 256,
    // and 0x8005 gives 5.
    grp->frameCount = uint16_t(std::min<uint32_t>(head.frameCount & kGrpCountMask, 256));
    for (uint32_t f = 0; f < grp->frameCount; ++f)
        grp->frames[f] = GrpFrameRef(file, f);
    return grp;
}

void FreeCursorGrpFile(CursorGrpT* grp) {
    if (!grp)
        return;
    // The cursor in use is switched before the memory goes, so that nothing draws from the freed
    // file afterwards.
    if (CursorGrp == grp) {
        CursorGrp = CursorKind < kCursorKindCount ? CursorGrps[CursorKind] : nullptr;
        CursorRedraw();
    }
    KMEM_FREE(grp->file);
    KMEM_FREE(grp);
}

namespace {

CursorGrpT* LoadCursorFile(const char* name) {
    return LoadCursorGrpFile((std::string("cursor\\") + name).c_str());
}

void SelectGrp(uint32_t kind) {
    if (CursorGrps[kind] == CursorGrp)
        return;
    CursorGrp = CursorGrps[kind];
    CursorRedraw();
}

int32_t EdgeValue(bool low, bool high) {
    return low ? -1 : high ? 1 : 0;
}

} // namespace

void LoadCursors() {
    // Registered before the first load; FreeCursors skips empty slots, so it can also run when
    // only part of the table is filled.
    RegisterExitCallback(FreeCursors);
    for (uint32_t kind = 0; kind < kCursorKindCount; ++kind)
        CursorGrps[kind] = LoadCursorFile(CursorFileNames[kind]);
    CursorKind = kCursorArrow;
    if (CursorGrp != CursorGrps[kCursorArrow]) {
        CursorGrp = CursorGrps[kCursorArrow];
        CursorRedraw();
    }
    _SCREENLAYER& layer = ScreenLayers[kLayerCursor];
    layer.used = 0;
    layer.draw = DrawCursor;
    CursorNextTick = host::GetTickCount();
    // The hook table is replaced as a whole, so it is copied first to keep its other entries.
    WindowHooks windowHooks = ShellWindowHooksInUse();
    windowHooks.redrawCursor = CursorRedraw;
    SetShellWindowHooks(windowHooks);
}

void FreeCursors(uint8_t /*fatal*/) {
    ScreenLayers[kLayerCursor].used = 0;
    CursorGrp = nullptr;
    for (CursorGrpT*& grp : CursorGrps) {
        if (!grp)
            continue;
        KMEM_FREE(grp->file);
        KMEM_FREE(grp);
        grp = nullptr;
    }
    if (ShellWindowHooksInUse().redrawCursor == CursorRedraw) {
        WindowHooks windowHooks = ShellWindowHooksInUse();
        windowHooks.redrawCursor = nullptr;
        SetShellWindowHooks(windowHooks);
    }
}

// The current kind returns before the file is looked at, so a file from outside the table stays in
// use until the kind changes.
void SetCursorKind(uint32_t kind) {
    KAVEL_ASSERT(kind < kCursorKindCount);
    if (kind == CursorKind)
        return;
    CursorKind = kind;
    SelectGrp(kind);
}

void CursorRedraw() {
    if (!CursorGrp || !CursorGrp->frameCount)
        return;
    // The old rectangle is invalidated before the layer moves and the new one after it; otherwise
    // the cursor would leave its picture behind.
    InvalidateCursorLayer();
    InvalidateCursorArea();
    const FrameRef& frame = CurrentFrame();
    _SCREENLAYER& layer = ScreenLayers[kLayerCursor];
    layer.width = int16_t(frame.width);
    layer.height = int16_t(frame.height);
    // The frame's offset is added and the hot spot taken away: with the mouse at 100 and an offset
    // of 60 the left edge is 60 + 100 - 63 = 97.
    layer.left = int16_t(frame.x + MouseX - kCursorHotSpot);
    layer.top = int16_t(frame.y + MouseY - kCursorHotSpot);
    InvalidateCursorLayer();
    InvalidateCursorArea();
}

void CursorMarkDirty() {
    _SCREENLAYER& layer = ScreenLayers[kLayerCursor];
    layer.used = 1;
    layer.flags |= kLayerDrawOnceAll;
    MarkScreenDirty(layer.left, layer.top, layer.left + layer.width - 1, layer.top + layer.height - 1);
}

void CursorFlushDirty() {
    _SCREENLAYER& layer = ScreenLayers[kLayerCursor];
    if (layer.used) {
        layer.flags |= kLayerDrawOnceAll;
        MarkScreenDirty(layer.left, layer.top, layer.left + layer.width - 1, layer.top + layer.height - 1);
    }
    layer.used = 0;
}

void DrawCursor(int32_t originX, int32_t originY, uint32_t /*user*/, const LayerView* /*view*/) {
    if (!CursorGrp || !CursorGrp->frameCount || !DrawTarget || !DrawTarget->bits)
        return;
    const FrameRef& frame = CurrentFrame();
    const _SCREENLAYER& layer = ScreenLayers[kLayerCursor];
    FrameClip clip = {0, 0, frame.width, frame.height};
    int32_t x = layer.left - originX;
    int32_t y = layer.top - originY;
    // The part left of the target is cut from the frame: at x = -5 a frame 20 wide starts at its
    // column 5, keeps 15 columns and is drawn at 0. The top is cut the same way.
    if (x < 0) {
        clip.left = -x;
        clip.width += x;
        x = 0;
    }
    if (y < 0) {
        clip.top = -y;
        clip.height += y;
        y = 0;
    }
    clip.width = std::min(clip.width, int32_t(DrawTarget->width) - x);
    clip.height = std::min(clip.height, int32_t(DrawTarget->height) - y);
    if (clip.width <= 0 || clip.height <= 0)
        return;
    DrawRleFrame(x, y, frame, clip);
}

// DrawCursor writes to the global DrawTarget, so the bitmap stands there for the call and the
// former target returns after it.
void DrawCursorInto(int32_t originX, int32_t originY, _GDSBITMAP* bitmap) {
    if (!CursorGrp || !ScreenLayers[kLayerCursor].used)
        return;
    _GDSBITMAP* const saved = DrawTarget;
    DrawTarget = bitmap;
    DrawCursor(originX, originY, 0, nullptr);
    DrawTarget = saved;
}

void SetCursorPositionSource(CursorPositionFn source) {
    gPositionSource = source ? source : WindowCursorPosition;
}

uint32_t GetEdgeScroll(int32_t* dx, int32_t* dy) {
    int32_t x = 0, y = 0, width = 0, height = 0;
    gPositionSource(&x, &y, &width, &height);
    // While the wait is set, a mouse still at the position last recorded here gives no scrolling;
    // the first movement clears the wait and the edges count again.
    if (EdgeScrollWait) {
        if (x == gLastEdgeX && y == gLastEdgeY)
            return 0;
        EdgeScrollWait = 0;
    }
    gLastEdgeX = x;
    gLastEdgeY = y;
    int32_t viewX = 0, viewY = 0, maxX = 0, maxY = 0;
    if (gCursorHooks.viewPosition)
        gCursorHooks.viewPosition(&viewX, &viewY, &maxX, &maxY);
    *dx = EdgeValue(x < kEdgeMargin && viewX > 0, x > width - 1 - kEdgeMargin && viewX < maxX);
    // An edge counts only while the view can still move that way. In a window 480 high the top
    // edge is rows 0 and 1, the bottom edge rows 478 and 479.
    if (y < kEdgeMargin && viewY > 0) {
        *dy = -1;
        return EdgeScrollCursors[*dx + 1];
    }
    if (y > height - 1 - kEdgeMargin && viewY < maxY) {
        *dy = 1;
        return EdgeScrollCursors[*dx + 7];
    }
    *dy = 0;
    return *dx ? EdgeScrollCursors[*dx + 4] : 0;
}

bool IsEnemyUnitOwner(uint8_t owner) {
    return gCursorHooks.isEnemyOwner && gCursorHooks.isEnemyOwner(owner);
}

uint32_t GetGameCursorKind() {
    const CursorGameHooks& h = gCursorHooks;
    int32_t rect[4] = {};
    // The minimap is tested ahead of the console, so a minimap lying on the console picture still
    // gives its own kind.
    if (h.minimapRect && h.minimapRect(rect) && MouseX >= rect[0] && MouseX < rect[2] && MouseY >= rect[1] &&
        MouseY < rect[3])
        return h.minimapCursorKind ? uint32_t(h.minimapCursorKind()) : uint32_t(kCursorArrow);
    const bool inView = h.mapViewRect && h.mapViewRect(rect) && MouseX >= rect[0] && MouseX < rect[2] &&
                        MouseY >= rect[1] && MouseY < rect[3];
    if (PointOnConsole(MouseY, MouseX) || !inView)
        return kCursorArrow;
    if (h.dragBoxActive && h.dragBoxActive())
        return kCursorDrag;
    if (h.placementActive && h.placementActive())
        return kCursorArrow;
    int32_t viewX = 0, viewY = 0, maxX = 0, maxY = 0;
    if (h.viewPosition)
        h.viewPosition(&viewX, &viewY, &maxX, &maxY);
    const int32_t owner = h.ownerOfUnitAt ? h.ownerOfUnitAt(MouseX + viewX, MouseY + viewY) : -1;
    if (h.orderTargeting && h.orderTargeting()) {
        // Tested before the owner is narrowed to a byte, where -1 would become 255.
        if (owner < 0)
            return kCursorTargetNone;
        if (owner == kCursorNeutralOwner)
            return kCursorTargetNeutral;
        return IsEnemyUnitOwner(uint8_t(owner)) ? kCursorTargetEnemy : kCursorTargetOwn;
    }
    if (owner < 0)
        return kCursorArrow;
    if (owner == kCursorNeutralOwner)
        return kCursorMagnifierNeutral;
    return IsEnemyUnitOwner(uint8_t(owner)) ? kCursorMagnifierEnemy : kCursorMagnifierOwn;
}

// A locked cursor keeps its kind but goes on animating. A 0 from GetEdgeScroll means no scrolling,
// not the arrow, so what lies under the mouse decides then.
void AnimateCursor() {
    if (!CursorLocked) {
        int32_t dx = 0, dy = 0;
        uint32_t kind = GetEdgeScroll(&dx, &dy);
        if (!kind)
            kind = GetGameCursorKind();
        if (kind != CursorKind) {
            CursorKind = kind;
            SelectGrp(kind);
        }
    }
    StepCursorAnimation();
}

void StepCursorAnimation() {
    if (!CursorGrp || CursorGrp->frameCount <= 1)
        return;
    const uint32_t now = host::GetTickCount();
    if (int32_t(now - CursorNextTick) < 0) // ticks wrap: compare by difference
        return;
    // Counted from now and not from the missed deadline, so a late call advances one frame without
    // a burst to catch up.
    CursorNextTick = now + kCursorAnimationMs;
    ++CursorFrame;
    CursorRedraw();
}

// Rows above the top bound are off the console and rows from the bottom bound down are on it; the
// rows between need the mask's pixel.
bool PointOnConsole(int32_t y, int32_t x) {
    if (y < ConsoleMaskTop)
        return false;
    if (y >= ConsoleMaskBottom)
        return true;
    // The last answer is kept by its point alone, so SetConsoleMaskBounds has to empty it for a
    // new picture.
    if (gLastConsoleQuery.valid && gLastConsoleQuery.x == x && gLastConsoleQuery.y == y)
        return gLastConsoleQuery.answer;
    const bool answer = ScreenBltMask && KTransIsPixelOpaque(ScreenBltMask, x, y) == 0;
    gLastConsoleQuery = {true, x, y, answer};
    return answer;
}

// The top bound is the first row with a nonzero pixel, the bottom bound the first row from there
// on without a zero pixel. If row 300 is the first with a nonzero pixel and row 400 the first full
// one, the bounds are 300 and 400. A picture of zeros gives its height for both.
void SetConsoleMaskBounds(const _GDSBITMAP* picture) {
    const int32_t height = picture->height;
    const auto row = [&](int32_t y) { return picture->bits + size_t(y) * picture->width; };
    int32_t top = 0;
    while (top < height && std::all_of(row(top), row(top) + picture->width, [](uint8_t p) { return p == 0; }))
        ++top;
    int32_t bottom = top;
    while (bottom < height &&
           !std::all_of(row(bottom), row(bottom) + picture->width, [](uint8_t p) { return p != 0; }))
        ++bottom;
    ConsoleMaskTop = top;
    ConsoleMaskBottom = bottom;
    gLastConsoleQuery = {};
}

void DrawCursorIntoTarget(_GDSBITMAP* target, int32_t originX, int32_t originY) {
    DrawCursorInto(originX, originY, target);
}

void ResetCursorsForTesting() {
    std::fill(std::begin(CursorGrps), std::end(CursorGrps), nullptr);
    CursorKind = 0;
    CursorGrp = nullptr;
    CursorFrame = 0;
    CursorNextTick = 0;
    CursorLocked = 0;
    EdgeScrollWait = 0;
    ConsoleMaskTop = ConsoleMaskBottom = 0;
    gLastConsoleQuery = {};
    gLastEdgeX = gLastEdgeY = 0;
    gPositionSource = WindowCursorPosition;
}
