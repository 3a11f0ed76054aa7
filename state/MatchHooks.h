// The calls a running match makes across its seams: the interface kept
// alive between frames, the victory and pause code, and the network, replay
// and lobby services around the turn step (the logic frame calls the
// simulation's steps itself, match/GameLoop.h). Each subsystem
// fills in its own entries when it starts; an empty entry is skipped (a query
// then gives the answer noted beside it), so the heartbeat runs with any of
// them missing.
#pragma once
#include <cstdint>

// One frame's recorded command blocks, as the replay log hands them out.
constexpr uint32_t kMaxReplayFrameBlocks = 256;
struct ReplayFrameBlocks {
    uint32_t count = 0;
    uint8_t owners[kMaxReplayFrameBlocks] = {}; // sender network ids
    const uint8_t* data[kMaxReplayFrameBlocks] = {};
    uint32_t sizes[kMaxReplayFrameBlocks] = {};
};

struct MatchHooks {
    // The computer players' step of a logic frame (they sit above the match);
    // empty: the match runs without them.
    void (*aiFrame)() = nullptr;
    // After every due step, paused or not, with the frame time in ms.
    void (*checkVictoryConditions)(uint32_t frameTimeMs) = nullptr;

    // Pause (empty: never paused) and what runs in place of a paused frame.
    bool (*isGamePaused)() = nullptr;
    void (*tickSelectionFlash)() = nullptr;
    void (*resumeGame)() = nullptr;

    // Interface of the frame loop.
    void (*pumpMessages)(uint32_t flags) = nullptr; // bit 0 timers, bit 1 wait/throttle
    bool (*isAppActive)() = nullptr;                // empty: active
    bool (*takeMouseMoved)() = nullptr;             // whether a mouse move was dispatched; clears the flag
    void (*animateCursor)() = nullptr;
    void (*updateViewScroll)() = nullptr;
    void (*serveDirectMessages)() = nullptr;
    void (*markMapLayerSimulated)() = nullptr;
    void (*updateInterface)() = nullptr; // selection copy, portrait, command card, placement box
    void (*colourCycleStep)() = nullptr; // at most every 10 ms while active and not paused
    void (*expireTextLines)() = nullptr;
    void (*refreshScreen)() = nullptr;
    void (*beginMatchInterface)() = nullptr; // music, mouse at the centre
    void (*afterWarmUp)() = nullptr;         // view invalidated, cursor, tips, palette fade-in
    void (*endMatchInterface)() = nullptr;   // sounds stopped, fade-out, cursor
    void (*restoreSavedSelection)() = nullptr;
    // Multiplayer turn boundary.
    void (*requestSpriteSyncHash)() = nullptr;
    void (*redrawMinimap)() = nullptr;

    // Network services.
    void (*netTimeoutWait)() = nullptr;      // returns when turns came or players were dropped
    void (*dropTimedOutPlayers)() = nullptr; // drops the players whose flags are exactly 0x10000
    void (*deliverNetEvents)() = nullptr;    // the library's pending leave events
    void (*runLobbyCommands)(const uint8_t* data, uint32_t size) = nullptr;
    // The lobby around its turns: the start step after a turn, the pending
    // lobby commands flushed into the turn buffer, the display marked
    // changed, the start countdown, and the lobby state (9: the game starts).
    void (*lobbyStartStep)() = nullptr;
    void (*flushLobbyCommands)() = nullptr;
    void (*markLobbyChanged)() = nullptr;
    void (*lobbyStartTick)() = nullptr;
    uint32_t (*lobbyState)() = nullptr; // empty: 0
    // The briefing room: whether a player announced it is ready.
    bool (*isPlayerReady)(uint32_t netPlayer) = nullptr; // empty: false
    // The minimap's sync values: the XOR of the visibility masks of the units
    // it considered and the number of unit dots it drew.
    void (*minimapSyncValues)(uint32_t& visibilityXor, uint32_t& dotCount) = nullptr;
    bool (*isCloseAllScreenSelected)() = nullptr; // empty: false
    void (*cancelTargeting)() = nullptr;
    void (*showNetworkText)(uint32_t stringId, const char* playerName) = nullptr;
    void (*showNetError)(uint32_t code, uint32_t messageId) = nullptr;
    bool (*isLowestActivePlayer)() = nullptr;                // empty: true
    bool (*isUnitVisibleToLocal)(uint16_t unitId) = nullptr; // empty: true
    // The computer players' three steps of the match start. First, before
    // the match's tables load: their records, guards, regions, script images
    // and towns, and the frame counters; null when they are set up, else the
    // message saying which script image was refused. Then, once the
    // simulation's tables are installed and before any unit is made: their
    // entries in those tables (the unit and order hooks) and the strength
    // table. Last, once the start units stand: for a new game the regions
    // cut to the map and the base locations, and the melee scripts. Empty:
    // no computer players run.
    const char* (*initComputerPlayers)(bool loadedGame) = nullptr;
    void (*installComputerPlayers)() = nullptr;
    void (*startComputerPlayers)(bool loadedGame, bool expansion) = nullptr;
    void (*centerViewOnGroup)(uint8_t group) = nullptr;

    // Replay playback: the next frame's blocks (its frame number, -1 at the
    // end of the log), the clock display, the pause at the end frame.
    int32_t (*nextReplayFrame)(ReplayFrameBlocks& blocks) = nullptr;
    bool (*isReplayPaused)() = nullptr;
    void (*updateReplayClock)() = nullptr;
    void (*pauseReplayAtEnd)() = nullptr;

    // The console (it sits above the match): the main string table read
    // while the match is set up, the console built once the selections are
    // reset and torn down at the match end. Empty: no console.
    void (*loadStatTxt)() = nullptr;
    void (*initConsole)() = nullptr;
    void (*destroyConsole)() = nullptr;
};

// The table in use, and the setter that installs a whole one and returns
// the one it replaced.
const MatchHooks& MatchHooksInUse();
MatchHooks SetMatchHooks(const MatchHooks& hooks);

// Calls a hook when it is filled in.
template <typename Fn, typename... Args>
inline void CallHook(Fn hook, Args... args) {
    if (hook)
        hook(args...);
}
// Asks a query hook, or gives `fallback` when it is empty.
template <typename Fn, typename... Args>
inline bool AskHook(Fn hook, bool fallback, Args... args) {
    return hook ? hook(args...) : fallback;
}
