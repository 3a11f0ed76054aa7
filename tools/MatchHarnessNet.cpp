// The match runner's network match: one machine's seat over the UDP provider
// on 127.0.0.1, the game created or joined through the match's network
// session, the players seated as a lobby seats them, and frames that wait at
// each turn for every player's commands.
#include "tools/MatchHarness.h"

#include "host/HostFile.h"
#include "host/HostPath.h"
#include "host/HostThread.h"
#include "kavel/net/KNetUdp.h"
#include "match/GameClock.h"
#include "match/GameLoop.h"
#include "match/GameSetupSlots.h"
#include "match/LobbyCommandQueue.h"
#include "match/LobbyCommands.h"
#include "match/LobbyMessages.h"
#include "match/LobbyStates.h"
#include "match/MapTransfer.h"
#include "match/MatchStart.h"
#include "match/NetSession.h"
#include "match/TurnBuffer.h"
#include "match/TurnPipeline.h"
#include "scenario/GameTemplates.h"
#include "scenario/ScenarioReader.h"
#include "shell/modeloop.h"
#include "shell/options.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"

#include <cstdio>
#include <optional>
#include <string>

namespace harness {

namespace {

constexpr uint32_t kMaxNetPlayers = 8;

bool Elapsed(uint32_t since, uint32_t limitMs) {
    return host::GetTickCount() - since >= limitMs;
}

std::string GameName(const Scenario& scenario) {
    return "Match runner " + scenario.name;
}

void ConfigureUdp(const NetSeat& seat) {
    KNetUdpSettings settings;
    settings.bindIp = host::kIpLoopback;
    settings.discoveryIp = host::kIpLoopback;
    settings.discoveryPort = seat.discoveryPort;
    settings.link.lossPerMille = seat.lossPerMille;
    settings.link.seed = seat.seed;
    KNetUdpConfigure(settings);
}

// The host creates the game; a joiner asks until the host has it up.
bool CreateOrJoin(const Scenario& scenario, const NetSeat& seat, std::string& error) {
    const std::string name = GameName(scenario);
    if (seat.host) {
        if (CreateNetGame(name.c_str(), "", scenario.netPlayers, seat.resumeSaveId))
            return true;
        error = kNetGameNotCreated;
        return false;
    }
    const uint32_t start = host::GetTickCount();
    while (!JoinNetGame(0, name.c_str(), "")) {
        if (Elapsed(start, seat.timeoutMs)) {
            error = "the game could not be joined";
            return false;
        }
        host::Sleep(50);
    }
    return true;
}

// Every machine waits until it knows all players, so that no turn is sent
// before every machine takes part in it.
bool WaitForPlayers(uint32_t players, uint32_t timeoutMs, std::string& error) {
    const uint32_t start = host::GetTickCount();
    while (NetGamePlayerCount() < players) {
        if (Elapsed(start, timeoutMs)) {
            error = "only " + std::to_string(NetGamePlayerCount()) + " of " + std::to_string(players) +
                    " players came";
            return false;
        }
        host::Sleep(5);
    }
    return true;
}

// The machine's player at the time-out wait: once the countdown allows it,
// it drops the players whose turns stopped coming, as a player presses the
// wait dialog's drop button, and the wait ends.
void InstallTimeoutPlayer() {
    TimeoutDialogHooks hooks;
    hooks.showCountdown = [](uint32_t, bool dropEnabled) {
        if (!dropEnabled)
            return;
        DropTimedOutPlayers();
        TimeoutDialogClosed = true;
    };
    SetTimeoutDialogHooks(hooks);
}

// In a lobby the host offers its map as a map file ("kvm") of its maps
// folder, which the joiners do not have under that name: they download it.
bool OfferableMapCopy(const std::string& folder, const std::string& file, std::string& error) {
    std::string bytes;
    const std::string name = file.substr(0, file.rfind('.')) + ".kvm";
    if (!host::ReadWholeFile(folder + "/" + file, bytes) || !host::CreateFolder(folder + "/maps") ||
        !host::WriteWholeFile(folder + "/maps/" + name, bytes.data(), bytes.size())) {
        error = "the map could not be copied for its offer";
        return false;
    }
    std::snprintf(CurrentMapPath, sizeof CurrentMapPath, "maps\\%s", name.c_str());
    return true;
}

} // namespace

// The map every machine plays after the lobby: its name and CRC-32.
std::string LobbyMapLine() {
    const std::optional<std::string> path = host::ResolveForRead(CurrentMapPath);
    std::string bytes;
    if (!path || !host::ReadWholeFile(*path, bytes))
        return "lobby map missing";
    const std::string name = *path;
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x",
                  TransferCrc32(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    return "lobby map " + name.substr(name.find_last_of("/\\") + 1) + " crc " + crc;
}

// What the lobby leaves behind for the match start: the map's header read,
// the game type's options, a human slot for each network player (in a team
// game its team as the lobby's team positions give it) and the local ids.
bool MatchHarness::SeatNetworkPlayers(const Scenario& scenario, std::string& error) {
    if (!ReadNetworkMap(scenario, error))
        return false;
    for (uint32_t n = 0; n < scenario.netPlayers; ++n) {
        PlayerSlot& slot = PlayerSlots[n];
        slot.type = kSlotHuman;
        slot.networkPlayerId = uint8_t(n);
        std::snprintf(slot.name, sizeof slot.name, "Player %u", n + 1);
        if (scenario.teamSize)
            slot.force = uint8_t(1 + n / scenario.teamSize);
    }
    UpdateNetPlayerSlotMaps(LocalNetPlayerId);
    ScenarioSettings.localPlayerId = LocalPlayerId;
    return true;
}

// The map's header and the game type's options, the slots as the map has them.
bool MatchHarness::ReadNetworkMap(const Scenario& scenario, std::string& error) {
    ScenarioSettings.expansionGame = ExpansionInstalled != 0;
    ScenarioInfo info;
    char path[kMapPathChars];
    std::snprintf(path, sizeof path, "%s", CurrentMapPath);
    if (!ReadScenarioHeader(path, &info, false)) {
        error = "the map's header could not be read";
        return false;
    }
    GameTemplate chosen;
    const char* type =
        scenario.gameTemplate.empty() ? kUseMapSettingsTemplate : scenario.gameTemplate.c_str();
    if (!LoadGameTemplateFile(type, chosen)) {
        error = std::string("no game template ") + type;
        return false;
    }
    ScenarioSettings.gameOptions = chosen.options;
    SaveSlotTypes();
    return true;
}

namespace {

uint32_t HumanSlots() {
    uint32_t count = 0;
    for (uint32_t s = 0; s < 8; ++s)
        count += PlayerSlots[s].type == kSlotHuman ? 1 : 0;
    return count;
}

} // namespace

// State 7 is the host's view of the turn in which the clients go to 8: it
// follows them at its next flush.
std::string LobbyLine() {
    const uint32_t state = LobbyState == kLobbyParams ? uint32_t(kLobbyNoMoreCommands) : uint32_t(LobbyState);
    std::string line = "lobby state " + std::to_string(state) + " countdown " +
                       std::to_string(LobbyStartCountdown) + " slots";
    for (uint32_t s = 0; s < 8; ++s) {
        const PlayerSlot& slot = PlayerSlots[s];
        line += " " + std::to_string(slot.type) + "/" + std::to_string(int32_t(slot.networkPlayerId)) + "/" +
                std::to_string(slot.race) + "/" + std::to_string(slot.force);
    }
    return line;
}

// The players' side of the lobby, each lobby turn: a joiner in the lobby asks
// for its race once and, as a cheat would, sends host-only commands in its
// own name (closing slot 7, the start), which every machine must refuse; the
// host starts once every player is in and their requests had time to come.
void MatchHarness::LobbyDriverStep(uint32_t& turnsAllIn, bool& requested) {
    if (LobbyState == kLobbyMember && !requested && !GameHost) {
        requested = true;
        const uint8_t own = RebuildNetPlayerSlotMaps(LocalNetPlayerId);
        if (own < 8)
            QueueSetRaceCommand(own, PlayerSlots[own].race);
        const uint8_t forged[] = {kLobbySlotState, 7, 2, kLobbyStartGame};
        QueueCommand(forged, sizeof forged);
    }
    if (!GameHost || LobbyState != kLobbyMember || GameStartRequested)
        return;
    if (HumanSlots() < scenario_.netPlayers) {
        turnsAllIn = 0;
        return;
    }
    if (++turnsAllIn >= 3 * TurnLatency + 8)
        RequestGameStart();
}

// The headless lobby: messages polled, one lobby turn at a time, until every
// machine reaches state 9 in the same turn.
bool MatchHarness::PlayLobby(const Scenario& scenario, const NetSeat& seat, std::string& error) {
    if (seat.lobbyScreen)
        return PlayLobbyScreen(scenario, seat, error);
    lobbyLines_.clear();
    SetMatchTurnMode(false);
    FixedSessionSeed = seat.host ? scenario.seed : 0;
    if (!OpenLobby()) {
        error = "the lobby did not open (the saved game is missing)";
        return false;
    }
    if (GameHost)
        for (uint32_t n = 1; n < scenario.netPlayers; ++n)
            GreetNewPlayer(n);
    FillTurnPipeline();
    uint32_t turnsAllIn = 0;
    bool requested = false;
    const uint32_t start = host::GetTickCount();
    for (;;) {
        while (ReceiveLobbyMessages() != kLobbyMsgNothing) {
        }
        if (LobbyLeaveReason) {
            error = "the lobby was left with reason " + std::to_string(LobbyLeaveReason - 1);
            break;
        }
        const uint32_t turns = TurnCounter;
        const bool started = LobbyTurnTick();
        if (TurnCounter != turns) {
            if (LobbyState >= kLobbyStarting)
                lobbyLines_.push_back(LobbyLine());
            LobbyDriverStep(turnsAllIn, requested);
        }
        if (started)
            break;
        if (Elapsed(start, seat.timeoutMs)) {
            error = "the lobby did not start in time (state " + std::to_string(LobbyState) + ")";
            break;
        }
        host::Sleep(5);
    }
    FixedSessionSeed = 0;
    FreeLobbyCommands();
    if (!error.empty())
        return false;
    lobbyLines_.push_back("lobby started with seed " + std::to_string(SessionSeed));
    // A joiner plays the map it downloaded.
    if (const MapTransfer* transfer = LobbyTransfer(); transfer && !GameHost && transfer->HasRecords()) {
        if (transfer->ReceivedPath().empty()) {
            error = "the host's map did not arrive";
            return false;
        }
        std::snprintf(CurrentMapPath, sizeof CurrentMapPath, "%s", transfer->ReceivedPath().c_str());
    }
    lobbyLines_.push_back(LobbyMapLine());
    UpdateNetPlayerSlotMaps(LocalNetPlayerId);
    ScenarioSettings.localPlayerId = LocalPlayerId;
    return true;
}

bool MatchHarness::StartNetwork(const Scenario& scenario, const NetSeat& seat, std::string& error) {
    if (!archive_) {
        error = "no install is open";
        return false;
    }
    if (scenario.netPlayers < 2 || scenario.netPlayers > kMaxNetPlayers) {
        error = "a network match needs 2 to 8 players";
        return false;
    }
    EndRunningMatch();
    scenario_ = scenario;
    turnTimeoutMs_ = seat.timeoutMs;
    UseComputerPlayers(scenario.computerPlayers);
    std::string file;
    if (!WriteScenarioMap(scenario, file, error))
        return false;
    std::snprintf(CurrentMapPath, sizeof CurrentMapPath, "%s", file.c_str());
    if (seat.lobby && seat.host && !OfferableMapCopy(folder_, file, error))
        return false;
    ConfigureUdp(seat);
    if (!InitNetProvider(KNET_UDP_ID)) {
        error = "the UDP provider could not be bound";
        return false;
    }
    if (!CreateOrJoin(scenario, seat, error) || !WaitForPlayers(scenario.netPlayers, seat.timeoutMs, error))
        return false;
    if (seat.lobby) {
        // The seed comes with the host's game parameters.
        if (!ReadNetworkMap(scenario, error) || !PlayLobby(scenario, seat, error))
            return false;
    } else {
        if (!SeatNetworkPlayers(scenario, error))
            return false;
        // Every machine plays the same seed: the game's creation gives it.
        SessionSeed = scenario.seed;
    }
    const bool ok = StartMatch();
    started_ = true;
    networked_ = true;
    netFailed_ = false;
    if (!ok) {
        error = std::string("the match did not start: ") +
                (MatchStartFailedStep() ? MatchStartFailedStep() : "?");
        EndRunningMatch();
        return false;
    }
    // A resumed match's units come from the saved game, past every scripted
    // command that names them.
    if (!seat.resumeSaveId && !MapPlacements(scenario.units.size(), error))
        return false;
    InstallTimeoutPlayer();
    // The program's mode while a match runs: leaves and drops of players
    // reach the match (their results and their slots) only then.
    AppMode = kAppModeInMatch;
    // As the frame loop begins a match: in-match turns, the pipeline filled,
    // a turn taken at the first frame.
    SetMatchTurnMode(true);
    TurnCounter = 0;
    FillTurnPipeline();
    FramesUntilTurn = 1;
    return true;
}

// The commands the local network player's script gives at this frame.
void MatchHarness::QueueLocalCommands() {
    for (const ScriptedCommand& c : scenario_.commands) {
        if (c.frame != FrameCount || int32_t(c.player) != LocalNetPlayerId)
            continue;
        const std::vector<uint8_t> bytes = Encode(c);
        QueueCommand(bytes.data(), uint32_t(bytes.size()));
    }
}

// The turn gate of the frame loop without its pacing: inside a turn the
// frame runs at once; at a turn boundary it waits until every player's turn
// is in, which then runs.
void MatchHarness::WaitForTurn() {
    if (FramesUntilTurn > 1) {
        --FramesUntilTurn;
        return;
    }
    const uint32_t start = host::GetTickCount();
    while (!NetworkStep()) {
        if (Elapsed(start, turnTimeoutMs_)) {
            netFailed_ = true;
            return;
        }
        host::Sleep(1);
    }
    FramesUntilTurn = FramesPerTurn[std::min<uint32_t>(GameSpeed, kGameSpeedCount - 1)];
}

} // namespace harness
