// The match start's table of steps, the per-match module set-up and the
// single-player session on the loopback provider.
#include "match/MatchStart.h"

#include "host/HostThread.h"
#include "kavel/core/KHooks.h"
#include "kavel/net/KNet.h"
#include "kavel/net/KNetLoopback.h"
#include "match/AbilityCommands.h"
#include "match/CheatCodes.h"
#include "match/CommandExecutors.h"
#include "match/CommandStream.h"
#include "match/Desync.h"
#include "match/GameClock.h"
#include "match/GameLoop.h"
#include "match/GameSetupSlots.h"
#include "match/HangarAndLiftCommands.h"
#include "match/ItemNotices.h"
#include "match/LobbyCommands.h"
#include "match/MatchDisplayHooks.h"
#include "match/MatchStandIns.h"
#include "match/MergeCommands.h"
#include "match/NetError.h"
#include "match/NetHousekeeping.h"
#include "match/PlayerForces.h"
#include "match/PlayerSelections.h"
#include "match/ProductionCommands.h"
#include "match/ReplayCommandLog.h"
#include "match/ReplayControls.h"
#include "match/ReplayFile.h"
#include "match/RuntimeRandom.h"
#include "match/SavedGame.h"
#include "match/SavedGameFolders.h"
#include "match/ScoreHooks.h"
#include "match/TransportCommands.h"
#include "match/TurnBuffer.h"
#include "match/TurnPipeline.h"
#include "objects/AnimationScripts.h"
#include "objects/CFlingy.h"
#include "objects/CImage.h"
#include "objects/CSprite.h"
#include "objects/CThingy.h"
#include "objects/CUnit.h"
#include "objects/FlingyTypes.h"
#include "objects/PlayerColours.h"
#include "objects/SoundHooks.h"
#include "objects/TechTypes.h"
#include "objects/UnitCounts.h"
#include "objects/UnitCreate.h"
#include "objects/UnitServices.h"
#include "objects/UnitTableSave.h"
#include "objects/UnitTypes.h"
#include "objects/UpgradeTypes.h"
#include "objects/WeaponTypes.h"
#include "orders/BuildingLiftOff.h"
#include "orders/BuildingPlacement.h"
#include "orders/CombatHooks.h"
#include "orders/CombatInstall.h"
#include "orders/Harvesting.h"
#include "orders/MoveTargets.h"
#include "orders/NewUnitSpots.h"
#include "orders/OrderDispatch.h"
#include "orders/OrderQueue.h"
#include "orders/PowerFields.h"
#include "orders/RequirementLists.h"
#include "orders/Research.h"
#include "orders/ShieldRecharge.h"
#include "orders/Training.h"
#include "orders/TransportOrders.h"
#include "orders/Transports.h"
#include "orders/UnitConversion.h"
#include "orders/UnitTypeChange.h"
#include "orders/UnitUpdate.h"
#include "pathing/Mask.h"
#include "pathing/MovementState.h"
#include "pathing/PathCreate.h"
#include "pathing/PointSearch.h"
#include "pathing/RegionSearch.h"
#include "pathing/Repulse.h"
#include "pathing/UnitFinder.h"
#include "pathing/UnitPath.h"
#include "pathing/Unstick.h"
#include "scenario/Creep.h"
#include "scenario/GameTemplates.h"
#include "scenario/MapArchive.h"
#include "scenario/Pause.h"
#include "scenario/RuleTables.h"
#include "scenario/ScenarioSections.h"
#include "scenario/StartUnits.h"
#include "scenario/Triggers.h"
#include "scenario/Victory.h"
#include "shell/modeloop.h"
#include "shell/options.h"
#include "state/GameRandom.h"
#include "state/MatchHooks.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"
#include "state/Terrain.h"

#include "host/HostAssert.h"
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>

uint32_t SessionSeed = 0;
uint8_t GameSettingsSpeed = 4;
bool SinglePlayerStartPending = false;
char SinglePlayerTemplate[kTemplateNameBytes] = {};
bool RestartPending = false;
uint32_t FixedSessionSeed = 0;
uint16_t MatchMusicTrack = 0;
int32_t MusicTrackOffset = -1;
std::array<uint8_t, 8> PauseCounters{};

int32_t SinglePlayerLocalSlot() {
    for (uint32_t slot = 0; slot < 8; ++slot)
        if (PlayerSlots[slot].type == kSlotHuman || PlayerSlots[slot].type == kSlotOpen)
            return int32_t(slot);
    return -1;
}

