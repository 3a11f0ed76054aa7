// Memory heaps and tagged blocks: one heap per call site (or per explicit id)
// in reserved virtual memory, an eight-byte header with a check value before
// every block, size-class free lists, guard words, fill bytes, large blocks
// in pages of their own, and leak reports that name the call site.
#include "kavel/core/KMem.h"
#include "host/HostAssert.h"
#include "host/HostSystem.h"
#include "host/HostThread.h"
#include "kavel/core/KCore.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KStr.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#define KMEM_LEAK_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KMEM_LEAK_SANITIZER 1
#endif
#endif
#if defined(KMEM_LEAK_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

constexpr uint16_t kCheckValue = 0x6F6D;
constexpr uint16_t kGuardWord = 0x12B1;
constexpr uint8_t kNewFill = 0xEE;
constexpr uint8_t kFreedFill = 0xDD;

constexpr uint32_t kHeaderSize = 8;
constexpr uint32_t kGuardSize = 2;
constexpr uint32_t kLargeRequest = 65160;  // requests from here on get pages of their own
constexpr uint32_t kLargestBlock = 0xFFF8; // the largest multiple of 8 a u16 size holds
constexpr uint32_t kStubSize = 16;         // header and the pointer to the large data
constexpr uint32_t kSplitMinimum = 16;     // smaller leftovers stay in the block as padding
constexpr uint32_t kClassCount = 9;        // 32-byte classes 0..7, then everything from 256
constexpr uint32_t kLargeClass = kClassCount - 1;
// Within classes 0..7 each block size (a multiple of 8) has a list of its
// own, so that the best fit of a class is found without walking; the last
// list holds the blocks of 256 bytes and more.
constexpr uint32_t kListCount = 256 / 8 + 1;
constexpr uint32_t kLargeList = kListCount - 1;
constexpr uint32_t kMergeThreshold = 3;

constexpr uint32_t kSlotCount = 256;
constexpr uint32_t kFirstReservation = 64 * 1024;
constexpr uint32_t kFirstCommit = 4096;
constexpr uint32_t kLargestReservation = 256u << 20;
constexpr uint32_t kLargeUnit = 64 * 1024;
constexpr uint32_t kExplicitKeyBit = 0x80000000;
constexpr uint32_t kMaxNameLength = 259;
constexpr uint32_t kHeapIndexCount = 65536; // index 0 is never used

enum : uint8_t {
    kBlockGuard = 0x01,
    kBlockFree = 0x02,
    kBlockLarge = 0x04,     // a stub; the data lives in pages of its own
    kBlockLargeData = 0x08, // the header in front of a large block's data
    kBlockFrontFree = 0x10, // the block in front of this one is free
    kBlockNeverLeak = 0x40,
    kBlockKeep = 0x80,
};
// Flags read in place of a missing neighbour's.
constexpr uint8_t kNoFlags = 0;

// The eight bytes in front of every pointer the module hands out. The heap
// field is the index of the heap record in gHeaps, which the 64-bit build
// uses in place of the high half of the record's address.
struct KMemBlockHeader {
    uint16_t size; // the whole block; for large data: its region in 64 KiB units
    uint8_t padding;
    uint8_t flags;
    uint16_t heap;
    uint16_t check;
};
static_assert(sizeof(KMemBlockHeader) == kHeaderSize);

// In front of a large block's data.
struct KMemLargeHeader {
    uint32_t requested;
    uint32_t unused;
    KMemBlockHeader* stub;
    KMemBlockHeader header;
};
static_assert(sizeof(KMemLargeHeader) == 24);
constexpr uint32_t kLargeOverhead = kStubSize + sizeof(KMemLargeHeader);

// One heap: this record sits at the start of the heap's reservation, the
// caller's name follows it, then the blocks, one after another up to `top`.
struct KMemHeapRecord {
    KMemHeapRecord* next;
    uint32_t key;
    uint32_t slot;
    uint32_t tag; // heap index in the low half, the check value in the high half
    uint32_t current;
    uint32_t liveBlocks;
    uint32_t bytesInUse;
    uint8_t* first;
    uint8_t* top;
    uint32_t neighbourCount; // frees that left two free blocks side by side
    uint32_t commitStep;
    uint32_t committed;
    uint32_t reserved;
    uint32_t largeBytes;
    uint64_t listMask; // bit n set when lists[n] is not empty
    KMemBlockHeader* lists[kListCount];
    int32_t line;
    uint32_t hasName;
};

// The slot lock: re-entrant (a report shown under it may allocate again on
// the same thread), held only for a few hundred instructions on the hot path.
// Taking it free costs one atomic compare-exchange and leaving it a plain store,
// about a third of a general-purpose mutex; a waiter spins briefly, then
// yields, then sleeps.
class SlotLock {
  public:
    void Enter() {
        const uintptr_t self = Self();
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++depth_;
            return;
        }
        uintptr_t expected = 0;
        if (!owner_.compare_exchange_strong(expected, self, std::memory_order_acquire,
                                            std::memory_order_relaxed))
            Wait(self);
    }
    // Takes the lock only when no thread holds it.
    bool TryEnter() {
        uintptr_t expected = 0;
        return owner_.compare_exchange_strong(expected, Self(), std::memory_order_acquire,
                                              std::memory_order_relaxed);
    }
    void Leave() {
        if (depth_ > 0) {
            --depth_;
            return;
        }
        owner_.store(0, std::memory_order_release);
    }

  private:
    static void Pause() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    static uintptr_t Self() {
        static constinit thread_local char tag = 0;
        return reinterpret_cast<uintptr_t>(&tag);
    }
    void Wait(uintptr_t self) {
        for (uint32_t round = 0;; ++round) {
            uintptr_t expected = 0;
            if (owner_.load(std::memory_order_relaxed) == 0 &&
                owner_.compare_exchange_weak(expected, self, std::memory_order_acquire,
                                             std::memory_order_relaxed))
                return;
            if (round < 64)
                Pause();
            else if (round < 1024)
                std::this_thread::yield();
            else
                host::Sleep(1);
        }
    }

    std::atomic<uintptr_t> owner_{0};
    uint32_t depth_ = 0;
};

class SlotLockGuard {
  public:
    explicit SlotLockGuard(SlotLock& lock) : lock_(lock) { lock_.Enter(); }
    ~SlotLockGuard() { lock_.Leave(); }
    SlotLockGuard(const SlotLockGuard&) = delete;
    SlotLockGuard& operator=(const SlotLockGuard&) = delete;

  private:
    SlotLock& lock_;
};

struct alignas(64) Slot {
    SlotLock lock;
    KMemHeapRecord* chain = nullptr;
    std::atomic<uint32_t> allocations{0};
    std::atomic<uint32_t> frees{0};
};

// Constant-initialised and never destroyed: modules allocate from their own
// static initialisers and may still free from their destructors at exit.
union SlotTable {
    constexpr SlotTable() : slots{} {}
    ~SlotTable() {}
    Slot slots[kSlotCount];
};
constinit SlotTable gSlotTable;

// The module is up from process load, so that static initialisers of other
// modules may allocate; KMemInitialize reads the switches, KMemDestroy ends it.
constinit std::atomic<bool> gInitialised{true};
constinit std::atomic<bool> gSwitchesLoaded{false};
constinit std::atomic<uint8_t> gSlotHasEmpty[kSlotCount]{};
constinit std::atomic<KMemHeapRecord*> gPendingEmpty{nullptr};
constinit std::atomic<uint32_t> gNextHeapId{kExplicitKeyBit};
constinit std::atomic<KMemHeapRecord*> gHeaps[kHeapIndexCount]{};
constinit std::atomic<uint32_t> gHeapHint{1};
constinit std::atomic<uint32_t> gPageSize{0};

// The switches as the bits of KMemSetDebugFlags, all off at load.
constinit std::atomic<uint32_t> gSwitches{0};
constinit std::atomic<uint32_t> gDebugErrorOutput{0};

// The caller-key cache spares the hash for repeated calls from one place. It
// is kept per thread, so threads on different call sites neither evict each
// other nor read a half-written entry of another thread, and it holds 256
// places (four for each hash of name pointer and line), so that code
// alternating between a few call sites still finds its keys. Only names in
// the program's read-only image (string literals such as __FILE__) are
// cached: their bytes never change, so a hit on pointer and line is proof of
// the name. A name in a buffer the caller may rewrite is hashed every time.
struct KeyCache {
    const char* name;
    int32_t line;
    uint32_t key;
};
constexpr uint32_t kKeyCacheBits = 6; // 64 sets of four places
constexpr uint32_t kKeyCacheWays = 4;
constinit thread_local KeyCache tKeyCache[1u << kKeyCacheBits][kKeyCacheWays]{};

KeyCache* CacheSet(const char* name, int32_t line) {
    const uint64_t mix = (uint64_t(reinterpret_cast<uintptr_t>(name)) ^ (uint64_t(uint32_t(line)) << 32)) *
                         0x9E3779B97F4A7C15ull;
    return tKeyCache[mix >> (64 - kKeyCacheBits)];
}

