// Memory heaps and tagged blocks: every allocation of the library and the
// game carries its caller's name and line, which pick a private heap for the
// call site and name the block in leak reports.
//
// Blocks are aligned to 8 bytes. Allocation never fails towards the caller:
// when the system refuses memory the module shows a fatal report and ends the
// process with exit code 1. Any thread may allocate and free.
#pragma once
#include <cstddef>
#include <cstdint>

enum : uint32_t {
    KMEM_ZERO = 0x08,
    KMEM_NO_MOVE = 0x10,
    KMEM_NEVER_LEAK = 0x04000000,
    KMEM_KEEP_ON_HEAP_DESTROY = 0x08000000,
};

// Switch bits of KMemSetDebugFlags.
enum : uint32_t {
    KMEM_DEBUG_MEMORY = 0x01,
    KMEM_DEBUG_REPORT = 0x02,
    KMEM_DEBUG_PROTECT = 0x04,
    KMEM_DEBUG_FILL = 0x08,
};

void* KMemAlloc(uint32_t size, const char* name, int32_t line, uint32_t flags);
uint32_t KMemFree(void* pointer, const char* name, int32_t line, uint32_t flags);
uint32_t KMemGetSize(void* pointer, const char* name, int32_t line);
void* KMemReAlloc(void* pointer, uint32_t size, const char* name, int32_t line, uint32_t flags);
uint32_t KMemCopy(void* destination, const void* source, uint32_t count);
void KMemCopyFast(void* destination, const void* source, uint32_t count);
void KMemFill(void* destination, uint32_t count, uint8_t value);
void KMemZero(void* destination, uint32_t count);
int32_t KMemCompare(const void* a, const void* b, uint32_t count);
void KMemSetDebugFlags(uint32_t value, uint32_t mask);
void KMemDelete(void* pointer);
uint32_t KMemInitialize();
uint32_t KMemDestroy();

// Tags a call with the caller's source file and line.
#define KMEM_ALLOC(size, flags) KMemAlloc((size), __FILE__, __LINE__, (flags))
#define KMEM_FREE(pointer) KMemFree((pointer), __FILE__, __LINE__, 0)

// ---- Explicit heaps, heap queries and enumeration ----

// An explicit heap's id; call-site heaps have keys 1 to 0x7FFFFFFF, explicit
// heaps ids with bit 31 set.
using HKHEAP = uint32_t;

// Filled by KMemFindNextHeap; the caller sets `size` to sizeof(KMemHeapInfo).
// The figures sum every record of the key (a heap that outgrew its first
// reservation has several).
struct KMemHeapInfo {
    uint32_t size;
    uint32_t key;
    char name[260]; // caller name of the heap, empty for explicit heaps
    int32_t line;
    uint32_t unused;
    uint32_t committedBytes; // committed plus bytes in large blocks
    uint32_t reservedBytes;  // reserved plus bytes in large blocks
    uint32_t maximumBytes;   // always 0x7FFFFFFF
    uint32_t liveBlocks;
    uint32_t bytesInUse; // requested sizes of the live blocks
};
static_assert(sizeof(KMemHeapInfo) == 296);

// Filled by KMemFindNextBlock; the caller sets `size` to sizeof(KMemBlockInfo).
struct KMemBlockInfo {
    uint32_t size;
    void* data;        // the pointer KMemAlloc returned (free blocks too)
    uint32_t inUse;    // 1 unless the block is free
    uint32_t valid;    // 1 when the check value is intact and the block in use
    uint32_t dataSize; // requested size
    uint32_t overhead; // header (and guard) bytes, or the large block's bookkeeping
    uint32_t unused;
};

// Creates an explicit heap (options must be 0); returns its id, 0 on failure.
HKHEAP KMemHeapCreate(uint32_t options, uint32_t initialCommit);
// Destroys every record of the heap, reporting live blocks as leaks; 1 if it existed.
uint32_t KMemHeapDestroy(HKHEAP id);
// As KMemAlloc, in the heap with that id; an unknown id is fatal.
void* KMemHeapAlloc(HKHEAP id, uint32_t flags, uint32_t size);
// As KMemFree, but only for blocks of that heap (else 0, no error stored).
uint32_t KMemHeapFree(HKHEAP id, uint32_t flags, void* pointer);
// The data size of a block of that heap, else 0xFFFFFFFF.
uint32_t KMemHeapSize(HKHEAP id, uint32_t flags, void* pointer);
// As KMemReAlloc for blocks of that heap (a block of another heap: null).
void* KMemHeapReAlloc(HKHEAP id, uint32_t flags, void* pointer, uint32_t size);

// The key KMemAlloc uses for a caller.
uint32_t KMemGetHeapByCaller(const char* name, int32_t line);
// The key of a live block's heap; 0 for null, foreign or free pointers.
uint32_t KMemGetHeapByPtr(const void* pointer);

// Walks the heaps: start with previousKey 0, then pass the key last returned.
// Returns 1 with *key and *info filled, or 0 with *key 0 at the end.
uint32_t KMemFindNextHeap(uint32_t previousKey, uint32_t* key, KMemHeapInfo* info);
// Walks the blocks of one heap key, oldest record first: start with a null
// previousBlock, then pass the block last returned. Returns 1 with *block and
// *info filled, or 0 with *block null at the end.
uint32_t KMemFindNextBlock(uint32_t key, void* previousBlock, void** block, KMemBlockInfo* info);

// ---- Figures and switches the library's start-up module reads and sets ----

// The wrapping counts of allocations and frees since start.
struct KMemCounters {
    uint32_t allocations;
    uint32_t frees;
};
KMemCounters KMemGetCounters();
void KMemSetCounters(KMemCounters counters);
// Nonzero: leak messages of KMemDestroy go to the debugger output instead of
// reports (the library's option 3; the value is kept as given).
void KMemSetDebugErrorOutput(uint32_t value);
uint32_t KMemGetDebugErrorOutput();
// The current switches, as the bits of KMemSetDebugFlags.
uint32_t KMemGetDebugFlags();