namespace {

constexpr uint32_t kMinTurnSize = 128;
constexpr uint32_t kMinTurnLatency = 2;
constexpr uint32_t kMaxTurnLatency = 8;
constexpr uint32_t kPausesPerPlayer = 3;
constexpr uint32_t kKeptCheatBits = 0x200 | 0x08000000 | 0x20000000;
constexpr uint32_t kStringComputerNameFallback = 11;

int32_t gFailAt = -1;
const char* gFailedStep = nullptr;

void TakeProviderTurnSettings() {
    NETCAPS caps{};
    caps.size = sizeof(caps);
    if (!KNetGetProviderCaps(&caps))
        return;
    MaxTurnSize = std::clamp(caps.maxMessageSize, kMinTurnSize, kTurnBufferCapacity);
    TurnLatency = MultiplayerGame ? std::clamp(caps.turnsInTransit, kMinTurnLatency, kMaxTurnLatency) : 1;
}

// Copies at most size - 1 bytes and always ends the text.
void CopyBounded(char* to, size_t size, const char* from) {
    KAVEL_ASSERT(size > 0);
    size_t i = 0;
    for (; from && from[i] && i + 1 < size; ++i)
        to[i] = from[i];
    to[i] = '\0';
}

bool IsComputerType(uint8_t type) {
    return type == 1 || type == 3 || type == 4 || type == 7;
}

// ---- Single player ----

// The single-player game's option block: the template the menus chose, or
// "Use Map Settings(1)", read by its file name; without that file every byte
// 0, so the map's own rules, triggers and units hold.
std::array<uint8_t, 32> SinglePlayerOptions() {
    GameTemplate chosen;
    if (SinglePlayerTemplate[0] && LoadGameTemplateFile(SinglePlayerTemplate, chosen))
        return chosen.options;
    if (LoadGameTemplateFile(kUseMapSettingsTemplate, chosen))
        return chosen.options;
    return {};
}

// The local player takes the map's first human or open slot; every other
// such slot becomes an idle computer slot.
bool ClaimLocalPlayerSlot() {
    const int32_t local = SinglePlayerLocalSlot();
    if (local < 0)
        return false;
    for (uint32_t slot = 0; slot < 8; ++slot) {
        PlayerSlot& s = PlayerSlots[slot];
        if (s.type != kSlotHuman && s.type != kSlotOpen)
            continue;
        if (int32_t(slot) == local) {
            s.type = kSlotHuman;
            CopyBounded(s.name, sizeof s.name, LocalPlayerName[0] ? LocalPlayerName : kDefaultPlayerName);
        } else {
            s.type = kSlotLobbyComputer;
        }
    }
    LocalPlayerId = uint8_t(local);
    LocalNetPlayerId = 0;
    LocalSelectionId = uint32_t(local);
    PlayerSlots[size_t(local)].networkPlayerId = 0;
    return true;
}

// The library's join and leave events reach the housekeeping; after the
// provider is bound, since binding removes every handler.
bool StartNetEvents() {
    if (RegisterNetEventHandlers())
        return true;
    NetFatalError(kNetMsgEventHandlersFailed, nullptr, __FILE__, __LINE__, true);
    return false;
}

// The one-player game on the loopback provider.
bool CreateSinglePlayerGame() {
    KNetLoopbackSettings settings;
    settings.localPlayer = 0;
    if (KNetLoopbackStart(settings) != 1)
        return false;
    if (!StartNetEvents())
        return false;
    NetPlayerToPlayer.fill(kNoPlayer);
    NetPlayerToSelectionPlayer.fill(kNoPlayer);
    NetPlayerToPlayer[0] = LocalPlayerId;
    NetPlayerToSelectionPlayer[0] = LocalPlayerId;
    return true;
}

bool StartSinglePlayerMap() {
    if (!SinglePlayerStartPending)
        return true;
    SinglePlayerStartPending = false;
    // A single-player game is an expansion game whenever the expansion is there.
    ScenarioSettings.expansionGame = ExpansionInstalled != 0;
    ScenarioInfo info;
    char path[kMapPathChars];
    CopyBounded(path, sizeof path, CurrentMapPath);
    // A campaign mission the menus prepared keeps its mission number.
    if (!ReadScenarioHeader(path, &info, CampaignMission != 0)) {
        ShowStartError(kNetMsgStartFailed);
        return false;
    }
    ScenarioSettings.gameOptions = SinglePlayerOptions();
    if (!ClaimLocalPlayerSlot()) {
        ShowStartError(kNetMsgStartFailed);
        return false;
    }
    ApplyCustomSlotChoice(); // the create-game screen's opponents and races
    if (!CreateSinglePlayerGame()) {
        ShowStartError(kNetMsgStartFailed);
        return false;
    }
    ScenarioSettings.localPlayerId = LocalPlayerId;
    return true;
}

bool StartSinglePlayerSession() {
    // The menus bound the provider of a multiplayer game.
    if (MultiplayerGame)
        return StartNetEvents();
    TakePendingSavedGameLoad(); // the load command's saved game
    if (!StartSinglePlayerMap())
        return false;
    ResumeSavedGameSession();
    RestartPending = false;
    if (ReplayPlayback)
        SessionSeed = ReplaySessionSeed(ReplayHeaderRecord);
    else
        SessionSeed = FixedSessionSeed ? FixedSessionSeed : uint32_t(std::time(nullptr));
    return true;
}

// ---- Steps ----

bool StopMusic() {
    if (const auto stop = SoundHooksInUse().stopMusicWithFade)
        stop();
    return true;
}

// A replay to play: its header, log and scenario data, which the scenario
// reader reads in place of the map.
bool LoadReplayData() {
    ScenarioSettings.replayPlayback = ReplayPlayback;
    if (!ReplayPlayback)
        return true;
    if (ReplayScenarioData.empty() && !LoadReplay(CurrentMapPath, nullptr)) {
        ShowStartError(kNetMsgStartFailed);
        return false;
    }
    ScenarioSettings.replayMapData = ReplayScenarioData;
    return true;
}

// The frame and turn state of the match module, before anything else of the
// match is made.
bool ResetFrameCount() {
    FrameCount = 0;
    MatchRunning = false;
    TileRefreshDue = false;
    TileRefreshCountdown = 0;
    FullSightRefresh = 0;
    ResetTurnBuffer();
    ResetTurnPipeline();
    ResetCommandExecutors();
    return true;
}

bool StartDialogLayer() {
    RunStandIn(StandIn::InGameDialogs); // the match fonts and the dialog tick sound
    return true;
}

bool SeedGenerators() {
    GameRandomCallCounts.fill(0);
    GameRandomTotalCalls = 0;
    ResetGameRandom(SessionSeed);
    SeedRuntimeRandom(SessionSeed);
    return true;
}

bool InitPaths() {
    InitPathPool();
    return true;
}

// Every player is its own ally and leaves the neutral player's units alone;
// all others are enemies until the players ally.
void SetStartAlliances() {
    AllianceTable = {};
    for (uint32_t player = 0; player < kPlayerCount; ++player) {
        AllianceTable[player][player] = 1;
        AllianceTable[player][kNeutralPlayer] = 1;
    }
}

constexpr uint8_t kFixedStartPositionsByte = 13; // game option: players keep their start positions

// The colours, the random races and, for a new game, the final players and
// their start positions; the scenario reader then knows the local slot.
bool SetUpPlayerSlots() {
    SetStartAlliances();
    ResetPlayerColours();
    if (ReplayPlayback)
        RestoreReplaySlots();
    if (!OpenSaveFile)
        LoadPlayerColorPalettes();
    ResolveRandomRaces();
    InitStartInfo();
    if (!ReplayPlayback && !OpenSaveFile) {
        AssignStartLocations();
        ShuffleColorSlots(0, ScenarioSettings.gameOptions[kFixedStartPositionsByte] != 0);
    } else if (OpenSaveFile && MultiplayerGame) {
        FinalizeSlotsForGame(); // the resumed lobby's players go back to their saved slots
    }
    if (!OpenSaveFile)
        InitPlayerColors();
    UpdateAllianceColors();
    ScenarioSettings.localPlayerId = LocalPlayerId;
    return true;
}

bool InitLocalIds() {
    InitLocalPlayerIds();
    return true;
}

// A saved game keeps the alliances and vision it had.
bool ApplyForceAlliancesStep() {
    if (!OpenSaveFile)
        ApplyForceAlliances();
    return true;
}

bool NameComputerPlayers() {
    for (uint32_t slot = 0; slot < 8; ++slot) {
        PlayerSlot& s = PlayerSlots[slot];
        if (!IsComputerType(s.type))
            continue;
        const bool expansion = ScenarioSettings.expansionGame;
        const uint32_t base = s.race == 2   ? (expansion ? 161 : 45)
                              : s.race == 1 ? (expansion ? 145 : 29)
                                            : (expansion ? 153 : 37);
        const char* name = GetNetworkString(base + GetPlayerColor(uint8_t(slot)));
        if (!name || !*name)
            name = GetNetworkString(kStringComputerNameFallback);
        CopyBounded(s.name, sizeof s.name, name ? name : "");
    }
    return true;
}

bool ChooseRaceInterface() {
    RunStandIn(StandIn::Console); // the console frame file of the local race
    const uint8_t race = LocalPlayerId < 8 ? PlayerSlots[LocalPlayerId].race : 1;
    if (const auto init = SoundHooksInUse().initMatchSounds)
        init(race);
    MatchMusicTrack = ChooseMatchMusicTrack(race, CampaignMission, MusicTrackOffset);
    return true;
}

bool ResetInterface() {
    ResetMatchInterface();
    return true;
}

// Every count and supply value of the players starts at 0, every supply
// maximum at 400, before the map's units are made; in a team game only the
// team leaders have maxima, by the races of their teams.
bool ResetCountsAndSupply() {
    ResetUnitCounts();
    if (IsTeamGame()) {
        std::array<TeamSupply, kMaxTeams> teams;
        for (uint32_t t = 0; t < kMaxTeams; ++t) {
            teams[t].leader = TeamLeaderSlots[t] == kNoTeamLeader ? kNoSupplyLeader : TeamLeaderSlots[t];
            for (uint8_t r = 0; r < kSupplyRaces; ++r)
                teams[t].playersOfRace[r] = uint8_t(TeamRaceCount(t, r));
        }
        SetTeamSupplyMaxima(teams);
    }
    return true;
}

bool KeepCheatBits() {
    CheatFlags &= kKeptCheatBits;
    return true;
}

bool OpenMatchMapArchive() {
    if (ReplayPlayback || CampaignMission != 0)
        return true;
    CloseMapArchive();
    if (OpenMapArchive(CurrentMapPath, nullptr, true, &MapArchive))
        return true;
    if (GameTypeReplacesMapRules())
        return true;
    ShowStartError(OpenSaveFile ? kNetMsgSavedGameMapMissing : kNetMsgStartFailed);
    return false;
}

bool SetUpMelee() {
    if (!OpenSaveFile && !SetupMeleeGame()) {
        ShowStartError(kNetMsgMeleeSetupFailed);
        return false;
    }
    RunStandIn(StandIn::InGameDialogs); // the chat and alliance dialogs' per-match flags
    return true;
}

bool StartScoresAndClock() {
    if (ScoreHooksInUse().initScores)
        ScoreHooksInUse().initScores();
    else
        RunStandIn(StandIn::Scores);
    // A multiplayer game's clock starts with the lobby's start command.
    InstallGameClock();
    // Chat lines and notices between the turns, and the lobby's streams.
    InstallLobbyCommands();
    if (!MultiplayerGame)
        StartGameTimer();
    return true;
}

bool ResetReplaySpeed() {
    ResetGameSpeedTable();
    InstallReplayControls();
    return true;
}

// A new match records its commands under a header of how it started; a
// playback takes the recorded settings back and reads the log from its start.
bool RecordOrPlayReplay() {
    InstallReplayLogHooks();
    if (!ReplayPlayback) {
        StartReplayRecording();
        FillReplayHeaderForRecording();
        ReplayEndFrame = 0xFFFFFFFF;
        return true;
    }
    ReplayRecorder* log = CurrentReplayRecorder();
    if (!log)
        return false;
    RestoreReplaySettings();
    BeginReplayLogPlayback(*log);
    ReplayVisionMask = 0xFF;
    LocalVisionMask = 0xFF;
    NextRecordedFrame = -1;
    ReplayEndFrame = ReplayHeaderRecord.endFrame;
    return true;
}

// In the order every machine runs them.
constexpr MatchStartStep kSteps[] = {
    {"stop the music", StopMusic},
    {"replay data", LoadReplayData},
    {"frame count", ResetFrameCount},
    {"single-player session and seed", StartSinglePlayerSession},
    {"dialog layer", StartDialogLayer},
    {"seed the generators", SeedGenerators},
    {"path records", InitPaths},
    {"player slots", SetUpPlayerSlots},
    {"local player ids", InitLocalIds},
    {"force alliances and vision", ApplyForceAlliancesStep},
    {"computer player names", NameComputerPlayers},
    {"seed the generators again", SeedGenerators},
    {"race interface and music", ChooseRaceInterface},
    {"match interface", ResetInterface},
    {"unit counts and supply", ResetCountsAndSupply},
    {"game data", InitGameData},
    {"player colours and map archive", OpenMatchMapArchive},
    {"cheat flags", KeepCheatBits},
    {"prepare the match", PrepareMatchStart},
    {"melee set-up", SetUpMelee},
    {"scores and game clock", StartScoresAndClock},
    {"replay speed", ResetReplaySpeed},
    {"replay recording", RecordOrPlayReplay},
};

[[maybe_unused]] bool EveryStepFilled() {
    for (const MatchStartStep& step : kSteps)
        if (!step.run || !step.name)
            return false;
    return true;
}

// ---- Game data ----

// The rule tables read and write the upgrade and tech tables' own columns
// (the players' highest levels start from them), so these are bound before
// the rule tables load.
void BindResearchRuleColumns() {
    TRuleColumns columns = RuleColumns();
    columns.upgradeMineralBase = UpgradeMineralBase.data();
    columns.upgradeMineralFactor = UpgradeMineralFactor.data();
    columns.upgradeGasBase = UpgradeGasBase.data();
    columns.upgradeGasFactor = UpgradeGasFactor.data();
    columns.upgradeTimeBase = UpgradeTimeBase.data();
    columns.upgradeTimeFactor = UpgradeTimeFactor.data();
    columns.upgradeMaxLevel = UpgradeMaxLevelColumn.data();
    columns.techMinerals = TechMineralCost.data();
    columns.techGas = TechGasCost.data();
    columns.techTime = TechResearchTime.data();
    columns.techEnergy = TechEnergyCost.data();
    BindRuleColumns(columns);
}

// The rule tables write the unit table's own columns; the weapon table
// keeps the rule module's columns until it is bound.
void BindUnitRuleColumns() {
    TRuleColumns columns = RuleColumns();
    columns.unitHitPoints = UnitTypeHitPoints.data();
    columns.unitShields = UnitTypeShields.data();
    columns.unitArmour = UnitTypeArmor.data();
    columns.unitBuildTime = UnitTypeBuildTime.data();
    columns.unitMineralCost = UnitTypeMineralCost.data();
    columns.unitGasCost = UnitTypeGasCost.data();
    columns.unitNameString = UnitTypeMapString.data();
    columns.unitGroundWeapon = UnitTypeGroundWeapon.data();
    columns.unitAirWeapon = UnitTypeAirWeapon.data();
    columns.unitSubunit = UnitTypeSubunit.data();
    columns.weaponDamage = WeaponDamage.data();
    columns.weaponBonus = WeaponDamageBonus.data();
    BindRuleColumns(columns);
}

// The type tables read upgrade levels and weapon ranges through these.
void InstallUnitRules() {
    UnitRuleHooks rules = UnitRules();
    rules.upgradeLevel = [](uint8_t player, uint8_t upgrade) { return GetUpgradeLevel(player, upgrade); };
    rules.upgradeMaxLevel = [](uint8_t player, uint8_t upgrade) {
        return GetUpgradeMaxLevel(player, upgrade);
    };
    rules.weaponMaxRange = [](uint8_t weapon) {
        return weapon < kWeaponTypeCount ? WeaponMaxRange[weapon] : 0u;
    };
    rules.techEnergyCost = [](uint8_t tech) {
        const uint16_t* energy = RuleColumns().techEnergy;
        return energy && tech < kTechCount ? energy[tech] : uint16_t(0);
    };
    SetUnitRuleHooks(rules);
}

bool BuildPathRegions() {
    return CreatePathRegions() != 0;
}

// What the requirement lists read of the rule tables.
void InstallRequirementFacts() {
    RequirementFacts facts;
    facts.unitAvailable = [](uint8_t player, uint16_t type) {
        return player < kRulePlayers && type < kRuleUnitTypes ? UnitAvailability[player][type] : uint8_t(0);
    };
    facts.techAvailable = [](uint8_t player, uint8_t tech) { return GetTechAvailable(player, tech); };
    facts.techResearched = [](uint8_t player, uint8_t tech) { return GetTechResearched(player, tech); };
    facts.upgradeLevel = [](uint8_t player, uint8_t upgrade) { return GetUpgradeLevel(player, upgrade); };
    facts.upgradeMaxLevel = [](uint8_t player, uint8_t upgrade) {
        return GetUpgradeMaxLevel(player, upgrade);
    };
    facts.isResearching = IsResearching;
    facts.isUpgrading = [](uint8_t player, uint8_t upgrade) { return IsUpgrading(upgrade, player); };
    facts.expansionActive = [] { return ScenarioSettings.expansionGame; };
    SetRequirementFacts(facts);
    ResetRequirementIndexes();
}

// Research reads its prices and the players' levels from the rule tables.
void InstallResearchTables() {
    const TRuleColumns& c = RuleColumns();
    ResearchTables t;
    t.upgradeMineralBase = c.upgradeMineralBase;
    t.upgradeMineralFactor = c.upgradeMineralFactor;
    t.upgradeGasBase = c.upgradeGasBase;
    t.upgradeGasFactor = c.upgradeGasFactor;
    t.upgradeTimeBase = c.upgradeTimeBase;
    t.upgradeTimeFactor = c.upgradeTimeFactor;
    t.techMinerals = c.techMinerals;
    t.techGas = c.techGas;
    t.techTime = c.techTime;
    t.upgradeLevel = [](uint8_t player, uint8_t upgrade) { return GetUpgradeLevel(player, upgrade); };
    t.upgradeMaxLevel = [](uint8_t player, uint8_t upgrade) { return GetUpgradeMaxLevel(player, upgrade); };
    t.setUpgradeLevel = [](uint8_t player, uint8_t upgrade, uint8_t level) {
        SetUpgradeLevel(player, upgrade, level);
    };
    t.techResearched = [](uint8_t player, uint8_t tech) { return GetTechResearched(player, tech); };
    t.setTechResearched = [](uint8_t player, uint8_t tech) {
        if (player >= kRulePlayers)
            return;
        if (tech < kTechsOfBase)
            TechResearched[player][tech] = 1;
        else if (tech < kTechCount)
            TechResearched2[player][tech - kTechsOfBase] = 1;
    };
    t.researchingBits = [](uint8_t player) { return ResearchingBits[player].data(); };
    t.upgradingBits = [](uint8_t player) { return UpgradingBits[player].data(); };
    t.expansionActive = [] { return ScenarioSettings.expansionGame; };
    SetResearchTables(t);
}

// Units change type and owner through the orders' module; a unit that may
// only be selected alone leaves the local console's selection of several.
void InstallTypeAndOwnerChange() {
    InstallUnitTypeChange();
    UnitTypeChangeHooks hooks = UnitTypeChangeHooksInUse();
    hooks.consoleSelectionCount = [] { return PlayerSelectionCount(LocalSelectionId); };
    SetUnitTypeChangeHooks(hooks);
}

// Combat counts deaths and finished units through the economy.
void InstallEconomyCombatHooks() {
    CombatHooks hooks = CombatHooksInUse();
    hooks.countUnitDeath = [](int32_t player, CUnit* unit) {
        CountUnitDeath(player >= 0 && player < int32_t(kPlayerCount) ? uint8_t(player) : kNoKiller, unit);
    };
    hooks.completedUnitCount = [](uint8_t player, uint16_t type) {
        return player < kPlayerCount && type < kUnitTypeCount
                   ? uint32_t(std::max(CompletedUnitCounts[type][player], 0))
                   : 0u;
    };
    SetCombatHooks(hooks);
}

// The simulation's services for this match: unit creation and the unit
// update, movement, orders and commands, creep, terrain and the placements
// of the scenario reader.
void InstallMatchServices() {
    SetUnitPoolHooks(UnitPoolHooks{});
    InstallUnitCreation();
    InstallUnitSpatialIndexes();
    UnitServices services;
    services.playerSlotType = [](uint8_t player) {
        return player < PlayerSlots.size() ? PlayerSlots[player].type : uint8_t(kSlotInactive);
    };
    services.gameRandom = [](uint32_t callerId) { return GameRandom(uint8_t(callerId)); };
    services.gameRandomEnabled = [] { return GameRandomEnabled != 0; };
    services.spreadsCreep = [](uint16_t type, uint32_t flag) {
        return UnitTypeSpreadsCreep(type, flag != 0);
    };
    services.placeCreepUnderBuilding = PlaceCreepUnderBuilding;
    SetUnitServices(services);
    InstallOrderQueueServices();
    SetOrderDispatchHooks({});
    SetUnitUpdateHooks({});
    InstallUnitUpdate();
    InstallMoveTargets();
    InstallPointPathPlanner();
    InstallUnsticking();
    InstallNewUnitSpots();
    InstallCreatePlacementCheck();
    InstallUnitCounting();
    InstallProductionServices();
    InstallHarvestingServices();
    InstallCommandExecutors();
    InstallSavedGameCommands();
    InstallCheatCommand();
    InstallProductionCommands();
    InstallRequirementFacts();
    InstallResearchTables();
    InstallResearchServices();
    InstallTypeAndOwnerChange();
    InstallTransports();
    InstallTransportOrders();
    InstallTransportCommands();
    InstallBuildingLiftOff();
    InstallHangarAndLiftCommands();
    InstallCombat();
    InstallUnitRules();
    InstallEconomyCombatHooks();
    InstallAbilities();
    InstallItemNotices();
    InstallPowerFields();
    InstallShieldRecharge();
    InstallMergeCommands();
    InstallUnitConversion();
    InstallUnitCreepSources();
    KCallHook(MatchDisplayHooksInUse(), &MatchDisplayHooks::installMatchHooks);
    InstallScenarioUnitCreation();
    ScenarioUnitHooks scenario = ScenarioUnitHooksInUse();
    scenario.createPathRegions = BuildPathRegions;
    SetScenarioUnitHooks(scenario);
    // After each turn receipt: the leaves and drops the library reported.
    MatchHooks match = MatchHooksInUse();
    match.deliverNetEvents = ProcessPendingLeaves;
    // The victory test after every due step: the trigger clocks, the
    // passes and the results.
    match.checkVictoryConditions = CheckVictoryConditions;
    match.isGamePaused = IsGamePaused;
    SetMatchHooks(match);
}

// Everything a map needs before its game phase, shared with the lobby's
// preview load.
void LoadMatchTables() {
    KCallHook(MatchDisplayHooksInUse(), &MatchDisplayHooks::loadTerrain);
    InitImages();
    InstallImageScripts();
    InitSprites();
    InitThingies();
    LoadFlingyTypes();
    InitFreeFlingy();
    LoadCombatTables();
    LoadUpgradeTypes();
    LoadTechTypes();
    InitOrderNodes();
    InitPowerFieldShape();
    BindResearchRuleColumns();
    LoadRuleTables();
    BindUnitRuleColumns();
    InstallMatchServices();
    ClearRepulseGrid();
    InitUnitPool();
    KCallHook(MatchDisplayHooksInUse(), &MatchDisplayHooks::markUnitSpriteTypes);
}

} // namespace

