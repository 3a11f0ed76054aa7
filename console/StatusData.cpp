// The status panel's data page: its dialog, the wireframe control and the
// texts of the selected unit.
#include "console/StatusData.h"

#include "console/ConsoleFrame.h"
#include "console/ConsoleResources.h"
#include "console/Wireframe.h"
#include "kavel/core/KMem.h"
#include "objects/CUnit.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/gds/grp.h"
#include "shell/gds/vidblit.h"
#include "shell/grpfile.h"
#include "state/MatchShared.h"

#include <algorithm>
#include <cstdio>

_CTRL* StatDataDialog = nullptr;
uint8_t StatusDataDirty = 0;
StatCache StatusCache;

namespace {

constexpr const char* kStatDataName = "rez\\statdata.bin";
constexpr const char* kUnitWireframesName = "unit\\wirefram\\wirefram.grp";
constexpr uint32_t kTextBytes = 32;

void* UnitWireframes = nullptr;
char NameText[64] = {};
char HitPointsText[kTextBytes] = {};
char EnergyText[kTextBytes] = {};
char KillsText[kTextBytes] = {};

uint32_t SelectedCount() {
    uint32_t n = 0;
    while (n < CurrentSelection.size() && CurrentSelection[n])
        ++n;
    return n;
}

int32_t WholeShields(const CUnit* unit) {
    return unit->shields / 256;
}

int32_t WholeEnergy(const CUnit* unit) {
    return unit->energy / 256;
}

bool HasShields(const CUnit* unit) {
    return unit->unitType < kUnitTypeCount && UnitTypeHasShields[unit->unitType];
}

void SetText(int16_t id, char* text) {
    if (_CTRL* c = DlgFindControl(StatDataDialog, id)) {
        CtrlSetText(c, text);
        CtrlSetVisible(text && text[0] ? 1 : 0, c);
    }
}

void ShowWireframe(bool shown) {
    if (_CTRL* c = DlgFindControl(StatDataDialog, kStatWireframeId)) {
        CtrlSetVisible(shown ? 1 : 0, c);
        CtrlMarkRedraw(c);
    }
}

// The wireframe of the selected unit, centred in the control, in the
// colours of its state; the remap entries go back after the draw.
void DrawWireframe(_CTRL* control, int32_t, int32_t, const GdsRect& clip) {
    const CUnit* unit = CurrentSelection[0];
    if (!unit || !UnitWireframes)
        return;
    const FrameRef frame = GrpFrameRef(UnitWireframes, GetUnitShownType(unit));
    const int32_t x = control->left + (control->right - control->left + 1 - int32_t(frame.width)) / 2;
    const int32_t y = control->top + (control->bottom - control->top + 1 - int32_t(frame.height)) / 2;
    const int32_t bounds[4] = {clip.left, clip.top, clip.right, clip.bottom};
    int32_t drawX = 0, drawY = 0;
    FrameClip frameClip{};
    if (!GrpClipFrame(frame, x, y, *DrawTarget, bounds, drawX, drawY, frameClip))
        return;
    SetWireframeColours(unit);
    DrawRleFrame(drawX, drawY, frame, frameClip);
    ResetWireframeColours();
}

uint32_t WireframeProc(_CTRL* control, _EVENT* event) {
    if (EventType(event->type) == EventType::UserMessage && event->code == kMsgOpened) {
        control->draw = DrawWireframe;
        return 1;
    }
    return CtrlProcs[size_t(control->type)](control, event);
}

uint32_t StatDataDialogProc(_CTRL* dialog, _EVENT* event) {
    if (EventType(event->type) == EventType::UserMessage && event->code == kMsgOpened) {
        const CtrlProc procs[] = {WireframeProc};
        DlgSetControlProcs(dialog, 1, procs);
        CopyConsoleBackground(dialog);
        StatusDataDirty = 1;
    }
    return DlgDialogProc(dialog, event);
}

void DrawUnitPage(const CUnit* unit) {
    std::snprintf(NameText, sizeof(NameText), "%s", GetUnitShownName(unit));
    FormatHitPoints(unit, HitPointsText, sizeof(HitPointsText));
    EnergyText[0] = 0;
    if (unit->energy > 0)
        std::snprintf(EnergyText, sizeof(EnergyText), "Energy %d", WholeEnergy(unit));
    KillsText[0] = 0;
    if (unit->killCount)
        std::snprintf(KillsText, sizeof(KillsText), "Kills: %u", unit->killCount);
    SetText(kStatNameId, NameText);
    SetText(kStatHitPointsId, HitPointsText);
    SetText(kStatEnergyId, EnergyText);
    SetText(kStatKillsId, KillsText);
    ShowWireframe(true);
}

void DrawGroupPage(uint32_t selected) {
    std::snprintf(NameText, sizeof(NameText), "%u units", selected);
    SetText(kStatNameId, NameText);
    SetText(kStatHitPointsId, nullptr);
    SetText(kStatEnergyId, nullptr);
    SetText(kStatKillsId, nullptr);
    ShowWireframe(false);
}

void Remember(const CUnit* unit, uint32_t selected) {
    StatusCache = {};
    StatusCache.selected = selected;
    if (!unit)
        return;
    StatusCache.unit = unit;
    StatusCache.unitType = unit->unitType;
    StatusCache.hitPoints = unit->hitPoints;
    StatusCache.shields = WholeShields(unit);
    StatusCache.energy = WholeEnergy(unit);
    StatusCache.kills = unit->killCount;
}

} // namespace

