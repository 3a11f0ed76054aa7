// The gas trip in a running match: a worker goes into its gas building,
// stays hidden there for the gathering time while the others wait, and
// comes out on the side facing the nearest depot carrying its load.
#include "tests/match/HarnessFixture.h"

#include "ingame/Selection.h"
#include "objects/CSprite.h"
#include "objects/Directions.h"
#include "objects/SpriteFlags.h"
#include "objects/SpriteLink.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitCounts.h"
#include "objects/UnitServices.h"
#include "orders/Harvesting.h"
#include "orders/MoveTargets.h"
#include "state/MatchShared.h"

#include <vector>

namespace {

using matchtest::HarnessFixture;

constexpr uint16_t kWorker = 7;
constexpr uint16_t kMainBuilding = 106;
constexpr uint16_t kGasBuilding = 110;
constexpr uint32_t kInsideFrames = 37;

bool Inside(const CUnit* worker) {
    return SpriteFlags(worker->sprite) & kSpriteHidden;
}

bool OnHiddenList(const CUnit* worker) {
    for (const CUnit* u = HiddenUnitList().head; u; u = u->Next())
        if (u == worker)
            return true;
    return false;
}

class HarvestingGasTest : public HarnessFixture {
  protected:
    // Placements: the gas building (0) at (gx, gy) with 5000 gas, the main
    // building (1) at (dx, dy), then the workers (2...) at the given places.
    void StartBase(int16_t gx, int16_t gy, int16_t dx, int16_t dy, const std::vector<MapPoint>& workers) {
        std::vector<harness::UnitPlacement> units = {{kGasBuilding, 0, gx, gy, 5000},
                                                     {kMainBuilding, 0, dx, dy}};
        for (const MapPoint& w : workers)
            units.push_back({kWorker, 0, int16_t(w.x), int16_t(w.y)});
        Start(OpenGround(units));
        std::vector<uint16_t> ids;
        for (uint32_t i = 0; i < workers.size(); ++i)
            ids.push_back(match->PlacedId(2 + i));
        Send(0, SelectBytes(ids));
        Send(0, RightClickBytes(gx, gy, match->PlacedId(0)));
    }
    // Runs until the worker comes out of the building after its first stay,
    // counting the frames from the one it went in to the one it came out;
    // false when it never went in.
    static bool RunFirstStay(const CUnit* worker, uint32_t& frames, uint32_t limit = 1500) {
        frames = 0;
        for (uint32_t i = 0; i < limit; ++i) {
            match->RunFrame();
            if (Inside(worker) || frames)
                ++frames;
            if (frames && !Inside(worker))
                return true;
        }
        return false;
    }
};

// One trip: the worker goes in, leaves every selection (so no command can
// reach it while it is off the map), stays for exactly the gathering time
// and comes out with a full load heading back to the depot; the gas
// building lost that load and is free for the next worker.
TEST_F(HarvestingGasTest, AWorkerIsHiddenInsideForItsFramesAndComesOutWithItsLoad) {
    StartBase(640, 400, 640, 800, {{640, 560}});
    // The game screen's selection service, as the match screen installs it
    // (the harness has no game screen).
    const UnitServices before = Services();
    UnitServices services = before;
    services.unselectUnit = UnselectUnit;
    SetUnitServices(services);
    CUnit* worker = Unit(2);
    ASSERT_EQ(PlayerSelectionCount(0), 1u);
    for (uint32_t i = 0; i < 1500 && !Inside(worker); ++i)
        match->RunFrame();
    ASSERT_TRUE(Inside(worker)) << "never went in";
    EXPECT_EQ(worker->orderId, kOrderHarvestGasInside);
    EXPECT_TRUE(OnHiddenList(worker));
    EXPECT_EQ(PlayerSelectionCount(0), 0u);
    EXPECT_EQ(CarriedAmount(worker), 0);
    // A click meant for the selection while the worker is inside.
    Send(0, RightClickBytes(200, 200));
    EXPECT_EQ(worker->orderId, kOrderHarvestGasInside);
    // Its timer runs in the frame it went in and in every frame after it,
    // so it comes out in the gathering time's last frame.
    uint32_t frames = 1;
    while (Inside(worker) && frames < 200) {
        match->RunFrame();
        ++frames;
    }
    EXPECT_EQ(frames, kInsideFrames);
    EXPECT_FALSE(OnHiddenList(worker));
    EXPECT_TRUE(worker->carryFlags & kCarriesGasLoad);
    EXPECT_EQ(CarriedAmount(worker), kFullLoad);
    EXPECT_EQ(ResourceAmount(Unit(0)), 5000u - kFullLoad);
    EXPECT_FALSE(HoldsResource(worker));
    EXPECT_FALSE(ResourceBusy(Unit(0)));
    EXPECT_TRUE(worker->orderId == kOrderRestoreCollision || worker->orderId == kOrderReturnGas)
        << int(worker->orderId);
    Run(400);
    EXPECT_EQ(PlayerGas[0] % kFullLoad, 0);
    EXPECT_GE(PlayerGas[0], kFullLoad);
    SetUnitServices(before);
}

// Three workers at one building: never two inside at once, and each gets
// its turn.
TEST_F(HarvestingGasTest, OneWorkerIsInsideAtATimeAndTheOthersWaitTheirTurn) {
    StartBase(640, 400, 640, 800, {{600, 560}, {640, 560}, {680, 560}});
    std::vector<uint32_t> stays(3, 0);
    std::vector<bool> wasInside(3, false);
    for (uint32_t frame = 0; frame < 1500; ++frame) {
        match->RunFrame();
        uint32_t inside = 0;
        for (uint32_t i = 0; i < 3; ++i) {
            const bool now = Inside(Unit(2 + i));
            inside += now ? 1 : 0;
            if (now && !wasInside[i])
                ++stays[i];
            wasInside[i] = now;
        }
        ASSERT_LE(inside, 1u) << "frame " << frame;
    }
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_GE(stays[i], 2u) << "worker " << i;
    uint32_t carried = 0;
    for (uint32_t i = 0; i < 3; ++i)
        carried += CarriedAmount(Unit(2 + i));
    EXPECT_EQ(uint32_t(PlayerGas[0]) + carried, 5000u - ResourceAmount(Unit(0)));
}

// The worker comes out next to the building on the side of the depot,
// facing it, wherever the depot stands. The way out is laid a little to
// one side of the straight line, so a depot to the south-east of this wide
// building lets the worker out on its east side.
enum class Side { Below, Above, Right, Left };
struct ExitCase {
    const char* name;
    int16_t depotX, depotY;
    Side side;
};

class HarvestingGasExitTest : public HarvestingGasTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(HarvestingGasExitTest, TheExitSpotFacesTheDepot) {
    const ExitCase c = GetParam();
    constexpr int16_t kGasX = 1024, kGasY = 1024;
    // The worker starts between the building and the depot.
    const int16_t wx = int16_t(kGasX + (c.depotX - kGasX) / 3);
    const int16_t wy = int16_t(kGasY + (c.depotY - kGasY) / 3);
    StartBase(kGasX, kGasY, c.depotX, c.depotY, {{wx, wy}});
    CUnit* worker = Unit(2);
    uint32_t frames = 0;
    ASSERT_TRUE(RunFirstStay(worker, frames));
    EXPECT_EQ(frames, kInsideFrames);
    EXPECT_EQ(worker->facing, DirectionTo(kGasX, kGasY, c.depotX, c.depotY));
    const UnitBox building = GetUnitBox(Unit(0));
    const UnitBox box = GetUnitBox(worker);
    const int32_t gaps[] = {box.top - building.bottom, building.top - box.bottom, box.left - building.right,
                            building.left - box.right};
    const int32_t gap = gaps[int(c.side)];
    // Out on that side, right beside the building.
    EXPECT_GT(gap, 0) << SpriteX(*worker) << "," << SpriteY(*worker);
    EXPECT_LE(gap, 8) << SpriteX(*worker) << "," << SpriteY(*worker);
    EXPECT_TRUE(worker->carryFlags & kCarriesGasLoad);
}

INSTANTIATE_TEST_SUITE_P(Sides, HarvestingGasExitTest,
                         ::testing::Values(ExitCase{"South", 1024, 1400, Side::Below},
                                           ExitCase{"North", 1024, 640, Side::Above},
                                           ExitCase{"East", 1500, 1024, Side::Right},
                                           ExitCase{"West", 540, 1024, Side::Left},
                                           ExitCase{"SouthEast", 1400, 1400, Side::Right}),
                         [](const ::testing::TestParamInfo<ExitCase>& info) { return info.param.name; });

// The building destroyed while a worker is inside: the worker stays its
// frames all the same, then comes out where the building stood, empty
// handed, and goes idle; the workers waiting outside give up.
TEST_F(HarvestingGasTest, AWorkerInsideADestroyedBuildingComesOutEmptyAndIdles) {
    StartBase(640, 400, 640, 800, {{620, 560}, {660, 560}});
    CUnit* inside = nullptr;
    for (uint32_t i = 0; i < 1500 && !inside; ++i) {
        match->RunFrame();
        for (uint32_t w = 0; w < 2; ++w)
            if (Inside(Unit(2 + w)))
                inside = Unit(2 + w);
    }
    ASSERT_NE(inside, nullptr);
    CUnit* other = inside == Unit(2) ? Unit(3) : Unit(2);
    Run(5);
    ASSERT_TRUE(Inside(inside));
    const uint32_t remaining = inside->mainTimer;
    KillUnit(Unit(0));
    uint32_t frames = 0;
    while (Inside(inside) && frames < 200) {
        match->RunFrame();
        ++frames;
    }
    EXPECT_FALSE(Inside(inside));
    EXPECT_EQ(frames, remaining) << "the stay is not cut short";
    EXPECT_EQ(inside->carryFlags, 0);
    EXPECT_EQ(CarriedAmount(inside), 0);
    EXPECT_FALSE(HoldsResource(inside));
    EXPECT_LE(ApproxDistance(SpriteX(*inside), 640, SpriteY(*inside), 400), 96);
    Run(30);
    EXPECT_EQ(inside->orderId, UnitTypeIdleOrder[kWorker]);
    EXPECT_NE(other->orderId, kOrderWaitAtGasBuilding);
    EXPECT_NE(other->orderId, kOrderHarvestGasInside);
    EXPECT_EQ(PlayerGas[0] % kFullLoad, 0);
}

} // namespace
