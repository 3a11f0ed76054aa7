// The install's unit rules: "arr\\units.dat", "arr\\orders.dat",
// "arr\\flingy.dat" and "arr\\weapons.dat" for a small cast of our own:
// per race a worker, a fighter and a flyer, a main building per race, a
// tank with its turret (a subunit) and its braced second mode, a field
// medic, a carrier of eight passengers, a bunker
// of four, three resource fields, a gas vent and the gas building that stands on it, and
// the weapons they fire. Every other type stays an empty row whose indices name nothing ("none" values),
// so the tables load and check like full ones.
#include "tools/DatWriter.h"
#include "tools/Datakit.h"
#include "tools/DatakitFigures.h"
#include "tools/DatakitObjects.h"
#include "tools/RequirementCompiler.h"

#include <array>
#include <cstdint>
#include <iterator>
#include <vector>

namespace tools {

namespace {

constexpr uint32_t kUnitTypes = 228;
constexpr uint32_t kSoundTypes = 106;
constexpr uint32_t kBuildingSlots = 96;
constexpr uint32_t kOrders = 189;
constexpr uint32_t kFlingies = 209;
constexpr uint32_t kNoUnit = 228;
constexpr uint32_t kNoWeapon = 130;
constexpr uint32_t kNoTech = 44;
constexpr uint32_t kNoOrder = 189;

// Orders our units take.
constexpr uint32_t kOrderStop = 1;
constexpr uint32_t kOrderGuard = 2;
constexpr uint32_t kOrderPlayerGuard = 3;
constexpr uint32_t kOrderMove = 6;
constexpr uint32_t kOrderAttackUnit = 10;
constexpr uint32_t kOrderTurretGuard = 4;
constexpr uint32_t kOrderSubunitAttack = 22;
constexpr uint32_t kOrderNothing = 23;
constexpr uint32_t kOrderComputerIdle = 156;
constexpr uint32_t kOrderEnterSecondMode = 98;
constexpr uint32_t kOrderLeaveSecondMode = 99;

// Flingy kinds, by speed class.
enum FlingyKind : uint32_t {
    kStill = 0,
    kWorkerFlingy = 1,
    kFighterFlingy = 2,
    kFlyerFlingy = 3,
    kTurretFlingy = 4, // stands on its hull and turns
    kMissileFlingy = 141
};

struct FlingyRow {
    uint32_t index;
    uint32_t sprite;
    uint32_t topSpeed;     // 8.8 pixels per frame
    uint32_t acceleration; // 8.8 pixels per frame per frame
    uint32_t turnRate;
    uint32_t control;
};

// Halt distances follow from speed and acceleration: v * v / (2 a).
constexpr FlingyRow kFlingyRows[] = {
    {kStill, 100, 0, 0, 0, 0},
    {kWorkerFlingy, 101, 1280, 67, 40, 0},
    {kFighterFlingy, 102, 1024, 64, 27, 0},
    {kFlyerFlingy, 103, 1707, 48, 20, 0},
    {kTurretFlingy, 100, 0, 0, 24, 0},
    {kMissileFlingy, 104, 2560, 1000, 10, 1},
    // Bullets fly fast and turn at once toward a moving target.
    {kDatakitShotFlingy, kDatakitShotImage, 2560, 2560, 127, 1},
    {kDatakitShellFlingy, kDatakitShellImage, 1792, 1792, 127, 1},
};

enum Kind { kWorker, kFighter, kFlyer, kBuilding, kResource, kTurret, kBraced };

struct UnitRow {
    uint32_t type;
    Kind kind;
    uint32_t race;      // group flag bit: 0x1, 0x2 or 0x4; 0 for resources
    uint32_t hitPoints; // whole points
    uint32_t shields;   // whole points; 0 = none
    uint32_t groundWeapon;
    uint32_t airWeapon;
    uint32_t minerals;
    uint32_t gas;
    uint32_t buildTime;
};

constexpr UnitRow kUnitRows[] = {
    // Orvani (race 1)
    {7, kWorker, 0x2, 60, 0, 3, kNoWeapon, 50, 0, 300},
    {0, kFighter, 0x2, 40, 0, 0, 0, 50, 0, 360},
    {8, kFlyer, 0x2, 120, 0, 4, 4, 150, 100, 750},
    {106, kBuilding, 0x2, 1500, 0, kNoWeapon, kNoWeapon, 400, 0, 1800},
    {109, kBuilding, 0x2, 500, 0, kNoWeapon, kNoWeapon, 100, 0, 600}, // supply, not a depot
    // Kril (race 0)
    {41, kWorker, 0x1, 40, 0, 5, kNoWeapon, 50, 0, 300},
    {37, kFighter, 0x1, 35, 0, 6, kNoWeapon, 25, 0, 420},
    {43, kFlyer, 0x1, 120, 0, 7, 7, 100, 100, 600},
    {131, kBuilding, 0x1, 1250, 0, kNoWeapon, kNoWeapon, 300, 0, 1800},
    // The larva, and the two stages the main building grows into (both keep larvae)
    {35, kFighter, 0x1, 25, 0, kNoWeapon, kNoWeapon, 0, 0, 1},
    {132, kBuilding, 0x1, 1800, 0, kNoWeapon, kNoWeapon, 150, 100, 1500},
    {133, kBuilding, 0x1, 2500, 0, kNoWeapon, kNoWeapon, 200, 150, 1800},
    // Elthari (race 2)
    {64, kWorker, 0x4, 20, 20, 8, kNoWeapon, 50, 0, 300},
    {65, kFighter, 0x4, 100, 60, 9, kNoWeapon, 100, 0, 600},
    {60, kFlyer, 0x4, 100, 80, kNoWeapon, 10, 150, 100, 750},
    {154, kBuilding, 0x4, 1000, 1000, kNoWeapon, kNoWeapon, 400, 0, 1800},
    // A tank with its turret, and a carrier of passengers (Orvani)
    {5, kFighter, 0x2, 150, 0, kNoWeapon, kNoWeapon, 150, 100, 750},
    {6, kTurret, 0x2, 150, 0, 11, kNoWeapon, 0, 0, 1},
    // The tank braced in its second mode, with its long-range turret, and a
    // field medic who heals (Orvani)
    {30, kBraced, 0x2, 150, 0, kNoWeapon, kNoWeapon, 150, 100, 750},
    {31, kTurret, 0x2, 150, 0, 12, kNoWeapon, 0, 0, 1},
    {34, kFighter, 0x2, 60, 0, kNoWeapon, kNoWeapon, 50, 25, 450},
    // A raider that lays mines, and its mine, which bursts on enemies (Orvani)
    {2, kFighter, 0x2, 80, 0, 0, kNoWeapon, 75, 0, 450},
    {13, kFighter, 0x2, 20, 0, 13, kNoWeapon, 0, 0, 1},
    {11, kFlyer, 0x2, 150, 0, kNoWeapon, kNoWeapon, 100, 100, 750},
    // A bunker whose passengers wait inside (Orvani)
    {125, kBuilding, 0x2, 350, 0, kNoWeapon, kNoWeapon, 100, 0, 450},
    // Resource fields, the gas vent and the Orvani gas building on it
    {176, kResource, 0, 100000, 0, kNoWeapon, kNoWeapon, 0, 0, 1},
    {177, kResource, 0, 100000, 0, kNoWeapon, kNoWeapon, 0, 0, 1},
    {178, kResource, 0, 100000, 0, kNoWeapon, kNoWeapon, 0, 0, 1},
    {188, kResource, 0, 100000, 0, kNoWeapon, kNoWeapon, 0, 0, 1},
    {110, kBuilding, 0x2, 750, 0, kNoWeapon, kNoWeapon, 100, 0, 600},
    // The other two races' gas buildings
    {149, kBuilding, 0x1, 750, 0, kNoWeapon, kNoWeapon, 50, 0, 600},
    {157, kBuilding, 0x4, 450, 450, kNoWeapon, kNoWeapon, 100, 0, 600},
};

// Types with a subunit (units.dat column 1) and carriers (column 48).
struct TypePair {
    uint32_t type;
    uint32_t value;
};
constexpr TypePair kSubunits[] = {{5, 6}, {30, 31}};
constexpr TypePair kTransportCapacities[] = {{11, 8}, {125, 4}};
// Buildings that carry units: no depot, no supply.
constexpr uint32_t kCarrierBuildings[] = {125};
// Buildings that only give supply (units.dat column 45, in half units): no depot.
constexpr TypePair kSupplyBuildings[] = {{109, 16}};
// Abilities (units.dat flags): the first race's flyer has energy and
// cloaks (tech 9), the second race's fighter burrows, and the flyers of the
// second and third race detect cloaked units.
constexpr uint32_t kEnergyFlag = 0x200000;
constexpr uint32_t kBurrowsFlag = 0x100000;
constexpr uint32_t kDetectorFlag = 0x8000;
// The medic has energy for healing; troopers, workers, medics and the
// Kril's ground units are flesh and blood, which a medic heals.
constexpr uint32_t kOrganicFlag = 0x10000;
constexpr TypePair kAbilityFlags[] = {
    {8, kEnergyFlag},  {37, kBurrowsFlag}, {43, kDetectorFlag}, {60, kDetectorFlag}, {34, kEnergyFlag},
    {0, kOrganicFlag}, {7, kOrganicFlag},  {34, kOrganicFlag},  {37, kOrganicFlag},  {41, kOrganicFlag}};
// The medic looks for the wounded whenever it stands idle.
constexpr uint32_t kOrderHealIdle = 175;
constexpr uint32_t kMedicType = 34;
constexpr uint32_t kBracedTurretType = 31;
constexpr uint32_t kMineType = 13;
constexpr uint32_t kOrderMineWait = 20;
// Gas buildings hold a resource and take no cargo.
constexpr uint32_t kGasBuildings[] = {110, 149, 157};

// The count classes of the group flags the tallies and the game types'
// triggers count by: men and buildings (the larva is neither).
constexpr uint32_t kLarvaType = 35;
uint32_t CountClassOf(const UnitRow& row) {
    constexpr uint32_t kMen = 0x8, kBuildings = 0x10;
    if (row.kind == kBuilding)
        return kBuildings;
    if ((row.kind == kWorker || row.kind == kFighter || row.kind == kFlyer) && row.type != kLarvaType)
        return kMen;
    return 0;
}

// Unit type flags.
constexpr uint32_t kBuildingFlag = 0x1;
constexpr uint32_t kAirborneFlag = 0x4;
constexpr uint32_t kWorkerFlag = 0x8;
constexpr uint32_t kSubunitFlag = 0x10;
constexpr uint32_t kDepotFlag = 0x1000;
constexpr uint32_t kContainerFlag = 0x2000;
// Walks with the full movement machine (paths, step checks, unsticking), as
// the game's walking units do.
constexpr uint32_t kWalkerFlag = 0x8000000;
// Turns toward a target it finds instead of needing to face it already.
constexpr uint32_t kTurnsToTargetFlag = 0x10000000;
constexpr uint32_t kCreateCheckedAvailability = 0x2;

// Right-click kinds (units.dat column 28): workers gather, the first race's
// worker also builds and repairs.
constexpr uint32_t kRightClickGatherer = 4;
constexpr uint32_t kRightClickBuilder = 5;
constexpr uint32_t kBuilderWorkerType = 7;

struct KindValues {
    uint32_t flingy;
    uint32_t flags;
    uint32_t elevation;
    std::array<uint32_t, 4> extents; // left, up, right, down
    std::array<uint32_t, 2> placement;
    uint32_t seekRange;
    uint32_t sightRange;
    uint32_t supplyProvided;
    uint32_t supplyRequired;
    uint32_t rightClickKind;
    uint32_t initialFacing; // 32 = random
    uint32_t humanIdle;
    uint32_t computerIdle;
    uint32_t idle;
    uint32_t transportSize;
};

KindValues ValuesOf(Kind kind) {
    switch (kind) {
        case kWorker:
            return {kWorkerFlingy,
                    kWorkerFlag | kWalkerFlag | kTurnsToTargetFlag,
                    4,
                    {{8, 7, 7, 6}},
                    {{16, 16}},
                    1,
                    7,
                    0,
                    2,
                    kRightClickGatherer,
                    32,
                    kOrderPlayerGuard,
                    kOrderComputerIdle,
                    kOrderPlayerGuard,
                    1};
        case kFighter:
            return {kFighterFlingy,
                    kWalkerFlag | kTurnsToTargetFlag,
                    4,
                    {{9, 10, 8, 11}},
                    {{17, 20}},
                    5,
                    8,
                    0,
                    2,
                    1,
                    32,
                    kOrderPlayerGuard,
                    kOrderComputerIdle,
                    kOrderPlayerGuard,
                    1};
        case kFlyer:
            return {kFlyerFlingy,
                    kAirborneFlag,
                    19,
                    {{12, 12, 11, 11}},
                    {{24, 24}},
                    6,
                    9,
                    0,
                    4,
                    1,
                    32,
                    kOrderPlayerGuard,
                    kOrderComputerIdle,
                    kOrderPlayerGuard,
                    0};
        case kBuilding:
            return {kStill,
                    kBuildingFlag | kDepotFlag,
                    4,
                    {{56, 40, 55, 39}},
                    {{128, 96}},
                    0,
                    10,
                    20,
                    0,
                    0,
                    0,
                    kOrderNothing,
                    kOrderNothing,
                    kOrderNothing,
                    0};
        case kBraced: // a ground unit that no longer moves and only attacks
            return {kStill,
                    kTurnsToTargetFlag,
                    4,
                    {{9, 10, 8, 11}},
                    {{17, 20}},
                    5,
                    10,
                    0,
                    2,
                    3,
                    32,
                    kOrderPlayerGuard,
                    kOrderComputerIdle,
                    kOrderPlayerGuard,
                    0};
        case kTurret: // turns on its hull toward what it aims at
            return {kStill,
                    kSubunitFlag | kTurnsToTargetFlag,
                    4,
                    {{16, 16, 15, 15}},
                    {{32, 32}},
                    7,
                    8,
                    0,
                    0,
                    0,
                    32,
                    kOrderNothing,
                    kOrderNothing,
                    kOrderNothing,
                    0};
        case kResource:
            break;
    }
    return {kStill,
            kBuildingFlag | kContainerFlag,
            4,
            {{32, 16, 31, 15}},
            {{64, 32}},
            0,
            1,
            0,
            0,
            0,
            0,
            kOrderNothing,
            kOrderNothing,
            kOrderNothing,
            0};
}

struct Col {
    uint32_t size;
    uint32_t count;
    uint32_t fill;
};

// The file's columns in order: element size, entries, value of an empty row.
constexpr Col kUnitColumns[] = {
    {1, kUnitTypes, 0},
    {2, kUnitTypes, kNoUnit},
    {2, kUnitTypes, kNoUnit},
    {2, kBuildingSlots, kNoUnit},
    {4, kUnitTypes, 0},
    {1, kUnitTypes, 0},
    {1, kUnitTypes, 0},
    {2, kUnitTypes, 0},
    {4, kUnitTypes, 0},
    {1, kUnitTypes, 0},
    {1, kUnitTypes, 0},
    {1, kUnitTypes, 0},
    {1, kUnitTypes, kOrderNothing},
    {1, kUnitTypes, kOrderNothing},
    {1, kUnitTypes, kOrderNothing},
    {1, kUnitTypes, kOrderNothing},
    {1, kUnitTypes, kOrderNothing},
    {1, kUnitTypes, kNoWeapon},
    {1, kUnitTypes, 0},
    {1, kUnitTypes, kNoWeapon},
    {1, kUnitTypes, 0},
    {1, kUnitTypes, 0},
    {4, kUnitTypes, 0},
    {1, kUnitTypes, 0},
    {1, kUnitTypes, 0},
    {1, kUnitTypes, 0},
    {1, kUnitTypes, 0},
    {1, kUnitTypes, 0},
    {1, kUnitTypes, 0},
    {2, kSoundTypes, 0},
    {2, kUnitTypes, 0},
    {2, kUnitTypes, 0},
    {2, kSoundTypes, 0},
    {2, kSoundTypes, 0},
    {2, kSoundTypes, 0},
    {2, kSoundTypes, 0},
    {2, 2 * kUnitTypes, 0},
    {2, 2 * kBuildingSlots, 0},
    {2, 4 * kUnitTypes, 0},
    {2, kUnitTypes, 0},
    {2, kUnitTypes, 0},
    {2, kUnitTypes, 0},
    {2, kUnitTypes, 0},
    {2, kUnitTypes, 0},
    {1, kUnitTypes, 0},
    {1, kUnitTypes, 0},
    {1, kUnitTypes, 0},
    {1, kUnitTypes, 0},
    {1, kUnitTypes, 0},
    {2, kUnitTypes, 0},
    {2, kUnitTypes, 0},
    {2, kUnitTypes, 0},
    {1, kUnitTypes, 0},
    {2, kUnitTypes, 0},
};
static_assert(std::size(kUnitColumns) == 54);

// Column numbers of units.dat that this writer fills.
enum UnitCol : uint32_t {
    cFlingy = 0,
    cSubunit = 1,
    cHasShields = 6,
    cShields = 7,
    cHitPoints = 8,
    cElevation = 9,
    cRank = 11,
    cComputerIdle = 12,
    cHumanIdle = 13,
    cIdle = 14,
    cAttack = 15,
    cAlt = 16,
    cGroundWeapon = 17,
    cAirWeapon = 19,
    cFlags = 22,
    cSeek = 23,
    cSight = 24,
    cSize = 26,
    cArmor = 27,
    cRightClick = 28,
    cInitialFacing = 5,
    cPlacement = 36,
    cExtents = 38,
    cMinerals = 40,
    cGas = 41,
    cBuildTime = 42,
    cRequirementIndex = 43,
    cGroup = 44,
    cSupplyProvided = 45,
    cSupplyRequired = 46,
    cTransportSize = 47,
    cTransportCapacity = 48,
    cBuildScore = 49,
    cDestroyScore = 50,
    cAvailability = 53,
};

// Unit sizes 1 small, 2 medium, 3 large: the damage factor of a hit.
uint32_t SizeOf(Kind kind) {
    switch (kind) {
        case kWorker:
        case kFighter:
        case kBraced:
            return 1;
        case kFlyer:
        case kTurret:
            return 2;
        default:
            return 3;
    }
}

// The weapons our units carry: short blows of the workers, shots of the
// fighters and flyers, the tank turret's shell that splashes, and the
// mine's burst.
enum class Shot { Blow, Bolt, Shell, Burst };
struct WeaponRow {
    uint32_t weapon;
    Shot shot;
    uint32_t targets; // weapons.dat target flags: 0x1 air, 0x2 ground
    uint32_t range;
    uint32_t damage;
    uint32_t cooldown;
    bool flyer;
};
constexpr WeaponRow kWeaponRows[] = {
    {0, Shot::Bolt, 0x3, 128, 6, 15, false},    {3, Shot::Blow, 0x2, 15, 5, 22, false},
    {4, Shot::Bolt, 0x3, 160, 8, 22, true},     {5, Shot::Blow, 0x2, 15, 5, 22, false},
    {6, Shot::Bolt, 0x2, 32, 5, 8, false},      {7, Shot::Bolt, 0x3, 96, 9, 30, true},
    {8, Shot::Blow, 0x2, 15, 5, 22, false},     {9, Shot::Bolt, 0x2, 64, 16, 22, false},
    {10, Shot::Bolt, 0x1, 160, 12, 22, true},   {11, Shot::Shell, 0x2, 224, 30, 37, false},
    {12, Shot::Shell, 0x2, 384, 70, 75, false}, // the braced turret's long shell
    {13, Shot::Shell, 0x2, 30, 125, 22, false}, // the mine's burst
};
constexpr uint32_t kWeapons = 130;
constexpr uint32_t kAuraWeapon = 34;
constexpr uint32_t kNoUpgrade = 61;
constexpr uint32_t kUpgrades = 61;
constexpr uint32_t kTechs = 44;

std::vector<DatColumnData> WeaponsColumns() {
    // 24 columns: u16, u32, u8, u16, u32, u32, five u8, three u16, two u16,
    // six u8, two u16.
    static constexpr uint32_t kSizes[] = {2, 4, 1, 2, 4, 4, 1, 1, 1, 1, 1, 2,
                                          2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 2, 2};
    std::vector<DatColumnData> c;
    for (const uint32_t size : kSizes)
        c.push_back({size, std::vector<uint32_t>(kWeapons, 0)});
    enum : uint32_t {
        flingy = 1,
        targets = 3,
        maxRange = 5,
        upgrade = 6,
        damageType = 7,
        behaviour = 8,
        removeAfter = 9,
        effect = 10,
        inner = 11,
        medium = 12,
        outer = 13,
        damage = 14,
        cooldown = 16,
        factor = 17,
        angle = 18,
        forward = 20
    };
    for (uint32_t w = 0; w < kWeapons; ++w) {
        c[upgrade].values[w] = kNoUpgrade - 1; // an upgrade no one researches
        c[damageType].values[w] = 3;
        c[factor].values[w] = 1;
    }
    for (const WeaponRow& row : kWeaponRows) {
        const uint32_t w = row.weapon;
        c[targets].values[w] = row.targets;
        c[maxRange].values[w] = row.range;
        c[damage].values[w] = row.damage;
        c[cooldown].values[w] = row.cooldown;
        // Flyers do not turn while they hover: their shots leave in any direction.
        c[angle].values[w] = row.flyer ? 128 : 16;
        c[removeAfter].values[w] = 40;
        c[effect].values[w] = 1; // a direct hit
        switch (row.shot) {
            case Shot::Blow: // appears on the target at once
                c[flingy].values[w] = kDatakitShotFlingy;
                c[behaviour].values[w] = 2;
                break;
            case Shot::Bolt: // follows the target
                c[flingy].values[w] = kDatakitShotFlingy;
                c[behaviour].values[w] = 1;
                c[forward].values[w] = 12;
                break;
            case Shot::Shell: // flies to the point and splashes there
                c[flingy].values[w] = kDatakitShellFlingy;
                c[behaviour].values[w] = 0;
                c[effect].values[w] = 2;
                c[damageType].values[w] = 1;
                c[inner].values[w] = 10;
                c[medium].values[w] = 25;
                c[outer].values[w] = 40;
                c[forward].values[w] = 16;
                break;
            case Shot::Burst: // bursts where it is fired, wide round it
                c[flingy].values[w] = kDatakitShellFlingy;
                c[behaviour].values[w] = 2;
                c[effect].values[w] = 2;
                c[damageType].values[w] = 1;
                c[inner].values[w] = 20;
                c[medium].values[w] = 40;
                c[outer].values[w] = 60;
                break;
        }
    }
    // The damaging aura's weapon: its damage is dealt over its cooldown, in
    // steps of 8 frames, to the units around its carrier.
    c[targets].values[kAuraWeapon] = 0x3;
    c[damage].values[kAuraWeapon] = 250;
    c[cooldown].values[kAuraWeapon] = 75;
    return c;
}

std::vector<DatColumnData> EmptyColumns(const Col* columns, size_t count) {
    std::vector<DatColumnData> out;
    for (size_t i = 0; i < count; ++i)
        out.push_back({columns[i].size, std::vector<uint32_t>(columns[i].count, columns[i].fill)});
    return out;
}

std::vector<DatColumnData> UnitsColumns() {
    std::vector<DatColumnData> c = EmptyColumns(kUnitColumns, std::size(kUnitColumns));
    for (const UnitRow& row : kUnitRows) {
        const KindValues v = ValuesOf(row.kind);
        const uint32_t t = row.type;
        c[cFlingy].values[t] = v.flingy;
        c[cHasShields].values[t] = row.shields ? 1 : 0;
        c[cShields].values[t] = row.shields;
        c[cHitPoints].values[t] = row.hitPoints * 256;
        c[cElevation].values[t] = v.elevation;
        c[cRank].values[t] = 0;
        c[cComputerIdle].values[t] = v.computerIdle;
        c[cHumanIdle].values[t] = v.humanIdle;
        c[cIdle].values[t] = v.idle;
        c[cAttack].values[t] =
            row.groundWeapon == kNoWeapon && row.airWeapon == kNoWeapon ? kOrderNothing : kOrderAttackUnit;
        c[cAlt].values[t] = row.kind == kBuilding || row.kind == kResource ? kOrderNothing : kOrderMove;
        c[cGroundWeapon].values[t] = row.groundWeapon;
        c[cAirWeapon].values[t] = row.airWeapon;
        c[cFlags].values[t] = v.flags;
        c[cSeek].values[t] = v.seekRange;
        c[cSight].values[t] = v.sightRange;
        c[cArmor].values[t] = row.kind == kBuilding ? 1 : 0;
        c[cSize].values[t] = SizeOf(row.kind);
        c[cRightClick].values[t] = t == kBuilderWorkerType ? kRightClickBuilder : v.rightClickKind;
        c[cInitialFacing].values[t] = v.initialFacing;
        for (uint32_t i = 0; i < 2; ++i)
            c[cPlacement].values[2 * t + i] = v.placement[i];
        for (uint32_t i = 0; i < 4; ++i)
            c[cExtents].values[4 * t + i] = v.extents[i];
        c[cMinerals].values[t] = row.minerals;
        c[cGas].values[t] = row.gas;
        c[cBuildTime].values[t] = row.buildTime;
        c[cGroup].values[t] = row.race | CountClassOf(row);
        c[cSupplyProvided].values[t] = v.supplyProvided;
        c[cSupplyRequired].values[t] = v.supplyRequired;
        c[cTransportSize].values[t] = v.transportSize;
        c[cBuildScore].values[t] = (row.minerals + row.gas) * 2;
        c[cDestroyScore].values[t] = (row.minerals + row.gas) * 4;
        c[cAvailability].values[t] = kCreateCheckedAvailability;
    }
    // Each type moves with its figure's own flingy (which shows its sprite).
    for (const DatakitFigure& f : DatakitFigures())
        for (const uint16_t type : f.unitTypes)
            if (f.flingy)
                c[cFlingy].values[type] = f.flingy;
    // A unit with a turret closes in on its target (order 10) while the
    // turret aims and fires (order 22), and guards for it when idle (4).
    for (const TypePair& p : kSubunits) {
        c[cSubunit].values[p.type] = p.value;
        c[cAttack].values[p.type] = kOrderAttackUnit;
        c[cAttack].values[p.value] = kOrderSubunitAttack;
        for (const uint32_t column : {cComputerIdle, cHumanIdle, cIdle})
            c[column].values[p.value] = kOrderTurretGuard;
    }
    for (const TypePair& p : kTransportCapacities)
        c[cTransportCapacity].values[p.type] = p.value;
    // Where each type's production list begins in the built-in tables.
    // (Without the rules every entry is left unbuilt, which the game
    // rebuilds from its tables when first used.)
    RequirementTables requirements;
    std::string error;
    const bool compiled = CompileRequirements(GameRequirementRules(), requirements, error);
    const std::vector<uint16_t> index = compiled ? RequirementIndexColumn(requirements.units, kUnitTypes)
                                                 : std::vector<uint16_t>(kUnitTypes, 0xFFFF);
    for (uint32_t t = 0; t < kUnitTypes; ++t)
        c[cRequirementIndex].values[t] = index[t];
    for (const uint32_t t : kGasBuildings) {
        c[cFlags].values[t] = (c[cFlags].values[t] & ~kDepotFlag) | kContainerFlag;
        c[cSupplyProvided].values[t] = 0;
    }
    for (const TypePair& p : kSupplyBuildings) {
        c[cSupplyProvided].values[p.type] = p.value;
        c[cFlags].values[p.type] &= ~kDepotFlag;
    }
    for (const uint32_t t : kCarrierBuildings) {
        c[cSupplyProvided].values[t] = 0;
        c[cFlags].values[t] &= ~kDepotFlag;
    }
    for (const TypePair& p : kAbilityFlags)
        c[cFlags].values[p.type] |= p.value;
    for (const uint32_t column : {cComputerIdle, cHumanIdle, cIdle})
        c[column].values[kMedicType] = kOrderHealIdle;
    // The braced turret looks as far as its long shell reaches (12 tiles).
    c[cSeek].values[kBracedTurretType] = 12;
    // A mine waits where it was laid, burrows and looks three tiles round.
    for (const uint32_t column : {cComputerIdle, cHumanIdle, cIdle})
        c[column].values[kMineType] = kOrderMineWait;
    c[cSeek].values[kMineType] = 3;
    return c;
}

std::vector<DatColumnData> OrdersColumns() {
    // 19 columns: u16, fifteen u8, u16, u16, u8.
    std::vector<DatColumnData> c;
    c.push_back({2, std::vector<uint32_t>(kOrders, 0)});
    for (uint32_t i = 1; i <= 15; ++i)
        c.push_back({1, std::vector<uint32_t>(kOrders, 0)});
    c.push_back({2, std::vector<uint32_t>(kOrders, 0xFFFF)});
    c.push_back({2, std::vector<uint32_t>(kOrders, 0xFFFF)});
    c.push_back({1, std::vector<uint32_t>(kOrders, kNoOrder)});
    const uint32_t usesWeapon = 1, inherited = 4, interruptible = 6, queueable = 8, weapon = 13, tech = 14,
                   icon = 16;
    for (uint32_t order = 0; order < kOrders; ++order) {
        c[interruptible].values[order] = 1;
        c[weapon].values[order] = kNoWeapon;
        c[tech].values[order] = kNoTech;
    }
    c[usesWeapon].values[kOrderAttackUnit] = 1;
    c[inherited].values[kOrderStop] = 1;
    c[inherited].values[kOrderAttackUnit] = 1;
    for (const uint32_t order : {kOrderMove, kOrderAttackUnit, kOrderGuard})
        c[queueable].values[order] = 1;
    c[icon].values[kOrderStop] = 229;
    c[icon].values[kOrderMove] = 228;
    c[icon].values[kOrderAttackUnit] = 230;
    c[interruptible].values[0] = 0; // dying cannot be interrupted
    // Nor can a change into the second mode or out of it, once begun.
    c[interruptible].values[kOrderEnterSecondMode] = 0;
    c[interruptible].values[kOrderLeaveSecondMode] = 0;
    return c;
}

std::vector<DatColumnData> FlingyColumns() {
    std::vector<DatColumnData> c = {
        {2, std::vector<uint32_t>(kFlingies, 100)}, {4, std::vector<uint32_t>(kFlingies, 0)},
        {2, std::vector<uint32_t>(kFlingies, 0)},   {4, std::vector<uint32_t>(kFlingies, 0)},
        {1, std::vector<uint32_t>(kFlingies, 0)},   {1, std::vector<uint32_t>(kFlingies, 0)},
        {1, std::vector<uint32_t>(kFlingies, 0)},
    };
    std::vector<FlingyRow> rows(std::begin(kFlingyRows), std::end(kFlingyRows));
    for (const DatakitFigure& f : DatakitFigures()) {
        if (!f.flingy)
            continue;
        for (const FlingyRow& like : kFlingyRows)
            if (like.index == f.likeFlingy)
                rows.push_back(
                    {f.flingy, f.image, like.topSpeed, like.acceleration, like.turnRate, like.control});
    }
    for (const FlingyRow& row : rows) {
        c[0].values[row.index] = row.sprite;
        c[1].values[row.index] = row.topSpeed;
        c[2].values[row.index] = row.acceleration;
        c[3].values[row.index] = row.acceleration ? row.topSpeed * row.topSpeed / (2 * row.acceleration) : 0;
        c[4].values[row.index] = row.turnRate;
        c[6].values[row.index] = row.control;
    }
    return c;
}

// The upgrades and techs our buildings offer (every other one has
// highest level 0, or no price, and no requirement list).
struct UpgradeRow {
    uint32_t upgrade;
    uint32_t minerals, mineralsPerLevel, gas, gasPerLevel, time, timePerLevel;
    uint32_t maxLevel;
};
constexpr UpgradeRow kUpgradeRows[] = {
    {16, 100, 75, 100, 75, 480, 96, 3}, // the first race's fighters
};
struct TechRow {
    uint32_t tech;
    uint32_t minerals, gas, time, energy;
};
constexpr TechRow kTechRows[] = {
    {0, 100, 100, 720, 0},
};

// Where each item's list begins in one of the built-in tables (0xFFFF for
// none, or for every item without the rules: the game rebuilds them).
std::vector<uint32_t> IndexColumnOf(std::vector<uint16_t> RequirementTables::*table, uint32_t items) {
    RequirementTables requirements;
    std::string error;
    const std::vector<uint16_t> index = CompileRequirements(GameRequirementRules(), requirements, error)
                                            ? RequirementIndexColumn(requirements.*table, items)
                                            : std::vector<uint16_t>(items, 0xFFFF);
    return {index.begin(), index.end()};
}

std::vector<DatColumnData> UpgradesColumns() {
    // Ten columns: six u16 prices and times, the u8 highest level, the u16
    // label, icon and requirement index.
    static constexpr uint32_t kSizes[] = {2, 2, 2, 2, 2, 2, 1, 2, 2, 2};
    std::vector<DatColumnData> c;
    for (const uint32_t size : kSizes)
        c.push_back({size, std::vector<uint32_t>(kUpgrades, 0)});
    c[9].values = IndexColumnOf(&RequirementTables::upgrades, kUpgrades);
    for (const UpgradeRow& row : kUpgradeRows) {
        const uint32_t values[] = {row.minerals, row.mineralsPerLevel, row.gas,     row.gasPerLevel,
                                   row.time,     row.timePerLevel,     row.maxLevel};
        for (uint32_t k = 0; k < std::size(values); ++k)
            c[k].values[row.upgrade] = values[k];
    }
    return c;
}

std::vector<DatColumnData> TechdataColumns() {
    // Eight u16 columns: minerals, gas, time, energy, label, icon, and the
    // requirement indexes of research and of use.
    std::vector<DatColumnData> c(8, {2, std::vector<uint32_t>(kTechs, 0)});
    c[6].values = IndexColumnOf(&RequirementTables::research, kTechs);
    c[7].values = IndexColumnOf(&RequirementTables::use, kTechs);
    for (const TechRow& row : kTechRows) {
        const uint32_t values[] = {row.minerals, row.gas, row.time, row.energy};
        for (uint32_t k = 0; k < std::size(values); ++k)
            c[k].values[row.tech] = values[k];
    }
    return c;
}

bool AddTable(DatakitInstall& install, const char* name, const std::vector<DatColumnData>& columns,
              std::string& error) {
    std::vector<uint8_t> bytes;
    if (!WriteDatTable(columns, bytes, error)) {
        error = std::string(name) + ": " + error;
        return false;
    }
    install.AddArchiveFile(name, std::move(bytes));
    return true;
}

} // namespace

bool DatakitAddUnits(DatakitInstall& install, std::string& error) {
    return AddTable(install, "arr\\flingy.dat", FlingyColumns(), error) &&
           AddTable(install, "arr\\orders.dat", OrdersColumns(), error) &&
           AddTable(install, "arr\\units.dat", UnitsColumns(), error) &&
           AddTable(install, "arr\\weapons.dat", WeaponsColumns(), error) &&
           AddTable(install, "arr\\upgrades.dat", UpgradesColumns(), error) &&
           AddTable(install, "arr\\techdata.dat", TechdataColumns(), error);
}

} // namespace tools
