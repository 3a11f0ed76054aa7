// Wireframe colourings: the part, shield and health rows of a unit and the
// remap entries they fill.
#include "console/Wireframe.h"

#include "kavel/core/KErr.h"
#include "kavel/graphics/KBmp.h"
#include "objects/CUnit.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "shell/appexi.h"
#include "shell/dlg/ctrl.h"
#include "shell/gds/grp.h"
#include "shell/gds/vidblit.h"
#include "shell/grpfile.h"

#include <algorithm>

// Tints a unit's wireframe by changing ten entries of the shared ColourRemapTable around a single
// run-length draw. The row functions scale hit points or shields to a row of a constant table, and
// the Set functions turn that row's strip indices into palette values through WireframeColours.
// DrawWireframeFrame clips the frame first, then sets, draws and resets. The strip has to be
// loaded before the first draw, and without the reset the entries would stay changed for later
// draws through the table.
std::array<uint8_t, kWireframeColourCount> WireframeColours{};

namespace {

constexpr const char* kWireframeColoursName = "game\\twire.pcx";

// Strip indices per damage step (9 unhurt), in two variants.
constexpr uint8_t kPartRows[2][kWireframePartRows][4] = {
    {{10, 10, 10, 10},
     {10, 10, 10, 0},
     {10, 10, 0, 0},
     {10, 0, 0, 0},
     {10, 0, 0, 1},
     {0, 0, 0, 1},
     {0, 0, 1, 1},
     {0, 1, 1, 1},
     {0, 1, 1, 1},
     {1, 1, 1, 1}},
    {{10, 10, 10, 10},
     {10, 10, 10, 0},
     {10, 10, 0, 0},
     {10, 10, 0, 1},
     {10, 10, 1, 1},
     {10, 0, 1, 1},
     {10, 1, 1, 1},
     {0, 1, 1, 1},
     {0, 1, 1, 1},
     {1, 1, 1, 1}},
};
// Row 0 holds the neutral index twice, so an empty shield looks the same as no shields at all.
constexpr uint8_t kShieldRows[kWireframeShieldRows][2] = {{2, 2}, {9, 2}, {8, 9}, {7, 8},
                                                          {6, 7}, {5, 6}, {4, 5}, {3, 4}};
constexpr uint8_t kHealthRows[kWireframeHealthRows][4] = {{14, 6, 7, 8},   {19, 11, 13, 6}, {19, 11, 10, 16},
                                                          {1, 18, 20, 16}, {1, 18, 20, 12}, {0, 1, 18, 10}};

// The modulo keeps the lookup inside the strip; the largest index in the tables above is 20.
uint8_t Strip(uint32_t index) {
    return WireframeColours[index % kWireframeColourCount];
}

// A step of `value` out of `maximum` in rows 0..last.
uint32_t Step(int32_t value, int32_t maximum, uint32_t last) {
    if (value <= 0 || maximum <= 0)
        return 0;
    // Division rounds down, so only a full value reaches the last row: 39 of 40 with last 9 gives
    // 351 / 40 = 8. A low positive value, such as 1 of 40, still lands in row 0. The product is
    // taken in 64 bits so that it cannot overflow.
    return uint32_t(std::min<int64_t>(int64_t(value) * last / maximum, last));
}

int32_t WholePoints(const CUnit* unit) {
    return std::max(WholeHitPoints(unit), 0);
}

} // namespace

void LoadWireframeColours() {
    if (!KBmpLoadImage(kWireframeColoursName, nullptr, WireframeColours.data(), kWireframeColourCount,
                       nullptr, nullptr, nullptr))
        FileErrorDialog(KErrGetLastError(), kWireframeColoursName);
}

uint32_t WireframePartRow(const CUnit* unit) {
    return Step(WholePoints(unit), GetMaxHitPoints(unit), kWireframePartRows - 1);
}

uint32_t WireframeShieldRow(const CUnit* unit) {
    const uint16_t shown = GetUnitShownType(unit);
    const uint32_t maximum = shown < kUnitTypeCount ? UnitTypeShields[shown] : 0;
    // The unit's own type decides whether it has shields; only the maximum comes from the shown
    // type. The answer is one past the last row, which keeps "no shields" apart from row 0.
    if (unit->unitType >= kUnitTypeCount || !UnitTypeHasShields[unit->unitType] || maximum == 0)
        return kWireframeShieldRows;
    // Shields are held in 1/256 points while the maximum is in whole points.
    return Step(unit->shields / 256, int32_t(maximum), kWireframeShieldRows - 1);
}

