// Player colours: the pictures' rows, the slot shuffle from a seed, a
// scenario's colour order and the relation colours of circles.
#include "objects/PlayerColours.h"

#include "state/GameRandom.h"
#include "state/MatchShared.h"
#include "tests/objects/SpriteTestSupport.h"

#include <algorithm>
#include <vector>

namespace {

class PlayerColoursTest : public objectstest::SpriteWorld {};

// Slots are dealt from player 7 down to player 0, each taking one entry from those still left.
// With the generator disabled the first remaining entry is taken each time, so player 7 gets 0 and
// player 0 gets 7. Reseeding before each run matters, since a shuffle uses up draws.
TEST_F(PlayerColoursTest, TheShuffleIsAPermutationDrawnFromTheSeedPlayerSevenFirst) {
    SetGameRandomEnabled(0);
    ShuffleColorSlots(1, false);
    EXPECT_EQ(ColourSlot, (std::array<uint32_t, 8>{7, 6, 5, 4, 3, 2, 1, 0}))
        << "disabled: the first left each time";
    ResetGameRandom(4242);
    SetGameRandomEnabled(1);
    ShuffleColorSlots(1, false);
    const auto first = ColourSlot;
    ResetGameRandom(4242);
    ShuffleColorSlots(1, false);
    EXPECT_EQ(ColourSlot, first) << "the same seed gives the same slots";
    // The picks by hand: player 7 takes entry (8 r) >> 15 of 0..7, and so on.
    ResetGameRandom(4242);
    std::vector<uint32_t> left = {0, 1, 2, 3, 4, 5, 6, 7};
    std::array<uint32_t, 8> expected{};
    for (int p = 7; p >= 0; --p) {
        // Scales a 15-bit random number to the entries left: with 8 left, a draw of 16384 gives 8
        // * 16384 >> 15 = 4. The result stays below the size, and erasing keeps the rest in order,
        // which the next pick depends on.
        const uint32_t b = uint32_t((uint64_t(left.size()) * GameRandom(59)) >> 15);
        expected[uint32_t(p)] = left[b];
        left.erase(left.begin() + b);
    }
    EXPECT_EQ(first, expected);
    auto sorted = first;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::array<uint32_t, 8>{0, 1, 2, 3, 4, 5, 6, 7}));
    const auto before = ColourSlot;
    ShuffleColorSlots(0, true);
    EXPECT_EQ(ColourSlot, before) << "fixed positions keep the slots for force 0";
    SetGameRandomEnabled(0);
}

TEST_F(PlayerColoursTest, TheInstallsPicturesLoadAndTheSlotsMoveTheRows) {
    LoadPlayerColorPalettes();
    const auto rows = PlayerColourRows;
    const auto minimap = MinimapColours;
    // If the two rows were equal, the swap checked below would pass without any row having moved.
    EXPECT_NE(rows[0], rows[1]);
    ColourSlot = {1, 0, 2, 3, 4, 5, 6, 7};
    // Player p receives the row that ColourSlot[p] names, in the large table and the minimap one
    // alike.
    InitPlayerColors();
    EXPECT_EQ(PlayerColourRows[0], rows[1]);
    EXPECT_EQ(PlayerColourRows[1], rows[0]);
    EXPECT_EQ(MinimapColours[0], minimap[1]);
    EXPECT_EQ(PlayerColourRows[9], rows[9]) << "players 8..11 keep theirs";
}

TEST_F(PlayerColoursTest, AScenarioOrderInPlaceChangesNothingAndASwapSwaps) {
    LoadPlayerColorPalettes();
    const auto rows = PlayerColourRows;
    const uint8_t same[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    ApplyColorSlotOrder(8, same);
    EXPECT_EQ(PlayerColourRows, rows);
    const uint8_t swap[8] = {1, 0, 2, 3, 4, 5, 6, 7};
    ApplyColorSlotOrder(8, swap);
    EXPECT_EQ(PlayerColourRows[0], rows[1]);
    EXPECT_EQ(PlayerColourRows[1], rows[0]);
    EXPECT_EQ(ScenarioPlayerColours[0], 1);
}

// Whatever the shuffle and the scenario's order did, a player's colour slot
// names the table row its units are drawn with.
TEST_F(PlayerColoursTest, EachPlayersColourSlotIsTheRowItsUnitsAreDrawnIn) {
    LoadPlayerColorPalettes();
    const auto rows = PlayerColourRows;
    ASSERT_NE(rows[0], rows[1]);
    // The cases cover a disabled generator (seed 0), shuffles alone, and scenario orders that
    // repeat a colour or name one above 7, where the order is not a permutation.
    struct Case {
        uint32_t seed;
        std::vector<uint8_t> order; // the scenario's colours, none when empty
    };
    const Case cases[] = {
        {0, {}},
        {4242, {}},
        {77, {}},
        {4242, {1, 0, 2, 3, 4, 5, 6, 7}},
        {9, {3, 3, 10, 3, 4, 5, 6, 11}},
        {31, {2, 0, 0, 7, 4, 5, 6, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        // Both later steps rearrange the rows in place, so each case must start from freshly
        // loaded ones; the shuffle then comes before InitPlayerColors, and the scenario's order
        // goes on top.
        LoadPlayerColorPalettes();
        ScenarioPlayerColours.fill(0);
        ResetGameRandom(c.seed);
        SetGameRandomEnabled(c.seed != 0);
        ShuffleColorSlots(1, false);
        SetGameRandomEnabled(0);
        InitPlayerColors();
        if (!c.order.empty())
            ApplyColorSlotOrder(uint32_t(c.order.size()), c.order.data());
        for (uint32_t p = 0; p < kPlayerCount; ++p) {
            const uint32_t slot = PlayerColourSlotOf(p);
            // The slot is used as an index into the saved rows on the next line, so its range is
            // asserted first.
            ASSERT_LT(slot, kPlayerCount) << "player " << p;
            EXPECT_EQ(PlayerColourRows[p], rows[slot]) << "player " << p;
        }
    }
}

// The local player gets relation colour 0, an ally 1 and anyone else 2. Only the local player's
// own row of the alliance table is set here. Changing the alliance or the replay flag shows no
// effect until UpdateAllianceColors runs again.
TEST_F(PlayerColoursTest, RelationColoursFollowTheAlliancesAndReplaysShowObserverColours) {
    LocalPlayerId = 2;
    AllianceTable[2][5] = 1;
    UpdateAllianceColors();
    EXPECT_EQ(RelationColours[2], 0);
    EXPECT_EQ(RelationColours[5], 1);
    EXPECT_EQ(RelationColours[3], 2);
    ReplayPlayback = true;
    UpdateAllianceColors();
    EXPECT_EQ(RelationColours[3], 0);
    EXPECT_EQ(RelationColours[11], 1);
    ReplayPlayback = false;
    // In the alliance-colour mode an ally is drawn with the row that holds colour 7.
    ColourSlot = {7, 6, 5, 4, 3, 2, 1, 0};
    AllianceColourMode = 2;
    EXPECT_EQ(GetPlayerColor(5), 0);
    EXPECT_EQ(GetPlayerColor(2), 5);
    EXPECT_EQ(GetPlayerColor(3), 7);
    AllianceColourMode = 0;
    AllianceTable[2][5] = 0;
}

} // namespace
