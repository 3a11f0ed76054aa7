// Player and game commands, checked against the game options and the
// acting player.
#include "match/PlayerCommands.h"

#include "match/CommandStream.h"
#include "match/GameLoop.h"
#include "match/NetError.h"
#include "match/TurnPipeline.h"
#include "objects/CSprite.h"
#include "objects/CUnit.h"
#include "objects/UnitTypes.h"
#include "scenario/ScenarioReader.h"
#include "shell/modeloop.h"
#include "state/MatchHooks.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"
#include "state/Terrain.h"

#include "kavel/core/KHooks.h"

// Carries out the registered player commands by changing shared match tables and calling into the
// interface. InstallPlayerCommands hands the executors to the command stream and refills this
// array. An executor tests the acting ids, slot types or game options first and returns before
// changing anything when a test fails. Effects beyond the match state go through gHooks, where an
// unset entry is skipped. An alliance change also runs ClearTargetsOnAlliance, which reads the
// table just written.
std::array<uint8_t, 8> PlayerPausesLeft = {};

namespace {

PlayerCommandHooks gHooks;

constexpr uint32_t kOptionAlliancesAllowed = 15;
constexpr uint32_t kOptionCheatsAllowed = 17;
constexpr uint32_t kOptionTeamsFixed = 18;
constexpr uint8_t kSlotObserver = 9;
constexpr uint32_t kLobbyInGame = 9;
constexpr uint32_t kNetStringPaused = 57;
constexpr uint32_t kNetStringResumed = 58;

// Guards the tables indexed by ActivePlayerId that have eight entries, such as PlayerPausesLeft.
bool ActingPlayerIsPlayer() {
    return ActivePlayerId < 8;
}

// ExecResume does not check the acting player, so the id can lie beyond the slot table here; the
// bound then yields an empty name.
const char* ActingPlayerName() {
    return ActivePlayerId < kPlayerSlotCount ? PlayerSlots[ActivePlayerId].name : "";
}

bool IsPaused() {
    return gHooks.isPaused && gHooks.isPaused();
}

// A network string about the acting player as a text line (the pause text
// names the pauses left through the text line's own formatting).
void ShowPlayerText(uint32_t stringId) {
    CallHook(MatchHooksInUse().showNetworkText, stringId, ActingPlayerName());
}

} // namespace

// Option 15 must be exactly 1, and any nonzero option 18 overrides it.
bool OptionsAllowAlliances() {
    const auto& options = ScenarioSettings.gameOptions;
    return options[kOptionAlliancesAllowed] == 1 && options[kOptionTeamsFixed] == 0;
}

PlayerCommandHooks SetPlayerCommandHooks(const PlayerCommandHooks& hooks) {
    return KReplaceHooks(gHooks, hooks);
}

const PlayerCommandHooks& PlayerCommandHooksInUse() {
    return gHooks;
}

void InstallPlayerCommands() {
    // Calling this again during a match would give spent pauses back.
    PlayerPausesLeft.fill(kPausesPerPlayer);
    SetCommandExecutor(kCmdRestart, ExecRestart);
    SetCommandExecutor(kCmdSharedVision, ExecSharedVision);
    SetCommandExecutor(kCmdAlliance, ExecAlliance);
    SetCommandExecutor(kCmdPause, ExecPause);
    SetCommandExecutor(kCmdResume, ExecResume);
    SetCommandExecutor(kCmdCheat, ExecCheat);
    // Both codes share one executor, which tells them apart by the command byte.
    SetCommandExecutor(kCmdLatencyStatusOn, ExecLatencyStatus);
    SetCommandExecutor(kCmdLatencyStatusOff, ExecLatencyStatus);
    SetCommandExecutor(kCmdPlayerLeft, ExecPlayerLeftInReplay);
    SetCommandExecutor(kCmdChat, ExecChat);
}

void ExecRestart(const uint8_t*, uint32_t) {
    if (MultiplayerGame)
        return;
    MatchRunning = false;
    NextAppMode = kAppModeRestartMatch;
    // During playback ReplayEndFrame keeps its value; only a live match stamps the current frame
    // as its end.
    if (!ReplayPlayback)
        ReplayEndFrame = FrameCount;
}

void ExecSharedVision(const uint8_t* command, uint32_t) {
    if (!ActingPlayerIsPlayer())
        return;
    const uint16_t mask = CommandOperandU16(command, 1);
    // Playback skips these tests and applies the recorded mask as it stands.
    if (!ReplayPlayback) {
        if (PlayerSlots[ActivePlayerId].type == kSlotObserver)
            return;
        // One named slot that is not an observer is enough to refuse the whole mask while
        // alliances are locked; a mask naming only observers passes.
        for (uint32_t i = 0; i < 8; ++i) {
            if ((mask & (1u << i)) && PlayerSlots[i].type != kSlotObserver && !OptionsAllowAlliances())
                return;
        }
    }
    uint32_t& vision = SharedVisionMask[ActivePlayerId];
    // Replaces the low eight bits, keeps bits 8 to 15 and forces the player's own bit on: for
    // player 0, 0x0301 with mask 0x0006 becomes 0x0307.
    vision = (vision & 0xFF00u) | (mask & 0xFFu) | (1u << ActivePlayerId);
}

