// The parts of the map view that read the local match state: whether the
// local display shows a tile, the fog view of the local player, and the
// per-frame scrolling from keys, screen edges and glides.
#include "draw/MapView.h"
#include "draw/Tileset.h"
#include "shell/gds/image.h"
#include "state/MatchShared.h"
#include "state/Terrain.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The row of ScrollStepTable a glide uses, whatever speed the player chose; it must stay below
// kScrollSpeeds.
constexpr uint32_t kGlideSpeed = 6;
// The last column of a speed row, since ScrollRamp indexes the row directly.
constexpr uint32_t kMaxRamp = 6;

int32_t Sign(int32_t v) {
    return (v > 0) - (v < 0);
}

bool KeyDown(ScrollKey key) {
    return MapViewHooksInUse().isKeyDown && MapViewHooksInUse().isKeyDown(key);
}

// A glide overrides the keys and heads for its target by sign alone. Otherwise a diagonal key wins
// over the straight ones, and of two opposite keys Down beats Up and Right beats Left.
void ReadScrollKeys(int32_t& h, int32_t& v) {
    h = v = 0;
    if (ViewGlide.active) {
        h = Sign(ViewGlide.targetX - ViewX);
        v = Sign(ViewGlide.targetY - ViewY);
        return;
    }
    struct Diagonal {
        ScrollKey a, b;
        int32_t h, v;
    };
    constexpr Diagonal kDiagonals[] = {{ScrollKey::PageDown, ScrollKey::Pad3, 1, 1},
                                       {ScrollKey::Pad1, ScrollKey::End, -1, 1},
                                       {ScrollKey::Pad7, ScrollKey::Home, -1, -1},
                                       {ScrollKey::PageUp, ScrollKey::Pad9, 1, -1}};
    for (const Diagonal& d : kDiagonals)
        if (KeyDown(d.a) || KeyDown(d.b)) {
            h = d.h;
            v = d.v;
            return;
        }
    if (KeyDown(ScrollKey::Down) || KeyDown(ScrollKey::Pad2))
        v = 1;
    else if (KeyDown(ScrollKey::Up) || KeyDown(ScrollKey::Pad8))
        v = -1;
    if (KeyDown(ScrollKey::Right) || KeyDown(ScrollKey::Pad6))
        h = 1;
    else if (KeyDown(ScrollKey::Left) || KeyDown(ScrollKey::Pad4))
        h = -1;
}

bool Ask(bool (*hook)()) {
    return hook && hook();
}

} // namespace

LocalSight CurrentLocalSight() {
    return LocalSight{ReplayPlayback, ReplayShowAll, ReplayPlayback ? ReplayVisionMask : LocalVisionMask};
}

bool IsTileSeenLocally(uint32_t tileIndex) {
    return CurrentLocalSight().Sees(TileFlags[tileIndex]);
}

FogView LocalFogView() {
    FogView view;
    view.viewX = ViewX;
    view.viewY = ViewY;
    view.localVisionMask = LocalVisionMask;
    view.localExploredMask = LocalVisionMask << 8;
    view.replayPlayback = ReplayPlayback;
    view.replayShowAll = ReplayShowAll;
    view.replayVisionMask = ReplayVisionMask;
    return view;
}

void UpdateViewScroll() {
    if (!AppActive)
        return;
    if (!MultiplayerGame && Ask(MapViewHooksInUse().isGamePaused))
        return;
    // A glide cancels a drag box and goes on; without one, a drag box or modeless dialog holds the
    // view still.
    if (ViewGlide.active) {
        if (Ask(MapViewHooksInUse().isDraggingBox) && MapViewHooksInUse().cancelDragBox)
            MapViewHooksInUse().cancelDragBox();
    } else if (Ask(MapViewHooksInUse().isDraggingBox) || Ask(MapViewHooksInUse().isModelessDialogOpen)) {
        return;
    }
    int32_t h = 0, v = 0;
    ReadScrollKeys(h, v);
    uint32_t speed = MultiplayerGame ? ScrollSpeeds.multiplayerKeys : ScrollSpeeds.keys;
    if (h || v) {
        KeysScrolling = true;
    } else {
        if (MapViewHooksInUse().getEdgeScroll)
            MapViewHooksInUse().getEdgeScroll(h, v);
        speed = MultiplayerGame ? ScrollSpeeds.multiplayerMouse : ScrollSpeeds.mouse;
    }
    // An option above 6 would index past the step table.
    speed = std::min<uint32_t>(speed, kScrollSpeeds - 1);
    if (h || v) {
        // The ramp grows by one step per scrolling frame and falls back to 0 once nothing scrolls.
        if (ScrollRamp < kMaxRamp)
            ++ScrollRamp;
        if (ViewGlide.active) {
            speed = kGlideSpeed;
            const int32_t distanceX = std::abs(ViewGlide.targetX - ViewX);
            const int32_t distanceY = std::abs(ViewGlide.targetY - ViewY);
            // Lowers the ramp until the step fits the distance left on both axes, so the glide
            // can't overshoot: with 8 pixels left, a step of 16 is refused. An axis already at its
            // target doesn't hold back the other.
            for (const int32_t distance : {distanceX, distanceY})
                while (distance && ScrollRamp > 0 && ScrollStepTable[speed][ScrollRamp] > distance)
                    --ScrollRamp;
        }
    } else {
        ScrollRamp = 0;
    }
    // Ramp 0 means no movement this frame, and a view stopped at its limit needs no redraw.
    if (ScrollRamp && ScrollViewBy(h, v, ScrollStepTable[speed][ScrollRamp]))
        InvalidateMapView();
    if (ViewGlide.active && ViewX == ViewGlide.targetX && ViewY == ViewGlide.targetY && ViewGlide.callback) {
        // The pointer is cleared before the call so that it runs once, even if the callback starts
        // a new glide, which would first run a callback still pending.
        void (*callback)() = ViewGlide.callback;
        ViewGlide.callback = nullptr;
        callback();
    }
}
