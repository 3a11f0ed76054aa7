// Unit accessors and predicates over the unit record and the type tables.
#include "objects/UnitAccessors.h"
#include "state/OrderIds.h"

#include "objects/CSprite.h"
#include "objects/Directions.h"
#include "objects/FlingyTypes.h"
#include "objects/SpriteLink.h"
#include "objects/UnitTypes.h"
#include "shell/gamedata.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"
#include "state/Terrain.h"

#include "host/HostAssert.h"
#include <algorithm>
#include <initializer_list>

namespace {

// Pathing flag bits the stop sets, and the frames a stopped unit waits
// before it tries to move again.
constexpr uint8_t kPathingFlagBlocked = 0x02;
constexpr uint8_t kPathingFlagHalted = 0x04;
constexpr uint8_t kMoveRetryFrames = 15;

// The real races are 0 to 2, so this value cannot be taken for one of them.
constexpr uint8_t kNoRace = 4;
constexpr uint8_t kMaxSignedTurnRate = 127;
constexpr uint8_t kDisabledAnimation = 15;
// Replaces the speed outright for types 70, 80 and 88, whatever value the caller passed in.
constexpr int32_t kBoostedSpeedOfFastTypes = 1707;
constexpr int32_t kMinBoostedSpeed = 853;
constexpr uint8_t kGroundElevationLimit = 12;
constexpr uint8_t kPathingGround = 0x01;

bool TypeIn(const CUnit* unit, std::initializer_list<uint16_t> types) {
    return std::find(types.begin(), types.end(), unit->unitType) != types.end();
}

bool TypeBetween(const CUnit* unit, uint16_t first, uint16_t last) {
    return unit->unitType >= first && unit->unitType <= last;
}

uint32_t TypeFlags(const CUnit* unit) {
    return UnitTypeFlags[unit->unitType];
}

bool IsCompleted(const CUnit* unit) {
    return unit->statusFlags & kUnitCompleted;
}

bool IsGroundedBuilding(const CUnit* unit) {
    return unit->statusFlags & kUnitGroundedBuilding;
}

// The whole hit points of a percentage's 100: the type's, or for a type
// below one whole point the unit's own (at least 1).
int32_t PercentBase(const CUnit* unit, uint16_t type) {
    // The shift drops the fraction, so a type value of 255 or less gives 0 here and must not reach
    // HealthPercent as a divisor.
    const int32_t typeWhole = int32_t(UnitTypeHitPoints[type] >> 8);
    if (typeWhole > 0)
        return typeWhole;
    return std::max(WholeHitPoints(unit), 1);
}

// The product is formed in 64 bits so that it cannot overflow, and the division truncates: 13 of
// 40 whole points give 32, not 32.5. A type below one whole point is measured against the unit
// itself, which gives 100 while it has hit points and 0 without.
int32_t HealthPercent(const CUnit* unit, uint16_t type) {
    return int32_t(int64_t(WholeHitPoints(unit)) * 100 / PercentBase(unit, type));
}

// Only units pass through this; a player number handed to IsEnemyOfPlayer is used as it is.
uint8_t AlliancePlayer(const CUnit* unit) {
    return unit->owner == kNeutralPlayer ? SpritePlayer(unit->sprite, unit->owner) : unit->owner;
}

// The table is read in one direction, a's stand towards b, so swapping the arguments may change
// the answer. An index past the players counts as not allied, which makes its units enemies in the
// tests below.
bool Allied(uint8_t a, uint8_t b) {
    if (a >= kPlayerCount || b >= kPlayerCount)
        return false;
    return AllianceTable[a][b] != 0;
}

// The remainder keeps the index inside the queue. An empty slot yields kNoUnitType, which
// IsUnitBusy relies on.
uint16_t CurrentTrainType(const CUnit* unit) {
    return unit->trainQueue[unit->trainQueueSlot % kTrainQueueSlots];
}

// Stops at the first tile that fails. A box with no tile on the map passes, so AllTilesHidden is
// true for a box wholly outside it.
template <typename Test>
bool EveryTile(TileBox box, Test test) {
    const TileBox clipped = ClipToMap(box);
    for (int32_t row = clipped.y; row < clipped.y + clipped.height; ++row) {
        for (int32_t column = clipped.x; column < clipped.x + clipped.width; ++column) {
            if (!test(TileFlags[MapTileIndex(uint32_t(column), uint32_t(row))]))
                return false;
        }
    }
    return true;
}

// Some tile passes exactly when not every tile fails. With no tile on the map the answer is
// therefore false.
template <typename Test>
bool SomeTile(TileBox box, Test test) {
    return !EveryTile(box, [&test](uint32_t flags) { return !test(flags); });
}

template <typename Part>
uint8_t OrOverTiles(TileBox box, Part part) {
    uint8_t result = 0;
    EveryTile(box, [&](uint32_t flags) {
        result |= part(flags);
        // A constant true keeps EveryTile walking; a false would end the walk and lose the bits of
        // the remaining tiles.
        return true;
    });
    return result;
}

uint32_t HiddenBits(uint32_t flags) {
    return flags & kTileHiddenMask;
}

// The unexplored bits sit eight places above the hidden ones; after the shift, player n is bit n
// in both sets and the same masks fit either.
uint32_t UnexploredBits(uint32_t flags) {
    return (flags & kTileUnexploredMask) >> 8;
}

// Called after a change to how the unit moves: a path found under the old state is given up, and
// the ground level bit is worked out again. Without an installed hook no path is freed, but the
// rest still happens.
void ClearPathAndMovement(CUnit* unit) {
    if (const auto freePath = UnitPoolHooksInUse().freeUnitPath)
        freePath(unit);
    unit->movementState = 0;
    RefreshUnitGroundLevel(unit);
}

} // namespace

