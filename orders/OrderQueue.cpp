// The order node pool, the per-unit queues and the operations that move
// orders through them.
#include "orders/OrderQueue.h"
#include "objects/UnitServices.h"

#include "kavel/core/KHooks.h"

#include "kavel/core/KByteStream.h"
#include "objects/ObjectList.h"
#include "objects/SpriteLink.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "shell/gamedata.h"
#include "state/MatchShared.h"
#include "state/OrderIds.h"
#include "state/Terrain.h"

#include "host/HostAssert.h"
#include <array>
#include <vector>

// A node's place in this array is its identity in a saved match, where links are written as array
// index plus one. The nodes must not be moved.
std::array<TORDERNODE, kOrderNodeCount> OrderNodePool;
// Uses the same prev and next links as the units' queues, so a node can be in the free list or in
// one queue, but not in both.
ObjectList<TORDERNODE> OrderNodeFreeList;
// Kept in step by AllocOrderNode and FreeOrderNode, and worked out anew from the free list on
// loading. Queued commands are refused on the strength of it.
int32_t OrderNodesInUse = 0;
TTARGET OrderCommandExtra;
TORDERTARGETING OrderTargeting;

namespace {

// Null entries are allowed, so each call below is preceded by a test of its entry.
OrderQueueHooks gHooks;

constexpr uint16_t kNoButtonIcon = 0xFFFF;
constexpr uint16_t kTargetingButtonSet = 229;
constexpr uint16_t kNoButtonSet = 228;
constexpr uint16_t kTargetingWordActive = 2;
constexpr uint32_t kTargetingPromptString = 63; // of "rez\\network.tbl"

// Unit type flags read by the target checks.
constexpr uint32_t kTypeRepairable = 0x40000000;
constexpr uint32_t kTypeHealable = 0x10000;

// Current orders during which a queued command runs at once.
bool RunsQueuedCommandsAtOnce(uint8_t order) {
    // OrderFromCommand treats a queued command given during one of these orders as an ordinary
    // one, so the unit does not wait behind an order of this kind.
    return order == 2 || order == 3 || order == kOrderNothing || order == 93 || order == 152 || order == 175;
}

// TakeNodeFor and RemoveOrder must both use this test; if they differed, queuedOrderCount would
// drift away from the queue.
bool IsCountedOrder(uint8_t order) {
    return OrderTypeButtonIcon[order] != kNoButtonIcon;
}

OrderPoint SpritePosition(const CUnit* unit) {
    return {SpriteX(*unit), SpriteY(*unit)};
}

OrderPoint TargetPosition(const CUnit* target) {
    return target ? SpritePosition(target) : OrderPoint{};
}

TTARGET MakeTarget(OrderPoint point, CUnit* unit) {
    TTARGET target;
    target.x = point.x;
    target.y = point.y;
    target.unit = unit;
    return target;
}

void ShowRefusal(uint16_t stringId, uint8_t player) {
    if (!gHooks.showStatusTextIfLocal)
        return;
    // A missing string table or a missing entry gives an empty text, so the hook is never handed a
    // null pointer.
    const char* text = StatTxtTable ? StringTableEntry(StatTxtTable, stringId) : "";
    gHooks.showStatusTextIfLocal(text ? text : "", player);
}

void FreeOrderNode(TORDERNODE* node) {
    --OrderNodesInUse;
    // Only the links are cleared. The order id, unit type and target stay readable until the node
    // is allocated again, and BeginNextOrder relies on that.
    node->prev = nullptr;
    node->next = nullptr;
    OrderNodeFreeList.InsertAfterHead(node);
}

// A new node for the unit's queue, counted when its order has an icon; null
// (with the owner told) when the pool is empty.
TORDERNODE* TakeNodeFor(CUnit* unit, uint16_t unitType, uint8_t orderId, OrderPoint point,
                        CUnit* targetUnit) {
    TORDERNODE* node = AllocOrderNode(orderId, unitType, MakeTarget(point, targetUnit));
    if (!node) {
        ShowRefusal(kTextNoOrderNodes, unit->owner);
        return nullptr;
    }
    // Counted only once a node has been obtained, so a failed allocation leaves the count as it
    // was.
    if (IsCountedOrder(orderId))
        ++unit->queuedOrderCount;
    return node;
}

void IssueOrder(CUnit* unit, uint8_t orderId, OrderPoint point, CUnit* targetUnit, uint16_t unitType) {
    // The bit stays set while a locked unit holds the order back; BeginOrder clears it when an
    // order really starts.
    unit->orderFlags |= 0x1;
    // Replacing removes interruptible orders from the tail only. With A uninterruptible and B
    // interruptible queued, issuing C drops B and leaves A, C; the call below then starts A, and C
    // waits behind it.
    QueueOrder(true, unit, orderId, point, targetUnit, unitType);
    BeginNextOrder(unit);
}

// A buried computer-player unit must leave the ground before most orders.
bool MustUnburrowFirst(const CUnit* unit) {
    const TORDERNODE* head = unit->orderQueueHead;
    // Only units with a computer player's record are brought up automatically.
    if (!head || !unit->aiRecord || !(unit->statusFlags & kUnitBurrowed))
        return false;
    const uint8_t order = head->orderId;
    // The unburrow order has to be exempt: once it is at the head, the next BeginNextOrder must
    // start it and not ask for another one in front.
    if (order == kOrderDie || order == kOrderComputerIdle || order == kOrderBurrowed ||
        order == kOrderUnburrow)
        return false;
    if (unit->unitType == 13)
        return false;
    // Type 103 may begin orders 11 and 2 while buried; any other order not exempted above makes it
    // unburrow first.
    return !(unit->unitType == 103 && (order == 11 || order == 2));
}

// The locks of an uninterruptible order or an action animation let only the
// death order through.
bool MayBeginNextOrder(const CUnit* unit) {
    // Under either lock only a death order at the very head gets through. One further back in the
    // queue does not lift the lock.
    if (unit->statusFlags & (kUnitUninterruptible | kUnitActionAnimation))
        return unit->orderQueueHead && unit->orderQueueHead->orderId == kOrderDie;
    return unit->orderQueueHead != nullptr;
}

// The order the subunit takes for its parent's order; kNoOrder for none.
uint8_t SubunitOrderFor(const CUnit* unit, const CUnit* subunit, uint8_t order) {
    // The tests run in this order, so when a type uses one id both for idling and for attacking,
    // the idle reading wins. Each match is translated into the subunit type's own order, since the
    // two types may use different ids.
    if (order == UnitTypeIdleOrder[unit->unitType])
        return UnitTypeIdleOrder[subunit->unitType];
    if (order == UnitTypeAttackOrder[unit->unitType])
        return UnitTypeAttackOrder[subunit->unitType];
    if (order == UnitTypeAltOrder[unit->unitType])
        return UnitTypeAltOrder[subunit->unitType];
    return OrderTypeInheritedBySubunit[order] ? order : kNoOrder;
}

void PassOrderToSubunit(CUnit* unit, uint8_t order, uint16_t unitType, OrderPoint point, CUnit* target) {
    // BeginOrder runs for the subunit too and comes back here; this return ends the chain.
    if (UnitTypeFlags[unit->unitType] & kTypeSubunit)
        return;
    CUnit* subunit = unit->subunit;
    if (!subunit || !(UnitTypeFlags[subunit->unitType] & kTypeSubunit))
        return;
    const uint8_t subOrder = SubunitOrderFor(unit, subunit, order);
    if (subOrder == kNoOrder)
        return;
    // With a target the unit type is not passed on. Either way the order is issued, not queued, so
    // the subunit's interruptible queued orders are dropped.
    if (target)
        IssueOrderWithTarget(subunit, subOrder, point, target);
    else
        IssueOrderAtPointWithType(subunit, subOrder, unitType, point.x, point.y);
}

bool IsPointInsideMap(OrderPoint point) {
    // The far edges are exclusive: on a map 4096 pixels wide x may be 4095 but not 4096.
    return point.x >= 0 && point.y >= 0 && uint32_t(point.x) < MapPixelWidth &&
           uint32_t(point.y) < MapPixelHeight;
}

bool IsLiveTarget(const CUnit* target) {
    // Null passes, because a command may have no target unit. Otherwise the pointer is turned into
    // an id and looked up again, which fails unless the unit is still the live one under that id.
    return target == nullptr || (UnitIndex(target) != 0 && IdToLiveUnit(UnitToId(target)) == target);
}

} // namespace

