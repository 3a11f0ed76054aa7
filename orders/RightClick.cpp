// The right-click table, its handlers and the local feedback.
#include "orders/RightClick.h"
#include "state/OrderIds.h"

#include "kavel/core/KHooks.h"

#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "orders/OrderQueue.h"
#include "orders/RequirementLists.h"
#include "orders/UnitQueries.h"
#include "pathing/UnitFinder.h"
#include "shell/gamedata.h"
#include "shell/options.h"
#include "state/MatchShared.h"

#include <algorithm>
#include <cstring>

namespace {

// Works out which order a right click gives a unit, and tells the local player why when none of
// the selected units can act. RightClickOrder picks a handler by the unit's effective kind; the
// handlers only return an order id and leave issuing to the caller. ResolveRightClickWhenSeen goes
// further: it looks for the target at the point, asks for the order, checks permission and queues
// it. RightClickFeedback is a separate pass over the selection with tests of its own, so a change
// to a kind's rules may be needed in both places. Hooks are optional and tested before each use.
RightClickHooks gHooks;

constexpr uint8_t kCarriesGas = 0x1;
constexpr uint8_t kCarriesMinerals = 0x2;
constexpr uint32_t kTypeBeacon = 0x800; // kTypeKeepsOrigin: clicked, it is walked to
constexpr uint8_t kSelectionFlash = 31;
constexpr uint32_t kTypeAddon = 0x2;
constexpr uint32_t kStatusLineChars = 218;
constexpr uint32_t kLeastFeedbackVolume = 99;
constexpr uint32_t kDuckedDivisor = 5;
constexpr uint32_t kInaudibleVolume = 10;

enum : uint16_t {
    kTextCannotAttack = 879,
    kTextOutOfReach = 888,
    kTextTooClose = 889,
    kTextFieldRefusal = 893, // plus the race
    kSoundRefusal = 138,     // plus the race
    kSoundField = 1,         // plus the race
};

bool IsMarkerType(const CUnit* clicked) {
    return clicked->unitType >= 194 && clicked->unitType <= 199;
}

bool IsBeacon(const CUnit* clicked) {
    return UnitTypeFlags[clicked->unitType] & kTypeBeacon;
}

bool IsGroundedBuilding(const CUnit* unit) {
    return unit->statusFlags & kUnitGroundedBuilding;
}

// Needs both order-queue hooks; if either is unset no unit can be entered and the handlers fall
// through to their next choice.
bool CanEnter(const CUnit* transport, const CUnit* unit) {
    const OrderQueueHooks& q = OrderQueueHooksInUse();
    return q.isTransport && q.isTransport(transport) && q.canLoadUnit && q.canLoadUnit(transport, unit);
}

bool IsTransport(const CUnit* unit) {
    const OrderQueueHooks& q = OrderQueueHooksInUse();
    return q.isTransport && q.isTransport(unit);
}

// True for empty hands or when gas or minerals are among the flags. Carry flags of 0x4 alone fail,
// while 0x5 passes because of the gas bit.
bool CarriesNothingOrResource(const CUnit* unit) {
    return unit->carryFlags == 0 || (unit->carryFlags & (kCarriesGas | kCarriesMinerals));
}

bool IsType45Or49(const CUnit* unit) {
    return unit->unitType == 45 || unit->unitType == 49;
}

// The target comes first, then the attacker. With no hook nothing can be attacked, so the feedback
// tests refuse enemy targets.
bool CanAttack(const CUnit* target, const CUnit* unit) {
    return gHooks.canAttackTarget && gHooks.canAttackTarget(target, unit, true);
}

} // namespace

// Indexed by kind, so the positions are fixed: 0 and 6 give no order, 3 is static, 4 and 5 are the
// workers. Other functions here test these numbers directly.
const std::array<RightClickHandler, kRightClickKindCount> RightClickAction = {
    RightClickNone,   RightClickUnit,          RightClickCarrier, RightClickStatic,
    RightClickWorker, RightClickBuilderWorker, RightClickNone,
};

RightClickHooks SetRightClickHooks(const RightClickHooks& hooks) {
    return KReplaceHooks(gHooks, hooks);
}