std::span<const MatchStartStep> MatchStartSteps() {
    return kSteps;
}

const char* MatchStartFailedStep() {
    return gFailedStep;
}

int32_t SetMatchStartFailure(int32_t index) {
    const int32_t previous = gFailAt;
    gFailAt = index;
    return previous;
}

void ShowStartError(uint32_t messageId) {
    NetFatalError(messageId, nullptr, nullptr, 0, true);
}

uint16_t ChooseMatchMusicTrack(uint8_t race, uint16_t mission, int32_t& offset) {
    constexpr uint16_t kFirstTrack[3] = {1, 4, 7};
    constexpr int32_t kBaseBefore32[3] = {12, 1, 22};
    constexpr int32_t kBaseFrom32[3] = {49, 40, 32};
    const uint32_t r = race < 3 ? race : 1;
    uint16_t track = kFirstTrack[r];
    if (mission != 0) {
        const int32_t base = mission < 32 ? kBaseBefore32[r] : kBaseFrom32[r];
        // A mission below its race's base counts down from the base: the
        // remainder is taken non-negative.
        const int32_t step = ((int32_t(mission) - base) % 3 + 3) % 3;
        return uint16_t(track + step);
    }
    if (offset < 0)
        offset = int32_t(RuntimeRandom() % 3);
    offset += 1;
    if (offset > 2)
        offset = 0;
    else
        track = uint16_t(track + offset);
    return track;
}

