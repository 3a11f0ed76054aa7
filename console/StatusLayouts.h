// The data page's layouts: every unit type has a row of `StatusPanelTable`
// with a redraw test, asked on each refresh while nothing marked the page
// dirty, and a draw function that fills the page for `ConsoleUnit`. The
// layouts keep the values they showed in `StatCache`, so that an unchanged
// page costs one test a frame; layouts that show progress answer 1 while
// the unit is busy and so redraw every frame.
#pragma once
#include "shell/dlg/ctrl.h"
#include "state/ObjectCounts.h"

#include <array>
#include <cstdint>

struct CUnit;

// The layouts' kinds (StatusLayoutKind).
enum : uint8_t {
    kLayoutNone = 0,
    kLayoutGroup = 1,
    kLayoutUnit = 2,
    kLayoutBuildingIcons = 3,
    kLayoutPlain = 4,
    kLayoutTrainQueue = 5,
    kLayoutConstruction = 6,
    kLayoutResearch = 7,
    kLayoutUpgrade = 8,
    kLayoutMakingUnit = 9,
    kLayoutMorph = 10,
    kLayoutCargo = 11,
    kLayoutSupply = 12,
    kLayoutMissile = 13,
    kLayoutHitPoints = 14,
    kLayoutResource = 15,
};

struct StatCache {
    int32_t hitPoints = 0;
    int32_t shields = 0;
    uint8_t energy = 0;
    uint16_t countA = 0; // a hangar count (low byte), available supply, a resource amount
    uint16_t countB = 0; // remaining time / 10, used supply
    uint8_t busy = 0;
    uint8_t kills = 0; // the kill line shows it: a kill redraws the page
    std::array<uint16_t, 8> cargoIds{};
    std::array<int32_t, 8> cargoHitPoints{};
    struct GroupEntry {
        int32_t hitPoints = 0;
        uint16_t unitType = kUnitTypeCount;
    };
    std::array<GroupEntry, 12> group{};
};
extern StatCache StatusCache;

using StatRedrawTest = uint32_t (*)();
using StatDrawLayout = void (*)(_CTRL* dialog);
struct StatusPanelRow {
    uint32_t unitType;
    StatRedrawTest test;
    StatDrawLayout draw;
};
// One row per unit type, by index.
extern const std::array<StatusPanelRow, kUnitTypeCount> StatusPanelTable;

// The group layout and its test (several units selected).
void DrawGroupLayout(_CTRL* dialog);
uint32_t GroupChanged();
// The unit's rank or title text, or null.
const char* UnitRankText(const CUnit* unit);

// A research's or upgrade's progress: (total - left) x 100 / total; a total
// of 0 gives 100 and a time left above the total 0.
uint32_t TimeProgressPercent(uint32_t total, uint32_t left);
// The cargo pictures' ids for the loaded units in the order given (sizes
// from units.dat; units beyond the pictures get 0), for a transport that
// offers `space` slots.
void PlaceCargo(const uint16_t* types, uint32_t count, uint32_t space, int16_t* ids);
// The button frame of a cargo or group picture of a unit of that size class
// (1, 2 or 4).
int16_t CargoButtonFrame(const CUnit* unit, uint32_t size);
