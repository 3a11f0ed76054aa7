// The data page's layouts: the status panel table, the redraw tests, the
// cache, the common pieces (name, hit points, energy, status, kills, stat
// icons) and the layouts and sub-layouts of units, buildings, transports,
// hangar carriers, morphs, supply providers, resources and groups.
#include "console/StatusLayouts.h"

#include "console/CommandCard.h"
#include "console/ConsoleFrame.h"
#include "console/StatusData.h"
#include "objects/CUnit.h"
#include "objects/TechTypes.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitCounts.h"
#include "objects/UnitTypes.h"
#include "objects/UpgradeTypes.h"
#include "objects/WeaponTypes.h"
#include "orders/Damage.h"
#include "orders/Harvesting.h"
#include "orders/MinesAndMissiles.h"
#include "orders/ProductionQueue.h"
#include "orders/RequirementLists.h"
#include "orders/Research.h"
#include "orders/Transports.h"
#include "orders/UnitEnergy.h"
#include "orders/Weapons.h"
#include "shell/dlg/dlgevent.h"
#include "state/MatchShared.h"
#include "state/OrderIds.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

// Keeps the panel current in two steps that share StatusCache: a redraw test compares ConsoleUnit
// with the values stored at an earlier draw, and a draw function stores new values and refills the
// controls. StatusPanelTable pairs a test with a draw function for each unit type, while a group
// uses GroupChanged and DrawGroupLayout. Most draws go through EnterKind, which changes the set of
// visible controls only when StatusLayoutKind changes, and then call the shared pieces that set
// texts, icons and bars. The tests and draws for a single unit expect ConsoleUnit to be non-null.
// ShowResourceInfo and ShowSupplyInfo reuse the cached count fields, so they must run after
// CacheCounts.
StatCache StatusCache;

