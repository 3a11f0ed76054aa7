// Writes seed saved order-node blocks (free-list ends, then the block) for the
// fuzz target: an empty pool, and pools with queues of a few units.
#include "fuzz/FuzzSeeds.h"
#include "objects/CUnit.h"
#include "orders/OrderQueue.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Seed(uint32_t queueLength) {
    InitOrderNodes();
    CUnit a;
    CUnit b;
    for (uint32_t i = 0; i < queueLength; ++i) {
        InsertBareOrderAfter(uint8_t(1 + i), nullptr, &a);
        InsertOrderAfterAtPoint(uint8_t(2 + i), nullptr, &b, int16_t(i), int16_t(2 * i));
    }
    std::vector<uint8_t> bytes(8 + kOrderNodeBlockBytes, 0);
    const uint32_t ends[2] = {OrderNodeToIndex(OrderNodeFreeList.head),
                              OrderNodeToIndex(OrderNodeFreeList.tail)};
    for (int e = 0; e < 2; ++e)
        for (int i = 0; i < 4; ++i)
            bytes[4 * e + i] = uint8_t(ends[e] >> (8 * i));
    WriteOrderNodeBlock(bytes.data() + 8);
    RemoveAllQueuedOrders(&a);
    RemoveAllQueuedOrders(&b);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: OrderNodes_fuzz_seed FOLDER\n");
        return 2;
    }
    const std::string seeds[] = {Seed(0), Seed(3), Seed(12)};
    return WriteSeeds(argv[1], seeds);
}
