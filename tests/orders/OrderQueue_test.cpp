/*
 * Exercises the shared pool of order nodes and the queues that units build from it, from handing
 * out single nodes up to player commands, target checks, targeting mode and the saved form. The
 * base fixture fills the global order and unit type tables and installs the hooks, so its setup
 * has to run before a unit is made or an order issued; the command and save fixtures build on it.
 * Queue contents are compared by order id and nodes by their pool index, which starts at 1 so that
 * 0 can mean no node. One test replays random operations against a small model and compares
 * queues, counts and free list exactly. Tables, hooks and services are global, so tests that
 * replace the unit services put the saved ones back at the end.
 */
#include "orders/OrderQueue.h"

#include "objects/UnitCreate.h"
#include "objects/UnitServices.h"
#include "tests/orders/OrdersTestSupport.h"
#include "tools/TblWriter.h"

#include <deque>
#include <list>
#include <random>
#include <string>
#include <vector>

namespace {

using orderstest::Fake;
using orderstest::OrdersTest;

constexpr uint8_t kCounted = 1; // orders 1..39 have icons
constexpr uint8_t kIdle = 3;

// Gives unit type 0 an interruptible idle order and routes status texts into a list the tests can
// read. Derived fixtures call its SetUp first and then change single table entries.
class OrderQueueTest : public OrdersTest {
  protected:
    void SetUp() override {
        OrdersTest::SetUp();
        // An entry of 0xFFFF means no icon, and orders without an icon are left out of a unit's
        // queuedOrderCount. Order 0 and orders from 40 up get it here, so order 39 counts and
        // order 40 does not.
        for (uint32_t order = 0; order < kOrderTypeCount; ++order)
            OrderTypeButtonIcon[order] = order >= kCounted && order < 40 ? uint16_t(order) : 0xFFFF;
        UnitTypeIdleOrder[0] = kIdle;
        // A current order that is not interruptible locks the unit, so both resting orders must be
        // marked interruptible for tests to start from an unlocked unit.
        OrderTypeInterruptible[kIdle] = 1;
        OrderTypeInterruptible[kOrderNothing] = 1;
        OrderQueueHooks hooks;
        // The lambda captures nothing and can reach the list only because that is static. The
        // player number is stored in front of the text, so player 0 and "text" become "0:text".
        hooks.showStatusTextIfLocal = [](const char* text, uint8_t player) {
            shown.push_back(std::to_string(player) + ":" + text);
        };
        SetOrderQueueHooks(hooks);
        // The list outlives each fixture object, so texts from an earlier test would be counted
        // here if it were not emptied.
        shown.clear();
    }
    // A unit of type 0 whose current order is the idle order.
    CUnit* MakeIdle() {
        CUnit* unit = Make();
        unit->orderId = kIdle;
        return unit;
    }
    static inline std::vector<std::string> shown;
};

// A fresh free list reads 1, 2000, 1999 and so on down to 2, because each node after the first is
// inserted behind the head. Allocation takes the head, while freeing puts a node in second place.
TEST_F(OrderQueueTest, PoolHandsOutNodeZeroThenFromTheTopAndReusesAFreedNodeSecond) {
    TORDERNODE* a = AllocOrderNode(1, kNoUnitType, {});
    TORDERNODE* b = AllocOrderNode(1, kNoUnitType, {});
    TORDERNODE* c = AllocOrderNode(1, kNoUnitType, {});
    EXPECT_EQ(Index(a), 1u);
    EXPECT_EQ(Index(b), 2000u);
    EXPECT_EQ(Index(c), 1999u);
    EXPECT_EQ(OrderNodesInUse, 3);
    CUnit* unit = Make();
    // RemoveOrder unlinks from a unit's queue, so the loose node b is first made the only entry of
    // one.
    unit->orderQueueHead = unit->orderQueueTail = b;
    RemoveOrder(b, unit);
    // With 1, 2000 and 1999 taken the head is 1998. Freeing 2000 puts it behind that head, so the
    // next two allocations give 1998 and then 2000.
    EXPECT_EQ(Index(OrderNodeFreeList.head), 1998u);
    EXPECT_EQ(Index(OrderNodeFreeList.head->next), 2000u);
    EXPECT_EQ(Index(AllocOrderNode(1, kNoUnitType, {})), 1998u);
    EXPECT_EQ(Index(AllocOrderNode(1, kNoUnitType, {})), 2000u);
}

// Replacing drops orders from the tail while they are interruptible or equal to the new order, and
// stops at the first that is neither. Orders in front of that one survive even if they could be
// interrupted.
TEST_F(OrderQueueTest, IssueTrimsInterruptibleTailOrdersUpToTheFirstLockedOne) {
    constexpr uint8_t P = 10, Q = 11, R = 12, N = 13;
    OrderTypeInterruptible[P] = OrderTypeInterruptible[R] = OrderTypeInterruptible[N] = 1;
    CUnit* unit = MakeIdle();
    unit->statusFlags |= kUnitUninterruptible; // keep BeginNextOrder from running
    for (uint8_t order : {P, Q, R})
        InsertBareOrderAfter(order, nullptr, unit);
    // From P, Q, R the trim removes R and stops at Q, which is not interruptible. N then goes to
    // the tail and P stays, although it is interruptible too.
    QueueBareOrder(N, unit, true);
    EXPECT_EQ(Orders(unit), (std::vector<uint8_t>{P, Q, N}));
    unit->statusFlags &= ~kUnitUninterruptible;
    // The N at the tail is trimmed and a new N appended, so the queue is P, Q, N again. With the
    // lock gone the head P starts at once, and Q, N remain.
    IssueImmediateOrder(unit, N);
    EXPECT_EQ(unit->orderId, P);
    EXPECT_EQ(Orders(unit), (std::vector<uint8_t>{Q, N}));
}

// The uninterruptible flag makes BeginNextOrder leave both the current order and the queue alone.
// Only the death order at the head gets past it, and the order that was waiting stays queued
// behind.
TEST_F(OrderQueueTest, LockedUnitWaitsForAnythingButDeath) {
    CUnit* unit = MakeIdle();
    unit->statusFlags |= kUnitUninterruptible;
    InsertBareOrderAfter(20, nullptr, unit);
    BeginNextOrder(unit);
    EXPECT_EQ(unit->orderId, kIdle);
    EXPECT_EQ(Orders(unit), (std::vector<uint8_t>{20}));
    QueueOrderFront(kOrderDie, unit);
    BeginNextOrder(unit);
    EXPECT_EQ(unit->orderId, kOrderDie);
    EXPECT_EQ(Orders(unit), (std::vector<uint8_t>{20}));
}

// No call to BeginNextOrder is needed here: queueing the interrupting order starts it. The current
// order 30 moves into a node at the head together with its target 7, 9, so it can resume where it
// was aimed.
TEST_F(OrderQueueTest, InterruptingOrderRunsAtOnceAndTheInterruptedOneWaitsAtTheHead) {
    OrderTypeInterruptible[kOrderInterrupting] = 1;
    CUnit* unit = MakeIdle();
    unit->orderId = 30;
    unit->orderTarget.x = 7;
    unit->orderTarget.y = 9;
    // The last argument asks for no replacement of queued orders, yet the order still starts
    // immediately because of its id.
    QueueOrderAtPoint(unit, kOrderInterrupting, 50, 60, false);
    EXPECT_EQ(unit->orderId, kOrderInterrupting);
    EXPECT_EQ(unit->orderTarget.x, 50);
    ASSERT_EQ(Orders(unit), (std::vector<uint8_t>{30}));
    EXPECT_EQ(unit->orderQueueHead->target.x, 7);
    EXPECT_EQ(unit->orderQueueHead->target.y, 9);
}

// Once the current order is the death order, an issued order is dropped before it reaches the
// queue, so the head stays null.
TEST_F(OrderQueueTest, DyingUnitTakesNoOrders) {
    CUnit* unit = Make();
    unit->orderId = kOrderDie;
    IssueImmediateOrder(unit, 5);
    EXPECT_EQ(unit->orderId, kOrderDie);
    EXPECT_EQ(unit->orderQueueHead, nullptr);
}

TEST_F(OrderQueueTest, CountNeverWrapsBelowZero) {
    CUnit* unit = MakeIdle();
    InsertBareOrderAfter(5, nullptr, unit);
    EXPECT_EQ(unit->queuedOrderCount, 1);
    // Forces the count out of step with the queue, which still holds one counted order. Removing
    // that order must leave 0 and not wrap round to a huge value, and its node must still return
    // to the pool.
    unit->queuedOrderCount = 0;
    RemoveAllQueuedOrders(unit);
    EXPECT_EQ(unit->queuedOrderCount, 0);
    EXPECT_EQ(OrderNodesInUse, 0);
}

// Starting an order on a unit with a subunit may start one on the subunit as well. An attack order
// is translated to the subunit's own attack order, an order marked as inherited is passed on
// unchanged, and others leave the subunit as it was.
TEST_F(OrderQueueTest, BeginNextOrderTakesTheHeadAndPassesTheOrderToATurret) {
    constexpr uint16_t kTank = 2, kTurret = 3;
    UnitTypeFlags[kTurret] = kTypeSubunit;
    // The two attack orders differ on purpose: giving the tank 10 must make the turret run 11, not
    // 10.
    UnitTypeAttackOrder[kTank] = 10;
    UnitTypeAttackOrder[kTurret] = 11;
    UnitTypeIdleOrder[kTank] = UnitTypeIdleOrder[kTurret] = kIdle;
    OrderTypeInterruptible[10] = OrderTypeInterruptible[11] = OrderTypeInterruptible[12] = 1;
    OrderTypeInheritedBySubunit[12] = 1;
    CUnit* tank = Make(kTank);
    CUnit* turret = Make(kTurret);
    CUnit* enemy = Make(0, 1, 300, 200);
    // The link runs both ways, so each unit of the pair finds the other through the same field.
    tank->subunit = turret;
    turret->subunit = tank;
    tank->orderId = turret->orderId = kIdle;
    // Both flags are set beforehand to show that starting an order clears them.
    tank->statusFlags |= 0x8 | kUnitAutoTarget;

    IssueOrderTargetingUnit(enemy, tank, 10);
    EXPECT_EQ(tank->orderId, 10);
    EXPECT_EQ(tank->orderTarget.unit, enemy);
    // The order records the target unit and also its position, here the x of 300 the enemy was
    // made with.
    EXPECT_EQ(tank->orderTarget.x, 300);
    EXPECT_EQ(tank->orderUnitType, kNoUnitType);
    EXPECT_EQ(tank->statusFlags & (0x8 | kUnitAutoTarget | kUnitUninterruptible), 0u);
    EXPECT_EQ(turret->orderId, 11);
    EXPECT_EQ(turret->orderTarget.unit, enemy);

    // Order 12 is inherited, so the unit type 44 and the point 64, 80 must reach the turret along
    // with the order id.
    IssueOrderAtPointWithType(tank, 12, 44, 64, 80);
    EXPECT_EQ(tank->orderUnitType, 44);
    EXPECT_EQ(turret->orderId, 12);
    EXPECT_EQ(turret->orderUnitType, 44);
    EXPECT_EQ(turret->orderTarget.y, 80);
    // Order 13 is not marked interruptible, so starting it sets the lock flag on the tank. The
    // turret keeps order 12.
    IssueImmediateOrder(tank, 13); // locked, not inherited
    EXPECT_EQ(tank->orderId, 13);
    EXPECT_NE(tank->statusFlags & kUnitUninterruptible, 0u);
    EXPECT_EQ(turret->orderId, 12);
}

// For a burrowed unit with an AI record, BeginNextOrder starts the unburrow order in place of the
// queue's head. The waiting order 20 is not consumed and can start later.
TEST_F(OrderQueueTest, BuriedComputerUnitLeavesTheGroundFirst) {
    static int aiRecord = 0;
    CUnit* unit = MakeIdle();
    // Only the pointer being set matters here; the int behind it is no real record and must not be
    // read as one.
    unit->aiRecord = reinterpret_cast<AiUnitRecord*>(&aiRecord);
    unit->statusFlags |= kUnitBurrowed;
    OrderTypeInterruptible[20] = 1;
    InsertBareOrderAfter(20, nullptr, unit);
    BeginNextOrder(unit);
    EXPECT_EQ(unit->orderId, kOrderUnburrow);
    EXPECT_EQ(unit->orderTarget.x, 100);
    EXPECT_EQ(Orders(unit), (std::vector<uint8_t>{20}));
}

TEST_F(OrderQueueTest, ReleasedUnitGivesItsNodesBack) {
    CUnit* unit = MakeIdle();
    InsertBareOrderAfter(5, nullptr, unit);
    InsertBareOrderAfter(6, nullptr, unit);
    // A unit is moved to the dead list before it is released. The release then has to return both
    // queued nodes and clear the head, or the pool would shrink with each lost unit.
    MoveUnitToDeadList(unit);
    ReleaseUnit(unit);
    EXPECT_EQ(OrderNodesInUse, 0);
    EXPECT_EQ(unit->orderQueueHead, nullptr);
}

// ---------------------------------------------------------------------------
// A model of the pool and the queues under random operations.

struct ModelNode {
    uint32_t index;
    uint8_t order;
};

// Mirrors the pool's free list by index alone. Its order matters as much as its contents, since it
// decides which node the next allocation returns.
class QueueModel {
  public:
    QueueModel() {
        // Adding node 1 first and the others through Free gives the same start order as the real
        // pool: 1, 2000, 1999, down to 2.
        free_.push_back(1);
        for (uint32_t i = 2; i <= kOrderNodeCount; ++i)
            Free(i);
    }
    // Needs at least one free node, because front() has no answer for an empty list.
    uint32_t Alloc() {
        const uint32_t index = free_.front();
        free_.pop_front();
        return index;
    }
    void Free(uint32_t index) {
        // An empty list has no head to insert behind, so the freed node becomes the head itself.
        // Otherwise it goes second.
        if (free_.empty())
            free_.push_back(index);
        else
            free_.insert(std::next(free_.begin()), index);
    }
    const std::list<uint32_t>& FreeList() const { return free_; }

