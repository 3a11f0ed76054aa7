// Runs arbitrary bytes as AI script images: the first two bytes choose where
// the main image ends and the expansion image begins. An image the load
// check takes must run every script it names for 40 frames without reading
// outside it, crashing or hanging.
// FUZZ_SECONDS=20
#include "ai/AiFrame.h"
#include "ai/AiHooks.h"
#include "ai/AiScriptImage.h"
#include "ai/AiScripts.h"
#include "kavel/core/KByteStream.h"
#include "state/GameRandom.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kFrames = 40;

// Starts a thread for every id of an image, for players 0..7 in turn.
void StartEvery(bool expansion) {
    const std::span<const uint8_t> image = AiScriptImage(expansion);
    const uint32_t entryBytes = expansion ? kAiExpansionEntryBytes : kAiMainEntryBytes;
    KByteReader reader(image.data(), image.size());
    uint32_t table = 0;
    reader.ReadU32(table);
    for (uint32_t at = table, player = 0; reader.Seek(at); at += entryBytes, ++player) {
        uint32_t id = 0, offset = 0;
        if (!reader.ReadU32(id) || id == 0 || !reader.ReadU32(offset))
            return;
        const AiArea area{0, 0, 64, 64};
        StartAiScript(&area, uint8_t(player & 7), offset, expansion);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const size_t split = std::min<size_t>(size - 2, size_t(data[0] | data[1] << 8));
    std::vector<uint8_t> main(data + 2, data + 2 + split), expansion(data + 2 + split, data + size);
    std::string error;
    if (!SetAiScriptImages(std::move(main), std::move(expansion), error))
        return 0;
    AiHooks hooks;
    hooks.playerSlotType = [](uint8_t) { return uint8_t(1); };
    hooks.unitCount = [](uint16_t type, bool, uint8_t) { return uint32_t(type & 3); };
    hooks.elapsedGameTime = [] { return uint32_t(GameRandomSeed & 0xFFFF); };
    const KScopedHooks<AiHooks> scoped(SetAiHooks, hooks);
    ResetAiFrameCounters();
    AiScriptReturnSlot = 0;
    ResetGameRandom(uint32_t(size));
    StartEvery(false);
    StartEvery(true);
    const ScopedGameRandom random;
    for (uint32_t frame = 0; frame < kFrames; ++frame)
        AiFrame();
    FreeAiScripts();
    InitAiScriptThreadPool();
    return 0;
}
