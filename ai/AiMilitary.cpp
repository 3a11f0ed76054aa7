/*
 * Keeps the computer players' fighting units filed under map regions and turns each region's state
 * into orders for its units. A unit's aiRecord points to a node, and the node points back to the
 * unit and to its region record, whose list and ground count change together on attaching and
 * detaching. Attaching also sends the unit towards the region, so region state has to be set
 * beforehand. The later functions are questions and small steps for running orders: whether to
 * follow the leader, wait, stop, return or look for targets. Most of them do nothing without a
 * sprite or pathing data.
 */
#include "ai/AiMilitary.h"

#include "ai/AiBanker.h"
#include "ai/AiGameHooks.h"
#include "ai/AiGuards.h"
#include "ai/AiHooks.h"
#include "ai/AiRegionStrength.h"
#include "ai/AiRegions.h"
#include "ai/AiSpellCasting.h"
#include "ai/AiStrength.h"
#include "ai/AiTactics.h"
#include "host/HostAssert.h"
#include "objects/CUnit.h"
#include "objects/Directions.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "orders/GenericOrders.h"
#include "orders/MoveTargets.h"
#include "orders/OrderQueue.h"
#include "orders/SecondaryOrders.h"
#include "orders/TargetAcquisition.h"
#include "orders/TransportOrders.h"
#include "orders/Weapons.h"
#include "pathing/Contours.h"
#include "pathing/PathData.h"
#include "pathing/UnitFinder.h"
#include "state/GameRandom.h"
#include "state/OrderIds.h"
#include "state/PlayerSlot.h"
#include "state/Terrain.h"

#include <algorithm>
#include <array>

