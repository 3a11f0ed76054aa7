// Status effects: each effect begins, counts down in 8-frame steps and ends;
// the purge; the cloak list's walk and its saved head.
#include "orders/MovementOps.h"
#include "orders/StatusEffects.h"

#include "objects/CSprite.h"
#include "objects/SpriteCloak.h"
#include "objects/SpriteFlags.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "orders/MoveTargets.h"
#include "orders/UnitEnergy.h"
#include "state/MatchShared.h"
#include "tests/orders/AbilityWorld.h"

#include <cstring>
#include <functional>
#include <vector>

namespace orderstest {
namespace {

// The fixture takes its world and unit helpers from AbilityWorld and adds one question about a
// sprite's images.
class StatusEffectsTest : public AbilityWorld {
  protected:
    // Both ends of the searched range are the same type, so the match is exact. A unit without a
    // sprite answers false instead of being dereferenced, which lets tests ask about one that has
    // lost it.
    static bool ShowsImage(const CUnit* unit, uint16_t imageType) {
        return unit->sprite && FindImageInRange(*unit->sprite, imageType, imageType) != nullptr;
    }
};

// One effect of the table: how it begins, the timer it runs in, the value it
// begins with, and the overlay it shows (0: none).
struct EffectCase {
    const char* name;
    std::function<void(CUnit*)> begin;
    // A pointer to member, so that one loop can read a different CUnit field for each case through
    // unit->*c.timer.
    uint8_t CUnit::*timer;
    uint8_t start;
    uint16_t overlay;
    bool disables;
};

// The table drives one loop: begin the effect on a fresh fighter, check timer, overlay, disabling
// and detection, then step it to its end. A new effect with an 8-bit timer in CUnit needs a row
// here and no new code.
TEST_F(StatusEffectsTest, EachEffectBeginsTicksEveryStepAndEndsWithItsOverlay) {
    const std::vector<EffectCase> cases = {
        {"lock", [](CUnit* u) { BeginLock(u, 5); }, &CUnit::disableTimer, 5, kOverlayLock, true},
        {"stun", [](CUnit* u) { BeginStun(u, 4); }, &CUnit::disableTimer2, 4, kOverlayStun, true},
        {"freeze", [](CUnit* u) { BeginFreeze(u, 6); }, &CUnit::freezeTimer, 6, kOverlayFreeze, true},
        {"slow", BeginSlow, &CUnit::slowTimer, kSlowSteps, kOverlaySlow, false},
        {"drain", BeginDrain, &CUnit::effectTimer2, kDrainSteps, kOverlayDrain, false},
        {"pool", BeginAbsorbPool, &CUnit::absorbTimer, kAbsorbPoolSteps, kOverlayAbsorbFront, false},
        {"aura", [](CUnit* u) { BeginAura(u, nullptr, 1); }, &CUnit::effectTimer, WeaponCooldown[kAuraWeapon],
         kOverlayAura, false},
    };
    for (const EffectCase& c : cases) {
        SCOPED_TRACE(c.name);
        CUnit* unit = Fighter(200, 200, 0);
        ASSERT_NE(unit, nullptr);
        c.begin(unit);
        EXPECT_EQ(unit->*c.timer, c.start);
        EXPECT_TRUE(ShowsImage(unit, c.overlay));
        EXPECT_EQ(IsUnitDisabled(unit), c.disables);
        EXPECT_EQ(DetectionMask(unit), kDetectAllPlayers); // an effect shows the unit to everyone
        // This runs start - 1 steps. A lock of 5 is stepped four times and must still read 1; the
        // separate call after the loop takes it to 0. An effect that ended one step early or late
        // would fail one of the two checks.
        for (uint32_t step = 1; step < c.start; ++step)
            UpdateStatusEffects(unit);
        EXPECT_EQ(unit->*c.timer, 1);
        UpdateStatusEffects(unit);
        EXPECT_EQ(unit->*c.timer, 0);
        EXPECT_FALSE(IsUnitDisabled(unit));
        // The next case makes its fighter at the same point, so this one is killed and the units
        // are updated once before the loop goes on.
        KillUnit(unit);
        UpdateAllUnits();
    }
}

// Disabling clears the order's target unless the order type keeps it, and
// takes the unit out of a local selection of several but not of one.
TEST_F(StatusEffectsTest, DisablingDropsTheTargetUnlessTheOrderKeepsItAndLeavesASelectionOfSeveral) {
    CUnit* unit = Fighter(200, 200, 0);
    CUnit* other = Fighter(260, 200, 1);
    CUnit* mate = Fighter(200, 260, 0);
    ASSERT_TRUE(unit && other && mate && unit->sprite && mate->sprite);
    const uint8_t order = unit->orderId;
    // OrderTypeColumn9 is a table shared by all orders, so the entry is remembered here and put
    // back after the loop.
    const uint8_t kept = OrderTypeColumn9[order];
    for (const uint8_t keeps : {uint8_t(0), uint8_t(1)}) {
        OrderTypeColumn9[order] = keeps;
        // The order and its target are set again in both rounds, because the first round (entry 0)
        // is expected to clear the target. With entry 1 the target must still be the other
        // fighter.
        unit->orderId = order;
        unit->orderTarget.unit = other;
        BeginLock(unit, 3);
        EXPECT_EQ(unit->orderTarget.unit, keeps ? other : nullptr) << int(keeps);
        // The lock is ended so that the second round begins on a unit that is not disabled
        // already.
        EndLock(unit);
    }
    OrderTypeColumn9[order] = kept;
    // A selection is kept in two places, the CurrentSelection slots and a flag on each selected
    // sprite. The helper sets both so that they agree, and empties the old slots first so that a
    // shorter selection leaves no tail.
    const auto select = [](std::vector<CUnit*> units) {
        CurrentSelection.fill(nullptr);
        for (size_t i = 0; i < units.size(); ++i) {
            CurrentSelection[i] = units[i];
            units[i]->sprite->spriteFlags |= kSpriteSelected;
        }
    };
    // With two selected, removing the unit in slot 0 must also close the gap: the mate moves from
    // slot 1 to slot 0 and slot 1 becomes null.
    select({unit, mate});
    BeginStun(unit, 3);
    EXPECT_EQ(CurrentSelection[0], mate) << "the stunned unit left the selection of two";
    EXPECT_EQ(CurrentSelection[1], nullptr);
    select({mate});
    BeginFreeze(mate, 3);
    EXPECT_EQ(CurrentSelection[0], mate) << "a lone unit stays selected";
    // CurrentSelection is global and holds raw pointers to this test's units, so it is emptied
    // along with the sprite flags.
    CurrentSelection.fill(nullptr);
    unit->sprite->spriteFlags &= uint8_t(~kSpriteSelected);
    mate->sprite->spriteFlags &= uint8_t(~kSpriteSelected);
}

TEST_F(StatusEffectsTest, ALockKeepsTheLongerDurationAndASecondSlowBeginsAgain) {
    CUnit* unit = Fighter(200, 200, 0);
    // The locks are tried longest first. If the second call simply stored its argument, the timer
    // would drop from 20 to 5.
    BeginLock(unit, 20);
    BeginLock(unit, 5);
    EXPECT_EQ(unit->disableTimer, 20);
    BeginSlow(unit);
    // Ten steps bring the slow below its full length, so the second BeginSlow has something to
    // restore. The timer must return to exactly kSlowSteps, not to the remainder plus a new
    // duration.
    for (int i = 0; i < 10; ++i)
        UpdateStatusEffects(unit);
    EXPECT_EQ(unit->slowTimer, kSlowSteps - 10);
    BeginSlow(unit);
    EXPECT_EQ(unit->slowTimer, kSlowSteps);
}

TEST_F(StatusEffectsTest, TheDrainNeverKills) {
    CUnit* unit = Fighter(200, 200, 0);
    // The loss of one drain step in hit point units, where 256 make one point. Integer division
    // cuts the fraction: a weapon damage of 19 would give 19 * 256 / 76 = 64.
    const int32_t step = int32_t(WeaponDamage[kDrainWeapon]) * 256 / 76;
    unit->hitPoints = step > 0 ? step : 1; // the next step would reach the hit points
    BeginDrain(unit);
    // Starting with exactly one step's worth, the first loss would leave zero. The hit points must
    // therefore be unchanged after all twenty updates, which shows that the step is skipped and
    // not merely cut short.
    for (int i = 0; i < 20; ++i)
        UpdateStatusEffects(unit);
    EXPECT_EQ(unit->hitPoints, step > 0 ? step : 1);
    EXPECT_NE(unit->orderId, 0);
}

TEST_F(StatusEffectsTest, ATenthAcidHitRenewsTheStackWithTheFewestStepsLeft) {
    CUnit* unit = Fighter(200, 200, 0);
    // One update after each hit gives the nine stacks different ages. With 150 steps to a stack,
    // stack 0 ends the loop with 141 left and stack 8 with 149.
    for (int i = 0; i < 9; ++i) {
        AddAcidStack(unit);
        UpdateStatusEffects(unit); // stack i has 150 - (9 - i) steps left afterwards
    }
    EXPECT_EQ(unit->sporeCount, 9);
    EXPECT_TRUE(ShowsImage(unit, AcidOverlayImage(unit)));
    // All nine places are taken, so the count stays at 9 and the lowest timer is overwritten. No
    // update runs between this hit and the checks, so the other eight must read just what the loop
    // left them.
    AddAcidStack(unit);
    EXPECT_EQ(unit->sporeCount, 9);
    EXPECT_EQ(unit->sporeTimers[0], kAcidSteps); // the oldest stack was renewed
    for (int i = 1; i < 9; ++i)
        EXPECT_EQ(unit->sporeTimers[i], kAcidSteps - (9 - i)) << i;
    // The renewed stack has the longest to run, a full kAcidSteps, so this many updates brings it
    // and the older ones to zero.
    for (int i = 0; i < kAcidSteps; ++i)
        UpdateStatusEffects(unit);
    EXPECT_EQ(unit->sporeCount, 0);
    EXPECT_FALSE(ShowsImage(unit, kOverlayAcid));
}

// Seven effects are put on one unit so that a single purge has to tell them apart: five must be
// gone afterwards, while the pool and the freeze keep their full timers because no step has run.
TEST_F(StatusEffectsTest, PurgeEndsTheEffectsButKeepsThePoolAndTheFreeze) {
    CUnit* unit = Fighter(200, 200, 0);
    BeginSlow(unit);
    BeginLock(unit, 40);
    BeginDrain(unit);
    AddAcidStack(unit);
    AttachPlayerMarker(unit, 1);
    BeginAbsorbPool(unit);
    BeginFreeze(unit, 30);
    PurgeStatusEffects(unit);
    EXPECT_EQ(unit->slowTimer, 0);
    EXPECT_EQ(unit->disableTimer, 0);
    EXPECT_EQ(unit->effectTimer2, 0);
    EXPECT_EQ(unit->sporeCount, 0);
    EXPECT_EQ(unit->markerBits, 0);
    EXPECT_EQ(unit->absorbTimer, kAbsorbPoolSteps);
    EXPECT_EQ(unit->freezeTimer, 30);
    EXPECT_TRUE(unit->statusFlags & kUnitUntargetable);
}

// Two units are used so that each cause of death is tried alone: the marker on the first, the
// purge on the second. Order 0 is the sign of death in both.
TEST_F(StatusEffectsTest, AHallucinationDiesOfAMarkerOrAPurge) {
    CUnit* a = Fighter(200, 200, 0);
    CUnit* b = Fighter(260, 200, 0);
    a->statusFlags |= kUnitHallucination;
    b->statusFlags |= kUnitHallucination;
    AttachPlayerMarker(a, 1);
    PurgeStatusEffects(b);
    EXPECT_EQ(a->orderId, 0);
    EXPECT_EQ(b->orderId, 0);
}

// Hit points count in 256ths, so 2560 is ten points and 2561 the smallest value above. The boost
// costs 2560, which leaves 1; a refusal must cost nothing and start no timer.
TEST_F(StatusEffectsTest, TheSpeedBoostIsRefusedAtTenHitPointsOrLess) {
    CUnit* unit = Fighter(200, 200, 0);
    unit->hitPoints = 2560;
    StartSpeedBoost(unit);
    EXPECT_EQ(unit->speedBoostTimer, 0);
    EXPECT_EQ(unit->hitPoints, 2560);
    unit->hitPoints = 2561;
    StartSpeedBoost(unit);
    EXPECT_EQ(unit->speedBoostTimer, kBoostSteps);
    EXPECT_EQ(unit->hitPoints, 1);
}

TEST_F(StatusEffectsTest, AnAbsorbingPoolTakesHitsAndEndsWhenEmpty) {
    CUnit* unit = Fighter(200, 200, 0);
    BeginAbsorbPool(unit);
    ReduceAbsorbPool(unit, 1000);
    EXPECT_EQ(unit->absorbAmount, kAbsorbPoolAmount - 1000);
    EXPECT_TRUE(ShowsImage(unit, kOverlayAbsorbHit));
    // Only kAbsorbPoolAmount - 1000 is left, so this hit is larger than the pool. The amount must
    // stop at 0 instead of wrapping, and the emptied pool ends its timer and front overlay at
    // once.
    ReduceAbsorbPool(unit, kAbsorbPoolAmount);
    EXPECT_EQ(unit->absorbAmount, 0);
    EXPECT_EQ(unit->absorbTimer, 0);
    EXPECT_FALSE(ShowsImage(unit, kOverlayAbsorbFront));
}

TEST_F(StatusEffectsTest, BurrowingHidesOverlaysButTheEffectsRunOn) {
    CUnit* unit = Fighter(200, 200, 0);
    BeginSlow(unit);
    BeginDrain(unit);
    // Hiding removes images and leaves the timers alone; reapplying brings back the image for an
    // effect that still runs. No step runs in this test, so the slow timer must read its starting
    // value at both checks.
    HideEffectOverlays(unit);
    EXPECT_FALSE(ShowsImage(unit, kOverlaySlow));
    EXPECT_FALSE(ShowsImage(unit, kOverlayDrain));
    EXPECT_EQ(unit->slowTimer, kSlowSteps);
    ReapplyStatusEffects(unit);
    EXPECT_TRUE(ShowsImage(unit, kOverlaySlow));
    EXPECT_EQ(unit->slowTimer, kSlowSteps);
}

// ---- The cloak list ----

struct Bytes {
    std::vector<uint8_t> data;
    // Position of the next byte to load. Saving ignores it and appends to the end of data.
    size_t read = 0;
};

// The sink keeps the address of b, not a copy, so b must outlive it. The callback captures nothing
// and finds its buffer through the context pointer.
SaveSink SinkOf(Bytes& b) {
    return {&b,
            [](void* c, const void* d, uint32_t n) {
                auto* bytes = static_cast<Bytes*>(c);
                const auto* p = static_cast<const uint8_t*>(d);
                bytes->data.insert(bytes->data.end(), p, p + n);
                return true;
            },
            nullptr};
}

LoadSource SourceOf(Bytes& b) {
    return {&b,
            [](void* c, void* d, uint32_t n) {
                auto* bytes = static_cast<Bytes*>(c);
                // The length is checked before copying, so a short read fails without touching the
                // destination or moving the position.
                if (bytes->read + n > bytes->data.size())
                    return false;
                std::memcpy(d, bytes->data.data() + bytes->read, n);
                bytes->read += n;
                return true;
            },
            nullptr};
}

TEST_F(StatusEffectsTest, TheCloakListHeadRoundTripsAndACraftedHeadIsRefused) {
    CUnit* unit = Fighter(200, 200, 0);
    RequestCloak(unit);
    ASSERT_EQ(CloakListHead(), unit);
    Bytes saved;
    ASSERT_TRUE(SaveCloakList(SinkOf(saved)));
    // The save holds a single 32-bit id for the head and no other field of the list.
    ASSERT_EQ(saved.data.size(), 4u);
    // The list is emptied before loading, otherwise the head would still be there even if the load
    // did nothing.
    ClearCloakList();
    Bytes again{saved.data};
    ASSERT_TRUE(LoadCloakList(SourceOf(again)));
    EXPECT_EQ(CloakListHead(), unit);

    // The id has the pool index in its low 11 bits and the generation from bit 11 upwards. Index 5
    // with generation 2 gives 5 + 2 * 2048 = 4101.
    const uint32_t id = UnitIndex(unit) | uint32_t(unit->generation) << 11;
    const uint32_t crafted[] = {
        1701,                                                          // an index past the pool
        0x7FF,                                                         // the largest index
        UnitIndex(unit) | uint32_t((unit->generation + 1) % 32) << 11, // another generation
        id | 0x10000,                                                  // bits beyond the generation
    };
    for (const uint32_t v : crafted) {
        ClearCloakList();
        // The bytes go in lowest first. The value 1701 is 0x6A5 and becomes A5 06 00 00.
        Bytes bad{{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}};
        EXPECT_FALSE(LoadCloakList(SourceOf(bad))) << v;
        EXPECT_EQ(CloakListHead(), nullptr) << v;
    }
    // Two bytes cannot fill the four-byte id, so here the source itself reports the failure.
    Bytes shortRead{{1, 0}};
    EXPECT_FALSE(LoadCloakList(SourceOf(shortRead)));
}

TEST_F(StatusEffectsTest, TwoRequestsListOnceAndTheUnitLeavesOnTheFirstFrameWithoutOne) {
    CUnit* unit = Fighter(200, 200, 0);
    RequestCloak(unit);
    RequestCloak(unit);
    EXPECT_EQ(CloakListHead(), unit);
    // Adding the same unit twice could link it to itself, and a walk along cloakNext would then
    // not end. A null link shows that it is listed once.
    EXPECT_EQ(unit->cloakNext, nullptr);
    // The unit was requested this frame, so it must remain listed after this call: the refresh
    // below still has to find and cloak it.
    EXPECT_EQ(RemoveFromCloakList(unit), 0u);
    RefreshCloakList(); // requested this frame: it cloaks
    EXPECT_TRUE(unit->statusFlags & kUnitCloaked);
    // Clearing the hold by hand makes the next refresh see a unit that nobody has asked to cloak.
    unit->cloakHold = 0;
    RefreshCloakList(); // no request: it leaves and decloaks
    EXPECT_EQ(CloakListHead(), nullptr);
    EXPECT_FALSE(unit->statusFlags & kUnitCloaked);
    // While the cloak fades out this flag is set alone. The energy tests show the other stages:
    // cloaked alone while fading in, both when fully cloaked, neither at the end.
    EXPECT_TRUE(unit->statusFlags & kUnitRequestedCloak);
}

} // namespace
} // namespace orderstest
