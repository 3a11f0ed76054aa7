// The status panel's data page: the console's dialog "rez\\statdata.bin"
// that shows what is known of the console's selection. For one unit its
// wireframe, name, hit points, shields, energy, status or rank, kills, stat
// icons and whatever it is making (train queue, construction, research,
// upgrade, morph, cargo); for several units a grid of their pictures. The
// page's controls are fixed; a layout (console/StatusLayouts), chosen by the
// console unit's type, decides which are shown and fills them. The page is
// rebuilt only when the layout's redraw test or the group test reports a
// change, or when it was marked dirty.
#pragma once
#include "shell/dlg/ctrl.h"

#include <cstdint>

struct CUnit;

// The page's control ids.
enum : int16_t {
    kStatWireframeId = 1,
    kStatQueueFirstId = 2, // 2..6: the train queue's five display positions
    kStatQueueLastId = 6,
    kStatTrainProgressId = 7,
    kStatQueueFrameId = 8,
    kStatIconFirstId = 9, // 9..12: the stat icons
    kStatIconLastId = 12,
    kStatBuildProgressId = 13,
    kStatResearchProgressId = 14,
    kStatResearchIconId = 15,
    kStatMakingProgressId = 16,
    kStatMakingIconId = 17,
    kStatCargoFirstId = 18, // 18..32: the loaded units
    kStatCargoLastId = 32,
    kStatGroupFirstId = 33, // 33..44: the units of a multiple selection
    kStatGroupLastId = 44,
    kStatNameId = -5,
    kStatHitPointsId = -7,
    kStatEnergyId = -8,
    kStatInfoFirstId = -10, // -10..-13: four information lines
    kStatInfoLastId = -13,
    kStatQueueCaptionId = -15,
    kStatStatusId = -20,
    kStatKillsId = -21,
    kStatBuildCaptionId = -30,
    kStatResearchCaptionId = -35,
    kStatMakingCaptionId = -40,
};
constexpr uint32_t kStatHandlerCount = 44;

// What an icon stands for.
enum class StatIconKind : uint16_t {
    Weapon = 0,
    Armour = 1,
    Shields = 2,
    UnitType = 3, // a unit type, or a special count (13, 14, 73 or 85)
    Tech = 4,
    Upgrade = 5,
    EmptySlot = 6,
};

// The picture of an icon control: a frame of the command icons or of the
// race's button frames, and what it stands for.
struct StatIconRecord {
    const void* frames = nullptr;
    uint16_t frame = 0;
    StatIconKind kind = StatIconKind::EmptySlot;
    uint16_t id = 0;
};

// What a page control of ids 1..44 shows besides its text: its value (a
// button frame, or a progress bar's percent), the icon record, and the unit
// of a cargo or group picture (with the unit type of a group picture).
struct StatControlData {
    int16_t value = 0;
    StatIconRecord icon;
    const CUnit* unit = nullptr;
    uint16_t unitType = 0;
};

extern _CTRL* StatDataDialog;
extern uint8_t StatusDataDirty;
// The layout shown now (console/StatusLayouts' kinds), 0 when none.
extern uint8_t StatusLayoutKind;

// Loads the group and transport wireframes and shows the page.
void InitStatData();
void DestroyStatData();
// Once per drawn frame, after the portrait and the command card.
void RefreshStatusData();

// The data of control `id` (1..44), null for any other id.
StatControlData* StatControlDataOf(int16_t id);
// The first control with the id: its value, or its text (null shows an
// empty control); the control is shown and marked for redraw.
void SetStatControlValue(_CTRL* dialog, int16_t id, int16_t value);
void SetStatControlText(_CTRL* dialog, int16_t id, const char* text);
// Shows, in list order, the controls from the first with id `first` to the
// next with id `last`.
void ShowStatControls(_CTRL* dialog, int16_t first, int16_t last);
// Hides every control after the hit-point text (-7), in list order.
void HideStatExtraControls(_CTRL* dialog);
// Hides every control of the page.
void HideAllStatControls(_CTRL* dialog);
// The first control with the id, hidden.
void HideStatControl(_CTRL* dialog, int16_t id);

// A click on a page control: cancels a queue entry, a research, an upgrade
// or what is being made (nothing during replay playback).
void OnStatControlClick(const _CTRL* control);
// A click on a group picture: with Shift the others, with Control every
// pictured unit of its type, else that unit (Alt recalls its group).
void SelectFromGroupPicture(const _CTRL* control);
// The tooltip text of a page control for the console unit, empty when it
// shows none.
void StatTooltipText(const _CTRL* control, char* out, uint32_t size);
// Follows the mouse over the page: the tooltip of the control under it.
void RefreshStatHover();

// The formats the page's tooltips take from the string table are checked
// when the page is built: a making tooltip (802 + race) and the cargo
// tooltip (808) must take exactly one text. False: the text is shown alone.
bool StatMakingFormatValid(uint8_t race);
bool StatCargoFormatValid();
// Checks those formats in the string table in use (InitStatData does).
void CheckStatTooltipFormats();
