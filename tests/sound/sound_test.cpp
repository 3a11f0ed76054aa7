#include "sound/sound.h"

#include <gtest/gtest.h>

TEST(SilentSound, StartFailsWithARecordAndShutdownIsSafe) {
    SoundInitError error{};
    EXPECT_FALSE(SoundInit(&error, nullptr));
    EXPECT_NE(error.code, 0u);
    EXPECT_STREQ(error.call, "SoundInit");
    EXPECT_FALSE(SoundStarted());
    SoundShutdown();
    SoundShutdown();
    FreeSoundNames(1);
}
