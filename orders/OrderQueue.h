// The order queue: every unit runs one current order (kept in the unit
// record) and waits on a first-in first-out queue of further orders, whose
// nodes come from one pool of 2000 shared by all units. Game logic replaces
// or extends a unit's plans through the queue and issue operations, player
// commands arrive through OrderFromCommand, and the end of an order makes the
// head of the queue current (BeginNextOrder). Also here: the order-target
// checks of command execution, the game screen's target-selection mode, the
// secondary-order setters and the pool's saved form.
#pragma once
#include "objects/CUnit.h"
#include "objects/ObjectList.h"
#include "objects/SavedSection.h"
#include "state/OrderIds.h"

#include <array>
#include <cstdint>

// A target point in pixels (packed as x low, y high where passed as one word).
struct OrderPoint {
    int16_t x = 0;
    int16_t y = 0;
};

struct TORDERNODE {
    TORDERNODE* prev = nullptr; // towards the head
    TORDERNODE* next = nullptr; // towards the tail
    uint8_t orderId = 0;
    uint16_t unitType = kNoUnitType;
    TTARGET target;
};

constexpr uint32_t kOrderNodeCount = 2000;
// A command queues nothing while this many counted orders wait on the unit.
constexpr uint8_t kMaxQueuedOrders = 8;
// Commands may not take the last 200 nodes; game logic may.
constexpr int32_t kCommandNodeLimit = 1800;
constexpr uint32_t kOrderNodeRecordBytes = 20;
constexpr uint32_t kOrderNodeBlockBytes = kOrderNodeCount * kOrderNodeRecordBytes;

// stat_txt string ids of the queue's refusals.
enum : uint16_t {
    kTextQueueFull = 871,
    kTextNoOrderNodes = 872,
    kTextTooManyOrders = 873,
};

extern std::array<TORDERNODE, kOrderNodeCount> OrderNodePool;
extern ObjectList<TORDERNODE> OrderNodeFreeList;
extern int32_t OrderNodesInUse;
// Filled by command execution before it gives orders of target kind 4.
extern TTARGET OrderCommandExtra;

// The game screen's target-selection state.
struct TORDERTARGETING {
    uint8_t orderId = 0;
    uint8_t second = 0;
    uint8_t third = 0;
    uint8_t active = 0;
};
extern TORDERTARGETING OrderTargeting;

// What the queue asks of the subsystems around it. Unset entries do nothing
// or answer the value named beside them.
struct OrderQueueHooks {
    // Shows a status-line text only when `player` is the local player whose
    // commands run now.
    void (*showStatusTextIfLocal)(const char* text, uint8_t player) = nullptr;
    // Returns the sprite from an attack or walk animation to its idle pose.
    void (*endActionAnimation)(CUnit* unit) = nullptr;
    bool (*isTransport)(const CUnit* unit) = nullptr;                              // false
    bool (*canLoadUnit)(const CUnit* transport, const CUnit* unit) = nullptr;      // false
    bool (*canUseTech)(const CUnit* unit, uint8_t tech, uint8_t player) = nullptr; // true
    // Makes `unit` the animation scripts' current unit.
    void (*setIscriptUnit)(CUnit* unit) = nullptr;
    // Target-selection mode on the game screen.
    void (*setTextBoxText)(const char* text) = nullptr; // null hides the box
    void (*setDefaultInputMode)() = nullptr;
    void (*setTargetingWord)(uint16_t value) = nullptr;
    void (*setModeButtonSet)(uint16_t buttonSet) = nullptr;
    void (*refreshCommandCard)(uint16_t buttonSet) = nullptr;
};
// Installs a whole table and returns the one it replaced.
OrderQueueHooks SetOrderQueueHooks(const OrderQueueHooks& hooks);
const OrderQueueHooks& OrderQueueHooksInUse();