namespace {

constexpr uint8_t kRandomCallerScatter = 56;
constexpr uint16_t kTypeWithOwnMove = 34;
constexpr uint16_t kTypeMovesAfterGathering = 30;
constexpr uint8_t kOrderGather30 = kOrderLeaveSecondMode;
// A unit on either of these orders counts as unfinished even with the completed flag set:
// AiMoveToRegion leaves it alone, and a hunting group gathers at its leader meanwhile.
constexpr uint8_t kOrderUnfinishedA = kOrderLeaveConstruction;
constexpr uint8_t kOrderUnfinishedB = kOrderMergeFinish;
constexpr uint8_t kOrderLeftAloneA = kOrderMove;
constexpr uint8_t kOrderLeftAloneB = kOrderEnterSecondMode;
constexpr uint8_t kOrderAiIdle = kOrderComputerIdle;
constexpr uint8_t kOrderMove14 = kOrderAttackMove;
constexpr uint8_t kOrderEscapeMove = kOrderMove;
constexpr uint8_t kOrderUnloadMove = kOrderMoveAndUnload;
constexpr uint8_t kOrderUnload = kOrderUnloadAll;
constexpr uint8_t kOrderAiMove = kOrderAttackMoveToRegion;
constexpr uint8_t kOrderAiMoveType34 = kOrderHealMove;
constexpr int16_t kGuardSweepHalfSide = 256;
constexpr int32_t kWaitNearest = 256;
constexpr int32_t kWaitFarthest = 384;
constexpr int32_t kCloseToLeader = 128;
constexpr int32_t kCloseToRegion = 384;
constexpr uint16_t kSmallRegionTiles = 59;
constexpr uint16_t kBurrowingType = 103;

// The kind must be tested before the cast, because guards and other units share the same aiRecord
// pointer with different record types.
AiMilitary* NodeOf(const CUnit* unit) {
    return unit->aiRecord && unit->aiRecord->kind == kAiRecordMilitary
               ? static_cast<AiMilitary*>(unit->aiRecord)
               : nullptr;
}

// These types can be left behind when a region's units move, and they keep the order the caller
// chose where others switch to the attacking move.
bool IsSupportType(uint16_t type) {
    return type == 9 || type == 45 || type == 46 || type == 67;
}

bool InsideTransport(const CUnit* unit) {
    return (unit->statusFlags & kUnitInBuilding) != 0;
}

bool Scripted(uint8_t player) {
    return player < AiPlayers.size() && (AiPlayers[player].flags & kAiPlayerScriptedMission);
}

// Reads the sprite without testing it, so the caller must have checked unit->sprite. RegionAt
// takes y before x.
uint16_t RegionUnder(const CUnit* unit) {
    return RegionAt(SpriteY(*unit), SpriteX(*unit));
}

bool InRegion(const CUnit* unit, uint16_t region) {
    return PathingData && unit->sprite && RegionUnder(unit) == region;
}

uint8_t MoveOrderFor(const CUnit* unit) {
    return unit->unitType == kTypeWithOwnMove ? kOrderAiMoveType34 : uint8_t(kOrderAiAttackMove);
}

bool InStates(uint8_t state, std::initializer_list<uint8_t> states) {
    return std::find(states.begin(), states.end(), state) != states.end();
}

// Yields 0, 0 without pathing data or for a region number past the end, so the caller always has
// defined values.
void RegionCentre(uint16_t region, int32_t& x, int32_t& y) {
    x = y = 0;
    if (PathingData && region < PathingData->regionCount)
        RegionCenter(region, x, y);
}

// The point scattered sideways and along the way from the unit's region's
// centre, kept when it lies on the map in the point's ground group.
void ScatterPoint(const CUnit* unit, int32_t& x, int32_t& y) {
    int32_t cx = 0, cy = 0;
    RegionCentre(RegionUnder(unit), cx, cy);
    const uint8_t d = DirectionTo(cx, cy, x, y);
    // A direction is a byte with 256 steps to the circle, so 64 and 192 are a quarter turn to one
    // side or the other, and the sum may wrap: 200 + 64 becomes 8.
    const uint8_t side = uint8_t(d + ((GameRandom(kRandomCallerScatter) & 0x8) ? 192 : 64));
    const int32_t sideLength = int32_t(GameRandom(kRandomCallerScatter) & 127);
    const int32_t ox = x + DirectionVectors[side].x * sideLength / 256;
    const int32_t oy = y + DirectionVectors[side].y * sideLength / 256;
    // The way from the centre is made up to 64 pixels shorter or 63 longer, but not negative. With
    // a distance of 40 and a draw of 10 the sum is -14, which becomes 0, the centre itself.
    const int32_t length = std::max<int32_t>(
        ApproxDistance(cx, ox, cy, oy) + int32_t(GameRandom(kRandomCallerScatter) & 127) - 64, 0);
    const uint8_t toward = DirectionTo(cx, cy, ox, oy);
    const int32_t fx = cx + DirectionVectors[toward].x * length / 256;
    const int32_t fy = cy + DirectionVectors[toward].y * length / 256;
    // All three random draws are done by now, so a rejected point uses up as many random numbers
    // as a kept one. On rejection x and y stay as the caller gave them.
    if (fx < 0 || fy < 0 || uint32_t(fx) >= MapPixelWidth || uint32_t(fy) >= MapPixelHeight)
        return;
    // Another ground group means ground units could not walk from the one point to the other, so
    // the unscattered point is kept.
    if (PathingData->regions[RegionAt(fy, fx)].group != PathingData->regions[RegionAt(y, x)].group)
        return;
    x = fx;
    y = fy;
}

AiRegion* NodeRegion(const AiMilitary& node) {
    return node.region;
}

// The record of a filed unit, null for any other unit.
AiRegion* FiledRecord(const CUnit* unit) {
    return IsCaptainUnit(unit) ? NodeOf(unit)->region : nullptr;
}

// The neighbour's class for a transport's escape: 0 guarded or attacking, 1
// idle, 2 the rest (a region without record counts with the rest).
uint32_t EscapeClass(uint8_t player, uint16_t region) {
    const AiRegion* record = AiRegionRecord(player, region);
    if (!record)
        return 2;
    if (InStates(record->state,
                 {kAiRegionGuarded, kAiRegionReinforced, kAiRegionStaging, kAiRegionAttacking}))
        return 0;
    return record->state == kAiRegionIdle ? 1 : 2;
}

} // namespace

// The node has to name this very unit, and buildings are ruled out even when they have a military
// record.
bool IsCaptainUnit(const CUnit* unit) {
    const AiMilitary* node = NodeOf(unit);
    return node && node->unit == unit && !(UnitTypeFlags[unit->unitType] & kTypeBuilding);
}