OrderQueueHooks SetOrderQueueHooks(const OrderQueueHooks& hooks) {
    return KReplaceHooks(gHooks, hooks);
}

const OrderQueueHooks& OrderQueueHooksInUse() {
    return gHooks;
}

// ---------------------------------------------------------------------------
// Pool

void InstallOrderQueueServices() {
    // Starts from the table in use, so services installed by others are kept.
    UnitServices services = Services();
    services.issueImmediateOrder = IssueImmediateOrder;
    // The lambdas adapt the argument order. Replacing is off here, yet QueueOrder still drops
    // orders of the same id at the tail.
    services.queueOrder = [](CUnit* unit, uint8_t order) { QueueBareOrder(order, unit, false); };
    services.beginNextOrder = BeginNextOrder;
    services.endOrderTargeting = EndOrderTargeting;
    services.headOrder = HeadQueuedOrder;
    services.tailOrder = TailQueuedOrder;
    // RemoveOrder asserts a node, so an empty queue is filtered out first.
    services.removeHeadOrder = [](CUnit* unit) {
        if (unit->orderQueueHead)
            RemoveOrder(unit->orderQueueHead, unit);
    };
    services.removeTailOrder = [](CUnit* unit) {
        if (unit->orderQueueTail)
            RemoveOrder(unit->orderQueueTail, unit);
    };
    services.removeOrdersTargeting = RemoveOrdersTargeting;
    services.insertOrderAtHead = [](CUnit* unit, uint8_t order) { QueueOrderFront(order, unit); };
    services.stopMoving = StopMoving;
    SetUnitServices(services);
}

uint8_t HeadQueuedOrder(const CUnit* unit) {
    // An empty queue reads as kNoOrder, so callers can compare ids without testing for a node.
    return unit->orderQueueHead ? unit->orderQueueHead->orderId : kNoOrder;
}

uint8_t TailQueuedOrder(const CUnit* unit) {
    return unit->orderQueueTail ? unit->orderQueueTail->orderId : kNoOrder;
}

void InitOrderNodes() {
    // All nodes become free whatever queue they were in. The units' own head and tail pointers are
    // not touched, so they must not be used with the old nodes afterwards.
    OrderNodeFreeList = {};
    for (TORDERNODE& node : OrderNodePool) {
        node = TORDERNODE{};
        node.unitType = 0;
        OrderNodeFreeList.InsertAfterHead(&node);
    }
    OrderNodesInUse = 0;
    // Read, changed in one entry and written back, so the other pool hooks survive.
    UnitPoolHooks pool = UnitPoolHooksInUse();
    pool.removeQueuedOrders = RemoveAllQueuedOrders;
    SetUnitPoolHooks(pool);
}

TORDERNODE* AllocOrderNode(uint8_t orderId, uint16_t unitType, TTARGET target) {
    // The node returned is in no queue yet and is not counted for any unit. The caller must link
    // it, or it is lost to the pool.
    TORDERNODE* node = OrderNodeFreeList.head;
    if (!node)
        return nullptr;
    OrderNodeFreeList.Unlink(node);
    node->orderId = orderId;
    node->unitType = unitType;
    node->target = target;
    ++OrderNodesInUse;
    return node;
}

uint32_t OrderNodeToIndex(const TORDERNODE* node) {
    // Null and pointers outside the pool give 0. The first slot gives 1, so 0 is free to mean no
    // node in a saved match.
    if (node < OrderNodePool.data() || node >= OrderNodePool.data() + kOrderNodeCount)
        return 0;
    return uint32_t(node - OrderNodePool.data()) + 1;
}