bool On(const std::atomic<uint32_t>& value) {
    return value.load(std::memory_order_relaxed) != 0;
}
bool SwitchOn(uint32_t bit) {
    return (gSwitches.load(std::memory_order_relaxed) & bit) != 0;
}
bool Initialised() {
    return gInitialised.load(std::memory_order_relaxed);
}
Slot& SlotAt(uint32_t index) {
    return gSlotTable.slots[index & 0xFF];
}

// ---- reports ----

[[noreturn]] void Fatal(uint32_t code, const char* name, int32_t line) {
    // A report that itself runs out of memory ends the process at once.
    static constinit thread_local bool reporting = false;
    if (!reporting) {
        reporting = true;
        KErrDisplayError(code, name, line, nullptr, 0, 1);
    }
    host::ExitProcess(1);
}

// Misuse is stored as last error and shown only when the Report switch is on.
void Misuse(uint32_t code, const char* name, int32_t line) {
    KErrSetLastError(code);
    if (SwitchOn(KMEM_DEBUG_REPORT))
        KErrDisplayError(code, name, line, nullptr, 1, 1);
}

// ---- raw memory ----

size_t AlignUp(size_t value, size_t alignment) {
    return (value + alignment - 1) & ~(alignment - 1);
}

size_t PageSize() {
    uint32_t size = gPageSize.load(std::memory_order_relaxed);
    if (size == 0) {
        size = 1;
        while (size < host::PageSize())
            size <<= 1;
        gPageSize.store(size, std::memory_order_relaxed);
    }
    return size;
}

// Our regions hold pointers to blocks of the system allocator; the leak
// checker must look into them.
void WatchRegion([[maybe_unused]] void* base, [[maybe_unused]] size_t size) {
#if defined(KMEM_LEAK_SANITIZER)
    __lsan_register_root_region(base, size);
#endif
}
void UnwatchRegion([[maybe_unused]] void* base, [[maybe_unused]] size_t size) {
#if defined(KMEM_LEAK_SANITIZER)
    __lsan_unregister_root_region(base, size);
#endif
}

// ---- blocks ----

uint8_t* Bytes(void* p) {
    return static_cast<uint8_t*>(p);
}
KMemBlockHeader* BlockAt(uint8_t* p) {
    return reinterpret_cast<KMemBlockHeader*>(p);
}
// The header in front of a caller's pointer. Protected large data may start
// at any address, so caller pointers are read through copies.
// The fields of a block's header that stay fixed while the block is in use.
// Only these are read before the heap's lock is held: under it, other threads
// change the header's flags when they free or take a neighbouring block.
struct FixedHeaderFields {
    uint16_t heap;
    uint16_t check;
};
FixedHeaderFields ReadFixedHeaderFields(const void* data) {
    const uint8_t* header = static_cast<const uint8_t*>(data) - sizeof(KMemBlockHeader);
    FixedHeaderFields fields;
    std::memcpy(&fields.heap, header + offsetof(KMemBlockHeader, heap), sizeof(fields.heap));
    std::memcpy(&fields.check, header + offsetof(KMemBlockHeader, check), sizeof(fields.check));
    return fields;
}
uint8_t* DataOf(KMemBlockHeader* block) {
    return Bytes(block + 1);
}
KMemLargeHeader ReadLargeHeader(const void* data) {
    KMemLargeHeader large;
    std::memcpy(&large, static_cast<const uint8_t*>(data) - sizeof(large), sizeof(large));
    return large;
}
void WriteLargeHeader(void* data, const KMemLargeHeader& large) {
    std::memcpy(static_cast<uint8_t*>(data) - sizeof(large), &large, sizeof(large));
}
// A free block keeps its list link right after its header.
KMemBlockHeader*& FreeLink(KMemBlockHeader* block) {
    return *reinterpret_cast<KMemBlockHeader**>(block + 1);
}
// A stub keeps the address of its large data right after its header.
void*& StubData(KMemBlockHeader* stub) {
    return *reinterpret_cast<void**>(stub + 1);
}
uint32_t GuardBytes(const KMemBlockHeader* block) {
    return (block->flags & kBlockGuard) ? kGuardSize : 0;
}
uint32_t SmallDataSize(const KMemBlockHeader* block) {
    return block->size - kHeaderSize - block->padding - GuardBytes(block);
}
uint32_t ClassOf(uint32_t blockSize) {
    return blockSize < 256 ? blockSize / 32 : kLargeClass;
}
uint32_t ListOf(uint32_t blockSize) {
    return blockSize < 256 ? blockSize / 8 : kLargeList;
}
// The lists of a class, as bits of the list mask.
uint64_t ClassLists(uint32_t sizeClass) {
    return sizeClass == kLargeClass ? uint64_t(1) << kLargeList : uint64_t(0xF) << (4 * sizeClass);
}
void WriteGuard(uint8_t* data, uint32_t dataSize) {
    std::memcpy(data + dataSize, &kGuardWord, sizeof(kGuardWord));
}
bool GuardIntact(KMemBlockHeader* block) {
    if (!(block->flags & kBlockGuard))
        return true;
    uint16_t word;
    std::memcpy(&word, DataOf(block) + SmallDataSize(block), sizeof(word));
    return word == kGuardWord;
}
// The header is written with one store, so that reading it back in one load
// is not held up waiting for several partial stores.
// The tag word is laid out as the header's last four bytes (heap index, then
// check value) on a little-endian machine.
static_assert(std::endian::native == std::endian::little);
void PutHeader(KMemBlockHeader* block, uint32_t size, uint32_t padding, uint32_t flags, uint32_t tag) {
    const uint64_t header = uint64_t(size & 0xFFFF) | (uint64_t(padding & 0xFF) << 16) |
                            (uint64_t(flags & 0xFF) << 24) | (uint64_t(tag) << 32);
    std::memcpy(static_cast<void*>(block), &header, sizeof(header));
}
void StampHeader(KMemBlockHeader* block, uint32_t tag) {
    block->heap = uint16_t(tag & 0xFFFF);
    block->check = uint16_t(tag >> 16);
}

struct BlockPlan {
    uint32_t size;
    bool guard;
    bool large;
};

// Rounded block size of a request, following the switches of this moment.
[[gnu::always_inline]] inline BlockPlan PlanBlock(uint32_t dataSize) {
    const uint32_t switches = gSwitches.load(std::memory_order_relaxed);
    if (dataSize >= kLargeRequest || (switches & KMEM_DEBUG_PROTECT))
        return {kStubSize, false, true};
    const bool guard = switches & KMEM_DEBUG_MEMORY;
    const uint32_t raw = dataSize + kHeaderSize + (guard ? kGuardSize : 0);
    return {uint32_t(AlignUp(raw, 8)), guard, false};
}

// ---- heap records ----

uint8_t* BaseOf(KMemHeapRecord& heap) {
    return reinterpret_cast<uint8_t*>(&heap);
}
const char* NameOf(KMemHeapRecord& heap) {
    return heap.hasName ? reinterpret_cast<const char*>(&heap + 1) : nullptr;
}
uint16_t IndexOf(const KMemHeapRecord& heap) {
    return uint16_t(heap.tag & 0xFFFF);
}

uint16_t AcquireHeapIndex(KMemHeapRecord* heap) {
    const uint32_t start = gHeapHint.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < kHeapIndexCount - 1; ++i) {
        const uint32_t index = (start - 1 + i) % (kHeapIndexCount - 1) + 1;
        KMemHeapRecord* expected = nullptr;
        if (gHeaps[index].compare_exchange_strong(expected, heap, std::memory_order_acq_rel)) {
            gHeapHint.store(index % (kHeapIndexCount - 1) + 1, std::memory_order_relaxed);
            return uint16_t(index);
        }
    }
    return 0;
}

// Records at the start of page-aligned regions would all fall into the same
// few sets of the processor's caches, so that a thread using many call sites
// keeps evicting their busiest lines. Each record therefore starts at a
// cache-line offset of its own within the first page of its mapping, which is
// one page longer than the heap's reservation; the reservation, the committed
// size and the commits still count from the record's start.
constexpr uint32_t kCacheLine = 64;
constexpr uint32_t kColourStride = 7; // lines: records six lines long barely overlap
constinit std::atomic<uint32_t> gNextColour{0};

size_t MappingSize(uint32_t reservation) {
    return reservation + PageSize();
}
uint8_t* MappingOf(KMemHeapRecord* heap) {
    return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(heap) & ~uintptr_t(PageSize() - 1));
}
// Makes the pages holding the bytes from `from` up to `to` accessible.
bool CommitRange(uint8_t* from, uint8_t* to) {
    const uintptr_t page = PageSize();
    const uintptr_t start = reinterpret_cast<uintptr_t>(from) & ~(page - 1);
    const uintptr_t end = AlignUp(reinterpret_cast<uintptr_t>(to), page);
    return host::VirtualCommit(reinterpret_cast<void*>(start), end - start);
}