// Files the unit and sends it on its way. Unless exact is set, a region that asks for help passes
// the unit to the record of the region it stands in, if there is one. False means no node was
// free, and then nothing has changed. An earlier node is not released here, so callers detach the
// unit first.
bool AttachUnitToAiRegion(AiRegion& record, CUnit* unit, bool exact) {
    AiRegion* target = &record;
    if (record.state == kAiRegionAsksHelp && !exact && PathingData && unit->sprite)
        if (AiRegion* own = AiRegionRecord(record.player, RegionUnder(unit)))
            target = own;
    AiMilitary* node = AiMilitaryRecords.Take(target->firstNode);
    if (!node)
        return false;
    node->kind = kAiRecordMilitary;
    node->unit = unit;
    node->region = target;
    // Only units not airborne are counted; DetachAiMilitary applies the same test when it takes
    // them off again.
    if (!(unit->statusFlags & kUnitAirborne))
        ++(*target)[kAiGroundUnits];
    // Must be set before the move below, since AiMoveToRegion returns at once for a unit without a
    // node.
    unit->aiRecord = node;
    int32_t x = 0, y = 0;
    RegionCentre(target->region, x, y);
    AiMoveToRegion(unit, unit->unitType == kTypeWithOwnMove ? kOrderAiMoveType34 : kOrderAiMove, x, y);
    // The newcomer may be a better leader than the present one, for example a slower ground unit.
    if (InStates(target->state,
                 {kAiRegionHunting, kAiRegionHuntingBig, kAiRegionStaging, kAiRegionAttacking}))
        PickRegionLeader(*target);
    return true;
}

// Frees the node but leaves the unit's aiRecord pointing at it, so a caller that keeps the unit
// must clear that pointer; otherwise it would dangle if filing the unit again fails. The count is
// held at zero so that it cannot wrap.
void DetachAiMilitary(AiMilitary& node, AiRegion& record) {
    if (node.unit && !(node.unit->statusFlags & kUnitAirborne) && record[kAiGroundUnits] > 0)
        --record[kAiGroundUnits];
    AiMilitaryRecords.Free(node, record.firstNode);
}

void ReleaseRegionUnits(AiRegion& record) {
    while (record.firstNode) {
        AiMilitary& node = *static_cast<AiMilitary*>(record.firstNode);
        CUnit* unit = node.unit;
        DetachAiMilitary(node, record);
        if (!unit)
            continue;
        // A unit without a sprite, or over a region that has no record, is left unfiled from here
        // on.
        unit->aiRecord = nullptr;
        if (AiRegion* own =
                PathingData && unit->sprite ? AiRegionRecord(record.player, RegionUnder(unit)) : nullptr)
            AttachUnitToAiRegion(*own, unit, true);
    }
}

void MoveRegionUnits(AiRegion& destination, AiRegion& source, bool withGuards, bool withSupport,
                     bool loadedStay) {
    // The escort changes hands only when the destination has none; otherwise both regions keep
    // their own.
    if (!destination.escort) {
        destination.escort = source.escort;
        source.escort = nullptr;
    }
    const bool scripted = Scripted(source.player);
    for (AiLinks* link = source.firstNode; link;) {
        AiMilitary& node = *static_cast<AiMilitary*>(link);
        // Step on before detaching, because DetachAiMilitary frees the node that holds the link.
        link = link->next;
        CUnit* unit = node.unit;
        // These stay filed with the source: support types unless asked for, and loaded units when
        // loadedStay is set. In a scripted mission loaded units move regardless.
        if (!unit || (!withSupport && IsSupportType(unit->unitType)) ||
            (InsideTransport(unit) && loadedStay && !scripted))
            continue;
        DetachAiMilitary(node, source);
        unit->aiRecord = nullptr;
        AttachUnitToAiRegion(destination, unit, true);
    }
    if (!withGuards || !PathingData)
        return;
    int32_t cx = 0, cy = 0;
    RegionCentre(destination.region, cx, cy);
    const TRECT16 box{int16_t(cx - kGuardSweepHalfSide), int16_t(cy - kGuardSweepHalfSide),
                      int16_t(cx + kGuardSweepHalfSide), int16_t(cy + kGuardSweepHalfSide)};
    // The guards are gathered first and refiled after the inner block has closed the finder's
    // list, so no unit is released or given orders while that list is being walked.
    std::vector<CUnit*> guards;
    {
        FinderList found(FindUnitsInRect(box));
        if (!found.Opened())
            return;
        // The box is 512 pixels wide and may reach into neighbouring regions, so the region under
        // each unit is compared as well.
        for (CUnit* unit : found)
            if (unit->owner == destination.player && unit->aiRecord &&
                unit->aiRecord->kind == kAiRecordGuard && !InsideTransport(unit) &&
                RegionUnder(unit) == destination.region)
                guards.push_back(unit);
    }
    for (CUnit* unit : guards) {
        AiReleaseUnit(unit, false);
        AttachUnitToAiRegion(destination, unit, true);
    }
}

