// Opening the game menu over a running headless match and closing it again:
// the in-game open (resume and pause, the accelerator swap, the resource
// read, the tiled frame built from the nine tiles and the look) against the
// toolkit's plain open and close of the same resource. Both must leave the
// menu on the open list with its eight buttons before timing.
// "overPlainOpen" is the in-game open's time over the plain one's; "ofFrame"
// the in-game open and close as a fraction of the 42 ms frame of the fastest
// speed.
#include "bench/BenchRatio.h"
#include "ingame/GameMenu.h"
#include "ingame/InGameDialog.h"
#include "scenario/Pause.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/modeloop.h"
#include "tools/MapBuilder.h"
#include "tools/MatchHarness.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <random>

namespace {

constexpr double kFrameSeconds = 0.042;
constexpr int kRuns = 500;

harness::Scenario Base() {
    harness::Scenario s;
    s.name = "game menu";
    s.picture = FilledPicture(64, 64, '.');
    s.units = {{7, 0, 200, 200}, {0, 0, 300, 260}};
    return s;
}

bool MenuIsUp(const _CTRL* dialog) {
    if (!dialog || !DlgIsOpen(dialog))
        return false;
    for (int16_t id = 1; id <= 8; ++id)
        if (!DlgFindControl(const_cast<_CTRL*>(dialog), id))
            return false;
    return true;
}

uint32_t PlainProc(_CTRL* dialog, _EVENT* event) {
    return DlgDialogProc(dialog, event);
}

void BM_OpenGameMenu(benchmark::State& state) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec) /
                                         ("gamemenu_bench." + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder, ec);
    {
        harness::MatchHarness match;
        std::string error;
        if (!match.OpenInstall(folder.string(), error) || !match.Start(Base(), error)) {
            state.SkipWithError(error.c_str());
        } else {
            AppMode = kAppModeInMatch;
            auto inGame = [] {
                OpenGameMenu();
                CloseModelessDialog();
            };
            auto plain = [] {
                _CTRL* dialog = LoadInGameDialog("rez\\gamemenu.bin");
                DlgShow(PlainProc, dialog);
                DlgClose(dialog);
            };
            OpenGameMenu();
            const bool inGameUp = MenuIsUp(ModelessDialog) && GamePaused;
            CloseModelessDialog();
            _CTRL* dialog = LoadInGameDialog("rez\\gamemenu.bin");
            DlgShow(PlainProc, dialog);
            const bool plainUp = MenuIsUp(dialog);
            DlgClose(dialog);
            if (!inGameUp || !plainUp || OpenDialogs || GamePaused) {
                state.SkipWithError("the menu did not open and close the same way both times");
            } else {
                ReportTimeRatio(state, inGame, plain, kRuns, "overPlainOpen");
                const auto start = std::chrono::steady_clock::now();
                for (int i = 0; i < kRuns; ++i)
                    inGame();
                const double each =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kRuns;
                state.counters["ofFrame"] = each / kFrameSeconds;
            }
            AppMode = kAppModeMenus;
        }
    }
    std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_OpenGameMenu)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