  private:
    std::list<uint32_t> free_;
};

// What one unit should look like: its queue from head to tail, the order it is running and whether
// that order locks it. The CUnit is the real one under test.
struct ModelUnit {
    CUnit* unit;
    std::deque<ModelNode> queue;
    uint8_t current;
    bool locked = false;
};

// Makes multiples of 3 locking orders, so about a third of the random orders lock a unit once they
// start.
bool Interruptible(uint8_t order) {
    return order % 3 != 0;
}

void ModelAppend(QueueModel& pool, ModelUnit& u, uint8_t order) {
    u.queue.push_back({pool.Alloc(), order});
}

// Works from the tail and stops at the first order it may not drop. Without replace only tail
// orders equal to the new one go: 4, 5, 5 with a new 5 becomes 4 before the append.
void ModelTrim(QueueModel& pool, ModelUnit& u, uint8_t order, bool replace) {
    while (!u.queue.empty()) {
        const uint8_t tail = u.queue.back().order;
        if (!((replace && Interruptible(tail)) || tail == order))
            break;
        pool.Free(u.queue.back().index);
        u.queue.pop_back();
    }
}

// An empty queue or a locked unit changes nothing. Otherwise the head becomes the current order
// and its node is freed, and the new order decides whether the unit is locked from now on.
void ModelBegin(QueueModel& pool, ModelUnit& u) {
    if (u.queue.empty() || u.locked)
        return;
    u.current = u.queue.front().order;
    pool.Free(u.queue.front().index);
    u.queue.pop_front();
    u.locked = !Interruptible(u.current);
}

TEST_F(OrderQueueTest, RandomOperationsMatchAModelOfThePool) {
    for (uint32_t order = 0; order < kOrderTypeCount; ++order)
        OrderTypeInterruptible[order] = Interruptible(uint8_t(order)) ? 1 : 0;
    // The fixture's idle order 3 is a multiple of 3 and would count as locking here, so order 1
    // takes its place, both in the type table and in the units below.
    UnitTypeIdleOrder[0] = 1;
    // A fixed seed and plain remainders of the generator's output give the same sequence on each
    // platform, so a failing step number can be reproduced.
    std::mt19937 random(12345);
    QueueModel model;
    std::vector<ModelUnit> units;
    for (int i = 0; i < 6; ++i)
        units.push_back({MakeIdle(), {}, kIdle});
    for (ModelUnit& u : units)
        u.unit->orderId = u.current = 1;

    for (int step = 0; step < 4000; ++step) {
        ModelUnit& u = units[random() % units.size()];
        // Orders run from 1 to 40, so order 40, which has no icon, also turns up and tests that
        // the count skips it.
        const uint8_t order = uint8_t(1 + random() % 40);
        switch (random() % 6) {
            // A plain append: no trimming, even of an equal tail order, and nothing starts.
            case 0:
                InsertBareOrderAfter(order, nullptr, u.unit);
                ModelAppend(model, u, order);
                break;
            case 1: {
                const bool replace = random() % 2;
                QueueBareOrder(order, u.unit, replace);
                ModelTrim(model, u, order, replace);
                ModelAppend(model, u, order);
                break;
            }
            // Issuing is a replacing trim, an append and then an attempt to begin. On a locked
            // unit the last step does nothing and the order waits.
            case 2:
                IssueImmediateOrder(u.unit, order);
                ModelTrim(model, u, order, true);
                ModelAppend(model, u, order);
                ModelBegin(model, u);
                break;
            case 3:
                BeginNextOrder(u.unit);
                ModelBegin(model, u);
                break;
            case 4:
                // The returned node is already back in the pool, but its address still gives its
                // index. The first match from the head must be the one taken, as an order may be
                // queued several times.
                if (TORDERNODE* removed = RemoveQueuedOrderById(u.unit, order)) {
                    for (auto it = u.queue.begin(); it != u.queue.end(); ++it) {
                        if (it->order == order) {
                            EXPECT_EQ(Index(removed), it->index);
                            model.Free(it->index);
                            u.queue.erase(it);
                            break;
                        }
                    }
                }
                break;
            case 5: // the finishing handler clears the lock and ends the order
                // The second random number is drawn only when the queue has entries. The lock has
                // to be cleared before OrderDone, or the next order could not begin.
                if (!u.queue.empty() && random() % 4 == 0) {
                    u.unit->statusFlags &= ~kUnitUninterruptible;
                    u.locked = false;
                    OrderDone(u.unit);
                    ModelBegin(model, u);
                }
                break;
        }
        // Checked after each step and fatal on the first difference, since later steps would only
        // repeat the same divergence.
        ASSERT_EQ(u.unit->orderId, u.current) << "step " << step;
        std::vector<uint32_t> actual;
        uint32_t counted = 0;
        for (const TORDERNODE* n = u.unit->orderQueueHead; n; n = n->next) {
            actual.push_back(Index(n));
            // Recounts the orders with an icon from the nodes themselves, so a drifting
            // queuedOrderCount shows up at the step that caused it.
            counted += OrderTypeButtonIcon[n->orderId] != 0xFFFF;
        }
        std::vector<uint32_t> expected;
        for (const ModelNode& n : u.queue)
            expected.push_back(n.index);
        ASSERT_EQ(actual, expected) << "step " << step;
        ASSERT_EQ(u.unit->queuedOrderCount, counted);
        // The tail is compared on its own because the walk above follows only next links and would
        // miss a stale tail pointer. An empty queue must have index 0.
        ASSERT_EQ(Index(u.unit->orderQueueTail), expected.empty() ? 0u : expected.back());
    }
    std::vector<uint32_t> freeList;
    for (const TORDERNODE* n = OrderNodeFreeList.head; n; n = n->next)
        freeList.push_back(Index(n));
    // Equal contents are not enough: the free nodes must also be in the same order after all the
    // steps.
    EXPECT_EQ(freeList, std::vector<uint32_t>(model.FreeList().begin(), model.FreeList().end()));
    EXPECT_EQ(OrderNodesInUse, int32_t(kOrderNodeCount - freeList.size()));
}

// ---------------------------------------------------------------------------
// Commands

class OrderFromCommandTest : public OrderQueueTest {
  protected:
    void SetUp() override {
        OrderQueueTest::SetUp();
        // Order 20 may be queued by a command while 21 may not; the tests below rely on this
        // difference.
        OrderTypeQueueable[20] = 1;
        OrderTypeInterruptible[20] = OrderTypeInterruptible[21] = 1;
        unit = MakeIdle();
        unit->orderId = 30; // not one that takes queued commands at once
        std::string error;
        ASSERT_TRUE(WriteStringTable(std::vector<std::string>(900, "text"), table, error)) << error;
        // The global points into the vector's memory, so the table is a member and must not be
        // resized while a test runs.
        StatTxtTable = table.data();
    }
    bool Queue(uint8_t order, int16_t x = 64, int16_t y = 64) {
        // The function takes y before x, while this helper takes x first. The true argument asks
        // for the command to be queued.
        return OrderFromCommand(y, x, kNoUnitType, unit, uint8_t(OrderTargetKind::Point), true, order,
                                nullptr, {}, nullptr);
    }
    CUnit* unit = nullptr;
    std::vector<uint8_t> table;
};

TEST_F(OrderFromCommandTest, QueuedCommandIsAppendedWithoutBeginning) {
    EXPECT_TRUE(Queue(20, 200, 300));
    EXPECT_EQ(unit->orderId, 30);
    ASSERT_EQ(Orders(unit), (std::vector<uint8_t>{20}));
    EXPECT_EQ(unit->orderQueueHead->target.x, 200);
    EXPECT_EQ(unit->orderQueueHead->target.y, 300);
}

// A command that asks to be queued still runs immediately in two cases: its order is not
// queueable, or the unit's current order is one that gives way at once, such as kOrderNothing.
TEST_F(OrderFromCommandTest, RunsAtOnceWhenTheOrderOrTheCurrentOrderSaysSo) {
    EXPECT_TRUE(Queue(21)); // not queueable
    EXPECT_EQ(unit->orderId, 21);
    unit->orderId = kOrderNothing;
    EXPECT_TRUE(Queue(20));
    EXPECT_EQ(unit->orderId, 20);
    EXPECT_TRUE(Orders(unit).empty());
}

// Three limits are reached in turn: eight counted orders on one unit, the node limit for commands,
// and the whole pool. Each refusal adds one status text.
TEST_F(OrderFromCommandTest, FullQueueAndBusyPoolRefuseWithTheirTexts) {
    // The same order id repeated eight times stays in the queue as eight entries, so queued
    // commands do not drop an equal tail order the way QueueBareOrder does.
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(Queue(20, int16_t(10 + i)));
    EXPECT_EQ(unit->queuedOrderCount, 8);
    Queue(20);
    EXPECT_EQ(Orders(unit).size(), 8u);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "0:text");

