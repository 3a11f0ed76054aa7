// Memory heaps and tagged blocks: every allocation of the library and the
// game carries its caller's name and line, which pick a private heap for the
// call site and name the block in leak reports.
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