// The sum is taken in 64 bits, so adding 255 cannot overflow. A value of 256 gives 1 and 257 gives
// 2, and a remnant of 1/256 point still reads as 1, so a unit with hit points left never shows 0.
int32_t WholeHitPoints(const CUnit* unit) {
    return int32_t((int64_t(unit->hitPoints) + 255) >> 8);
}

int32_t GetMaxHitPoints(const CUnit* unit) {
    const uint32_t typeHitPoints = UnitTypeHitPoints[unit->unitType];
    // Up to 255 the type has less than one whole point, and the unit's own rounded value stands
    // in, as in PercentBase.
    if (typeHitPoints > 255)
        return int32_t(typeHitPoints >> 8);
    return std::max(WholeHitPoints(unit), 1);
}

// Hit points round up but shields round down: hitPoints 257 and shields 511 give 2 + 1 = 3.
int32_t GetHitPointsAndShields(const CUnit* unit) {
    const int32_t shields = UnitTypeHasShields[unit->unitType] ? unit->shields >> 8 : 0;
    return WholeHitPoints(unit) + shields;
}

int32_t GetMaxHitPointsAndShields(const CUnit* unit) {
    // The type table holds shields in whole points, unlike the unit's own 8.8 field, so no shift
    // is applied here.
    const int32_t shields = UnitTypeHasShields[unit->unitType] ? UnitTypeShields[unit->unitType] : 0;
    return shields + GetMaxHitPoints(unit);
}

// The percentage is already truncated, so 27 of 80 points, 33.75 percent, counts as 33 and is low.
// IsHealthMiddle starts at 34, leaving no gap between the two.
bool IsHealthLow(const CUnit* unit) {
    return HealthPercent(unit, unit->unitType) < 34;
}

bool IsHealthMiddle(const CUnit* unit) {
    const int32_t percent = HealthPercent(unit, unit->unitType);
    return percent >= 34 && percent <= 66;
}

bool IsType106BelowHalf(const CUnit* unit) {
    return IsCompleted(unit) && unit->unitType == 106 && HealthPercent(unit, 106) < 50;
}