    RemoveAllQueuedOrders(unit);
    std::vector<TORDERNODE*> taken;
    // Commands are cut off at kCommandNodeLimit while free nodes remain, which keeps a reserve for
    // orders the game logic inserts itself.
    while (OrderNodesInUse < kCommandNodeLimit)
        taken.push_back(AllocOrderNode(1, kNoUnitType, {}));
    Queue(20);
    EXPECT_TRUE(Orders(unit).empty());
    EXPECT_EQ(shown.size(), 2u);
    // Game logic may still take the rest, and is told when none is left.
    while (OrderNodeFreeList.head)
        taken.push_back(AllocOrderNode(1, kNoUnitType, {}));
    EXPECT_EQ(InsertBareOrderAfter(20, nullptr, unit), nullptr);
    EXPECT_EQ(shown.size(), 3u);
}

// First checks how unit ids in commands are resolved, then that a refused command changes neither
// the current order nor the queue.
TEST_F(OrderFromCommandTest, RefusesWhatNoCommandMayName) {
    CUnit* dead = Make(0, 1);
    const uint16_t deadId = UnitToId(dead);
    MoveUnitToDeadList(dead);
    ReleaseUnit(dead); // freed records go second on the free list
    // Takes the record at the head of the free list, so that the next Make gets the second one,
    // which is the record just released.
    Make(0, 1);
    CUnit* reused = Make(0, 1); // the same record, a new generation
    ASSERT_EQ(reused, dead);
    // The old id names the same record but an earlier generation, so it resolves to nothing, while
    // the record's new id works. Id 0 means no unit.
    EXPECT_EQ(CommandTargetUnit(deadId), nullptr);
    EXPECT_EQ(CommandTargetUnit(UnitToId(reused)), reused);
    EXPECT_EQ(CommandTargetUnit(0), nullptr);

    struct Case {
        const char* what;
        uint8_t kind;
        uint8_t order;
        int16_t x, y;
        uint16_t unitType;
        bool targetAlive;
    };
    const Case kCases[] = {
        {"order past the table", 3, 189, 64, 64, kNoUnitType, true},
        {"point left of the map", 3, 20, -1, 64, kNoUnitType, true},
        {"point below the map", 2, 20, 64, 2048, kNoUnitType, true},
        {"unit type past none", 2, 20, 64, 64, 229, true},
        {"target no longer alive", 1, 20, 0, 0, kNoUnitType, false},
        {"unknown target kind", 5, 20, 64, 64, kNoUnitType, true},
    };
    for (const Case& c : kCases) {
        CUnit* target = Make(0, 2);
        // A record without a sprite counts as no longer alive, even though the pointer itself is
        // valid.
        if (!c.targetAlive)
            target->sprite = nullptr;
        // The queue flag is false, so a command that slipped through would try to start at once
        // and change order 30. Checking both the order and the queue catches either outcome.
        EXPECT_FALSE(
            OrderFromCommand(c.y, c.x, c.unitType, unit, c.kind, false, c.order, target, {}, nullptr))
            << c.what;
        EXPECT_EQ(unit->orderId, 30) << c.what;
        EXPECT_TRUE(Orders(unit).empty()) << c.what;
    }
    // The counterpart to the refusals: a living target with order 20 and the queue flag set is
    // accepted, and the node keeps the target unit.
    EXPECT_TRUE(OrderFromCommand(0, 0, kNoUnitType, unit, 1, true, 20, reused, {}, nullptr));
    ASSERT_EQ(Orders(unit).size(), 1u);
    EXPECT_EQ(unit->orderQueueHead->target.unit, reused);
}

