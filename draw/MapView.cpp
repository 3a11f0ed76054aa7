// The map view's position, scrolling and glides, the terrain ring and the
// displayed tile map.
#include "draw/MapView.h"

#include "kavel/core/KHooks.h"

#include "draw/StarField.h"
#include "draw/Tileset.h"
#include "scenario/Creep.h"
#include "scenario/ScenarioSections.h"
#include "shell/gds/grp.h"
#include "shell/gds/image.h"
#include "state/Terrain.h"

#include <algorithm>
#include <cstring>
#include <vector>

int32_t MaxViewX = 0;
int32_t MaxViewY = 0;
int32_t DrawnViewX = 0;
int32_t DrawnViewY = 0;
uint16_t RingTileX = 0;
uint16_t RingTileY = 0;
std::array<uint8_t, kRingBytes> MapViewRing{};
bool MinimapTerrainChanged = false;
uint32_t ScrollRamp = 0;
ViewGlideState ViewGlide;
namespace {
MapViewHooks gViewHooks;
} // namespace

const MapViewHooks& MapViewHooksInUse() {
    return gViewHooks;
}

MapViewHooks SetMapViewHooks(const MapViewHooks& hooks) {
    return KReplaceHooks(gViewHooks, hooks);
}
ScrollSpeedOptions ScrollSpeeds;
bool KeysScrolling = false;

const std::array<std::array<uint8_t, kScrollSpeeds>, kScrollSpeeds> ScrollStepTable = {{
    {0, 0, 8, 8, 16, 16, 16},
    {0, 0, 8, 8, 16, 16, 24},
    {0, 8, 8, 16, 16, 24, 24},
    {0, 8, 8, 16, 24, 24, 32},
    {0, 8, 16, 16, 24, 32, 40},
    {0, 8, 16, 24, 32, 40, 48},
    {0, 8, 24, 32, 40, 56, 64},
}};

