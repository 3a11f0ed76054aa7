// Memory heaps and tagged blocks (provisional: the system allocator behind a
// small header; the heap-slot allocator replaces this).
#include "kavel/core/KMem.h"
#include "kavel/core/KErr.h"

#include <cstdlib>
#include <cstring>

namespace {
struct alignas(16) Header {
    uint32_t size;
    uint32_t check;
};
constexpr uint32_t kCheck = 0x6F6D6F6D;

Header* HeaderOf(void* p) {
    return static_cast<Header*>(p) - 1;
}
} // namespace

void* KMemAlloc(uint32_t size, const char*, int32_t, uint32_t flags) {
    auto* h = static_cast<Header*>(std::malloc(sizeof(Header) + size));
    if (!h)
        KErrFatalFormat("out of memory");
    h->size = size;
    h->check = kCheck;
    if (flags & KMEM_ZERO)
        std::memset(h + 1, 0, size);
    return h + 1;
}

uint32_t KMemFree(void* p, const char*, int32_t, uint32_t) {
    if (!p) {
        KErrSetLastError(KERR_NULL_BLOCK);
        return 0;
    }
    Header* h = HeaderOf(p);
    if (h->check != kCheck) {
        KErrSetLastError(KERR_NOT_A_BLOCK);
        return 0;
    }
    h->check = 0;
    std::free(h);
    return 1;
}

uint32_t KMemGetSize(void* p, const char*, int32_t) {
    return p ? HeaderOf(p)->size : 0xFFFFFFFF;
}

void* KMemReAlloc(void* p, uint32_t size, const char* name, int32_t line, uint32_t flags) {
    void* fresh = KMemAlloc(size, name, line, flags);
    if (p) {
        const uint32_t old = HeaderOf(p)->size;
        std::memcpy(fresh, p, old < size ? old : size);
        KMemFree(p, name, line, 0);
    }
    return fresh;
}

uint32_t KMemCopy(void* d, const void* s, uint32_t n) {
    std::memmove(d, s, n);
    return n;
}
void KMemCopyFast(void* d, const void* s, uint32_t n) {
    std::memmove(d, s, n);
}
void KMemFill(void* d, uint32_t n, uint8_t v) {
    std::memset(d, v, n);
}
void KMemZero(void* d, uint32_t n) {
    std::memset(d, 0, n);
}
int32_t KMemCompare(const void* a, const void* b, uint32_t n) {
    const int r = std::memcmp(a, b, n);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}
void KMemSetDebugFlags(uint32_t, uint32_t) {}
void KMemDelete(void* p) {
    if (p)
        KMemFree(p, "delete", -1, 0);
}
uint32_t KMemInitialize() {
    return 1;
}
uint32_t KMemDestroy() {
    return 1;
}
