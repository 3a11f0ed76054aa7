// A map of regions for the captain's tests: region r (r >= 1) covers the
// tile column r - 1 from top to bottom, its ground neighbours are r - 1 and
// r + 1; regions from `split` on lie in another ground group. Maps of more
// than 256 regions give the regions past the columns no tiles.
#pragma once
#include "ai/AiBanker.h"
#include "ai/AiGuards.h"
#include "ai/AiHooks.h"
#include "ai/AiRegions.h"
#include "ai/AiScripts.h"
#include "ai/AiTowns.h"
#include "pathing/PathData.h"
#include "state/PlayerSlot.h"
#include "tests/orders/HandlerTestSupport.h"

#include <gtest/gtest.h>

namespace aitest {

inline uint32_t& Elapsed() {
    static uint32_t seconds = 0;
    return seconds;
}

class AiRegionTest : public orderstest::HandlerTest {
  protected:
    void SetUp() override {
        HandlerTest::SetUp();
        ResetPlayerSlots(0);
        Elapsed() = 100;
        AiHooks hooks;
        hooks.elapsedGameTime = [] { return Elapsed(); };
        hooks.unitCount = [](uint16_t, bool, uint8_t) { return 0u; };
        previous_ = SetAiHooks(hooks);
        MakeMap(12, 1000);
    }
    void TearDown() override {
        SetAiHooks(previous_);
        FreePathingData();
        ResetPlayerSlots(0);
        HandlerTest::TearDown();
    }
    static void MakeMap(uint32_t count, uint32_t split) {
        FreePathingData();
        PathingData = AllocPathingData();
        PathingData->regionCount = uint16_t(count);
        for (uint32_t y = 0; y < kRegionMapSide; ++y)
            for (uint32_t x = 0; x < kRegionMapSide; ++x)
                PathingData->regionMap[y * kRegionMapSide + x] =
                    uint16_t(std::min<uint32_t>(x + 1, count - 1));
        for (uint32_t r = 0; r < count; ++r) {
            TREGION& region = PathingData->regions[r];
            region.group = r >= split ? 2 : 1;
            region.centerX = int32_t((r == 0 ? 0 : r - 1) * 32 + 16) << 8;
            region.centerY = 16 << 8;
            region.neighbourPoolIndex = -1;
            uint8_t n = 0;
            if (r > 1)
                region.inlineNeighbours[n++] = uint16_t(r - 1);
            if (r >= 1 && r + 1 < count)
                region.inlineNeighbours[n++] = uint16_t(r + 1);
            region.walkableNeighbourCount = region.neighbourCount = n;
        }
        InitAiPlayers();
        InitAiGuards();
        InitAiTowns();
        InitAiScriptThreadPool();
        InitAiRegions(false);
        InitAiRegions(true);
    }
    // Each region gets its column as its box, so that the unit finder's
    // region search sees the units standing in it.
    static void GiveRegionsTheirBoxes() {
        for (uint32_t r = 1; r < PathingData->regionCount; ++r) {
            TREGION& region = PathingData->regions[r];
            region.left = int16_t((r - 1) * 32);
            region.right = int16_t(r * 32);
            region.top = 0;
            region.bottom = int16_t(256 * 32 - 1);
        }
    }
    // The tile column's centre of region r.
    static int16_t XOf(uint16_t region) { return int16_t((region - 1) * 32 + 16); }
    CUnit* Placed(uint16_t type, uint16_t region, uint8_t player, int16_t y = 100) {
        CUnit* unit = Unit(type, XOf(region), y, player);
        unit->statusFlags |= kUnitCompleted;
        FinderInsertUnit(unit);
        return unit;
    }

  private:
    AiHooks previous_;
};

} // namespace aitest