namespace {

constexpr int32_t kMapViewTilesWide = 20;
constexpr int32_t kViewBottomMargin = 376; // the view's last 24 rows may lie below the map

uint32_t Wrap(uint32_t offset) {
    return offset >= kRingBytes ? offset - kRingBytes : offset;
}

// The displayed value of a tile; outside the map megatile 0.
uint16_t DisplayedAt(int32_t x, int32_t y) {
    if (!IsInsideMap(x, y))
        return 0;
    return MegaTileMap[MapTileIndex(uint32_t(x), uint32_t(y))];
}

void DrawRingTile(int32_t x, int32_t y) {
    DrawMegatile(DisplayedAt(x, y), RingOffsetOfTile(x, y), x, y);
}

constexpr uint32_t kTileBytes = kTilePixels * kTilePixels;

// Each megatile's 32 x 32 pixels, put together from its mini-tiles the first
// time it is drawn, so that drawing a tile is 32 row copies.
std::vector<uint8_t> MegaTilePixels;
std::vector<uint8_t> MegaTileBuilt;

// Mini-tile k of a megatile into its pixels (mirrored when the reference
// says so); a reference past the images gives black.
void BuildMiniTile(uint8_t* tile, uint32_t k, uint16_t ref) {
    uint8_t* dest = tile + (k / 4) * 8 * kTilePixels + (k % 4) * 8;
    const size_t image = size_t(ref >> 1) * kMiniTileImageBytes;
    if (image + kMiniTileImageBytes > MiniTileImages.size()) {
        for (uint32_t row = 0; row < 8; ++row)
            std::memset(dest + row * kTilePixels, 0, 8);
        return;
    }
    const uint8_t* source = MiniTileImages.data() + image;
    for (uint32_t row = 0; row < 8; ++row, source += 8, dest += kTilePixels) {
        if (!(ref & 1)) {
            std::memcpy(dest, source, 8);
            continue;
        }
        for (uint32_t x = 0; x < 8; ++x)
            dest[x] = source[7 - x];
    }
}

const uint8_t* PixelsOfMegaTile(uint32_t mega) {
    static const uint8_t kBlack[kTileBytes] = {};
    if (mega >= MegaTiles.size())
        return kBlack;
    if (MegaTileBuilt.size() != MegaTiles.size()) {
        MegaTileBuilt.assign(MegaTiles.size(), 0);
        MegaTilePixels.resize(MegaTiles.size() * kTileBytes);
    }
    uint8_t* tile = MegaTilePixels.data() + size_t(mega) * kTileBytes;
    if (!MegaTileBuilt[mega]) {
        for (uint32_t k = 0; k < kMiniTilesPerTile; ++k)
            BuildMiniTile(tile, k, MegaTiles[mega].refs[k]);
        MegaTileBuilt[mega] = 1;
    }
    return tile;
}

// One run-length row of an edge frame, never past `width` pixels.
void DrawEdgeRow(const uint8_t* code, const uint8_t* end, uint8_t* dest, uint32_t width) {
    uint32_t done = 0;
    while (done < width && code < end) {
        const uint8_t control = *code++;
        if (control & kGrpRunTransparent) {
            done += control & kGrpTransparentLengthMask;
            continue;
        }
        if (control & kGrpRunColour) {
            if (code >= end)
                return;
            const uint32_t n = std::min<uint32_t>(control & kGrpRunLengthMask, width - done);
            std::memset(dest + done, *code++, n);
            done += n;
            continue;
        }
        const uint32_t n = std::min<uint32_t>({control, width - done, uint32_t(end - code)});
        std::memcpy(dest + done, code, n);
        code += control;
        done += n;
    }
}

void DrawCreepEdge(uint32_t frameNumber, uint32_t offset) {
    const uint8_t* grp = CreepEdgeFrames.data();
    const uint32_t size = uint32_t(CreepEdgeFrames.size());
    _GRPHEAD head{};
    if (!GrpReadHeader(grp, size, head) || frameNumber >= (head.frameCount & kGrpCountMask))
        return;
    const _GRPFRAME frame = GrpFrameEntry(grp, frameNumber);
    const uint32_t width = GrpEntryWidth(frame);
    const uint8_t* data = grp + (frame.offset & kGrpOffsetMask);
    const uint8_t* end = grp + size;
    for (uint32_t row = 0; row < frame.height; ++row) {
        const uint16_t rowOffset = uint16_t(data[row * 2] | data[row * 2 + 1] << 8);
        const uint32_t start = (offset + frame.x + uint32_t(kRingWidth) * (frame.y + row)) % kRingBytes;
        DrawEdgeRow(data + rowOffset, end, MapViewRing.data() + start, width);
    }
}

// The creep edge frame of a tile whose displayed value has bit 15.
void DrawCreepEdgeOf(int32_t tileX, int32_t tileY, uint32_t ringOffset) {
    if (!IsInsideMap(tileX, tileY) || CreepEdgeMap.empty() || CreepEdgeFrames.empty())
        return;
    const uint8_t edge = CreepEdgeMap[MapTileIndex(uint32_t(tileX), uint32_t(tileY))];
    if (edge)
        DrawCreepEdge(edge - 1u, ringOffset);
}

// Pixel row `row` of 21 tiles side by side into a ring line that does not
// wrap. Unrolled: beside copies of 32 bytes the loop's counting and branches
// are a large share of the work.
using TileSources = std::array<const uint8_t*, kRingTileColumns>;

void CopyTileRow(uint8_t* line, const TileSources& sources, uint32_t row) {
#pragma GCC unroll 21
    for (int32_t i = 0; i < kRingTileColumns; ++i)
        std::memcpy(line + i * kTilePixels, sources[i] + row * kTilePixels, kTilePixels);
}

// A row of the ring to the screen. Kept a call with a run-time width: inlined
// with the view's constant width, the compiler emits a string move that is
// several times slower on rows of a few hundred bytes.
void CopyRow(uint8_t* dest, const uint8_t* source, uint32_t width) {
    std::memcpy(dest, source, width);
}

// Stores bound the speed of both, so on x86 processors with AVX2 they move
// 32 bytes per store, through a vector type (the compiler's own copies of 32
// bytes stay at 16), in loops it must not turn back into library calls.
#if defined(__x86_64__) || defined(__i386__)
using Bytes32 = uint8_t __attribute__((vector_size(32)));

__attribute__((target("avx2"))) inline void Copy32(uint8_t* dest, const uint8_t* source) {
    Bytes32 pixels;
    std::memcpy(&pixels, source, sizeof pixels);
    std::memcpy(dest, &pixels, sizeof pixels);
}

__attribute__((target("avx2"))) void CopyTileRowWide(uint8_t* line, const TileSources& sources,
                                                     uint32_t row) {
#pragma GCC unroll 21
    for (int32_t i = 0; i < kRingTileColumns; ++i)
        Copy32(line + i * kTilePixels, sources[i] + row * kTilePixels);
}

#if defined(__clang__)
#define KORV_KEEP_COPY_LOOP
#else
#define KORV_KEEP_COPY_LOOP optimize("no-tree-loop-distribute-patterns")
#endif
__attribute__((target("avx2"), KORV_KEEP_COPY_LOOP)) void CopyRowWide(uint8_t* dest, const uint8_t* source,
                                                                      uint32_t width) {
    uint32_t j = 0;
#pragma GCC unroll 4
    for (; j + 32 <= width; j += 32)
        Copy32(dest + j, source + j);
    std::memcpy(dest + j, source + j, width - j);
}
#undef KORV_KEEP_COPY_LOOP

// Asked while static objects are made, perhaps before the compiler's own
// start-up code has read the processor's features.
bool HasWideStores() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
const bool gWideStores = HasWideStores();
void (*const gCopyTileRow)(uint8_t*, const TileSources&, uint32_t) = gWideStores ? CopyTileRowWide
                                                                                 : CopyTileRow;
void (*const gCopyRow)(uint8_t*, const uint8_t*, uint32_t) = gWideStores ? CopyRowWide : CopyRow;
#else
void (*const gCopyTileRow)(uint8_t*, const TileSources&, uint32_t) = CopyTileRow;
void (*const gCopyRow)(uint8_t*, const uint8_t*, uint32_t) = CopyRow;
#endif

void DrawRingColumn(int32_t x) {
    for (int32_t y = RingTileY; y < RingTileY + kRingTileRows; ++y)
        DrawRingTile(x, y);
}

void DrawRingRow(int32_t y) {
    // Row by row of pixels across the 21 tiles, so that the ring is written
    // in order; one tile to the right is 32 bytes further in the ring.
    const bool rowInside = y >= 0 && y < MapTileHeight;
    std::array<uint16_t, kRingTileColumns> values{};
    TileSources sources{};
    for (int32_t i = 0; i < kRingTileColumns; ++i) {
        const int32_t x = RingTileX + i;
        values[i] = rowInside && x < MapTileWidth ? MegaTileMap[uint32_t(y) * MapTileWidth + uint32_t(x)] : 0;
        sources[i] = PixelsOfMegaTile(values[i] & 0x7FFF);
    }
    const uint32_t first = RingOffsetOfTile(RingTileX, y);
    uint32_t rowStart = first;
    for (uint32_t row = 0; row < kTilePixels; ++row) {
        uint8_t* line = MapViewRing.data() + rowStart;
        if (rowStart + kRingWidth <= kRingBytes) {
            gCopyTileRow(line, sources, row);
        } else {
            uint32_t offset = rowStart;
            for (int32_t i = 0; i < kRingTileColumns; ++i) {
                std::memcpy(MapViewRing.data() + offset, sources[i] + row * kTilePixels, kTilePixels);
                offset = Wrap(offset + kTilePixels);
            }
        }
        rowStart = Wrap(rowStart + kRingWidth);
    }
    uint32_t offset = first;
    for (int32_t i = 0; i < kRingTileColumns; ++i) {
        if (values[i] & 0x8000)
            DrawCreepEdgeOf(RingTileX + i, y, offset);
        offset = Wrap(offset + kTilePixels);
    }
}

// Rows of `width` pixels from the ring, split where a row runs past the
// ring's end.
void CopyRingRows(uint8_t* dest, uint32_t source, int32_t width, int32_t rows) {
    const uint32_t w = uint32_t(width);
    for (int32_t row = 0; row < rows; ++row, dest += kScreenWidth) {
        if (source + w <= kRingBytes) {
            gCopyRow(dest, MapViewRing.data() + source, w);
        } else {
            const uint32_t first = kRingBytes - source;
            std::memcpy(dest, MapViewRing.data() + source, first);
            std::memcpy(dest + first, MapViewRing.data(), w - first);
        }
        source = Wrap(source + kRingWidth);
    }
}

// Moves the view on one axis by up to `step` pixels in direction `dir`;
// true when the drawn position changed.
bool ScrollAxis(bool vertical, int32_t dir, int32_t step) {
    int32_t& view = vertical ? ViewY : ViewX;
    const int32_t max = vertical ? MaxViewY : MaxViewX;
    const int32_t old = view;
    view = dir > 0 ? std::min(view + step, max) : std::max(view - step, 0);
    uint16_t& tile = vertical ? ViewTileY : ViewTileX;
    tile = uint16_t(view / int32_t(kTilePixels));
    int32_t& drawn = vertical ? DrawnViewY : DrawnViewX;
    if (view == drawn)
        return false;
    drawn = view;
    vertical ? ScrollParallax(0, view - old) : ScrollParallax(view - old, 0);
    uint16_t& ring = vertical ? RingTileY : RingTileX;
    while (ring < tile) {
        ++ring;
        vertical ? DrawRingRow(ring + kRingTileRows - 1) : DrawRingColumn(ring + kRingTileColumns - 1);
    }
    while (ring > tile) {
        --ring;
        vertical ? DrawRingRow(ring) : DrawRingColumn(ring);
    }
    return true;
}

} // namespace

