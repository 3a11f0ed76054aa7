#include "ai/AiFrame.h"

#include "ai/AiHooks.h"
#include "ai/AiMelee.h"
#include "ai/AiScripts.h"
#include "state/MatchHooks.h"
#include "objects/CUnit.h"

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

// Stand-ins until the regions, base locations, towns and attack decisions
// are built: each is the named place of its step in the frame.
void ScanAiRegions() {}
void RefreshBaseLocations() {}
void ReviewAiTowns() {}
void AiLateGameCheck() {}

} // namespace

void ResetAiFrameCounters() {
    AiCounters = AiFrameCounters{};
}

void AiPlayerStep() {
    AiCurrentPlayer = AiCurrentPlayer == 7 ? 0 : uint8_t(AiCurrentPlayer + 1);
    if (AiPlayerSlotType(AiCurrentPlayer) != kSlotComputerType)
        return;
    // The budget, guard, captain and town steps of a player with a town.
    const AiHooks& hooks = AiHooksInUse();
    if (hooks.playerTurn)
        hooks.playerTurn(AiCurrentPlayer);
}

void AiFrame() {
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
    (void)loadedGame; // the region arrays and base locations of a new game come with their issue
    const bool loaded = LoadAiScripts(error);
    ResetAiFrameCounters();
    AiScriptReturnSlot = 0;
    return loaded;
}

namespace {

// The match start's call: the refused image's message, kept until the next start.
const char* StartComputerPlayers(bool loadedGame, bool expansion) {
    static std::string error;
    error.clear();
    return StartAiForMatch(loadedGame, expansion, error) ? nullptr : error.c_str();
}

} // namespace

void InstallAiMatchHooks() {
    MatchHooks hooks = MatchHooksInUse();
    hooks.aiFrame = AiFrame;
    hooks.startComputerPlayers = StartComputerPlayers;
    SetMatchHooks(hooks);
}

bool StartAiForMatch(bool loadedGame, bool expansion, std::string& error) {
    InstallAiMatchHooks();
    if (!InitAiForMatch(loadedGame, error))
        return false;
    if (!loadedGame)
        StartMeleeAiScripts(expansion);
    return true;
}
