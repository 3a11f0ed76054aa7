// The context-help box stays inside the screen and parks off the map view
// when hidden.
#include "ingame/ContextHelp.h"

#include <gtest/gtest.h>

namespace {

// Every test starts with InitContextHelp and ends with FreeContextHelp, so no box or rectangle is
// carried into the next one.
class ContextHelpTest : public ::testing::Test {
  protected:
    void SetUp() override { InitContextHelp(); }
    void TearDown() override { FreeContextHelp(0); }
};

TEST_F(ContextHelpTest, ABoxAskedForOffTheScreenIsMovedBackInside) {
    ShowContextHelp(-5, -7, "help");
    ASSERT_TRUE(ContextHelpShown());
    EXPECT_EQ(ContextHelpScreenRect().left, 0);
    EXPECT_EQ(ContextHelpScreenRect().top, 0);
    // The edges are inclusive on a 640 by 480 screen, so 639 and 479 are the last column and row.
    ShowContextHelp(700, 500, "help");
    EXPECT_LE(ContextHelpScreenRect().right, 639);
    EXPECT_LE(ContextHelpScreenRect().bottom, 479);
    EXPECT_GE(ContextHelpScreenRect().left, 0);
}

TEST_F(ContextHelpTest, TheBoxNeverExceedsItsPictureAndHidingParksIt) {
    SetContextHelpRect({10, 20, 400, 300});
    // Inclusive edges explain the + 1: the request spans 391 by 281 pixels and must come back at
    // the picture's size.
    const ContextHelpRect r = ContextHelpScreenRect();
    EXPECT_EQ(r.right - r.left + 1, int32_t(kContextHelpWidth));
    EXPECT_EQ(r.bottom - r.top + 1, int32_t(kContextHelpHeight));
    HideContextHelp();
    EXPECT_FALSE(ContextHelpShown());
    EXPECT_EQ(ContextHelpScreenRect().left, 640);
    EXPECT_EQ(ContextHelpScreenRect().top, 400);
}

} // namespace