void SetMapViewLimits() {
    MapPixelWidth = uint32_t(MapTileWidth) * kTilePixels;
    MapPixelHeight = uint32_t(MapTileHeight) * kTilePixels;
    MaxViewX = std::max<int32_t>((int32_t(MapTileWidth) - kMapViewTilesWide) * int32_t(kTilePixels), 0);
    MaxViewY = std::max<int32_t>(int32_t(MapPixelHeight) - kViewBottomMargin, 0);
    ViewX = ViewTileX == 0xFFFF ? 0 : ViewTileX * int32_t(kTilePixels);
    ViewY = ViewTileY == 0xFFFF ? 0 : ViewTileY * int32_t(kTilePixels);
}

void SetViewPosition(int32_t x, int32_t y) {
    if (ViewGlide.active)
        return;
    // The upper limit first, then 0: a limit of 0 always wins.
    ViewX = std::max(std::min(x, MaxViewX), 0) & ~7;
    ViewY = std::max(std::min(y, MaxViewY), 0) & ~7;
    ViewTileX = uint16_t(ViewX / int32_t(kTilePixels));
    ViewTileY = uint16_t(ViewY / int32_t(kTilePixels));
    if (ViewX == DrawnViewX && ViewY == DrawnViewY)
        return;
    ApplyViewPosition();
}

