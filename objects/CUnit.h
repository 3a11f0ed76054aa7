// The unit record and its fixed pool of 1700: the map lists (active, hidden,
// sight-only, dead, free), the twelve player lists, and the 16-bit unit id
// (pool index + 1 in bits 0..10, the record's generation in bits 11..15) by
// which commands, saved games and control groups name a unit.
#pragma once
#include "objects/CFlingy.h"
#include "state/ObjectCounts.h"

#include <array>
#include <cstdint>

struct CSprite;
struct TORDERNODE;
struct TPATH;
struct AiUnitRecord;

// Bits of CUnit::statusFlags.
enum : uint32_t {
    kUnitCompleted = 0x1,
    kUnitGroundedBuilding = 0x2,
    kUnitAirborne = 0x4,
    kUnitBurrowed = 0x10,
    kUnitInBuilding = 0x20,
    kUnitCarried = 0x40,
    kUnitAiTargetMark = 0x80, // a computer player's ground unit out of range ignores such a target
    kUnitCloaked = 0x100,
    kUnitRequestedCloak = 0x200,
    kUnitDisabled = 0x400,
    kUnitFieldCloaked = 0x800,
    kUnitUninterruptible = 0x1000,
    kUnitActionAnimation = 0x2000,
    kUnitAwaitingCreepRecede = 0x4000,
    kUnitHoldingFire = 0x8000,
    kUnitTakesTypeFacing = 0x10000,
    kUnitFullMovement = 0x20000, // kTypeFullMovement of the type, cleared inside a carrying building
    kUnitCollides = 0x40000,
    kUnitMoveTargetReplaced = 0x80000,
    kUnitGroundPathing = 0x100000,
    kUnitPassThrough = 0x200000,
    kUnitPassableToOthers = 0x400000,
    kUnitPassableToGatherers = 0x800000,
    kUnitFollowsParentFacing = 0x2000000,
    kUnitUntargetable = 0x4000000,
    kUnitAutoTarget =
        0x8000000, // its target was acquired automatically (SetStatus8000000); cleared when an order begins
    kUnitSpeedUpgrade = 0x10000000,
    kUnitCooldownUpgrade = 0x20000000,
    kUnitHallucination = 0x40000000,
};

constexpr uint32_t kUnitPoolSize = 1700;
constexpr uint16_t kUnitIndexMask = 0x7FF;
constexpr uint32_t kUnitGenerationShift = 11;
constexpr uint8_t kUnitGenerations = 32;
constexpr uint32_t kTrainQueueSlots = 5;
constexpr uint32_t kLoadedUnitSlots = 8;

// The 28-byte block whose use depends on the unit type. In the saved layout it
// is seven 32-bit words; the words that a kind of unit uses for records (the
// carried item, a resource, waiting-queue neighbours, hangar links) are kept
// as pointers here, the others as bytes.
struct UnitTypeData {
    std::array<uint8_t, 28> bytes{};
    std::array<void*, 7> words{};

    // Byte n (1-based, 1..28).
    uint8_t& Byte(uint32_t n) { return bytes[n - 1]; }
    uint8_t Byte(uint32_t n) const { return bytes[n - 1]; }
    // The u16 at bytes n, n + 1 (1-based).
    uint16_t Word16(uint32_t n) const { return uint16_t(bytes[n - 1] | bytes[n] << 8); }
    void SetWord16(uint32_t n, uint16_t value) {
        bytes[n - 1] = uint8_t(value);
        bytes[n] = uint8_t(value >> 8);
    }
    // Word n (1-based, 1..7) holding a record.
    void*& Pointer(uint32_t n) { return words[n - 1]; }
    void* Pointer(uint32_t n) const { return words[n - 1]; }
};

struct TTARGET {
    int16_t x = 0;
    int16_t y = 0;
    struct CUnit* unit = nullptr;
};

