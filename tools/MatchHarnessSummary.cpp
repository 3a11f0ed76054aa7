// The per-player account of a headless match (see MatchHarnessSummary.h).
#include "tools/MatchHarnessSummary.h"

#include "ai/AiAttackWaves.h"
#include "ai/AiBanker.h"
#include "ai/AiRegions.h"
#include "ai/AiTowns.h"
#include "objects/CUnit.h"
#include "objects/UnitCounts.h"
#include "objects/UnitTypes.h"
#include "state/PlayerSlot.h"

#include <map>
#include <string>

namespace harness {

namespace {

// Follows a headless match in two ways: Observe watches the computer players' staging records
// frame by frame and counts their waves, while Print walks the live unit list and reports what
// each player holds at that moment. Observe leaves its counts and the last seen staging region in
// the MatchSummary arrays. Print only reads them, so its wave figures are as fresh as the last
// Observe. The helpers keep no state, and each Print counts the units anew for each player.
constexpr uint8_t kSummaryPlayers = 8;

// Units filed under the record.
uint32_t UnitsFiledUnder(const AiRegion& record) {
    // Matches by address, so the record must be the element of the region array itself, not a
    // copy. Owner, kind and completion of the unit play no part.
    uint32_t count = 0;
    for (CUnit* unit = ActiveUnitList().head; unit; unit = unit->Next())
        count += AiFiledRecord(unit) == &record ? 1 : 0;
    return count;
}

// What one player owns, by kind.
struct Holdings {
    // units includes buildings and unfinished units; workers, army and filed count finished ones
    // only, and filed is a part of army.
    uint32_t units = 0, workers = 0, army = 0, filed = 0;
    std::map<uint16_t, uint32_t> armyTypes, buildingTypes; // ordered by type
};

Holdings CountHoldings(uint8_t player) {
    Holdings h;
    for (CUnit* unit = ActiveUnitList().head; unit; unit = unit->Next()) {
        if (unit->owner != player || !unit->sprite)
            continue;
        const uint32_t flags = UnitTypeFlags[unit->unitType];
        if (flags & kTypeSubunit)
            continue;
        // Counted before the completion test, so a player with nothing but unfinished units still
        // gets a line from Print.
        ++h.units;
        const bool complete = (unit->statusFlags & kUnitCompleted) != 0;
        if (flags & kTypeBuilding) {
            // The index creates the entry even when zero is added, so a type with only unfinished
            // buildings is listed as "106x0"; one finished and one unfinished give "106x1".
            h.buildingTypes[unit->unitType] += complete ? 1 : 0;
            continue;
        }
        if (!complete)
            continue;
        if (flags & kTypeWorker) {
            ++h.workers;
            continue;
        }
        ++h.army;
        ++h.armyTypes[unit->unitType];
        h.filed += AiFiledRecord(unit) ? 1 : 0;
    }
    return h;
}

// Each entry brings its own leading space, which is why Print's formats have none before %s. Six
// of type 0 and two of type 37 give " 0x6 37x2".
std::string TypeList(const std::map<uint16_t, uint32_t>& types) {
    std::string text;
    for (const auto& [type, count] : types)
        text += " " + std::to_string(type) + "x" + std::to_string(count);
    return text.empty() ? " none" : text;
}

// The number of the player's region records in each state 0..9.
std::array<uint32_t, 10> RecordStates(uint8_t player) {
    std::array<uint32_t, 10> states{};
    // Records whose region is 0 are left out, and the bound on the state keeps an unexpected value
    // from writing past the array.
    for (const AiRegion& record : AiRegionArrays[player])
        if (record.region != 0 && record.state < states.size())
            ++states[record.state];
    return states;
}

// The banker's open requests, "kind:type@priority" each, first served first.
std::string RequestList(uint8_t player) {
    const AiPlayer& ai = AiPlayers[player];
    std::string text;
    for (uint32_t i = 0; i < ai.requestCount && i < ai.requests.size(); ++i)
        text += " " + std::to_string(ai.requests[i].kind) + ":" + std::to_string(ai.requests[i].type) + "@" +
                std::to_string(ai.requests[i].priority);
    return text.empty() ? " none" : text;
}

} // namespace

void MatchSummary::Observe() {
    for (uint8_t p = 0; p < kSummaryPlayers; ++p) {
        if (PlayerSlots[p].type != kSlotComputer)
            continue;
        const uint16_t staging = AiPlayers[p].stagingRegion;
        // The stored region is one too high so that 0 can mean none: 13 names region 12, and 0
        // leaves the record null.
        AiRegion* record = staging ? AiRegionRecord(p, uint16_t(staging - 1)) : nullptr;
        const bool stagingNow = record && record->state == kAiRegionStaging;
        // A wave sets off when its staging record leaves state 8 while the
        // player still names it (a cleared attack names none).
        if (staging == staging_[p] && record && !stagingNow && lastLaunch_[p] > 0) {
            ++launched_[p];
            std::fprintf(stderr, "summary: player %u launches wave %u of %u units\n", p, launched_[p],
                         lastLaunch_[p]);
        }
        // Counts on the first frame a region is seen staging. Later frames match staging_ and add
        // nothing, while a switch to another staging region counts again.
        if (stagingNow && staging != staging_[p])
            ++prepared_[p];
        // Both values fall to 0 outside staging, so a launch counts once. With 6 units filed in
        // one frame and the state changed in the next, that next frame reports a wave of 6 and the
        // one after finds lastLaunch_ at 0.
        lastLaunch_[p] = stagingNow ? UnitsFiledUnder(*record) : 0;
        staging_[p] = stagingNow ? staging : 0;
    }
}

void MatchSummary::Print(uint32_t frame, std::FILE* out) const {
    for (uint8_t p = 0; p < kSummaryPlayers; ++p) {
        const Holdings h = CountHoldings(p);
        if (h.units == 0)
            continue;
        const uint8_t race = PlayerSlots[p].race;
        // A race outside the table falls back to the first row, so the lookups below stay in
        // range; the line still prints the real race number.
        const uint32_t supplyRace = race < SupplyTable.size() ? race : 0;
        std::fprintf(
            out,
            "frame %u player %u (race %u%s): minerals %d gas %d (gathered %d) workers %u supply %d/%d "
            "army %u (%u filed):%s buildings:%s\n",
            frame, p, race, PlayerSlots[p].type == kSlotComputer ? ", computer" : "", PlayerMinerals[p],
            PlayerGas[p], GatheredGas[p], h.workers, SupplyTable[supplyRace].used[p] / 2,
            SupplyTable[supplyRace].provided[p] / 2, h.army, h.filed, TypeList(h.armyTypes).c_str(),
            TypeList(h.buildingTypes).c_str());
        if (PlayerSlots[p].type != kSlotComputer)
            continue;
        const std::array<uint32_t, 10> states = RecordStates(p);
        std::fprintf(out,
                     "frame %u player %u: towns %u waves prepared %u launched %u staging %u (units %u) "
                     "regions hunting %u guarded %u defending %u attacking %u requests:%s\n",
                     frame, p, CountTowns(p), prepared_[p], launched_[p], staging_[p], lastLaunch_[p],
                     states[kAiRegionHunting] + states[kAiRegionHuntingBig],
                     states[kAiRegionGuarded] + states[kAiRegionReinforced], states[kAiRegionUnderAttack],
                     states[kAiRegionAttacking], RequestList(p).c_str());
    }
}

} // namespace harness