void ApplyViewPosition() {
    JumpParallax(ViewX - DrawnViewX, ViewY - DrawnViewY);
    DrawnViewX = ViewX;
    DrawnViewY = ViewY;
    if (ViewTileX != RingTileX || ViewTileY != RingTileY) {
        RingTileX = ViewTileX;
        RingTileY = ViewTileY;
        RedrawRing();
    }
    InvalidateMapView();
}

bool ScrollViewBy(int32_t dx, int32_t dy, int32_t step) {
    bool moved = false;
    if (dy)
        moved = ScrollAxis(true, dy, step);
    if (dx)
        moved = ScrollAxis(false, dx, step) || moved;
    return moved;
}

void BeginViewGlide(int32_t targetY, int32_t targetX, void (*callback)()) {
    if (ViewGlide.callback) {
        void (*pending)() = ViewGlide.callback;
        ViewGlide.callback = nullptr;
        pending();
    }
    // A target past the limits could never be reached and its callback would
    // never run: it is held to the limits.
    ViewGlide.targetX = std::max(std::min(targetX, MaxViewX), 0) & ~7;
    ViewGlide.targetY = std::max(std::min(targetY, MaxViewY), 0) & ~7;
    ViewGlide.callback = callback;
    ViewGlide.active = true;
}

void EndViewGlide() {
    if (!ViewGlide.active)
        return;
    ViewGlide.active = false;
    if (gViewHooks.setCursorPos)
        gViewHooks.setCursorPos(320, 200);
}

void ForgetMegaTilePixels() {
    MegaTileBuilt.clear();
    MegaTilePixels.clear();
}

void ClearViewGlide() {
    ViewGlide = ViewGlideState{};
}

uint32_t RingOffsetOfTile(int32_t tileX, int32_t tileY) {
    const int64_t offset = (int64_t(tileX) + int64_t(kRingWidth) * tileY) * int64_t(kTilePixels);
    const int64_t wrapped = offset % int64_t(kRingBytes);
    return uint32_t(wrapped < 0 ? wrapped + kRingBytes : wrapped);
}

uint32_t ViewRingOffset() {
    return (uint32_t(ViewX) + uint32_t(kRingWidth) * uint32_t(ViewY)) % kRingBytes;
}

void DrawMegatile(uint16_t displayed, uint32_t ringOffset, int32_t tileX, int32_t tileY) {
    // A tile's rows lie whole inside the ring: only the row offsets wrap.
    const uint8_t* source = PixelsOfMegaTile(displayed & 0x7FFF);
    uint32_t offset = ringOffset;
    for (uint32_t row = 0; row < kTilePixels; ++row, source += kTilePixels) {
        std::memcpy(MapViewRing.data() + offset, source, kTilePixels);
        offset = Wrap(offset + kRingWidth);
    }
    if (displayed & 0x8000)
        DrawCreepEdgeOf(tileX, tileY, ringOffset);
}

void RedrawTileRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    x = std::max(x, 0);
    y = std::max(y, 0);
    width = std::min(width, int32_t(MapTileWidth) - x);
    height = std::min(height, int32_t(MapTileHeight) - y);
    int32_t left = x - RingTileX, top = y - RingTileY;
    int32_t right = std::min(left + width, kRingTileColumns), bottom = std::min(top + height, kRingTileRows);
    left = std::max(left, 0);
    top = std::max(top, 0);
    for (int32_t ry = top; ry < bottom; ++ry)
        for (int32_t rx = left; rx < right; ++rx)
            DrawRingTile(RingTileX + rx, RingTileY + ry);
}

void RedrawRing() {
    for (int32_t y = RingTileY; y < RingTileY + kRingTileRows; ++y)
        DrawRingRow(y);
}

void RedrawMapRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const int32_t tileLeft = left / int32_t(kTilePixels), tileTop = top / int32_t(kTilePixels);
    RedrawTileRect(tileLeft, tileTop, (right - 1) / int32_t(kTilePixels) - tileLeft + 1,
                   (bottom - 1) / int32_t(kTilePixels) - tileTop + 1);
    MinimapTerrainChanged = true;
    if (MapLayerRecord().flags & kLayerDrawOnceAll)
        return;
    const int32_t l = std::max(left - ViewX, 0), t = std::max(top - ViewY, 0);
    const int32_t r = std::min(right - ViewX, kMapViewWidth), b = std::min(bottom - ViewY, kMapViewHeight);
    if (l < r && t < b)
        MarkScreenDirty(l, t, r - 1, b - 1);
}

void CopyRingToView() {
    if (ScreenBitmap.bits)
        CopyRingRows(ScreenBitmap.bits, ViewRingOffset(), kMapViewWidth, kMapViewHeight);
}

void CopyRingBand(int32_t row, int32_t x, int32_t width, uint32_t ringOffset) {
    if (!ScreenBitmap.bits || row < 0 || x < 0 || width <= 0 || x + width > kScreenWidth ||
        row + kDirtyCellSize > kMapViewHeight)
        return;
    CopyRingRows(ScreenBitmap.bits + size_t(row) * kScreenWidth + x, ringOffset % kRingBytes, width,
                 kDirtyCellSize);
}

namespace {

// Brings one seen tile's displayed value up to date; true when it changed.
bool RefreshDisplayedTile(const LocalSight& sight, int32_t x, int32_t y) {
    const uint32_t i = uint32_t(y) * MapTileWidth + uint32_t(x);
    if (!sight.Sees(TileFlags[i]))
        return false;
    const uint16_t id = MapTiles[i];
    const uint32_t group = (id >> 4) & 0x7FF;
    const uint16_t mega = group < TileGroups.size()
                              ? TileGroups[group].words[kTileGroupFirstMegaTileWord + (id & 15)] & 0x7FFF
                              : 0;
    if (mega == (MegaTileMap[i] & 0x7FFF))
        return false;
    MegaTileMap[i] = mega;
    if (((MapTiles[i] >> 4) & 0x7FF) == kCreepTileGroup)
        TileFlags[i] |= kTileCreep;
    else
        TileFlags[i] &= ~kTileCreep;
    UpdateCreepEdgesAround(x, y);
    return true;
}

} // namespace

void RefreshViewTiles() {
    const LocalSight sight = CurrentLocalSight();
    bool changed = false;
    const int32_t lastColumn = std::min<int32_t>(ViewTileX + kRingTileColumns, MapTileWidth);
    const int32_t lastRow = std::min<int32_t>(ViewTileY + kRingTileRows, MapTileHeight);
    for (int32_t y = ViewTileY; y < lastRow; ++y)
        for (int32_t x = ViewTileX; x < lastColumn; ++x)
            if (RefreshDisplayedTile(sight, x, y)) {
                DrawRingTile(x, y);
                changed = true;
            }
    if (changed)
        MinimapTerrainChanged = true;
}

void SyncDisplayedTiles() {
    const LocalSight sight = CurrentLocalSight();
    bool changed = false;
    for (int32_t y = 0; y < MapTileHeight; ++y)
        for (int32_t x = 0; x < MapTileWidth; ++x) {
            const bool outside = uint32_t(x - ViewTileX) > uint32_t(kRingTileColumns - 1) ||
                                 uint32_t(y - ViewTileY) > uint32_t(kRingTileRows - 1);
            if (outside && RefreshDisplayedTile(sight, x, y))
                changed = true;
        }
    if (changed)
        MinimapTerrainChanged = true;
}
