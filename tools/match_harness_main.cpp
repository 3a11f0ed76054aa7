// match_harness [--local-player=N] [--economy] [--until-decided] [--replay-out=FILE | --play=FILE]
// [--save-at=N:PATH] [--load=PATH] [frames] [scenario]: runs a headless match of a scripted scenario
// ("default", "large", "creep", "battle", "computer", "economy", "skirmish", "victory",
// "abilities", "spells" or "modes") as seen by local player N (0 when not given) and prints one hash line per logic
// frame. The determinism check compares these lines between builds. With
// --economy it also writes, every 100 frames to standard error, what each
// player of the match holds: minerals, gathered minerals, workers and
// supply used of provided. With --replay-out the match's replay (the
// "LastReplay" its end writes) is copied to FILE; with --play the replay FILE
// is played back instead of a scenario, for its recorded frames when no
// count is given, and the same hash lines are printed. With --until-decided
// the match ends at the first frame where its victory conditions have
// defeated a player. With --save-at it saves the match after frame N
// to PATH and runs on; with --load it loads the saved game PATH (of the same
// scenario) before the first frame and runs on from the saved frame.
#include "objects/UnitCounts.h"
#include "tools/MatchHarness.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

int Usage() {
    std::fprintf(stderr, "usage: match_harness [--local-player=0..7] [--economy] [frames 1..1000000] "
                         "[default|large|creep|battle|computer|economy|skirmish|victory|abilities|spells|modes|areas] "
                         "[--until-decided] [--replay-out=FILE|--play=FILE] [--save-at=N:PATH] "
                         "[--load=PATH]\n");
    return 2;
}

// The replay options: where to copy the match's replay, or which replay to play.
struct ReplayOptions {
    std::string out;
    std::string play;
};
bool TakeReplayOption(const std::string& arg, ReplayOptions& options) {
    for (auto [prefix, field] :
         {std::pair{"--replay-out=", &options.out}, std::pair{"--play=", &options.play}}) {
        const std::string p = prefix;
        if (arg.rfind(p, 0) == 0) {
            *field = std::filesystem::absolute(arg.substr(p.size())).string();
            return true;
        }
    }
    return false;
}

// Player 0's and 1's holdings (the first race's worker type 7, supply of race 1).
void ReportEconomy(uint32_t frame) {
    for (uint8_t p = 0; p < 2; ++p)
        std::fprintf(stderr, "frame %u player %u: minerals %d gathered %d workers %d supply %d/%d\n", frame,
                     p, PlayerMinerals[p], GatheredMinerals[p], CompletedUnitCounts[7][p],
                     SupplyTable[1].used[p] / 2, SupplyTable[1].provided[p] / 2);
}

// The saving and loading options.
struct SaveOptions {
    long saveAt = -1;
    std::string savePath;
    std::string loadPath;
};

// 1 when `arg` was a save option, -1 when it was one but malformed, 0 when it is none.
int TakeSaveOption(const std::string& arg, SaveOptions& out) {
    const std::string kSave = "--save-at=", kLoad = "--load=";
    if (arg.rfind(kLoad, 0) == 0) {
        out.loadPath = arg.substr(kLoad.size());
        return out.loadPath.empty() ? -1 : 1;
    }
    if (arg.rfind(kSave, 0) != 0)
        return 0;
    const std::string value = arg.substr(kSave.size());
    const size_t colon = value.find(':');
    char* end = nullptr;
    out.saveAt = std::strtol(value.c_str(), &end, 10);
    if (colon == std::string::npos || end != value.c_str() + colon || out.saveAt < 0 ||
        colon + 1 >= value.size())
        return -1;
    out.savePath = value.substr(colon + 1);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words;
    long localPlayer = 0;
    const std::string kLocalOption = "--local-player=";
    bool economy = false;
    bool untilDecided = false;
    ReplayOptions replay;
    SaveOptions saves;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (TakeReplayOption(arg, replay))
            continue;
        if (arg == "--until-decided") {
            untilDecided = true;
            continue;
        }
        if (arg == "--economy") {
            economy = true;
            continue;
        }
        if (const int taken = TakeSaveOption(arg, saves)) {
            if (taken < 0)
                return Usage();
            continue;
        }
        if (arg.rfind(kLocalOption, 0) != 0) {
            words.push_back(arg);
            continue;
        }
        char* end = nullptr;
        localPlayer = std::strtol(arg.c_str() + kLocalOption.size(), &end, 10);
        if (end == arg.c_str() + kLocalOption.size() || *end != '\0' || localPlayer < 0 || localPlayer > 7)
            return Usage();
    }
    long frames = !words.empty() ? std::strtol(words[0].c_str(), nullptr, 10) : 600;
    if (!replay.play.empty() && words.empty())
        frames = 1000000; // until the recorded end
    const std::string name = words.size() > 1 ? words[1] : "default";
    if (frames <= 0 || frames > 1000000 || words.size() > 2)
        return Usage();
    harness::Scenario scenario;
    if (!harness::ScenarioByName(name, scenario)) {
        std::fprintf(stderr, "match_harness: no scenario named %s\n", name.c_str());
        return 2;
    }
    // Whose sight the display follows must not change the simulation.
    scenario.localPlayer = uint8_t(localPlayer);
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec) /
                                         ("match_harness." + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder, ec);
    std::string error;
    int status = 0;
    {
        harness::MatchHarness match;
        const bool started =
            match.OpenInstall(folder.string(), error) &&
            (replay.play.empty() ? match.Start(scenario, error) : match.StartPlayback(replay.play, error)) &&
            (saves.loadPath.empty() || match.Load(saves.loadPath, error));
        if (!started) {
            std::fprintf(stderr, "match_harness: %s\n", error.c_str());
            status = 1;
        } else {
            for (long i = 0; i < frames; ++i) {
                if (!replay.play.empty() && match.Frame() >= match.PlaybackEndFrame())
                    break;
                if (long(match.Frame()) == saves.saveAt && !match.Save(saves.savePath, error)) {
                    std::fprintf(stderr, "match_harness: %s\n", error.c_str());
                    status = 1;
                    break;
                }
                match.RunFrame();
                std::printf("%s\n", harness::HashLine(match.Frame(), harness::HashMatchState()).c_str());
                if (economy && match.Frame() % 100 == 0)
                    ReportEconomy(match.Frame());
                if (untilDecided && match.DefeatedPlayer() >= 0) {
                    std::fprintf(stderr, "match_harness: player %d is defeated at frame %u\n",
                                 match.DefeatedPlayer(), match.Frame());
                    break;
                }
            }
            if (!replay.out.empty()) {
                match.End();
                std::error_code copyError;
                std::filesystem::copy_file(folder / "maps" / "replays" / "LastReplay.rep", replay.out,
                                           std::filesystem::copy_options::overwrite_existing, copyError);
                if (copyError) {
                    std::fprintf(stderr, "match_harness: the replay was not written: %s\n",
                                 copyError.message().c_str());
                    status = 1;
                }
            }
        }
    }
    std::filesystem::remove_all(folder, ec);
    return status;
}