namespace {

constexpr uint32_t kLineBytes = 260;
// Room for a short number with a trailing space. The longest queue label, two colour codes around
// one digit and a space, needs five bytes with its terminator.
constexpr uint32_t kIconTextBytes = 8;
constexpr uint32_t kShortTextBytes = 32;
constexpr int32_t kMostShownPoints = 9999;
// The armour upgrade value that suppresses the armour icon altogether. It is a separate test from
// the range check against kUpgradeTypeCount, which only replaces the picture with frame 0.
constexpr uint8_t kNoArmourUpgrade = 60;
constexpr uint16_t kShieldsIcon = 310;
constexpr uint8_t kShieldsUpgrade = 15;
constexpr uint8_t kMineTech = 3;
constexpr uint16_t kNukeSilo = 108;
// Control characters written into the texts with %c, directly before the part they colour.
constexpr uint8_t kColourWhite = 1, kColourYellow = 3, kColourEnergy = 4, kColourRed = 6, kColourGreen = 7;
constexpr uint8_t kStatIconFrame = 12;
constexpr uint8_t kMadeIconFrame = 2;
constexpr uint32_t kTypeFlag40 = 0x40;
constexpr uint32_t kTypeFlag800 = 0x800;
constexpr uint32_t kStatusUnshownHitPoints = 0x4000000;
constexpr uint32_t kUnitStatus10 = 0x10;

// String table entries. The names ending in First are bases: the race number is added to them, so
// a disabled building of race 2 reads 828 + 2 = 830. Race 3 would already reach 831, the ready
// text, so the race has to stay within 0..2. The rank base is the exception and takes a rank
// number.
enum : uint16_t {
    kTextKills = 764,
    kTextUpgradingFirst = 765,
    kTextResearchingFirst = 768,
    kTextBuildingFirst = 771,
    kTextTrainingFirst = 774,
    kTextMakingFirst = 787,
    kTextOpening = 790,
    kTextMinerals = 796,
    kTextGas = 797,
    kTextDepleted = 798,
    kTextConstructionFirst = 799,
    kTextSupplyProvidedFirst = 815,
    kTextSupplyTotalFirst = 818,
    kTextSupplyUsedFirst = 821,
    kTextSupplyMaxFirst = 824,
    kTextMarked = 827,
    kTextDisabledFirst = 828,
    kTextReady = 831,
    kTextHallucination = 832,
    kTextHeroTitle = 571,
    kTextCommanderTitle = 572,
    kTextBlinded = 1299,
    kTextAcid = 1300,
    kTextRankFirst = 1302,
};

// Each formatted control has its own buffer, so texts filled in the same draw do not overwrite
// each other. The icon and queue arrays match the four stat icons and the five queue positions.
char gHitPointsText[kShortTextBytes] = {};
char gEnergyText[kShortTextBytes] = {};
char gStatusText[kLineBytes] = {};
char gKillsText[kLineBytes] = {};
char gInfoText[4][kLineBytes] = {};
char gIconText[4][kIconTextBytes] = {};
char gQueueText[5][kIconTextBytes] = {};

// ---- unit questions ----

bool IsOwn(const CUnit* unit) {
    // During a replay each unit counts as own, which opens the energy, queue, cargo and supply
    // displays for all players' units.
    return ReplayPlayback || unit->owner == LocalPlayerId;
}

bool IsHallucination(const CUnit* unit) {
    return (unit->statusFlags & kUnitHallucination) != 0;
}

bool IsCompletedUnit(const CUnit* unit) {
    return (unit->statusFlags & kUnitCompleted) != 0;
}

bool IsGrounded(const CUnit* unit) {
    return (unit->statusFlags & kUnitGroundedBuilding) != 0;
}

// The modulo keeps the result a valid index for the unit type tables even if the field holds a
// larger number. Comparisons through TypeIs use the raw field instead.
uint16_t TypeOf(const CUnit* unit) {
    return uint16_t(unit->unitType % kUnitTypeCount);
}

uint16_t ShownType(const CUnit* unit) {
    return uint16_t(GetUnitShownType(unit) % kUnitTypeCount);
}

uint32_t Flags(const CUnit* unit) {
    return UnitTypeFlags[TypeOf(unit)];
}

bool TypeIs(const CUnit* unit, std::initializer_list<uint16_t> types) {
    return std::find(types.begin(), types.end(), unit->unitType) != types.end();
}

uint8_t Race(const CUnit* unit) {
    return GetUnitRace(unit);
}

// Shields and energy are kept in 1/256 points; the division drops the fraction, so 2600 gives 10.
int32_t WholeShields(const CUnit* unit) {
    return unit->shields / 256;
}

uint8_t WholeEnergy(const CUnit* unit) {
    return uint8_t(unit->energy / 256);
}

uint8_t TechUnderWay(const CUnit* unit) {
    return ResearchTechOf(unit);
}

uint8_t UpgradeUnderWay(const CUnit* unit) {
    return ResearchUpgradeOf(unit);
}

// The queue is a ring and trainQueueSlot marks its current entry; the modulo keeps the index
// inside the array.
uint16_t CurrentQueueEntry(const CUnit* unit) {
    return unit->trainQueue[unit->trainQueueSlot % kTrainQueueSlots];
}

// Types 72 and 82 count what is inside and outside together, 81 and 83 only what is inside, and
// other types give 0. ShowHangarIcon makes the same distinction, so both must change together for
// the redraw test to match the number shown.
uint8_t HangarCount(const CUnit* unit) {
    const uint8_t inside = unit->typeData.Byte(9), outside = unit->typeData.Byte(10);
    if (TypeIs(unit, {72, 82}))
        return uint8_t(inside + outside);
    if (TypeIs(unit, {81, 83}))
        return inside;
    return 0;
}

uint8_t OwnerUpgradeLevel(const CUnit* unit, uint8_t upgrade) {
    const auto level = ResearchTablesInUse().upgradeLevel;
    // The level reader is a function pointer that may be unset; the level then counts as 0.
    return level ? level(unit->owner, upgrade) : 0;
}

// A race outside 0..2 has no supply and gives 0. The two supply getters take owner and race in
// opposite order, which the compiler may not catch when they are swapped.
int32_t SupplyAvailable(const CUnit* unit) {
    const uint8_t race = Race(unit);
    return race < 3 ? GetSupplyAvailable(unit->owner, race) : 0;
}

int32_t SupplyUsed(const CUnit* unit) {
    const uint8_t race = Race(unit);
    return race < 3 ? GetSupplyUsed(race, unit->owner) : 0;
}

bool ProvidesSupply(const CUnit* unit) {
    return UnitTypeSupplyProvided[TypeOf(unit)] != 0;
}

// The unit a producer is making: the order target of a morph into a
// building or of an add-on, else the unit it builds.
const CUnit* UnitBeingMade(const CUnit* unit) {
    // Callers must handle null here: no unit may have been started yet, or the order may have no
    // target. They then show 0 percent.
    if (unit->orderId == 30 || unit->orderId == 33 || unit->orderId == 34 || IsBuildingAddon(unit))
        return unit->orderTarget.unit;
    return unit->buildUnit;
}

// Tells whether the panel has to follow work in progress. The draws keep the answer in
// StatusCache.busy, and the tests read it from there.
uint8_t ConsoleUnitBusy(const CUnit* unit) {
    if (!IsOwn(unit))
        return 0;
    const bool unfinished = !IsCompletedUnit(unit);
    // A real transport counts as busy only while it is unfinished, so its other activity does not
    // force redraws. A hallucinated one falls through to the general rules.
    if (!IsHallucination(unit) && IsTransport(unit))
        return unfinished;
    if (IsGrounded(unit)) {
        if (unfinished)
            return 1;
        // A finished building can also be occupied by research or an upgrade, which are asked for
        // separately from IsUnitBusy.
        return IsUnitBusy(unit) || TechUnderWay(unit) != kNoTech || UpgradeUnderWay(unit) != kNoUpgrade;
    }
    return unfinished ? 1 : IsUnitBusy(unit);
}

// ---- the cache ----

void CacheHitPoints(const CUnit* unit) {
    StatusCache.hitPoints = unit->hitPoints;
}

// Hit points are stored raw, so even a change of a fraction is noticed. Shields and energy are
// stored in whole points, so slow regeneration causes a redraw only when the printed number
// changes: 2600 and 2700 both store 10.
void CacheUnit(const CUnit* unit) {
    StatusCache.kills = unit->killCount;
    StatusCache.hitPoints = unit->hitPoints;
    StatusCache.shields = WholeShields(unit);
    StatusCache.energy = WholeEnergy(unit);
}

void CacheCounts(const CUnit* unit) {
    // Tenths of the timer are what ShowEnergyText prints, so the line is redrawn once per printed
    // step and not at each tick.
    const uint16_t lifeStep = uint16_t(unit->lifeTimer / 10);
    if (TypeIs(unit, {72, 81, 82, 83})) {
        // Only the low byte of countA carries the hangar count; the high byte is left as it was,
        // and CountsChanged masks it out.
        StatusCache.countA = uint16_t((StatusCache.countA & 0xFF00) | HangarCount(unit));
        if (IsHallucination(unit))
            StatusCache.countB = lifeStep;
    } else if (unit->unitType == 40 || IsHallucination(unit)) {
        StatusCache.countB = lifeStep;
    } else {
        // Zeros mean that no count is shown. Resource and supply pieces called later in the same
        // draw store their own numbers over them.
        StatusCache.countA = 0;
        StatusCache.countB = 0;
    }
}

// Reuses the two count fields for the owner's supply numbers, which CountsChanged and TestSupply
// compare.
void CacheSupply(const CUnit* unit) {
    StatusCache.countA = uint16_t(SupplyAvailable(unit));
    StatusCache.countB = uint16_t(SupplyUsed(unit));
}

// Stores both the slot ids and the raw hit points of the loaded units, since TestTransport reacts
// to a changed load as well as to a damaged passenger. A slot without a live unit stores 0 hit
// points.
void CacheCargo(const CUnit* unit) {
    for (uint32_t i = 0; i < kLoadedUnitSlots; ++i) {
        const uint16_t id = unit->loadedUnits[i];
        const CUnit* loaded = IdToLiveUnit(id);
        StatusCache.cargoIds[i] = id;
        StatusCache.cargoHitPoints[i] = loaded ? loaded->hitPoints : 0;
    }
}

// Slot positions are kept, so entry i belongs to ConsoleSelection[i], which GroupChanged relies
// on. Empty slots store a default entry.
void CacheGroup() {
    for (uint32_t i = 0; i < kConsoleSlots; ++i) {
        const CUnit* u = ConsoleSelection[i];
        StatusCache.group[i] = u ? StatCache::GroupEntry{u->hitPoints, u->unitType} : StatCache::GroupEntry{};
    }
}

// ---- redraw tests ----

uint32_t CountsChanged() {
    // The meaning of countA and countB depends on the unit: hangar count and life timer, supply
    // available and used, or the amount of a resource. The branches must pick the same meaning as
    // the draw that filled the cache.
    const CUnit* unit = ConsoleUnit;
    if (unit->unitType == 40 || IsHallucination(unit)) {
        if (HangarCount(unit) != (StatusCache.countA & 0xFF))
            return 1;
        return uint16_t(unit->lifeTimer / 10) != StatusCache.countB;
    }
    if (!ProvidesSupply(unit)) {
        // The amount was stored by ShowResourceInfo during the last draw.
        if (Flags(unit) & kTypeResourceContainer)
            return ResourceAmount(unit) != StatusCache.countA;
        // A unit of this kind has nothing further to compare, so any non-zero count left in the
        // cache asks for a redraw.
        return StatusCache.countA != 0 || StatusCache.countB != 0;
    }
    if (SupplyAvailable(unit) == StatusCache.countA)
        return SupplyUsed(unit) != StatusCache.countB;
    return 1;
}

// For pages that show only a name. Such a page is redrawn only when something other than its own
// test asks for it.
uint32_t TestNever() {
    return 0;
}

uint32_t TestHitPoints() {
    return ConsoleUnit->hitPoints != StatusCache.hitPoints;
}

bool HitPointsOrShieldsChanged(const CUnit* unit) {
    return unit->hitPoints != StatusCache.hitPoints || WholeShields(unit) != StatusCache.shields;
}

// Units of other players stop after hit points, shields and kills, because their energy and counts
// are not shown and a change in them would redraw the page for nothing.
uint32_t TestUnit() {
    const CUnit* unit = ConsoleUnit;
    // A kill changes only the kill line; without this the line would keep
    // the old count until something else changed.
    if (HitPointsOrShieldsChanged(unit) || unit->killCount != StatusCache.kills)
        return 1;
    if (!IsOwn(unit))
        return 0;
    if (WholeEnergy(unit) != StatusCache.energy)
        return 1;
    return CountsChanged();
}

uint32_t TestBuilding() {
    const CUnit* unit = ConsoleUnit;
    if (HitPointsOrShieldsChanged(unit))
        return 1;
    if (!IsOwn(unit))
        return 0;
    // Work in progress moves a progress bar, so a busy building is redrawn on each test without
    // comparing percentages.
    if (WholeEnergy(unit) != StatusCache.energy || ConsoleUnitBusy(unit) || CountsChanged())
        return 1;
    // The busy state of the last draw asks for one more redraw after the work has ended. Without
    // it the finished progress bar would stay on the page, since the live state is already idle.
    return StatusCache.busy;
}

// An own unit here shows its progress, which moves without any cached value changing, so it is
// redrawn on each test.
uint32_t TestMorphing() {
    return IsOwn(ConsoleUnit) ? 1 : TestUnit();
}

// While order 106 runs the page shows a progress bar and is redrawn on each test; otherwise the
// ordinary unit test decides.
uint32_t TestOrder106() {
    return ConsoleUnit->orderId == 106 ? 1 : TestUnit();
}

uint32_t TestHangarUnit() {
    const CUnit* unit = ConsoleUnit;
    // A queue entry below kFirstBuildingType means that something is being made and its bar has to
    // move. Without one, the ordinary unit test decides.
    return IsOwn(unit) && CurrentQueueEntry(unit) < kFirstBuildingType ? 1 : TestUnit();
}

uint32_t TestTransport() {
    const CUnit* unit = ConsoleUnit;
    if (!IsOwn(unit))
        return TestUnit();
    for (uint32_t i = 0; i < kLoadedUnitSlots; ++i) {
        const uint16_t id = unit->loadedUnits[i];
        // Ids are compared before the units are looked up, so an entering, leaving or replaced
        // passenger is noticed even if its hit points match.
        if (id != StatusCache.cargoIds[i])
            return 1;
        const CUnit* loaded = IdToLiveUnit(id);
        if (loaded && loaded->hitPoints != StatusCache.cargoHitPoints[i])
            return 1;
    }
    return StatusCache.busy ? 1 : TestUnit();
}

// Compares only supply for an own unit; its caller has already compared hit points and shields.
uint32_t TestSupply() {
    const CUnit* unit = ConsoleUnit;
    if (!IsOwn(unit))
        return TestUnit();
    if (SupplyAvailable(unit) != StatusCache.countA)
        return 1;
    return SupplyUsed(unit) != StatusCache.countB;
}

uint32_t TestSupplyTransport() {
    const CUnit* unit = ConsoleUnit;
    if (HitPointsOrShieldsChanged(unit))
        return 1;
    // Follows the choice in DrawSupplyTransportLayout: with passengers the page shows cargo,
    // without them the supply lines. Test and draw have to agree on it.
    if (HasLoadedUnits(unit))
        return TestTransport();
    return ProvidesSupply(unit) ? TestSupply() : 0;
}

// ---- control helpers ----

// Enters a layout kind: on a change, hides what the previous one showed
// (everything for the name-only, group and hit-point kinds) and shows the
// kind's own range once.
bool EnterKind(_CTRL* dialog, uint8_t kind, int16_t first = 0, int16_t last = 0) {
    // Within the same kind nothing is hidden or shown again. A layout whose controls vary from
    // draw to draw must therefore hide the unused ones itself, as ShowStatIcons and ShowCargo do.
    if (StatusLayoutKind == kind)
        return false;
    if (kind == kLayoutNone || kind == kLayoutGroup || kind == kLayoutHitPoints)
        HideAllStatControls(dialog);
    else
        HideStatExtraControls(dialog);
    StatusLayoutKind = kind;
    // The defaults of 0 and 0 mean that the kind has no range of its own; its controls then appear
    // one by one as the setters fill them.
    if (first != 0 || last != 0)
        ShowStatControls(dialog, first, last);
    return true;
}

// Does nothing when the id has no data record or the dialog has no such control. The record is
// stored before the value is set, because setting the value shows the control and marks it for
// redraw.
void SetIcon(_CTRL* dialog, int16_t id, int16_t value, const StatIconRecord& record, bool enabled) {
    StatControlData* d = StatControlDataOf(id);
    _CTRL* c = DlgFindControl(dialog, id);
    if (!d || !c)
        return;
    d->icon = record;
    SetStatControlValue(dialog, id, value);
    if (enabled)
        CtrlEnable(c);
    else
        CtrlDisable(c);
    CtrlMarkRedraw(c);
}

StatIconRecord CommandIcon(uint16_t frame, StatIconKind kind, uint16_t id) {
    return {CardIconFrames(), frame, kind, id};
}

void SetProgress(_CTRL* dialog, int16_t id, uint32_t percent) {
    // Clamped before narrowing to 16 bits; a percent of 40000 would otherwise become negative and
    // not a full bar.
    SetStatControlValue(dialog, id, int16_t(std::min<uint32_t>(percent, 100)));
}

// ---- common pieces ----

void ShowUnitName(_CTRL* dialog, const CUnit* unit) {
    SetStatControlText(dialog, kStatNameId, GetUnitShownName(unit));
}

// Writes energy for units that have it, else a remaining life time for type 40 and for
// hallucinations, and only for own units. In the other cases the text stays null and the line is
// emptied, which also removes what the previous unit showed there.
void ShowEnergyText(_CTRL* dialog, const CUnit* unit) {
    const char* text = nullptr;
    const bool own = IsOwn(unit);
    const uint8_t c = kColourEnergy;
    // A hallucination of a unit with energy is excluded here so that it reaches the timer branches
    // below.
    if ((Flags(unit) & kTypeHasEnergy) && !IsHallucination(unit)) {
        if (own) {
            std::snprintf(gEnergyText, sizeof gEnergyText, "%c%d/%u", c, WholeEnergy(unit),
                          MaxEnergy(unit) / 256);
            text = gEnergyText;
        }
    } else if (unit->unitType == 40 && own) {
        // The timer is printed in tens: a lifeTimer of 905 reads 90/180. Type 40 is tested before
        // hallucinations, so a hallucinated one is also measured against 180.
        std::snprintf(gEnergyText, sizeof gEnergyText, "%c%d/%d", c, unit->lifeTimer / 10, 180);
        text = gEnergyText;
    } else if (IsHallucination(unit) && own) {
        std::snprintf(gEnergyText, sizeof gEnergyText, "%c%d/%d", c, unit->lifeTimer / 10, 135);
        text = gEnergyText;
    }
    SetStatControlText(dialog, kStatEnergyId, text);
}

void ShowHitPointsText(_CTRL* dialog, const CUnit* unit) {
    const uint16_t type = TypeOf(unit), shown = ShownType(unit);
    int32_t most = int32_t(UnitTypeHitPoints[type] / 256);
    // Types with less than one whole hit point in the table are judged by the unit's current hit
    // points.
    if (most == 0)
        most = WholeHitPoints(unit);
    const char* text = nullptr;
    // More than 9999 hit points or shields, or the status bit, leaves the line empty.
    if (most <= kMostShownPoints && UnitTypeShields[type] <= kMostShownPoints &&
        !(unit->statusFlags & kStatusUnshownHitPoints)) {
        const uint8_t colour = IsHealthLow(unit)      ? kColourRed
                               : IsHealthMiddle(unit) ? kColourYellow
                                                      : kColourGreen;
        // Keeps a unit at or below zero from printing a negative number.
        const int32_t whole = std::max(WholeHitPoints(unit), 0);
        // With shields the line reads shields first, uncoloured, then the hit points behind the
        // colour code, such as 40/60 80/80.
        if (UnitTypeHasShields[type])
            std::snprintf(gHitPointsText, sizeof gHitPointsText, "%d/%d %c%d/%d", WholeShields(unit),
                          int32_t(UnitTypeShields[shown]), colour, whole, GetMaxHitPoints(unit));
        else
            std::snprintf(gHitPointsText, sizeof gHitPointsText, "%c%d/%d", colour, whole,
                          GetMaxHitPoints(unit));
        text = gHitPointsText;
    }
    SetStatControlText(dialog, kStatHitPointsId, text);
    ShowEnergyText(dialog, unit);
}

// Picks one text by priority: the first condition that holds hides the later ones, so a unit with
// both spores and marker bits shows only the spores. The rank comes last, and null empties the
// line.
const char* StatusLineText(const CUnit* unit) {
    const bool completed = IsCompletedUnit(unit);
    if (IsOwn(unit) && IsHallucination(unit))
        return StatTxtString(kTextHallucination);
    // Only an idle building reports being disabled here. A training, researching or upgrading one
    // reports it in the caption above its progress bar.
    if ((Flags(unit) & kTypeBuilding) && IsUnitDisabled(unit) && completed && !IsUnitBusy(unit) &&
        TechUnderWay(unit) == kNoTech && UpgradeUnderWay(unit) == kNoUpgrade)
        return StatTxtString(uint16_t(kTextDisabledFirst + Race(unit)));
    if (completed && unit->sporeCount) {
        std::snprintf(gStatusText, sizeof gStatusText, "%s (%d)", StatTxtString(kTextAcid), unit->sporeCount);
        return gStatusText;
    }
    if (completed && unit->markerBits)
        return StatTxtString(kTextBlinded);
    if (completed && unit->playerMarks)
        return StatTxtString(kTextMarked);
    if (IsReadyFlag8000Unit(unit))
        return StatTxtString(kTextReady);
    // Buildings have no rank, so they end here.
    if (Flags(unit) & kTypeBuilding)
        return nullptr;
    return UnitRankText(unit);
}

void ShowStatusLine(_CTRL* dialog, const CUnit* unit) {
    SetStatControlText(dialog, kStatStatusId, StatusLineText(unit));
}

// The texts most layouts end with: hit points (and energy), the status
// line when asked, the name.
void ShowUnitTexts(_CTRL* dialog, const CUnit* unit, bool status) {
    ShowHitPointsText(dialog, unit);
    if (status)
        ShowStatusLine(dialog, unit);
    ShowUnitName(dialog, unit);
}

void ShowKillsLine(_CTRL* dialog, const CUnit* unit) {
    // IsOwn is true for all units in a replay, so without the last condition each hallucination
    // would lose its kill line there.
    const bool hidden = TypeIs(unit, {47, 50}) || (IsOwn(unit) && IsHallucination(unit) && !ReplayPlayback);
    // A unit without a weapon still gets the line once it has a kill.
    if (hidden || (!UnitHasWeapon(unit) && unit->killCount == 0)) {
        HideStatControl(dialog, kStatKillsId);
        return;
    }
    std::snprintf(gKillsText, sizeof gKillsText, "%s %d", StatTxtString(kTextKills), unit->killCount);
    SetStatControlText(dialog, kStatKillsId, gKillsText);
}

// Fills the next free icon and advances the caller's counter, so the icons stay packed from the
// left: slot 2 is control 11. A fifth icon is dropped, as the page has four. The control is
// disabled because these icons only inform.
void SetStatIcon(_CTRL* dialog, uint32_t& slot, int32_t number, const StatIconRecord& record) {
    if (slot >= 4)
        return;
    const int16_t id = int16_t(kStatIconFirstId + slot);
    std::snprintf(gIconText[slot], kIconTextBytes, "%d ", number);
    SetIcon(dialog, id, kStatIconFrame, record, false);
    SetStatControlText(dialog, id, gIconText[slot]);
    ++slot;
}

// The number is the unit's armour value, while the shield and weapon icons print the owner's
// upgrade level.
void ShowArmourIcon(_CTRL* dialog, const CUnit* unit, uint32_t& slot) {
    const uint8_t upgrade = UnitTypeArmorUpgrade[ShownType(unit)];
    const uint16_t icon = upgrade < kUpgradeTypeCount ? UpgradeIcon[upgrade] : 0;
    SetStatIcon(dialog, slot, UnitArmor(unit), CommandIcon(icon, StatIconKind::Armour, upgrade));
}

void ShowShieldsIcon(_CTRL* dialog, const CUnit* unit, uint32_t& slot) {
    SetStatIcon(dialog, slot, OwnerUpgradeLevel(unit, kShieldsUpgrade),
                CommandIcon(kShieldsIcon, StatIconKind::Shields, kShieldsUpgrade));
}

void ShowWeaponIcon(_CTRL* dialog, const CUnit* unit, uint8_t weapon, uint32_t& slot) {
    const uint8_t upgrade = weapon < kWeaponTypeCount ? WeaponUpgrade[weapon] : kNoUpgrade;
    const uint16_t icon = weapon < kWeaponTypeCount ? WeaponIcon[weapon] : 0;
    SetStatIcon(dialog, slot, OwnerUpgradeLevel(unit, upgrade),
                CommandIcon(icon, StatIconKind::Weapon, weapon));
}

void ShowHangarIcon(_CTRL* dialog, const CUnit* unit, uint32_t& slot) {
    const uint8_t inside = unit->typeData.Byte(9), outside = unit->typeData.Byte(10);
    const bool bays = TypeIs(unit, {72, 82});
    // The count is held as an int, and the frame number doubles as the record's id, which is how
    // the special counts 73 and 85 are told apart from ordinary unit types.
    const int32_t count = bays ? inside + outside : inside;
    const uint16_t frame = bays ? 73 : 85;
    SetStatIcon(dialog, slot, count, CommandIcon(frame, StatIconKind::UnitType, frame));
}

// The weapon a type shows for ground or air: its own, or its subunit's
// when it has none.
uint8_t ShownWeapon(const CUnit* unit, bool air) {
    const uint16_t type = TypeOf(unit);
    uint8_t w = air ? UnitTypeAirWeapon[type] : UnitTypeGroundWeapon[type];
    // Type 103 has a ground weapon to show only while status bit 0x10 is set. Returning here also
    // skips the subunit lookup below.
    if (!air && type == 103 && !(unit->statusFlags & kUnitStatus10))
        return kNoWeapon;
    if (w == kNoWeapon) {
        const uint16_t sub = UnitTypeSubunit[type];
        // A subunit number outside the table means there is no subunit, and the type stays without
        // a weapon.
        if (sub < kUnitTypeCount)
            w = air ? UnitTypeAirWeapon[sub] : UnitTypeGroundWeapon[sub];
    }
    return w;
}

// The order of the tests decides which icons survive when more than four apply: armour, shields,
// ground weapon, air weapon, hangar, mines, then the silo's missile. An own hallucination gets
// none.
void ShowStatIcons(_CTRL* dialog, const CUnit* unit) {
    uint32_t slot = 0;
    if (!(IsOwn(unit) && IsHallucination(unit))) {
        if (UnitTypeArmorUpgrade[ShownType(unit)] != kNoArmourUpgrade)
            ShowArmourIcon(dialog, unit, slot);
        if (UnitTypeHasShields[TypeOf(unit)])
            ShowShieldsIcon(dialog, unit, slot);
        const uint8_t ground = ShownWeapon(unit, false);
        if (ground != kNoWeapon)
            ShowWeaponIcon(dialog, unit, ground, slot);
        const uint8_t air = ShownWeapon(unit, true);
        // A weapon that serves both ground and air is shown once.
        if (air != kNoWeapon && air != ground)
            ShowWeaponIcon(dialog, unit, air, slot);
        if (TypeIs(unit, {72, 81, 82, 83}))
            ShowHangarIcon(dialog, unit, slot);
        // The mine count appears only for an owner who may use the tech; other results of
        // CanUseTech than 1 hide it.
        if (TypeIs(unit, {2, 19}) && CanUseTech(unit, kMineTech, unit->owner) == 1)
            SetStatIcon(dialog, slot, MineCount(unit), CommandIcon(13, StatIconKind::UnitType, 13));
        if (ShownType(unit) == kNukeSilo)
            SetStatIcon(dialog, slot, unit->typeData.Pointer(6) ? 1 : 0,
                        CommandIcon(14, StatIconKind::UnitType, 14));
    }
    // Needed on each draw, since the layout range shows all four icons and a previous unit may
    // have used more. With two icons filled, slot is 2 and controls 11 and 12 are hidden.
    for (; slot < 4; ++slot)
        HideStatControl(dialog, int16_t(kStatIconFirstId + slot));
}

// ---- sub-layouts ----

void ShowResourceInfo(_CTRL* dialog, const CUnit* unit) {
    EnterKind(dialog, kLayoutResource, kStatInfoFirstId, kStatInfoLastId);
    const uint16_t amount = ResourceAmount(unit);
    // CountsChanged compares this value, so the line follows the amount as it is harvested.
    StatusCache.countA = amount;
    // Entering the kind shows all four information lines; those not used are emptied, and the
    // amount goes into the second.
    SetStatControlText(dialog, -10, nullptr);
    SetStatControlText(dialog, -12, nullptr);
    SetStatControlText(dialog, -13, nullptr);
    // Types 176..178 print their number even at 0. The remaining callers are gas sources, which
    // switch to the depleted text at 0.
    if (unit->unitType >= 176 && unit->unitType <= 178)
        std::snprintf(gInfoText[1], kLineBytes, "%s %d", StatTxtString(kTextMinerals), amount);
    else if (amount)
        std::snprintf(gInfoText[1], kLineBytes, "%s %d", StatTxtString(kTextGas), amount);
    else
        std::snprintf(gInfoText[1], kLineBytes, "%s", StatTxtString(kTextDepleted));
    SetStatControlText(dialog, -11, gInfoText[1]);
    uint32_t slot = 0;
    if (UnitTypeHasShields[TypeOf(unit)])
        ShowShieldsIcon(dialog, unit, slot);
    else
        HideStatControl(dialog, kStatIconFirstId);
}

void ShowConstruction(_CTRL* dialog, const CUnit* unit) {
    EnterKind(dialog, kLayoutConstruction, kStatBuildCaptionId, kStatBuildProgressId);
    SetProgress(dialog, kStatBuildProgressId, BuildProgressPercent(unit));
    SetStatControlText(dialog, kStatBuildCaptionId,
                       StatTxtString(uint16_t(kTextConstructionFirst + Race(unit))));
}

void ShowMadeIcon(_CTRL* dialog, int16_t id, uint16_t type) {
    SetIcon(dialog, id, kMadeIconFrame, CommandIcon(type, StatIconKind::UnitType, type), true);
}

void ShowMakingUnit(_CTRL* dialog, const CUnit* unit) {
    EnterKind(dialog, kLayoutMakingUnit, kStatMakingCaptionId, kStatMakingIconId);
    const CUnit* made = UnitBeingMade(unit);
    // The bar follows the unit being made, not its maker. Without such a unit the bar is empty and
    // the icon keeps its last picture.
    SetProgress(dialog, kStatMakingProgressId, made ? BuildProgressPercent(made) : 0);
    if (made)
        ShowMadeIcon(dialog, kStatMakingIconId, ShownType(made));
    SetStatControlText(dialog, kStatMakingCaptionId, StatTxtString(uint16_t(kTextMakingFirst + Race(unit))));
}

// Adds the race to either the disabled text or the given base: for race 1, 829 when disabled, else
// 769 for research.
uint16_t DisabledOr(const CUnit* unit, uint16_t first) {
    return uint16_t((IsUnitDisabled(unit) ? uint16_t(kTextDisabledFirst) : first) + Race(unit));
}

void ShowResearch(_CTRL* dialog, const CUnit* unit) {
    EnterKind(dialog, kLayoutResearch, kStatResearchCaptionId, kStatResearchIconId);
    const uint8_t tech = TechUnderWay(unit);
    // A tech outside the table gives a total of 0, which TimeProgressPercent turns into a full
    // bar, and frame 0 as its icon.
    const uint32_t total = tech < kTechTypeCount ? TechResearchTime[tech] : 0;
    SetProgress(dialog, kStatResearchProgressId, TimeProgressPercent(total, ResearchTimeLeft(unit)));
    const uint16_t icon = tech < kTechTypeCount ? TechIcon[tech] : 0;
    SetIcon(dialog, kStatResearchIconId, kMadeIconFrame, CommandIcon(icon, StatIconKind::Tech, tech), true);
    SetStatControlText(dialog, kStatResearchCaptionId,
                       StatTxtString(DisabledOr(unit, kTextResearchingFirst)));
}

void ShowUpgrade(_CTRL* dialog, const CUnit* unit) {
    // Uses the same controls as ShowResearch but a kind of its own, so a change between the two
    // goes through EnterKind again.
    EnterKind(dialog, kLayoutUpgrade, kStatResearchCaptionId, kStatResearchIconId);
    const uint8_t upgrade = UpgradeUnderWay(unit);
    // The time is asked for per owner, unlike the fixed table value for research.
    const uint32_t total = upgrade < kUpgradeTypeCount ? UpgradeTime(unit->owner, upgrade) : 0;
    SetProgress(dialog, kStatResearchProgressId, TimeProgressPercent(total, ResearchTimeLeft(unit)));
    const uint16_t icon = upgrade < kUpgradeTypeCount ? UpgradeIcon[upgrade] : 0;
    SetIcon(dialog, kStatResearchIconId, kMadeIconFrame, CommandIcon(icon, StatIconKind::Upgrade, upgrade),
            true);
    SetStatControlText(dialog, kStatResearchCaptionId, StatTxtString(DisabledOr(unit, kTextUpgradingFirst)));
}

void ShowTrainQueue(_CTRL* dialog, const CUnit* unit) {
    EnterKind(dialog, kLayoutTrainQueue, kStatQueueCaptionId, kStatQueueFrameId);
    const CUnit* made = UnitBeingMade(unit);
    SetProgress(dialog, kStatTrainProgressId, made ? BuildProgressPercent(made) : 0);
    // The five pictures are reached by following the dialog's control list, so they must stand
    // directly after one another there.
    _CTRL* c = DlgFindControl(dialog, kStatQueueFirstId);
    for (uint32_t i = 0; i < kTrainQueueSlots && c; ++i, c = c->next) {
        // Turns the ring into display order. With trainQueueSlot 3 the five positions read entries
        // 3, 4, 0, 1, 2, so the entry in progress comes first.
        const uint16_t entry = unit->trainQueue[(unit->trainQueueSlot + i) % kTrainQueueSlots];
        // The first and last positions use button frame 2, the three between them frame 4.
        const int16_t value = (i == 0 || i == 4) ? 2 : 4;
        if (i == 0)
            std::snprintf(gQueueText[i], kIconTextBytes, "%d ", i + 1);
        else
            std::snprintf(gQueueText[i], kIconTextBytes, "%c%u%c ", kColourYellow, i + 1, kColourWhite);
        // A value past the unit types marks a free position: it gets its own numbered frame, 6 to
        // 10, no text, and a disabled control so that there is nothing to click.
        if (entry >= kUnitTypeCount) {
            SetIcon(dialog, c->id, value, {CardButtonFrames(), uint16_t(6 + i), StatIconKind::EmptySlot, 0},
                    false);
            SetStatControlText(dialog, c->id, nullptr);
        } else {
            SetIcon(dialog, c->id, value, CommandIcon(entry, StatIconKind::UnitType, entry), true);
            SetStatControlText(dialog, c->id, gQueueText[i]);
        }
    }
    uint16_t caption = kTextTrainingFirst;
    // Only a building standing on the ground can show the disabled caption here.
    if (IsGrounded(unit) && IsUnitDisabled(unit))
        caption = kTextDisabledFirst;
    else if (ShownType(unit) == 160 || ShownType(unit) == 167)
        caption = kTextBuildingFirst;
    SetStatControlText(dialog, kStatQueueCaptionId, StatTxtString(uint16_t(caption + Race(unit))));
}

void ShowNukeLayout(_CTRL* dialog, const CUnit* unit) {
    // Nothing is queued, so the silo shows its stat icons like an idle building; the status and
    // kill controls inside the shown range are hidden again.
    if (CurrentQueueEntry(unit) >= kFirstBuildingType) {
        EnterKind(dialog, kLayoutBuildingIcons, kStatStatusId, kStatIconLastId);
        ShowStatIcons(dialog, unit);
        HideStatControl(dialog, kStatStatusId);
        HideStatControl(dialog, kStatKillsId);
        return;
    }
    // Borrows single controls from the train queue page, the bar, the first picture and the
    // caption. No range is shown, since that would bring up the other four positions.
    EnterKind(dialog, kLayoutMissile);
    const CUnit* made = UnitBeingMade(unit);
    SetProgress(dialog, kStatTrainProgressId, made ? BuildProgressPercent(made) : 0);
    // Before the missile exists as a unit, its type is taken from the queue entry.
    const uint16_t type = made ? ShownType(made) : CurrentQueueEntry(unit);
    ShowMadeIcon(dialog, kStatQueueFirstId, type);
    std::snprintf(gQueueText[0], kIconTextBytes, "%d ", 1);
    SetStatControlText(dialog, kStatQueueFirstId, gQueueText[0]);
    SetStatControlText(dialog, kStatQueueCaptionId, StatTxtString(uint16_t(kTextBuildingFirst + Race(unit))));
}

void SupplyLine(_CTRL* dialog, uint32_t line, uint16_t entry, int32_t halves) {
    std::snprintf(gInfoText[line], kLineBytes, "%s %d", StatTxtString(entry), (halves + 1) / 2);
    SetStatControlText(dialog, int16_t(kStatInfoFirstId - int16_t(line)), gInfoText[line]);
}

void ShowSupplyInfo(_CTRL* dialog, const CUnit* unit) {
    // Stored at each draw so that the tests compare with exactly the numbers printed below.
    CacheSupply(unit);
    EnterKind(dialog, kLayoutSupply, kStatInfoFirstId, kStatInfoLastId);
    const uint8_t race = Race(unit);
    SupplyLine(dialog, 0, uint16_t(kTextSupplyUsedFirst + race), SupplyUsed(unit));
    // This line is what this one unit type provides, while the used and total lines are the
    // owner's sums for the race.
    SupplyLine(dialog, 1, uint16_t(kTextSupplyProvidedFirst + race), UnitTypeSupplyProvided[ShownType(unit)]);
    SupplyLine(dialog, 2, uint16_t(kTextSupplyTotalFirst + race), SupplyAvailable(unit));
    SupplyLine(dialog, 3, uint16_t(kTextSupplyMaxFirst + race),
               GetSupplyMaxForType(TypeOf(unit), unit->owner));
    uint32_t slot = 0;
    // One icon at most: shields if the type has them, armour for types 42 and 57, otherwise the
    // control is hidden in case an earlier draw used it.
    if (UnitTypeHasShields[TypeOf(unit)])
        ShowShieldsIcon(dialog, unit, slot);
    else if (TypeIs(unit, {42, 57}))
        ShowArmourIcon(dialog, unit, slot);
    else
        HideStatControl(dialog, kStatIconFirstId);
}

void ShowCargo(_CTRL* dialog, const CUnit* unit) {
    EnterKind(dialog, kLayoutCargo);
    // The unit pointer serves as the mark for a used picture: cleared here, set for placed units,
    // and read by the last loop to hide the rest.
    for (int16_t id = kStatCargoFirstId; id <= kStatCargoLastId; ++id)
        StatControlDataOf(id)->unit = nullptr;
    // Live passengers are packed to the front, so loaded and types share an index and PlaceCargo
    // never sees an empty slot.
    std::array<const CUnit*, kLoadedUnitSlots> loaded{};
    std::array<uint16_t, kLoadedUnitSlots> types{};
    uint32_t n = 0;
    for (uint32_t i = 0; i < kLoadedUnitSlots; ++i)
        if (const CUnit* u = IdToLiveUnit(unit->loadedUnits[i])) {
            loaded[n] = u;
            types[n++] = u->unitType;
        }
    std::array<int16_t, kLoadedUnitSlots> ids{};
    PlaceCargo(types.data(), n, UnitTypeTransportCapacity[TypeOf(unit)], ids.data());
    for (uint32_t i = 0; i < n; ++i) {
        // An id of 0 means that PlaceCargo found no picture for this passenger.
        if (ids[i] == 0)
            continue;
        StatControlData* d = StatControlDataOf(ids[i]);
        d->unit = loaded[i];
        SetStatControlValue(dialog, ids[i], CargoButtonFrame(loaded[i], TransportSize(loaded[i]->unitType)));
    }
    // Also takes care of pictures left from a fuller load, which EnterKind does not hide while the
    // kind stays the same.
    for (int16_t id = kStatCargoFirstId; id <= kStatCargoLastId; ++id)
        if (!StatControlDataOf(id)->unit)
            HideStatControl(dialog, id);
}

// ---- layouts ----

void DrawNameOnly(_CTRL* dialog) {
    // Hides everything on each draw and sets the kind directly, because EnterKind would return
    // early when the kind is already kLayoutNone.
    HideAllStatControls(dialog);
    StatusLayoutKind = kLayoutNone;
    ShowUnitName(dialog, ConsoleUnit);
}

void DrawHitPointsLayout(_CTRL* dialog) {
    const CUnit* unit = ConsoleUnit;
    EnterKind(dialog, kLayoutHitPoints);
    // The only value that TestHitPoints compares.
    CacheHitPoints(unit);
    ShowStatIcons(dialog, unit);
    ShowUnitTexts(dialog, unit, true);
}

void DrawUnitLayout(_CTRL* dialog) {
    const CUnit* unit = ConsoleUnit;
    EnterKind(dialog, kLayoutUnit, kStatStatusId, kStatIconLastId);
    CacheUnit(unit);
    CacheCounts(unit);
    ShowStatIcons(dialog, unit);
    ShowStatusLine(dialog, unit);
    ShowKillsLine(dialog, unit);
    // The status line has been written above, so it is not asked for again.
    ShowUnitTexts(dialog, unit, false);
}

void DrawHangarUnitLayout(_CTRL* dialog) {
    const CUnit* unit = ConsoleUnit;
    // While something is being made, an own unit shows the queue in place of its stat icons.
    // Otherwise it falls through to the plain unit layout, which stores the cache once more.
    if (IsOwn(unit)) {
        StatusCache.busy = ConsoleUnitBusy(unit);
        CacheUnit(unit);
        CacheCounts(unit);
        if (CurrentQueueEntry(unit) < kFirstBuildingType) {
            ShowTrainQueue(dialog, unit);
            ShowUnitTexts(dialog, unit, false);
            return;
        }
    }
    DrawUnitLayout(dialog);
}

void DrawMorphLayout(_CTRL* dialog) {
    const CUnit* unit = ConsoleUnit;
    // Only the owner sees what a unit is turning into; other viewers and hallucinations get the
    // normal unit page.
    if (!IsOwn(unit) || IsHallucination(unit)) {
        DrawUnitLayout(dialog);
        return;
    }
    EnterKind(dialog, kLayoutMorph, kStatMakingCaptionId, kStatMakingIconId);
    // The unit is its own work in progress, so the bar measures the unit itself and the picture
    // comes from its own queue entry.
    SetProgress(dialog, kStatMakingProgressId, BuildProgressPercent(unit));
    const uint16_t type = CurrentQueueEntry(unit);
    SetIcon(dialog, kStatMakingIconId, kMadeIconFrame, CommandIcon(type, StatIconKind::UnitType, type), true);
    SetStatControlText(dialog, kStatMakingCaptionId,
                       StatTxtString(uint16_t(kTextBuildingFirst + Race(unit))));
    ShowUnitTexts(dialog, unit, false);
}

void DrawOrder106Layout(_CTRL* dialog) {
    const CUnit* unit = ConsoleUnit;
    if (!IsOwn(unit) || unit->orderId != 106) {
        DrawUnitLayout(dialog);
        return;
    }
    // Shares the kind and controls of ShowConstruction; only the caption differs, and it has no
    // variant per race.
    EnterKind(dialog, kLayoutConstruction, kStatBuildCaptionId, kStatBuildProgressId);
    SetProgress(dialog, kStatBuildProgressId, BuildProgressPercent(unit));
    SetStatControlText(dialog, kStatBuildCaptionId, StatTxtString(kTextOpening));
    ShowUnitTexts(dialog, unit, false);
}

// The building layouts' chosen sub-layout; false for the case that shows
// only the texts (no weapons and no shields).
bool ShowBuildingPart(_CTRL* dialog, const CUnit* unit) {
    const uint16_t shown = ShownType(unit);
    // The first matching case wins, so the order matters. Resource types come before the ownership
    // test because all players may see their amount. An unfinished building shows its construction
    // before any other role, and work in progress comes before the supply and gas displays, so a
    // supply building that is training shows its queue.
    if (unit->unitType >= 176 && unit->unitType <= 178)
        ShowResourceInfo(dialog, unit);
    else if (unit->unitType == 188)
        ShowResourceInfo(dialog, unit);
    else if (!IsOwn(unit))
        EnterKind(dialog, kLayoutPlain);
    else if (!IsCompletedUnit(unit))
        ShowConstruction(dialog, unit);
    else if (unit->unitType == kNukeSilo)
        ShowNukeLayout(dialog, unit);
    else if (IsTransport(unit))
        EnterKind(dialog, kLayoutPlain);
    else if (QueueSlotIsUnitType(unit, 0) && CurrentQueueEntry(unit) < kUnitTypeCount)
        ShowTrainQueue(dialog, unit);
    else if (IsTrainingUnit(unit) || IsBuildingAddon(unit))
        ShowMakingUnit(dialog, unit);
    else if (TechUnderWay(unit) != kNoTech)
        ShowResearch(dialog, unit);
    else if (UpgradeUnderWay(unit) != kNoUpgrade)
        ShowUpgrade(dialog, unit);
    else if (ProvidesSupply(unit))
        ShowSupplyInfo(dialog, unit);
    else if (IsCompletedGasBuilding(unit))
        ShowResourceInfo(dialog, unit);
    else if (UnitTypeAirWeapon[shown] == kNoWeapon && GroundWeapon(unit) == kNoWeapon &&
             !UnitTypeHasShields[TypeOf(unit)]) {
        EnterKind(dialog, kLayoutPlain);
        return false;
    } else {
        EnterKind(dialog, kLayoutBuildingIcons, kStatStatusId, kStatIconLastId);
        ShowStatIcons(dialog, unit);
        HideStatControl(dialog, kStatKillsId);
    }
    return true;
}

void DrawBuildingLayout(_CTRL* dialog) {
    const CUnit* unit = ConsoleUnit;
    CacheUnit(unit);
    StatusCache.busy = ConsoleUnitBusy(unit);
    // Must come before ShowBuildingPart, which may store a resource amount or supply numbers in
    // the same fields. Afterwards it would erase them, and the next test would report a change
    // each time.
    CacheCounts(unit);
    ShowBuildingPart(dialog, unit);
    ShowUnitTexts(dialog, unit, true);
}

void DrawTransportLayout(_CTRL* dialog) {
    const CUnit* unit = ConsoleUnit;
    if (IsOwn(unit) && !IsHallucination(unit)) {
        // Stored even when nobody is aboard, so that the first unit to enter differs from the
        // cached ids and triggers a redraw.
        CacheCargo(unit);
        if (HasLoadedUnits(unit)) {
            CacheUnit(unit);
            StatusCache.busy = ConsoleUnitBusy(unit);
            ShowCargo(dialog, unit);
            ShowUnitTexts(dialog, unit, false);
            return;
        }
    }
    // An empty transport, a hallucination or another player's one is shown by what it is: a
    // standing building or an ordinary unit.
    if (IsGrounded(unit))
        DrawBuildingLayout(dialog);
    else
        DrawUnitLayout(dialog);
}

void DrawSupplyTransportLayout(_CTRL* dialog) {
    const CUnit* unit = ConsoleUnit;
    if (!IsOwn(unit) || IsHallucination(unit)) {
        DrawUnitLayout(dialog);
        return;
    }
    // Passengers take the place of the supply display; the transport layout then does its own
    // caching.
    if (HasLoadedUnits(unit)) {
        DrawTransportLayout(dialog);
        return;
    }
    CacheUnit(unit);
    ShowSupplyInfo(dialog, unit);
    ShowUnitTexts(dialog, unit, true);
}

// ---- the table ----

struct TypeRange {
    // Both ends belong to the range, so {12, 12} names a single type.
    uint16_t first, last;
};

struct Pair {
    StatRedrawTest test;
    StatDrawLayout draw;
    std::initializer_list<TypeRange> types;
};

// Must match the list below: a larger number would leave an empty pair, a smaller one does not
// compile.
constexpr uint32_t kPairs = 11;

std::array<StatusPanelRow, kUnitTypeCount> BuildTable() {
    // Together the ranges cover types 0 to 227 exactly once. A type left out would keep an empty
    // row, and one listed twice would take the later pair. The range lists live only as long as
    // this local array, so they are expanded into the table before returning.
    const Pair pairs[kPairs] = {
        {TestBuilding,
         DrawBuildingLayout,
         {{106, 118}, {120, 124}, {126, 127}, {130, 152}, {154, 157}, {159, 190}, {194, 202}, {214, 214}}},
        {TestUnit,
         DrawUnitLayout,
         {{0, 3},
          {5, 10},
          {12, 12},
          {15, 17},
          {19, 32},
          {34, 35},
          {37, 41},
          {43, 56},
          {58, 58},
          {60, 62},
          {64, 67},
          {70, 71},
          {73, 80},
          {84, 84},
          {86, 90},
          {93, 96},
          {98, 100},
          {102, 104}}},
        {TestHitPoints, DrawHitPointsLayout, {{13, 13}, {128, 129}, {203, 203}, {209, 213}, {215, 227}}},
        {TestNever,
         DrawNameOnly,
         {{4, 4}, {14, 14}, {18, 18}, {33, 33}, {91, 92}, {105, 105}, {191, 193}, {204, 208}}},
        {TestHangarUnit, DrawHangarUnitLayout, {{72, 72}, {81, 83}}},
        {TestUnit, DrawNameOnly, {{85, 85}, {101, 101}, {119, 119}, {153, 153}}},
        {TestTransport, DrawTransportLayout, {{11, 11}, {69, 69}, {125, 125}}},
        {TestMorphing, DrawMorphLayout, {{36, 36}, {59, 59}, {97, 97}}},
        {TestSupplyTransport, DrawSupplyTransportLayout, {{42, 42}, {57, 57}}},
        {TestOrder106, DrawOrder106Layout, {{63, 63}, {68, 68}}},
        {TestBuilding, DrawNameOnly, {{158, 158}}},
    };
    std::array<StatusPanelRow, kUnitTypeCount> table{};
    for (const Pair& p : pairs)
        for (const TypeRange& r : p.types)
            for (uint32_t t = r.first; t <= r.last; ++t)
                table[t] = {t, p.test, p.draw};
    // These rows keep their test and draw but carry type 0, so a row's unitType does not always
    // equal its index; find rows by index.
    for (uint32_t t : {91u, 92u, 161u, 191u, 192u, 193u, 202u, 214u})
        table[t].unitType = 0;
    return table;
}

} // namespace