// Reserves and commits a new heap; null when the system refuses.
KMemHeapRecord* CreateHeap(uint32_t key, const char* name, int32_t line, uint32_t reservation,
                           uint32_t initialCommit, uint32_t commitStep) {
    const size_t nameLength = name ? std::min<size_t>(std::strlen(name), kMaxNameLength) : 0;
    const size_t nameArea = AlignUp(nameLength + 1, 4) + 4;
    const size_t firstOffset = AlignUp(sizeof(KMemHeapRecord) + nameArea, 8);
    const size_t commit = AlignUp(std::max<size_t>(initialCommit, firstOffset), PageSize());
    if (commit > reservation)
        return nullptr;
    uint8_t* mapping = Bytes(host::VirtualReserve(MappingSize(reservation)));
    if (!mapping)
        return nullptr;
    const uint32_t colour = gNextColour.fetch_add(1, std::memory_order_relaxed) * kColourStride;
    uint8_t* base = mapping + (size_t(colour) * kCacheLine) % PageSize();
    if (!CommitRange(base, base + commit)) {
        host::VirtualRelease(mapping, MappingSize(reservation));
        return nullptr;
    }
    KMemHeapRecord* heap = std::construct_at(reinterpret_cast<KMemHeapRecord*>(base));
    const uint16_t index = AcquireHeapIndex(heap);
    if (index == 0) {
        host::VirtualRelease(mapping, MappingSize(reservation));
        return nullptr;
    }
    heap->key = key;
    heap->slot = key & 0xFF;
    heap->tag = (uint32_t(kCheckValue) << 16) | index;
    heap->current = 1;
    heap->first = Bytes(base) + firstOffset;
    heap->top = heap->first;
    heap->commitStep = commitStep;
    heap->committed = uint32_t(commit);
    heap->reserved = reservation;
    heap->line = line;
    heap->hasName = name != nullptr;
    char* storedName = reinterpret_cast<char*>(heap + 1);
    if (name)
        std::memcpy(storedName, name, nameLength);
    storedName[nameLength] = 0;
    WatchRegion(mapping, MappingSize(reservation));
    return heap;
}

void ReleaseHeap(KMemHeapRecord* heap) {
    const size_t size = MappingSize(heap->reserved);
    uint8_t* mapping = MappingOf(heap);
    gHeaps[IndexOf(*heap)].store(nullptr, std::memory_order_release);
    UnwatchRegion(mapping, size);
    host::VirtualRelease(mapping, size);
}

[[gnu::always_inline]] inline KMemHeapRecord* NewestHeap(Slot& slot, uint32_t key) {
    for (KMemHeapRecord* heap = slot.chain; heap; heap = heap->next)
        if (heap->key == key)
            return heap;
    return nullptr;
}

// A new record goes before the first record of its key, so that a chain
// search meets the newest first.
void InsertHeap(Slot& slot, KMemHeapRecord* heap) {
    KMemHeapRecord** link = &slot.chain;
    while (*link && (*link)->key != heap->key)
        link = &(*link)->next;
    if (!*link)
        link = &slot.chain;
    heap->next = *link;
    *link = heap;
}

// Unlinks a record. When an empty newest record goes while older ones of its
// key still hold blocks, the next older one becomes the newest (`promote`).
void UnlinkHeap(Slot& slot, KMemHeapRecord* heap, bool promote) {
    for (KMemHeapRecord** link = &slot.chain; *link; link = &(*link)->next) {
        if (*link != heap)
            continue;
        *link = heap->next;
        if (heap->current && promote)
            for (KMemHeapRecord* older = heap->next; older; older = older->next)
                if (older->key == heap->key) {
                    older->current = 1;
                    break;
                }
        return;
    }
}

// Commits pages up to `end` in steps of the record's commit step.
[[gnu::noinline]] bool EnsureCommitted(KMemHeapRecord& heap, uint8_t* end) {
    const size_t needed = size_t(end - BaseOf(heap));
    if (needed <= heap.committed)
        return true;
    if (needed > heap.reserved)
        return false;
    size_t target = heap.committed + AlignUp(needed - heap.committed, heap.commitStep);
    target = std::min<size_t>(AlignUp(target, PageSize()), heap.reserved);
    if (!CommitRange(BaseOf(heap) + heap.committed, BaseOf(heap) + target))
        return false;
    heap.committed = uint32_t(target);
    return true;
}

// ---- free lists ----

[[gnu::always_inline]] inline void PushFree(KMemHeapRecord& heap, KMemBlockHeader* block) {
    // An 8-byte block has no room for a link; it waits for the next merge.
    if (block->size < kSplitMinimum)
        return;
    const uint32_t list = ListOf(block->size);
    FreeLink(block) = heap.lists[list];
    heap.lists[list] = block;
    heap.listMask |= uint64_t(1) << list;
}

void WriteFreeBlock(KMemHeapRecord& heap, KMemBlockHeader* block, uint32_t size, uint8_t frontFree) {
    PutHeader(block, size, 0, kBlockFree | frontFree, heap.tag);
}

void ClearLists(KMemHeapRecord& heap) {
    std::fill(std::begin(heap.lists), std::end(heap.lists), nullptr);
    heap.listMask = 0;
}

void ResetEmptyHeap(KMemHeapRecord& heap) {
    ClearLists(heap);
    heap.neighbourCount = 0;
    heap.top = heap.first;
}

[[gnu::noinline]] void MergeFreeBlocks(KMemHeapRecord& heap);

// Joins runs of adjacent free blocks (each at most kLargestBlock bytes) and
// rebuilds the lists in address order.
void MergeFreeBlocks(KMemHeapRecord& heap) {
    KMemBlockHeader* tails[kListCount] = {};
    ClearLists(heap);
    bool frontFree = false;
    uint8_t* p = heap.first;
    while (p < heap.top) {
        KMemBlockHeader* block = BlockAt(p);
        if (!(block->flags & kBlockFree)) {
            block->flags = frontFree ? (block->flags | kBlockFrontFree) : (block->flags & ~kBlockFrontFree);
            frontFree = false;
            p += block->size;
            continue;
        }
        uint32_t size = block->size;
        uint8_t* q = p + size;
        while (q < heap.top && (BlockAt(q)->flags & kBlockFree) && size + BlockAt(q)->size <= kLargestBlock) {
            size += BlockAt(q)->size;
            q = p + size;
        }
        WriteFreeBlock(heap, block, size, frontFree ? kBlockFrontFree : 0);
        if (size >= kSplitMinimum) {
            const uint32_t list = ListOf(size);
            FreeLink(block) = nullptr;
            (tails[list] ? FreeLink(tails[list]) : heap.lists[list]) = block;
            tails[list] = block;
            heap.listMask |= uint64_t(1) << list;
        }
        frontFree = true;
        p = q;
    }
    heap.neighbourCount = 0;
}

// Cuts a block spanning `extent` bytes down to `size` bytes. At the top the
// rest goes back to fresh space; a rest of 16 bytes or more becomes a free
// block; a smaller one stays inside the block as padding.
[[gnu::always_inline]] inline void TrimBlock(KMemHeapRecord& heap, KMemBlockHeader* block, uint32_t extent,
                                             uint32_t size) {
    uint8_t* start = Bytes(block);
    uint8_t* end = start + extent;
    if (end == heap.top) {
        heap.top = start + size;
        block->size = uint16_t(size);
        return;
    }
    KMemBlockHeader* next = BlockAt(end);
    const uint32_t excess = extent - size;
    if (excess < kSplitMinimum && extent <= kLargestBlock) {
        block->size = uint16_t(extent);
        next->flags &= ~kBlockFrontFree;
        return;
    }
    block->size = uint16_t(size);
    KMemBlockHeader* rest = BlockAt(start + size);
    WriteFreeBlock(heap, rest, excess, 0);
    PushFree(heap, rest);
    next->flags |= kBlockFrontFree;
}

// Best fit in the list of blocks of 256 bytes and more: a block that wastes
// less than the tolerance is taken at once; each better but not close enough
// block found raises the tolerance by 4.
[[gnu::noinline]] KMemBlockHeader** BestFitInLargeList(KMemHeapRecord& heap, uint32_t size) {
    KMemBlockHeader** bestLink = nullptr;
    uint32_t bestExcess = UINT32_MAX;
    uint32_t tolerance = 16;
    for (KMemBlockHeader** link = &heap.lists[kLargeList]; *link; link = &FreeLink(*link)) {
        const uint32_t blockSize = (*link)->size;
        if (blockSize < size)
            continue;
        const uint32_t excess = blockSize - size;
        if (excess < tolerance)
            return link;
        if (excess < bestExcess) {
            bestExcess = excess;
            bestLink = link;
            tolerance += 4;
        }
    }
    return bestLink;
}

