// The unit pool: records taken from and given back to the free list in the
// list orders the game relies on (the first unit of a match is index 1, then
// 1700, 1699, ...), the map and player lists, and unit ids with generations.
#include "objects/CUnit.h"
#include "state/OrderIds.h"

#include "kavel/core/KHooks.h"

#include "objects/ObjectList.h"
#include "objects/SpriteLink.h"
#include "objects/UnitTypes.h"
#include "shell/gamedata.h"
#include "state/MatchShared.h"
#include "state/Terrain.h"

#include "host/HostAssert.h"

// Hands out records of one fixed array of units and takes them back, moving them between linked
// lists instead of allocating memory. AllocUnit fills the head of the free list and unlinks it;
// the caller then puts the unit on a map list. MoveUnitToDeadList takes it off its player and map
// lists, and ReleaseUnit carries it from the dead list back to the free one. The map lists thread
// through the same two links, so a record can be on just one of them at a time, while player lists
// have links of their own.
std::array<CUnit, kUnitPoolSize> UnitTable;
uint32_t UnitCount = 0;
uint16_t UnitErrorText = kUnitErrorNone;
uint32_t OrderTimerSpreadCountdown = 0;
uint32_t DetectionTimerSpreadCountdown = 0;
uint32_t PlayerListEntries = 0;

namespace {

constexpr uint32_t kOrderTimerSpread = 10;
constexpr uint32_t kDetectionTimerSpread = 150;
// Types that only give sight once finished live on their own list.
constexpr bool IsSightOnlyType(uint16_t type) {
    return type == 33 || type == 101;
}

ObjectList<CUnit> gActive;
ObjectList<CUnit> gHidden;
ObjectList<CUnit> gSightOnly;
ObjectList<CUnit> gDead;
ObjectList<CUnit> gFree;
std::array<CUnit*, kPlayerCount> gPlayerHeads{};
UnitPoolHooks gHooks;

// Returns a copy of head and tail, so a view taken before an insert or unlink does not follow the
// change.
UnitList View(const ObjectList<CUnit>& list) {
    return {list.head, list.tail};
}

// The least filling of a new unit; the creation code installs the full one.
bool FillUnitRecord(CUnit* unit, uint16_t type, int16_t x, int16_t y, uint8_t player) {
    RaiseUnitGeneration(unit);
    unit->unitType = type;
    unit->owner = player;
    if (!InitFlingy(UnitTypeFlingy[type], x, y, *unit, player, 0))
        return false;
    // Comes after the owner is set, which picks the list, and after InitFlingy, so a failed
    // filling leaves no entry in a player list. The raised generation stays even then.
    AddToPlayerList(unit);
    return true;
}

} // namespace

UnitList ActiveUnitList() {
    return View(gActive);
}
UnitList HiddenUnitList() {
    return View(gHidden);
}
UnitList SightOnlyUnitList() {
    return View(gSightOnly);
}
UnitList DeadUnitList() {
    return View(gDead);
}
UnitList FreeUnitList() {
    return View(gFree);
}

CUnit* PlayerUnitList(uint8_t player) {
    KAVEL_ASSERT(player < kPlayerCount);
    return gPlayerHeads[player];
}

UnitPoolHooks SetUnitPoolHooks(const UnitPoolHooks& hooks) {
    return KReplaceHooks(gHooks, hooks);
}

const UnitPoolHooks& UnitPoolHooksInUse() {
    return gHooks;
}

void ResetUnitPool() {
    OrderTimerSpreadCountdown = kOrderTimerSpread;
    DetectionTimerSpreadCountdown = kDetectionTimerSpread;
    // Clears the records before any list is built, since this wipes their links. Generations go
    // back to 0 too.
    for (CUnit& unit : UnitTable)
        unit = CUnit{};
    gPlayerHeads = {};
    gActive = {};
    gHidden = {};
    gSightOnly = {};
    gDead = {};
    gFree = {};
    UnitCount = 0;
    // Record 1 becomes the head of the empty list and each later one goes right behind it, which
    // leaves 1700 second and 2 last.
    for (CUnit& unit : UnitTable)
        gFree.InsertAfterHead(&unit);
    UnitErrorText = kUnitErrorNone;
}

