// Economy in a real match: workers mine and return minerals, producers
// train, workers build, with costs, supply and refunds as the rules give.
#include "tests/match/HarnessFixture.h"

#include "objects/UnitCounts.h"
#include "orders/Harvesting.h"

#include <cstdio>

namespace {

using matchtest::HarnessFixture;

class EconomyTest : public HarnessFixture {};

TEST_F(EconomyTest, Explore) {
    Start(harness::EconomyScenario());
    for (uint32_t f = 0; f < 2000; ++f) {
        match->RunFrame();
        if (f % 50 == 0) {
            std::printf("frame %u minerals %d supply %d/%d |", f, PlayerMinerals[0], SupplyTable[1].used[0],
                        SupplyTable[1].provided[0]);
            for (uint32_t p = 1; p <= 5; ++p) {
                const CUnit* w = Unit(p);
                if (w)
                    std::printf(" %u:%u/%u c%u (%d,%d)", p, w->orderId, w->orderState, w->carryFlags, w->x, w->y);
            }
            const CUnit* b = Unit(0);
            std::printf(" | b q%u s%u/%u", b->trainQueue[b->trainQueueSlot], b->secondaryOrderId, b->secondaryOrderState);
            std::printf("\n");
        }
    }
}

} // namespace
