// The captain's column map for the wave and attack tests: player 1 a
// computer player, every region of 100 tiles (large enough to stage in),
// each player allied with itself, type 10 a building.
#pragma once
#include "ai/AiAttackWaves.h"
#include "objects/UnitTypes.h"
#include "state/MatchShared.h"
#include "state/Terrain.h"
#include "tests/ai/AiRegionFixture.h"

namespace aitest {

constexpr uint8_t kWaveP = 1;
constexpr uint8_t kWaveEnemy = 2;
constexpr uint16_t kWaveSoldier = 20;
constexpr uint16_t kWaveHall = 10;

class AiWaveTest : public AiRegionTest {
  protected:
    void SetUp() override {
        AiRegionTest::SetUp();
        PlayerSlots[kWaveP].type = kSlotComputer;
        MapPixelWidth = MapPixelHeight = 256 * 32;
        InstallOrderQueueServices();
        for (uint32_t r = 0; r < PathingData->regionCount; ++r)
            PathingData->regions[r].tileCount = 100;
        for (uint8_t p = 0; p < 8; ++p)
            AllianceTable[p][p] = 1;
        UnitTypeFlags[kWaveHall] = kTypeBuilding;
    }
    // Own base in region 2, the enemy's in region 10.
    void TwoBases() {
        Placed(kWaveHall, 2, kWaveP);
        Placed(kWaveHall, 10, kWaveEnemy);
    }
};

} // namespace aitest
