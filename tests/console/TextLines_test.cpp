// The text ring: lines by their expiry tick (a signed difference, so a tick
// counter that wraps still expires them), the oldest on top and replaced
// first, trigger texts cleared on their own, and chat formatting.
#include "host/HostThread.h"
#include "ingame/TextLines.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// The time the tests set by hand; the tick source reads it at each call, so changing it moves the
// clock at once.
uint32_t gNow = 0;

class TextLinesTest : public ::testing::Test {
  protected:
    // The ring is emptied and its next position fixed, so that each test starts from the same
    // state.
    void SetUp() override {
        host::SetTickSource([] { return gNow; });
        ClearTextLines();
        TextLines.next = 10;
    }
    void TearDown() override {
        host::SetTickSource(nullptr);
        ClearTextLines();
    }
    // Rows are places on the screen and the ring turns beneath them, so a row has to be translated
    // into its slot.
    static std::string Row(uint32_t row) { return TextLines.lines[TextLineSlotOfRow(row)].data(); }
};

TEST_F(TextLinesTest, LinesExpireBySignedDifferenceAcrossTheTickWrap) {
    gNow = 0xFFFFF000u;
    PrintTextLine(7000, "wraps"); // expires at 0x00000B58
    gNow = 0xFFFFFFF0u;
    ExpireTextLines();
    // The signed difference is 0xB58 + 0x10 = 2920 ticks still to go. A plain unsigned comparison
    // would see 0xB58 as long past and drop the line early.
    EXPECT_EQ(Row(10), "wraps") << "not yet: the expiry lies past the wrap";
    gNow = 0x00000B58u;
    ExpireTextLines();
    EXPECT_EQ(Row(10), "");
}

TEST_F(TextLinesTest, ATimeoutOfZeroMeansSevenSeconds) {
    gNow = 1000;
    PrintTextLine(0, "default");
    const uint32_t slot = TextLineSlotOfRow(10);
    EXPECT_EQ(TextLines.expiry[slot], 8000u);
    EXPECT_EQ(TextLines.colour[slot], 3);
}

TEST_F(TextLinesTest, TheTwelfthLineReplacesTheOldestAndTheOldestIsOnTop) {
    for (int i = 1; i <= 12; ++i)
        PrintTextLine(60000, ("line " + std::to_string(i)).c_str());
    EXPECT_EQ(Row(0), "line 2");
    EXPECT_EQ(Row(10), "line 12");
}

TEST_F(TextLinesTest, TriggerTextsAreClearedAloneWhenWaitsAreSkipped) {
    PrintTriggerTextLine("from a trigger", 60000);
    PrintTextLine(60000, "a message");
    // Clearing leaves a gap: row 9 goes empty and the message stays in row 10.
    ClearFlaggedTextLines();
    EXPECT_EQ(Row(9), "");
    EXPECT_EQ(Row(10), "a message");
}

TEST_F(TextLinesTest, ChatCarriesTheSendersCleanNameAndTheStatusLineTakesPlayerMinusOne) {
    const PlayerSlot saved = PlayerSlots[1];
    // The control character inside the name must not reach the line, where it could change the
    // colour of the text.
    std::strcpy(PlayerSlots[1].name, "Ke\x03ra");
    LocalPlayerId = 0;
    PrintChatMessage(1, "hello", false);
    EXPECT_EQ(Row(10), std::string("Kera:\x02 hello"));
    EXPECT_EQ(TextLines.colour[TextLineSlotOfRow(10)], 2);
    PrintChatMessage(8, "system", false);
    EXPECT_EQ(Row(10), "system");
    PrintChatMessage(-1, "only the status line", false);
    EXPECT_EQ(Row(10), "system");
    EXPECT_STREQ(TextLines.status.data(), "only the status line");
    PlayerSlots[1] = saved;
}

} // namespace