void InitUnitPool() {
    if (gHooks.initRepulse)
        gHooks.initRepulse();
    LoadUnitTables();
    ResetUnitPool();
    if (gHooks.initFinder)
        gHooks.initFinder();
}

CUnit* AllocUnit(uint16_t type, int16_t x, int16_t y, uint8_t player) {
    KAVEL_ASSERT(type < kUnitTypeCount && player < kPlayerCount);
    if (UnitCount == kUnitPoolSize) {
        UnitErrorText = kUnitErrorLimit;
        return nullptr;
    }
    // Clears the error text instead of setting one, so a spot outside the map fails without a
    // message from ReportUnitError.
    if (!IsUnitTypeInsideMap(type, x, y)) {
        UnitErrorText = kUnitErrorNone;
        return nullptr;
    }
    // The list can run out before the count reaches the limit, because UnlinkFreeUnit takes
    // records without raising UnitCount.
    CUnit* unit = gFree.head;
    if (!unit) {
        UnitErrorText = kUnitErrorNotFilled;
        return nullptr;
    }
    const auto fill = gHooks.fill ? gHooks.fill : FillUnitRecord;
    // The record is still linked at the head of the free list here, so a filling must leave its
    // prev and next alone; on failure it simply stays there.
    if (!fill(unit, type, x, y, player)) {
        UnitErrorText = kUnitErrorNotFilled;
        return nullptr;
    }
    // Units on the dead list still count, as the number drops only in ReleaseUnit.
    ++UnitCount;
    gFree.Unlink(unit);
    return unit;
}

void ReleaseUnit(CUnit* unit) {
    KAVEL_ASSERT(UnitIndex(unit) != 0 && UnitCount > 0); // a unit of the pool
    --UnitCount;
    if (gHooks.removeQueuedOrders)
        gHooks.removeQueuedOrders(unit);
    // IdToLiveUnit refuses a record without a sprite, so the old id stops resolving now, before
    // the next filling raises the generation.
    unit->sprite = nullptr;
    gDead.Unlink(unit);
    gFree.InsertAfterHead(unit);
}

void UnlinkFreeUnit(CUnit* unit) {
    gFree.Unlink(unit);
}
void AddActiveUnit(CUnit* unit) {
    gActive.InsertAfterHead(unit);
}
void AddHiddenUnit(CUnit* unit) {
    gHidden.InsertAfterHead(unit);
}
void AddSightOnlyUnit(CUnit* unit) {
    gSightOnly.InsertAfterHead(unit);
}
void RemoveActiveUnit(CUnit* unit) {
    gActive.Unlink(unit);
}
void RemoveHiddenUnit(CUnit* unit) {
    gHidden.Unlink(unit);
}
void RemoveSightOnlyUnit(CUnit* unit) {
    gSightOnly.Unlink(unit);
}

void MoveUnitToDeadList(CUnit* unit) {
    RemoveFromPlayerList(unit);
    // Nothing in the record names its list, so it is worked out from type and sprite. Both must
    // still be as they were when the unit was linked: a hidden flag changed without moving the
    // unit would unlink it from the wrong list.
    if (IsSightOnlyType(unit->unitType))
        gSightOnly.Unlink(unit);
    else if (SpriteFlags(unit->sprite) & kSpriteHidden)
        gHidden.Unlink(unit);
    else
        gActive.Unlink(unit);
    gDead.InsertAfterHead(unit);
}

void AddDeadUnit(CUnit* unit) {
    gDead.InsertAfterHead(unit);
}

// Walks upward and inserts behind the head, so free indices 3, 7 and 9 end up in the order 3, 9,
// 7. Records in use keep the links they were loaded with.
void RebuildFreeUnitList(const uint8_t* usedMap) {
    gFree = {};
    for (uint32_t i = 0; i < kUnitPoolSize; ++i) {
        if (usedMap[i] == 0)
            gFree.InsertAfterHead(&UnitTable[i]);
    }
}

