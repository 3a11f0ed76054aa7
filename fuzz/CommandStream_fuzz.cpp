// A received turn of arbitrary bytes through the command runner, live and
// during replay playback: every command handed to an executor or the recorder
// must lie inside the turn, and the runner must end.
// FUZZ_SECONDS=20
#include "match/CommandStream.h"
#include "match/MatchStart.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

const uint8_t* TurnBegin = nullptr;
const uint8_t* TurnEnd = nullptr;

void Check(const uint8_t* command, uint32_t length) {
    if (command < TurnBegin || command + length > TurnEnd || length == 0)
        std::abort();
    uint8_t sum = 0;
    for (uint32_t i = 0; i < length; ++i)
        sum ^= command[i];
    (void)sum;
}

void Recorder(const uint8_t* command, uint32_t length, uint32_t) {
    Check(command, length);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 4096)
        return 0;
    static const bool installed = [] {
        for (uint32_t code = 0; code < kCommandCodeCount; ++code)
            SetCommandExecutor(uint8_t(code), Check);
        AppendReplayCommandHook = Recorder;
        return true;
    }();
    (void)installed;
    // A private copy, so reads past the turn hit the sanitizer's red zone.
    const std::vector<uint8_t> turn(data + 1, data + size);
    TurnBegin = turn.data();
    TurnEnd = turn.data() + turn.size();
    ReplayPlayback = data[0] & 1;
    const int32_t result = RunCommandStream(turn.data(), uint32_t(turn.size()), data[0] & 2);
    if (result > int32_t(turn.size()))
        std::abort();
    ReplayPlayback = false;
    return 0;
}
