// The install's unit rules: "arr\\units.dat", "arr\\orders.dat",
// "arr\\flingy.dat" and "arr\\weapons.dat" for a small cast of our own:
// per race a worker, a fighter and a flyer, a main building per race, a
// tank with its turret (a subunit) and its braced second mode, a field
// medic, a carrier of eight passengers, a bunker
// of four, three resource fields, a gas vent and the gas building that stands on it, and
// the weapons they fire. Every other type stays an empty row whose indices name nothing ("none" values),
// so the tables load and check like full ones.
#include "tools/DatTables.h"
#include "tools/DatWriter.h"
#include "tools/Datakit.h"
#include "tools/DatakitFigures.h"
#include "tools/DatakitObjects.h"
#include "tools/DatakitStatus.h"
#include "tools/RequirementCompiler.h"

#include <array>
#include <cstdint>
#include <iterator>
#include <vector>

namespace tools {

namespace {

constexpr uint32_t kUnitTypes = 228;
constexpr uint32_t kOrders = 189;
constexpr uint32_t kNoUnit = 228;
constexpr uint32_t kNoWeapon = 130;
constexpr uint32_t kNoTech = 44;
constexpr uint32_t kNoOrder = 189;
// The Kril flyer's shot at flyers leaves acid on the flyers round its target.
constexpr uint32_t kAcidWeapon = 104;
constexpr uint32_t kMissileBlast = 118;
constexpr uint32_t kBladeWeapon = 119;
constexpr uint32_t kGiantWeapon = 120;
constexpr uint32_t kStunWeapon = 121;
constexpr uint32_t kChargeBurst = 122;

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
constexpr uint32_t kOrderItemIdle = 97;
constexpr uint32_t kOrderPlaceBeacon = 153;

// Flingy kinds, by speed class.
enum FlingyKind : uint32_t {
    kStill = 0,
    kWorkerFlingy = 1,
    kFighterFlingy = 2,
    kFlyerFlingy = 3,
    kTurretFlingy = 4,                    // stands on its hull and turns
    kChildFlingy = 5,                     // a launched fighter: fast and nimble
    kLifterFlingy = kDatakitLifterFlingy, // a building that flies: slow, one pixel a frame at most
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
    {kChildFlingy, 100, 2400, 160, 40, 0},
    {kLifterFlingy, 100, 256, 16, 16, 0},
    {kMissileFlingy, 104, 2560, 1000, 10, 1},
    // Bullets fly fast and turn at once toward a moving target.
    {kDatakitShotFlingy, kDatakitShotImage, 2560, 2560, 127, 1},
    {kDatakitShellFlingy, kDatakitShellImage, 1792, 1792, 127, 1},
};

enum Kind { kWorker, kFighter, kFlyer, kBuilding, kResource, kTurret, kBraced, kField, kItem };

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
    {43, kFlyer, 0x1, 120, 0, 7, kAcidWeapon, 100, 100, 600},
    {131, kBuilding, 0x1, 1250, 0, kNoWeapon, kNoWeapon, 300, 0, 1800},
    // The unarmed flyer that gives the Kril their supply
    {42, kFlyer, 0x1, 200, 0, kNoWeapon, kNoWeapon, 100, 0, 600},
    // The larva, and the two stages the main building grows into (both keep larvae)
    {35, kFighter, 0x1, 25, 0, kNoWeapon, kNoWeapon, 0, 0, 1},
    {132, kBuilding, 0x1, 1800, 0, kNoWeapon, kNoWeapon, 150, 100, 1500},
    {133, kBuilding, 0x1, 2500, 0, kNoWeapon, kNoWeapon, 200, 150, 1800},
    // The egg a larva becomes and the cocoon a flyer spins: each hatches
    // into the type queued in it
    {36, kBraced, 0x1, 200, 0, kNoWeapon, kNoWeapon, 0, 0, 1},
    {59, kBraced, 0x1, 200, 0, kNoWeapon, kNoWeapon, 0, 0, 1},
    // Elthari (race 2)
    {64, kWorker, 0x4, 20, 20, 8, kNoWeapon, 50, 0, 300},
    {65, kFighter, 0x4, 100, 60, 9, kNoWeapon, 100, 0, 600},
    {60, kFlyer, 0x4, 100, 80, kNoWeapon, 10, 150, 100, 750},
    {154, kBuilding, 0x4, 1000, 1000, kNoWeapon, kNoWeapon, 400, 0, 1800},
    // The power provider, and a building that needs its power to train
    {156, kBuilding, 0x4, 200, 200, kNoWeapon, kNoWeapon, 100, 0, 450},
    {160, kBuilding, 0x4, 500, 500, kNoWeapon, kNoWeapon, 150, 0, 900},
    // The battery that recharges shields with its energy
    {172, kBuilding, 0x4, 200, 200, kNoWeapon, kNoWeapon, 100, 0, 450},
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
    // Each race's spell caster (unarmed) and light flyer
    {1, kFighter, 0x2, 45, 0, kNoWeapon, kNoWeapon, 25, 75, 750},
    {9, kFlyer, 0x2, 200, 0, kNoWeapon, kNoWeapon, 100, 225, 900},
    {45, kFighter, 0x1, 120, 0, kNoWeapon, kNoWeapon, 100, 100, 750},
    {44, kFlyer, 0x1, 80, 0, kNoWeapon, kNoWeapon, 50, 50, 600},
    {67, kFighter, 0x4, 40, 40, kNoWeapon, kNoWeapon, 50, 150, 750},
    {84, kFlyer, 0x4, 40, 20, kNoWeapon, kNoWeapon, 25, 75, 600},
    // The Elthari mothership and its fighters (built inside it), made at the gate
    {72, kFlyer, 0x4, 300, 150, kNoWeapon, kNoWeapon, 350, 250, 1800},
    {73, kFlyer, 0x4, 40, 40, 14, 14, 25, 0, 120},
    {167, kBuilding, 0x4, 600, 600, kNoWeapon, kNoWeapon, 150, 150, 900},
    // The Elthari crawler and its champion, which send out charges (built
    // inside them) that run at a target and burst, and the vault that makes it
    {83, kFighter, 0x4, 100, 80, kNoWeapon, kNoWeapon, 200, 100, 1050},
    {81, kFighter, 0x4, 250, 250, kNoWeapon, kNoWeapon, 400, 200, 1800},
    {85, kFighter, 0x4, 20, 10, kChargeBurst, kNoWeapon, 15, 0, 105},
    {155, kBuilding, 0x4, 450, 450, kNoWeapon, kNoWeapon, 200, 200, 1200},
    // The Orvani infantry hall and vehicle works (they lift off), the main
    // building's add-ons, and the silo's missile
    {111, kBuilding, 0x2, 1000, 0, kNoWeapon, kNoWeapon, 150, 0, 750},
    {113, kBuilding, 0x2, 1250, 0, kNoWeapon, kNoWeapon, 200, 100, 900},
    {107, kBuilding, 0x2, 500, 0, kNoWeapon, kNoWeapon, 50, 50, 600},
    {108, kBuilding, 0x2, 600, 0, kNoWeapon, kNoWeapon, 100, 100, 900},
    {14, kFlyer, 0x2, 100, 0, kNoWeapon, kNoWeapon, 200, 200, 1500},
    // The Kril blighter, whose spell drains the units of an area, and the
    // field the Elthari flyer lays (always player 11's)
    {46, kFighter, 0x1, 80, 0, kNoWeapon, kNoWeapon, 50, 150, 750},
    {105, kField, 0, 800, 0, kNoWeapon, kNoWeapon, 0, 0, 1},
    // The Elthari veiled blade (always cloaked), the giants two seers or two
    // blades merge into, and the tidecaller that recalls units to itself
    {61, kFighter, 0x4, 80, 40, kBladeWeapon, kNoWeapon, 125, 100, 750},
    {68, kFighter, 0x4, 10, 350, kGiantWeapon, kGiantWeapon, 0, 0, 1},
    {63, kFighter, 0x4, 25, 200, kNoWeapon, kNoWeapon, 0, 0, 1},
    {71, kFlyer, 0x4, 200, 150, kNoWeapon, kNoWeapon, 100, 350, 1500},
    // The Orvani main building converted by the Kril brood mother, and the
    // Kril tunnel a drone becomes, whose exit it places anywhere it sees
    {130, kBuilding, 0x1, 1500, 0, kNoWeapon, kNoWeapon, 0, 0, 1},
    {134, kBuilding, 0x1, 250, 0, kNoWeapon, kNoWeapon, 150, 150, 600},
    // The capture-the-flag beacons, one per race
    {197, kBuilding, 0x1, 100000, 0, kNoWeapon, kNoWeapon, 0, 0, 1},
    {198, kBuilding, 0x2, 100000, 0, kNoWeapon, kNoWeapon, 0, 0, 1},
    {199, kBuilding, 0x4, 100000, 0, kNoWeapon, kNoWeapon, 0, 0, 1},
    // The flag a beacon raises, which workers carry off
    {215, kItem, 0, 800, 0, kNoWeapon, kNoWeapon, 0, 0, 1},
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
// Buildings that make units but are no depots, and the add-ons.
constexpr uint32_t kProducerBuildings[] = {111, 113, 155, 167, 134};
// The building the brood mother converts (once below half its hit points),
// and the type it becomes.
constexpr TypePair kConversions[] = {{106, 130}};
constexpr uint32_t kConverterType = 45;
constexpr uint32_t kAddonTypes[] = {107, 108};
// The buildings that lift off and fly (units.dat flag 0x20).
constexpr uint32_t kLiftingBuildings[] = {106, 111, 113};
constexpr uint32_t kLiftsOffFlag = 0x20;
constexpr uint32_t kAddonFlag = 0x2;
// An add-on's box and its place beside the main building: at the right
// edge of the main building's box, one tile below its top.
constexpr uint32_t kAddonBox[] = {64, 64};
constexpr uint32_t kAddonExtents[] = {31, 31, 31, 31};
constexpr uint32_t kAddonPlace[] = {128, 32};
constexpr uint32_t kFirstBuildingType = 106;
// The hangar parent's idle order launches its fighters at targets; the
// fighter circles what it attacks (order 64); the silo watches its missile.
constexpr uint32_t kMothershipType = 72;
constexpr uint32_t kOrderLaunchChildren = 50;
constexpr uint32_t kOrderLaunchAtTarget = 56;
constexpr uint32_t kFighterType = 73;
constexpr uint32_t kOrderCircleAttack = 64;
// The crawlers' idle order sends one charge at a time at what comes near;
// the charge runs at what it attacks (order 65). The champion is a hero
// (flag 0x40): its hangar holds ten charges, the crawler's five.
constexpr uint32_t kCrawlerTypes[] = {83, 81};
constexpr uint32_t kChampionCrawlerType = 81;
constexpr uint32_t kHeroFlag = 0x40;
constexpr uint32_t kOrderLaunchSingleChild = 58;
constexpr uint32_t kOrderLaunchChildAtTarget = 61;
constexpr uint32_t kChargeType = 85;
constexpr uint32_t kOrderChargeRun = 65;
constexpr uint32_t kCrawlerSupply = 8;    // four whole units
constexpr uint32_t kCrawlerCargoSize = 4; // what it takes of a transport's room
constexpr uint32_t kSiloType = 108;
constexpr uint32_t kOrderSiloWatchMissile = 124;
constexpr uint32_t kMissileType = 14;
// Types that only give supply (units.dat column 45, in half units): the
// Orvani supply building (no depot) and the Kril supply flyer.
constexpr TypePair kSupplyProviders[] = {{109, 16}, {42, 16}};
// Abilities (units.dat flags): the first race's flyer has energy and
// cloaks (tech 9), its agent casts, cloaks (tech 10) and digs in, and its
// surveyor detects; the second race's fighter and brood mother burrow, its
// flyer detects and its shade is always cloaked; the third race's flyer
// detects, its seer casts and sinks into the ground, and its watcher both
// detects and is always cloaked. Every caster has energy.
constexpr uint32_t kEnergyFlag = 0x200000;
constexpr uint32_t kBurrowsFlag = 0x100000;
constexpr uint32_t kDetectorFlag = 0x8000;
constexpr uint32_t kAlwaysCloakedFlag = 0x400000;
// The medic has energy for healing; troopers, workers, medics and the
// Kril's ground units are flesh and blood, which a medic heals.
constexpr uint32_t kOrganicFlag = 0x10000;
constexpr TypePair kAbilityFlags[] = {
    {8, kEnergyFlag},         {37, kBurrowsFlag},  {43, kDetectorFlag},      {60, kDetectorFlag},
    {34, kEnergyFlag},        {0, kOrganicFlag},   {7, kOrganicFlag},        {34, kOrganicFlag},
    {37, kOrganicFlag},       {41, kOrganicFlag},  {1, kEnergyFlag},         {1, kBurrowsFlag},
    {1, kOrganicFlag},        {9, kEnergyFlag},    {9, kDetectorFlag},       {45, kEnergyFlag},
    {45, kBurrowsFlag},       {45, kOrganicFlag},  {44, kAlwaysCloakedFlag}, {67, kEnergyFlag},
    {67, kBurrowsFlag},       {84, kDetectorFlag}, {84, kAlwaysCloakedFlag}, {172, kEnergyFlag},
    {46, kEnergyFlag},        {46, kBurrowsFlag},  {46, kOrganicFlag},       {60, kEnergyFlag},
    {61, kAlwaysCloakedFlag}, {63, kEnergyFlag},   {71, kEnergyFlag}};
// The medic looks for the wounded whenever it stands idle.
constexpr uint32_t kOrderHealIdle = 175;
constexpr uint32_t kMedicType = 34;
constexpr uint32_t kBracedTurretType = 31;

// The casters' spells: the order, the tech it uses (its energy cost), the
// weapon whose hit applies the effect, and whether the order aims with the
// weapon's own target rules.
struct SpellRow {
    uint32_t order;
    uint32_t tech;
    uint32_t weapon;
    uint32_t effect;
    uint32_t energy; // whole points
    uint32_t range;
    bool aimsWithWeapon;
};
constexpr SpellRow kSpellRows[] = {
    {115, 1, 32, 4, 50, 256, true},              // the agent locks a unit down
    {146, 17, 58, 10, 25, 288, false},           // the brood mother slows an area
    {147, 22, 83, 12, 50, 288, false},           // the seer freezes an area
    {144, 15, 60, 11, 50, 288, false},           // the blighter drains an area
    {181, 25, 105, 17, 50, 288, false},          // the Elthari flyer lays a field
    {186, 31, kStunWeapon, 22, 100, 288, false}, // the dusk giant stuns an area
};
// The spells with orders of their own (their orders aim at a unit and check
// range and energy themselves): hallucinations (the seer), taking control
// and the energy drain (the dusk giant).
struct OwnSpell {
    uint32_t order;
    uint32_t tech;
    uint32_t energy; // whole points
};
constexpr OwnSpell kOwnSpells[] = {{148, 20, 100}, {182, 27, 150}, {184, 29, 50}};
// The drain's damage, dealt over its 75 steps and never the last hit point.
constexpr uint32_t kDrainWeapon = 60;
constexpr uint32_t kDrainDamage = 300;
// The iscript animation the cast orders run: it launches the spell.
constexpr uint32_t kCastAnimation = 7;
// Cloaking by command costs the energy of its tech (the agent's 10; the
// flyer's 9 is free).
constexpr uint32_t kAgentCloakTech = 10;
constexpr uint32_t kAgentCloakEnergy = 25;
constexpr uint32_t kMineType = 13;
constexpr uint32_t kOrderMineWait = 20;
// Gas buildings hold a resource and take no cargo.
constexpr uint32_t kGasBuildings[] = {110, 149, 157};
constexpr uint32_t kGasVentType = 188;
// The larva and the egg and cocoon use no supply of their own (an egg or
// cocoon counts that of the type growing in it), nor does the Kril supply
// flyer.
constexpr uint32_t kSupplyFreeTypes[] = {35, 36, 59, 42};
// The Kril types that hatch out of an egg (from a larva) or a cocoon, but
// for the drone and the supply flyer, which their computer player takes as
// the egg opens.
constexpr uint16_t kHatchedTypes[] = {37, 43, 44, 46};
// The power provider joins the provider list with its first order (164) and
// gives supply; the buildings that need power work only in its field.
constexpr uint32_t kPowerProviderType = 156;
constexpr uint32_t kOrderInitPowerProvider = 164;
constexpr uint32_t kNeedsPowerFlag = 0x80000;
constexpr uint32_t kPoweredBuildings[] = {160, 172};
// The tidecaller's first order gives it its cloaking field (130); it recalls
// with tech 21, for 150 energy.
constexpr uint32_t kTidecallerType = 71;
constexpr uint32_t kOrderSetFieldCloak = 130;
constexpr uint32_t kRecallTech = 21;
constexpr uint32_t kRecallEnergy = 150;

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
        case kBuilding: // a computer player's building idles in its producer step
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
                    kOrderComputerIdle,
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
        case kField: // lies flat over the ground, untouchable, and sees nothing
            return {kStill,
                    0x20000000, // untargetable
                    11,
                    {{48, 40, 47, 39}},
                    {{96, 80}},
                    0,
                    0,
                    0,
                    0,
                    0,
                    0,
                    kOrderNothing,
                    kOrderNothing,
                    kOrderNothing,
                    0};
        case kItem: // lies on the ground until a worker takes it
            return {kStill,
                    0,
                    4,
                    {{8, 8, 7, 7}},
                    {{16, 16}},
                    0,
                    1,
                    0,
                    0,
                    0,
                    0,
                    kOrderItemIdle,
                    kOrderItemIdle,
                    kOrderItemIdle,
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

// The units.dat columns this writer fills.
constexpr std::string_view cFlingy = "UnitTypeFlingy";
constexpr std::string_view cConstructionImage = "UnitTypeConstructionImage";
constexpr std::string_view cSubunit = "UnitTypeSubunit";
constexpr std::string_view cHasShields = "UnitTypeHasShields";
constexpr std::string_view cShields = "UnitTypeShields";
constexpr std::string_view cHitPoints = "UnitTypeHitPoints";
constexpr std::string_view cElevation = "UnitTypeElevation";
constexpr std::string_view cRank = "UnitTypeRank";
constexpr std::string_view cComputerIdle = "UnitTypeComputerIdleOrder";
constexpr std::string_view cHumanIdle = "UnitTypeHumanIdleOrder";
constexpr std::string_view cIdle = "UnitTypeIdleOrder";
constexpr std::string_view cAttack = "UnitTypeAttackOrder";
constexpr std::string_view cAlt = "UnitTypeAltOrder";
constexpr std::string_view cGroundWeapon = "UnitTypeGroundWeapon";
constexpr std::string_view cAirWeapon = "UnitTypeAirWeapon";
constexpr std::string_view cFlags = "UnitTypeFlags";
constexpr std::string_view cSeek = "UnitTypeSeekRange";
constexpr std::string_view cSight = "UnitTypeSightRange";
constexpr std::string_view cSize = "UnitTypeSizeClass";
constexpr std::string_view cArmor = "UnitTypeArmor";
constexpr std::string_view cRightClick = "UnitTypeRightClickKind";
constexpr std::string_view cInitialFacing = "UnitTypeInitialFacing";
constexpr std::string_view cPlacement = "UnitTypePlacementBox";
constexpr std::string_view cExtents = "UnitTypeExtents";
constexpr std::string_view cMinerals = "UnitTypeMineralCost";
constexpr std::string_view cGas = "UnitTypeGasCost";
constexpr std::string_view cBuildTime = "UnitTypeBuildTime";
constexpr std::string_view cRequirementIndex = "UnitTypeRequirementIndex";
constexpr std::string_view cGroup = "UnitTypeGroupFlags";
constexpr std::string_view cSupplyProvided = "UnitTypeSupplyProvided";
constexpr std::string_view cSupplyRequired = "UnitTypeSupplyRequired";
constexpr std::string_view cTransportSize = "UnitTypeTransportSize";
constexpr std::string_view cTransportCapacity = "UnitTypeTransportCapacity";
constexpr std::string_view cBuildScore = "UnitTypeBuildScore";
constexpr std::string_view cDestroyScore = "UnitTypeDestroyScore";
constexpr std::string_view cAvailability = "UnitTypeAvailability";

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
enum class Shot { Blow, Bolt, Shell };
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
    {0, Shot::Bolt, 0x3, 128, 6, 15, false},
    {3, Shot::Blow, 0x2, 15, 5, 22, false},
    {4, Shot::Bolt, 0x3, 160, 8, 22, true},
    {5, Shot::Blow, 0x2, 15, 5, 22, false},
    {6, Shot::Bolt, 0x2, 32, 5, 8, false},
    {7, Shot::Bolt, 0x3, 96, 9, 30, true},
    {8, Shot::Blow, 0x2, 15, 5, 22, false},
    {9, Shot::Bolt, 0x2, 64, 16, 22, false},
    {10, Shot::Bolt, 0x1, 160, 12, 22, true},
    {11, Shot::Shell, 0x2, 224, 30, 37, false},
    {12, Shot::Shell, 0x2, 384, 70, 75, false},            // the braced turret's long shell
    {14, Shot::Bolt, 0x3, 128, 6, 22, true},               // the mothership's fighters
    {13, Shot::Shell, 0x2, 30, 125, 22, false},            // the mine's burst
    {kAcidWeapon, Shot::Bolt, 0x1, 160, 9, 30, true},      // the Kril flyer's shot at flyers
    {kMissileBlast, Shot::Shell, 0x3, 32, 500, 22, false}, // the guided missile's blast
    {kBladeWeapon, Shot::Blow, 0x2, 15, 40, 30, false},    // the veiled blade's strike
    {kGiantWeapon, Shot::Shell, 0x3, 64, 30, 20, false},   // the giant's bolt, which splashes
    {kChargeBurst, Shot::Shell, 0x2, 16, 100, 22, false},  // a crawler's charge bursting
};
constexpr uint32_t kWeapons = 130;
constexpr uint32_t kAuraWeapon = 34;
constexpr uint32_t kNoUpgrade = 61;
constexpr uint32_t kUpgrades = 61;
constexpr uint32_t kTechs = 44;

DatTable WeaponsColumns() {
    DatTable c(WeaponsDatLayout());
    for (uint32_t w = 0; w < kWeapons; ++w) {
        c["WeaponUpgrade"][w] = kNoUpgrade - 1; // an upgrade no one researches
        c["WeaponDamageType"][w] = 3;
        c["WeaponDamageFactor"][w] = 1;
    }
    for (const WeaponRow& row : kWeaponRows) {
        const uint32_t w = row.weapon;
        c["WeaponTargetFlags"][w] = row.targets;
        c["WeaponMaxRange"][w] = row.range;
        c["WeaponDamage"][w] = row.damage;
        c["WeaponCooldown"][w] = row.cooldown;
        // Flyers do not turn while they hover: their shots leave in any direction.
        c["WeaponAttackAngle"][w] = row.flyer ? 128 : 16;
        c["WeaponRemoveAfter"][w] = 40;
        c["WeaponEffect"][w] = 1; // a direct hit
        switch (row.shot) {
            case Shot::Blow: // appears on the target at once
                c["WeaponFlingy"][w] = kDatakitShotFlingy;
                c["WeaponBehaviour"][w] = 2;
                break;
            case Shot::Bolt: // follows the target
                c["WeaponFlingy"][w] = kDatakitShotFlingy;
                c["WeaponBehaviour"][w] = 1;
                c["WeaponForwardOffset"][w] = 12;
                break;
            case Shot::Shell: // flies to the point and splashes there
                c["WeaponFlingy"][w] = kDatakitShellFlingy;
                c["WeaponBehaviour"][w] = 0;
                c["WeaponEffect"][w] = 2;
                c["WeaponDamageType"][w] = 1;
                c["WeaponInnerSplash"][w] = 10;
                c["WeaponMediumSplash"][w] = 25;
                c["WeaponOuterSplash"][w] = 40;
                c["WeaponForwardOffset"][w] = 16;
                break;
        }
    }
    // The spells' weapons: no damage, the effect on arrival.
    for (const SpellRow& spell : kSpellRows) {
        const uint32_t w = spell.weapon;
        c["WeaponTargetFlags"][w] = 0x3;
        c["WeaponMaxRange"][w] = spell.range;
        c["WeaponCooldown"][w] = 22;
        c["WeaponAttackAngle"][w] = 128;
        c["WeaponRemoveAfter"][w] = 40;
        c["WeaponEffect"][w] = spell.effect;
        c["WeaponFlingy"][w] = kDatakitShotFlingy;
        c["WeaponBehaviour"][w] = spell.aimsWithWeapon ? 1 : 0; // follows the unit, or flies to the point
        c["WeaponForwardOffset"][w] = 8;
    }
    c["WeaponEffect"][kAcidWeapon] = 18; // the hit, then acid on the flyers round it
    c["WeaponInnerSplash"][kMissileBlast] = 48;
    c["WeaponMediumSplash"][kMissileBlast] = 96;
    c["WeaponOuterSplash"][kMissileBlast] = 128;
    // A charge bursts once it comes within half its inner splash of its target.
    c["WeaponInnerSplash"][kChargeBurst] = 20;
    c["WeaponMediumSplash"][kChargeBurst] = 40;
    c["WeaponOuterSplash"][kChargeBurst] = 60;
    c["WeaponDamage"][kDrainWeapon] = kDrainDamage;
    // The damaging aura's weapon: its damage is dealt over its cooldown, in
    // steps of 8 frames, to the units around its carrier.
    c["WeaponTargetFlags"][kAuraWeapon] = 0x3;
    c["WeaponDamage"][kAuraWeapon] = 250;
    c["WeaponCooldown"][kAuraWeapon] = 75;
    return c;
}

DatTable UnitsColumns() {
    DatTable c(UnitsDatLayout());
    for (const std::string_view column : {"UnitTypeSubunit", "UnitTypeSubunit2", "UnitTypeColumn3"})
        c.Fill(column, kNoUnit);
    for (const std::string_view column : {cComputerIdle, cHumanIdle, cIdle, cAttack, cAlt})
        c.Fill(column, kOrderNothing);
    c.Fill(cGroundWeapon, kNoWeapon);
    c.Fill(cAirWeapon, kNoWeapon);
    for (const UnitRow& row : kUnitRows) {
        const KindValues v = ValuesOf(row.kind);
        const uint32_t t = row.type;
        c[cFlingy][t] = v.flingy;
        c[cHasShields][t] = row.shields ? 1 : 0;
        c[cShields][t] = row.shields;
        c[cHitPoints][t] = row.hitPoints * 256;
        c[cElevation][t] = v.elevation;
        c[cRank][t] = 0;
        c[cComputerIdle][t] = v.computerIdle;
        c[cHumanIdle][t] = v.humanIdle;
        c[cIdle][t] = v.idle;
        c[cAttack][t] =
            row.groundWeapon == kNoWeapon && row.airWeapon == kNoWeapon ? kOrderNothing : kOrderAttackUnit;
        c[cAlt][t] = row.kind == kBuilding || row.kind == kResource || row.kind == kField || row.kind == kItem
                         ? kOrderNothing
                         : kOrderMove;
        c[cGroundWeapon][t] = row.groundWeapon;
        c[cAirWeapon][t] = row.airWeapon;
        c[cFlags][t] = v.flags;
        c[cSeek][t] = v.seekRange;
        c[cSight][t] = v.sightRange;
        c[cArmor][t] = row.kind == kBuilding ? 1 : 0;
        c[cSize][t] = SizeOf(row.kind);
        c[cRightClick][t] = t == kBuilderWorkerType ? kRightClickBuilder : v.rightClickKind;
        c[cInitialFacing][t] = v.initialFacing;
        for (uint32_t i = 0; i < 2; ++i)
            c[cPlacement][2 * t + i] = v.placement[i];
        for (uint32_t i = 0; i < 4; ++i)
            c[cExtents][4 * t + i] = v.extents[i];
        c[cMinerals][t] = row.minerals;
        c[cGas][t] = row.gas;
        c[cBuildTime][t] = row.buildTime;
        c[cGroup][t] = row.race | CountClassOf(row);
        c["UnitTypePortrait"][t] = DatakitPortraitOfRace(row.race);
        c[cSupplyProvided][t] = v.supplyProvided;
        c[cSupplyRequired][t] = v.supplyRequired;
        c[cTransportSize][t] = v.transportSize;
        c[cBuildScore][t] = (row.minerals + row.gas) * 2;
        c[cDestroyScore][t] = (row.minerals + row.gas) * 4;
        c[cAvailability][t] = kCreateCheckedAvailability;
    }
    // Each type moves with its figure's own flingy (which shows its sprite).
    // The types that hatch out of an egg or a cocoon show their own image
    // while they hatch: a type without one would be complete at once and
    // never reach its computer player.
    for (const DatakitFigure& f : DatakitFigures())
        for (const uint16_t type : f.unitTypes) {
            if (f.flingy)
                c[cFlingy][type] = f.flingy;
            if (std::find(std::begin(kHatchedTypes), std::end(kHatchedTypes), type) !=
                std::end(kHatchedTypes))
                c[cConstructionImage][type] = f.image;
        }
    // A unit with a turret closes in on its target (order 10) while the
    // turret aims and fires (order 22), and guards for it when idle (4).
    for (const TypePair& p : kSubunits) {
        c[cSubunit][p.type] = p.value;
        c[cAttack][p.type] = kOrderAttackUnit;
        c[cAttack][p.value] = kOrderSubunitAttack;
        for (const std::string_view column : {cComputerIdle, cHumanIdle, cIdle})
            c[column][p.value] = kOrderTurretGuard;
    }
    for (const TypePair& p : kTransportCapacities)
        c[cTransportCapacity][p.type] = p.value;
    for (const TypePair& p : kConversions)
        c["UnitTypeColumn3"][p.type - kFirstBuildingType] = p.value;
    // The brood mother's right click converts a building it may take.
    constexpr uint32_t kRightClickConverter = 2;
    c[cRightClick][kConverterType] = kRightClickConverter;
    // Where each type's production list begins in the built-in tables.
    // (Without the rules every entry is left unbuilt, which the game
    // rebuilds from its tables when first used.)
    RequirementTables requirements;
    std::string error;
    const bool compiled = CompileRequirements(GameRequirementRules(), requirements, error);
    const std::vector<uint16_t> index = compiled ? RequirementIndexColumn(requirements.units, kUnitTypes)
                                                 : std::vector<uint16_t>(kUnitTypes, 0xFFFF);
    for (uint32_t t = 0; t < kUnitTypes; ++t)
        c[cRequirementIndex][t] = index[t];
    for (const uint32_t t : kGasBuildings) {
        c[cFlags][t] = (c[cFlags][t] & ~kDepotFlag) | kContainerFlag;
        c[cSupplyProvided][t] = 0;
    }
    // A gas building is raised on its vent: the vent takes the gas
    // buildings' box, so that the box placed at the vent's middle covers the
    // vent's own tiles and the vent keeps the ground the building will need.
    const KindValues building = ValuesOf(kBuilding);
    for (uint32_t i = 0; i < 2; ++i)
        c[cPlacement][2 * kGasVentType + i] = building.placement[i];
    for (uint32_t i = 0; i < 4; ++i)
        c[cExtents][4 * kGasVentType + i] = building.extents[i];
    for (const TypePair& p : kSupplyProviders) {
        c[cSupplyProvided][p.type] = p.value;
        c[cFlags][p.type] &= ~kDepotFlag;
    }
    for (const uint32_t t : kCarrierBuildings) {
        c[cSupplyProvided][t] = 0;
        c[cFlags][t] &= ~kDepotFlag;
    }
    for (const TypePair& p : kAbilityFlags)
        c[cFlags][p.type] |= p.value;
    for (const uint32_t t : kSupplyFreeTypes)
        c[cSupplyRequired][t] = 0;
    c[cComputerIdle][kTidecallerType] = kOrderSetFieldCloak;
    c[cHumanIdle][kTidecallerType] = kOrderSetFieldCloak;
    c[cComputerIdle][kPowerProviderType] = kOrderInitPowerProvider;
    c[cHumanIdle][kPowerProviderType] = kOrderInitPowerProvider;
    c[cSupplyProvided][kPowerProviderType] = 16;
    c[cFlags][kPowerProviderType] &= ~kDepotFlag;
    for (const uint32_t t : kPoweredBuildings) {
        c[cFlags][t] = (c[cFlags][t] & ~kDepotFlag) | kNeedsPowerFlag;
        c[cSupplyProvided][t] = 0;
    }
    for (const std::string_view column : {cComputerIdle, cHumanIdle, cIdle})
        c[column][kMedicType] = kOrderHealIdle;
    for (const uint32_t t : kProducerBuildings) {
        c[cSupplyProvided][t] = 0;
        c[cFlags][t] &= ~kDepotFlag;
    }
    for (const uint32_t t : kAddonTypes) {
        c[cSupplyProvided][t] = 0;
        c[cFlags][t] = (c[cFlags][t] & ~kDepotFlag) | kAddonFlag;
        for (uint32_t i = 0; i < 2; ++i) {
            c[cPlacement][2 * t + i] = kAddonBox[i];
            c["UnitTypeAddonPosition"][2 * (t - kFirstBuildingType) + i] = kAddonPlace[i];
        }
        for (uint32_t i = 0; i < 4; ++i)
            c[cExtents][4 * t + i] = kAddonExtents[i];
    }
    // A beacon is walked to when right-clicked; it is no depot and gives no
    // supply. Standing, it waits to raise its flag, which keeps its home.
    constexpr uint32_t kBeaconFlag = 0x800;
    for (const uint32_t t : {197u, 198u, 199u}) {
        c[cSupplyProvided][t] = 0;
        c[cFlags][t] = (c[cFlags][t] & ~kDepotFlag) | kBeaconFlag;
        for (const std::string_view column : {cComputerIdle, cHumanIdle, cIdle})
            c[column][t] = kOrderPlaceBeacon;
    }
    c[cFlags][215] |= kBeaconFlag;
    // A flying building moves where it is right-clicked (on the ground it
    // sets its rally point).
    constexpr uint32_t kRightClickMoveOnly = 2;
    for (const uint32_t t : kLiftingBuildings) {
        c[cFlags][t] |= kLiftsOffFlag;
        c[cRightClick][t] = kRightClickMoveOnly;
    }
    for (const std::string_view column : {cComputerIdle, cHumanIdle, cIdle}) {
        c[column][kMothershipType] = kOrderLaunchChildren;
        c[column][kFighterType] = kOrderNothing; // docked, it waits
    }
    c[cSupplyRequired][kFighterType] = 0; // a fighter takes no supply, only hangar room
    c[cSeek][kMothershipType] = 8;        // it launches at what comes within eight tiles
    c[cAttack][kMothershipType] = kOrderLaunchAtTarget;
    c[cAttack][kFighterType] = kOrderCircleAttack;
    for (const uint32_t t : kCrawlerTypes) {
        for (const std::string_view column : {cComputerIdle, cHumanIdle, cIdle})
            c[column][t] = kOrderLaunchSingleChild;
        c[cAttack][t] = kOrderLaunchChildAtTarget;
        c[cSeek][t] = 8;
        c[cSupplyRequired][t] = kCrawlerSupply;
        c[cTransportSize][t] = kCrawlerCargoSize;
    }
    c[cFlags][kChampionCrawlerType] |= kHeroFlag;
    for (const std::string_view column : {cComputerIdle, cHumanIdle, cIdle})
        c[column][kChargeType] = kOrderNothing; // docked, it waits
    c[cAttack][kChargeType] = kOrderChargeRun;
    c[cSupplyRequired][kChargeType] = 0;
    for (const std::string_view column : {cComputerIdle, cHumanIdle, cIdle})
        c[column][kSiloType] = kOrderSiloWatchMissile;
    // The missile waits in its silo: it neither moves on its own nor is counted as a flyer that fights.
    c[cAlt][kMissileType] = kOrderNothing;
    // The braced turret looks as far as its long shell reaches (12 tiles).
    c[cSeek][kBracedTurretType] = 12;
    // A mine waits where it was laid, burrows and looks three tiles round.
    for (const std::string_view column : {cComputerIdle, cHumanIdle, cIdle})
        c[column][kMineType] = kOrderMineWait;
    c[cSeek][kMineType] = 3;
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
    const uint32_t animation = 15;
    for (const SpellRow& spell : kSpellRows) {
        c[usesWeapon].values[spell.order] = spell.aimsWithWeapon ? 1 : 0;
        c[queueable].values[spell.order] = 1;
        c[weapon].values[spell.order] = spell.weapon;
        c[tech].values[spell.order] = spell.tech;
        c[animation].values[spell.order] = kCastAnimation;
    }
    for (const OwnSpell& spell : kOwnSpells) {
        c[queueable].values[spell.order] = 1;
        c[tech].values[spell.order] = spell.tech;
    }
    // Nor can a change into the second mode or out of it, once begun.
    c[interruptible].values[kOrderEnterSecondMode] = 0;
    c[interruptible].values[kOrderLeaveSecondMode] = 0;
    return c;
}

DatTable FlingyColumns() {
    DatTable c(FlingyDatLayout());
    c.Fill("FlingySprite", 100);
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
        c["FlingySprite"][row.index] = row.sprite;
        c["FlingyTopSpeed"][row.index] = row.topSpeed;
        c["FlingyAcceleration"][row.index] = row.acceleration;
        c["FlingyHaltDistance"][row.index] =
            row.acceleration ? row.topSpeed * row.topSpeed / (2 * row.acceleration) : 0;
        c["FlingyTurnRate"][row.index] = row.turnRate;
        c["FlingyMovementControl"][row.index] = row.control;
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
    constexpr uint32_t energyColumn = 3;
    for (const SpellRow& spell : kSpellRows)
        c[energyColumn].values[spell.tech] = spell.energy;
    c[energyColumn].values[kAgentCloakTech] = kAgentCloakEnergy;
    c[energyColumn].values[kRecallTech] = kRecallEnergy;
    for (const OwnSpell& spell : kOwnSpells)
        c[energyColumn].values[spell.tech] = spell.energy;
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

// A table of a named layout, stored under the layout's file name.
bool AddTable(DatakitInstall& install, const DatTable& table, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!table.Write(bytes, error))
        return false;
    install.AddArchiveFile(std::string(table.Layout().file), std::move(bytes));
    return true;
}

} // namespace

bool DatakitAddUnits(DatakitInstall& install, std::string& error) {
    return AddTable(install, FlingyColumns(), error) &&
           AddTable(install, "arr\\orders.dat", OrdersColumns(), error) &&
           AddTable(install, UnitsColumns(), error) && AddTable(install, WeaponsColumns(), error) &&
           AddTable(install, "arr\\upgrades.dat", UpgradesColumns(), error) &&
           AddTable(install, "arr\\techdata.dat", TechdataColumns(), error);
}

} // namespace tools
