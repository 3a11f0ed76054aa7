// The star field: its checked file, the group offsets and the two drawers.
#include "draw/StarField.h"

#include "draw/MapView.h"
#include "kavel/core/KByteStream.h"
#include "kavel/core/KMem.h"
#include "shell/appexi.h"
#include "shell/gamedata.h"
#include "shell/gds/image.h"

#include <algorithm>

// Turns a star file into five lists of small images and blends them into the map view.
// SetParallaxData checks the bytes and fills Stars and StarFile together, because each star keeps
// only an offset into that copy. ScrollParallax and JumpParallax change the offsets in
// ParallaxOffsets, and the drawers add them to each star's field position at draw time, so the
// star records never change. The drawers must run after the terrain and sprites are in the screen
// bitmap, since they fill only pixels that are still 0.
std::array<std::array<int32_t, 2>, kParallaxGroups> ParallaxOffsets{};
const std::array<int32_t, kParallaxGroups> ParallaxSpeeds = {16, 21, 26, 31, 36};

namespace {

constexpr char kStarFileName[] = "parallax\\star.spk";
// Each star record takes 8 bytes in the file.

std::vector<uint8_t> StarFile;
std::array<std::vector<ParallaxStar>, kParallaxGroups> Stars;

// Floor division, so that cells left of or above the view count downwards.
int32_t CellOf(int32_t pixel) {
    // The 15 is the cell size less one, so -1 and -16 both give cell -1, and -17 gives -2. Plain
    // division would put -1 in cell 0 and test the wrong cell.
    return pixel >= 0 ? pixel / kDirtyCellSize : -((-pixel + 15) / kDirtyCellSize);
}

bool CellDirty(int32_t x, int32_t y) {
    const int32_t column = CellOf(x), row = CellOf(y);
    if (column < 0 || row < 0 || column >= kDirtyColumns || row >= kDirtyRows)
        return false;
    return DirtyCells[row * kDirtyColumns + column] != 0;
}

// Looks at the corner cells only, which covers the whole image while neither side exceeds 17
// pixels. A single pixel needs just one lookup.
bool StarTouchesDirtyCell(int32_t left, int32_t top, int32_t width, int32_t height) {
    if (width < 2 && height < 2)
        return CellDirty(left, top);
    const int32_t right = left + width - 1, bottom = top + height - 1;
    return CellDirty(left, top) || CellDirty(right, top) || CellDirty(left, bottom) ||
           CellDirty(right, bottom);
}

// Where a star lands on an axis: its wrapped field position less 8.
int32_t StarEdge(int32_t position, int32_t offset, int32_t field) {
    // The shift turns 1/256 pixels into whole ones. One wrap is enough for positions inside the
    // field: x 600 with offset 25600 gives 700, wraps to 52 and lands at 44. Taking off 8 lets a
    // star slide in from beyond the left or top edge.
    int32_t s = position + (offset >> 8);
    if (s > field)
        s -= field;
    else if (s < 0)
        s += field;
    return s - 8;
}

void DrawStar(const ParallaxStar& star, const std::array<int32_t, 2>& offset, bool onlyDirty) {
    const int32_t left = StarEdge(star.x, offset[0], kParallaxFieldWidth);
    const int32_t width = star.width, height = star.height;
    if (left >= kMapViewWidth || left + width <= 0)
        return;
    const int32_t top = StarEdge(star.y, offset[1], kParallaxFieldHeight);
    if (top >= kMapViewHeight || top + height <= 0)
        return;
    if (onlyDirty && !StarTouchesDirtyCell(left, top, width, height))
        return;
    // Clips to the view: with left -3 and width 5, skipX is 3 and columns is 2, so the last two
    // pixels of each row are drawn at column 0.
    const int32_t skipX = std::max(-left, 0), skipY = std::max(-top, 0);
    const int32_t columns = std::min(left + width, kMapViewWidth) - std::max(left, 0);
    const int32_t rows = std::min(top + height, kMapViewHeight) - std::max(top, 0);
    const uint8_t* image = StarFile.data() + star.pixels;
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* source = image + size_t(skipY + r) * size_t(width) + size_t(skipX);
        uint8_t* dest =
            ScreenBitmap.bits + size_t(std::max(top, 0) + r) * kScreenWidth + size_t(std::max(left, 0));
        // An index of 0 in the image changes nothing, so it acts as transparent. A pixel filled by
        // an earlier star is kept, so the slower groups, drawn first, win where stars overlap.
        for (int32_t c = 0; c < columns; ++c)
            if (dest[c] == 0)
                dest[c] = source[c];
    }
}

