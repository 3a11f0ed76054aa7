// The candidate list of the obstacle view: a point proposed again joins its
// earlier plain entry, never a goal entry at the same place, also when the
// goal took the slot of a plain entry of an earlier expansion; the point
// being expanded is never proposed.
#include "pathing/ObstacleView.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A view around (100, 100) aiming at (140, 120), with no target unit.
std::unique_ptr<TOBSTACLEVIEW> MakeView() {
    auto view = std::make_unique<TOBSTACLEVIEW>();
    view->pointX = 100;
    view->pointY = 100;
    view->aimX = 140;
    view->aimY = 120;
    return view;
}

TEST(ObstacleCandidates, SamePointNarrowsTheEarlierEntry) {
    auto view = MakeView();
    AddCandidatePoint(*view, 90, 80, kDirUp | kDirLeft | kDirUpLeft);
    AddCandidatePoint(*view, 110, 80, kDirUp);
    AddCandidatePoint(*view, 90, 80, kDirLeft | kDirDown);
    AddCandidatePoint(*view, 100, 100, kDirAll); // the point itself
    ASSERT_EQ(view->candidateCount, 2);
    EXPECT_EQ(view->candidates[0].x, 90);
    EXPECT_EQ(view->candidates[0].directions, kDirLeft);
    EXPECT_EQ(view->candidates[1].x, 110);
    EXPECT_EQ(view->goalFound, 0);
}

TEST(ObstacleCandidates, GoalEntryIsNeverJoined) {
    auto view = MakeView();
    // An earlier expansion leaves a plain entry at the aim in slot 0.
    view->aimX = 0;
    AddCandidatePoint(*view, 140, 120, kDirUp);
    ASSERT_EQ(view->candidateCount, 1);
    // The next expansion finds the aim in a strip: a goal in slot 0.
    view->candidateCount = 0;
    view->aimX = 140;
    AddGoalIfInBox(*view, TRECT16{130, 110, 150, 130});
    ASSERT_EQ(view->candidateCount, 1);
    // A walker's corner there is a goal of its own; a plain point next to
    // it is a new entry, not joined to the goal.
    AddCandidatePoint(*view, 140, 120, kDirDown);
    view->aimX = 0;
    AddCandidatePoint(*view, 140, 120, kDirDown);
    ASSERT_EQ(view->candidateCount, 3);
    EXPECT_EQ(view->candidates[0].goal, 1);
    EXPECT_EQ(view->candidates[0].directions, kDirAll);
    EXPECT_EQ(view->candidates[1].goal, 1);
    EXPECT_EQ(view->candidates[2].goal, 0);
    EXPECT_EQ(view->candidates[2].directions, kDirDown);
    EXPECT_EQ(view->goalFound, 1);
}

TEST(ObstacleCandidates, FullListDropsFurtherPoints) {
    auto view = MakeView();
    for (int32_t k = 0; k < int32_t(kViewCandidates) + 3; ++k)
        AddCandidatePoint(*view, k, 7, kDirUp);
    ASSERT_EQ(view->candidateCount, int16_t(kViewCandidates));
    // The first points keep their slots; the ones past the end are dropped.
    EXPECT_EQ(view->candidates[kViewCandidates - 1].x, int16_t(kViewCandidates - 1));
}

} // namespace
