// Session bookkeeping and game results.
#include "match/NetHousekeeping.h"

#include "kavel/net/KNet.h"
#include "match/LeagueSupport.h"
#include "match/MatchStandIns.h"
#include "match/MatchStart.h"
#include "match/TurnPipeline.h"
#include "shell/modeloop.h"
#include "state/MatchShared.h"

// Keeps track of who is in the network game and turns the end of a match into result codes. A
// leave is handled in two steps: the library's event only stores a reason, and
// ProcessPendingLeaves later applies it to the player's slot, the turn flags and the count.
// ComputeGameResults reads the results and drop marks gathered that way, and ReportGameResult
// hands them on once. ResetNetHousekeeping must run between matches, or old marks would colour the
// next report.
uint8_t NetPlayerCount = 0;
std::array<uint32_t, 8> PendingLeaveReasons{};
std::array<uint8_t, 8> DroppedPlayers{};
bool GameResultReported = false;

namespace {

constexpr uint32_t kStringPlayerLeft = 75;
constexpr uint32_t kStringPlayerDropped = 76;
constexpr uint32_t kEventPlayerJoined = 2;
constexpr uint32_t kEventPlayerLeft = 3;

NetHousekeepingHooks gHooks;

bool Present(uint32_t netPlayer) {
    return (PlayerTurnFlags[netPlayer] & KNET_TURN_PLAYER_PRESENT) != 0;
}

void MatchLeave(uint32_t netPlayer, uint32_t reason) {
    const bool dropped = reason == kLeaveReasonDropped;
    if (gHooks.showLeaveText)
        gHooks.showLeaveText(dropped ? kStringPlayerDropped : kStringPlayerLeft, netPlayer);
    else
        RunStandIn(StandIn::InGameDialogs); // the text line of the game screen
    const uint32_t player = NetPlayerToPlayer[netPlayer];
    // The victory code empties the player's triggers, gives the result and
    // takes the player out of the game.
    if (dropped)
        MarkPlayerLeft(player);
    else
        MarkPlayerDefeated(player);
    // The mark outlives the player's turn flags and makes ComputeGameResults report a
    // disconnection.
    if (dropped && !ReplayPlayback)
        DroppedPlayers[netPlayer] = 1;
    // Cleared before the recount, which would otherwise still include the leaver.
    PlayerTurnFlags[netPlayer] = 0;
    UpdateNetPlayerCount();
}

uint32_t CodeOfGameResult(uint8_t result, uint32_t code) {
    switch (result) {
        case kGameResultLeft:
            return kResultDisconnected;
        case kGameResultDefeated:
            return kResultLoss;
        case kGameResultVictorious:
            return kResultWin;
        case kGameResultShared:
            return kResultDraw;
        default:
            // A player without a final result keeps the code passed in, which lets the caller
            // decide what that means.
            return code;
    }
}

void PlayerJoinedEvent(void* event) {
    const KNETEVENT* e = static_cast<const KNETEVENT*>(event);
    OnPlayerJoined(e->player);
}

void PlayerLeftEvent(void* event) {
    const KNETEVENT* e = static_cast<const KNETEVENT*>(event);
    // Without data the size is forced to 0, so the reason falls back to the default.
    OnPlayerLeft(e->player, static_cast<const uint8_t*>(e->data), e->data ? e->size : 0);
}

// Registers the handler once: a handler already there is taken off first.
bool RegisterOnce(uint32_t eventId, KNetEventHandler handler) {
    KNetUnregisterEventHandler(eventId, handler);
    return KNetRegisterEventHandler(eventId, handler) != 0;
}

} // namespace

bool RegisterNetEventHandlers() {
    // Reasons left from an earlier session would otherwise be applied to the new players with the
    // same numbers.
    PendingLeaveReasons.fill(0);
    return RegisterOnce(kEventPlayerJoined, PlayerJoinedEvent) &&
           RegisterOnce(kEventPlayerLeft, PlayerLeftEvent);
}

void LeaveNetGame(uint32_t reason) {
    ResetTurnPipeline();
    KNetLeaveGame(ReplayPlayback ? kLeaveReasonError : reason);
}

uint32_t UpdateNetPlayerCount() {
    uint32_t count = 0;
    // The local player counts even before its present flag is set, but not twice. With flags on 0
    // and 2 the count is 2 when the local player is 2, and 3 when it is 3.
    for (uint32_t n = 0; n < KNET_MAX_PLAYERS; ++n)
        count += Present(n) || int32_t(n) == LocalNetPlayerId;
    NetPlayerCount = uint8_t(count);
    return count;
}