TORDERNODE* OrderNodeFromIndex(uint32_t index) {
    // The inverse of OrderNodeToIndex: 1 gives the first slot; 0 and numbers beyond the pool give
    // null.
    return index >= 1 && index <= kOrderNodeCount ? &OrderNodePool[index - 1] : nullptr;
}

// ---------------------------------------------------------------------------
// Removing

TORDERNODE* RemoveOrder(TORDERNODE* node, CUnit* unit) {
    KAVEL_ASSERT(node && unit);
    // The test against 0 keeps the count from wrapping below zero.
    if (IsCountedOrder(node->orderId) && unit->queuedOrderCount > 0)
        --unit->queuedOrderCount;
    // The ends of the queue and the neighbours are mended while the node's links are still intact;
    // FreeOrderNode clears them.
    if (unit->orderQueueHead == node)
        unit->orderQueueHead = node->next;
    if (unit->orderQueueTail == node)
        unit->orderQueueTail = node->prev;
    if (node->prev)
        node->prev->next = node->next;
    if (node->next)
        node->next->prev = node->prev;
    FreeOrderNode(node);
    // The node returned is already free. Its contents may be read only until the next allocation
    // reuses it.
    return node;
}

TORDERNODE* RemoveQueuedOrderById(CUnit* unit, uint8_t orderId) {
    for (TORDERNODE* node = unit->orderQueueHead; node; node = node->next) {
        // Only the first match from the head is removed. Returning at once also means that the
        // freed node's cleared links are not followed.
        if (node->orderId == orderId)
            return RemoveOrder(node, unit);
    }
    return nullptr;
}

void RemoveOrdersTargeting(CUnit* unit, const CUnit* target) {
    for (TORDERNODE* node = unit->orderQueueHead; node;) {
        TORDERNODE* const next = node->next; // the removed node goes back to the free list
        // Compares the pointer alone, so a null target would remove the orders that have no target
        // unit.
        if (node->target.unit == target)
            RemoveOrder(node, unit);
        node = next;
    }
}

void RemoveAllQueuedOrders(CUnit* unit) {
    while (unit->orderQueueHead)
        RemoveOrder(unit->orderQueueHead, unit);
}

// ---------------------------------------------------------------------------
// Inserting

TORDERNODE* InsertOrderBefore(uint16_t unitType, uint8_t orderId, TORDERNODE* beforeNode, CUnit* unit,
                              OrderPoint point, CUnit* targetUnit) {
    KAVEL_ASSERT(beforeNode && unit);
    // This limit holds only for computer-controlled units, and InsertOrderAfter has no such limit.
    // A null result therefore means either that the queue is too long or that the pool is empty.
    if (unit->aiRecord && unit->queuedOrderCount > kMaxQueuedOrders)
        return nullptr;
    TORDERNODE* node = TakeNodeFor(unit, unitType, orderId, point, targetUnit);
    if (!node)
        return nullptr;
    // The queue's tail needs no change, because the new node always stands before an existing one.
    InsertNodeBefore(node, unit->orderQueueHead, beforeNode);
    return node;
}

TORDERNODE* InsertOrderAfter(uint16_t unitType, uint8_t orderId, TORDERNODE* afterNode, CUnit* unit,
                             OrderPoint point, CUnit* targetUnit) {
    KAVEL_ASSERT(unit);
    TORDERNODE* node = TakeNodeFor(unit, unitType, orderId, point, targetUnit);
    if (!node)
        return nullptr;
    // No node given means append.
    if (!afterNode)
        afterNode = unit->orderQueueTail;
    if (!afterNode) {
        unit->orderQueueHead = node;
        unit->orderQueueTail = node;
        return node;
    }
    node->prev = afterNode;
    // The old successor is taken over before afterNode's own link is overwritten below; the other
    // way round the rest of the queue would be lost.
    node->next = afterNode->next;
    if (afterNode->next)
        afterNode->next->prev = node;
    afterNode->next = node;
    // Without this the next append would go in before the new last node.
    if (unit->orderQueueTail == afterNode)
        unit->orderQueueTail = node;
    return node;
}

TORDERNODE* InsertBareOrderBefore(uint8_t orderId, TORDERNODE* beforeNode, CUnit* unit) {
    return InsertOrderBefore(kNoUnitType, orderId, beforeNode, unit, {}, nullptr);
}

TORDERNODE* InsertOrderBeforeAtPoint(uint8_t orderId, TORDERNODE* beforeNode, CUnit* unit, int16_t x,
                                     int16_t y) {
    return InsertOrderBefore(kNoUnitType, orderId, beforeNode, unit, {x, y}, nullptr);
}

TORDERNODE* InsertOrderBeforeWithTarget(uint8_t orderId, TORDERNODE* beforeNode, CUnit* unit,
                                        OrderPoint point, CUnit* targetUnit) {
    return InsertOrderBefore(kNoUnitType, orderId, beforeNode, unit, point, targetUnit);
}

TORDERNODE* InsertOrderBeforeAtUnit(CUnit* targetUnit, uint8_t orderId, TORDERNODE* beforeNode, CUnit* unit) {
    // The target's position is read straight away, so null is not allowed here.
    // InsertOrderAfterAtUnit accepts null and then uses a default point.
    KAVEL_ASSERT(targetUnit);
    return InsertOrderBefore(kNoUnitType, orderId, beforeNode, unit, SpritePosition(targetUnit), targetUnit);
}

TORDERNODE* InsertBareOrderAfter(uint8_t orderId, TORDERNODE* afterNode, CUnit* unit) {
    return InsertOrderAfter(kNoUnitType, orderId, afterNode, unit, {}, nullptr);
}

TORDERNODE* InsertOrderAfterAtPoint(uint8_t orderId, TORDERNODE* afterNode, CUnit* unit, int16_t x,
                                    int16_t y) {
    return InsertOrderAfter(kNoUnitType, orderId, afterNode, unit, {x, y}, nullptr);
}