// The link to the best free block for `size`: the smallest fitting one of
// the wanted class, or, when that class is empty, of the first non-empty
// higher class. Null when the class holds only smaller blocks or nothing fits:
// the caller then takes fresh space.
[[gnu::always_inline]] inline KMemBlockHeader** FindFreeBlock(KMemHeapRecord& heap, uint32_t size) {
    const uint32_t wanted = ClassOf(size);
    // One branch for both conditions: each alone varies from heap to heap
    // and would be mispredicted, together they rarely hold.
    const bool fragmented = heap.neighbourCount > kMergeThreshold;
    const bool classEmpty = !(heap.listMask & ClassLists(wanted));
    if (fragmented & classEmpty)
        MergeFreeBlocks(heap);
    if (wanted != kLargeClass) {
        const uint64_t fitting = heap.listMask & ClassLists(wanted) & ~((uint64_t(1) << ListOf(size)) - 1);
        if (fitting)
            return &heap.lists[__builtin_ctzll(fitting)];
        if (heap.listMask & ClassLists(wanted))
            return nullptr;
        const uint64_t higher = heap.listMask & ~((uint64_t(1) << (4 * (wanted + 1))) - 1);
        if (!higher)
            return nullptr;
        const uint32_t list = uint32_t(__builtin_ctzll(higher));
        if (list != kLargeList)
            return &heap.lists[list];
    }
    return BestFitInLargeList(heap, size);
}

[[gnu::always_inline]] inline KMemBlockHeader* TakeFreeBlock(KMemHeapRecord& heap, uint32_t size) {
    KMemBlockHeader** link = FindFreeBlock(heap, size);
    if (!link)
        return nullptr;
    KMemBlockHeader* block = *link;
    *link = FreeLink(block);
    const uint32_t list = ListOf(block->size);
    heap.listMask &= ~(uint64_t(heap.lists[list] == nullptr) << list);
    // Whether the block has a free neighbour depends on the pattern of
    // frees, which the processor cannot predict: it is computed without
    // branches. A block at the top has no block behind it.
    uint8_t* end = Bytes(block) + block->size;
    const uint8_t* nextFlags = end != heap.top ? &BlockAt(end)->flags : &kNoFlags;
    const bool nearFree = (block->flags & kBlockFrontFree) | (*nextFlags & kBlockFree);
    heap.neighbourCount -= uint32_t(nearFree & (heap.neighbourCount > 0));
    TrimBlock(heap, block, block->size, size);
    return block;
}

enum class Fresh { Taken, Full, Refused };

[[gnu::always_inline]] inline Fresh TakeFreshSpace(KMemHeapRecord& heap, uint32_t size,
                                                   KMemBlockHeader*& block) {
    uint8_t* end = heap.top + size;
    if (end > BaseOf(heap) + heap.reserved)
        return Fresh::Full;
    if (!EnsureCommitted(heap, end))
        return Fresh::Refused;
    block = BlockAt(heap.top);
    block->size = uint16_t(size);
    block->flags = 0;
    heap.top = end;
    return Fresh::Taken;
}

// A full heap gets a successor for its key with twice the reservation.
[[gnu::noinline]] KMemHeapRecord* CreateOverflowHeap(Slot& slot, KMemHeapRecord& full) {
    const uint32_t reservation = full.reserved >= kLargestReservation ? full.reserved : full.reserved * 2;
    KMemHeapRecord* heap =
        CreateHeap(full.key, NameOf(full), full.line, reservation, reservation / 8, reservation / 8);
    if (!heap)
        return nullptr;
    full.current = 0;
    InsertHeap(slot, heap);
    return heap;
}

// ---- large blocks ----

// Pages of its own for a large block. Normally the data follows its header at
// the start of the region; with Debug Memory it ends within 7 bytes of its
// last page (its start stays on a multiple of 8); with Protect Memory it ends
// exactly where an inaccessible page begins.
uint8_t* MapLargeBlock(KMemHeapRecord& heap, KMemBlockHeader* stub, uint32_t dataSize) {
    const size_t page = PageSize();
    const bool protect = SwitchOn(KMEM_DEBUG_PROTECT);
    const bool atEnd = protect || SwitchOn(KMEM_DEBUG_MEMORY);
    const size_t span = protect ? dataSize : AlignUp(dataSize, 8);
    const size_t committed = AlignUp(span + sizeof(KMemLargeHeader), page);
    const size_t units = (committed + (protect ? page : 0) + kLargeUnit - 1) / kLargeUnit;
    if (units > 0xFFFF)
        return nullptr;
    const size_t reservation = units * kLargeUnit;
    uint8_t* base = Bytes(host::VirtualReserve(reservation));
    if (!base)
        return nullptr;
    // The rest of the reservation stays inaccessible, the page behind
    // protected data among it.
    if (!host::VirtualCommit(base, committed)) {
        host::VirtualRelease(base, reservation);
        return nullptr;
    }
    uint8_t* data = atEnd ? base + committed - span : base + sizeof(KMemLargeHeader);
    KMemLargeHeader large{};
    large.requested = dataSize;
    large.stub = stub;
    large.header.size = uint16_t(units);
    large.header.flags = kBlockLarge | kBlockLargeData;
    StampHeader(&large.header, heap.tag);
    WriteLargeHeader(data, large);
    WatchRegion(base, reservation);
    StubData(stub) = data;
    heap.largeBytes += dataSize;
    return data;
}

void UnmapLargeBlock(void* data) {
    const size_t reservation = size_t(ReadLargeHeader(data).header.size) * kLargeUnit;
    const uintptr_t headerAddress = reinterpret_cast<uintptr_t>(data) - sizeof(KMemLargeHeader);
    uint8_t* base = reinterpret_cast<uint8_t*>(headerAddress & ~(PageSize() - 1));
    UnwatchRegion(base, reservation);
    host::VirtualRelease(base, reservation);
}

// ---- carving and releasing ----

struct Carved {
    uint8_t* data;
    KMemHeapRecord* heap; // the record the block came from
};

void ReleaseBlock(KMemHeapRecord& heap, KMemBlockHeader* block);

// Carves a block for `dataSize` bytes from the heap (or its overflow
// successor). Null data when the system refuses memory.
[[gnu::always_inline]] inline Carved CarveBlockInline(Slot& slot, KMemHeapRecord* heap, uint32_t dataSize,
                                                      uint8_t keepFlags) {
    const BlockPlan plan = PlanBlock(dataSize);
    KMemHeapRecord* const original = heap;
    KMemBlockHeader* block = TakeFreeBlock(*heap, plan.size);
    uint8_t frontFree = 0;
    if (block) {
        frontFree = block->flags & kBlockFrontFree;
    } else {
        Fresh fresh = TakeFreshSpace(*heap, plan.size, block);
        if (fresh == Fresh::Full) {
            heap = CreateOverflowHeap(slot, *heap);
            fresh = heap ? TakeFreshSpace(*heap, plan.size, block) : Fresh::Refused;
        }
        if (fresh != Fresh::Taken)
            return {nullptr, original};
    }
    const uint32_t guard = plan.guard ? kGuardSize : 0;
    const uint32_t flags =
        (plan.guard ? kBlockGuard : 0) | (plan.large ? kBlockLarge : 0) | frontFree | keepFlags;
    const uint32_t padding = plan.large ? 0 : block->size - kHeaderSize - guard - dataSize;
    PutHeader(block, block->size, padding, flags, heap->tag);
    ++heap->liveBlocks;
    heap->bytesInUse += dataSize;
    if (plan.large) {
        StubData(block) = nullptr;
        uint8_t* data = MapLargeBlock(*heap, block, dataSize);
        if (!data) {
            heap->bytesInUse -= dataSize; // the stub goes back without its data
            ReleaseBlock(*heap, block);
            return {nullptr, heap};
        }
        return {data, heap};
    }
    if (plan.guard)
        WriteGuard(DataOf(block), dataSize);
    return {DataOf(block), heap};
}

[[gnu::noinline]] Carved CarveBlock(Slot& slot, KMemHeapRecord* heap, uint32_t dataSize, uint8_t keepFlags) {
    return CarveBlockInline(slot, heap, dataSize, keepFlags);
}

// Frees a validated block of the heap; the caller holds the slot lock.
[[gnu::always_inline]] inline void ReleaseBlockInline(KMemHeapRecord& heap, KMemBlockHeader* block) {
    uint32_t dataSize = 0;
    if (block->flags & kBlockLarge) {
        if (void* data = StubData(block)) {
            dataSize = ReadLargeHeader(data).requested;
            UnmapLargeBlock(data);
            heap.largeBytes -= dataSize;
            StubData(block) = nullptr;
        }
    } else {
        dataSize = SmallDataSize(block);
        if (SwitchOn(KMEM_DEBUG_FILL))
            std::memset(DataOf(block), kFreedFill, dataSize);
    }
    --heap.liveBlocks;
    heap.bytesInUse -= dataSize;
    block->flags = kBlockFree | (block->flags & kBlockFrontFree);
    block->padding = 0;

    uint8_t* end = Bytes(block) + block->size;
    if (end == heap.top) {
        heap.top = Bytes(block);
    } else {
        KMemBlockHeader* next = BlockAt(end);
        next->flags |= kBlockFrontFree;
        PushFree(heap, block);
        heap.neighbourCount += uint32_t(((block->flags & kBlockFrontFree) | (next->flags & kBlockFree)) != 0);
    }
    if (heap.liveBlocks != 0)
        return;
    ResetEmptyHeap(heap);
    if (heap.key < kExplicitKeyBit) {
        gSlotHasEmpty[heap.slot].store(1, std::memory_order_relaxed);
        gPendingEmpty.store(&heap, std::memory_order_relaxed);
    }
}