bool StartMatch() {
    // The start draws from the game random generator (races, facings of the
    // placed units): the same numbers on every machine.
    const ScopedGameRandom random;
    // A saved game being loaded counts for every step of the start (the ones
    // after the load skip what the save brought) and is closed after it.
    const struct CloseSaveAfterStart {
        ~CloseSaveAfterStart() { CloseSavedGame(); }
    } closeSave;
    KAVEL_ASSERT(EveryStepFilled() && "a match start step has no call");
    const std::span<const MatchStartStep> steps = MatchStartSteps();
    gFailedStep = nullptr;
    for (size_t i = 0; i < steps.size(); ++i) {
        if (int32_t(i) == gFailAt) {
            gFailedStep = steps[i].name;
            ShowStartError(kNetMsgStartFailed);
            return false;
        }
        if (!steps[i].run()) {
            gFailedStep = steps[i].name;
            return false;
        }
    }
    return true;
}

void InitLocalPlayerIds() {
    UpdateNetPlayerCount();
    ActivePlayerId = LocalPlayerId;
    ActiveSelectionId = LocalSelectionId;
    ActiveNetPlayerId = LocalNetPlayerId;
    LocalVisionMask = 1u << (LocalPlayerId & 7);
    // Each player's units reveal the map for that player.
    for (uint32_t p = 0; p < 8; ++p)
        SharedVisionMask[p] = 1u << p;
    if (OpenSaveFile)
        return;
    RunStandIn(StandIn::InGameDialogs); // the chat recipients
}