TORDERNODE* InsertOrderAfterAtUnit(CUnit* targetUnit, uint8_t orderId, TORDERNODE* afterNode, CUnit* unit) {
    return InsertOrderAfter(kNoUnitType, orderId, afterNode, unit, TargetPosition(targetUnit), targetUnit);
}

TORDERNODE* QueueOrderFrontWithTarget(uint8_t orderId, CUnit* unit, OrderPoint point, CUnit* targetUnit) {
    // An empty queue has no node to insert before, so the order is appended instead, which gives
    // the same result. Only the first branch is subject to the length limit for
    // computer-controlled units.
    if (unit->orderQueueHead)
        return InsertOrderBefore(kNoUnitType, orderId, unit->orderQueueHead, unit, point, targetUnit);
    return InsertOrderAfter(kNoUnitType, orderId, nullptr, unit, point, targetUnit);
}

TORDERNODE* QueueOrderFront(uint8_t orderId, CUnit* unit) {
    return QueueOrderFrontWithTarget(orderId, unit, {}, nullptr);
}

TORDERNODE* QueueOrderFrontAtPoint(uint8_t orderId, int16_t x, int16_t y, CUnit* unit) {
    return QueueOrderFrontWithTarget(orderId, unit, {x, y}, nullptr);
}

TORDERNODE* QueueOrderFrontAtUnit(CUnit* targetUnit, CUnit* unit, uint8_t orderId) {
    KAVEL_ASSERT(targetUnit);
    return QueueOrderFrontWithTarget(orderId, unit, SpritePosition(targetUnit), targetUnit);
}

// ---------------------------------------------------------------------------
// Appending with trimming, issuing

void QueueOrder(bool replace, CUnit* unit, uint8_t orderId, OrderPoint point, CUnit* targetUnit,
                uint16_t unitType) {
    // A dying unit takes no further orders, so nothing can displace its death.
    if (unit->orderId == kOrderDie)
        return;
    // Works back from the tail and stops at the first order that must stay. Appending an attack
    // without replacing to move, attack, attack drops both attacks and leaves move, attack.
    while (TORDERNODE* tail = unit->orderQueueTail) {
        const bool drops = (replace && OrderTypeInterruptible[tail->orderId]) || tail->orderId == orderId;
        if (!drops)
            break;
        RemoveOrder(tail, unit);
    }
    if (orderId != kOrderInterrupting) {
        InsertOrderAfter(unitType, orderId, nullptr, unit, point, targetUnit);
        return;
    }
    // The interrupted order waits behind the interrupting one.
    const OrderPoint current{unit->orderTarget.x, unit->orderTarget.y};
    // The current order goes to the front with its target and unit type, and the interrupting one
    // is then put before it. With A running and B queued, the queue becomes interrupting order, A,
    // B.
    if (unit->orderQueueHead)
        InsertOrderBefore(unit->orderUnitType, unit->orderId, unit->orderQueueHead, unit, current,
                          unit->orderTarget.unit);
    else
        InsertOrderAfter(unit->orderUnitType, unit->orderId, nullptr, unit, current, unit->orderTarget.unit);
    // The head can be null here only when the queue was empty and no node was left for the current
    // order.
    if (unit->orderQueueHead)
        InsertOrderBefore(kNoUnitType, orderId, unit->orderQueueHead, unit, point, targetUnit);
    // Unlocked first, as otherwise OrderDone could not start the interrupting order while the
    // current one is uninterruptible.
    unit->statusFlags &= ~kUnitUninterruptible;
    OrderDone(unit);
}

void QueueOrderAtPoint(CUnit* unit, uint8_t orderId, int16_t x, int16_t y, bool replace) {
    QueueOrder(replace, unit, orderId, {x, y}, nullptr, kNoUnitType);
}

void QueueOrderWithTarget(CUnit* unit, uint8_t orderId, OrderPoint point, CUnit* targetUnit, bool replace) {
    QueueOrder(replace, unit, orderId, point, targetUnit, kNoUnitType);
}

void QueueOrderAtUnit(CUnit* targetUnit, CUnit* unit, uint8_t orderId, bool replace) {
    // A null target is allowed and gives an order without a unit at the default point.
    QueueOrder(replace, unit, orderId, TargetPosition(targetUnit), targetUnit, kNoUnitType);
}

void QueueBareOrder(uint8_t orderId, CUnit* unit, bool replace) {
    QueueOrder(replace, unit, orderId, {}, nullptr, kNoUnitType);
}

void IssueImmediateOrder(CUnit* unit, uint8_t orderId) {
    // The order starts now only if the unit is not locked; otherwise it stays in the queue.
    IssueOrder(unit, orderId, {}, nullptr, kNoUnitType);
}

void IssueOrderAtPoint(CUnit* unit, uint8_t orderId, int16_t x, int16_t y) {
    IssueOrder(unit, orderId, {x, y}, nullptr, kNoUnitType);
}

void IssueOrderTargetingUnit(CUnit* targetUnit, CUnit* unit, uint8_t orderId) {
    IssueOrder(unit, orderId, TargetPosition(targetUnit), targetUnit, kNoUnitType);
}

void IssueOrderWithTarget(CUnit* unit, uint8_t orderId, OrderPoint point, CUnit* targetUnit) {
    IssueOrder(unit, orderId, point, targetUnit, kNoUnitType);
}

void IssueOrderAtPointWithType(CUnit* unit, uint8_t orderId, uint16_t unitType, int16_t x, int16_t y) {
    IssueOrder(unit, orderId, {x, y}, nullptr, unitType);
}

void IssueOrderWithTargetAndType(CUnit* unit, uint8_t orderId, OrderPoint point, CUnit* targetUnit,
                                 uint16_t unitType) {
    IssueOrder(unit, orderId, point, targetUnit, unitType);
}

// ---------------------------------------------------------------------------
// Order flow

