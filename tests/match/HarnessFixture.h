// The fixture of the tests that run a headless match: the synthetic install
// written once for the suite, and a fresh match of the test's scenario.
#pragma once
#include "match/CommandExecutors.h"
#include "match/CommandStream.h"
#include "match/PlayerSelections.h"
#include "match/TurnPipeline.h"
#include "objects/CUnit.h"
#include "objects/UnitTypes.h"
#include "state/Terrain.h"
#include "tests/support/TestHome.h"
#include "tools/MapBuilder.h"
#include "tools/MatchHarness.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <vector>

namespace matchtest {

constexpr uint16_t kWalker = 0;

class HarnessFixture : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        home = std::make_unique<testsupport::TestHome>();
        match = std::make_unique<harness::MatchHarness>();
        std::string error;
        opened = match->OpenInstall(home->Path(), error);
        EXPECT_TRUE(opened) << error;
    }
    static void TearDownTestSuite() {
        match.reset();
        home.reset();
    }
    void SetUp() override { ASSERT_TRUE(opened); }

    // An open 64 x 64 map with `units`, and no commands yet.
    static harness::Scenario OpenGround(const std::vector<harness::UnitPlacement>& units) {
        harness::Scenario s;
        s.name = "test";
        s.picture = FilledPicture(64, 64, '.');
        s.units = units;
        return s;
    }
    static void Start(const harness::Scenario& s) {
        std::string error;
        ASSERT_TRUE(match->Start(s, error)) << error;
    }
    static void Run(uint32_t frames) {
        for (uint32_t i = 0; i < frames; ++i)
            match->RunFrame();
    }
    static CUnit* Unit(uint32_t placement) { return match->Placed(placement); }
    // The live units of each type the player owns.
    static std::map<uint16_t, uint32_t> OwnedUnits(uint8_t player) {
        std::map<uint16_t, uint32_t> counts;
        for (const CUnit* u = ActiveUnitList().head; u; u = u->Next())
            if (u->owner == player && u->orderId != 0)
                ++counts[u->unitType];
        return counts;
    }
    // Every player has explored the whole map (placing a building needs it).
    static void SeeAllGround() {
        for (uint32_t& flags : TileFlags)
            flags &= ~uint32_t(kTileUnexploredMask);
    }
    // The order a new unit of the local (human) player begins with.
    static uint8_t FirstOrder() { return UnitTypeHumanIdleOrder[kWalker]; }

    // Runs command bytes for a player as the turn step does.
    static void Send(uint8_t player, const std::vector<uint8_t>& bytes) {
        ActivePlayerId = player;
        ActiveSelectionId = player;
        ActiveNetPlayerId = player;
        RunCommandStream(bytes.data(), uint32_t(bytes.size()), false);
        RestoreActiveIds();
    }
    static std::vector<uint8_t> SelectBytes(const std::vector<uint16_t>& ids) {
        std::vector<uint8_t> out = {kCmdSelect, uint8_t(ids.size())};
        for (uint16_t id : ids) {
            out.push_back(uint8_t(id));
            out.push_back(uint8_t(id >> 8));
        }
        return out;
    }
    static std::vector<uint8_t> RightClickBytes(int16_t x, int16_t y, uint16_t target = 0,
                                                bool queued = false) {
        return {kCmdRightClick,
                uint8_t(x),
                uint8_t(uint16_t(x) >> 8),
                uint8_t(y),
                uint8_t(uint16_t(y) >> 8),
                uint8_t(target),
                uint8_t(target >> 8),
                uint8_t(kNoUnitType),
                uint8_t(kNoUnitType >> 8),
                uint8_t(queued ? 1 : 0)};
    }

    static inline std::unique_ptr<testsupport::TestHome> home;
    static inline std::unique_ptr<harness::MatchHarness> match;
    static inline bool opened = false;
};

} // namespace matchtest
