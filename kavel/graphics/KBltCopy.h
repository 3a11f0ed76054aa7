// Byte copies for the blitters. Large single copies are split into pieces
// of 2 KB: the C library's block-move path for big sizes slows down tenfold
// on some processors when source and destination addresses nearly agree
// modulo 4 KB, which screen buffers of equal layout often do. Overlapping
// ranges keep one memmove.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

inline void KBltCopyBytes(uint8_t* d, const uint8_t* s, size_t n) {
    constexpr size_t kPiece = 2048;
    const uintptr_t da = reinterpret_cast<uintptr_t>(d), sa = reinterpret_cast<uintptr_t>(s);
    if (n <= kPiece || (da < sa + n && sa < da + n)) {
        std::memmove(d, s, n);
        return;
    }
    for (size_t i = 0; i < n; i += kPiece)
        std::memcpy(d + i, s + i, std::min(kPiece, n - i));
}