const RightClickHooks& RightClickHooksInUse() {
    return gHooks;
}

uint8_t RightClickNone(CUnit*, int16_t, int16_t, CUnit*, uint16_t) {
    return kOrderNothing;
}

uint8_t RightClickUnit(CUnit* unit, int16_t, int16_t, CUnit* clicked, uint16_t clickedType) {
    if (IsGroundedBuilding(unit))
        return kOrderNothing;
    // A type without a unit means the clicked thing is not at hand; the order given then is
    // settled later, at the spot. With no type either it is plain ground.
    if (!clicked)
        return clickedType == kNoUnitType ? kOrderMove : kOrderActAtPointWhenSeen;
    // Tested before ownership, so markers and beacons are walked to even when they belong to an
    // enemy.
    if (IsMarkerType(clicked) || IsBeacon(clicked))
        return kOrderMove;
    if (IsEnemyUnit(unit, clicked))
        return kOrderAttack;
    if (CanEnter(clicked, unit))
        return kOrderEnterTransport;
    if (clicked->statusFlags & kUnitBurrowed)
        return kOrderMove;
    return kOrderFollow;
}

// Has no attack answer: a clicked enemy goes through the same tests as any other unit and ends in
// a follow or, for type 34, a heal move.
uint8_t RightClickCarrier(CUnit* unit, int16_t, int16_t, CUnit* clicked, uint16_t clickedType) {
    if (IsGroundedBuilding(unit)) {
        if (!HasRallyPoint(unit))
            return kOrderNothing;
        return clicked ? kOrderRallyToUnit : kOrderRallyToPoint;
    }
    // Tried before CanEnter, so when each could carry the other, this unit picks up the clicked
    // one instead of boarding it.
    if (IsTransport(unit) && CheckOrderTarget(kOrderPickUpUnit, unit, clicked, nullptr))
        return kOrderPickUpUnit;
    if (!clicked) {
        if (IsType45Or49(unit) && clickedType != kNoUnitType)
            return kOrderActAtPointWhenSeen;
        return kOrderMove;
    }
    if (CanEnter(clicked, unit))
        return kOrderEnterTransport;
    if (clicked->statusFlags & kUnitBurrowed)
        return kOrderMove;
    if (IsType45Or49(unit) && !(clicked->statusFlags & kUnitUntargetable)) {
        // An unset hook counts as no error, so the conversion order is given. Any error falls
        // through to the ordinary follow.
        const uint16_t error = gHooks.techTargetError ? gHooks.techTargetError(clicked, unit->owner, 12) : 0;
        if (error == 0)
            return kOrderApproachToConvert;
    }
    return unit->unitType == 34 ? kOrderHealMove : kOrderFollow;
}

// Anything but an attackable click, plain ground included, gives the type's idle order, because
// these units do not walk to a point.
uint8_t RightClickStatic(CUnit* unit, int16_t, int16_t, CUnit* clicked, uint16_t) {
    if (clicked && !IsMarkerType(clicked) && !IsBeacon(clicked) && IsEnemyUnit(unit, clicked))
        return kOrderAttack;
    return UnitTypeIdleOrder[unit->unitType];
}

// Resource orders come first; kNoWorkerOrder means the click has no special meaning for a worker
// and the general rules decide.
uint8_t RightClickWorker(CUnit* unit, int16_t x, int16_t y, CUnit* clicked, uint16_t clickedType) {
    if (clicked) {
        const uint8_t order = WorkerRightClick(clicked, unit);
        if (order != kNoWorkerOrder)
            return order;
    }
    return RightClickUnit(unit, x, y, clicked, clickedType);
}