UnitBox GetUnitBox(const CUnit* unit) {
    return GetUnitTypeBoxAt(unit, SpriteX(*unit), SpriteY(*unit));
}

UnitBox GetUnitTypeBoxAt(const CUnit* unit, int32_t x, int32_t y) {
    const UnitExtents e = UnitTypeExtentsOf(unit->unitType);
    return {x - e.left, y - e.up, x + e.right, y + e.down};
}

MapPoint ClampUnitPosition(uint16_t type, MapPoint point) {
    const UnitExtents e = UnitTypeExtentsOf(type);
    // The lowest 32 pixel rows stay free of units.
    const int32_t maxX = int32_t(MapPixelWidth) - e.right - 1;
    // With a map 2048 pixels high and a lower extent of 16, the limit is 1999: the box then ends
    // on row 2015 and rows 2016 to 2047 stay free.
    const int32_t maxY = int32_t(MapPixelHeight) - e.down - 33;
    // The lower bound is tested first and wins if the map is too small for the type. std::clamp
    // would not do here, since it requires bounds that do not cross.
    if (point.x < e.left)
        point.x = e.left;
    else if (point.x > maxX)
        point.x = maxX;
    if (point.y < e.up)
        point.y = e.up;
    else if (point.y > maxY)
        point.y = maxY;
    return point;
}

MapPoint ClampPointToMap(MapPoint point) {
    // The inner maximum keeps the upper bound at 0 or more when the map size is still zero, as
    // std::clamp needs.
    point.x = std::clamp(point.x, 0, std::max(int32_t(MapPixelWidth) - 1, 0));
    point.y = std::clamp(point.y, 0, std::max(int32_t(MapPixelHeight) - 1, 0));
    return point;
}

int32_t DistanceToPoint(const CFlingy& flingy, int32_t x, int32_t y) {
    return ApproxDistance(flingy.exactX, x << 8, flingy.exactY, y << 8);
}

// The shift drops the fraction, so with d = 10 a distance of 2815 (10 and 255/256 pixels) still
// passes and 2816 does not.
bool IsWithinDistance(const CFlingy& flingy, int32_t x, int32_t y, int32_t d) {
    return (DistanceToPoint(flingy, x, y) >> 8) <= d;
}

bool IsAtTargetWaypoint(const CFlingy& f) {
    return f.nextTargetWaypointX == f.x && f.nextTargetWaypointY == f.y;
}

bool IsFacingMovementWaypoint(const CFlingy& f) {
    return f.movementDirection == DirectionTo(SpriteX(f), SpriteY(f), f.nextWaypointX, f.nextWaypointY);
}

bool IsFacingTargetWaypoint(const CFlingy& f) {
    // On the waypoint itself there is no direction to compare, so the flingy counts as facing it.
    if (IsAtTargetWaypoint(f))
        return true;
    return f.facing == DirectionTo(SpriteX(f), SpriteY(f), f.nextTargetWaypointX, f.nextTargetWaypointY);
}

void SetTargetWaypointAhead(uint8_t direction32, CFlingy& f) {
    KAVEL_ASSERT(direction32 < 32);
    // The vector table has 256 steps, so each of the 32 directions covers eight of its entries,
    // and step 31 reads entry 248. A component of 256 adds 4096: from exactX 25600, which is pixel
    // 100, the point lands on pixel 116.
    const DirectionVector& v = DirectionVectors[uint8_t(direction32 * 8)];
    // 4096 / 256: sixteen pixels in 8.8 fixed point.
    const int32_t x = (((v.x * 4096) >> 8) + f.exactX) >> 8;
    const int32_t y = (((v.y * 4096) >> 8) + f.exactY) >> 8;
    SetNextTargetWaypoint(f, int16_t(x), int16_t(y));
}

// The result runs from -1 to 2, and the functions below look only at its sign. Boost and upgrade
// together therefore act no stronger than one of them, while slowing cancels one of them.
int32_t SpeedModifier(const CUnit* unit) {
    return (unit->speedBoostTimer != 0) + ((unit->statusFlags & kUnitSpeedUpgrade) != 0) -
           (unit->slowTimer != 0);
}