// ---------------------------------------------------------------------------
// Target checks

TEST_F(OrderQueueTest, TargetChecksAnswerWithTheirReasons) {
    constexpr uint16_t kWorker = 7, kBuilding = 120, kCrystal = 176, kContainer = 150, kHealable = 40;
    UnitTypeGroupFlags[kWorker] = kGroupRace1;
    UnitTypeGroupFlags[kBuilding] = kGroupRace1;
    UnitTypeFlags[kBuilding] = 0x40000000;
    UnitTypeHitPoints[kBuilding] = 1000;
    UnitTypeFlags[kContainer] = kTypeResourceContainer;
    UnitTypeFlags[kHealable] = 0x10000;
    UnitTypeHitPoints[kHealable] = 500;
    CUnit* worker = Make(kWorker);
    CUnit* building = Make(kBuilding);
    building->statusFlags = kUnitCompleted;
    // Half of the type's 1000 hit points, so that there is damage to repair; the patient below is
    // likewise under its type's 500.
    building->hitPoints = 500;
    CUnit* crystal = Make(kCrystal, 11);
    CUnit* foreignContainer = Make(kContainer, 3);
    CUnit* ownContainer = Make(kContainer, 0);
    CUnit* patient = Make(kHealable);
    patient->hitPoints = 100;
    CUnit* foreign = Make(kWorker, 2);

    struct Case {
        const char* what;
        uint8_t order;
        CUnit* target;
        uint32_t accepted;
        uint16_t message;
    };
    const Case kCases[] = {
        {"repair: no target", 34, nullptr, 0, 884},
        {"repair: damaged building", 34, building, 1, 0},
        {"repair: not repairable", 34, worker, 0, 883},
        {"gather: no target", 79, nullptr, 1, 0},
        {"gather: crystal", 79, crystal, 1, 0},
        {"gather: own container", 79, ownContainer, 1, 0},
        {"gather: foreign container", 79, foreignContainer, 0, 896},
        {"gather: anything else", 79, building, 0, 892},
        {"load: no target", 94, nullptr, 0, 890},
        {"load: other owner", 94, foreign, 0, 890},
        {"load: does not fit now", 94, patient, 0, 891},
        {"heal: no target", 177, nullptr, 1, 0},
        {"heal: damaged", 177, patient, 1, 0},
        {"heal: building", 177, building, 0, 1325},
        {"other orders", 6, nullptr, 1, 0},
    };
    for (const Case& c : kCases) {
        uint16_t message = 0;
        EXPECT_EQ(CheckOrderTarget(c.order, worker, c.target, &message), c.accepted) << c.what;
        EXPECT_EQ(message, c.message) << c.what;
    }
    CUnit* field = Make(188, 11);
    uint16_t message = 0;
    EXPECT_EQ(CheckOrderTarget(79, worker, field, &message), 0u);
    EXPECT_EQ(message, 894);
    // The message pointer may be null when the caller wants only the answer.
    EXPECT_EQ(CheckOrderTarget(79, worker, field, nullptr), 0u);

    struct TypeCase {
        uint8_t order;
        uint16_t type;
        uint32_t accepted;
        uint16_t message;
    };
    // Some pairs sit on either side of a limit: for order 35, type 127 is accepted and type 128 is
    // refused with text 884.
    const TypeCase kTypeCases[] = {
        {35, 106, 1, 0}, {35, 127, 1, 0}, {35, 128, 0, 884}, {80, 188, 0, 894},
        {80, 177, 1, 0}, {80, 110, 1, 0}, {80, 149, 0, 892}, {12, 5, 1, 0},
    };
    for (const TypeCase& c : kTypeCases) {
        uint16_t m = 0;
        EXPECT_EQ(CheckOrderTargetType(worker, c.order, c.type, &m), c.accepted)
            << int(c.order) << " " << c.type;
        // The order is cast because a uint8_t would be printed as a character.
        EXPECT_EQ(m, c.message) << int(c.order) << " " << c.type;
    }
}