// The record comes from the maker's owner but from the place of the new unit, not of the maker.
void AiJoinMakersRegion(CUnit* maker, CUnit* unit) {
    if (!PathingData || !unit->sprite)
        return;
    AiRegion* record = AiRegionRecord(maker->owner, RegionUnder(unit));
    if (!record)
        return;
    // The state changes before the unit is filed, because attaching reads it twice: to decide on
    // picking a leader and to choose the move order.
    if (record->state == kAiRegionIdle)
        SetAiRegionState(kAiRegionHunting, *record);
    AttachUnitToAiRegion(*record, unit, true);
}

// Sends a filed, finished, mobile unit towards a point, usually a region's centre. The order
// passed in is only a proposal: the region's state can replace it, and a unit that is already busy
// may get no order at all.
void AiMoveToRegion(CUnit* unit, uint8_t order, int32_t x, int32_t y) {
    const AiMilitary* node = NodeOf(unit);
    if (!node || node->unit != unit || !PathingData || !unit->sprite)
        return;
    if ((UnitTypeFlags[unit->unitType] & kTypeBuilding) || !(unit->statusFlags & kUnitCompleted) ||
        unit->orderId == kOrderUnfinishedA || unit->orderId == kOrderUnfinishedB)
        return;
    // A loaded unit is told to get out and then still gets its move; only units outside a
    // transport are skipped for the orders they are on.
    if (InsideTransport(unit))
        UnloadUnit(unit);
    else if (unit->orderId == kOrderLeftAloneA || unit->orderId == kOrderLeftAloneB)
        return;
    bool queueAfterGather = false;
    // This type runs kOrderGather30 before it moves. Already on that order, it is left to finish;
    // with an enemy in range it fights where it is and gets no move.
    if (unit->unitType == kTypeMovesAfterGathering) {
        if (unit->orderId == kOrderGather30)
            return;
        if (HasEnemyInRange(unit)) {
            // AcquireTarget is the second try, used only when FindAttackTarget gave the unit
            // nothing to do.
            if (!FindAttackTarget(unit, false, true, false))
                if (CUnit* target = AcquireTarget(unit)) {
                    unit->orderTarget.unit = nullptr;
                    OrderAttackUnit(target, unit, true, false);
                }
            return;
        }
        IssueImmediateOrder(unit, kOrderGather30);
        queueAfterGather = true;
    }
    if (!IsCaptainUnit(unit))
        return;
    const AiRegion* record = node->region;
    // In these states the units go with the attacking move whatever the caller asked for, except
    // support types. kAiRegionHuntingBig is not among them, so there the passed order stands.
    if (record && !IsSupportType(unit->unitType) &&
        InStates(record->state, {kAiRegionHunting, kAiRegionStaging, kAiRegionAttacking}))
        order = MoveOrderFor(unit);
    // A unit carried in some way other than by a transport cannot walk, so it gets the idle order
    // and no destination.
    if ((unit->statusFlags & kUnitCarried) && !InsideTransport(unit)) {
        AiIssueUnitOrder(kOrderAiIdle, unit);
        return;
    }
    // Scattering keeps a group from heading for one single pixel. Where the path is not allowed,
    // the exact point is used.
    if (AiPathAllowed(unit->owner, RegionAt(y, x), RegionUnder(unit)))
        ScatterPoint(unit, x, y);
    if (!queueAfterGather) {
        IssueOrderAtPoint(unit, order, int16_t(x), int16_t(y));
    } else if (!unit->orderQueueHead) {
        // The move waits behind the gathering order, and OrderDone lets the queue go on. A unit
        // that already has something queued keeps that and gets no move.
        QueueOrderAtPoint(unit, order, int16_t(x), int16_t(y), false);
        OrderDone(unit);
    }
}