int32_t ApplySpeedModifiers(int32_t value, const CUnit* unit) {
    const int32_t m = SpeedModifier(unit);
    if (m > 0) {
        if (TypeIn(unit, {70, 80, 88}))
            return kBoostedSpeedOfFastTypes;
        // Half is added first and the floor applied afterwards: 1000 becomes 1500, but 500 becomes
        // 750 and is raised to 853. The 64-bit sum keeps a large value from overflowing.
        return int32_t(std::max<int64_t>(int64_t(value) + value / 2, kMinBoostedSpeed));
    }
    if (m < 0)
        return value / 2;
    return value;
}

int32_t GetUnitTopSpeed(const CUnit* unit) {
    return ApplySpeedModifiers(int32_t(FlingyTopSpeed[UnitTypeFlingy[unit->unitType]]), unit);
}

int32_t GetUnitAcceleration(const CUnit* unit) {
    const int32_t a = FlingyAcceleration[UnitTypeFlingy[unit->unitType]];
    const int32_t m = SpeedModifier(unit);
    if (m > 0)
        return a * 2;
    // Slowing takes a truncated quarter, so 27 becomes 21 and a value below 4 stays as it is.
    // GetUnitTurnRate rounds the same way.
    if (m < 0)
        return a - a / 4;
    return a;
}

uint8_t GetUnitTurnRate(const CUnit* unit) {
    const int32_t r = FlingyTurnRate[UnitTypeFlingy[unit->unitType]];
    const int32_t m = SpeedModifier(unit);
    int32_t rate = r;
    if (m > 0)
        rate = r * 2;
    else if (m < 0)
        rate = r - r / 4;
    // The limit applies after the modifier: a base rate of 100 doubles to 200 and comes out as
    // 127.
    return uint8_t(std::min<int32_t>(rate, kMaxSignedTurnRate));
}

bool TurnsBodyWithTurret(const CUnit* unit) {
    return TypeIn(unit, {3, 17});
}
bool IsUnitType45Or49(const CUnit* unit) {
    return TypeIn(unit, {45, 49});
}
bool IsUnitType131To133(const CUnit* unit) {
    return TypeBetween(unit, 131, 133);
}
bool IsUnitType203To213(const CUnit* unit) {
    return TypeBetween(unit, 203, 213);
}
bool IsUnitType203Or209(const CUnit* unit) {
    return TypeIn(unit, {203, 209});
}
bool IsUnitType1_16_99_100_104(const CUnit* unit) {
    return TypeIn(unit, {1, 16, 99, 100, 104});
}
bool IsUnitType89_90_93To96(const CUnit* unit) {
    return TypeIn(unit, {89, 90}) || TypeBetween(unit, 93, 96);
}
bool IsHangarChild(const CUnit* unit) {
    return TypeIn(unit, {73, 85});
}
bool IsType73Hangar(const CUnit* unit) {
    return TypeIn(unit, {72, 82});
}
bool IsType85Hangar(const CUnit* unit) {
    return TypeIn(unit, {81, 83});
}
// These are the types of IsType73Hangar and IsType85Hangar together; a type added to either
// belongs here too.
bool IsHangarUnit(const CUnit* unit) {
    return TypeIn(unit, {72, 81, 82, 83});
}
bool IsExtractorType(uint16_t type) {
    return type == 110 || type == 149 || type == 157;
}
bool HasRallyPoint(const CUnit* unit) {
    return TypeIn(unit, {106, 111, 113, 114, 130, 131, 132, 133, 154, 155, 160, 167});
}

bool IsMorphBuildingType(uint16_t type) {
    return type == 132 || type == 133 || type == 137 || type == 144 || type == 146;
}

// Both halves are needed: a finished building with such a type in its queue is not morphing yet,
// and an unfinished one without it is simply under construction.
bool IsMorphingBuilding(const CUnit* unit) {
    return !IsCompleted(unit) && IsMorphBuildingType(CurrentTrainType(unit));
}