void DrawAll(bool onlyDirty) {
    if (!ScreenBitmap.bits)
        return;
    for (uint32_t g = 0; g < kParallaxGroups; ++g)
        for (const ParallaxStar& star : Stars[g])
            DrawStar(star, ParallaxOffsets[g], onlyDirty);
}

} // namespace

bool SetParallaxData(const uint8_t* data, uint32_t size) {
    // The old stars go first, so a refused file leaves an empty field and not the previous one.
    FreeParallaxLayers();
    KByteReader r(data, size);
    uint16_t groups = 0;
    r.ReadU16(groups);
    if (!r.Ok() || groups != kParallaxGroups)
        return false;
    std::array<uint16_t, kParallaxGroups> counts{};
    for (uint16_t& c : counts)
        r.ReadU16(c);
    std::array<std::vector<ParallaxStar>, kParallaxGroups> stars;
    for (uint32_t g = 0; g < kParallaxGroups; ++g) {
        // The counts are stored in the opposite order to the groups: group 0 takes counts[4]
        // records and group 4 takes counts[0].
        for (uint32_t k = 0; k < counts[kParallaxGroups - 1 - g]; ++k) {
            ParallaxStar star;
            uint32_t image = 0;
            r.ReadU16(star.x);
            r.ReadU16(star.y);
            r.ReadU32(image);
            if (!r.Ok())
                return false;
            // A second reader fetches the image header, so that the record reader keeps its place
            // in the list.
            KByteReader header(data, size);
            if (!header.Seek(image) || !header.ReadU16(star.width) || !header.ReadU16(star.height))
                return false;
            // The sum is done in 64 bits because a large offset plus the image size could wrap in
            // 32 bits and pass the test.
            if (uint64_t(image) + 4 + uint64_t(star.width) * star.height > size)
                return false;
            star.pixels = image + 4;
            stars[g].push_back(star);
        }
    }
    StarFile.assign(data, data + size);
    Stars = std::move(stars);
    return true;
}

void LoadParallaxLayers() {
    uint32_t size = 0;
    void* data = LoadWholeFile(&size, 0, kStarFileName, nullptr, false, __FILE__, __LINE__);
    const bool ok = SetParallaxData(static_cast<const uint8_t*>(data), size);
    // The buffer can go at once, since SetParallaxData copied what it needs.
    KMemFree(data, __FILE__, __LINE__, 0);
    if (!ok)
        FileErrorDialog(kGameDataBadLength, kStarFileName);
}

void FreeParallaxLayers() {
    StarFile.clear();
    for (std::vector<ParallaxStar>& group : Stars)
        group.clear();
}

const std::array<std::vector<ParallaxStar>, kParallaxGroups>& ParallaxStars() {
    return Stars;
}

void ScrollParallax(int32_t dx, int32_t dy) {
    const int32_t moves[2] = {dx, dy};
    const int32_t wraps[2] = {kParallaxWrapX, kParallaxWrapY};
    for (uint32_t g = 0; g < kParallaxGroups; ++g)
        for (uint32_t axis = 0; axis < 2; ++axis) {
            if (!moves[axis])
                continue;
            int32_t& offset = ParallaxOffsets[g][axis];
            // Stars drift against the view: dx 4 takes 64 from group 0's offset, so 0 becomes -64
            // and wraps to 165824. A single correction per step suits short scrolls; longer moves
            // belong to JumpParallax.
            offset -= moves[axis] * ParallaxSpeeds[g];
            if (offset < 0)
                offset += wraps[axis];
            else if (offset > wraps[axis])
                offset -= wraps[axis];
        }
}

void JumpParallax(int32_t dx, int32_t dy) {
    const int32_t moves[2] = {dx, dy};
    const int32_t wraps[2] = {kParallaxWrapX, kParallaxWrapY};
    for (uint32_t g = 0; g < kParallaxGroups; ++g)
        for (uint32_t axis = 0; axis < 2; ++axis) {
            // The product is formed in 64 bits, so a long jump can't overflow. The remainder may
            // stay negative, which StarEdge handles by adding the field size.
            const int64_t moved =
                int64_t(ParallaxOffsets[g][axis]) - int64_t(moves[axis]) * ParallaxSpeeds[g];
            ParallaxOffsets[g][axis] = int32_t(moved % wraps[axis]); // keeps the dividend's sign
        }
}

void DrawParallaxLayers() {
    DrawAll(false);
}

void DrawParallaxLayersDirty() {
    DrawAll(true);
}