// Gives an order without a target to a unit that is free to take it. An unburrowed unit that has
// an order target keeps what it is doing, and so does a burrowed unit of type 103 with a target.
void AiIssueUnitOrder(uint8_t order, CUnit* unit) {
    if (unit->statusFlags & kUnitBurrowed) {
        if (unit->unitType == 103 && unit->orderTarget.unit)
            return;
        // A burrowed unit has to come up first, so the order is queued, and only if the queue is
        // still empty after the unburrow request.
        QueueUnburrow(unit);
        if (!unit->orderQueueHead)
            QueueOrder(false, unit, order, OrderPoint{}, nullptr, kNoUnitType);
    } else if (!unit->orderTarget.unit) {
        IssueImmediateOrder(unit, order);
    }
    // Notes the region the unit is in, low byte first: region 300 is stored as 44 and 1. This
    // happens even when the order itself was dropped above.
    if (order == kOrderAiAttackMove && IsCaptainUnit(unit) && PathingData && unit->sprite) {
        AiMilitary* node = NodeOf(unit);
        const uint16_t region = RegionUnder(unit);
        node->bytes[1] = uint8_t(region);
        node->bytes[2] = uint8_t(region >> 8);
    }
}

bool AiCastSpellsStep(CUnit* unit) {
    return AiCastSpells(unit, false);
}

// Tries the choices in a fixed sequence and stops at the first that succeeds: a bunker for types 0
// and 32, then a spell, then a target. Only a unit with none of these walks to its region.
void AiMilitaryUnitOrder(CUnit* unit) {
    if (!IsCaptainUnit(unit))
        return;
    if ((unit->unitType == 0 || unit->unitType == 32) && PathingData && unit->sprite &&
        AiEnterBunker(RegionUnder(unit), unit))
        return;
    if (AiCastSpellsStep(unit) || FindAttackTarget(unit, false, true, false))
        return;
    AiRegion* record = NodeOf(unit)->region;
    if (!record)
        return;
    uint16_t destination = record->region;
    if (record->state == kAiRegionHunting) {
        if (!record->leader)
            PickRegionLeader(*record);
        if (const CUnit* leader = record->leader) {
            // One unfinished member is enough to redirect the whole hunting group: each unit then
            // heads for the leader's region instead of the record's, so that the group does not
            // set out piecemeal.
            for (const AiLinks* link = record->firstNode; link; link = link->next) {
                const CUnit* other = static_cast<const AiMilitary*>(link)->unit;
                if (other && (!(other->statusFlags & kUnitCompleted) || other->orderId == kOrderUnfinishedA ||
                              other->orderId == kOrderUnfinishedB)) {
                    if (leader->sprite && PathingData)
                        destination = RegionUnder(leader);
                    break;
                }
            }
        }
    }
    if (InRegion(unit, destination)) {
        StopMovingNow(unit);
        return;
    }
    int32_t x = 0, y = 0;
    RegionCentre(destination, x, y);
    AiMoveToRegion(unit, kOrderMove14, x, y);
}

// Ground units come before air units, and within the same kind the slowest leads so that the
// others can keep up. Among an air unit of speed 400 and ground units of 1000 and 640, the one of
// 640 is chosen. Does nothing outside scripted missions.
void PickRegionLeader(AiRegion& record) {
    if (!Scripted(record.player))
        return;
    const CUnit* best = nullptr;
    bool bestGround = false;
    const auto consider = [&](const CUnit* unit) {
        if (!unit)
            return;
        const bool ground = !(unit->statusFlags & kUnitAirborne);
        if (!best || (ground && !bestGround) || (ground == bestGround && unit->topSpeed < best->topSpeed)) {
            best = unit;
            bestGround = ground;
        }
    };
    // The present leader is considered first and a tie does not replace the best so far, so it
    // keeps its place against equals.
    consider(record.leader);
    for (const AiLinks* link = record.firstNode; link; link = link->next)
        consider(static_cast<const AiMilitary*>(link)->unit);
    if (best)
        record.leader = const_cast<CUnit*>(best);
}