// Filled at run time during static initialisation, so initialisers in other source files must not
// depend on it.
const std::array<StatusPanelRow, kUnitTypeCount> StatusPanelTable = BuildTable();

uint32_t GroupChanged() {
    for (uint32_t i = 0; i < kConsoleSlots; ++i) {
        const CUnit* u = ConsoleSelection[i];
        // Only slots that hold a unit are compared; a slot that has become empty does not report a
        // change by itself.
        if (u &&
            (u->hitPoints != StatusCache.group[i].hitPoints || u->unitType != StatusCache.group[i].unitType))
            return 1;
    }
    return 0;
}

void DrawGroupLayout(_CTRL* dialog) {
    EnterKind(dialog, kLayoutGroup);
    CacheGroup();
    _CTRL* c = DlgFindControl(dialog, kStatGroupFirstId);
    uint32_t slot = 0;
    for (; c; c = c->next) {
        // Skips gaps in the selection so the pictures stay packed: units in slots 0 and 2 take the
        // first two pictures.
        while (slot < kConsoleSlots && !ConsoleSelection[slot])
            ++slot;
        StatControlData* d = StatControlDataOf(c->id);
        if (d && slot < kConsoleSlots) {
            d->unit = ConsoleSelection[slot];
            d->unitType = ConsoleSelection[slot]->unitType;
            ++slot;
            CtrlShow(c);
            CtrlMarkRedraw(c);
        } else {
            // Clears the unit of an unused picture, so that it does not keep pointing at one from
            // an earlier selection.
            if (d)
                d->unit = nullptr;
            CtrlHide(c);
        }
        // The walk follows the dialog's list and has to stop after the last group picture, or it
        // would hide the controls behind it.
        if (c->id == kStatGroupLastId)
            break;
    }
}

