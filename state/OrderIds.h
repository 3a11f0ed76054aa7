// Order ids by name: the orders the code names, under their handlers' names.
// Every unit carries one current order, an id below kOrderCount; the others
// are still named by number where they are used.
#pragma once
#include <cstdint>

enum OrderId : uint8_t {
    kOrderDie = 0, // a dying unit takes no further orders
    kOrderStop = 1,
    kOrderChooseGuard = 2,
    kOrderAttackFromInsideBunker = 5,
    kOrderMove = 6,
    kOrderAttack = 8, // attack a unit; in the seen-target column: the type's own attack order
    kOrderItemDropped = 17,
    kOrderStationaryAttack = 19,
    kOrderNothing = 23, // its handler is BeginNextOrder
    kOrderApproachToConvert = 27,
    kOrderMorphToBuilding = 31,
    kOrderConstructBuilding = 33, // go on building an unfinished building
    kOrderRepair = 34,
    kOrderRallyToUnit = 39,
    kOrderRallyToPoint = 40,
    kOrderEnterLinkedBuilding = 47,
    kOrderFollow = 49,
    kOrderRechargeAtBattery = 66,
    kOrderMoveToGas = 81,
    kOrderReturnGas = 84,
    kOrderMoveToMinerals = 85,
    kOrderReturnMinerals = 90,
    kOrderEnterTransport = 92,
    kOrderPickUpUnit = 94,
    kOrderAwaitTransport = 96,
    kOrderEnterSecondMode = 98,
    kOrderLeaveSecondMode = 99,
    kOrderMergeFinish = 106,
    kOrderHoldPosition = 107,
    kOrderInterrupting = 109, // runs before the current order, which resumes after it
    kOrderBurrow = 116,
    kOrderBurrowed = 117,
    kOrderUnburrow = 118, // takes a buried unit out of the ground
    kOrderGuideMissile = 129,
    kOrderActAtPointWhenSeen = 133,
    kOrderComputerIdle = 156, // the idle order of computer-player units
    kOrderAiRegionEscort = 159,
    kOrderRescuable = 161,
    kOrderTurnHostileOnAttack = 162,
    kOrderComputerAttackMove = 163,
    kOrderHealIdle = 175,
    kOrderHealMove = 177,
    kOrderBeingSetUp = 188,
    kOrderCount = 189, // also "no order" where an order id may be missing
};