struct CUnit : CFlingy {
    uint8_t owner = 0;
    uint8_t orderId = 0;
    uint8_t orderState = 0;
    uint8_t orderSignal = 0;
    uint16_t orderUnitType = kNoUnitType;
    uint16_t spare1 = 0;
    uint8_t mainTimer = 0;
    uint8_t groundCooldown = 0;
    uint8_t airCooldown = 0;
    uint8_t spellCooldown = 0;
    TTARGET orderTarget;
    int32_t shields = 0;
    uint16_t unitType = 0;
    uint16_t spare2 = 0;
    CUnit* playerPrev = nullptr;
    CUnit* playerNext = nullptr;
    CUnit* subunit = nullptr;
    TORDERNODE* orderQueueHead = nullptr;
    TORDERNODE* orderQueueTail = nullptr;
    CUnit* provokerUnit = nullptr;
    CUnit* linkedUnit = nullptr;
    uint8_t queuedOrderCount = 0;
    uint8_t orderTickTimer = 0;
    uint8_t byte1 = 0;
    uint8_t alertTimer = 0;
    uint16_t previousType = 0;
    uint8_t blinkTimer = 0;
    uint8_t blinkColor = 0;
    uint16_t spare3 = 0;
    uint8_t rankBonus = 0;
    uint8_t killCount = 0;
    uint8_t lastDamagePlayer = 0;
    uint8_t detectionTimer = 0;
    uint8_t aiActionFlags = 0;
    uint8_t orderFlags = 0;
    uint16_t buttonSet = 0;
    uint8_t cloakHold = 0;
    uint8_t movementState = 0;
    std::array<uint16_t, kTrainQueueSlots> trainQueue{};
    uint16_t energy = 0;
    uint8_t trainQueueSlot = 0;
    uint8_t generation = 0;
    uint8_t secondaryOrderId = 0;
    uint8_t damageOverlayState = 0;
    uint16_t buildHitPointStep = 0;
    uint16_t buildShieldStep = 0;
    uint16_t remainingBuildTime = 0;
    uint16_t previousHitPoints = 0;
    std::array<uint16_t, kLoadedUnitSlots> loadedUnits{};
    UnitTypeData typeData;
    uint32_t statusFlags = 0;
    uint8_t carryFlags = 0;
    uint8_t randomByte = 0;
    uint8_t secondaryOrderState = 0;
    uint8_t moveRetryTimer = 0;
    uint32_t visibilityMask = 0;
    int16_t secondaryOrderX = 0;
    int16_t secondaryOrderY = 0;
    CUnit* buildUnit = nullptr;
    CUnit* cloakPrev = nullptr;
    CUnit* cloakNext = nullptr;
    int16_t rallyX = 0; // for type 156 these two words are the previous power provider
    int16_t rallyY = 0;
    CUnit* rallyUnit = nullptr;
    CUnit* previousProvider = nullptr; // type 156: the rally point's words as a record
    TPATH* path = nullptr;
    uint8_t blockedTimer = 0;
    uint8_t pathingFlags = 0;
    uint8_t pathByte = 0;
    uint8_t beingHealed = 0;
    std::array<int16_t, 4> contourBounds{};
    uint16_t lifeTimer = 0;
    uint16_t absorbAmount = 0;
    uint8_t absorbTimer = 0;
    uint8_t speedBoostTimer = 0;
    uint8_t slowTimer = 0;
    uint8_t disableTimer = 0;
    uint8_t effectTimer = 0;
    uint8_t freezeTimer = 0;
    uint8_t effectTimer2 = 0;
    uint8_t effectTimer3 = 0;
    CUnit* effectSource = nullptr;
    uint8_t effectPlayer = 0;
    uint8_t playerMarks = 0;
    uint8_t effectCycle = 0;
    uint8_t markerBits = 0;
    uint8_t disableTimer2 = 0;
    uint8_t byte2 = 0;
    uint8_t sporeCount = 0;
    std::array<uint8_t, 9> sporeTimers{};
    uint16_t attackSequence = 0;
    uint16_t conversionDelay = 0; // the frames a conversion still takes (orders 15 and 29)
    AiUnitRecord* aiRecord = nullptr;
    uint16_t groundStrength = 0;
    uint16_t airStrength = 0;
    std::array<int32_t, 4> finderIndices{};
    std::array<uint8_t, 4> repulse{};

    CUnit* Next() const { return static_cast<CUnit*>(next); }
    CUnit* Prev() const { return static_cast<CUnit*>(prev); }
};

// Unit creation errors left pending (string indices of the network strings).
enum : uint16_t {
    kUnitErrorNone = 0,
    kUnitErrorNoFreeSpot = 60,
    kUnitErrorLimit = 61,
    kUnitErrorNotFilled = 62,
};

extern std::array<CUnit, kUnitPoolSize> UnitTable;
extern uint32_t UnitCount;
extern uint16_t UnitErrorText;
extern uint32_t OrderTimerSpreadCountdown;
extern uint32_t DetectionTimerSpreadCountdown;