// Pool.
// Clears the nodes, builds the free list (node 0, then 1999 down to 1) and
// makes the unit pool empty a released unit's queue through RemoveAllQueuedOrders.
void InitOrderNodes();
// Fills the unit services of the order queue: issuing, queueing (a bare
// order) and beginning orders, the end of an order-target selection, and
// reading and removing the queue's head and tail.
void InstallOrderQueueServices();
// The order at the head or tail of the unit's queue; kNoOrder when empty.
uint8_t HeadQueuedOrder(const CUnit* unit);
uint8_t TailQueuedOrder(const CUnit* unit);
// Takes the free list's head; null when the pool is empty.
TORDERNODE* AllocOrderNode(uint8_t orderId, uint16_t unitType, TTARGET target);
// 1-based pool index, 0 for null or a pointer outside the pool; and back
// (null for 0 or an index past the pool).
uint32_t OrderNodeToIndex(const TORDERNODE* node);
TORDERNODE* OrderNodeFromIndex(uint32_t index);

// Removing. The removed node's order, unit type and target stay readable.
TORDERNODE* RemoveOrder(TORDERNODE* node, CUnit* unit);
// The first node from the head with that order; null when there is none.
TORDERNODE* RemoveQueuedOrderById(CUnit* unit, uint8_t orderId);
void RemoveAllQueuedOrders(CUnit* unit);
// Every queued order of the unit aimed at the target: a unit that dies or
// leaves the map is no order's target any more.
void RemoveOrdersTargeting(CUnit* unit, const CUnit* target);

// Inserting; each returns the new node, null when nothing was linked.
TORDERNODE* InsertOrderBefore(uint16_t unitType, uint8_t orderId, TORDERNODE* beforeNode, CUnit* unit,
                              OrderPoint point, CUnit* targetUnit);
// With afterNode null the node is appended at the tail.
TORDERNODE* InsertOrderAfter(uint16_t unitType, uint8_t orderId, TORDERNODE* afterNode, CUnit* unit,
                             OrderPoint point, CUnit* targetUnit);
TORDERNODE* InsertBareOrderBefore(uint8_t orderId, TORDERNODE* beforeNode, CUnit* unit);
TORDERNODE* InsertOrderBeforeAtPoint(uint8_t orderId, TORDERNODE* beforeNode, CUnit* unit, int16_t x,
                                     int16_t y);
TORDERNODE* InsertOrderBeforeWithTarget(uint8_t orderId, TORDERNODE* beforeNode, CUnit* unit,
                                        OrderPoint point, CUnit* targetUnit);
TORDERNODE* InsertOrderBeforeAtUnit(CUnit* targetUnit, uint8_t orderId, TORDERNODE* beforeNode, CUnit* unit);
TORDERNODE* InsertBareOrderAfter(uint8_t orderId, TORDERNODE* afterNode, CUnit* unit);
TORDERNODE* InsertOrderAfterAtPoint(uint8_t orderId, TORDERNODE* afterNode, CUnit* unit, int16_t x,
                                    int16_t y);
TORDERNODE* InsertOrderAfterAtUnit(CUnit* targetUnit, uint8_t orderId, TORDERNODE* afterNode, CUnit* unit);
// Before the head, or appended to an empty queue.
TORDERNODE* QueueOrderFront(uint8_t orderId, CUnit* unit);
TORDERNODE* QueueOrderFrontAtPoint(uint8_t orderId, int16_t x, int16_t y, CUnit* unit);
TORDERNODE* QueueOrderFrontAtUnit(CUnit* targetUnit, CUnit* unit, uint8_t orderId);
TORDERNODE* QueueOrderFrontWithTarget(uint8_t orderId, CUnit* unit, OrderPoint point, CUnit* targetUnit);

// Appending after trimming the tail: interruptible tail orders go when
// `replace` is set, and tail orders equal to orderId always. A dying unit
// takes nothing.
void QueueOrder(bool replace, CUnit* unit, uint8_t orderId, OrderPoint point, CUnit* targetUnit,
                uint16_t unitType);
void QueueOrderAtPoint(CUnit* unit, uint8_t orderId, int16_t x, int16_t y, bool replace);
void QueueOrderWithTarget(CUnit* unit, uint8_t orderId, OrderPoint point, CUnit* targetUnit, bool replace);
void QueueOrderAtUnit(CUnit* targetUnit, CUnit* unit, uint8_t orderId, bool replace);
void QueueBareOrder(uint8_t orderId, CUnit* unit, bool replace);

