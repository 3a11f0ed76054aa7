// The kind of match, its seed and the per-match reset of the match module.
#include "match/MatchStart.h"
#include "kavel/net/KNet.h"
#include "match/GameLoop.h"
#include "match/TurnBuffer.h"
#include "match/TurnPipeline.h"
#include "state/GameRandom.h"

#include <algorithm>

uint32_t SessionSeed = 0;
uint8_t GameSettingsSpeed = 4;

namespace {

constexpr uint32_t kMinTurnSize = 128;
constexpr uint32_t kMinTurnLatency = 2;
constexpr uint32_t kMaxTurnLatency = 8;

void TakeProviderTurnSettings() {
    NETCAPS caps{};
    caps.size = sizeof(caps);
    if (!KNetGetProviderCaps(&caps))
        return;
    MaxTurnSize = std::clamp(caps.maxMessageSize, kMinTurnSize, kTurnBufferCapacity);
    TurnLatency = MultiplayerGame ? std::clamp(caps.turnsInTransit, kMinTurnLatency, kMaxTurnLatency) : 1;
}

} // namespace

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
