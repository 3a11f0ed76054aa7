// Bounded little-endian reader and writer. Values are assembled byte by byte,
// so the result is the same on any host byte order (a run of 16-bit fields
// is copied whole where the host's order is the stored one).
#include "kavel/core/KByteStream.h"

#include <bit>
#include <cstdint>
#include <cstring>

// Typed reads and writes first claim their bytes through Take, which checks the space left, hands
// back a pointer and advances the position; only then is data moved. A failed claim or seek clears
// ok_, and nothing here sets it again, so later claims and seeks fail too and the position stays
// put. The 16- and 32-bit runs share this template, which claims the whole run at once.
template <typename T>
bool KByteReader::ReadRun(T* out, size_t count) {
    const uint8_t* p = nullptr;
    // Dividing first keeps count * sizeof(T) from wrapping to a small size that Take would accept.
    if (count > SIZE_MAX / sizeof(T) || !Take(count * sizeof(T), p))
        return false;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, p, count * sizeof(T)); // the stored order is the machine's
        return true;
    }
    for (size_t i = 0; i < count; ++i, p += sizeof(T)) {
        T value = 0;
        // The lowest byte comes first: 0x34, 0x12 gives 0x34, then 0x34 | 0x12 << 8 = 0x1234.
        for (size_t byte = 0; byte < sizeof(T); ++byte)
            value = T(value | T(p[byte]) << (8 * byte));
        out[i] = value;
    }
    return true;
}

bool KByteReader::ReadU16s(uint16_t* out, size_t count) {
    return ReadRun(out, count);
}

bool KByteReader::ReadU32s(uint32_t* out, size_t count) {
    return ReadRun(out, count);
}

bool KByteReader::ReadU32(uint32_t& out) {
    const uint8_t* p = nullptr;
    if (!Take(4, p))
        return false;
    out = KLoadLE32(p);
    return true;
}

bool KByteReader::ReadU64(uint64_t& out) {
    const uint8_t* p = nullptr;
    if (!Take(8, p))
        return false;
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    out = uint64_t(KLoadLE32(p)) | uint64_t(KLoadLE32(p + 4)) << 32;
    return true;
}

bool KByteReader::ReadBytes(void* out, size_t count) {
    const uint8_t* p = nullptr;
    if (!Take(count, p))
        return false;
    // memcpy must not be given null pointers even for zero bytes, so an empty read skips it.
    if (count != 0)
        std::memcpy(out, p, count);
    return true;
}

bool KByteReader::Skip(size_t count) {
    const uint8_t* p = nullptr;
    return Take(count, p);
}

bool KByteWriter::Take(size_t count, uint8_t*& where) {
    // Comparing with the space left cannot wrap as position_ + count could, and position_ never
    // exceeds capacity_. With capacity 10 and position 8, a count of 3 fails because 3 > 2.
    if (!ok_ || count > capacity_ - position_) {
        ok_ = false;
        return false;
    }
    where = data_ + position_;
    position_ += count;
    return true;
}

bool KByteWriter::WriteU8(uint8_t value) {
    uint8_t* p = nullptr;
    if (!Take(1, p))
        return false;
    p[0] = value;
    return true;
}

bool KByteWriter::WriteU16(uint16_t value) {
    uint8_t* p = nullptr;
    if (!Take(2, p))
        return false;
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    return true;
}

bool KByteWriter::WriteU32(uint32_t value) {
    uint8_t* p = nullptr;
    if (!Take(4, p))
        return false;
    KStoreLE32(p, value);
    return true;
}

bool KByteWriter::WriteU64(uint64_t value) {
    uint8_t* p = nullptr;
    if (!Take(8, p))
        return false;
    // Low half first, matching ReadU64.
    KStoreLE32(p, uint32_t(value));
    KStoreLE32(p + 4, uint32_t(value >> 32));
    return true;
}

bool KByteWriter::WriteBytes(const void* data, size_t count) {
    uint8_t* p = nullptr;
    if (!Take(count, p))
        return false;
    if (count != 0)
        std::memcpy(p, data, count);
    return true;
}

bool KByteWriter::Fill(uint8_t value, size_t count) {
    uint8_t* p = nullptr;
    if (!Take(count, p))
        return false;
    if (count != 0)
        std::memset(p, value, count);
    return true;
}

bool KByteWriter::Seek(size_t position) {
    // Seeking exactly to capacity_ is allowed and leaves no room; seeking back does not revive a
    // failed writer.
    if (!ok_ || position > capacity_) {
        ok_ = false;
        return false;
    }
    position_ = position;
    return true;
}