// Issuing: the unit drops its interruptible plans and begins the order.
void IssueImmediateOrder(CUnit* unit, uint8_t orderId);
void IssueOrderAtPoint(CUnit* unit, uint8_t orderId, int16_t x, int16_t y);
void IssueOrderTargetingUnit(CUnit* targetUnit, CUnit* unit, uint8_t orderId);
void IssueOrderWithTarget(CUnit* unit, uint8_t orderId, OrderPoint point, CUnit* targetUnit);
void IssueOrderAtPointWithType(CUnit* unit, uint8_t orderId, uint16_t unitType, int16_t x, int16_t y);
void IssueOrderWithTargetAndType(CUnit* unit, uint8_t orderId, OrderPoint point, CUnit* targetUnit,
                                 uint16_t unitType);

// Order flow.
// Makes the queue's head the current order, when the unit's locks allow.
void BeginNextOrder(CUnit* unit);
// Makes the given order current at once, as BeginNextOrder does with the
// values of the queue's head.
void BeginOrder(CUnit* unit, uint8_t order, uint16_t unitType, OrderPoint point, CUnit* target);
// The head of the queue, or the idle order when the queue is empty.
void OrderDone(CUnit* unit);
// The current order becomes orderId on a target unit (at its position).
void SetOrder(CUnit* unit, uint8_t orderId, CUnit* target);

// How a command names an order's target.
enum class OrderTargetKind : uint8_t { None, Unit, PointWithType, Point, Extra, Count };
// A player's command for one unit: issued at once, or appended to the queue
// when it asks to queue and the order and the unit's current order allow it.
// Refuses (false, nothing changed) an order id past the table, a unit type
// past "none", a target unit that is not alive and a point outside the map.
bool OrderFromCommand(int16_t y, int16_t x, uint16_t unitType, CUnit* unit, uint8_t targetKind, bool queued,
                      uint8_t orderId, CUnit* targetUnit, OrderPoint extraPoint, CUnit* extraUnit);
bool OrderFromCommandAtPoint(uint8_t orderId, uint16_t unitType, CUnit* unit, bool queued, int16_t x,
                             int16_t y);
bool OrderFromCommandAtUnit(CUnit* targetUnit, CUnit* unit, bool queued, uint8_t orderId);
// The unit a command's id names while that same unit is alive (index and
// generation); null for 0 or any other id.
CUnit* CommandTargetUnit(uint16_t unitId);

// Checks of a chosen target: 1 accepted, 0 refused with the stat_txt string
// id of the reason stored through outMessage (when not null).
uint32_t CheckOrderTarget(uint8_t orderId, const CUnit* unit, const CUnit* target, uint16_t* outMessage);
uint32_t CheckOrderTargetType(const CUnit* unit, uint8_t orderId, uint16_t targetType, uint16_t* outMessage);
// The type is the extractor building of the unit's race.
bool IsRaceExtractorType(const CUnit* unit, uint16_t type);

// Target-selection mode of the game screen.
void BeginOrderTargeting(uint8_t orderId, uint8_t second, uint8_t third);
void EndOrderTargeting();

// The secondary order slot. Reset always; Set only when the order changes.
void ResetSecondaryOrder(CUnit* unit, uint8_t orderId);
void SetSecondaryOrder(CUnit* unit, uint8_t orderId);

// Starts an animation on the subunit's images with the subunit as the
// scripts' current unit, restoring the unit afterwards.
void PlaySubunitAnimation(CUnit* unit, uint8_t animation);

// The saved form: one compressed block of the 2000 nodes (20 bytes each,
// links as 1-based node indices, target units as unit ids), then the free
// list's head and tail as raw u32 node indices. False on a failed write or
// read; loading also refuses an index, link or order outside its range, a
// queue or free list that is not a well-formed chain, and keeps the pool as
// it was then.
bool SaveOrderNodes(const SaveSink& file);
bool LoadOrderNodes(const LoadSource& file);
// The block alone, for the saved-game code and tests.
void WriteOrderNodeBlock(uint8_t* out);
// Decodes and checks a block with its free-list head and tail and installs it;
// false (pool unchanged) when it is not a consistent pool.
bool ReadOrderNodeBlock(const uint8_t* in, uint32_t freeHead, uint32_t freeTail);
