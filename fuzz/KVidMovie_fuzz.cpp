// Feeds arbitrary bytes to video playback as a movie in memory, drawn into a
// caller's buffer with doubling: whatever opens must play to its end (or be
// refused) without writing outside the buffer.
// FUZZ_SECONDS=30
#include "kavel/graphics/KVid.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20))
        return 0;
    constexpr int32_t kWidth = 96, kHeight = 72;
    std::vector<uint8_t> buffer(size_t(kWidth) * kHeight); // exactly its size: a write past it is caught
    const KVIDSIZE bufferSize{kWidth, kHeight};
    const RECT rect{8, 4, 90, 70};
    HKVIDEO video = nullptr;
    if (!KVidPlayBeginFromMemory(data, uint32_t(size), buffer.data(), &rect, &bufferSize, nullptr,
                                 KVID_TO_BUFFER | KVID_DOUBLE | KVID_FILL_ROWS | KVID_SMOOTH | KVID_NO_SOUND,
                                 &video))
        return 0;
    for (int frame = 0; frame < 300 && KVidPlayContinueSingle(video, 1, nullptr); ++frame) {
    }
    KVidPlayEnd(video);
    return 0;
}
