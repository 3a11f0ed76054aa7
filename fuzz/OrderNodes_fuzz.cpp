// Feeds arbitrary bytes to the saved order-node block as a saved game would
// (the free list's two ends first, then the block, zero-padded), then queues
// every free node on one unit and removes them again: loading must refuse or
// take any input, and an accepted pool must hand out exactly the nodes its
// free list names.
// FUZZ_SECONDS=20
#include "objects/CUnit.h"
#include "orders/OrderQueue.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> input(8 + kOrderNodeBlockBytes, 0);
    std::memcpy(input.data(), data, size < input.size() ? size : input.size());
    const auto le32 = [&input](size_t at) {
        return uint32_t(input[at] | input[at + 1] << 8 | input[at + 2] << 16 | uint32_t(input[at + 3]) << 24);
    };
    InitOrderNodes();
    if (!ReadOrderNodeBlock(input.data() + 8, le32(0), le32(4)))
        return 0;
    const int32_t inUse = OrderNodesInUse;
    CUnit holder;
    int32_t queued = 0;
    while (InsertBareOrderAfter(1, nullptr, &holder))
        ++queued;
    if (inUse + queued != int32_t(kOrderNodeCount))
        std::abort();
    RemoveAllQueuedOrders(&holder);
    if (OrderNodesInUse != inUse)
        std::abort();
    return 0;
}