void SetOrder(CUnit* unit, uint8_t orderId, CUnit* target) {
    // Writes the order fields only. Timers, locks and the subunit are left to BeginOrder, so a
    // direct call changes the order without restarting any of them.
    unit->orderId = orderId;
    unit->orderTarget.unit = target;
    // The position is copied as it is now; the stored point does not follow the target by itself.
    const OrderPoint at = TargetPosition(target);
    unit->orderTarget.x = at.x;
    unit->orderTarget.y = at.y;
    unit->orderState = 0;
    unit->orderUnitType = kNoUnitType;
}

void BeginNextOrder(CUnit* unit) {
    if (MustUnburrowFirst(unit)) {
        // The order that was due stays queued behind the unburrowing and starts after it.
        InsertOrderBeforeAtPoint(kOrderUnburrow, unit->orderQueueHead, unit, SpriteX(*unit), SpriteY(*unit));
        // The lock has to go before OrderDone, or the unburrow order would be refused by
        // MayBeginNextOrder.
        unit->statusFlags &= ~kUnitUninterruptible;
        OrderDone(unit);
        return;
    }
    if (!MayBeginNextOrder(unit))
        return;
    // The node is back in the free list here, but its fields still hold. They are copied into the
    // arguments before BeginOrder runs, so it no longer matters if a later allocation reuses the
    // node.
    const TORDERNODE* node = RemoveOrder(unit->orderQueueHead, unit);
    BeginOrder(unit, node->orderId, node->unitType, OrderPoint{node->target.x, node->target.y},
               node->target.unit);
}

void BeginOrder(CUnit* unit, uint8_t order, uint16_t unitType, OrderPoint point, CUnit* target) {
    // Zero lets the timed stage of the dispatch run at the next chance instead of after the old
    // order's countdown.
    unit->orderTickTimer = 0;
    unit->moveRetryTimer = 0;
    unit->orderFlags &= uint8_t(~0x1);
    // The old order's lock is dropped first and set again below only when the new order is
    // uninterruptible.
    unit->statusFlags &= ~(0x8u | kUnitUninterruptible | kUnitAutoTarget);
    if (!OrderTypeInterruptible[order])
        unit->statusFlags |= kUnitUninterruptible;
    if (target) {
        // With a target unit, the point and unit type passed in are ignored: SetOrder takes the
        // target's present position and kNoUnitType.
        SetOrder(unit, order, target);
    } else {
        unit->orderState = 0;
        unit->orderTarget.x = point.x;
        unit->orderTarget.y = point.y;
        unit->orderUnitType = unitType;
        unit->orderTarget.unit = nullptr;
        unit->orderId = order;
    }
    // Units without a computer player's record forget their provoker with each new order; the
    // others keep it.
    if (!unit->aiRecord)
        unit->provokerUnit = nullptr;
    // Called before the flag is cleared, so the hook can still see that an action animation was
    // running.
    if (gHooks.endActionAnimation)
        gHooks.endActionAnimation(unit);
    unit->statusFlags &= ~kUnitActionAnimation;
    // Comes last, when the parent's own order is fully in place.
    PassOrderToSubunit(unit, order, unitType, point, target);
}

void OrderDone(CUnit* unit) {
    // This function lifts no lock itself. On a unit that is still locked, the queued order, or the
    // idle order issued below, stays in the queue until the lock is gone; callers that must go on
    // at once clear the lock first.
    if (unit->orderQueueHead) {
        unit->orderFlags |= 0x1;
        BeginNextOrder(unit);
        return;
    }
    const uint8_t idle = unit->aiRecord ? uint8_t(kOrderComputerIdle) : UnitTypeIdleOrder[unit->unitType];
    IssueImmediateOrder(unit, idle);
}

// ---------------------------------------------------------------------------
// Commands

bool OrderFromCommand(int16_t y, int16_t x, uint16_t unitType, CUnit* unit, uint8_t targetKind, bool queued,
                      uint8_t orderId, CUnit* targetUnit, OrderPoint extraPoint, CUnit* extraUnit) {
    // False means a malformed command. A sound command that is refused for lack of room returns
    // true, and the owner is told why.
    if (!unit || orderId >= kOrderTypeCount || unitType > kNoUnitType ||
        targetKind >= uint8_t(OrderTargetKind::Count))
        return false;
    const OrderTargetKind kind = OrderTargetKind(targetKind);
    // A null unit passes this check, so the command then runs without a target unit.
    if (kind == OrderTargetKind::Unit && !IsLiveTarget(targetUnit))
        return false;
    if ((kind == OrderTargetKind::PointWithType || kind == OrderTargetKind::Point) &&
        !IsPointInsideMap({x, y}))
        return false;
    // The separate extra point and unit are checked for this kind; x, y and targetUnit are not
    // looked at.
    if (kind == OrderTargetKind::Extra && (!IsLiveTarget(extraUnit) || !IsPointInsideMap(extraPoint)))
        return false;

    // A command meant for the queue still runs at once when its order cannot be queued or when the
    // current order is one that need not be waited for.
    if (!queued || !OrderTypeQueueable[orderId] || RunsQueuedCommandsAtOnce(unit->orderId)) {
        switch (kind) {
            case OrderTargetKind::None:
                IssueImmediateOrder(unit, orderId);
                break;
            case OrderTargetKind::Unit:
                IssueOrderTargetingUnit(targetUnit, unit, orderId);
                break;
            case OrderTargetKind::PointWithType:
                IssueOrderAtPointWithType(unit, orderId, unitType, x, y);
                break;
            case OrderTargetKind::Point:
                IssueOrderAtPoint(unit, orderId, x, y);
                break;
            case OrderTargetKind::Extra:
                IssueOrderWithTargetAndType(unit, orderId, extraPoint, extraUnit, kNoUnitType);
                break;
            case OrderTargetKind::Count:
                break;
        }
        return true;
    }
    // Refuses once the count has reached kMaxQueuedOrders. Only orders with a button icon are
    // counted, so the queue itself may be longer.
    if (unit->queuedOrderCount > kMaxQueuedOrders - 1) {
        ShowRefusal(kTextQueueFull, unit->owner);
        return true;
    }
    // Counts nodes over all units and players, so one unit with a short queue can be refused too.
    if (OrderNodesInUse > kCommandNodeLimit - 1) {
        ShowRefusal(kTextTooManyOrders, unit->owner);
        return true;
    }
    // Nodes are appended directly and not through QueueOrder, which would drop an order of the
    // same id at the tail. That is what lets several moves stand in a row.
    switch (kind) {
        case OrderTargetKind::None:
            InsertOrderAfter(kNoUnitType, orderId, nullptr, unit, {}, nullptr);
            break;
        case OrderTargetKind::Unit:
            InsertOrderAfter(kNoUnitType, orderId, nullptr, unit, TargetPosition(targetUnit), targetUnit);
            break;
        case OrderTargetKind::PointWithType:
            InsertOrderAfter(unitType, orderId, nullptr, unit, {x, y}, nullptr);
            break;
        case OrderTargetKind::Point:
            InsertOrderAfter(kNoUnitType, orderId, nullptr, unit, {x, y}, nullptr);
            break;
        case OrderTargetKind::Extra:
            InsertOrderAfter(kNoUnitType, orderId, nullptr, unit, extraPoint, extraUnit);
            break;
        case OrderTargetKind::Count:
            break;
    }
    return true;
}