void ResetMatchInterface() {
    KCallHook(MatchDisplayHooksInUse(), &MatchDisplayHooks::setMapViewLimits);
    ViewTileX = ViewTileY = 0xFFFF;
    if (!OpenSaveFile) {
        SetStartingResources(ScenarioSettings.gameOptions);
        ResetPlayerSelections();
        ResetNetHousekeeping();
        PauseCounters.fill(kPausesPerPlayer);
    }
    OrderTargeting = {};
    ResetTriggerState(!OpenSaveFile);
    ResumeGame(false);                  // a match starts unpaused
    RunStandIn(StandIn::InGameDialogs); // placement box, input mode, dialog flag
    if (const auto load = MatchHooksInUse().loadStatTxt)
        load();
    else
        RunStandIn(StandIn::Console); // "rez\\stat_txt.tbl"
}

// The computer players sit above the match: their steps come through its hooks.
bool InitComputerPlayers() {
    const auto init = MatchHooksInUse().initComputerPlayers;
    if (!init) {
        RunStandIn(StandIn::ComputerPlayers);
        return true;
    }
    if (const char* refused = init(OpenSaveFile)) {
        std::fprintf(stderr, "%s\n", refused);
        return false;
    }
    return true;
}

bool InitGameData() {
    RunStandIn(StandIn::InGameDialogs); // the interface record and text lines
    // The region graph stays as it is until the match ends: a route searched
    // once answers the same question in any later frame.
    KeepRegionRoutesForMatch();
    if (!InitComputerPlayers())
        return false;
    LoadMatchTables();
    CallHook(MatchHooksInUse().installComputerPlayers);
    if (OpenSaveFile)
        return true;
    if (!LoadScenarioGame()) {
        ShowStartError(kNetMsgStartFailed);
        return false;
    }
    if (IsTeamGame())
        CreateTeamStartUnits(MatchTeams());
    else
        CreateStartUnits();
    KCallHook(MatchDisplayHooksInUse(), &MatchDisplayHooks::initViewPosition);
    CallHook(MatchHooksInUse().startComputerPlayers, bool(OpenSaveFile),
             bool(ScenarioSettings.expansionGame));
    return true;
}