bool IsResourceDepot(const CUnit* unit) {
    if (!IsGroundedBuilding(unit) || !(TypeFlags(unit) & kTypeResourceDepot))
        return false;
    // Types 132 and 133 count even while unfinished. Type 131 is accepted unfinished only during a
    // morph, so a new one still being built is no depot yet.
    if (IsCompleted(unit) || TypeIn(unit, {132, 133}))
        return true;
    return unit->unitType == 131 && IsMorphingBuilding(unit);
}

bool IsReadyFlag8000Unit(const CUnit* unit) {
    return (TypeFlags(unit) & kTypeDetector) && IsCompleted(unit) && !IsUnitDisabled(unit) &&
           unit->markerBits == 0;
}

bool UsesEnergy(const CUnit* unit) {
    return (TypeFlags(unit) & kTypeHasEnergy) && !(unit->statusFlags & kUnitHallucination);
}

bool HasStatus1000Or2000(const CUnit* unit) {
    return unit->statusFlags & (kUnitUninterruptible | kUnitActionAnimation);
}

bool HasStatus800Not10(const CUnit* unit) {
    return (unit->statusFlags & kUnitFieldCloaked) && !(unit->statusFlags & kUnitBurrowed);
}

// The mask matters only for a unit with one of the cloak flags; without them the answer is false
// whatever the mask holds. The bit is that of the viewer's owner.
bool IsCloakedFrom(const CUnit* unit, const CUnit* viewer) {
    if (!(unit->statusFlags & (kUnitCloaked | kUnitRequestedCloak)))
        return false;
    return !(unit->visibilityMask & (1u << viewer->owner));
}

// During a replay no unit is local, not even those of the player whose number LocalPlayerId holds.
bool IsLocalPlayerUnit(const CUnit* unit) {
    return !ReplayPlayback && unit->owner == LocalPlayerId;
}

bool IsOwnerSlotType3Or4(const CUnit* unit) {
    const uint8_t type = PlayerSlots[unit->owner].type;
    return type == 3 || type == 4;
}

// A filled current queue slot makes any unit busy. The two later cases concern grounded buildings
// only, and last until the addon or the order's target is completed; for other units the orders
// are not looked at.
bool IsUnitBusy(const CUnit* unit) {
    if (CurrentTrainType(unit) != kNoUnitType)
        return true;
    if (!IsGroundedBuilding(unit))
        return false;
    if (unit->secondaryOrderId == kOrderBuildAddon && unit->buildUnit && !IsCompleted(unit->buildUnit))
        return true;
    return unit->orderId == kOrderMorphToBuilding && unit->orderTarget.unit &&
           !IsCompleted(unit->orderTarget.unit);
}

bool CanJoinGroupSelection(const CUnit* unit) {
    // IsUnitDisabled also covers the running timers, so a unit can lose this right for a while and
    // get it back.
    if ((TypeFlags(unit) & (kTypeBuilding | kTypeKeepsOrigin)) || IsUnitDisabled(unit))
        return false;
    return !TypeIn(unit, {13, 36, 89, 90, 93, 94, 95, 96, 105, 202}) && !TypeBetween(unit, 203, 213);
}

bool HasActiveRightClick(const CUnit* unit) {
    if (IsGroundedBuilding(unit))
        return false;
    // Type 103 carrying its load right-clicks as kind 3, which is not an active kind.
    if (unit->unitType == 103 && (unit->statusFlags & kUnitBurrowed))
        return false;
    const uint8_t kind = UnitTypeRightClickKind[unit->unitType];
    return kind != 0 && kind != 3;
}

int32_t GetUnitTypeFlagClass(const CUnit* unit) {
    // A type carrying both flags belongs to class 1, because that flag is tested first.
    if (TypeFlags(unit) & kTypeFlagClass1)
        return 1;
    if (TypeFlags(unit) & kTypeFlagClass2)
        return 2;
    return 0;
}

