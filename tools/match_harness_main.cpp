// match_harness [--local-player=N] [--economy] [--summary=N] [--until-decided] [--replay-out=FILE |
// --play=FILE]
// [--save-at=N:PATH] [--load=PATH] [frames] [scenario]: runs a headless match of a scripted scenario
// ("default", "large", "creep", "battle", "computer", "computer-towns", "computer-melee",
// "computer-melee-kril", "large-computer", "economy", "skirmish", "victory", "abilities", "spells", "modes",
// "morphs", "hangars", "areas" or "triggers") as seen by local player N (0 when not given) and prints one
// hash line per logic frame. The determinism check compares these lines between builds. With
// --economy it also writes, every 100 frames to standard error, what each
// player of the match holds: minerals, gathered minerals, workers and
// supply used of provided. With --summary=N it writes, every N frames to
// standard error, each player's workers, army units and buildings by type,
// resources and supply, and each computer player's towns and attack waves
// (a line is also written whenever a wave sets off). With --replay-out the match's replay (the
// "LastReplay" its end writes) is copied to FILE; with --play the replay FILE
// is played back instead of a scenario, for its recorded frames when no
// count is given, and the same hash lines are printed (a scenario named
// beside it that has computer players lets them run again, as they did in
// the recorded match). With --until-decided
// the match ends at the first frame where its victory conditions have
// defeated a player. With --save-at it saves the match after frame N
// to PATH and runs on; with --load it loads the saved game PATH (of the same
// scenario) before the first frame and runs on from the saved frame.
//
// A network match: --net-match=N [--loss=PER_MILLE] [--silent-at=F] [--lobby] [frames] [network|team]
// starts N copies of this program as separate processes, each a machine of
// one game over the UDP provider on 127.0.0.1 (the first hosts, the others
// join it), which play the scenario in lockstep until it is won (or for the
// frames given); it succeeds when every machine wrote the same hash for
// every frame and the same result. With --silent-at the last machine stops
// after frame F without leaving (the others must drop it and play on; it is
// not compared). With --lobby the players are seated by playing the lobby
// (game info, joins, race requests, forged host commands, the start and its
// countdown), and every machine's lobby turns from the start on are compared
// too. With --lobby and --resume-at=F the host's save command saves the match
// on every machine after frame F and the match is played to its end; then
// every machine resumes its save through the lobby (the host names it in the
// game, each joiner takes its saved place) and plays to the same end; the
// resumed frames are compared with the saved match's. A copy runs one seat:
// --net-seat=host|join --net-port=DISCOVERY --players=N [--loss=PER_MILLE]
// [--seed=S] [--silent-at=F] [--net-home=DIR [--net-save-at=F | --net-resume]] --hash-out=FILE,
// writing its hash lines and a last line with the result to FILE.
#include "host/HostSocket.h"
#include "host/HostSpawn.h"
#include "match/CommandStream.h"
#include "match/PlayerForces.h"
#include "match/TurnBuffer.h"
#include "objects/UnitCounts.h"
#include "scenario/Victory.h"
#include "state/PlayerSlot.h"
#include "tools/MatchHarness.h"
#include "tools/MatchHarnessSummary.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: match_harness [--local-player=0..7] [--economy] [--summary=N] [frames 1..1000000] "
                 "[default|large|creep|battle|computer|computer-towns|computer-melee|computer-melee-kril|"
                 "large-computer|"
                 "economy|"
                 "skirmish|victory|abilities|spells|modes|"
                 "morphs|hangars|areas|triggers] "
                 "[--until-decided] [--replay-out=FILE|--play=FILE] [--save-at=N:PATH] "
                 "[--load=PATH] | --net-match=2..8 [--loss=0..500] [--silent-at=F] [--lobby|--lobby-screen] "
                 "[--resume-at=F] [frames] "
                 "network|team\n");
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

// The network options.
struct NetOptions {
    long match = 0; // --net-match: machines to start
    std::string seat;
    long port = 0;
    long players = 0;
    long loss = 0;
    long seed = 1;
    std::string hashOut;
    long silentAt = 0;        // the last machine goes silent after this frame (0: never)
    bool lobby = false;       // the players are seated by playing the lobby
    bool lobbyScreen = false; // through the lobby screen
    long resumeAt = 0;        // --resume-at: the match is saved after this frame and resumed
    std::string home;         // a machine's program folder, kept between the two runs
    long saveAt = 0;          // the host's save command goes out after this frame
    bool resume = false;      // the machine resumes the saved game through the lobby
};

