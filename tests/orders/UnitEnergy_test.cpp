// Energy, the cloak's level steps, detection against a brute-force mask,
// ability-target checks and casting with too little energy.
#include "orders/UnitEnergy.h"

#include "objects/CSprite.h"
#include "objects/SpriteCloak.h"
#include "objects/UnitAccessors.h"
#include "orders/MoveTargets.h"
#include "orders/MovementOps.h"
#include "orders/SpellCasting.h"
#include "orders/StatusEffects.h"
#include "orders/UnitQueries.h"
#include "pathing/UnitFinder.h"
#include "state/OrderIds.h"
#include "tests/orders/AbilityWorld.h"

#include <vector>

namespace orderstest {
namespace {

// The fighter detects only in tests that set kTypeDetector on its type.
constexpr uint16_t kDetectorType = kFighter;

class UnitEnergyTest : public AbilityWorld {
  protected:
    void SetUp() override {
        AbilityWorld::SetUp();
        // The copy is taken after the base class has set up, so it holds the flags the world
        // starts with. Tests change entries for whole unit types, which would otherwise reach
        // later tests.
        savedFlags = UnitTypeFlags;
        CheatFlags = 0;
    }
    void TearDown() override {
        UnitTypeFlags = savedFlags;
        SetSpellCastHooks({});
        CheatFlags = 0;
        AbilityWorld::TearDown();
    }
    // One frame of the unit's sprite, as the unit update runs it.
    static void StepSprite(CUnit* unit) {
        // The script code finds its unit through this global, so it must be set before the sprite
        // is updated. It is cleared afterwards so that no later code picks up this unit by
        // mistake.
        IscriptUnit = unit;
        UpdateUnitSprite(unit);
        IscriptUnit = nullptr;
    }
    decltype(UnitTypeFlags) savedFlags;
};

TEST_F(UnitEnergyTest, MaximumEnergyFollowsTheTypesUpgradeAndTheCheatMakesEnergyFree) {
    CUnit* unit = Fighter(200, 200, 0);
    unit->unitType = 1;
    // Energy counts in 256ths: 51200 is 200 points, and the upgrade raises it to 64000, which is
    // 250.
    EXPECT_EQ(MaxEnergy(unit), 51200u);
    UnitRuleHooks rules = UnitRules();
    rules.upgradeLevel = [](uint8_t, uint8_t upgrade) { return uint8_t(upgrade == 21 ? 1 : 0); };
    SetUnitRuleHooks(rules);
    EXPECT_EQ(MaxEnergy(unit), 64000u);
    unit->energy = 100;
    EXPECT_TRUE(LacksEnergy(unit, 200));
    CheatFlags = kCheatFreeEnergy;
    EXPECT_FALSE(LacksEnergy(unit, 200));
    // With the cheat on, spending 200 from a store of 100 must leave the 100 alone, as the
    // shortage check no longer stops the caller.
    SpendEnergy(unit, 200);
    EXPECT_EQ(unit->energy, 100);
}

// Cloaking takes its 8 level steps, one every fourth frame, in the logic
// of the image update (no drawing installed), and then the unit is cloaked.
TEST_F(UnitEnergyTest, ACloakTakesItsEightLevelStepsInTheLogic) {
    CUnit* unit = Fighter(200, 200, 0);
    CloakUnit(unit, 273);
    ASSERT_TRUE(unit->statusFlags & kUnitCloaked);
    ASSERT_FALSE(unit->statusFlags & kUnitRequestedCloak);
    CImage* image = unit->sprite->primaryImage;
    ASSERT_NE(image, nullptr);
    // The owner sees its own unit: the detected look.
    EXPECT_EQ(image->drawFunction, kDrawDetectedCloaking);
    std::vector<uint8_t> levels;
    uint32_t frames = 0;
    // The limit of 100 frames turns a cloak that never completes into a failed count instead of an
    // endless loop.
    while (image->drawFunction != kDrawDetectedCloaked && frames < 100) {
        StepSprite(unit);
        ++frames;
        // A level is noted only when it differs from the last, so the four frames spent on a level
        // give one entry.
        if (levels.empty() || levels.back() != CloakLevel(*image))
            levels.push_back(CloakLevel(*image));
    }
    // Eight steps of four frames make 32.
    EXPECT_EQ(frames, 32u);
    EXPECT_EQ(levels, (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(unit->statusFlags & (kUnitCloaked | kUnitRequestedCloak), kUnitCloaked | kUnitRequestedCloak);
    DecloakUnit(unit, 274);
    frames = 0;
    while (image->drawFunction != kDrawNormal && frames < 100) {
        StepSprite(unit);
        ++frames;
    }
    EXPECT_EQ(frames, 36u); // 8 down to 0, then back to normal
    EXPECT_EQ(unit->statusFlags & (kUnitCloaked | kUnitRequestedCloak), 0u);
}

// The mask of players that see a cloaked unit, computed the long way: every
// unit of the pool is tried as a detector.
uint32_t BruteForceMask(const CUnit* unit) {
    uint32_t mask = 0;
    for (const CUnit& d : UnitTable) {
        // Anything that cannot detect is passed over: the unit itself, the dead, the unfinished,
        // the disabled, marked units and hallucinations. These conditions must follow
        // DetectionMask, or the comparison fails.
        if (!d.sprite || &d == unit || d.orderId == 0 || !(UnitTypeFlags[d.unitType] & kTypeDetector) ||
            !(d.statusFlags & kUnitCompleted) || IsUnitDisabled(&d) || d.markerBits ||
            (d.statusFlags & kUnitHallucination))
            continue;
        // Being in range is not enough: the detector's owner must also have its bit set in the
        // sprite's visibility.
        if (!(unit->sprite->visibility & (1u << d.owner)))
            continue;
        // Sight is in tiles of 32 pixels, so a sight of 7 gives 224, the same as the fixed range
        // of a building on the ground.
        const int32_t range = (d.statusFlags & kUnitGroundedBuilding) ? 224 : UnitSightRange(&d, false) * 32;
        // The shift binds tighter than the bitwise or, so this adds the detector's owner and then
        // the players in its shared vision mask.
        if (UnitWithinRange(&d, range, unit))
            mask |= 1u << d.owner | SharedVisionMask[d.owner];
    }
    return mask | 1u << unit->owner | SharedVisionMask[unit->owner];
}

TEST_F(UnitEnergyTest, ACloakedUnitIsSeenOnlyByPlayersWithADetectorInRange) {
    UnitTypeFlags[kDetectorType] |= kTypeDetector;
    // A fixed seed gives the same layout in each run, so a failure can be repeated. The
    // multiplication is unsigned and may wrap.
    uint32_t seed = 12345;
    const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    std::vector<CUnit*> cloaked;
    for (int i = 0; i < 40; ++i) {
        const auto x = int16_t(64 + next() % 1900);
        const auto y = int16_t(64 + next() % 1900);
        const auto owner = uint8_t(next() % 4);
        CUnit* u = Fighter(x, y, owner, i % 3 == 0 ? kDetectorType : kElthariFighter);
        // Every third unit is a detector. Of the rest, those with an odd index are cloaked, which
        // is at most 13 of the 40.
        if (u && u->unitType == kElthariFighter && i % 2)
            cloaked.push_back(u);
    }
    ASSERT_GT(cloaked.size(), 5u);
    uint32_t seenByOthers = 0;
    for (CUnit* u : cloaked) {
        u->statusFlags |= kUnitCloaked;
        const uint32_t mask = DetectionMask(u);
        EXPECT_EQ(mask, BruteForceMask(u)) << UnitIndex(u);
        // The owner's bit is taken out before counting, because it is in the mask even when no
        // detector is near.
        seenByOthers += (mask & ~(1u << u->owner)) != 0;
    }
    EXPECT_GT(seenByOthers, 0u) << "the layout has detectors in range of some cloaked unit";
    // Both limits are needed: if all or none of the cloaked units were seen, the two masks could
    // agree without testing the range.
    EXPECT_LT(seenByOthers, cloaked.size()) << "and some cloaked unit out of every enemy detector's range";
}

TEST_F(UnitEnergyTest, ADetectingBuildingSeesTwoHundredTwentyFourPixelsWhateverItsSight) {
    UnitTypeFlags[kOrvaniHall] |= kTypeDetector;
    CUnit* hall = Fighter(500, 500, 1, kOrvaniHall);
    CUnit* unit = Fighter(500 + 200, 500, 0, kElthariFighter);
    ASSERT_TRUE(hall->statusFlags & kUnitGroundedBuilding);
    // Bit 0x2 is player 1, the hall's owner. At 200 pixels the unit is inside 224, and at 400 it
    // is outside.
    EXPECT_TRUE(DetectionMask(unit) & 0x2);
    SetUnitPosition(500 + 400, unit, 500);
    EXPECT_FALSE(DetectionMask(unit) & 0x2);
    // Setting the timer by hand, without BeginSlow, is enough to reveal the unit, so the mask
    // depends on the timer itself.
    unit->slowTimer = 3; // a status effect shows it to everyone
    EXPECT_EQ(DetectionMask(unit), kDetectAllPlayers);
}

TEST_F(UnitEnergyTest, SpellTargetChecksRefuseWithTheirMessages) {
    CUnit* caster = Fighter(200, 200, 0);
    CUnit* hall = Fighter(400, 400, 1, kOrvaniHall);
    CUnit* enemy = Fighter(300, 300, 1);
    uint16_t message = 0;
    EXPECT_FALSE(CheckSpellTarget(6, hall, kNoUnitType, caster, 0, 0, &message));
    EXPECT_EQ(message, kSpellErrorBuilding);
    EXPECT_TRUE(CheckSpellTarget(6, enemy, kNoUnitType, caster, 0, 0, &message));
    EXPECT_FALSE(CheckSpellTarget(8, nullptr, kNoUnitType, caster, 0, 0, &message));
    EXPECT_EQ(message, kSpellErrorNoTarget);
    enemy->freezeTimer = 4;
    EXPECT_FALSE(CheckSpellTarget(6, enemy, kNoUnitType, caster, 0, 0, &message));
    EXPECT_EQ(message, kSpellErrorFrozen);
    // Tech 12 on type 106 below half of its hit points.
    hall->hitPoints = int32_t(UnitTypeHitPoints[kOrvaniHall]) * 49 / 100;
    EXPECT_TRUE(CheckSpellTarget(12, hall, kNoUnitType, caster, 0, 0, &message));
    hall->hitPoints = int32_t(UnitTypeHitPoints[kOrvaniHall]) / 2;
    EXPECT_FALSE(CheckSpellTarget(12, hall, kNoUnitType, caster, 0, 0, &message));
    EXPECT_EQ(message, kSpellErrorNotWounded);
    // A point spell: walkable ground inside the map only.
    EXPECT_TRUE(CheckSpellTarget(3, nullptr, kNoUnitType, caster, 100, 100, &message));
    // The map is 64 * 32 = 2048 pixels wide, so 2048 is the first coordinate outside it. The value
    // 40000 does not fit in 16 signed bits and would wrap to -25536 if it were narrowed before the
    // check.
    for (const auto& p : {std::pair{-1, 100}, {100, -5}, {64 * 32, 10}, {10, 64 * 32}, {40000, 40000}}) {
        // Cleared in each round, so that the message of the round before cannot satisfy the check.
        message = 0;
        EXPECT_FALSE(CheckSpellTarget(3, nullptr, kNoUnitType, caster, p.first, p.second, &message));
        EXPECT_EQ(message, kSpellErrorUnwalkable);
    }
}

TEST_F(UnitEnergyTest, CastingWithTooLittleEnergyShowsTheRacesMessageAndEndsTheOrder) {
    // Static because the hook is a lambda without captures; it is emptied first in case the test
    // runs more than once.
    static std::vector<std::pair<uint8_t, uint16_t>> shown;
    shown.clear();
    SpellCastHooks hooks;
    hooks.showStatusText = [](uint8_t player, uint16_t id) { shown.emplace_back(player, id); };
    SetSpellCastHooks(hooks);
    UnitRuleHooks rules = UnitRules();
    rules.techEnergyCost = [](uint8_t tech) -> uint16_t { return tech == 17 ? 75 : 0; };
    SetUnitRuleHooks(rules);
    // The order finds its tech through this table, and the hook above prices that tech at 75
    // points.
    OrderTypeTech[kOrderCastTech17] = 17;
    LocalPlayerId = 0;
    ActivePlayerId = 0;
    CUnit* caster = Fighter(200, 200, 0, kElthariFighter);
    CUnit* target = Fighter(260, 200, 1);
    // One point short: 74 * 256 = 18944, while the tech needs 75 * 256 = 19200.
    caster->energy = 74 * 256;
    IssueOrderTargetingUnit(target, caster, kOrderCastTech17);
    // The order is accepted despite the shortage, which is noticed when OrderCastSpell runs it.
    ASSERT_EQ(caster->orderId, kOrderCastTech17);
    OrderCastSpell(caster);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], (std::pair<uint8_t, uint16_t>{0, kSpellNoEnergyRace2}));
    EXPECT_NE(caster->orderId, kOrderCastTech17);
    EXPECT_EQ(caster->energy, 74 * 256) << "nothing is spent";
}

} // namespace
} // namespace orderstest