// Setting the order a unit already has must not restart it, so state 3 survives. A different order
// resets the state to 0 and drops the build unit.
TEST_F(OrderQueueTest, SecondaryOrderIsSetOnlyWhenItChanges) {
    CUnit* unit = Make();
    CUnit* other = Make();
    unit->secondaryOrderId = 5;
    unit->secondaryOrderState = 3;
    unit->buildUnit = other;
    SetSecondaryOrder(unit, 5);
    EXPECT_EQ(unit->secondaryOrderState, 3);
    SetSecondaryOrder(unit, 6);
    EXPECT_EQ(unit->secondaryOrderId, 6);
    EXPECT_EQ(unit->secondaryOrderState, 0);
    EXPECT_EQ(unit->buildUnit, nullptr);
}

// ---------------------------------------------------------------------------
// Saved form

struct MemoryFile {
    std::vector<uint8_t> block;
    std::vector<uint8_t> raw;
    size_t rawAt = 0;

    SaveSink Sink() {
        SaveSink sink;
        // The callbacks reach the object through this pointer, so it must stay alive and in place
        // while the sink or source is used. A copied file needs a source of its own.
        sink.context = this;
        sink.write = [](void* c, const void* d, uint32_t n) {
            auto* self = static_cast<MemoryFile*>(c);
            self->raw.insert(self->raw.end(), static_cast<const uint8_t*>(d),
                             static_cast<const uint8_t*>(d) + n);
            return true;
        };
        sink.writeCompressedBlock = [](void* c, const void* d, uint32_t n) {
            auto* self = static_cast<MemoryFile*>(c);
            // Replaces what was there, so the object holds one block, whereas raw writes are
            // appended.
            self->block.assign(static_cast<const uint8_t*>(d), static_cast<const uint8_t*>(d) + n);
            return true;
        };
        return sink;
    }
    LoadSource Source() {
        LoadSource source;
        source.context = this;
        source.read = [](void* c, void* d, uint32_t n) {
            auto* self = static_cast<MemoryFile*>(c);
            // A read past the end fails without moving the position or writing anything to the
            // destination.
            if (self->rawAt + n > self->raw.size())
                return false;
            std::copy_n(self->raw.data() + self->rawAt, n, static_cast<uint8_t*>(d));
            self->rawAt += n;
            return true;
        };
        source.readCompressedBlock = [](void* c, void* d, uint32_t n) {
            auto* self = static_cast<MemoryFile*>(c);
            // The block must have exactly the size asked for; shorter and longer ones both fail.
            if (self->block.size() != n)
                return false;
            std::copy_n(self->block.data(), n, static_cast<uint8_t*>(d));
            return true;
        };
        return source;
    }
};