bool TakeNumber(const std::string& arg, const std::string& prefix, long low, long high, long& out,
                bool& bad) {
    if (arg.rfind(prefix, 0) != 0)
        return false;
    char* end = nullptr;
    const std::string value = arg.substr(prefix.size());
    out = std::strtol(value.c_str(), &end, 10);
    bad = value.empty() || *end != '\0' || out < low || out > high;
    return true;
}

// 1 when `arg` was a network option, -1 when malformed, 0 when none.
int TakeNetOption(const std::string& arg, NetOptions& net) {
    bool bad = false;
    if (TakeNumber(arg, "--net-match=", 2, 8, net.match, bad) ||
        TakeNumber(arg, "--net-port=", 1, 65535, net.port, bad) ||
        TakeNumber(arg, "--players=", 2, 8, net.players, bad) ||
        TakeNumber(arg, "--loss=", 0, 500, net.loss, bad) ||
        TakeNumber(arg, "--seed=", 1, 0x7FFFFFFF, net.seed, bad) ||
        TakeNumber(arg, "--silent-at=", 0, 1000000, net.silentAt, bad) ||
        TakeNumber(arg, "--resume-at=", 1, 1000000, net.resumeAt, bad) ||
        TakeNumber(arg, "--net-save-at=", 0, 1000000, net.saveAt, bad))
        return bad ? -1 : 1;
    if (arg == "--net-resume") {
        net.resume = true;
        return 1;
    }
    if (arg.rfind("--net-home=", 0) == 0) {
        net.home = arg.substr(11);
        return net.home.empty() ? -1 : 1;
    }
    if (arg.rfind("--net-seat=", 0) == 0) {
        net.seat = arg.substr(11);
        return net.seat == "host" || net.seat == "join" ? 1 : -1;
    }
    if (arg == "--lobby" || arg == "--no-lobby") {
        net.lobby = arg == "--lobby";
        return 1;
    }
    if (arg == "--lobby-screen") {
        net.lobby = net.lobbyScreen = true;
        return 1;
    }
    if (arg.rfind("--hash-out=", 0) == 0) {
        net.hashOut = arg.substr(11);
        return net.hashOut.empty() ? -1 : 1;
    }
    return 0;
}

// The network scenarios are made for the number of players.
bool NetScenario(const std::string& name, uint32_t players, harness::Scenario& out) {
    if (name == "network")
        out = harness::NetworkScenario(players);
    else if (name == "team")
        out = harness::TeamScenario(players);
    else
        return false;
    return true;
}

// Each slot of the match's end (its type, force and game result), and in a
// team game what became of each team: "won" when a slot of it won, "out"
// when every slot of it left the game, else "in".
std::string SlotResults() {
    std::string text = " slots (type/force/result)";
    for (uint32_t slot = 0; slot < 8; ++slot)
        text += " " + std::to_string(PlayerSlots[slot].type) + "/" + std::to_string(PlayerSlots[slot].force) +
                "/" + std::to_string(PlayerGameResults[slot]);
    if (!IsTeamGame())
        return text;
    text += "; teams";
    for (uint8_t force = 1; force <= 4; ++force) {
        bool any = false, won = false, out = true;
        for (uint32_t slot = 0; slot < 8; ++slot) {
            if (PlayerSlots[slot].force != force || PlayerSlots[slot].type == kSlotInactive)
                continue;
            any = true;
            won = won || PlayerGameResults[slot] == kGameResultVictorious;
            out = out && PlayerSlotIsOut(slot) != 0;
        }
        if (any)
            text += " " + std::to_string(force) + (won ? " won" : out ? " out" : " in");
    }
    return text;
}

// The saved game a resumed network match goes on from, under its name and
// identifier in every machine's multiplayer save folder.
constexpr uint32_t kResumedSaveId = 0x5A7E0001;
constexpr char kResumedSaveName[] = "resumed";

// The host's save command: every machine saves the match when it runs.
void QueueResumeSave() {
    std::vector<uint8_t> command = {kCmdSaveGame};
    for (uint32_t b = 0; b < 4; ++b)
        command.push_back(uint8_t(kResumedSaveId >> (8 * b)));
    command.insert(command.end(), kResumedSaveName, kResumedSaveName + sizeof kResumedSaveName);
    QueueCommand(command.data(), uint32_t(command.size()));
}