bool InitGameDataForLobby() {
    KCallHook(MatchDisplayHooksInUse(), &MatchDisplayHooks::setLobbyPreview, true);
    LoadMatchTables();
    const bool loaded = OpenSaveFile || LoadScenarioGame();
    KCallHook(MatchDisplayHooksInUse(), &MatchDisplayHooks::setLobbyPreview, false);
    if (!loaded) {
        ShowStartError(kNetMsgStartFailed);
        return false;
    }
    RunStandIn(StandIn::Console); // the minimap
    return true;
}

// What a loaded game shows as the save left it: the view goes to the saved
// position and the map view is drawn whole there, and each player's colours
// come from the colour tables in the saved order (a new game's view and
// colours are set before its units are made).
void ShowSavedGameDisplay() {
    ViewTileX = uint16_t(ViewX / int32_t(kTilePixels));
    ViewTileY = uint16_t(ViewY / int32_t(kTilePixels));
    KCallHook(MatchDisplayHooksInUse(), &MatchDisplayHooks::initViewPosition);
    const auto savedOrder = ColourSlot;
    LoadPlayerColorPalettes();
    ColourSlot = savedOrder;
    InitPlayerColors();
    UpdateAllianceColors();
}

bool PrepareMatchStart() {
    ResetPlayerSelections();
    CurrentSelection = {};
    // Only a game loaded from a save counts as one: the flag of an earlier
    // load would keep a new game's tips away and its sight rhythm.
    if (!OpenSaveFile)
        ClearGameLoadedFromSave();
    if (OpenSaveFile && !LoadGameState()) {
        ShowStartError(kNetMsgSavedGameUnreadable);
        return false;
    }
    if (OpenSaveFile)
        ShowSavedGameDisplay();
    if (const auto init = MatchHooksInUse().initConsole)
        init();
    else
        RunStandIn(StandIn::Console);
    ScrollTickMark = 0u - host::GetTickCount();
    TakeProviderTurnSettings();
    BuildTurnTable();
    return true;
}

void ResetMatchModule(uint32_t seed) {
    SessionSeed = seed;
    ResetGameRandom(seed);
    SetGameRandomEnabled(0);
    FrameCount = 0;
    MatchRunning = false;
    ResetTurnBuffer();
    ResetTurnPipeline();
    ResetGameSpeedTable();
    TakeProviderTurnSettings();
    BuildTurnTable();
}
