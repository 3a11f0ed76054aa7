// The campaign selection's lock rules, by progress, and the screens' exits.
#include "glue/gluCmpgn.h"

#include <gtest/gtest.h>

namespace {

struct LockCase {
    bool expansion;
    std::array<uint32_t, 3> progress; // Kril, Orvani, Elthari
    CampaignLockWords locks;
};

TEST(CampaignLocks, EachRaceIsLockedUntilTheCampaignsBeforeItWerePlayedFarEnough) {
    const LockCase kCases[] = {
        // A fresh profile: Kril and Elthari locked behind the Orvani.
        {false, {0, 0, 0}, {-10, 0, -11}},
        // Orvani 12 and Kril 5: Kril open, Elthari waits for the Kril.
        {false, {5, 12, 0}, {0, 0, -12}},
        {false, {22, 12, 0}, {0, 0, 0}},
        // Elthari played at all: open whatever else.
        {false, {0, 0, 22}, {-10, 0, 0}},
        {true, {0, 0, 0}, {-11, -10, 0}},
        {true, {0, 0, 40}, {-12, 0, 0}},
        {true, {0, 49, 40}, {0, 0, 0}},
        {true, {1, 0, 0}, {0, -10, 0}},
    };
    for (const LockCase& c : kCases) {
        PlayerProfile profile;
        (c.expansion ? profile.expansionProgress : profile.progress) = c.progress;
        EXPECT_EQ(CampaignLocksFor(profile, c.expansion), c.locks)
            << (c.expansion ? "expansion " : "base ") << c.progress[0] << " " << c.progress[1] << " "
            << c.progress[2];
    }
}

TEST(CampaignLocks, TheScreensExitByTheirEndingControl) {
    const std::pair<int32_t, uint32_t> kExits[] = {{5, 13}, {6, 9},   {7, 7},   {8, 8},
                                                   {9, 5},  {10, 11}, {11, 12}, {2, 0}};
    for (const auto& [control, screen] : kExits)
        EXPECT_EQ(CampaignScreenExit(control), screen) << control;
}

} // namespace