// The list heads (and tails) of the pool.
struct UnitList {
    CUnit* head = nullptr;
    CUnit* tail = nullptr;
};
UnitList ActiveUnitList();
UnitList HiddenUnitList();
UnitList SightOnlyUnitList();
UnitList DeadUnitList();
UnitList FreeUnitList();
CUnit* PlayerUnitList(uint8_t player);

// What the pool asks of the subsystems around it. Unset entries do nothing,
// except `fill`, whose default is the least filling (below).
struct UnitPoolHooks {
    // Fills a taken record for a new unit of `type` at (x, y) for `player`;
    // false when it cannot. The default raises the generation, sets type and
    // owner, starts the flingy part and puts the unit in front of its
    // player's list; a full filling calls RaiseUnitGeneration and
    // AddToPlayerList the same way.
    bool (*fill)(CUnit* unit, uint16_t type, int16_t x, int16_t y, uint8_t player) = nullptr;
    // Removes the order nodes still queued on a released unit.
    void (*removeQueuedOrders)(CUnit* unit) = nullptr;
    // Match set-up steps of the air-unit repulse and the unit finder.
    void (*initRepulse)() = nullptr;
    void (*initFinder)() = nullptr;
    // Shows a unit-creation error in the status line.
    void (*showStatusText)(const char* text) = nullptr;
    // Frees the unit's path record, if it has one.
    void (*freeUnitPath)(CUnit* unit) = nullptr;
};
// Installs a whole table and returns the one it replaced.
UnitPoolHooks SetUnitPoolHooks(const UnitPoolHooks& hooks);
const UnitPoolHooks& UnitPoolHooksInUse();

// Match set-up: loads "arr\\orders.dat" and "arr\\units.dat", adjusts the
// seek ranges, clears every record and list and builds the free list.
void InitUnitPool();
// The pool part of InitUnitPool alone (no tables loaded).
void ResetUnitPool();
// Takes a record for a new unit; null with UnitErrorText set on failure.
CUnit* AllocUnit(uint16_t type, int16_t x, int16_t y, uint8_t player);
// Gives a record of the dead list back; its generation survives.
void ReleaseUnit(CUnit* unit);
void UnlinkFreeUnit(CUnit* unit);
void AddActiveUnit(CUnit* unit);
void AddHiddenUnit(CUnit* unit);
void AddSightOnlyUnit(CUnit* unit);
void RemoveActiveUnit(CUnit* unit);
void RemoveHiddenUnit(CUnit* unit);
void RemoveSightOnlyUnit(CUnit* unit);
// Takes the unit out of its player list and its map list onto the dead list.
void MoveUnitToDeadList(CUnit* unit);
// Puts a removed subunit (in no map list) onto the dead list.
void AddDeadUnit(CUnit* unit);
// After a load: links every record whose byte in `usedMap` is 0 into the free list.
void RebuildFreeUnitList(const uint8_t* usedMap);

// Player lists: a new unit goes in front.
void AddToPlayerList(CUnit* unit);
void RemoveFromPlayerList(CUnit* unit);
// Counts the units put into a player list; a unit changes owner through the
// lists, so an index of units by owner is stale once this has moved on.
extern uint32_t PlayerListEntries;
// Raises the record's generation by one (modulo 32).
void RaiseUnitGeneration(CUnit* unit);

// 1-based pool index; 0 for null or a pointer outside the pool (inline: the
// unit finder and the orders ask for it many times a unit a frame).
inline uint32_t UnitIndex(const CUnit* unit) {
    const CUnit* const first = UnitTable.data();
    if (!unit || unit < first || unit >= first + UnitTable.size())
        return 0;
    return uint32_t(unit - first) + 1;
}
// The unit's id; 0 for null or a pointer outside the pool.
uint16_t UnitToId(const CUnit* unit);
// The record an id names, whatever its generation; null for 0 or an index
// outside 1..1700.
CUnit* IdToUnit(uint16_t id);
// The record only while that same unit is alive: the index in range, a
// sprite, not in the last state of dying and the generation matching.
CUnit* IdToLiveUnit(uint16_t id);
// True when the type's box at (x, y) lies inside the map.
bool IsUnitTypeInsideMap(uint16_t type, int32_t x, int32_t y);
// Shows a pending creation error to the local player; always clears it.
void ReportUnitError(uint8_t player);

// After a saved game's unit section was read: the four map lists and the
// twelve player lists take the loaded heads and tails (the records' links
// are already in place).
void SetLoadedUnitLists(const std::array<UnitList, 4>& mapLists,
                        const std::array<CUnit*, kPlayerCount>& playerHeads);