// Starts each test with a known save: unit a holds nodes 1 and 2000, unit b holds node 1999, and
// the free list runs from 1998 to 2. The offsets in the tests depend on this order of inserts.
class OrderSaveTest : public OrderQueueTest {
  protected:
    void SetUp() override {
        OrderQueueTest::SetUp();
        a = MakeIdle();
        b = MakeIdle();
        InsertOrderAfter(33, 5, nullptr, a, {0x123, 0x456}, b);
        InsertOrderAfterAtPoint(6, nullptr, a, -5, 7);
        InsertBareOrderAfter(7, nullptr, b);
        ASSERT_TRUE(SaveOrderNodes(file.Sink()));
    }
    static uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
        // The top byte is widened before the shift, because a value of 0x80 or more shifted by 24
        // would not fit a signed int.
        return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24;
    }
    static void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = uint8_t(value >> (8 * i));
    }
    CUnit* a = nullptr;
    CUnit* b = nullptr;
    MemoryFile file;
};

TEST_F(OrderSaveTest, NodesAreWrittenFieldByFieldWithIndicesAndIds) {
    // 2000 nodes of 20 bytes each. Links are stored as indices and targets as unit ids, so no
    // pointer reaches the file.
    ASSERT_EQ(file.block.size(), 40000u);
    // a's first node is pool node 0, its second node 2000 (index 1999).
    const std::vector<uint8_t> first(file.block.begin(), file.block.begin() + 20);
    const uint16_t bId = UnitToId(b);
    // Little-endian fields in order: prev 0, next 2000 (0x07D0), order 5, a zero padding byte,
    // unit type 33, the two target coordinates, and b's id in the last four bytes.
    const std::vector<uint8_t> expected = {
        0, 0, 0, 0, 0xD0, 0x07, 0, 0, 5, 0, 33, 0, 0x23, 0x01, 0x56, 0x04, uint8_t(bId), uint8_t(bId >> 8),
        0, 0};
    EXPECT_EQ(first, expected);
    EXPECT_EQ(Le32(file.block, 1999 * 20), 1u); // prev of the second node
    EXPECT_EQ(file.raw.size(), 8u);
    EXPECT_EQ(Le32(file.raw, 0), 1998u); // the free list's head and tail
    EXPECT_EQ(Le32(file.raw, 4), 2u);
}

TEST_F(OrderSaveTest, RoundTripRestoresQueuesAndFreeList) {
    // Nodes live in a fixed pool and are loaded back in place, so pointers taken before the reset
    // name the same nodes afterwards.
    TORDERNODE* aHead = a->orderQueueHead;
    TORDERNODE* bHead = b->orderQueueHead;
    InitOrderNodes();
    a->orderQueueHead = a->orderQueueTail = b->orderQueueHead = b->orderQueueTail = nullptr;
    ASSERT_TRUE(LoadOrderNodes(file.Source()));
    EXPECT_EQ(OrderNodesInUse, 3);
    // The order save holds only nodes and the free list's ends. Heads and tails belong to the
    // units, so the test sets them again by hand.
    a->orderQueueHead = aHead;
    a->orderQueueTail = aHead->next;
    b->orderQueueHead = b->orderQueueTail = bHead;
    EXPECT_EQ(Orders(a), (std::vector<uint8_t>{5, 6}));
    EXPECT_EQ(aHead->target.unit, b);
    EXPECT_EQ(aHead->unitType, 33);
    EXPECT_EQ(aHead->next->target.x, -5);
    EXPECT_EQ(Orders(b), (std::vector<uint8_t>{7}));
    // Shows that the free list came back in its old order and did not restart at node 1.
    EXPECT_EQ(Index(AllocOrderNode(1, kNoUnitType, {})), 1998u);
}

