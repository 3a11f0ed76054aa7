/*
 * Checks that a sound module that cannot start reports its failure, and that map sounds reach the
 * module only after InstallSoundHooks has run.
 */
#include "kavel/core/KHooks.h"
#include "shell/window.h"
#include "sound/sound.h"
#include "state/SoundHooks.h"

#include <gtest/gtest.h>
#include <vector>

TEST(SilentSound, StartFailsWithARecordAndShutdownIsSafe) {
    SoundInitError error{};
    EXPECT_FALSE(SoundInit(&error, nullptr));
    EXPECT_NE(error.code, 0u);
    EXPECT_STREQ(error.call, "SoundInit");
    EXPECT_FALSE(SoundStarted());
    // Shutting down twice after a failed start must do no harm.
    SoundShutdown();
    SoundShutdown();
    FreeSoundNames(1);
}

TEST(SilentSound, InstallingPutsTheSoundModuleBehindTheSimulationsSoundsAndTheWindowsPump) {
    struct Heard {
        uint32_t id;
        int32_t x, y;
    };
    // Static because the recorder lambda captures nothing, and therefore cleared in case the test
    // runs again in the same process.
    static std::vector<Heard> heard;
    heard.clear();
    const KScopedHooks restore(SetSoundHooks, SoundHooks{});
    PlayMapSound(7, 1, 2, 1, 0);
    SetSoundRecorder([](uint32_t id, int32_t x, int32_t y) { heard.push_back({id, x, y}); });
    PlayMapSound(8, 3, 4, 1, 0);
    EXPECT_TRUE(heard.empty()) << "nothing is played before the sound module is installed";

    InstallSoundHooks();
    PlayMapSound(9, 5, 6, 1, 0);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].id, 9u);
    EXPECT_EQ(heard[0].x, 5);
    EXPECT_EQ(heard[0].y, 6);
    ASSERT_NE(ShellWindowHooks.everySecond, nullptr);
    ShellWindowHooks.everySecond();
    // Both settings would outlast the test if they were not taken back here.
    SetSoundRecorder(nullptr);
    ShellWindowHooks.everySecond = nullptr;
}