// Sends a unit to the nearest guarded or reinforced region where its owner has a base unit. False
// means it is in such a region already or none was found, and then the unit is left untouched.
bool AiSendToNearestRegion(CUnit* unit) {
    if (!unit->aiRecord || !PathingData || !unit->sprite || unit->owner >= AiRegionArrays.size())
        return false;
    const auto guardedBase = [unit](const AiRegion& r) {
        return (r.state == kAiRegionGuarded || r.state == kAiRegionReinforced) &&
               PlayerHasBaseUnitIn(unit->owner, r.region);
    };
    const AiRegion* here = AiRegionOfUnit(unit);
    if (here && guardedBase(*here))
        return false;
    const AiRegion* nearest = NearestAiRegionRecord(unit, guardedBase);
    if (!nearest)
        return false;
    int32_t nx = 0, ny = 0;
    RegionCentre(nearest->region, nx, ny);
    // A military unit is also refiled, or its old region would go on counting it and call it back.
    // The old record is released first, since attaching does not do that.
    if (IsCaptainUnit(unit)) {
        AiReleaseUnit(unit, false);
        if (AiRegion* target = AiRegionRecord(unit->owner, RegionAt(ny, nx)))
            AttachUnitToAiRegion(*target, unit, true);
    }
    unit->orderFlags |= 0x01;
    // A transport that was unloading keeps an order that unloads on arrival, so its passengers are
    // still set down.
    const uint8_t order = unit->orderId == kOrderUnload || unit->orderId == kOrderUnloadMove
                              ? kOrderUnloadMove
                          : unit->unitType == kTypeWithOwnMove ? kOrderAiMoveType34
                                                               : kOrderEscapeMove;
    QueueOrder(false, unit, order, OrderPoint{int16_t(nx), int16_t(ny)}, nullptr, kNoUnitType);
    BeginNextOrder(unit);
    return true;
}

// Removes a unit that is going away from the computer players' region data. True means it had its
// own military node; false only says there was no such node, as the other references are cleared
// either way.
bool AiForgetDeadUnit(CUnit* unit, bool killed) {
    const uint8_t owner = EffectiveOwner(unit);
    const bool placed = PathingData && unit->sprite;
    const uint16_t region = placed ? RegionUnder(unit) : 0;
    for (uint8_t p = 0; p < AiRegionArrays.size(); ++p) {
        if (AiPlayerSlotType(p) != kSlotComputer)
            continue;
        for (AiRegion& r : AiRegionArrays[p]) {
            // These are plain pointers into the unit data, so they are cleared for all computer
            // players, allied or not, before the unit's place can be used again.
            for (CUnit** ref : {&r.antiAirThreat, &r.antiGroundThreat, &r.leader, &r.escort})
                if (*ref == unit)
                    *ref = nullptr;
        }
        if (!placed || IsAlliedWith(p, owner))
            continue;
        if (AiRegion* here = AiRegionRecord(p, region)) {
            // The strength wanted against this unit is no longer needed. The values are unsigned,
            // so the subtraction stops at zero: 50 less 80 gives 0, not a huge number.
            const auto lower = [](uint16_t& value, uint32_t by) {
                value = uint16_t(value > by ? value - by : 0);
            };
            lower((*here)[kAiWantedAir], StrengthTable[kStrengthAirRow][unit->unitType]);
            lower((*here)[kAiWantedGround], StrengthTable[kStrengthGroundRow][unit->unitType]);
        }
    }
    AiMilitary* node = NodeOf(unit);
    if (!node || node->unit != unit)
        return false;
    AiRegion* record = NodeRegion(*node);
    if (record) {
        if (record->state == kAiRegionStaging) {
            // A staging region was gathering units for an attack, so the loss is reported to the
            // attack list instead of changing the region's state.
            AiAttackListTake(unit->unitType, record->player);
        } else if (killed && record->state >= kAiRegionAsksHelp && record->state <= kAiRegionSendsHelp &&
                   !InRegion(unit, record->region) && !PlayerHasBaseUnitIn(record->player, record->region)) {
            SetAiRegionState(kAiRegionAsksHelp, *record);
        }
        DetachAiMilitary(*node, *record);
    }
    return true;
}