TEST_F(OrderSaveTest, TargetOutsideTheUnitTableIsWrittenAsNone) {
    static CUnit stranger;
    // This unit is not part of the unit table and so has no id to save; its target field must be
    // written as 0.
    a->orderQueueHead->target.unit = &stranger;
    MemoryFile other;
    ASSERT_TRUE(SaveOrderNodes(other.Sink()));
    EXPECT_EQ(Le32(other.block, 16), 0u);
}

// Each case damages one thing in a good save. Loading has to check everything before it changes
// the pool, so after a refusal the pool is exactly as it was.
TEST_F(OrderSaveTest, CraftedSavesAreRefusedAndThePoolKept) {
    struct Case {
        const char* what;
        void (*damage)(MemoryFile& f);
    };
    const Case kCases[] = {
        {"link past the pool", [](MemoryFile& f) { Put32(f.block, 4, 2001); }},
        {"link not answered", [](MemoryFile& f) { Put32(f.block, 1999 * 20, 5); }},
        {"node linked to itself", [](MemoryFile& f) { Put32(f.block, 4, 1); }},
        {"order past the table", [](MemoryFile& f) { f.block[8] = 200; }},
        {"unit type past none", [](MemoryFile& f) { f.block[10] = 229; }},
        {"ring of queued nodes",
         [](MemoryFile& f) {
             // Here each link is answered by its neighbour, so comparing pairs is not enough: the
             // chain has no start or end and a walk along it would not stop.
             Put32(f.block, 0, 2000); // node 1 <-> node 2000 both ways round
             Put32(f.block, 1999 * 20 + 4, 1);
         }},
        {"free head past the pool", [](MemoryFile& f) { Put32(f.raw, 0, 2001); }},
        {"free head inside a queue", [](MemoryFile& f) { Put32(f.raw, 0, 2000); }},
        {"free tail not the chain's end", [](MemoryFile& f) { Put32(f.raw, 4, 3); }},
        {"free head without tail", [](MemoryFile& f) { Put32(f.raw, 4, 0); }},
        {"ends cut off", [](MemoryFile& f) { f.raw.resize(6); }},
        {"block of the wrong size", [](MemoryFile& f) { f.block.resize(39980); }},
    };
    for (const Case& c : kCases) {
        MemoryFile damaged = file;
        c.damage(damaged);
        InitOrderNodes();
        // Marks the pool with one node in use and order 9, so that a partial load would show in
        // the count, the node or the free head.
        TORDERNODE* mine = AllocOrderNode(9, kNoUnitType, {});
        EXPECT_FALSE(LoadOrderNodes(damaged.Source())) << c.what;
        EXPECT_EQ(OrderNodesInUse, 1) << c.what;
        EXPECT_EQ(mine->orderId, 9) << c.what;
        EXPECT_EQ(Index(OrderNodeFreeList.head), 2000u) << c.what;
    }
}

TEST_F(OrderSaveTest, PaddingIsWrittenAsZerosWhateverWasLoaded) {
    // Offset 9 in each node is the padding byte after the order id. A nonzero value there does not
    // stop the load, but it must not be carried into the next save.
    for (uint32_t i = 0; i < kOrderNodeCount; ++i)
        file.block[i * 20 + 9] = 0xA5;
    ASSERT_TRUE(LoadOrderNodes(file.Source()));
    MemoryFile again;
    ASSERT_TRUE(SaveOrderNodes(again.Sink()));
    for (uint32_t i = 0; i < kOrderNodeCount; ++i)
        ASSERT_EQ(again.block[i * 20 + 9], 0) << i;
}

// Loading looks only at the index bits of a target id, so another generation still resolves to b,
// unlike an id in a command. An id outside the table gives a null target without failing the load.
TEST_F(OrderSaveTest, TargetIdsAreResolvedByTheirIndexBitsWithinTheUnitTable) {
    struct Case {
        const char* what;
        uint32_t id;
        bool resolves;
    };
    const uint32_t bIndex = UnitToId(b) & kUnitIndexMask;
    const Case kCases[] = {
        {"the saved id", UnitToId(b), true},
        {"another generation", bIndex | 0x7800, true},
        {"index past the table", 1701, false},
        {"index bits zero", 0x800, false},
    };
    for (const Case& c : kCases) {
        MemoryFile edited = file;
        Put32(edited.block, 16, c.id);
        InitOrderNodes();
        ASSERT_TRUE(LoadOrderNodes(edited.Source())) << c.what;
        EXPECT_EQ(OrderNodePool[0].target.unit, c.resolves ? b : nullptr) << c.what;
    }
}

TEST_F(OrderSaveTest, PoolWithAnEmptyFreeListLoadsFullyInUse) {
    InitOrderNodes();
    CUnit* holder = MakeIdle();
    // Runs until the insert returns null, which leaves all 2000 nodes in one queue and the free
    // list empty.
    while (InsertBareOrderAfter(5, nullptr, holder)) {
    }
    ASSERT_EQ(OrderNodesInUse, 2000);
    MemoryFile full;
    ASSERT_TRUE(SaveOrderNodes(full.Sink()));
    // Both ends are 0 when nothing is free. That is a valid pair, unlike a head without a tail.
    EXPECT_EQ(Le32(full.raw, 0), 0u);
    EXPECT_EQ(Le32(full.raw, 4), 0u);
    InitOrderNodes();
    ASSERT_TRUE(LoadOrderNodes(full.Source()));
    EXPECT_EQ(OrderNodesInUse, 2000);
    EXPECT_EQ(AllocOrderNode(1, kNoUnitType, {}), nullptr);
}

} // namespace

