// The hit-point bar's drawing routine.
#include "draw/HealthBarDraw.h"

#include "kavel/core/KErr.h"
#include "kavel/graphics/KBmp.h"
#include "objects/CImage.h"
#include "objects/CUnit.h"
#include "objects/UnitTypes.h"
#include "orders/UnitEnergy.h"
#include "shell/appexi.h"
#include "shell/gds/image.h"
#include "state/MatchShared.h"

#include <algorithm>

std::array<uint8_t, kHealthBarPaletteSize> HealthBarPalette{};

namespace {

constexpr const char* kPaletteName = "game\\thpbar.pcx";
constexpr uint8_t kBorder = 18;
constexpr int32_t kGrid = 3;
constexpr uint32_t kEnergyFlag = 0x200000;
constexpr uint16_t kTimedType = 40;
constexpr int32_t kHallucinationLife = 1350;
constexpr int32_t kTimedTypeLife = 1800;

// The rows of a bar and of its empty part, by hit-point share: the first
// entry whose threshold is at most the percentage.
struct ShareColours {
    int32_t threshold;
    std::array<uint8_t, 7> rows;
};
constexpr ShareColours kTallBar[] = {
    {66, {18, 0, 0, 1, 1, 2, 18}}, {33, {18, 3, 3, 4, 4, 5, 18}}, {0, {18, 6, 6, 7, 7, 8, 18}}};
constexpr ShareColours kLowBar[] = {{66, {18, 0, 1, 2, 18}}, {33, {18, 3, 4, 5, 18}}, {0, {18, 6, 7, 8, 18}}};
constexpr std::array<uint8_t, 7> kTallEmpty = {18, 15, 15, 16, 16, 17, 18};
constexpr std::array<uint8_t, 7> kLowEmpty = {18, 15, 16, 17, 18};
constexpr std::array<uint8_t, 7> kSecondBar = {18, 12, 13, 14, 18};
constexpr std::array<uint8_t, 4> kShieldFilled = {18, 10, 11, 18};
constexpr std::array<uint8_t, 4> kShieldEmpty = {18, 16, 17, 18};
// Where each shield row begins when the bar's left end is on screen: the
// slanted end.
constexpr std::array<int32_t, 4> kShieldSlant = {0, 2, 3, 5};

int32_t Percent(int32_t value, int32_t maximum) {
    return maximum ? value * 100 / maximum : 100;
}

const std::array<uint8_t, 7>& RowsFor(const ShareColours* table, int32_t percent) {
    for (uint32_t i = 0; i < 2; ++i)
        if (table[i].threshold <= percent)
            return table[i].rows;
    return table[2].rows;
}

// The screen rectangle the bar draws into, cut to the target.
struct BarArea {
    int32_t x, y;     // screen position of the visible part's top left
    int32_t clipLeft; // bar columns cut off on the left
    int32_t width;    // visible columns
};

void PutRun(int32_t x, int32_t y, int32_t n, uint8_t colour) {
    if (!DrawTarget || !DrawTarget->bits || y < 0 || y >= int32_t(DrawTarget->height))
        return;
    const int32_t first = std::max(x, 0), last = std::min(x + n, int32_t(DrawTarget->width));
    if (first < last)
        std::fill_n(DrawTarget->bits + size_t(y) * DrawTarget->width + first, last - first, colour);
}

uint8_t Colour(uint8_t entry) {
    return HealthBarPalette[entry < kHealthBarPaletteSize ? entry : kBorder];
}

// The visible columns of the filled part of a bar whose fill is `fill`.
int32_t VisibleFill(const BarArea& a, int32_t fill) {
    return std::clamp(fill - a.clipLeft, 0, a.width);
}

// The first grid column on screen (bar columns 0, 3, 6, ...).
int32_t FirstGridColumn(const BarArea& a) {
    const int32_t r = a.clipLeft % kGrid;
    return a.x + (r == 0 ? 0 : kGrid - r);
}

void Separators(const BarArea& a, int32_t top, int32_t rows, int32_t first) {
    for (int32_t sx = first; sx < a.x + a.width; sx += kGrid)
        for (int32_t r = 0; r < rows; ++r)
            PutRun(sx, top + r, 1, Colour(kBorder));
}

// A bar of `rows` rows at screen row `top`: each row its filled colour over
// the fill and its empty colour after it, then the separators.
void DrawBar(const BarArea& a, int32_t top, int32_t rows, int32_t fill, const std::array<uint8_t, 7>& filled,
             const std::array<uint8_t, 7>& empty) {
    const int32_t v = VisibleFill(a, fill);
    for (int32_t r = 0; r < rows; ++r) {
        PutRun(a.x, top + r, v, Colour(filled[size_t(r)]));
        PutRun(a.x + v, top + r, a.width - v, Colour(empty[size_t(r)]));
    }
    Separators(a, top, rows, FirstGridColumn(a));
}

// The shields over the top 4 rows of a tall bar; with the left end on
// screen, that end is slanted and outlined.
void DrawShields(const BarArea& a, int32_t top, int32_t fill) {
    const int32_t v = VisibleFill(a, fill);
    const bool slanted = a.clipLeft == 0;
    for (int32_t r = 0; r < 4; ++r) {
        const int32_t start = slanted ? std::min(kShieldSlant[size_t(r)], a.width) : 0;
        const int32_t emptyFrom = std::max(v, start);
        PutRun(a.x + start, top + r, std::max(0, v - start), Colour(kShieldFilled[size_t(r)]));
        PutRun(a.x + emptyFrom, top + r, a.width - emptyFrom, Colour(kShieldEmpty[size_t(r)]));
    }
    if (slanted) {
        for (int32_t r = 0; r < 4; ++r)
            PutRun(a.x + kShieldSlant[size_t(r)], top + r, std::min(2, a.width - kShieldSlant[size_t(r)]),
                   Colour(kBorder));
        Separators(a, top, 4, a.x + kGrid);
    } else {
        Separators(a, top, 4, FirstGridColumn(a) + kGrid);
    }
}

// The second bar's value and maximum; false when the unit shows none.
bool SecondBarValues(const CUnit& unit, int32_t& value, int32_t& maximum) {
    if (unit.owner != LocalPlayerId)
        return false;
    const bool hallucination = unit.statusFlags & kUnitHallucination;
    if ((UnitTypeFlags[unit.unitType] & kEnergyFlag) && !hallucination) {
        value = unit.energy / 256;
        maximum = int32_t(MaxEnergy(&unit) / 256);
        return true;
    }
    if (hallucination || unit.unitType == kTimedType) {
        value = unit.lifeTimer;
        maximum = hallucination ? kHallucinationLife : kTimedTypeLife;
        return true;
    }
    return false;
}

void DrawHealthBar(const CImage& image, int32_t x, int32_t y, const FrameRef& frame, const FrameClip& clip) {
    const auto* unit = reinterpret_cast<const CUnit*>(image.drawParam);
    if (!unit || unit->unitType >= kUnitTypeCount)
        return;
    const int32_t w = frame.width;
    const bool shields = UnitTypeHasShields[unit->unitType] != 0;
    const int32_t barRows = shields ? 7 : 5;
    const int32_t rows = std::min(clip.height, barRows);
    const int32_t hp = (unit->hitPoints + 255) / 256;
    int32_t maximum = int32_t(UnitTypeHitPoints[unit->unitType] / 256);
    if (maximum == 0)
        maximum = std::max(hp, 1);
    const BarArea a{x, y, clip.left, clip.width};
    if (rows == barRows) {
        const int32_t fill = BarFill(hp, maximum, w - 1);
        const int32_t percent = Percent(hp, maximum);
        if (shields) {
            DrawBar(a, y, 7, fill, RowsFor(kTallBar, percent), kTallEmpty);
            DrawShields(a, y, BarFill(unit->shields / 256, UnitTypeShields[unit->unitType], w));
        } else {
            DrawBar(a, y, 5, fill, RowsFor(kLowBar, percent), kLowEmpty);
        }
    }
    const int32_t lower = shields ? 8 : 6;
    int32_t value = 0, most = 0;
    if (clip.height - lower == 5 && SecondBarValues(*unit, value, most))
        DrawBar(a, y + lower, 5, BarFill(value, most, w), kSecondBar, kLowEmpty);
}

} // namespace

void LoadHealthBarPalette() {
    if (!KBmpLoadImage(kPaletteName, nullptr, HealthBarPalette.data(), uint32_t(HealthBarPalette.size()),
                       nullptr, nullptr, nullptr))
        FileErrorDialog(KErrGetLastError(), kPaletteName);
}

int32_t BarFill(int32_t value, int32_t maximum, int32_t width) {
    const int32_t p = Percent(value, maximum);
    const int32_t a = width * p / 100;
    if (a < kGrid)
        return kGrid;
    const int32_t steps = kGrid * (width * p / (100 * kGrid));
    return a - steps >= 2 ? steps + kGrid : steps;
}

void InstallHealthBarDrawing() {
    SetImageDrawRoutines(kDrawHealthBar, DrawHealthBar, DrawHealthBar);
}
