#include "ai/AiFrame.h"

#include "ai/AiAttackDecisions.h"
#include "ai/AiAttackWaves.h"
#include "ai/AiBanker.h"
#include "ai/AiBaseLocations.h"
#include "ai/AiDefence.h"
#include "ai/AiFlagBeacons.h"
#include "ai/AiGameHooks.h"
#include "ai/AiGuards.h"
#include "ai/AiHooks.h"
#include "ai/AiMelee.h"
#include "ai/AiPools.h"
#include "ai/AiRegions.h"
#include "ai/AiScripts.h"
#include "ai/AiSpellCasting.h"
#include "ai/AiStrength.h"
#include "ai/AiTownProduction.h"
#include "ai/AiTownWorkers.h"
#include "ai/AiTowns.h"
#include "ai/AiTransportDetour.h"
#include "ai/AiTriggerScripts.h"
#include "objects/CUnit.h"
#include "pathing/RegionSearch.h"
#include "state/MatchHooks.h"

AiFrameCounters AiCounters;
uint8_t AiCurrentPlayer = 0;

namespace {

constexpr uint8_t kSlotComputerType = 1;
constexpr uint32_t kEarlyTurnGap = 7;
constexpr uint32_t kLateTurnGap = 37;

void ClearUnreachableMarks() {
    for (CUnit* unit = ActiveUnitList().head; unit; unit = unit->Next())
        unit->statusFlags &= ~uint32_t(kUnitAiTargetMark);
}

// Every 300 frames; the marks go when asked, and at least every 7th check.
void MarkCheck() {
    AiFrameCounters& c = AiCounters;
    if (c.markCountdown != 0) {
        --c.markCountdown;
        return;
    }
    c.markCountdown = kAiMarkPeriod;
    if (c.markCycle != 0) {
        --c.markCycle;
        if (c.markResetRequest == 0)
            return;
    }
    c.markCycle = kAiMarkCycle;
    c.markResetRequest = 0;
    ClearUnreachableMarks();
}

constexpr uint32_t kCaptainAfterSeconds = 9;

} // namespace

void ResetAiFrameCounters() {
    AiCounters = AiFrameCounters{};
    // A new match's first turn goes to player 1 whatever the last match left
    // (a loaded game then takes its own from its saved blocks).
    AiCurrentPlayer = 0;
}

void AiPlayerStep() {
    AiCurrentPlayer = AiCurrentPlayer == 7 ? 0 : uint8_t(AiCurrentPlayer + 1);
    if (AiPlayerSlotType(AiCurrentPlayer) != kSlotComputerType)
        return;
    if (!(AiPlayers[AiCurrentPlayer].flags & kAiPlayerActive))
        return;
    // The budget, guard, captain and town steps of a player with a town.
    LowerAiPlayerTimers(AiCurrentPlayer);
    RefreshAiBudget(AiCurrentPlayer);
    AiGuardStep(AiCurrentPlayer);
    if (AiElapsedGameTime() > kCaptainAfterSeconds)
        AiCaptainStep(AiCurrentPlayer);
    AiTownsStep(AiCurrentPlayer);
    const AiHooks& hooks = AiHooksInUse();
    if (hooks.playerTurn)
        hooks.playerTurn(AiCurrentPlayer);
}

void AiFrame() {
    // Towns founded in one frame ask for the same enemy routes again (their
    // entry regions and their guard paths): each pair is searched once.
    const ScopedRegionRouteMemo routes;
    RunAiScripts();
    ScanAiRegions();
    RefreshBaseLocations();
    MarkCheck();
    const uint32_t n = AiCounters.playerCountdown--;
    if (n != 0)
        return;
    AiCounters.playerCountdown = AiElapsedGameTime() < kAiLateGameSeconds ? kEarlyTurnGap : kLateTurnGap;
    AiPlayerStep();
    ReviewAiTowns();
    AiLateGameCheck();
}

bool InitAiForMatch(bool loadedGame, std::string& error) {
    (void)loadedGame; // a loaded game's records come back from its saved blocks afterwards
    InitAiPlayers();
    InitAiGuards();
    InitAiRegions(false);
    const bool loaded = LoadAiScripts(error);
    InitAiTowns();
    ResetAiFrameCounters();
    AiScriptReturnSlot = 0;
    // The towns founded on the first frame search their enemies' routes on
    // the workers: start them now rather than within that frame.
    StartRegionSearchWorkers();
    KeepRegionRoutesForMatch();
    return loaded;
}

void InstallAiForMatch() {
    InstallAiGameHooks();
    InstallAiDefence();
    InstallAiTransportDetour();
    InstallAiSpellCasting();
    InstallAiSavedGame();
    InitAiStrength();
}

void StartAiForMatch(bool loadedGame, bool expansion) {
    if (loadedGame)
        return;
    InitAiRegions(true);
    CreateBaseLocations();
    StartMeleeAiScripts(expansion);
}

namespace {

// The first match-start step's call: the refused image's message, kept until the next start.
const char* InitComputerPlayers(bool loadedGame) {
    static std::string error;
    error.clear();
    return InitAiForMatch(loadedGame, error) ? nullptr : error.c_str();
}

} // namespace

void InstallAiMatchHooks() {
    MatchHooks hooks = MatchHooksInUse();
    hooks.aiFrame = AiFrame;
    hooks.initComputerPlayers = InitComputerPlayers;
    hooks.installComputerPlayers = InstallAiForMatch;
    hooks.startComputerPlayers = StartAiForMatch;
    SetMatchHooks(hooks);
    InstallAiTriggerScripts();
    InstallFlagBeaconPlacement();
}