// Returns null for a unit without a rank or title. The special types are settled first, since the
// general rule applies only to race 1.
const char* UnitRankText(const CUnit* unit) {
    const uint16_t type = TypeOf(unit);
    if ((Flags(unit) & kTypeFlag800) || type == 13 || type == 15)
        return nullptr;
    if (type == 82)
        return UnitTypeMapString[82] ? nullptr : StatTxtString(kTextCommanderTitle);
    // The title needs all three: one of these types, the type flag, and a name given by the map.
    if ((type == 12 || type == 28 || type == 29) && (Flags(unit) & kTypeFlag40) && UnitTypeMapString[type])
        return StatTxtString(kTextHeroTitle);
    if (Race(unit) != 1)
        return nullptr;
    // The unit's bonus is added to its type's rank: bonus 1 on rank 2 reads entry 1302 + 3 = 1305.
    // The sum is cut to eight bits.
    return StatTxtString(uint16_t(kTextRankFirst + uint8_t(unit->rankBonus + UnitTypeRank[type])));
}

uint32_t TimeProgressPercent(uint32_t total, uint32_t left) {
    // Work that takes no time counts as done, which also avoids a division by zero.
    if (total == 0)
        return 100;
    // Also keeps the unsigned subtraction below from wrapping when more time is left than the
    // total.
    if (left >= total)
        return 0;
    // The product is formed in 64 bits so that long times cannot overflow. A total of 1200 with
    // 300 left gives 900 * 100 / 1200 = 75; fractions are dropped.
    return uint32_t(uint64_t(total - left) * 100 / total);
}

