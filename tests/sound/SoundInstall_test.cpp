// What the start-up connects: the menus' interface sounds (a press sound
// not again within 200 ms, the animated items' sound, nothing for clicks)
// and the simulation's hook table.
#include "kavel/core/KHooks.h"
#include "objects/SoundHooks.h"
#include "orders/RightClick.h"
#include "shell/dlg/button.h"
#include "shell/dlg/scrlbar.h"
#include "shell/dlg/title.h"
#include "shell/gds/vidinimo.h"
#include "shell/window.h"
#include "sound/SoundInstall.h"
#include "state/MatchHooks.h"
#include "tests/sound/SoundTestSupport.h"

namespace {

using soundtest::SoundFixture;

// One test drives MenuUiSound on the test clock and reads from the recording output which sound
// each start carried; the other runs InstallSound and inspects the hooks it leaves behind. Those
// hooks outlive a single test, so the second test notes what was there first and puts it back.
class InstallTest : public SoundFixture {};

TEST_F(InstallTest, ThePressSoundIsNotRepeatedWithin200Milliseconds) {
    Start();
    // Both sounds are cached up front, so each start is logged during the call itself and the
    // order can be checked without Settle.
    SoundCacheLoad(165);
    SoundCacheLoad(166);
    MenuUiSound(kUiSoundPressed);
    // One millisecond short of the gap, yet past the 80 ms rule for one sound, so only the press
    // sound's own limit can refuse here. The press at exactly 200 ms is accepted, which also shows
    // that the refused one did not restart the wait.
    Advance(199);
    MenuUiSound(kUiSoundPressed);
    MenuUiSound(kUiSoundClicked); // no sound
    Advance(1);
    MenuUiSound(kUiSoundPressed);
    MenuUiSound(kUiSoundAnimated);
    const auto starts = out->Starts();
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[0].firstByte, uint8_t(166));
    EXPECT_EQ(starts[1].firstByte, uint8_t(166));
    EXPECT_EQ(starts[2].firstByte, uint8_t(165));
}

TEST_F(InstallTest, TheStartUpFillsTheToolkitsAndTheSimulationsHooks) {
    const KScopedHooks<SoundHooks> keptSound(SetSoundHooks, SoundHooksInUse());
    const UiSoundFn keptUi = UiSoundHook;
    const auto keptTick = ScrollTickSoundHook;
    const KScopedHooks<VideoStartHooks> keptVideo(SetShellVideoHooks, ShellVideoHooksInUse());
    const KScopedHooks<TitleScreenHooks> keptTitle(SetTitleHooks, TitleHooksInUse());
    const KScopedHooks<WindowHooks> keptWindow(SetShellWindowHooks, ShellWindowHooksInUse());
    const RightClickHooks keptRightClick = RightClickHooksInUse();
    const MatchHooks keptMatch = MatchHooksInUse();
    InstallSound();
    EXPECT_NE(ShellVideoHooksInUse().soundInit, nullptr);
    EXPECT_NE(ShellWindowHooksInUse().everySecond, nullptr);
    EXPECT_NE(ShellWindowHooksInUse().windowTimer, nullptr);
    EXPECT_NE(TitleHooksInUse().playMusicTrack, nullptr);
    EXPECT_EQ(UiSoundHook, &MenuUiSound);
    const SoundHooks& hooks = SoundHooksInUse();
    EXPECT_NE(hooks.playSoundAtPos, nullptr);
    EXPECT_NE(hooks.playSoundAtUnit, nullptr);
    EXPECT_NE(hooks.toggleMusic, nullptr);
    EXPECT_NE(hooks.toggleEffects, nullptr);
    EXPECT_NE(hooks.stopMusicWithFade, nullptr) << "the match start fades the music out";
    EXPECT_NE(hooks.initMatchSounds, nullptr);
    EXPECT_NE(hooks.playMusicTrack, nullptr);
    EXPECT_NE(hooks.endMatchSounds, nullptr) << "the match's release stops its sounds";
    EXPECT_NE(hooks.playInterfaceSound, nullptr) << "the lobby's countdown ticks";
    // Asserted rather than expected, because the next line calls through this pointer. That call
    // comes before Start, so it must answer false with no sound running.
    ASSERT_NE(hooks.musicPlaying, nullptr) << "the connection screen keeps a track that plays";
    EXPECT_FALSE(hooks.musicPlaying());
    // Start sets SfxVolume to 100, the value the second toggle must bring back.
    Start();
    hooks.toggleEffects(); // the effects key mutes at once
    EXPECT_EQ(SfxVolume, 0u);
    hooks.toggleEffects();
    EXPECT_EQ(SfxVolume, 100u);
    UiSoundHook = keptUi;
    ScrollTickSoundHook = keptTick;
    SetRightClickHooks(keptRightClick);
    SetMatchHooks(keptMatch);
}

} // namespace
