// Feeds arbitrary bytes to video playback as a movie in memory, drawn into a
// caller's buffer with doubling: whatever opens must play to its end (or be
// refused) without writing outside the buffer.
// FUZZ_SECONDS=30
#include "kavel/graphics/KVid.h"

#include <cstdlib>
#include <vector>

namespace {

// Limits that keep an input cheap: a movie's later frames take the paths its
// first ones took. Smoothing draws through a blend table that a palette
// change rebuilds by a search over the whole palette for every pair of
// colours, which costs as much as hundreds of inputs: here the smoothing
// inputs (one in eight, chosen by length so that the mutations of one input
// try both ways) keep the palette and draw through the table as it is. The
// table's builder reads nothing but the 256 colours; its tests cover it.
constexpr size_t kMaxInput = 256 * 1024;
constexpr int kMaxFrames = 24;
// A movie may declare up to 4096 x 4096 pixels, whose frames alone cost more
// than a thousand small inputs to clear; the paths are the same at any size.
constexpr uint32_t kMaxSide = 256;

uint32_t HeaderWord(const uint8_t* data, size_t size, size_t at) {
    if (at + 4 > size)
        return 0;
    return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
           uint32_t(data[at + 3]) << 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > kMaxInput || HeaderWord(data, size, 4) > kMaxSide ||
        HeaderWord(data, size, 8) > kMaxSide)
        return 0;
    constexpr int32_t kWidth = 96, kHeight = 72;
    std::vector<uint8_t> buffer(size_t(kWidth) * kHeight); // exactly its size: a write past it is caught
    const KVIDSIZE bufferSize{kWidth, kHeight};
    const RECT rect{8, 4, 90, 70};
    const uint32_t flags = size % 8 == 0 ? KVID_SMOOTH | KVID_KEEP_PALETTE : 0;
    HKVIDEO video = nullptr;
    if (!KVidPlayBeginFromMemory(data, uint32_t(size), buffer.data(), &rect, &bufferSize, nullptr,
                                 KVID_TO_BUFFER | KVID_DOUBLE | KVID_FILL_ROWS | flags | KVID_NO_SOUND,
                                 &video))
        return 0;
    for (int frame = 0; frame < kMaxFrames && KVidPlayContinueSingle(video, 1, nullptr); ++frame) {
    }
    KVidPlayEnd(video);
    return 0;
}
