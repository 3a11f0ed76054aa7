// The status panel's data page: the console's dialog "rez\\statdata.bin"
// that shows the selected unit's wireframe (control 1), its name (-5), its
// hit points and shields (-7), its energy (-8) and its kills (-21), or the
// count of a multiple selection. It is rebuilt only when what it shows
// changed (the cache of the values last shown) or it was marked dirty.
#pragma once
#include "shell/dlg/ctrl.h"

#include <cstdint>

struct CUnit;

enum : int16_t {
    kStatWireframeId = 1,
    kStatNameId = -5,
    kStatHitPointsId = -7,
    kStatEnergyId = -8,
    kStatKillsId = -21,
};

// The values the page showed last; a refresh redraws only when they change.
struct StatCache {
    const CUnit* unit = nullptr;
    uint16_t unitType = 0;
    int32_t hitPoints = -1;
    int32_t shields = -1;
    int32_t energy = -1;
    uint8_t kills = 0;
    uint32_t selected = 0;
};

extern _CTRL* StatDataDialog;
extern uint8_t StatusDataDirty;
extern StatCache StatusCache;

// Loads the wireframe frames and colours and shows the page.
void InitStatData();
void DestroyStatData();
// Once per drawn frame: the page follows the local selection.
void RefreshStatusData();
// True when the values the page would show for the selection differ from
// the cache (the page's redraw test).
bool StatusDataChanged(const CUnit* unit, uint32_t selected);
// The hit-point text of a unit: "hit points/maximum", with the shields
// after it when the type has them.
void FormatHitPoints(const CUnit* unit, char* out, uint32_t size);
