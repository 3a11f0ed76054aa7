// The dialog refresh: a screen of 48 skin buttons, one button invalidated and
// drawn through the redraw region, against the whole screen drawn again (what
// a refresh without the region would do). No display is open, so only the
// drawing into the canvas is timed.
// ratio = our time / the reference's (below 1: ours is faster).
#include "bench/BenchRatio.h"
#include "kavel/core/KMem.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/redraw.h"
#include "shell/dlg/skin.h"
#include "shell/gds/effects.h"
#include "tools/DatakitDialogs.h"
#include "tools/DatakitGraphics.h"
#include "tools/DialogBuilder.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> gSkin;

void* LoadSkin(const char*, uint32_t* size, const char* sourceFile, int32_t line) {
    void* block = KMemAlloc(uint32_t(gSkin.size()), sourceFile, line, 0);
    std::memcpy(block, gSkin.data(), gSkin.size());
    *size = uint32_t(gSkin.size());
    return block;
}

std::string ScreenOfButtons() {
    std::string text = "dialog size 640,480 flags visible\n";
    for (int row = 0; row < 8; ++row)
        for (int column = 0; column < 6; ++column) {
            const int x = 10 + column * 105, y = 10 + row * 58;
            text += "button rect " + std::to_string(x) + "," + std::to_string(y) + "," +
                    std::to_string(x + 99) + "," + std::to_string(y + 27) + " flags visible|skin frame 103\n";
        }
    return text;
}

void BM_RefreshOneButton(benchmark::State& state) {
    std::string error;
    if (!tools::WriteGrp(160, 28, tools::DatakitSkinFrames(0), tools::GrpFormat::Plain, gSkin, error))
        std::fprintf(stderr, "%s\n", error.c_str()), std::abort();
    EffectsInit(nullptr, tools::DatakitGamePalette().data());
    DlgLoadSkin(__LINE__, __FILE__, "skin", LoadSkin);
    std::vector<uint8_t> bytes;
    if (!tools::BuildDialogResource(ScreenOfButtons(), bytes, error))
        std::fprintf(stderr, "%s\n", error.c_str()), std::abort();
    _CTRL* dialog = DlgInitControls(bytes.data(), uint32_t(bytes.size()), nullptr, __FILE__, __LINE__);
    std::vector<uint8_t> canvas(640 * 480);
    dialog->dialog.canvas.bits = canvas.data();
    dialog->right = int16_t(dialog->right + dialog->left);
    dialog->bottom = int16_t(dialog->bottom + dialog->top);
    DlgLinkOpen(dialog);
    _CTRL* button = DlgFindControl(dialog, 0)->next->next;
    ReportTimeRatio(
        state,
        [&] {
            InvalidateControl(button);
            DrawAllDialogs();
            DeleteRedrawRegion();
        },
        [&] {
            InvalidateDialogArea(dialog);
            DrawAllDialogs();
            DeleteRedrawRegion();
        },
        200);
    DlgUnlinkOpen(dialog);
    dialog->dialog.canvas.bits = nullptr;
    DlgFreeControls(dialog);
    DlgShutdown();
    EffectsFree();
}
BENCHMARK(BM_RefreshOneButton)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
