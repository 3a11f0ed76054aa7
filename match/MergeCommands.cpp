// Pairing selected units for a merge: each unit takes the nearest one left.
#include "match/MergeCommands.h"

#include "match/CommandStream.h"
#include "match/PlayerSelections.h"
#include "match/TurnPipeline.h"
#include "objects/CFlingy.h"
#include "objects/UnitServices.h"
#include "orders/OrderQueue.h"
#include "orders/RequirementLists.h"
#include "state/MatchShared.h"
#include "state/OrderIds.h"

#include <array>
#include <cstdint>

namespace {

constexpr uint32_t kSelectionSlots = 12;
constexpr uint8_t kActionNextOrder = 0x01;

// Ties one merge command to the unit type it pairs, the tech its first unit must pass, and the
// order both partners receive.
struct Pairing {
    uint16_t type;
    uint8_t tech;
    uint8_t order;
};
constexpr Pairing kPairInto68{67, 23, kOrderMergeInto68};
constexpr Pairing kPairInto63{61, 28, kOrderMergeInto63};

int64_t SquaredSpriteDistance(const CUnit* a, const CUnit* b) {
    // Widened to 64 bits before subtracting, so the squares cannot overflow.
    const int64_t dx = int64_t(SpriteX(*a)) - SpriteX(*b);
    const int64_t dy = int64_t(SpriteY(*a)) - SpriteY(*b);
    return dx * dx + dy * dy;
}

// The nearest unit in slots after k. Each closer find hands the slot it came
// from the previous best, so earlier bests move to later slots: the order in
// which later units are paired follows from that.
CUnit* TakeNearestPartner(std::array<CUnit*, kSelectionSlots>& slots, uint32_t count, uint32_t k) {
    CUnit* best = nullptr;
    int64_t bestDistance = 0x7FFFFFFF;
    for (uint32_t j = k + 1; j < count; ++j) {
        CUnit* other = slots[j];
        if (!other)
            continue;
        const int64_t distance = SquaredSpriteDistance(slots[k], other);
        // Strict comparison: at equal distance the earlier slot wins.
        if (distance < bestDistance) {
            // The first find writes null here, which takes that unit out of the list. With A, B, C
            // at squared distances 50, 30, 40, the slots become null, A, C and B is returned.
            slots[j] = best;
            best = other;
            bestDistance = distance;
        }
    }
    return best;
}

void SendToMerge(CUnit* unit, CUnit* partner, uint8_t order) {
    unit->orderFlags |= kActionNextOrder;
    // A dying unit gets no merge order, yet its flag is set and BeginNextOrder still runs.
    if (unit->orderId != kOrderDie)
        QueueOrderWithTarget(unit, order, {SpriteX(*partner), SpriteY(*partner)}, partner, true);
    BeginNextOrder(unit);
}

void PairSelected(const Pairing& pairing) {
    if (ActiveSelectionId >= kSelectionIds)
        return;
    std::array<CUnit*, kSelectionSlots> slots{};
    uint32_t count = 0;
    ResetSelectionIterator();
    CUnit* first = NextCommandedUnit();
    // Only the first unit is tested, whatever its type, and its result decides for the whole
    // selection.
    if (!first || CanUseTech(first, pairing.tech, ActivePlayerId) != 1)
        return;
    for (CUnit* unit = first; unit && count < kSelectionSlots; unit = NextCommandedUnit())
        if (unit->unitType == pairing.type && unit->sprite)
            slots[count++] = unit;
    // Written as k + 1 because count - 1 would wrap for an empty list. Of five units, two pairs
    // form and the last gets no order.
    for (uint32_t k = 0; k + 1 < count; ++k) {
        CUnit* unit = slots[k];
        // Null means an earlier unit already took this one as its partner.
        if (!unit)
            continue;
        CUnit* partner = TakeNearestPartner(slots, count, k);
        if (!partner)
            continue;
        SendToMerge(unit, partner, pairing.order);
        SendToMerge(partner, unit, pairing.order);
    }
    // Reached even when no pair was formed.
    CallService(&UnitServices::invalidateConsole);
}

} // namespace

// The payload is ignored; the units come from the active player's selection.
void ExecMergeInto68(const uint8_t*, uint32_t) {
    PairSelected(kPairInto68);
}

void ExecMergeInto63(const uint8_t*, uint32_t) {
    PairSelected(kPairInto63);
}

void InstallMergeCommands() {
    SetCommandExecutor(kCmdMergeInto68, ExecMergeInto68);
    SetCommandExecutor(kCmdMergeInto63, ExecMergeInto63);
}
