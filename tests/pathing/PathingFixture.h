// Installs maps drawn with the map builder into the terrain arrays and frees
// the pathing block and the fog mask after each test.
#pragma once
#include "pathing/Mask.h"
#include "pathing/PathCreate.h"
#include "pathing/PathData.h"
#include "state/Terrain.h"
#include "tools/MapBuilder.h"
#include "tools/MapInstall.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

inline void InstallMap(const BuiltMap& map) {
    ASSERT_TRUE(InstallBuiltMap(map));
}

class PathingTest : public testing::Test {
  protected:
    void TearDown() override {
        FreePathingData();
        FreeFogMask();
        SetPathingBuildFailureHook(nullptr);
        SetFogMaskHooks({});
        PathingBuildFailed = 0;
    }

    // Builds the block of a tile picture; false when the build fails.
    bool BuildTiles(const std::vector<std::string>& rows) {
        FreePathingData();
        InstallMap(BuildMapFromTiles(rows));
        return CreatePathRegions() == 1;
    }
    bool BuildMinis(const std::vector<std::string>& rows) {
        FreePathingData();
        InstallMap(BuildMapFromMiniTiles(rows));
        return CreatePathRegions() == 1;
    }

    static const TREGION& RegionOf(uint16_t id) { return PathingData->regions[id]; }
    // Region at the centre of a tile.
    static uint16_t RegionOfTile(int32_t x, int32_t y) { return RegionAt(y * 32 + 16, x * 32 + 16); }
};

// The mini-tile picture of a tile picture, with the top-left mini-tile of
// every seventh tile blocked so that mixed tiles appear.
inline std::vector<std::string> NotchedMinis(const std::vector<std::string>& tiles) {
    std::vector<std::string> minis;
    uint32_t n = 0;
    for (uint32_t y = 0; y < tiles.size(); ++y) {
        std::vector<std::string> rows(4);
        for (uint32_t x = 0; x < tiles[y].size(); ++x, ++n) {
            for (uint32_t my = 0; my < 4; ++my) {
                const bool notch = n % 7 == 0 && my == 0;
                rows[my] +=
                    notch ? std::string(1, '#') + std::string(3, tiles[y][x]) : std::string(4, tiles[y][x]);
            }
        }
        minis.insert(minis.end(), rows.begin(), rows.end());
    }
    return minis;
}