[[gnu::noinline]] void ReleaseBlock(KMemHeapRecord& heap, KMemBlockHeader* block) {
    ReleaseBlockInline(heap, block);
}

// Releases the empty call-site heaps of every slot that has one.
[[gnu::noinline]] void ReleaseEmptyHeaps() {
    gPendingEmpty.store(nullptr, std::memory_order_relaxed);
    for (uint32_t index = 0; index < kSlotCount; ++index) {
        if (!gSlotHasEmpty[index].load(std::memory_order_relaxed))
            continue;
        Slot& slot = SlotAt(index);
        SlotLockGuard guard(slot.lock);
        gSlotHasEmpty[index].store(0, std::memory_order_relaxed);
        for (KMemHeapRecord* heap = slot.chain; heap;) {
            KMemHeapRecord* next = heap->next;
            if (heap->liveBlocks == 0 && heap->key < kExplicitKeyBit) {
                UnlinkHeap(slot, heap, true);
                ReleaseHeap(heap);
            }
            heap = next;
        }
    }
}

[[gnu::always_inline]] inline void AfterAllocation(const KMemHeapRecord* used) {
    const KMemHeapRecord* pending = gPendingEmpty.load(std::memory_order_relaxed);
    if (pending && pending != used)
        ReleaseEmptyHeaps();
}

[[gnu::always_inline]] inline void FillNewBytes(uint8_t* data, uint32_t from, uint32_t to, uint32_t flags) {
    if (to <= from)
        return;
    if (flags & KMEM_ZERO)
        std::memset(data + from, 0, to - from);
    else if (SwitchOn(KMEM_DEBUG_FILL))
        std::memset(data + from, kNewFill, to - from);
}

uint8_t KeepFlagsOf(uint32_t callerFlags) {
    return uint8_t(((callerFlags & KMEM_NEVER_LEAK) ? kBlockNeverLeak : 0) |
                   ((callerFlags & KMEM_KEEP_ON_HEAP_DESTROY) ? kBlockKeep : 0));
}

// The name and line a failed carve is reported with.
struct HeapLabel {
    char name[kMaxNameLength + 1];
    int32_t line;
};
HeapLabel LabelOf(KMemHeapRecord* heap) {
    HeapLabel label{};
    const char* name = heap ? NameOf(*heap) : nullptr;
    if (!name) {
        std::snprintf(label.name, sizeof(label.name), "KMemHeapAlloc()");
        label.line = -1;
        return label;
    }
    std::snprintf(label.name, sizeof(label.name), "%s", name);
    label.line = heap->line;
    return label;
}

// The common carve: no switch that changes blocks is on, the request is
// small, and a free block or committed fresh space holds it. The steps and
// results are those of the general carve; null when the fresh space would
// need a commit or an overflow heap, which the general carve then makes
// (a merge done here has cleared the neighbour count, so it is not repeated).
[[gnu::always_inline]] inline uint8_t* CarvePlainBlock(KMemHeapRecord& heap, uint32_t dataSize,
                                                       uint32_t keepFlags) {
    const uint32_t size = (dataSize + kHeaderSize + 7) & ~7u;
    KMemBlockHeader* block = TakeFreeBlock(heap, size);
    uint32_t extent = size;
    uint32_t flags = keepFlags;
    if (block) {
        extent = block->size;
        flags |= block->flags & kBlockFrontFree;
    } else {
        uint8_t* end = heap.top + size;
        if (end > BaseOf(heap) + heap.committed)
            return nullptr;
        block = BlockAt(heap.top);
        heap.top = end;
    }
    PutHeader(block, extent, extent - kHeaderSize - dataSize, flags, heap.tag);
    ++heap.liveBlocks;
    heap.bytesInUse += dataSize;
    return DataOf(block);
}

// What a refused allocation is reported with, noted under the slot lock and
// reported once the lock is released.
constinit thread_local HeapLabel tRefusal{};

[[gnu::noinline]] void NoteRefusal(const char* name, int32_t line) {
    std::snprintf(tRefusal.name, sizeof(tRefusal.name), "%s", name ? name : "");
    tRefusal.line = line;
}

[[gnu::noinline]] void NoteRefusal(KMemHeapRecord* heap) {
    tRefusal = LabelOf(heap);
}

[[noreturn, gnu::noinline]] void ReportRefusal(uint32_t code) {
    Fatal(code, tRefusal.name, tRefusal.line);
}

[[gnu::noinline]] Carved AllocateLockedGeneral(Slot& slot, KMemHeapRecord* heap, uint32_t size,
                                               uint32_t flags);

// Carves, fills and counts under the slot lock the caller holds. Null data
// when the system refused memory (the refusal is noted for the report).
[[gnu::always_inline]] inline Carved AllocateLocked(Slot& slot, KMemHeapRecord* heap, uint32_t size,
                                                    uint32_t flags) {
    KAVEL_ASSERT(heap != nullptr);
    constexpr uint32_t kShapingSwitches = KMEM_DEBUG_MEMORY | KMEM_DEBUG_PROTECT | KMEM_DEBUG_FILL;
    if (size < kLargeRequest && !(gSwitches.load(std::memory_order_relaxed) & kShapingSwitches)) {
        if (uint8_t* data = CarvePlainBlock(*heap, size, KeepFlagsOf(flags))) {
            if (flags & KMEM_ZERO)
                std::memset(data, 0, size);
            slot.allocations.store(slot.allocations.load(std::memory_order_relaxed) + 1,
                                   std::memory_order_relaxed);
            return {data, heap};
        }
    }
    return AllocateLockedGeneral(slot, heap, size, flags);
}

Carved AllocateLockedGeneral(Slot& slot, KMemHeapRecord* heap, uint32_t size, uint32_t flags) {
    const Carved carved = CarveBlockInline(slot, heap, size, KeepFlagsOf(flags));
    if (!carved.data) {
        NoteRefusal(carved.heap);
        return carved;
    }
    FillNewBytes(carved.data, 0, size, flags);
    slot.allocations.store(slot.allocations.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return carved;
}

// After the slot lock is released: a refusal is reported, or heaps left
// empty by other callers are released.
[[gnu::always_inline]] inline void* FinishAllocation(const Carved& carved) {
    if (!carved.data)
        ReportRefusal(KERR_NOT_ENOUGH_MEMORY);
    AfterAllocation(carved.heap);
    return carved.data;
}

// The first heap of a caller key, made under the slot lock; null (with the
// refusal noted) when the system refuses memory.
[[gnu::noinline]] KMemHeapRecord* CreateFirstHeap(Slot& slot, uint32_t key, const char* name, int32_t line) {
    KMemHeapRecord* heap = CreateHeap(key, name, line, kFirstReservation, kFirstCommit, kFirstCommit);
    if (!heap) {
        NoteRefusal(name, line);
        return nullptr;
    }
    InsertHeap(slot, heap);
    return heap;
}

// ---- finding a block from its pointer ----

// The record a pointer claims to belong to (read before taking its lock; the
// heap field of a live block never changes).
[[gnu::always_inline]] inline KMemHeapRecord* ClaimedHeap(const void* pointer, uint32_t& error) {
    if (!pointer) {
        error = KERR_NULL_BLOCK;
        return nullptr;
    }
    const FixedHeaderFields header = ReadFixedHeaderFields(pointer);
    KMemHeapRecord* heap =
        header.check == kCheckValue ? gHeaps[header.heap].load(std::memory_order_acquire) : nullptr;
    error = heap ? 0 : uint32_t(KERR_NOT_A_BLOCK);
    return heap;
}

[[gnu::always_inline]] inline bool InsideHeap(KMemHeapRecord& heap, const KMemBlockHeader* block) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(block);
    return p >= heap.first && p + kHeaderSize <= heap.top && p + block->size <= heap.top;
}

// Checks the block under its slot lock and finds its heap block (the stub
// for large data). Returns 0 or the error code.
[[gnu::always_inline]] inline uint32_t CheckBlock(KMemHeapRecord& heap, const void* pointer,
                                                  KMemBlockHeader*& block) {
    // Only the flags may have changed since the header was first read.
    constexpr ptrdiff_t kFlagsOffset = ptrdiff_t(offsetof(KMemBlockHeader, flags)) - ptrdiff_t(kHeaderSize);
    const uint8_t flags = static_cast<const uint8_t*>(pointer)[kFlagsOffset];
    if (flags & kBlockFree)
        return KERR_BLOCK_ALREADY_FREE;
    if (flags & kBlockLargeData) {
        KMemBlockHeader* stub = ReadLargeHeader(pointer).stub;
        if (!InsideHeap(heap, stub) || stub->check != kCheckValue || !(stub->flags & kBlockLarge) ||
            (stub->flags & kBlockFree) || StubData(stub) != pointer)
            return KERR_NOT_A_BLOCK;
        block = stub;
        return 0;
    }
    // Small blocks always lie on multiples of 8.
    KMemBlockHeader* small = reinterpret_cast<KMemBlockHeader*>(const_cast<void*>(pointer)) - 1;
    if ((flags & kBlockLarge) || !InsideHeap(heap, small))
        return KERR_NOT_A_BLOCK;
    block = small;
    return 0;
}