bool OrderFromCommandAtPoint(uint8_t orderId, uint16_t unitType, CUnit* unit, bool queued, int16_t x,
                             int16_t y) {
    // OrderFromCommand takes y before x.
    return OrderFromCommand(y, x, unitType, unit, uint8_t(OrderTargetKind::PointWithType), queued, orderId,
                            nullptr, {OrderCommandExtra.x, OrderCommandExtra.y}, OrderCommandExtra.unit);
}

bool OrderFromCommandAtUnit(CUnit* targetUnit, CUnit* unit, bool queued, uint8_t orderId) {
    // The zero coordinates are not read for this kind; the point comes from the target's sprite.
    return OrderFromCommand(0, 0, kNoUnitType, unit, uint8_t(OrderTargetKind::Unit), queued, orderId,
                            targetUnit, {OrderCommandExtra.x, OrderCommandExtra.y}, OrderCommandExtra.unit);
}

CUnit* CommandTargetUnit(uint16_t unitId) {
    // Zero means no target. Null is also the answer for an id whose unit is no longer live, so
    // callers cannot tell the two apart.
    return unitId == 0 ? nullptr : IdToLiveUnit(unitId);
}

// ---------------------------------------------------------------------------
// Target checks

namespace {

uint32_t Refuse(uint16_t* outMessage, uint16_t message) {
    // Callers that need only the verdict may pass null for the message.
    if (outMessage)
        *outMessage = message;
    return 0;
}

bool CanLoad(const CUnit* transport, const CUnit* unit) {
    // Without the hook nothing can be loaded, so CheckLoadTarget refuses.
    return gHooks.canLoadUnit && gHooks.canLoadUnit(transport, unit);
}

bool IsDamaged(const CUnit* unit) {
    return uint32_t(unit->hitPoints) < UnitTypeHitPoints[unit->unitType];
}

uint32_t CheckRepairTarget(const CUnit* target, uint16_t* outMessage) {
    if (!target || GetUnitRace(target) != 1)
        return Refuse(outMessage, 884);
    // All three faults give the same message: a type that cannot be repaired, an unfinished unit
    // and an undamaged one.
    if (!(UnitTypeFlags[target->unitType] & kTypeRepairable) || !(target->statusFlags & kUnitCompleted) ||
        !IsDamaged(target))
        return Refuse(outMessage, 883);
    return 1;
}

uint32_t CheckGatherTarget(const CUnit* unit, const CUnit* target, uint16_t* outMessage) {
    // No unit under the target point is not a fault here.
    if (!target)
        return 1;
    // The message depends on the gatherer's race: race 0 gives 893, race 1 gives 894 and race 2
    // gives 895.
    if (target->unitType == 188)
        return Refuse(outMessage, uint16_t(893 + GetUnitRace(unit)));
    if (target->unitType >= 176 && target->unitType <= 178)
        return 1;
    // Containers are accepted only from the same owner, whereas types 176 to 178 above are
    // accepted whoever owns them.
    if (UnitTypeFlags[target->unitType] & kTypeResourceContainer)
        return target->owner == unit->owner ? 1 : Refuse(outMessage, 896);
    return Refuse(outMessage, 892);
}

uint32_t CheckLoadTarget(const CUnit* unit, const CUnit* target, uint16_t* outMessage) {
    if (!target || target->owner != unit->owner)
        return Refuse(outMessage, 890);
    if (CanLoad(unit, target))
        return 1;
    // Tells a lack of room from a unit that could never fit. A unit of size 2 refused by a
    // transport of capacity 8 gives 891; one of size 4 against capacity 2 gives 890.
    const bool wouldFitEmpty =
        UnitTypeTransportSize[target->unitType] <= UnitTypeTransportCapacity[unit->unitType];
    return Refuse(outMessage, wouldFitEmpty ? 891 : 890);
}

uint32_t CheckHealTarget(const CUnit* unit, const CUnit* target, uint16_t* outMessage) {
    if (!target)
        return 1;
    // Refused without writing a message, so outMessage keeps what the caller put there. With no
    // hook installed the technology is not checked.
    if (gHooks.canUseTech && !gHooks.canUseTech(unit, 34, unit->owner))
        return 0;
    if ((target->statusFlags & (kUnitGroundedBuilding | kUnitAirborne)) ||
        !(UnitTypeFlags[target->unitType] & kTypeHealable) || !IsDamaged(target))
        return Refuse(outMessage, 1325);
    return 1;
}

} // namespace

uint32_t CheckOrderTarget(uint8_t orderId, const CUnit* unit, const CUnit* target, uint16_t* outMessage) {
    switch (orderId) {
        case 34:
            return CheckRepairTarget(target, outMessage);
        case 79:
            return CheckGatherTarget(unit, target, outMessage);
        case 94:
            return CheckLoadTarget(unit, target, outMessage);
        case 177:
            return CheckHealTarget(unit, target, outMessage);
        // Orders without a check of their own accept any target, null included.
        default:
            return 1;
    }
}

