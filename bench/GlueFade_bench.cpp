// A menu screen change across palette sets: the screen left with a fade to
// black and the next one shown with a fade in (GluFadeOut, GluActivateScreen,
// then the refresh), against the same work done bare: the same number of
// palette blends and uploads with the same waits between the steps, and the
// same two full-screen presents. Both run on a test clock (the waits move it
// on instead of sleeping), so the counter is the framework's own cost.
// ratio = the screen change's time / the bare fades' (goal: at most 1.2).
#include "bench/BenchRatio.h"
#include "glue/glues.h"
#include "host/HostThread.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/redraw.h"
#include "shell/dlg/timer.h"
#include "shell/gds/effects.h"
#include "shell/gds/image.h"
#include "shell/gds/palette.h"
#include "tools/DatakitGraphics.h"
#include "tools/DialogBuilder.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kFadeSteps = 3; // the menus' fade
constexpr uint32_t kStepWaitMs = 10;
uint32_t gClock = 1000;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "GlueFade_bench: %s\n", what);
        std::abort();
    }
}

// One fade as the palette layer makes it: the first step at once, the
// others after their waits, each blended and uploaded.
void BareFade(const PALETTEENTRY* from, const PALETTEENTRY* to) {
    std::memcpy(FadeFromPalette, from, sizeof FadeFromPalette);
    std::memcpy(PaletteTarget, to, sizeof PaletteTarget);
    for (int32_t step = 0; step <= kFadeSteps; ++step) {
        if (step > 0)
            host::Sleep(kStepWaitMs);
        PaletteBlendStep(step, kFadeSteps);
    }
}

void FullScreenPresent() {
    MarkScreenDirty(0, 0, kScreenWidth - 1, kScreenHeight - 1);
    RefreshScreen();
}

void BM_ScreenChangeWithFade(benchmark::State& state) {
    host::SetTickSource([] { return gClock; });
    host::SetSleepHook([](uint32_t ms) { gClock += ms; });
    std::vector<uint8_t> screen(size_t(kScreenWidth) * kScreenHeight, 0);
    ScreenBitmap.bits = screen.data();
    InitScreenLayers();
    EffectsInit(nullptr, tools::DatakitGamePalette().data());
    DlgInit();
    std::vector<uint8_t> bytes;
    std::string error;
    Check(tools::BuildDialogResource("dialog pos 0,0 size 640,480 flags visible\n", bytes, error), "dialog");
    _CTRL* dialog = DlgInitControls(bytes.data(), uint32_t(bytes.size()), nullptr, __FILE__, __LINE__);
    Check(dialog != nullptr, "dialog");
    const std::vector<PALETTEENTRY> menus = tools::DatakitGamePalette();
    std::memcpy(GluWorkingPalette, menus.data(), sizeof GluWorkingPalette);
    const std::vector<PALETTEENTRY> black(kPaletteSize, PALETTEENTRY{0, 0, 0, 0});
    const auto shown = [&] { return std::memcmp(Palette, menus.data(), sizeof Palette) == 0; };

    const auto ours = [&] {
        PaletteFadedOut = 0;
        GluFadeOut();
        GluCurrentPaletteSet = -1;
        GluActivateScreen(dialog); // a new palette set: the fade in
        DlgKillTimers(dialog);
        FullScreenPresent();
    };
    const auto bare = [&] {
        BareFade(menus.data(), black.data());
        FullScreenPresent();
        BareFade(black.data(), menus.data());
        FullScreenPresent();
    };
    ours();
    Check(shown(), "the screen change does not end on the menus' palette");
    bare();
    Check(shown(), "the bare fades do not end on the menus' palette");
    ReportTimeRatio(state, ours, bare, 200, "screen_change_over_bare_fades");

    DlgFreeControls(dialog);
    DlgShutdown();
    EffectsFree();
    FreeScreenLayers();
    ScreenBitmap.bits = nullptr;
    host::SetSleepHook(nullptr);
    host::SetTickSource(nullptr);
}
BENCHMARK(BM_ScreenChangeWithFade)->Iterations(20);

} // namespace