uint8_t RightClickBuilderWorker(CUnit* unit, int16_t x, int16_t y, CUnit* clicked, uint16_t clickedType) {
    if (!clicked)
        return RightClickUnit(unit, x, y, clicked, clickedType);
    const uint8_t order = WorkerRightClick(clicked, unit);
    if (order != kNoWorkerOrder)
        return order;
    // Unfinished buildings take a separate branch: they can be built further but are neither
    // repaired nor entered there.
    const bool unfinished = IsGroundedBuilding(clicked) && !(clicked->statusFlags & kUnitCompleted);
    if (!unfinished) {
        if (!IsEnemyUnit(unit, clicked)) {
            const bool isBuilding = UnitTypeFlags[clicked->unitType] & kTypeBuilding;
            // For a unit, boarding comes before repair; for a building, repair comes first and
            // entering is tried only when repair is refused. An enemy skips all this and reaches
            // the attack in RightClickUnit.
            if (!isBuilding && CanEnter(clicked, unit))
                return kOrderEnterTransport;
            if (CheckOrderTarget(kOrderRepair, unit, clicked, nullptr))
                return kOrderRepair;
            if (CanEnter(clicked, unit))
                return kOrderEnterTransport;
        }
    } else if (clicked->owner == unit->owner && GetUnitRace(clicked) == 1 &&
               !(UnitTypeFlags[clicked->unitType] & kTypeAddon)) {
        // Work is resumed only if nobody is on it: a linked unit whose order target is still this
        // building counts as its builder, and the click then falls to the general rules.
        const CUnit* builder = clicked->linkedUnit;
        if (!builder || builder->orderTarget.unit != clicked)
            return kOrderConstructBuilding;
    }
    return RightClickUnit(unit, x, y, clicked, clickedType);
}

// The tests run from beacon to minerals, gas and own depot, and the first match decides. A worker
// with neither resource that clicks its own depot gets kNoWorkerOrder, so the caller's other rules
// apply.
uint8_t WorkerRightClick(const CUnit* clicked, const CUnit* unit) {
    if (IsBeacon(clicked))
        return kOrderMove;
    if (clicked->unitType >= 176 && clicked->unitType <= 178)
        return CarriesNothingOrResource(unit) ? kOrderMoveToMinerals : kOrderMove;
    const bool gas =
        (gHooks.isOwnGasBuilding && gHooks.isOwnGasBuilding(clicked, unit)) || clicked->unitType == 188;
    if (gas)
        return CarriesNothingOrResource(unit) ? kOrderMoveToGas : kOrderMove;
    if (IsResourceDepot(clicked) && clicked->owner == unit->owner) {
        // Minerals are looked at first, so a worker flagged with both returns minerals.
        if (unit->carryFlags & kCarriesMinerals)
            return kOrderReturnMinerals;
        if (unit->carryFlags & kCarriesGas)
            return kOrderReturnGas;
    }
    return kNoWorkerOrder;
}

uint8_t RightClickOrder(CUnit* unit, int16_t x, int16_t y, CUnit* clicked, uint16_t clickedType) {
    const uint8_t kind = EffectiveRightClickKind(nullptr, unit);
    // Guards the table index, since the kind comes from unit type data. The order returned has not
    // been checked for permission.
    if (kind >= kRightClickKindCount)
        return kOrderNothing;
    return RightClickAction[kind](unit, x, y, clicked, clickedType);
}

// Settles an order given for a type that was not at hand, now that the unit can look for it at the
// point. A target that is gone leaves a null pointer, and the click then counts as one on the
// ground.
void ResolveRightClickWhenSeen(CUnit* unit, uint16_t unitType, int16_t x, int16_t y) {
    CUnit* target = FindUnitOfTypeAt(x, y, unitType);
    // Passing kNoUnitType keeps the handlers from answering kOrderActAtPointWhenSeen again, which
    // would send the unit round in a loop.
    uint8_t order = RightClickOrder(unit, x, y, target, kNoUnitType);
    if (order == kOrderNothing) {
        StopMovingNow(unit);
        OrderDone(unit);
        return;
    }
    // The general attack order is replaced by the type's own before the permission check, so the
    // check is made on the order that will be queued.
    if (order == kOrderAttack)
        order = UnitTypeAttackOrder[unit->unitType];
    // Compared with 1 because a refusal can also be -1, which a plain truth test would accept.
    if (CanIssueOrder(unit, order, unit->owner) != 1)
        return;
    // Rally orders only write fields on the unit, so they are carried out here and not queued.
    if (order == kOrderRallyToUnit || order == kOrderRallyToPoint) {
        if (HasRallyPoint(unit))
            SetRallyFromOrder(unit, order, x, y, target);
        return;
    }
    // The new order goes to the front before OrderDone ends the current one, so it stands ahead of
    // whatever was queued.
    if (target)
        QueueOrderFrontAtUnit(target, unit, order);
    else
        QueueOrderFrontAtPoint(order, x, y, unit);
    OrderDone(unit);
}