uint32_t WireframeHealthRow(const CUnit* unit) {
    const uint32_t typeHitPoints = unit->unitType < kUnitTypeCount ? UnitTypeHitPoints[unit->unitType] : 0;
    // Below one whole point the division further down would give a maximum of 0, and Step would
    // answer the lowest row for a living unit. Such a type gets the top row while it has hit
    // points.
    if (typeHitPoints < 256)
        return unit->hitPoints > 0 ? kWireframeHealthRows - 1 : 0;
    return Step(WholePoints(unit), int32_t(typeHitPoints / 256), kWireframeHealthRows - 1);
}

void SetPartColours(const CUnit* unit) {
    // Neutral also marks a part as not yet coloured, so all four are set to it before the colours
    // are dealt out.
    const uint8_t neutral = Strip(kWireframeNeutral);
    for (uint32_t p = 0; p < 4; ++p)
        ColourRemapTable[kWireframePartFirst + p] = neutral;
    const uint8_t pattern = unit->randomByte;
    // The pattern's lowest bit picks the variant.
    const auto& row = kPartRows[pattern & 1][WireframePartRow(unit)];
    // The pattern byte fixes which part takes each colour, so the same unit
    // always shows its damage on the same parts.
    for (uint32_t i = 0; i < 4; ++i) {
        // Three pattern bits from bit i on are scaled to a part: 0..2 give part 0, 3 and 4 part 1,
        // 5 and 6 part 2, 7 part 3. A taken part passes the colour on to the next one, wrapping
        // after part 3, so a pattern of 0 fills 0, 1, 2, 3.
        uint32_t p = 3 * ((pattern >> i) & 7) / 7;
        for (uint32_t tries = 0; tries < 4 && ColourRemapTable[kWireframePartFirst + p] != neutral; ++tries)
            p = (p + 1) % 4;
        ColourRemapTable[kWireframePartFirst + p] = Strip(row[i]);
    }
}

void SetShieldColours(const CUnit* unit) {
    const uint32_t row = WireframeShieldRow(unit);
    for (uint32_t i = 0; i < 2; ++i)
        ColourRemapTable[kWireframeShieldFirst + i] =
            row < kWireframeShieldRows ? Strip(kShieldRows[row][i]) : Strip(kWireframeNeutral);
}

void SetHealthColours(const CUnit* unit) {
    const auto& row = kHealthRows[WireframeHealthRow(unit)];
    for (uint32_t i = 0; i < 4; ++i)
        ColourRemapTable[kWireframeHealthFirst + i] = Strip(row[i]);
}

void SetWireframeColours(const CUnit* unit) {
    SetPartColours(unit);
    SetShieldColours(unit);
    SetHealthColours(unit);
}

void ResetWireframeColours() {
    for (const uint8_t first : {kWireframePartFirst, kWireframeHealthFirst})
        for (uint32_t i = 0; i < 4; ++i)
            ColourRemapTable[first + i] = uint8_t(first + i);
    for (uint32_t i = 0; i < 2; ++i)
        ColourRemapTable[kWireframeShieldFirst + i] = uint8_t(kWireframeShieldFirst + i);
}

void DrawWireframeFrame(const void* grp, uint32_t frame, const CUnit* unit, const _CTRL* control,
                        const GdsRect& clip) {
    if (!grp || !unit || !DrawTarget)
        return;
    const FrameRef f = GrpFrameRef(grp, frame);
    if (!f.data)
        return;
    // The control's right edge is inclusive, hence the + 1: a frame 32 wide in a control from 10
    // to 49 starts at 10 + (40 - 32) / 2 = 14.
    const int32_t x = control->left + (control->right - control->left + 1 - int32_t(f.width)) / 2;
    const int32_t y = control->top + (control->bottom - control->top + 1 - int32_t(f.height)) / 2;
    const int32_t bounds[4] = {
        std::max<int32_t>(clip.left, control->left), std::max<int32_t>(clip.top, control->top),
        std::min<int32_t>(clip.right, control->right), std::min<int32_t>(clip.bottom, control->bottom)};
    int32_t drawX = 0, drawY = 0;
    FrameClip frameClip{};
    // Leaving here needs no reset, as the remap entries are still untouched.
    if (!GrpClipFrame(f, x, y, *DrawTarget, bounds, drawX, drawY, frameClip))
        return;
    SetWireframeColours(unit);
    DrawRleFrame(drawX, drawY, f, frameClip);
    ResetWireframeColours();
}