uint32_t LowestActivePlayer() {
    if (!MultiplayerGame)
        return uint32_t(LocalNetPlayerId);
    for (uint32_t n = 0; n < KNET_MAX_PLAYERS; ++n)
        if (Present(n))
            return n;
    // In a multiplayer game only the flags decide, so there is no such player while no flag is
    // set.
    return kNoPlayer;
}

bool OnPlayerJoined(uint32_t netPlayer) {
    if (netPlayer >= KNET_MAX_PLAYERS)
        return false;
    // A leave still pending under this number belongs to its former holder, not to the joiner.
    PendingLeaveReasons[netPlayer] = 0;
    if (AppMode == kAppModeMenus)
        return false;
    if (gHooks.dropPlayer)
        gHooks.dropPlayer(netPlayer, kLeaveReasonError);
    else
        RunStandIn(StandIn::PlayerDrop);
    return true;
}

void OnPlayerLeft(uint32_t netPlayer, const uint8_t* data, uint32_t size) {
    if (netPlayer >= KNET_MAX_PLAYERS)
        return;
    uint32_t reason = 0;
    // The reason is read byte by byte, lowest first: 06 00 00 40 gives 0x40000006, a drop.
    if (data && size >= 4)
        reason =
            uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
    // Zero marks an empty entry, so a leave without a reason must be stored as something else or
    // it would be lost.
    PendingLeaveReasons[netPlayer] = reason ? reason : kLeaveReasonError;
}

void ProcessPendingLeaves() {
    if (!MultiplayerGame)
        return;
    for (uint32_t n = 0; n < KNET_MAX_PLAYERS; ++n) {
        const uint32_t reason = PendingLeaveReasons[n];
        if (reason == 0)
            continue;
        // Taken out whatever the mode, so a leave that comes outside a match is discarded and not
        // kept for the next one.
        PendingLeaveReasons[n] = 0;
        if (AppMode == kAppModeInMatch)
            MatchLeave(n, reason);
    }
}

// Later steps override earlier ones. With local player 0 undecided, player 1 victorious and player
// 2 dropped, the codes become loss, win and disconnected.
uint32_t ComputeGameResults(std::array<uint32_t, 8>& codes) {
    codes.fill(kResultNone);
    uint32_t withSlot = 0;
    for (uint32_t n = 0; n < KNET_MAX_PLAYERS; ++n) {
        const uint32_t player = NetPlayerToPlayer[n];
        if (player >= PlayerGameResults.size())
            continue;
        ++withSlot;
        codes[n] = CodeOfGameResult(PlayerGameResults[player], codes[n]);
    }
    const uint32_t local = uint32_t(LocalNetPlayerId);
    // An undecided local player counts as having lost. A LocalNetPlayerId of -1 turns into a huge
    // unsigned number and fails the range check.
    if (local < codes.size() && codes[local] == kResultNone)
        codes[local] = kResultLoss;
    // With at most one slotted player, or in a replay, nobody is ranked: each slotted player gets
    // a draw, and the drop marks below are not looked at.
    if (MultiplayerGame && (withSlot <= 1 || ReplayPlayback)) {
        for (uint32_t n = 0; n < KNET_MAX_PLAYERS; ++n)
            if (NetPlayerToPlayer[n] < PlayerGameResults.size())
                codes[n] = kResultDraw;
        return kResultDraw;
    }
    for (uint32_t n = 0; n < KNET_MAX_PLAYERS; ++n)
        if (DroppedPlayers[n])
            codes[n] = kResultDisconnected;
    return local < codes.size() ? codes[local] : kResultNone;
}

bool ReportGameResult() {
    if (GameResultReported || ReplayPlayback)
        return false;
    std::array<uint32_t, 8> codes{};
    ComputeGameResults(codes);
    if (gHooks.reportResults)
        gHooks.reportResults(codes);
    else
        RunStandIn(StandIn::ResultReport);
    // The league report gets the same codes whether or not a hook took them.
    PrepareLeagueReport(codes);
    GameResultReported = true;
    return true;
}

void ResetNetHousekeeping() {
    PendingLeaveReasons.fill(0);
    DroppedPlayers.fill(0);
    PlayerGameResults.fill(kGameResultNone);
    GameResultReported = false;
}

NetHousekeepingHooks SetNetHousekeepingHooks(const NetHousekeepingHooks& hooks) {
    const NetHousekeepingHooks previous = gHooks;
    gHooks = hooks;
    return previous;
}