bool UpgradeBelowMax(const CUnit* unit, uint8_t upgrade) {
    const UnitRuleHooks& rules = UnitRules();
    // Without the hooks level and maximum are both 0, and 0 < 0 answers that nothing can be
    // upgraded.
    const uint8_t level = rules.upgradeLevel ? rules.upgradeLevel(unit->owner, upgrade) : 0;
    const uint8_t max = rules.upgradeMaxLevel ? rules.upgradeMaxLevel(unit->owner, upgrade) : 0;
    return level < max;
}

bool IsEnemyUnit(const CUnit* a, const CUnit* b) {
    return !Allied(AlliancePlayer(a), AlliancePlayer(b));
}

bool IsEnemyOfPlayer(const CUnit* unit, uint8_t player) {
    return !Allied(player, AlliancePlayer(unit));
}

uint16_t EnemyOwnerMask(const CUnit* unit) {
    const uint8_t player = AlliancePlayer(unit);
    // Owners past the players are nobody's allies.
    uint16_t mask = uint16_t(0xFFFFu << kPlayerCount | 1u << kNeutralPlayer);
    // The loop only adds bits, so the neutral player's bit stays set even where its table entry
    // says allied. A set bit is thus a first filter, and IsEnemyUnit has to decide for the unit at
    // hand.
    for (uint8_t owner = 0; owner < kPlayerCount; ++owner)
        if (!Allied(player, owner))
            mask = uint16_t(mask | (1u << owner));
    return mask;
}

uint8_t GetUnitTypeRace(uint16_t type) {
    if (type >= kUnitTypeCount)
        return kNoRace;
    const uint8_t group = UnitTypeGroupFlags[type];
    if (group & kGroupRace0)
        return 0;
    if (group & kGroupRace1)
        return 1;
    if (group & kGroupRace2)
        return 2;
    return kNoRace;
}

// Differs from GetUnitTypeRace only for a type with both the race 1 and race 2 bits and no race 0
// bit: the answer is 2 here and 1 there.
uint8_t InterfaceRaceOfType(uint16_t type) {
    if (type >= kUnitTypeCount)
        return kNoRace;
    const uint8_t group = UnitTypeGroupFlags[type];
    if (group & kGroupRace0)
        return 0;
    if (group & kGroupRace2)
        return 2;
    if (group & kGroupRace1)
        return 1;
    return kNoRace;
}

uint8_t GetUnitRace(const CUnit* unit) {
    return GetUnitTypeRace(unit->unitType);
}

const char* GetUnitTypeName(uint32_t type) {
    if (type >= kUnitTypeCount)
        return "";
    // Zero means that the map gives no name of its own, and the standard table is used. That table
    // is asked from entry 1 on, so type 0 reads entry 1.
    const uint16_t mapString = UnitTypeMapString[type];
    if (mapString != 0)
        return MapStringTable ? StringTableEntry(MapStringTable, mapString) : nullptr;
    return StatTxtTable ? StringTableEntry(StatTxtTable, type + 1) : "";
}

// A morphing building already goes by the type it is turning into, and GetUnitShownName follows.
uint16_t GetUnitShownType(const CUnit* unit) {
    return IsMorphingBuilding(unit) ? CurrentTrainType(unit) : unit->unitType;
}

const char* GetUnitShownName(const CUnit* unit) {
    return GetUnitTypeName(GetUnitShownType(unit));
}

uint32_t GetUnitTimerStep(const CUnit* unit) {
    // Under the cheat a step of 5 becomes 80; the cast widens the value before it is multiplied.
    return CheatFlags & kCheatFastBuild ? uint32_t(unit->buildHitPointStep) * 16 : unit->buildHitPointStep;
}

CUnit* GetWorkerTarget(const CUnit* unit) {
    // The type test must come first, because pointer 1 of typeData is taken as a unit only for
    // workers.
    if (!(TypeFlags(unit) & kTypeWorker))
        return nullptr;
    return static_cast<CUnit*>(unit->typeData.Pointer(1));
}