void PlaceCargo(const uint16_t* types, uint32_t count, uint32_t space, int16_t* ids) {
    // Pictures 18..20 hold units of four slots, 21..24 of two, 25..32 of
    // one; a small transport's pictures are centred (20, 22, 27). A size the
    // three classes do not name counts as the class below it, and a unit for
    // which its class has no picture left is not pictured, so that no id
    // leaves its class, whatever the units table says.
    struct Class {
        uint32_t size;
        int16_t next, last;
    };
    const bool small = space < 7;
    std::array<Class, 3> classes = {Class{4, int16_t(small ? 20 : 18), 20},
                                    Class{2, int16_t(small ? 22 : 21), 24},
                                    Class{1, int16_t(small ? 27 : 25), 32}};
    // Entry i of ids answers for types[i], so ids needs room for count entries; 0 marks a
    // passenger without a picture.
    for (uint32_t i = 0; i < count; ++i)
        ids[i] = 0;
    // Larger units are placed first, because each placement also moves the smaller classes past
    // the space it covers. With space 8 and sizes 2, 4, 1: the four takes 18 and moves the others
    // to 23 and 29, the two takes 23 and moves the ones to 31, the one takes 31. The ids are then
    // 23, 18, 31.
    for (Class& cls : classes)
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t raw = TransportSize(types[i]);
            // Rounds down to a class: 3 counts as 2, anything above 4 as 4, and 0 as 1.
            const uint32_t size = raw >= 4 ? 4 : raw >= 2 ? 2 : 1;
            if (size != cls.size)
                continue;
            if (cls.next > cls.last)
                continue;
            ids[i] = cls.next;
            // The integer divisions leave larger classes alone: a unit of size 2 adds 0, 1 and 2
            // to the three counters.
            classes[0].next = int16_t(classes[0].next + size / 4);
            classes[1].next = int16_t(classes[1].next + size / 2);
            classes[2].next = int16_t(classes[2].next + size);
        }
}

// Picks the frame by size class, then shifts it for the unit's state, where a hallucination
// outranks the type flag and the flag outranks player marks. A hallucination of size 2 gives 15 +
// 18 = 33, a marked unit of size 1 gives 13 + 12 = 25.
int16_t CargoButtonFrame(const CUnit* unit, uint32_t size) {
    const int16_t base = size >= 4 ? 17 : size >= 2 ? 15 : 13;
    if (IsHallucination(unit))
        return int16_t(base + 18);
    if (Flags(unit) & kTypeFlag40)
        return int16_t(base + 6);
    if (unit->playerMarks)
        return int16_t(base + 12);
    return base;
}