// Refuses disabled units, burrowed ones except type 103, three pairings of type and current order
// that must not be interrupted, and types of kind 0.
bool CanTakeRightClick(const CUnit* unit) {
    if (IsUnitDisabled(unit))
        return false;
    if ((unit->statusFlags & kUnitBurrowed) && unit->unitType != 103)
        return false;
    const uint16_t type = unit->unitType;
    const uint8_t order = unit->orderId;
    if (type == 7 && order == kOrderConstructBuilding)
        return false;
    if (IsUnitType1_16_99_100_104(unit) && order == 129)
        return false;
    if (type == 68 && order == 106)
        return false;
    return RightClickKind(unit) != 0;
}

bool RightClickCanMove(const CUnit* unit) {
    const uint8_t kind = RightClickKind(unit);
    // Kind 3 takes clicks but its handler never gives a move order.
    return kind != 0 && kind != 3;
}

// A hallucinated worker is treated as kind 1, which keeps gathering, repair and building orders
// from it. The first parameter is ignored, so callers pass null.
uint8_t EffectiveRightClickKind(const CUnit*, const CUnit* unit) {
    const uint8_t kind = RightClickKind(unit);
    if ((unit->statusFlags & kUnitHallucination) && (kind == 4 || kind == 5))
        return 1;
    return kind;
}

// Takes the first that applies: a remembered image at the point, the unit, then a marker on the
// ground. The return value is non-null only for a remembered image. A unit without a sprite shows
// nothing, not even the marker.
CSprite* FlashOrderMarker(int16_t x, int16_t y, CUnit* unit) {
    CSprite* remembered = gHooks.findRememberedImageAt ? gHooks.findRememberedImageAt(x, y) : nullptr;
    if (remembered) {
        if (gHooks.setSelectionFlash)
            gHooks.setSelectionFlash(remembered, kSelectionFlash);
        return remembered;
    }
    if (unit) {
        if (gHooks.setSelectionFlash && unit->sprite)
            gHooks.setSelectionFlash(unit->sprite, kSelectionFlash);
        return nullptr;
    }
    if (gHooks.showOrderMarker)
        gHooks.showOrderMarker(x, y);
    return nullptr;
}

// ---------------------------------------------------------------------------
// Feedback