// Finds the player's nearest unit of a type that its region can do without. Note the parameter
// order: the type stands between x and y.
CUnit* AiFindSpareUnit(uint8_t player, int32_t x, uint16_t type, int32_t y) {
    if (player >= kPlayerCount)
        return nullptr;
    const auto nextOfPlayer = [](const CUnit* unit) { return unit->playerNext; };
    return NearestUnit(PlayerUnitList(player), nextOfPlayer, x, y, [type](const CUnit* unit) {
        if (!unit->sprite || unit->orderId == kOrderDie || unit->unitType != type || !IsCaptainUnit(unit))
            return false;
        const AiRegion* r = NodeOf(unit)->region;
        if (!r ||
            InStates(r->state, {kAiRegionHunting, kAiRegionSendsHelp, kAiRegionStaging, kAiRegionAttacking}))
            return false;
        // The region must stay stronger than it wants to be after the loss. With strength 100 and
        // a unit worth 20, a wanted value of 79 passes and 80 does not. Signed arithmetic keeps a
        // negative difference from wrapping.
        return int32_t((*r)[kAiWantedGround]) <
               int32_t((*r)[kAiGroundStrength]) - int32_t(unit->groundStrength);
    });
}

bool AiUnitRegionIdle(const CUnit* unit) {
    const AiMilitary* node = NodeOf(unit);
    return node && node->region && node->region->state == kAiRegionIdle;
}

// A unit without a region counts as not fighting. onlyHunting leaves out the staging and attacking
// states.
bool AiUnitRegionFighting(const CUnit* unit, bool onlyHunting) {
    const AiMilitary* node = NodeOf(unit);
    if (!node || !node->region)
        return false;
    const uint8_t state = node->region->state;
    return state == kAiRegionHunting || state == kAiRegionHuntingBig ||
           (!onlyHunting && (state == kAiRegionStaging || state == kAiRegionAttacking));
}

bool AiRegionAttacking(const AiRegion& record) {
    return record.state == kAiRegionStaging || record.state == kAiRegionAttacking;
}

// The search is denied only to a unit standing inside its own region while that region sends help;
// once outside, it may look for targets again.
bool AiTargetSearchAllowed(const CUnit* unit) {
    const AiMilitary* node = NodeOf(unit);
    if (!node || !node->region)
        return true;
    return !(node->region->state == kAiRegionSendsHelp && InRegion(unit, node->region->region));
}

void AiMoveToNeighbourRegion(CUnit* unit) {
    if (!PathingData || !unit->sprite)
        return;
    const uint16_t own = RegionUnder(unit);
    const uint16_t* list = nullptr;
    const uint32_t ground = GetRegionNeighbours(own, list);
    // Holds one region per class, the last in the list winning, with 0 for an empty class.
    // Neighbours 5 (idle), 8 and 9 (both guarded) give 9, 5, 0, and the loop below takes 9. With
    // no candidate the unit's own region stays the target.
    std::array<uint16_t, 3> byClass{};
    for (uint32_t i = 0; i < ground; ++i)
        byClass[EscapeClass(unit->owner, list[i])] = list[i];
    uint16_t target = own;
    for (const uint16_t candidate : byClass)
        if (candidate != 0) {
            target = candidate;
            break;
        }
    // Nothing can be unloaded on unwalkable ground, so the transport goes to the nearest guarded
    // base instead.
    if (PathingData->regions[target].kind == kRegionUnwalkable) {
        AiSendToNearestRegion(unit);
        return;
    }
    int32_t x = 0, y = 0;
    RegionCentre(target, x, y);
    IssueOrderAtPoint(unit, kOrderUnloadMove, int16_t(x), int16_t(y));
}

// True when the unit may act without regard to the leader. False guarantees a leader other than
// the unit itself, which AiGroupHoldsUnit relies on when it uses record->leader untested.
bool AiUnitNeedNotFollow(const CUnit* unit) {
    const AiRegion* record = FiledRecord(unit);
    if (!record || !record->leader || record->leader == unit || record->state == kAiRegionHuntingBig)
        return true;
    const CUnit* leader = record->leader;
    if ((leader->statusFlags & kUnitCarried) || !leader->sprite || !unit->sprite || !PathingData)
        return true;
    if (PathingData->regions[RegionUnder(leader)].tileCount <= kSmallRegionTiles)
        return true;
    if (!AiUnitsPathAllowed(unit, leader))
        return true;
    // Near is either 128 pixels from the leader or 384 from the region's centre, so members that
    // have arrived do not run back to a leader still on the way.
    if (ApproxDistance(SpriteX(*unit), SpriteX(*leader), SpriteY(*unit), SpriteY(*leader)) <= kCloseToLeader)
        return true;
    int32_t cx = 0, cy = 0;
    RegionCentre(record->region, cx, cy);
    return ApproxDistance(SpriteX(*unit), cx, SpriteY(*unit), cy) <= kCloseToRegion;
}