bool AllTilesHidden(TileBox box, uint8_t player) {
    return EveryTile(box, [player](uint32_t flags) { return (HiddenBits(flags) >> player) & 1; });
}

bool AnyTileUnexplored(TileBox box, uint8_t player) {
    return SomeTile(box, [player](uint32_t flags) { return (UnexploredBits(flags) >> player) & 1; });
}

// In live play a tile counts as hidden once any player in LocalVisionMask has it hidden; in a
// replay all watched players must. With mask 0x03 and hidden bits 0x01, the tile is hidden live
// but visible in the replay. An empty replay mask matches each tile, so the box is hidden.
bool BoxHiddenFromViewer(TileBox box) {
    if (!ReplayPlayback)
        return EveryTile(box, [](uint32_t flags) { return (HiddenBits(flags) & LocalVisionMask) != 0; });
    if (ReplayShowAll)
        return false;
    const uint32_t mask = ReplayVisionMask & 0xFF;
    return EveryTile(box, [mask](uint32_t flags) { return (HiddenBits(flags) & mask) == mask; });
}

bool BoxPartlyUnexploredForViewer(TileBox box) {
    if (!ReplayPlayback)
        return SomeTile(box, [](uint32_t flags) { return (UnexploredBits(flags) & LocalVisionMask) != 0; });
    if (ReplayShowAll)
        return false;
    const uint32_t mask = ReplayVisionMask & 0xFF;
    // The comparison again asks for all watched players at once, on one tile. An empty mask makes
    // this true for a box with at least one tile on the map.
    return SomeTile(box, [mask](uint32_t flags) { return (UnexploredBits(flags) & mask) == mask; });
}

uint8_t PlayersSeeingBox(TileBox box) {
    // PlayersSeeingMapBox asserts a non-empty box on the map, so the box is cut first; when
    // nothing is left, nobody sees it.
    const TileBox clipped = ClipToMap(box);
    return clipped.width > 0 && clipped.height > 0 ? PlayersSeeingMapBox(clipped) : 0;
}

uint8_t ExplorerPlayersOfBox(TileBox box) {
    // One explored tile is enough to include a player. The cast removes the high bits that the
    // inversion sets.
    return OrOverTiles(box, [](uint32_t flags) { return uint8_t(~UnexploredBits(flags)); });
}

void SetUnitSpriteDirection32(CUnit* unit, uint8_t step) {
    if (unit->sprite && Sprites().setDirection32)
        Sprites().setDirection32(unit->sprite, step);
}

// Only the unit pointer is dropped. The subunit keeps a target of its own, which would go on
// pointing at the old unit if it were not cleared as well.
void ClearOrderTarget(CUnit* unit) {
    unit->orderTarget.unit = nullptr;
    if (unit->subunit)
        unit->subunit->orderTarget.unit = nullptr;
}

void SetUnitEnergy(CUnit* unit, uint8_t value) {
    const UnitRuleHooks& rules = UnitRules();
    // The hook answers in 8.8 and the value is in whole points, so the limit is shifted down
    // before they are compared. Without a hook the limit, and so the energy, is 0. The largest
    // result, 255 * 256 = 65280, still fits 16 bits.
    const uint32_t maxWhole = rules.maxEnergy ? rules.maxEnergy(unit) >> 8 : 0;
    unit->energy = uint16_t(std::min<uint32_t>(uint32_t(value), maxWhole) * 256);
}

void SetUnitAirborne(bool airborne, CUnit* unit) {
    unit->statusFlags = airborne ? unit->statusFlags | kUnitAirborne : unit->statusFlags & ~kUnitAirborne;
    ClearPathAndMovement(unit);
}

void RefreshUnitGroundLevel(CUnit* unit) {
    const uint8_t elevation = unit->sprite && Sprites().elevation ? Sprites().elevation(unit->sprite)
                                                                  : UnitTypeElevation[unit->unitType];
    unit->pathingFlags = uint8_t((unit->pathingFlags & ~kPathingGround) |
                                 (elevation < kGroundElevationLimit ? kPathingGround : 0));
}