void ExecAlliance(const uint8_t* command, uint32_t) {
    if (!ActingPlayerIsPlayer() || !OptionsAllowAlliances())
        return;
    const uint32_t word = uint32_t(command[1]) | uint32_t(command[2]) << 8 | uint32_t(command[3]) << 16 |
                          uint32_t(command[4]) << 24;
    // Two bits per player, lowest first: a word of 9 gives player 0 the value 1, player 1 the
    // value 2 and the others 0.
    for (uint32_t i = 0; i < kPlayerCount; ++i)
        AllianceTable[ActivePlayerId][i] = uint8_t((word >> (2 * i)) & 0x3);
    KCallHook(gHooks, &PlayerCommandHooks::updateAllianceColours);
    // Must follow the table update, because it judges targets by the new values.
    ClearTargetsOnAlliance();
    // The chat dialog resets its recipients only while it sends to allies.
    if (ActivePlayerId == LocalPlayerId)
        KCallHook(gHooks, &PlayerCommandHooks::resetChatRecipientsToAllies);
}

void ClearTargetsOnAlliance() {
    if (!ActingPlayerIsPlayer())
        return;
    const auto& alliances = AllianceTable[ActivePlayerId];
    for (CUnit* unit = PlayerUnitList(ActivePlayerId); unit; unit = unit->playerNext) {
        CUnit* target = unit->orderTarget.unit;
        // The range test comes before the lookup, so an order id past the table is skipped rather
        // than used as an index.
        if (!target || unit->orderId >= kOrderTypeCount || !OrderUsesWeapon[unit->orderId])
            continue;
        if (alliances[target->owner % kPlayerCount] == 0)
            continue;
        // A neutral unit that has a sprite is judged by the sprite's player as well: if that
        // player is still an enemy, the target stays.
        if (target->owner == kNeutralPlayer && target->sprite &&
            alliances[target->sprite->player % kPlayerCount] == 0)
            continue;
        // Only the target is dropped; the order id is left as it is.
        unit->orderTarget.unit = nullptr;
    }
}

void ExecPause(const uint8_t*, uint32_t) {
    if (IsPaused() || !ActingPlayerIsPlayer())
        return;
    if (MultiplayerGame) {
        // Without a lobbyState hook the state counts as 0, which is below kLobbyInGame, so a
        // multiplayer pause is refused.
        const uint32_t lobbyState = MatchHooksInUse().lobbyState ? MatchHooksInUse().lobbyState() : 0;
        if (PlayerSlots[ActivePlayerId].type != kSlotHuman || PlayerPausesLeft[ActivePlayerId] == 0 ||
            lobbyState < kLobbyInGame)
            return;
        // Spent only after the tests pass, so a refused pause costs nothing, and the zero test
        // above keeps the count from wrapping to 255. Single player games use no pauses up.
        --PlayerPausesLeft[ActivePlayerId];
    }
    CancelTargetingRequest = true;
    KCallHook(gHooks, &PlayerCommandHooks::pauseGame);
    KCallHook(gHooks, &PlayerCommandHooks::greyPalette);
    ShowPlayerText(kNetStringPaused);
}

void ExecResume(const uint8_t*, uint32_t) {
    // The pause is the only condition: any acting player can end it, not just the one who paused.
    if (!IsPaused())
        return;
    CancelTargetingRequest = true;
    KCallHook(gHooks, &PlayerCommandHooks::resumeGame);
    KCallHook(gHooks, &PlayerCommandHooks::restorePalette);
    ShowPlayerText(kNetStringResumed);
}

void ExecCheat(const uint8_t* command, uint32_t) {
    // Works from the selection id, not the player id, so the name passed on belongs to the slot of
    // that id.
    if (ScenarioSettings.gameOptions[kOptionCheatsAllowed] != 1 || ActiveSelectionId >= kPlayerSlotCount)
        return;
    const uint32_t flags = uint32_t(command[1]) | uint32_t(command[2]) << 8 | uint32_t(command[3]) << 16 |
                           uint32_t(command[4]) << 24;
    KCallHook(gHooks, &PlayerCommandHooks::applyCheatFlags, flags, PlayerSlots[ActiveSelectionId].name);
}

void ExecLatencyStatus(const uint8_t* command, uint32_t) {
    // The local machine's own status is ignored, and the net id must lie in 0..7 before it is
    // converted to unsigned.
    if (ActiveSelectionId == LocalSelectionId || ActiveNetPlayerId < 0 || ActiveNetPlayerId >= 8)
        return;
    KCallHook(gHooks, &PlayerCommandHooks::setLatencyStatus, uint32_t(ActiveNetPlayerId),
              command[0] == kCmdLatencyStatusOn);
}

void ExecPlayerLeftInReplay(const uint8_t* command, uint32_t) {
    if (ReplayPlayback && ActingPlayerIsPlayer())
        KCallHook(gHooks, &PlayerCommandHooks::playerLeft, ActivePlayerId, command[1]);
}

void ExecChat(const uint8_t* command, uint32_t length) {
    // Requires 82 bytes: the code, the player byte and the 80 text bytes read below.
    if (length < 2 + kChatTextBytes)
        return;
    const uint8_t player = command[1];
    // A live line must come from its own sender; a replay keeps the byte it
    // recorded, which was checked that way when the line ran.
    if (player >= 8 || (!ReplayPlayback && player != ActivePlayerId))
        return;
    const char* text = reinterpret_cast<const char*>(command + 2);
    if (ValidateNetText(kChatTextBytes, kChatTextBytes, true, text, false) == 0)
        return;
    KCallHook(gHooks, &PlayerCommandHooks::printChatMessage, player, text, ReplayPlayback);
}