uint32_t CheckOrderTargetType(const CUnit* unit, uint8_t orderId, uint16_t targetType, uint16_t* outMessage) {
    // Only the type is known for a fogged target, so ownership, damage and completion are not
    // tested as they are in CheckRepairTarget. Types 106 to 127 pass.
    if (orderId == kOrderRepairAtFoggedTarget)
        return targetType >= 106 && targetType <= 127 ? 1 : Refuse(outMessage, 884);
    if (orderId != kOrderHarvestAtFoggedTarget)
        return 1;
    if (targetType == 188)
        return Refuse(outMessage, uint16_t(893 + GetUnitRace(unit)));
    // Besides types 176 to 178, only the extractor that belongs to the unit's own race is
    // accepted.
    if ((targetType >= 176 && targetType <= 178) || IsRaceExtractorType(unit, targetType))
        return 1;
    return Refuse(outMessage, 892);
}

bool IsRaceExtractorType(const CUnit* unit, uint16_t type) {
    static constexpr std::array<uint16_t, 3> kExtractorOfRace = {149, 110, 157};
    const uint8_t race = InterfaceRaceOfType(unit->unitType);
    // The race is the index: 0 pairs with 149, 1 with 110 and 2 with 157. A race of 3 or more
    // matches nothing.
    return race < kExtractorOfRace.size() && type == kExtractorOfRace[race];
}

// ---------------------------------------------------------------------------
// Target selection, secondary orders, subunit animation

void BeginOrderTargeting(uint8_t orderId, uint8_t second, uint8_t third) {
    // The last value sets the active mark; the three ids are kept for the command given when a
    // target is picked.
    OrderTargeting = {orderId, second, third, 1};
    const char* prompt =
        NetworkStringTable ? StringTableEntry(NetworkStringTable, kTargetingPromptString) : "";
    if (gHooks.setTextBoxText)
        gHooks.setTextBoxText(prompt ? prompt : "");
    if (gHooks.setDefaultInputMode)
        gHooks.setDefaultInputMode();
    if (gHooks.setTargetingWord)
        gHooks.setTargetingWord(kTargetingWordActive);
    if (gHooks.setModeButtonSet)
        gHooks.setModeButtonSet(kTargetingButtonSet);
    if (gHooks.refreshCommandCard)
        gHooks.refreshCommandCard(kTargetingButtonSet);
}

void EndOrderTargeting() {
    // Only the active mark is cleared. The three ids keep their old values, so they mean something
    // only while the mark is set.
    OrderTargeting.active = 0;
    if (gHooks.setTextBoxText)
        gHooks.setTextBoxText(nullptr);
    if (gHooks.setDefaultInputMode)
        gHooks.setDefaultInputMode();
    if (gHooks.setTargetingWord)
        gHooks.setTargetingWord(0);
    if (gHooks.setModeButtonSet)
        gHooks.setModeButtonSet(kNoButtonSet);
    if (gHooks.refreshCommandCard)
        gHooks.refreshCommandCard(kNoButtonSet);
}

// Starts the order afresh even when the unit already has it, and drops the link to the unit being
// built without doing anything to that unit.
void ResetSecondaryOrder(CUnit* unit, uint8_t orderId) {
    unit->secondaryOrderId = orderId;
    unit->secondaryOrderState = 0;
    unit->secondaryOrderX = 0;
    unit->secondaryOrderY = 0;
    unit->buildUnit = nullptr;
}

void SetSecondaryOrder(CUnit* unit, uint8_t orderId) {
    // Asking for the order already running must not reset its state or lose buildUnit.
    if (unit->secondaryOrderId != orderId)
        ResetSecondaryOrder(unit, orderId);
}

void PlaySubunitAnimation(CUnit* unit, uint8_t animation) {
    CUnit* subunit = unit->subunit;
    if (!subunit)
        return;
    // The script unit is switched to the subunit for the animation and afterwards set to the
    // parent, not to whatever was set before. Callers should expect the parent to be current on
    // return.
    if (gHooks.setIscriptUnit)
        gHooks.setIscriptUnit(subunit);
    PlaySpriteAnimation(subunit->sprite, animation);
    if (gHooks.setIscriptUnit)
        gHooks.setIscriptUnit(unit);
}

// ---------------------------------------------------------------------------
// Saved form

void WriteOrderNodeBlock(uint8_t* out) {
    KByteWriter writer(out, kOrderNodeBlockBytes);
    // All nodes are written in array order, free ones included, 20 bytes each. Pointers become
    // slot numbers and unit ids, since addresses would mean nothing after loading.
    for (const TORDERNODE& node : OrderNodePool) {
        writer.WriteU32(OrderNodeToIndex(node.prev));
        writer.WriteU32(OrderNodeToIndex(node.next));
        writer.WriteU8(node.orderId);
        // Padding, which ReadSavedNodes reads and drops; the two must keep the same field order
        // and widths.
        writer.WriteU8(0);
        writer.WriteU16(node.unitType);
        writer.WriteU16(uint16_t(node.target.x));
        writer.WriteU16(uint16_t(node.target.y));
        writer.WriteU32(UnitToId(node.target.unit));
    }
    KAVEL_ASSERT(writer.Ok());
}