void RefreshUnitElevationFlags(CUnit* unit) {
    // Full movement is taken afresh from the type each time, so a flag left over from an earlier
    // type does not survive.
    unit->statusFlags &= ~(kUnitInBuilding | kUnitFullMovement);
    if (TypeFlags(unit) & kTypeFullMovement)
        unit->statusFlags |= kUnitFullMovement;
    ClearPathAndMovement(unit);
}

void SetStatus8000000(CUnit* unit) {
    unit->statusFlags |= kUnitAutoTarget;
    if (unit->subunit)
        unit->subunit->statusFlags |= kUnitAutoTarget;
}

void DisableUnit(CUnit* unit) {
    // A second call ends here, so the animation is not started again.
    if (unit->statusFlags & kUnitDisabled)
        return;
    unit->statusFlags |= kUnitDisabled;
    PlaySpriteAnimation(unit->sprite, kDisabledAnimation);
    unit->statusFlags |= kUnitPassThrough;
    // Types 203 and 209 go through both this block and the next, 205 to 208 only this one, 210 to
    // 213 only the next, and 204 neither.
    if (unit->unitType == 203 || TypeBetween(unit, 205, 209)) {
        if (unit->sprite && Sprites().setElevation)
            Sprites().setElevation(unit->sprite, 1);
    }
    if (unit->unitType == 203 || TypeBetween(unit, 209, 213)) {
        // Only bit 31 remains, which no player's number reaches, so with the cloak flags set below
        // IsCloakedFrom is true for each player's viewer.
        unit->visibilityMask = 0x80000000u;
        unit->detectionTimer = 0;
        unit->statusFlags |= kUnitCloaked | kUnitRequestedCloak;
    }
}

void SetNextWaypoint(CUnit* unit, int16_t x, int16_t y) {
    unit->nextTargetWaypointX = x;
    unit->nextTargetWaypointY = y;
    // The target waypoint is already stored at this point; repeating the current waypoint must not
    // mark the directions unsettled again.
    if (unit->nextWaypointX == x && unit->nextWaypointY == y)
        return;
    unit->nextWaypointX = x;
    unit->nextWaypointY = y;
    unit->movementFlags |= kFlingyUnsettled;
}

void StopMoving(CUnit* unit) {
    if (unit->pathingFlags & kPathingFlagBlocked)
        unit->pathingFlags |= kPathingFlagHalted;
    HaltFlingy(*unit);
    const MapPoint target{unit->moveTargetX, unit->moveTargetY};
    const MapPoint clamped = ClampUnitPosition(unit->unitType, target);
    // Set before the early return, so the wait applies whether or not the target had to be moved.
    unit->moveRetryTimer = kMoveRetryFrames;
    if (clamped.x == target.x && clamped.y == target.y)
        return;
    // Target and waypoint take the clamped point together; otherwise the unit would still head for
    // the spot outside the limits.
    unit->moveTargetX = unit->nextWaypointX = int16_t(clamped.x);
    unit->moveTargetY = unit->nextWaypointY = int16_t(clamped.y);
}

// The order matters: StopMoving may clamp the move target, and the clamped value is the one copied
// here.
void StopMovingNow(CUnit* unit) {
    StopMoving(unit);
    unit->nextTargetWaypointX = unit->moveTargetX;
    unit->nextTargetWaypointY = unit->moveTargetY;
}

void RunUnitAnimation(CUnit* unit, uint8_t animation, bool force) {
    if (unit->sprite)
        SpriteRunAnimation(*unit->sprite, animation, force);
}

bool TakeOrderSignal(CUnit* unit, uint8_t bit) {
    // With several bits passed in, one raised bit is enough for true, and all of them are cleared
    // together.
    if (!(unit->orderSignal & bit))
        return false;
    unit->orderSignal &= uint8_t(~bit);
    return true;
}