namespace {

constexpr uint16_t kNone = 0;

// One instance is shared by the whole selection pass, so each refusing unit that notes a reason
// overwrites the one before.
struct Feedback {
    uint16_t message = kNone;
    uint16_t sound = kNone;
    bool hasSound = false;
};

// The clicked unit is fair game for a unit of kind 1, 4 or 5.
bool PassesEnemyTest(const CUnit* unit, const CUnit* clicked, Feedback& feedback) {
    const CUnit* lead = gHooks.consoleUnit ? gHooks.consoleUnit() : nullptr;
    // Hostility is judged from the console's unit, not the one being tested. Without a console
    // unit the target counts as an enemy, which leaves the decision to CanAttack.
    const bool enemy = lead ? IsEnemyUnit(clicked, lead) : true;
    if (!enemy || IsMarkerType(clicked) || IsBeacon(clicked) || CanAttack(clicked, unit))
        return true;
    feedback.message = kTextCannotAttack;
    feedback.sound = uint16_t(kSoundRefusal + GetUnitRace(unit));
    feedback.hasSound = true;
    return false;
}

// True when the unit can act; otherwise the reason may be noted.
bool UnitCanAct(const CUnit* unit, const CUnit* clicked, Feedback& feedback) {
    // Uses the same effective kind as RightClickOrder, so a hallucinated worker is judged like an
    // ordinary unit.
    const uint8_t kind = EffectiveRightClickKind(nullptr, unit);
    switch (kind) {
        case 0:
            return false;
        case 1:
            return !clicked || PassesEnemyTest(unit, clicked, feedback);
        case 2:
            return true;
        case 3: {
            // Refused without a reason, so a static unit clicking the ground stays silent.
            if (!clicked || IsMarkerType(clicked) || IsBeacon(clicked))
                return false;
            // The first failing test names the reason: not attackable, then out of reach, then too
            // close. Range is not asked about for a target that could not be attacked anyway.
            if (!CanAttack(clicked, unit))
                feedback.message = kTextCannotAttack;
            else if (gHooks.targetOutOfReach && gHooks.targetOutOfReach(unit, clicked))
                feedback.message = kTextOutOfReach;
            else if (gHooks.insideMinimumRange && gHooks.insideMinimumRange(unit, clicked))
                feedback.message = kTextTooClose;
            else
                return true;
            feedback.sound = uint16_t(kSoundRefusal + GetUnitRace(unit));
            feedback.hasSound = true;
            return false;
        }
        case 4:
        case 5:
            if (!clicked || IsBeacon(clicked))
                return true;
            if (clicked->unitType == 188) {
                // The race selects both text and sound: race 1 gives text 894 and sound 2.
                feedback.message = uint16_t(kTextFieldRefusal + GetUnitRace(unit));
                feedback.sound = uint16_t(kSoundField + GetUnitRace(unit));
                feedback.hasSound = true;
                return false;
            }
            return PassesEnemyTest(unit, clicked, feedback);
        default:
            return true;
    }
}

void PlayFeedbackSound(uint16_t sound) {
    if (SfxVolume == 0 || !gHooks.soundPlayVolume)
        return;
    const uint32_t listed = gHooks.soundMinVolume ? gHooks.soundMinVolume(sound) : 0;
    // The floor of 99 keeps even a ducked sound above the limit below: 99 / 5 = 19, which is more
    // than 10.
    uint32_t volume = std::max(listed, kLeastFeedbackVolume);
    if (gHooks.soundsDucked && gHooks.soundsDucked())
        volume /= kDuckedDivisor;
    if (volume > kInaudibleVolume)
        gHooks.soundPlayVolume(sound, volume);
}

void ShowFeedbackText(uint16_t message) {
    // The text needs the active player to be the local one; the sound has no such condition.
    if (ActivePlayerId != LocalPlayerId || !gHooks.showStatusLine)
        return;
    const char* text = StatTxtTable ? StringTableEntry(StatTxtTable, message) : "";
    // Zeroed and one longer than the copy, because strncpy adds no terminator when the text fills
    // all 218 characters.
    char line[kStatusLineChars + 1] = {};
    if (text)
        std::strncpy(line, text, kStatusLineChars);
    gHooks.showStatusLine(line);
}

} // namespace

// One unit able to act is enough for true, and reasons noted by units before it are then dropped
// without sound or text.
bool RightClickFeedback(const CUnit* clicked) {
    if (!gHooks.consoleSelectionSlot)
        return false;
    Feedback feedback;
    // Slots run from the last down to 0, so when all refuse, the reason given is that of the
    // lowest slot that noted one.
    for (uint32_t slot = kSelectionSlots; slot-- > 0;) {
        const CUnit* unit = gHooks.consoleSelectionSlot(slot);
        if (!unit)
            continue;
        if (UnitCanAct(unit, clicked, feedback))
            return true;
    }
    if (feedback.hasSound)
        PlayFeedbackSound(feedback.sound);
    if (feedback.message != kNone)
        ShowFeedbackText(feedback.message);
    return false;
}

void SetRallyFromOrder(CUnit* unit, uint8_t order, int16_t x, int16_t y, CUnit* target) {
    if (order == kOrderRallyToUnit) {
        // Without a target the unit rallies to itself. The position is copied now and does not
        // follow the rally unit if it moves.
        unit->rallyUnit = target ? target : unit;
        unit->rallyX = SpriteX(*unit->rallyUnit);
        unit->rallyY = SpriteY(*unit->rallyUnit);
    } else {
        // Every order other than kOrderRallyToUnit lands here; clearing rallyUnit keeps an earlier
        // unit rally from lingering beside the new point.
        unit->rallyX = x;
        unit->rallyY = y;
        unit->rallyUnit = nullptr;
    }
}