namespace {

TEST_F(OrderQueueTest, TargetingModeSwitchesTheCommandCardAndPrompt) {
    // The hooks below capture nothing, so the list has to be static, and it is cleared in case the
    // test runs more than once in a process.
    static std::vector<std::string> calls;
    calls.clear();
    std::vector<uint8_t> network;
    std::string error;
    std::vector<std::string> texts(63, "x");
    // The prompt is the last of the 63 entries and the others are "x", so picking a wrong entry
    // would show in the first call.
    texts[62] = "Select a target";
    ASSERT_TRUE(WriteStringTable(texts, network, error)) << error;
    NetworkStringTable = network.data();
    OrderQueueHooks hooks;
    hooks.setTextBoxText = [](const char* t) { calls.push_back(t ? std::string("text ") + t : "hide"); };
    hooks.setDefaultInputMode = [] { calls.push_back("input"); };
    hooks.setTargetingWord = [](uint16_t v) { calls.push_back("word " + std::to_string(v)); };
    hooks.setModeButtonSet = [](uint16_t v) { calls.push_back("set " + std::to_string(v)); };
    hooks.refreshCommandCard = [](uint16_t v) { calls.push_back("card " + std::to_string(v)); };
    SetOrderQueueHooks(hooks);
    BeginOrderTargeting(8, 1, 2);
    EXPECT_EQ(OrderTargeting.orderId, 8);
    EXPECT_EQ(OrderTargeting.third, 2);
    EXPECT_EQ(OrderTargeting.active, 1);
    EndOrderTargeting();
    EXPECT_EQ(OrderTargeting.active, 0);
    // Beginning and ending make the same five calls in the same order. The third argument of the
    // begin call arrives as the word 2 with set 229; ending passes a null text to hide the box,
    // then word 0 and set 228.
    const std::vector<std::string> expected = {"text Select a target",
                                               "input",
                                               "word 2",
                                               "set 229",
                                               "card 229",
                                               "hide",
                                               "input",
                                               "word 0",
                                               "set 228",
                                               "card 228"};
    EXPECT_EQ(calls, expected);
    // The table is local to this test, so the global pointer must not outlive it.
    NetworkStringTable = nullptr;
}

// The animation is played on the subunit's sprite with the subunit as script unit. Afterwards the
// script unit is set back to the owner, so the tank's own script can go on.
TEST_F(OrderQueueTest, SubunitAnimationRunsWithTheSubunitAsScriptUnit) {
    static std::vector<CUnit*> scriptUnits;
    scriptUnits.clear();
    OrderQueueHooks hooks;
    hooks.setIscriptUnit = [](CUnit* u) { scriptUnits.push_back(u); };
    SetOrderQueueHooks(hooks);
    CUnit* tank = Make();
    CUnit* turret = Make();
    tank->subunit = turret;
    PlaySubunitAnimation(tank, 14);
    EXPECT_EQ(Fake(turret->sprite)->animations, (std::vector<uint8_t>{14}));
    EXPECT_EQ(scriptUnits, (std::vector<CUnit*>{turret, tank}));
}

} // namespace

namespace {

// The unit services of the queue read and remove its head and tail; an
// empty queue answers kNoOrder and removing from it does nothing.
TEST_F(OrderQueueTest, TheQueueServicesReadAndRemoveItsHeadAndTail) {
    // A copy, not a reference, because the install changes the global services and the old ones
    // are put back at the end.
    const UnitServices saved = Services();
    InstallOrderQueueServices();
    const UnitServices& s = Services();
    ASSERT_TRUE(s.headOrder && s.tailOrder && s.removeHeadOrder && s.removeTailOrder);
    CUnit* unit = MakeIdle();
    EXPECT_EQ(s.headOrder(unit), kNoOrder);
    EXPECT_EQ(s.tailOrder(unit), kNoOrder);
    s.removeTailOrder(unit);
    s.removeHeadOrder(unit);
    for (const uint8_t order : {uint8_t(5), uint8_t(6), uint8_t(7)})
        QueueBareOrder(order, unit, false);
    EXPECT_EQ(s.headOrder(unit), 5);
    EXPECT_EQ(s.tailOrder(unit), 7);
    s.removeTailOrder(unit);
    EXPECT_EQ(s.tailOrder(unit), 6);
    s.removeHeadOrder(unit);
    EXPECT_EQ(s.headOrder(unit), 6);
    EXPECT_EQ(s.tailOrder(unit), 6);
    // Removing the last entry has to clear head and tail together, as both point at the same node.
    s.removeHeadOrder(unit);
    EXPECT_EQ(unit->orderQueueHead, nullptr);
    EXPECT_EQ(unit->orderQueueTail, nullptr);
    SetUnitServices(saved);
}

} // namespace

// A unit that dies or leaves the map is taken out of every queue that aims
// at it: left in, a queued attack would follow the record to whichever unit
// took it over next.
TEST_F(OrderQueueTest, QueuedOrdersAimedAtAUnitGoWhenItsReferencesAreCleared) {
    const UnitServices saved = Services();
    InstallOrderQueueServices();
    CUnit* unit = MakeIdle();
    CUnit* doomed = Make(0, 1, 200, 200);
    CUnit* other = Make(0, 1, 300, 300);
    // The doomed unit is the target of both the head and the tail, so removal must repair both
    // ends as well as keep the two orders in between.
    QueueOrderAtUnit(doomed, unit, 10, false);
    QueueOrderAtPoint(unit, 6, 50, 60, false);
    QueueOrderAtUnit(other, unit, 11, false);
    QueueOrderAtUnit(doomed, unit, 12, false);
    ClearReferencesToUnit(doomed, true);
    std::vector<uint8_t> left;
    for (const TORDERNODE* node = unit->orderQueueHead; node; node = node->next) {
        // Order 6 aims at a point and has no unit to compare, so it must survive; order 11
        // survives because it aims at another unit.
        EXPECT_NE(node->target.unit, doomed);
        left.push_back(node->orderId);
    }
    EXPECT_EQ(left, (std::vector<uint8_t>{6, 11}));
    ASSERT_NE(unit->orderQueueTail, nullptr);
    EXPECT_EQ(unit->orderQueueTail->orderId, 11);
    SetUnitServices(saved);
}