// The leader waits only for stragglers within a band: one at 300 pixels holds it, one at 200 is
// close enough, and one at 400 is too far behind to wait for. The straggler must also be able to
// reach the leader and be bound to follow it.
bool AiLeaderShouldWait(const CUnit* leader) {
    const AiRegion* record = FiledRecord(leader);
    if (!record || record->state == kAiRegionHuntingBig || !leader->sprite)
        return false;
    for (const AiLinks* link = record->firstNode; link; link = link->next) {
        const CUnit* other = static_cast<const AiMilitary*>(link)->unit;
        if (!other || other == leader || !other->sprite)
            continue;
        const int32_t distance =
            ApproxDistance(SpriteX(*other), SpriteX(*leader), SpriteY(*other), SpriteY(*leader));
        if (distance > kWaitNearest && distance <= kWaitFarthest && AiUnitsPathAllowed(other, leader) &&
            !AiUnitNeedNotFollow(other))
            return true;
    }
    return false;
}

// Tells whether another member still waits for a transport. One that has already been picked up no
// longer counts.
bool AiRegionHasPickup(const CUnit* unit) {
    const AiRegion* record = FiledRecord(unit);
    if (!record || record->state == kAiRegionHuntingBig)
        return false;
    for (const AiLinks* link = record->firstNode; link; link = link->next) {
        const CUnit* other = static_cast<const AiMilitary*>(link)->unit;
        if (other && other != unit && other->orderId == kOrderAwaitTransport &&
            !(other->statusFlags & kUnitCarried))
            return true;
    }
    return false;
}

// Acts only once the unit has reached its move target, so a move under way is not cut short. The
// order goes straight to the centre, without the scattering of AiMoveToRegion.
void AiReturnToRegion(CUnit* unit) {
    const AiRegion* record = FiledRecord(unit);
    if (!record || !unit->sprite || !PathingData || !IsAtMoveTarget(unit) || InRegion(unit, record->region))
        return;
    int32_t x = 0, y = 0;
    RegionCentre(record->region, x, y);
    IssueOrderAtPoint(unit, MoveOrderFor(unit), int16_t(x), int16_t(y));
}

// True means the unit's movement has been decided here, by following or by stopping, and the
// caller should leave it at that. Following is tested first, so the waiting test is reached only
// by units that need not follow.
bool AiGroupHoldsUnit(CUnit* unit) {
    const AiRegion* record = FiledRecord(unit);
    if (!record)
        return false;
    if (!AiUnitNeedNotFollow(unit)) {
        SetMoveTargetUnit(record->leader, unit);
        return true;
    }
    if ((record->leader == unit || !record->leader) && AiLeaderShouldWait(unit)) {
        StopMovingNow(unit);
        return true;
    }
    if (AiRegionHasPickup(unit)) {
        StopMovingNow(unit);
        return true;
    }
    return false;
}

AiRegionUnitClasses ClassifyRegionUnits(const AiRegion& record) {
    AiRegionUnitClasses classes;
    for (const AiLinks* link = record.firstNode; link; link = link->next) {
        const CUnit* unit = static_cast<const AiMilitary*>(link)->unit;
        if (!unit)
            continue;
        classes.hasGroundUnit |= !(unit->statusFlags & kUnitAirborne);
        // One armed member is enough to clear the flag, but type 103 counts only while burrowed.
        if (UnitGroundWeapon(unit) != kNoWeapon &&
            (unit->unitType != kBurrowingType || (unit->statusFlags & kUnitBurrowed)))
            classes.noGroundWeapon = false;
        // A unit without an air weapon of its own still counts when its subunit carries one.
        if (UnitAirWeapon(unit) != kNoWeapon || (unit->subunit && UnitAirWeapon(unit->subunit) != kNoWeapon))
            classes.noAirWeapon = false;
    }
    return classes;
}