uint32_t DataSizeOf(KMemBlockHeader* block) {
    if (block->flags & kBlockLarge) {
        void* data = StubData(block);
        return data ? ReadLargeHeader(data).requested : 0;
    }
    return SmallDataSize(block);
}

// A checked block with its record and slot held locked for the caller.
class LockedBlock {
  public:
    [[gnu::always_inline]] explicit LockedBlock(const void* pointer) {
        heap_ = ClaimedHeap(pointer, error_);
        if (!heap_)
            return;
        slot_ = &SlotAt(heap_->slot);
        slot_->lock.Enter();
        error_ = CheckBlock(*heap_, pointer, block_);
    }
    ~LockedBlock() { Unlock(); }
    LockedBlock(const LockedBlock&) = delete;
    LockedBlock& operator=(const LockedBlock&) = delete;

    void Unlock() {
        if (slot_)
            slot_->lock.Leave();
        slot_ = nullptr;
    }
    uint32_t Error() const { return error_; }
    KMemHeapRecord& Heap() const { return *heap_; }
    Slot& SlotHeld() const { return *slot_; }
    KMemBlockHeader* Block() const { return block_; }

  private:
    uint32_t error_ = 0;
    KMemHeapRecord* heap_ = nullptr;
    Slot* slot_ = nullptr;
    KMemBlockHeader* block_ = nullptr;
};

