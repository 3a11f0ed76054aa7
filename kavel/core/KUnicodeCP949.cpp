// Code page 949 tables, expanded from the published mapping (kept as runs of
// assigned codes and their UTF-16 values) the first time they are needed.
#include "kavel/core/KUnicodeCP949.h"
#include "host/HostThread.h"
#include "kavel/core/KMem.h"

#include <atomic>
#include <iterator>

namespace {

// A run covers the codes first to first + count - 1. Its values sit in kCp949Values straight after
// those of the runs before it, so both arrays must keep the same order.
struct CodeRun {
    uint16_t first;
    uint16_t count;
};

#include "kavel/core/KUnicodeCP949Data.inc"

// One entry for each 16-bit value, so a uint16_t can index either table without a range check.
constexpr uint32_t kTableEntries = 65536;
constexpr uint32_t kTableBytes = kTableEntries * sizeof(uint16_t);
constexpr uint16_t kUnassigned = 0xFFFD;

enum State : uint32_t { kEmpty, kBuilding, kReady };

std::atomic<uint32_t> gState{kEmpty};
uint16_t* gForward = nullptr;
uint16_t* gReverse = nullptr;

void FillForward(uint16_t* forward) {
    for (uint32_t i = 0; i < kTableEntries; ++i)
        forward[i] = i < 0x80 ? uint16_t(i) : kUnassigned;
    // Runs on across all runs: after a first run of 3 codes, the second starts at value 3.
    uint32_t next = 0;
    for (const CodeRun& run : kCp949Runs)
        for (uint32_t k = 0; k < run.count; ++k)
            forward[run.first + k] = kCp949Values[next++];
}

// reverse[forward[i]] = i over the assigned codes; a later code wins.
void FillReverse(const uint16_t* forward, uint16_t* reverse) {
    for (uint32_t i = 0; i < kTableEntries; ++i)
        reverse[i] = 0;
    for (uint32_t i = 0; i < 0x80; ++i)
        reverse[forward[i]] = uint16_t(i);
    // Walks only assigned codes, so the filler 0xFFFD in unassigned forward entries never puts a
    // code into the reverse table.
    for (const CodeRun& run : kCp949Runs)
        for (uint32_t k = 0; k < run.count; ++k)
            reverse[forward[run.first + k]] = uint16_t(run.first + k);
}

bool Build() {
    gForward = static_cast<uint16_t*>(KMEM_ALLOC(kTableBytes, 0));
    gReverse = static_cast<uint16_t*>(KMEM_ALLOC(kTableBytes, 0));
    // Either allocation may have succeeded alone; the free function skips the null one.
    if (!gForward || !gReverse) {
        KUniCp949FreeTables();
        return false;
    }
    FillForward(gForward);
    FillReverse(gForward, gReverse);
    return true;
}

constexpr uint32_t RunTotal() {
    uint32_t total = 0;
    for (const CodeRun& run : kCp949Runs)
        total += run.count;
    return total;
}
// FillForward reads the values without a bounds check, so too few would make it read past the
// array.
static_assert(RunTotal() == std::size(kCp949Values), "every assigned code has its value");

} // namespace

KUniCp949Tables KUniCp949GetTables() {
    for (;;) {
        uint32_t state = gState.load(std::memory_order_acquire);
        if (state == kReady)
            return {gForward, gReverse};
        // Only the thread that moves kEmpty to kBuilding builds; a loser falls through to the
        // sleep.
        if (state == kEmpty && gState.compare_exchange_strong(state, kBuilding, std::memory_order_acq_rel)) {
            const bool built = Build();
            // The release store pairs with the acquire load above, so whoever sees kReady also
            // sees the filled tables. After a failure kEmpty lets a later call try again.
            gState.store(built ? kReady : kEmpty, std::memory_order_release);
            if (!built)
                return {nullptr, nullptr};
            continue;
        }
        // Another thread is building: give up the time slice until it is done.
        host::Sleep(0);
    }
}

void KUniCp949FreeTables() {
    if (gForward)
        KMEM_FREE(gForward);
    if (gReverse)
        KMEM_FREE(gReverse);
    gForward = nullptr;
    gReverse = nullptr;
    // During a failed build the state is kBuilding and stays so here; KUniCp949GetTables resets it
    // itself.
    if (gState.load() == kReady)
        gState.store(kEmpty);
}