// A host's exit status when its game could not be made.
constexpr int kExitGameNotCreated = 3;

// One machine of a network match: its hash lines and its result go to the file.
int RunNetSeat(const NetOptions& net, const harness::Scenario& scenario, long frames,
               const std::filesystem::path& folder) {
    std::FILE* out = std::fopen(net.hashOut.c_str(), "w");
    if (!out) {
        std::fprintf(stderr, "match_harness: cannot write %s\n", net.hashOut.c_str());
        return 1;
    }
    harness::NetSeat seat;
    seat.host = net.seat == "host";
    seat.discoveryPort = uint16_t(net.port);
    seat.lossPerMille = uint32_t(net.loss);
    seat.seed = uint32_t(net.seed);
    seat.lobby = net.lobby;
    seat.lobbyScreen = net.lobbyScreen;
    seat.resumeSaveId = net.resume ? kResumedSaveId : 0;
    std::string error;
    int status = 0;
    {
        harness::MatchHarness match;
        if (!match.OpenInstall(folder.string(), error) || !match.StartNetwork(scenario, seat, error)) {
            std::fprintf(stderr, "match_harness: %s: %s\n", net.seat.c_str(), error.c_str());
            status = error == harness::kNetGameNotCreated ? kExitGameNotCreated : 1;
        } else {
            // The lobby's turns from its start on, compared like the frames.
            for (const std::string& line : match.LobbyLines())
                std::fprintf(out, "%s\n", line.c_str());
            // A resumed match goes on from its saved frame to the same end.
            for (long i = net.resume ? long(match.Frame()) : 0; i < frames; ++i) {
                if (net.saveAt && long(match.Frame()) == net.saveAt && seat.host)
                    QueueResumeSave();
                match.RunFrame();
                if (match.NetworkFailed()) {
                    std::fprintf(stderr, "match_harness: no turn came at frame %u\n", match.Frame());
                    status = 1;
                    break;
                }
                std::fprintf(out, "%s\n",
                             harness::HashLine(match.Frame(), harness::HashMatchState()).c_str());
                if (net.silentAt && long(match.Frame()) == net.silentAt) {
                    // Gone without a word: no leave, no more turns.
                    std::fclose(out);
                    std::_Exit(0);
                }
                if (match.VictoriousPlayers()) {
                    std::fprintf(out, "won by players %02x at frame %u;%s\n", match.VictoriousPlayers(),
                                 match.Frame(), SlotResults().c_str());
                    break;
                }
            }
        }
    }
    std::fclose(out);
    return status;
}

// A port of 127.0.0.1 the system had free a moment ago.
uint16_t FreeLoopbackPort() {
    host::UdpSocket probe;
    return probe.Open({host::kIpLoopback, 0}, false, false) ? probe.LocalAddress().port : 0;
}