// The shared body of KMemFree and KMemHeapFree.
[[gnu::always_inline]] inline uint32_t FreeBlock(void* pointer, const char* name, int32_t line, bool keyed,
                                                 uint32_t key) {
    if (!Initialised()) {
        Misuse(KERR_NOT_INITIALISED, keyed ? "KMemHeapFree()" : "KMemFree()", -1);
        return 0;
    }
    bool guardDamaged = false;
    {
        LockedBlock locked(pointer);
        if (locked.Error()) {
            const uint32_t error = locked.Error();
            locked.Unlock();
            Misuse(error, name, line);
            return 0;
        }
        if (keyed && locked.Heap().key != key)
            return 0;
        guardDamaged = !GuardIntact(locked.Block());
        ReleaseBlockInline(locked.Heap(), locked.Block());
        Slot& slot = locked.SlotHeld();
        slot.frees.store(slot.frees.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    // A damaged guard is reported, but the block is freed all the same.
    if (guardDamaged)
        Misuse(KERR_GUARD_DAMAGED, name, line);
    return 1;
}

[[gnu::noinline]] void EmptyHeapFreed(KMemHeapRecord& heap) {
    ResetEmptyHeap(heap);
    if (heap.key < kExplicitKeyBit) {
        gSlotHasEmpty[heap.slot].store(1, std::memory_order_relaxed);
        gPendingEmpty.store(&heap, std::memory_order_relaxed);
    }
}

// The common free: a small block without a guard word, with the Fill switch
// off, of a heap whose lock no thread holds. The steps and results are those
// of the general free. Returns false without a change when any of that does
// not hold; the general free then does the work, its checks and its reports.
[[gnu::always_inline]] inline bool FreePlainBlock(void* pointer) {
    constexpr uint8_t kNotPlain = kBlockGuard | kBlockFree | kBlockLarge | kBlockLargeData;
    if (!pointer || !Initialised() || SwitchOn(KMEM_DEBUG_FILL))
        return false;
    const FixedHeaderFields header = ReadFixedHeaderFields(pointer);
    if (header.check != kCheckValue)
        return false;
    KMemHeapRecord* heap = gHeaps[header.heap].load(std::memory_order_acquire);
    if (!heap)
        return false;
    Slot& slot = SlotAt(heap->slot);
    if (!slot.lock.TryEnter())
        return false;
    // Small blocks always lie on multiples of 8; the flags are read only now,
    // under the lock.
    KMemBlockHeader* block = static_cast<KMemBlockHeader*>(pointer) - 1;
    if ((block->flags & kNotPlain) || !InsideHeap(*heap, block)) {
        slot.lock.Leave();
        return false;
    }
    --heap->liveBlocks;
    heap->bytesInUse -= block->size - kHeaderSize - block->padding;
    const uint8_t frontFree = block->flags & kBlockFrontFree;
    block->flags = kBlockFree | frontFree;
    block->padding = 0;
    uint8_t* end = Bytes(block) + block->size;
    if (end == heap->top) {
        heap->top = Bytes(block);
    } else {
        KMemBlockHeader* next = BlockAt(end);
        next->flags |= kBlockFrontFree;
        PushFree(*heap, block);
        // Branch-free: neighbouring free blocks come and go unpredictably.
        heap->neighbourCount += uint32_t((frontFree | (next->flags & kBlockFree)) != 0);
    }
    slot.frees.store(slot.frees.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (heap->liveBlocks == 0)
        EmptyHeapFreed(*heap);
    slot.lock.Leave();
    return true;
}

[[gnu::noinline]] uint32_t FreeAnyBlock(void* pointer, const char* name, int32_t line) {
    return FreeBlock(pointer, name, line, false, 0);
}

uint32_t BlockSize(void* pointer, const char* name, int32_t line, bool keyed, uint32_t key) {
    if (!Initialised()) {
        Misuse(KERR_NOT_INITIALISED, keyed ? "KMemHeapSize()" : "KMemGetSize()", -1);
        return 0xFFFFFFFF;
    }
    LockedBlock locked(pointer);
    if (locked.Error()) {
        const uint32_t error = locked.Error();
        locked.Unlock();
        Misuse(error, name, line);
        return 0xFFFFFFFF;
    }
    if (keyed && locked.Heap().key != key)
        return 0xFFFFFFFF;
    return DataSizeOf(locked.Block());
}

// ---- resizing ----

void ShrinkInPlace(KMemHeapRecord& heap, KMemBlockHeader* block, uint32_t dataSize) {
    const uint32_t guard = GuardBytes(block);
    TrimBlock(heap, block, block->size, uint32_t(AlignUp(dataSize + kHeaderSize + guard, 8)));
}

// Grows a small block over the free blocks behind it or over the top.
bool GrowInPlace(KMemHeapRecord& heap, KMemBlockHeader* block, uint32_t dataSize) {
    if (dataSize >= kLargeRequest || SwitchOn(KMEM_DEBUG_PROTECT))
        return false;
    const uint32_t needed = uint32_t(AlignUp(dataSize + kHeaderSize + GuardBytes(block), 8));
    if (needed > kLargestBlock)
        return false;
    uint8_t* start = Bytes(block);
    uint8_t* cursor = start + block->size;
    bool reachesTop = false;
    while (uint32_t(cursor - start) < needed) {
        if (cursor == heap.top) {
            reachesTop = true;
            break;
        }
        KMemBlockHeader* next = BlockAt(cursor);
        if (!(next->flags & kBlockFree))
            return false;
        cursor += next->size;
    }
    if (reachesTop) {
        if (!EnsureCommitted(heap, start + needed))
            return false;
        heap.top = start + needed;
        block->size = uint16_t(needed);
    } else {
        TrimBlock(heap, block, uint32_t(cursor - start), needed);
    }
    // The free blocks taken over are still on the lists: rebuild them.
    MergeFreeBlocks(heap);
    return true;
}

struct Resized {
    void* data;
    bool refused; // the system refused memory for a moved block
    HeapLabel label;
};

// Resizes a checked block under its slot lock (held across a move, which
// carves the replacement from the same heap key).
Resized ResizeLocked(Slot& slot, KMemHeapRecord& heap, KMemBlockHeader* block, void* pointer,
                     uint32_t newSize, uint32_t flags) {
    const bool large = block->flags & kBlockLarge;
    const uint32_t oldSize = DataSizeOf(block);
    if (!large && newSize != oldSize && (newSize < oldSize || GrowInPlace(heap, block, newSize))) {
        if (newSize < oldSize)
            ShrinkInPlace(heap, block, newSize);
        heap.bytesInUse += newSize - oldSize;
        block->padding = uint8_t(block->size - kHeaderSize - GuardBytes(block) - newSize);
        if (block->flags & kBlockGuard)
            WriteGuard(DataOf(block), newSize);
        FillNewBytes(Bytes(pointer), oldSize, newSize, flags);
        return {pointer, false, {}};
    }
    if (flags & KMEM_NO_MOVE)
        return {nullptr, false, {}};
    // A moved block stays what it was: never-leak and kept marks go with it.
    const uint8_t keepFlags = block->flags & (kBlockNeverLeak | kBlockKeep);
    const Carved carved = CarveBlock(slot, NewestHeap(slot, heap.key), newSize, keepFlags);
    if (!carved.data)
        return {nullptr, true, LabelOf(carved.heap)};
    std::memcpy(carved.data, pointer, std::min(oldSize, newSize));
    ReleaseBlock(heap, block);
    FillNewBytes(carved.data, oldSize, newSize, flags);
    return {carved.data, false, {}};
}

// The shared body of KMemReAlloc and KMemHeapReAlloc.
void* ResizeBlock(void* pointer, uint32_t size, const char* name, int32_t line, uint32_t flags, bool keyed,
                  uint32_t key) {
    if (!Initialised())
        Fatal(KERR_NOT_INITIALISED, keyed ? "KMemHeapReAlloc()" : "KMemReAlloc()", -1);
    uint32_t error = 0;
    {
        LockedBlock locked(pointer);
        error = locked.Error();
        if (!error) {
            if (keyed && locked.Heap().key != key)
                return nullptr;
            const Resized resized =
                ResizeLocked(locked.SlotHeld(), locked.Heap(), locked.Block(), pointer, size, flags);
            locked.Unlock();
            if (resized.refused)
                Fatal(KERR_NOT_ENOUGH_MEMORY, resized.label.name, resized.label.line);
            return resized.data;
        }
    }
    // A null, foreign or freed pointer: store the error, then allocate afresh.
    Misuse(error, name, line);
    return keyed ? KMemHeapAlloc(key, flags, size) : KMemAlloc(size, name, line, flags);
}

// ---- caller keys ----

uint32_t HashCaller(const char* name, int32_t line) {
    const uint32_t key = KStrHash(name, KSTR_HASH_CASE_SENSITIVE, uint32_t(line)) & ~kExplicitKeyBit;
    return key ? key : 1;
}

// A place of the set that holds the caller, or null.
const KeyCache* FindCached(const KeyCache* set, const char* name, int32_t line) {
    for (uint32_t way = 0; way < kKeyCacheWays; ++way)
        if (set[way].name == name && set[way].line == line)
            return &set[way];
    return nullptr;
}

// The thread's last caller found or stored in the cache, so that a run of
// calls from one site is answered with two compares.
constinit thread_local KeyCache tLastCaller{};

[[gnu::noinline]] uint32_t CallerKeyMissed(const char* name, int32_t line);

[[gnu::always_inline]] inline uint32_t CallerKey(const char* name, int32_t line) {
    const KeyCache& last = tLastCaller;
    if (name && name == last.name && line == last.line)
        return last.key;
    if (const KeyCache* cached = name ? FindCached(CacheSet(name, line), name, line) : nullptr) {
        tLastCaller = *cached;
        return cached->key;
    }
    return CallerKeyMissed(name, line);
}

uint32_t CallerKeyMissed(const char* name, int32_t line) {
    if (!name)
        return 1;
    const uint32_t key = HashCaller(name, line);
    if (!host::IsInReadOnlyImage(name))
        return key;
    // The newest place goes first; the others move down, the oldest drops out.
    KeyCache* set = CacheSet(name, line);
    for (uint32_t way = kKeyCacheWays - 1; way > 0; --way)
        set[way] = set[way - 1];
    set[0] = {name, line, key};
    tLastCaller = set[0];
    return key;
}

// ---- heap destruction and leak reports ----

void ReportLeak(KMemHeapRecord& heap) {
    const char* name = NameOf(heap);
    if (On(gDebugErrorOutput)) {
        char text[kMaxNameLength + 64];
        std::snprintf(text, sizeof(text), "Kavel Error : memory never released -- %s, %i\n", name ? name : "",
                      heap.line);
        host::DebugOutput(text);
        return;
    }
    if (SwitchOn(KMEM_DEBUG_REPORT))
        KErrDisplayError(KERR_BLOCK_NEVER_RELEASED, name, heap.line, nullptr, 1, 1);
}

// Frees every live block of the record, reporting each one not marked
// never-leak. Blocks marked kept stay, and keep the record: returns true then.
bool DestroyBlocks(KMemHeapRecord& heap) {
    bool kept = false;
    uint8_t* p = heap.first;
    while (p < heap.top) {
        KMemBlockHeader* block = BlockAt(p);
        p += block->size; // a release may move the top back, never the blocks
        if (block->flags & kBlockFree)
            continue;
        if (block->flags & kBlockKeep) {
            kept = true;
            continue;
        }
        if (!(block->flags & kBlockNeverLeak))
            ReportLeak(heap);
        ReleaseBlock(heap, block);
    }
    return kept;
}

void FillHeapInfo(KMemHeapRecord& heap, KMemHeapInfo& info) {
    info.key = heap.key;
    const char* name = NameOf(heap);
    std::snprintf(info.name, sizeof(info.name), "%s", name ? name : "");
    info.line = heap.line;
    info.maximumBytes = 0x7FFFFFFF;
    for (KMemHeapRecord* record = &heap; record; record = record->next) {
        if (record->key != heap.key)
            continue;
        info.committedBytes += record->committed + record->largeBytes;
        info.reservedBytes += record->reserved + record->largeBytes;
        info.liveBlocks += record->liveBlocks;
        info.bytesInUse += record->bytesInUse;
    }
}

void* DataPointerOf(KMemBlockHeader* block) {
    if ((block->flags & (kBlockLarge | kBlockFree)) == kBlockLarge && StubData(block))
        return StubData(block);
    return DataOf(block);
}

void FillBlockInfo(KMemBlockHeader* block, KMemBlockInfo& info) {
    const bool inUse = !(block->flags & kBlockFree);
    info.data = DataPointerOf(block);
    info.inUse = inUse;
    info.valid = inUse && block->check == kCheckValue;
    if (!inUse) {
        info.dataSize = block->size - kHeaderSize;
        info.overhead = kHeaderSize;
    } else if (block->flags & kBlockLarge) {
        info.dataSize = DataSizeOf(block);
        info.overhead = kLargeOverhead;
    } else {
        info.dataSize = SmallDataSize(block);
        info.overhead = kHeaderSize + GuardBytes(block);
    }
}

uint32_t CountHeaps(Slot& slot, uint32_t key) {
    uint32_t count = 0;
    for (KMemHeapRecord* heap = slot.chain; heap; heap = heap->next)
        count += heap->key == key;
    return count;
}

// Record number `index` of a key, counted from the newest.
KMemHeapRecord* NthHeap(Slot& slot, uint32_t key, uint32_t index) {
    for (KMemHeapRecord* heap = slot.chain; heap; heap = heap->next)
        if (heap->key == key && index-- == 0)
            return heap;
    return nullptr;
}

} // namespace

// ---- allocation ----

void* KMemAlloc(uint32_t size, const char* name, int32_t line, uint32_t flags) {
    if (!Initialised())
        Fatal(KERR_NOT_INITIALISED, "KMemAlloc()", -1);
    const uint32_t key = CallerKey(name, line);
    Slot& slot = SlotAt(key);
    Carved carved{nullptr, nullptr};
    {
        SlotLockGuard guard(slot.lock);
        KMemHeapRecord* heap = NewestHeap(slot, key);
        if (!heap)
            heap = CreateFirstHeap(slot, key, name, line);
        if (heap)
            carved = AllocateLocked(slot, heap, size, flags);
    }
    return FinishAllocation(carved);
}

uint32_t KMemFree(void* pointer, const char* name, int32_t line, uint32_t) {
    if (FreePlainBlock(pointer))
        return 1;
    return FreeAnyBlock(pointer, name, line);
}

uint32_t KMemGetSize(void* pointer, const char* name, int32_t line) {
    return BlockSize(pointer, name, line, false, 0);
}

void* KMemReAlloc(void* pointer, uint32_t size, const char* name, int32_t line, uint32_t flags) {
    return ResizeBlock(pointer, size, name, line, flags, false, 0);
}

void KMemDelete(void* pointer) {
    if (pointer)
        KMemFree(pointer, "delete", -1, 0);
}

// ---- byte operations ----

uint32_t KMemCopy(void* destination, const void* source, uint32_t count) {
    std::memmove(destination, source, count);
    return count;
}

void KMemCopyFast(void* destination, const void* source, uint32_t count) {
    std::memmove(destination, source, count);
}

void KMemFill(void* destination, uint32_t count, uint8_t value) {
    std::memset(destination, value, count);
}

void KMemZero(void* destination, uint32_t count) {
    std::memset(destination, 0, count);
}

int32_t KMemCompare(const void* a, const void* b, uint32_t count) {
    if (count == 0)
        return 0;
    const int result = std::memcmp(a, b, count);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

// ---- switches and figures ----

void KMemSetDebugFlags(uint32_t value, uint32_t mask) {
    constexpr uint32_t kKnown = KMEM_DEBUG_MEMORY | KMEM_DEBUG_REPORT | KMEM_DEBUG_PROTECT | KMEM_DEBUG_FILL;
    mask &= kKnown;
    uint32_t switches = gSwitches.load(std::memory_order_relaxed);
    while (!gSwitches.compare_exchange_weak(switches, (switches & ~mask) | (value & mask)))
        ;
}

uint32_t KMemGetDebugFlags() {
    return gSwitches.load(std::memory_order_relaxed);
}

void KMemSetDebugErrorOutput(uint32_t enabled) {
    gDebugErrorOutput.store(enabled, std::memory_order_relaxed);
}

uint32_t KMemGetDebugErrorOutput() {
    return gDebugErrorOutput.load(std::memory_order_relaxed);
}

// Each slot counts under its own lock; the figures are the sums.
KMemCounters KMemGetCounters() {
    KMemCounters counters{0, 0};
    for (Slot& slot : gSlotTable.slots) {
        counters.allocations += slot.allocations.load(std::memory_order_relaxed);
        counters.frees += slot.frees.load(std::memory_order_relaxed);
    }
    return counters;
}

void KMemSetCounters(KMemCounters counters) {
    for (Slot& slot : gSlotTable.slots) {
        slot.allocations.store(0, std::memory_order_relaxed);
        slot.frees.store(0, std::memory_order_relaxed);
    }
    SlotAt(0).allocations.store(counters.allocations, std::memory_order_relaxed);
    SlotAt(0).frees.store(counters.frees, std::memory_order_relaxed);
}

// ---- start and end ----

uint32_t KMemInitialize() {
    if (!gSwitchesLoaded.exchange(true)) {
        const uint32_t read = (KCoreReadInternalSwitch("Debug Memory") ? KMEM_DEBUG_MEMORY : 0u) |
                              (KCoreReadInternalSwitch("Protect Memory") ? KMEM_DEBUG_PROTECT : 0u);
        KMemSetDebugFlags(read, KMEM_DEBUG_MEMORY | KMEM_DEBUG_PROTECT);
        gDebugErrorOutput.store(KCoreReadInternalSwitch("Debug Error Output"), std::memory_order_relaxed);
    }
    gInitialised.store(true);
    return 1;
}

uint32_t KMemDestroy() {
    gInitialised.store(false);
    gSwitchesLoaded.store(false);
    for (uint32_t index = 0; index < kSlotCount; ++index) {
        Slot& slot = SlotAt(index);
        SlotLockGuard guard(slot.lock);
        gSlotHasEmpty[index].store(0, std::memory_order_relaxed);
        KMemHeapRecord** link = &slot.chain;
        while (KMemHeapRecord* heap = *link) {
            if (heap->liveBlocks > 0) {
                if (DestroyBlocks(*heap)) {
                    link = &heap->next;
                    continue;
                }
            } else if (heap->current && heap->key >= kExplicitKeyBit) {
                KErrReportHandleLeak("HKHEAP", nullptr);
            }
            UnlinkHeap(slot, heap, false);
            ReleaseHeap(heap);
        }
    }
    gPendingEmpty.store(nullptr, std::memory_order_relaxed);
    return 1;
}

// ---- explicit heaps ----

HKHEAP KMemHeapCreate(uint32_t options, uint32_t initialCommit) {
    if (!Initialised()) {
        Misuse(KERR_NOT_INITIALISED, "KMemHeapCreate()", -1);
        return 0;
    }
    if (options != 0) {
        KErrSetLastError(KERR_INVALID_PARAMETER);
        return 0;
    }
    const uint64_t commit =
        std::max<uint64_t>(kFirstCommit, (uint64_t(initialCommit) + 4095) & ~uint64_t(4095));
    if (commit > kFirstReservation)
        Fatal(KERR_NOT_ENOUGH_MEMORY, "KMemHeapCreate()", -1);
    for (;;) {
        uint32_t id = gNextHeapId.load(std::memory_order_relaxed);
        uint32_t next;
        do {
            next = id == 0xFFFFFFFF ? kExplicitKeyBit : id + 1;
        } while (!gNextHeapId.compare_exchange_weak(id, next, std::memory_order_relaxed));
        Slot& slot = SlotAt(next);
        bool made = false;
        {
            SlotLockGuard guard(slot.lock);
            if (NewestHeap(slot, next))
                continue; // still in use
            KMemHeapRecord* heap =
                CreateHeap(next, nullptr, 0, kFirstReservation, uint32_t(commit), kFirstCommit);
            if (heap)
                InsertHeap(slot, heap);
            made = heap != nullptr;
        }
        if (!made)
            Fatal(KERR_NOT_ENOUGH_MEMORY, "KMemHeapCreate()", -1);
        return next;
    }
}

uint32_t KMemHeapDestroy(HKHEAP id) {
    if (!Initialised()) {
        Misuse(KERR_NOT_INITIALISED, "KMemHeapDestroy()", -1);
        return 0;
    }
    Slot& slot = SlotAt(id);
    SlotLockGuard guard(slot.lock);
    bool found = false;
    KMemHeapRecord** link = &slot.chain;
    while (KMemHeapRecord* heap = *link) {
        if (heap->key != id) {
            link = &heap->next;
            continue;
        }
        found = true;
        if (DestroyBlocks(*heap)) {
            link = &heap->next;
            continue;
        }
        UnlinkHeap(slot, heap, false);
        ReleaseHeap(heap);
        link = &slot.chain; // reports may have changed the chain: start over
    }
    return found ? 1 : 0;
}

void* KMemHeapAlloc(HKHEAP id, uint32_t flags, uint32_t size) {
    if (!Initialised())
        Fatal(KERR_NOT_INITIALISED, "KMemHeapAlloc()", -1);
    Slot& slot = SlotAt(id);
    Carved carved{nullptr, nullptr};
    bool known = false;
    {
        SlotLockGuard guard(slot.lock);
        if (KMemHeapRecord* heap = NewestHeap(slot, id)) {
            known = true;
            carved = AllocateLocked(slot, heap, size, flags);
        }
    }
    if (!known)
        Fatal(KERR_INVALID_HANDLE, "KMemHeapAlloc()", -1);
    return FinishAllocation(carved);
}

uint32_t KMemHeapFree(HKHEAP id, uint32_t, void* pointer) {
    return FreeBlock(pointer, "KMemHeapFree()", -1, true, id);
}

uint32_t KMemHeapSize(HKHEAP id, uint32_t, void* pointer) {
    return BlockSize(pointer, "KMemHeapSize()", -1, true, id);
}

void* KMemHeapReAlloc(HKHEAP id, uint32_t flags, void* pointer, uint32_t size) {
    return ResizeBlock(pointer, size, "KMemHeapReAlloc()", -1, flags, true, id);
}

// ---- queries and enumeration ----

uint32_t KMemGetHeapByCaller(const char* name, int32_t line) {
    if (!Initialised()) {
        Misuse(KERR_NOT_INITIALISED, "KMemGetHeapByCaller()", -1);
        return 0;
    }
    return CallerKey(name, line);
}

uint32_t KMemGetHeapByPtr(const void* pointer) {
    if (!Initialised()) {
        Misuse(KERR_NOT_INITIALISED, "KMemGetHeapByPtr()", -1);
        return 0;
    }
    LockedBlock locked(pointer);
    return locked.Error() ? 0 : locked.Heap().key;
}

uint32_t KMemFindNextHeap(uint32_t previousKey, uint32_t* key, KMemHeapInfo* info) {
    if (!Initialised()) {
        Misuse(KERR_NOT_INITIALISED, "KMemFindNextHeap()", -1);
        return 0;
    }
    if (!key || !info || info->size != sizeof(KMemHeapInfo)) {
        if (key)
            *key = 0;
        KErrSetLastError(KERR_INVALID_PARAMETER);
        return 0;
    }
    std::memset(reinterpret_cast<uint8_t*>(info) + sizeof(info->size), 0, sizeof(*info) - sizeof(info->size));
    bool passedPrevious = previousKey == 0;
    for (uint32_t index = previousKey & 0xFF; index < kSlotCount; ++index) {
        Slot& slot = SlotAt(index);
        SlotLockGuard guard(slot.lock);
        for (KMemHeapRecord* heap = slot.chain; heap; heap = heap->next) {
            if (!heap->current)
                continue;
            if (heap->key == previousKey) {
                passedPrevious = true;
                continue;
            }
            if (!passedPrevious)
                continue;
            FillHeapInfo(*heap, *info);
            *key = heap->key;
            return 1;
        }
        // A previous heap that vanished meanwhile: go on with the next slot.
        passedPrevious = true;
    }
    *key = 0;
    return 0;
}

uint32_t KMemFindNextBlock(uint32_t key, void* previousBlock, void** block, KMemBlockInfo* info) {
    if (!Initialised()) {
        Misuse(KERR_NOT_INITIALISED, "KMemFindNextBlock()", -1);
        return 0;
    }
    if (!block || !info || info->size != sizeof(KMemBlockInfo) || key == 0) {
        if (block)
            *block = nullptr;
        KErrSetLastError(KERR_INVALID_PARAMETER);
        return 0;
    }
    std::memset(reinterpret_cast<uint8_t*>(info) + sizeof(info->size), 0, sizeof(*info) - sizeof(info->size));
    *block = nullptr;
    Slot& slot = SlotAt(key);
    SlotLockGuard guard(slot.lock);
    bool answerNext = previousBlock == nullptr;
    // The records of the key from the oldest (the last in the chain) on.
    for (uint32_t i = CountHeaps(slot, key); i-- > 0;) {
        KMemHeapRecord& heap = *NthHeap(slot, key, i);
        for (uint8_t* p = heap.first; p < heap.top; p += BlockAt(p)->size) {
            KMemBlockHeader* candidate = BlockAt(p);
            if (answerNext) {
                FillBlockInfo(candidate, *info);
                *block = info->data;
                return 1;
            }
            answerNext = DataPointerOf(candidate) == previousBlock;
        }
    }
    return 0;
}
