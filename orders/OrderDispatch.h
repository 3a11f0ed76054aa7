// Order dispatch: runs a unit's current order for one frame, in up to three
// stages. A few orders run every frame whatever the unit's state; some run
// every frame unless the unit is disabled; most run only in the timed stage,
// every ninth frame, when the unit's order timer has run down. Units that are
// not on the map use a smaller dispatch of their own. Which routine handles
// an order is fixed here, never read from the data files.
#pragma once
#include "objects/CUnit.h"

#include <cstdint>

using OrderHandler = void (*)(CUnit* unit);

// The stage an order's handler runs in (None: the order only counts its timer).
enum class OrderStage : uint8_t { None, Always, EachFrame, Timed, Count };

// The timed stage reloads the order timer with this, so it runs every 9th frame.
constexpr uint8_t kOrderTimerReload = 8;
// Ids at most this run the first kind of the hidden dispatch.
constexpr uint8_t kLastHiddenFirstKindOrder = 176;

// What the dispatch and the orders ask of the computer player. Unset entries use the least
// form named beside them.
struct OrderDispatchHooks {
    // A disabled or covered unit calls its computer player's units for help.
    // Unset: only the pacing of the calls, an action timer at 0 is set to 15.
    void (*aiCallForHelp)(CUnit* unit) = nullptr;
    // Run at each timed stage before the handler. Unset: nothing.
    void (*aiOrderTimerHook)(CUnit* unit) = nullptr;
    // The computer player's order handlers: the region escort (159), the
    // rescuable units (161, also hidden) and the provoked neutral (162).
    // Unset: EndUnbuiltOrder.
    OrderHandler aiRegionEscortOrder = nullptr;
    OrderHandler rescuableUnitOrder = nullptr;
    OrderHandler turnHostileOnAttack = nullptr;
};
// Installs a whole table and returns the one it replaced.
OrderDispatchHooks SetOrderDispatchHooks(const OrderDispatchHooks& hooks);
const OrderDispatchHooks& OrderDispatchHooksInUse();

// Runs the current order of a unit on the map for one frame.
void DispatchOrder(CUnit* unit);
// Runs the current order of a unit on the hidden-unit list for one frame.
void DispatchHiddenOrder(CUnit* unit);

// The stage of an order id in DispatchOrder; None for an id past the table.
OrderStage OrderDispatchStage(uint8_t orderId);
// The least form of AiCallForHelp: paces the calls by the action timer.
void PaceCallForHelp(CUnit* unit);
// The handler of orders whose behaviour is not built yet: the unit goes on
// with its next queued order or settles into its idle order (an idle unit
// with nothing queued is left as it is).
void EndUnbuiltOrder(CUnit* unit);
