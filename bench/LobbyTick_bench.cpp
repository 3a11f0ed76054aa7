// The lobby screen's tick with eight players: the slot panel refreshed after
// a change of the slot table (one player's race changes every tick), the
// latency gauges read as the 400 ms timer reads them and the league
// statistics pass with a league name set, over the install's lobby dialog.
// Counters: tick_fraction_of_budget = one tick's processor time over the
// lobby turn's 250 ms (goal: at most 0.05); tick_over_full_relayout = the
// tick against the same tick with every row's menus refilled (the panel's
// full layout), on the same slots with the same rows checked.
#include "bench/BenchRatio.h"
#include "glue/LobbyScreen.h"
#include "glue/LobbySlotMenus.h"
#include "glue/LobbySlotPanel.h"
#include "glue/glues.h"
#include "host/HostPath.h"
#include "kavel/core/KFile.h"
#include "match/GameDescription.h"
#include "match/LeagueSupport.h"
#include "match/LobbyCommands.h"
#include "match/TurnBuffer.h"
#include "match/TurnPipeline.h"
#include "scenario/ScenarioReader.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/gamedata.h"
#include "shell/gds/font.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"
#include "tools/Datakit.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr double kBudgetSeconds = 0.250;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "LobbyTick_bench: %s\n", what);
        std::abort();
    }
}

uint32_t gCommands = 0;

void SeatEightPlayers() {
    for (uint32_t s = 0; s < 8; ++s) {
        PlayerSlot& slot = PlayerSlots[s];
        slot = {};
        slot.playerId = s;
        slot.type = kSlotHuman;
        slot.networkPlayerId = s;
        slot.race = uint8_t(s % 3);
        std::snprintf(slot.name, sizeof slot.name, "Player%u", s + 1);
    }
}

std::string Kinds() {
    std::string kinds;
    for (const SlotPanelRow& row : SlotPanelRows)
        kinds += std::to_string(row.kind);
    return kinds;
}

void BM_LobbyTick(benchmark::State& state) {
    const std::string folder = std::filesystem::temp_directory_path() / "korv-lobby-bench";
    std::filesystem::create_directories(folder);
    std::string why;
    Check(tools::WriteDatakit(folder + "/", why), why.c_str());
    HKARCHIVE archive = nullptr;
    Check(KFileOpenArchive((folder + "/Korvdat.grv").c_str(), 2000, 0, &archive) == 1, "archive");
    LoadFontSet(FontSetKind::Menus, LoadGameFile);
    uint32_t size = 0;
    void* strings = LoadDataFile("rez\\network.tbl", &size, __FILE__, __LINE__);
    NetworkStringTable = static_cast<const uint8_t*>(strings);

    ScenarioSettings.gameOptions = {};
    ScenarioSettings.gameOptions[8] = 1;
    MultiplayerGame = true;
    GameHost = true;
    LocalNetPlayerId = 0;
    TurnLatency = 2;
    NetGameDescription.maxPlayers = 8;
    SetLeagueName("Ladder");
    SetPlayerCapsReader([](uint32_t netId, uint32_t& ms) {
        ms = 150 + 100 * netId;
        return true;
    });
    SetServerCommandSender([](const char*) {
        ++gCommands;
        return true;
    });
    SeatEightPlayers();
    _CTRL* dialog = GluLoadScreenDialog("rez\\gluChat.bin");
    LobbyDialog = dialog;
    InitSlotPanel(dialog);
    DlgShow(nullptr, dialog);
    ShowSlotPanelControls();
    RefreshSlotPanel(dialog);
    const std::string expected = Kinds();
    Check(expected == "544444440000", "the eight rows");

    uint32_t turn = 0;
    const auto tick = [&](bool fullLayout) {
        ++TurnCounter;
        PlayerSlots[turn % 8].race = uint8_t((PlayerSlots[turn % 8].race + 1) % 3);
        ++turn;
        LayoutChanged = fullLayout;
        RefreshSlotPanel(dialog);
        RefreshLatencyIcons();
        RefreshPlayerStats();
        benchmark::DoNotOptimize(SlotPanelRows[7].latency);
    };
    const auto ours = [&] { tick(false); };
    const auto full = [&] { tick(true); };
    ours();
    Check(Kinds() == expected && SlotPanelRows[7].latency == 850, "the rows after a tick");
    full();
    Check(Kinds() == expected, "the rows after a full layout");
    Check(gCommands == 8, "each player's statistics asked once");

    // The tick's own time, before the side-by-side runs.
    constexpr int kTicks = 2000;
    const double begin = ProcessorSeconds();
    for (int i = 0; i < kTicks; ++i)
        ours();
    const double perTick = (ProcessorSeconds() - begin) / kTicks;
    state.counters["tick_fraction_of_budget"] = perTick / kBudgetSeconds;
    state.counters["tick_seconds"] = perTick;
    ReportTimeRatio(state, ours, full, 200, "tick_over_full_relayout");
    Check(Kinds() == expected, "the rows at the end");

    DlgClose(dialog);
    ReleaseSlotPanel(nullptr);
    LobbyDialog = nullptr;
    SetPlayerCapsReader(nullptr);
    SetServerCommandSender(nullptr);
    SetLeagueName("");
    NetworkStringTable = nullptr;
    FreeFontSet();
    KFileCloseArchive(archive);
    KFileDestroy();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LobbyTick)->Iterations(10);

} // namespace