// Overwrites both player links, so the unit must not be in a player list already. To change owner,
// remove it first, then set the owner, then add it.
void AddToPlayerList(CUnit* unit) {
    KAVEL_ASSERT(unit->owner < kPlayerCount);
    ++PlayerListEntries;
    CUnit*& head = gPlayerHeads[unit->owner];
    unit->playerPrev = nullptr;
    unit->playerNext = head;
    if (head)
        head->playerPrev = unit;
    head = unit;
}

void RemoveFromPlayerList(CUnit* unit) {
    KAVEL_ASSERT(unit->owner < kPlayerCount);
    // The owner must still be the one the unit was added under, or the old list's head could go on
    // pointing at it.
    CUnit*& head = gPlayerHeads[unit->owner];
    if (head == unit)
        head = unit->playerNext;
    if (unit->playerPrev)
        unit->playerPrev->playerNext = unit->playerNext;
    if (unit->playerNext)
        unit->playerNext->playerPrev = unit->playerPrev;
    unit->playerPrev = nullptr;
    unit->playerNext = nullptr;
}

void RaiseUnitGeneration(CUnit* unit) {
    // Runs 0 to 31 and back to 0 to fit the id's five bits, so after 32 reuses of a record an old
    // id matches again.
    unit->generation = uint8_t((unit->generation + 1) % kUnitGenerations);
}

uint16_t UnitToId(const CUnit* unit) {
    const uint32_t index = UnitIndex(unit);
    if (index == 0)
        return 0;
    // Index 5 with generation 3 gives 5 + 3 * 2048 = 6149.
    return uint16_t(index | uint32_t(unit->generation) << kUnitGenerationShift);
}

CUnit* IdToUnit(uint16_t id) {
    const uint32_t index = id & kUnitIndexMask;
    // Eleven bits reach 2047, so 1701 to 2047 must be turned away before indexing the table.
    if (index == 0 || index > kUnitPoolSize)
        return nullptr;
    return &UnitTable[index - 1];
}

CUnit* IdToLiveUnit(uint16_t id) {
    // Ids come from commands, replays and saved games: check the index before use.
    CUnit* unit = IdToUnit(id);
    if (!unit || !unit->sprite)
        return nullptr;
    if (unit->orderId == kOrderDie && unit->orderState == 1)
        return nullptr; // in the last state of dying
    if (unit->generation != id >> kUnitGenerationShift)
        return nullptr;
    return unit;
}

bool IsUnitTypeInsideMap(uint16_t type, int32_t x, int32_t y) {
    const UnitExtents e = UnitTypeExtentsOf(type);
    // The left and upper edges may touch 0, but the right and lower ones must stay below the map
    // size: with a width of 2048 and a right extent of 15, x may be at most 2032.
    return x - e.left >= 0 && x + e.right < int32_t(MapPixelWidth) && y - e.up >= 0 &&
           y + e.down < int32_t(MapPixelHeight);
}

void ReportUnitError(uint8_t player) {
    if (UnitErrorText != kUnitErrorNone && player == LocalPlayerId && ActivePlayerId == LocalPlayerId &&
        NetworkStringTable && gHooks.showStatusText) {
        const char* text = StringTableEntry(NetworkStringTable, UnitErrorText);
        gHooks.showStatusText(text ? text : "");
    }
    // Clears the text even when nothing was shown, so one player's error cannot surface in a later
    // call for another.
    UnitErrorText = kUnitErrorNone;
}

void SetLoadedUnitLists(const std::array<UnitList, 4>& mapLists,
                        const std::array<CUnit*, kPlayerCount>& playerHeads) {
    // The caller's array must follow this order, with dead before sight-only. The free list is not
    // among them; RebuildFreeUnitList makes it.
    ObjectList<CUnit>* lists[4] = {&gActive, &gHidden, &gDead, &gSightOnly};
    for (size_t i = 0; i < 4; ++i) {
        lists[i]->head = mapLists[i].head;
        lists[i]->tail = mapLists[i].tail;
    }
    gPlayerHeads = playerHeads;
}
