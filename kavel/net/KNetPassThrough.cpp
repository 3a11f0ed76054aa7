// Online-service pass-through operations: the game's channel text, the
// game's result, "/" commands for the server, the game report and the league
// id. The online-service provider does the work in its optional slots.
#include "host/HostThread.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KStr.h"
#include "kavel/net/KNetGame.h"
#include "kavel/net/KNetInternal.h"

#include <vector>

namespace {

// Returns 0 so that a caller can record the error and leave in one statement.
uint32_t Fail(uint32_t code) {
    KErrSetLastError(code);
    return 0;
}

// The provider's answer: its result, or 31 when it refused.
uint32_t Answer(uint32_t result) {
    // A refusal replaces whatever last error the provider itself had set.
    return result ? result : Fail(KERR_NET_PROVIDER_FAILED);
}

} // namespace

uint32_t KNetSendGameChannelText(const char* text) {
    if (!text || !text[0])
        return Fail(KERR_INVALID_PARAMETER);
    // Held until return, so the provider is called with the lock taken and the game name cannot
    // change under it.
    host::LockGuard guard(KNetLock());
    KNetContext& net = KNetState();
    if (!net.bound)
        return Fail(KERR_NET_NO_PROVIDER);
    // Must come before the local player's record is dereferenced below.
    if (KNetLocalSlot() == KNET_NO_SLOT)
        return Fail(KERR_NET_NOT_IN_GAME);
    char channel[160];
    // The escapes yield a 9-character prefix: a game named "Duel" gives \\.\game\Duel. The buffer
    // leaves 150 characters for the name.
    KStrPrintf(channel, sizeof(channel), "\\\\.\\game\\%s", net.game.name);
    // Returned without Answer, so a 0 here does not set KERR_NET_PROVIDER_FAILED.
    return net.table.SendChannelText(channel, KNetGetLocalPlayer()->name, "", "", text);
}

uint32_t KNetReportGameResult(uint32_t firstSlot, uint32_t count, const uint32_t* results, uint32_t value1,
                              uint32_t value2) {
    if (count == 0 || !results)
        return Fail(KERR_INVALID_PARAMETER);
    host::LockGuard guard(KNetLock());
    KNetContext& net = KNetState();
    if (!net.bound)
        return Fail(KERR_NET_NO_PROVIDER);
    // Unlike the other operations, a provider without this slot counts as success.
    if (!net.table.ReportGameResult)
        return 1;
    // Runs parallel to results; a slot outside playerNames keeps its null entry.
    std::vector<const char*> names(count, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        // The 64-bit sum cannot wrap: firstSlot 4294967295 with i = 1 gives 4294967296, which
        // fails the range check, instead of slot 0.
        const uint64_t slot = uint64_t(firstSlot) + i;
        if (slot < net.playerNames.size())
            names[i] = net.playerNames[slot].data();
    }
    // The provider's result is dropped, so the caller gets 1 either way.
    net.table.ReportGameResult(net.game.gameData, count, names.data(), results, value1, value2);
    return 1;
}

uint32_t KNetSendServerCommand(const char* command, KNetServerReply reply) {
    // An empty command is refused here too, since its first character is NUL.
    if (!command || command[0] != '/')
        return Fail(KERR_INVALID_PARAMETER);
    host::LockGuard guard(KNetLock());
    const KNetContext& net = KNetState();
    if (!net.bound || !net.table.ServerCommand)
        return Fail(KERR_NET_NO_PROVIDER);
    return Answer(net.table.ServerCommand(command, reply));
}

uint32_t KNetProviderReportGame(const char* replayPath, uint32_t gameId, const char* resultText) {
    if (!replayPath || !*replayPath)
        return Fail(KERR_INVALID_PARAMETER);
    host::LockGuard guard(KNetLock());
    const KNetContext& net = KNetState();
    if (!net.bound || !net.table.ReportGame)
        return Fail(KERR_NET_NO_PROVIDER);
    // resultText is passed on unchecked, so a null reaches the provider.
    return Answer(net.table.ReportGame(replayPath, gameId, resultText));
}

uint32_t KNetProviderGetLeagueId(uint32_t* leagueId) {
    if (!leagueId)
        return Fail(KERR_INVALID_PARAMETER);
    host::LockGuard guard(KNetLock());
    const KNetContext& net = KNetState();
    if (!net.bound || !net.table.GetLeagueId)
        return Fail(KERR_NET_NO_PROVIDER);
    return Answer(net.table.GetLeagueId(leagueId));
}