void InitStatData() {
    UnitWireframes = GrpLoad(kUnitWireframesName, GrpKind::RunLength);
    LoadWireframeColours();
    StatusCache = {};
    StatusDataDirty = 1;
    StatDataDialog = LoadConsoleDialog(kStatDataName);
    DlgShow(StatDataDialogProc, StatDataDialog);
}

void DestroyStatData() {
    if (StatDataDialog)
        DlgClose(StatDataDialog);
    StatDataDialog = nullptr;
    if (UnitWireframes)
        KMEM_FREE(UnitWireframes);
    UnitWireframes = nullptr;
}

bool StatusDataChanged(const CUnit* unit, uint32_t selected) {
    const StatCache& c = StatusCache;
    if (selected != c.selected || unit != c.unit)
        return true;
    if (!unit)
        return false;
    return unit->unitType != c.unitType || unit->hitPoints != c.hitPoints ||
           WholeShields(unit) != c.shields || WholeEnergy(unit) != c.energy || unit->killCount != c.kills;
}

void RefreshStatusData() {
    if (!StatDataDialog)
        return;
    const uint32_t selected = SelectedCount();
    const CUnit* unit = selected ? CurrentSelection[0] : nullptr;
    if (!StatusDataDirty && !StatusDataChanged(unit, selected))
        return;
    StatusDataDirty = 0;
    Remember(unit, selected);
    if (selected == 1) {
        DrawUnitPage(unit);
        return;
    }
    if (selected > 1) {
        DrawGroupPage(selected);
        return;
    }
    SetText(kStatNameId, nullptr);
    SetText(kStatHitPointsId, nullptr);
    SetText(kStatEnergyId, nullptr);
    SetText(kStatKillsId, nullptr);
    ShowWireframe(false);
}

void FormatHitPoints(const CUnit* unit, char* out, uint32_t size) {
    const int32_t whole = std::max(WholeHitPoints(unit), 0);
    if (HasShields(unit)) {
        std::snprintf(out, size, "%d/%d  %d/%d", whole, GetMaxHitPoints(unit), WholeShields(unit),
                      int32_t(UnitTypeShields[unit->unitType]));
        return;
    }
    std::snprintf(out, size, "%d/%d", whole, GetMaxHitPoints(unit));
}
