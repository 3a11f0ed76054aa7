// The minimap panel's input: screen points to map points at each scale,
// and the ping command's exact bytes and its blinks.
#include "console/MinimapPanel.h"

#include "console/Minimap.h"
#include "match/TurnBuffer.h"
#include "state/MatchShared.h"
#include "state/Terrain.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Checks the minimap panel's input without a match, by pointing the panel's globals at two plain
// controls owned by the fixture. Scale sets a square map and derives the minimap scale from it,
// which both the screen conversion and the blink positions depend on. Pings are tested in two
// halves: the bytes queued for a turn, and the blink that results when such bytes are executed for
// a given sender.
class MinimapPanelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dialog.left = 0;
        dialog.top = kMinimapDialogTop;
        picture.left = 6;
        // The picture's place is relative to the dialog, so its first row on screen is
        // kMinimapDialogTop + 33.
        picture.top = 33;
        MinimapDialog = &dialog;
        MinimapPicture = &picture;
        TurnBufferLength = 0;
    }
    // The globals point into this fixture object and must be cleared before it is destroyed.
    void TearDown() override {
        MinimapDialog = nullptr;
        MinimapPicture = nullptr;
        FreeMinimapBuffers();
        TurnBufferLength = 0;
    }
    static void Scale(uint32_t side) {
        // The map size must be set first, because the scale is worked out from it.
        ASSERT_TRUE(SetMapSize(side, side));
        int32_t insetX = 0, insetY = 0;
        SetMinimapScale(insetX, insetY);
    }
    _CTRL dialog{};
    _CTRL picture{};
};

TEST_F(MinimapPanelTest, CornerPixelsGiveTheMapCorners) {
    struct Case {
        uint32_t side;
        int32_t screenX, screenY;
        int32_t mapX, mapY;
    };
    const int32_t top = kMinimapDialogTop + 33;
    // A picture pixel covers 16 map pixels on a 64-tile map, 32 at 128 tiles and 64 at 256. The
    // last pixel, 127, therefore gives 2032, 4064 and 8128.
    const Case kCases[] = {
        {64, 6, top, 0, 0},
        {64, 6 + 127, top + 127, 127 * 16, 127 * 16},
        {128, 6 + 127, top + 127, 4064, 4064},
        {256, 6 + 127, top + 127, 127 * 64, 127 * 64},
        {64, 0, 0, 0, 0},
        {64, 600, 479, 127 * 16, 127 * 16}, // clamped to the picture
    };
    for (const Case& c : kCases) {
        Scale(c.side);
        // Starting at -1 shows up an output that was never written, even where 0 is expected.
        int32_t x = -1, y = -1;
        MinimapToMap(c.screenX, c.screenY, x, y);
        EXPECT_EQ(x, c.mapX) << c.side << " " << c.screenX;
        EXPECT_EQ(y, c.mapY) << c.side << " " << c.screenY;
    }
}

TEST_F(MinimapPanelTest, APingQueuesFiveBytesAndBlinksForTheSenderAndItsAllies) {
    QueuePingCommand(0x1234, 0x0F80);
    // Only the first TurnBufferLength bytes belong to the queue. Coordinates go low byte first, so
    // 0x1234 becomes 34 12.
    const std::vector<uint8_t> queued(TurnBuffer.begin(), TurnBuffer.begin() + TurnBufferLength);
    EXPECT_EQ(queued, (std::vector<uint8_t>{0x58, 0x34, 0x12, 0x80, 0x0F}));

    Scale(64);
    LocalPlayerId = 0;
    AllianceTable = {};
    AllianceTable[1][0] = 1;                               // player 1 counts the local player as an ally
    const uint8_t ping[] = {0x58, 0x40, 0x00, 0x40, 0x01}; // (64, 320)
    struct Case {
        uint8_t sender;
        bool blinks;
        uint8_t colour;
    };
    constexpr Case kCases[] = {
        {0, true, kBlinkColourOwnPing}, {1, true, kBlinkColourAllyPing}, {2, false, 0}};
    for (const Case& c : kCases) {
        ClearMinimapBlinks();
        // The sender is taken from ActivePlayerId; the command's five bytes do not name one.
        ActivePlayerId = c.sender;
        ExecMinimapPing(ping, sizeof(ping));
        EXPECT_EQ(MinimapBlinks[0].active != 0, c.blinks) << int(c.sender);
        if (c.blinks) {
            EXPECT_EQ(MinimapBlinks[0].colourRow, c.colour);
            // 64 / 16 = 4 and 320 / 16 = 20 give the minimap pixel; the marker starts 64 pixels
            // left of and above it.
            EXPECT_EQ(MinimapBlinks[0].x, 4 - 64);
            EXPECT_EQ(MinimapBlinks[0].y, 20 - 64);
        }
    }
    ActivePlayerId = 0;
    AllianceTable = {};
}

// The point comes from a peer: only points on the map blink.
TEST_F(MinimapPanelTest, APingOffTheMapDoesNotBlink) {
    Scale(64); // 2,048 pixels a side
    LocalPlayerId = 0;
    ActivePlayerId = 0;
    struct Case {
        uint16_t x, y;
        bool blinks;
    };
    // 2047 is the last valid coordinate and 2048 the first one outside. 0x8000 and 0xFFFF would
    // turn negative as signed 16-bit values, so they also catch a check of the upper bound alone.
    constexpr Case kCases[] = {{0, 0, true},           {2047, 2047, true},  {2048, 100, false},
                               {100, 2048, false},     {0xFFFF, 10, false}, {10, 0x8000, false},
                               {0x7FFF, 0x7FFF, false}};
    for (const Case& c : kCases) {
        ClearMinimapBlinks();
        const uint8_t ping[] = {0x58, uint8_t(c.x), uint8_t(c.x >> 8), uint8_t(c.y), uint8_t(c.y >> 8)};
        ExecMinimapPing(ping, sizeof(ping));
        EXPECT_EQ(MinimapBlinks[0].active != 0, c.blinks) << c.x << "," << c.y;
    }
}

} // namespace