std::string ReadText(const std::filesystem::path& path) {
    std::string text;
    if (std::FILE* in = std::fopen(path.string().c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
            text.append(buffer, n);
        std::fclose(in);
    }
    return text;
}

using MachineOptions = std::function<std::vector<std::string>(long)>;

// The exit statuses of one game of the network match's machines over the
// discovery port.
std::vector<int32_t> PlayMachines(const char* program, const NetOptions& net, long frames,
                                  const std::string& name, const std::filesystem::path& folder,
                                  const std::string& prefix, const MachineOptions& extra, uint16_t port) {
    std::vector<int64_t> machines;
    for (long i = 0; i < net.match; ++i) {
        std::vector<std::string> args = {
            program,
            i == 0 ? "--net-seat=host" : "--net-seat=join",
            "--net-port=" + std::to_string(port),
            "--players=" + std::to_string(net.match),
            "--loss=" + std::to_string(net.loss),
            "--seed=" + std::to_string(977 * (i + 1)),
            "--hash-out=" + (folder / (prefix + std::to_string(i) + ".txt")).string(),
            "--silent-at=" + std::to_string(net.silentAt && i + 1 == net.match ? net.silentAt : 0),
            net.lobbyScreen ? "--lobby-screen"
            : net.lobby     ? "--lobby"
                            : "--no-lobby"};
        for (std::string& arg : extra(i))
            args.push_back(std::move(arg));
        args.push_back(std::to_string(frames));
        args.push_back(name);
        machines.push_back(host::SpawnProcess(args));
    }
    constexpr uint32_t kMachineLimitMs = 300000;
    std::vector<int32_t> codes;
    for (const int64_t machine : machines)
        codes.push_back(machine < 0 ? -1 : host::WaitProcess(machine, kMachineLimitMs));
    return codes;
}

// Runs one game of the network match's machines, each writing to
// `prefix`N.txt; the failures. `extra` gives each machine's further options.
// The discovery port is one the system had free a moment ago, so another
// program may take it before the host opens it: then the game is played
// again on another port.
int RunMachines(const char* program, const NetOptions& net, long frames, const std::string& name,
                const std::filesystem::path& folder, const std::string& prefix, const MachineOptions& extra) {
    constexpr int kPortTries = 3;
    std::vector<int32_t> codes;
    for (int attempt = 0; attempt < kPortTries; ++attempt) {
        const uint16_t port = FreeLoopbackPort();
        if (port == 0) {
            std::fprintf(stderr, "match_harness: no free port on 127.0.0.1\n");
            return 1;
        }
        codes = PlayMachines(program, net, frames, name, folder, prefix, extra, port);
        if (codes.empty() || codes[0] != kExitGameNotCreated)
            break;
        std::fprintf(stderr, "match_harness: the host could not make its game on port %u; again\n",
                     unsigned(port));
    }
    int failures = 0;
    for (size_t i = 0; i < codes.size(); ++i) {
        if (codes[i] != 0) {
            std::fprintf(stderr, "match_harness: machine %zu ended with %d\n", i, codes[i]);
            ++failures;
        }
    }
    const std::string first = ReadText(folder / (prefix + "0.txt"));
    // A machine that went silent is not compared: the others played on.
    const long compared = net.silentAt ? net.match - 1 : net.match;
    for (long i = 1; i < compared && !failures; ++i) {
        if (ReadText(folder / (prefix + std::to_string(i) + ".txt")) != first) {
            std::fprintf(stderr, "match_harness: machine %ld's hashes differ from machine 0's\n", i);
            ++failures;
        }
    }
    return failures;
}

// How many frames the resumed match hashes as the saved match did, from its
// first frame after the save on (0 when that frame was not played alike).
// A load rebuilds the pools' free lists in index order, so once bullets are
// freed and made again the two put them into different slots: the frames
// are the same up to there.
uint32_t FramesAsSaved(const std::string& played, const std::string& resumed) {
    const size_t firstFrame = resumed.find("frame ");
    const size_t lineEnd = resumed.find('\n', firstFrame);
    if (firstFrame == std::string::npos || lineEnd == std::string::npos)
        return 0;
    size_t p = played.find(resumed.substr(firstFrame, lineEnd + 1 - firstFrame));
    uint32_t same = 0;
    for (size_t r = firstFrame; p != std::string::npos && r != std::string::npos;) {
        const size_t pe = played.find('\n', p), re = resumed.find('\n', r);
        if (pe == std::string::npos || re == std::string::npos ||
            played.compare(p, pe - p, resumed, r, re - r) != 0 || played.compare(p, 6, "frame ") != 0)
            break;
        ++same;
        p = pe + 1;
        r = re + 1;
    }
    return same;
}

constexpr uint32_t kLeastFramesAsSaved = 100;

// A network match saved after frame `net.resumeAt` and played to its end,
// then resumed from every machine's save through the lobby and played to
// the same end.
int RunResumedNetMatch(const char* program, const NetOptions& net, long frames, const std::string& name,
                       const std::filesystem::path& folder) {
    const auto home = [&folder](long i) {
        return "--net-home=" + (folder / ("home" + std::to_string(i))).string();
    };
    int failures = RunMachines(program, net, frames, name, folder, "machine", [&](long i) {
        return std::vector<std::string>{home(i), "--net-save-at=" + std::to_string(net.resumeAt)};
    });
    if (!failures)
        failures = RunMachines(program, net, frames, name, folder, "resumed", [&](long i) {
            return std::vector<std::string>{home(i), "--net-resume"};
        });
    const std::string played = ReadText(folder / "machine0.txt");
    const std::string resumed = ReadText(folder / "resumed0.txt");
    const uint32_t same = FramesAsSaved(played, resumed);
    std::printf("%s", resumed.c_str());
    if (!failures && same < kLeastFramesAsSaved) {
        std::fprintf(stderr, "match_harness: the resumed match hashed as the saved one for %u frames only\n",
                     same);
        ++failures;
    }
    std::printf("resumed network match: %ld machines, %s", net.match,
                failures ? "FAILED\n" : "in step to the end; ");
    if (!failures)
        std::printf("%u frames from the save on as the saved match\n", same);
    return failures ? 1 : 0;
}

// Starts the machines of a network match and compares what they wrote.
int RunNetMatch(const char* program, const NetOptions& net, long frames, const std::string& name,
                const std::filesystem::path& folder) {
    if (net.resumeAt)
        return RunResumedNetMatch(program, net, frames, name, folder);
    const int failures = RunMachines(program, net, frames, name, folder, "machine",
                                     [](long) { return std::vector<std::string>{}; });
    const std::string first = ReadText(folder / "machine0.txt");
    const size_t lastLine = first.rfind('\n', first.size() >= 2 ? first.size() - 2 : 0);
    const std::string result = first.substr(lastLine == std::string::npos ? 0 : lastLine + 1);
    std::printf("%s", first.c_str());
    std::printf("network match: %ld machines, %s", net.match, failures ? "FAILED\n" : "in step to the end: ");
    if (!failures)
        std::printf("%s", result.c_str());
    return failures ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words;
    long localPlayer = 0;
    const std::string kLocalOption = "--local-player=";
    const std::string kSummaryOption = "--summary=";
    bool economy = false;
    bool untilDecided = false;
    long summaryEvery = 0;
    ReplayOptions replay;
    SaveOptions saves;
    NetOptions net;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (TakeReplayOption(arg, replay))
            continue;
        if (const int taken = TakeNetOption(arg, net)) {
            if (taken < 0)
                return Usage();
            continue;
        }
        if (arg == "--until-decided") {
            untilDecided = true;
            continue;
        }
        if (arg.rfind(kSummaryOption, 0) == 0) {
            char* end = nullptr;
            summaryEvery = std::strtol(arg.c_str() + kSummaryOption.size(), &end, 10);
            if (end == arg.c_str() + kSummaryOption.size() || *end != '\0' || summaryEvery < 1)
                return Usage();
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
    const long players = net.match ? net.match : net.players;
    const bool networked = net.match || !net.seat.empty();
    if (networked && !(net.match ? net.seat.empty() : net.port && players && !net.hashOut.empty()))
        return Usage();
    harness::Scenario scenario;
    if (networked ? !NetScenario(name, uint32_t(players), scenario)
                  : !harness::ScenarioByName(name, scenario)) {
        std::fprintf(stderr, "match_harness: no scenario named %s\n", name.c_str());
        return 2;
    }
    // Whose sight the display follows must not change the simulation.
    scenario.localPlayer = uint8_t(localPlayer);
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec) /
                                         ("match_harness." + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder, ec);
    if (net.match) {
        const int result = RunNetMatch(argv[0], net, frames, name, folder);
        std::filesystem::remove_all(folder, ec);
        return result;
    }
    if (!net.seat.empty()) {
        // A machine of a resumed match keeps its folder (and its save) for the second run.
        if (!net.home.empty()) {
            std::filesystem::remove_all(folder, ec);
            std::filesystem::create_directories(net.home, ec);
        }
        const int result =
            RunNetSeat(net, scenario, frames, net.home.empty() ? folder : std::filesystem::path(net.home));
        std::filesystem::remove_all(folder, ec);
        return result;
    }
    std::string error;
    int status = 0;
    {
        harness::MatchHarness match;
        harness::MatchSummary summary;
        const bool started =
            match.OpenInstall(folder.string(), error) &&
            (replay.play.empty() ? match.Start(scenario, error)
                                 : match.StartPlayback(replay.play, error, scenario.computerPlayers)) &&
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
                if (summaryEvery) {
                    summary.Observe();
                    if (match.Frame() % uint32_t(summaryEvery) == 0)
                        summary.Print(match.Frame(), stderr);
                }
                if (untilDecided && match.DefeatedPlayer() >= 0) {
                    if (summaryEvery)
                        summary.Print(match.Frame(), stderr);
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