namespace {

// Holds the raw numbers of one record, so that all links can be checked before any of them becomes
// a pointer.
struct SavedNode {
    uint32_t prev = 0;
    uint32_t next = 0;
    uint8_t orderId = 0;
    uint16_t unitType = 0;
    int16_t x = 0;
    int16_t y = 0;
    uint32_t unitId = 0;
};

bool ReadSavedNodes(const uint8_t* in, std::vector<SavedNode>& nodes) {
    KByteReader reader(in, kOrderNodeBlockBytes);
    nodes.resize(kOrderNodeCount);
    for (SavedNode& node : nodes) {
        uint8_t pad = 0;
        uint16_t x = 0;
        uint16_t y = 0;
        reader.ReadU32(node.prev);
        reader.ReadU32(node.next);
        reader.ReadU8(node.orderId);
        reader.ReadU8(pad);
        reader.ReadU16(node.unitType);
        reader.ReadU16(x);
        reader.ReadU16(y);
        reader.ReadU32(node.unitId);
        // Written as unsigned 16-bit values; the cast brings negative coordinates back.
        node.x = int16_t(x);
        node.y = int16_t(y);
    }
    // The single reads are not tested one by one; this answer covers them all.
    return reader.Ok();
}

// Every link in range and answered by its neighbour, every order and type in
// its table; chains may not close on themselves.
bool SavedNodesAreConsistent(const std::vector<SavedNode>& nodes) {
    for (uint32_t i = 0; i < kOrderNodeCount; ++i) {
        const SavedNode& node = nodes[i];
        // Links count from 1, so they are compared with the index plus one.
        const uint32_t self = i + 1;
        if (node.prev > kOrderNodeCount || node.next > kOrderNodeCount || node.prev == self ||
            node.next == self)
            return false;
        if (node.orderId >= kOrderTypeCount || node.unitType > kNoUnitType || node.unitId > 0xFFFF)
            return false;
        // If node 3 names 7 as its next, node 7 must name 3 as its previous. The range test above
        // must come first, since it makes this indexing valid.
        if (node.next && nodes[node.next - 1].prev != self)
            return false;
        if (node.prev && nodes[node.prev - 1].next != self)
            return false;
    }
    // With links answered both ways every chain that starts at a node without
    // a predecessor is a simple path; a node reached by none of them lies on a
    // closed ring.
    std::vector<uint8_t> reached(kOrderNodeCount, 0);
    for (uint32_t i = 0; i < kOrderNodeCount; ++i) {
        // Walks start only at nodes without a predecessor. Two nodes that name each other both
        // ways pass the link checks, but neither starts a walk, so both stay unmarked and the
        // block is refused.
        if (nodes[i].prev != 0)
            continue;
        for (uint32_t at = i + 1; at != 0; at = nodes[at - 1].next)
            reached[at - 1] = 1;
    }
    for (uint8_t r : reached) {
        if (!r)
            return false;
    }
    return true;
}

// The free list's length when head and tail name the two ends of one chain;
// -1 otherwise.
int32_t FreeListLength(const std::vector<SavedNode>& nodes, uint32_t head, uint32_t tail) {
    // Either both ends are 0, for an empty free list, or neither is.
    if (head > kOrderNodeCount || tail > kOrderNodeCount || (head == 0) != (tail == 0))
        return -1;
    if (head == 0)
        return 0;
    // Rejects ends that lie in the middle of a chain.
    if (nodes[head - 1].prev != 0 || nodes[tail - 1].next != 0)
        return -1;
    int32_t length = 0;
    uint32_t last = 0;
    // The walk comes to an end only because SavedNodesAreConsistent has already ruled out rings,
    // so that check must run before this one.
    for (uint32_t at = head; at != 0; at = nodes[at - 1].next) {
        ++length;
        last = at;
    }
    // Head and tail may each be a proper end and yet belong to different chains; then the walk
    // ends on another node.
    return last == tail ? length : -1;
}

} // namespace

bool ReadOrderNodeBlock(const uint8_t* in, uint32_t freeHead, uint32_t freeTail) {
    std::vector<SavedNode> nodes;
    // All checks are made on the copy, so on a false return the pool and the free list are as they
    // were.
    if (!ReadSavedNodes(in, nodes) || !SavedNodesAreConsistent(nodes))
        return false;
    const int32_t freeCount = FreeListLength(nodes, freeHead, freeTail);
    if (freeCount < 0)
        return false;
    // Each node returns to its old slot, so slot numbers kept elsewhere in the saved match still
    // name the same nodes.
    for (uint32_t i = 0; i < kOrderNodeCount; ++i) {
        const SavedNode& saved = nodes[i];
        TORDERNODE& node = OrderNodePool[i];
        node.prev = OrderNodeFromIndex(saved.prev);
        node.next = OrderNodeFromIndex(saved.next);
        node.orderId = saved.orderId;
        node.unitType = saved.unitType;
        node.target.x = saved.x;
        node.target.y = saved.y;
        // The generation is not compared: the unit table is loaded with the same ids.
        node.target.unit = IdToUnit(uint16_t(saved.unitId & kUnitIndexMask));
    }
    OrderNodeFreeList.head = OrderNodeFromIndex(freeHead);
    OrderNodeFreeList.tail = OrderNodeFromIndex(freeTail);
    // Not stored but derived: if all but ten nodes are in the free list, ten are in use.
    OrderNodesInUse = int32_t(kOrderNodeCount) - freeCount;
    return true;
}

bool SaveOrderNodes(const SaveSink& file) {
    std::vector<uint8_t> block(kOrderNodeBlockBytes);
    WriteOrderNodeBlock(block.data());
    // A missing callback counts as a failed write.
    if (!file.writeCompressedBlock ||
        !file.writeCompressedBlock(file.context, block.data(), kOrderNodeBlockBytes))
        return false;
    // Head first, then tail, each as a little-endian 32-bit slot number; LoadOrderNodes reads them
    // in the same order.
    uint8_t ends[8];
    KStoreLE32(ends, OrderNodeToIndex(OrderNodeFreeList.head));
    KStoreLE32(ends + 4, OrderNodeToIndex(OrderNodeFreeList.tail));
    return file.write && file.write(file.context, ends, sizeof ends);
}

bool LoadOrderNodes(const LoadSource& file) {
    std::vector<uint8_t> block(kOrderNodeBlockBytes);
    if (!file.readCompressedBlock ||
        !file.readCompressedBlock(file.context, block.data(), kOrderNodeBlockBytes))
        return false;
    uint8_t ends[8];
    if (!file.read || !file.read(file.context, ends, sizeof ends))
        return false;
    // The target ids are looked up in the unit table during this call, so the units must be loaded
    // before the order nodes.
    return ReadOrderNodeBlock(block.data(), KLoadLE32(ends), KLoadLE32(ends + 4));
}
