// Bounded little-endian reader and writer over a byte buffer: every file and
// wire format is read and written field by field through these, so a record
// never reaches past its buffer and the byte layout never depends on the build.
#pragma once
#include <cstddef>
#include <cstdint>

// Reads fields from a fixed buffer. A read that does not fit fails, leaves
// its output untouched and marks the reader failed; once failed, every later
// read fails too, so a parser may check Ok() once after a run of reads.
class KByteReader {
  public:
    KByteReader(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}

    // The one- and two-byte reads and Seek are defined below in the header:
    // animation scripts seek and read single bytes in the frame loop.
    bool ReadU8(uint8_t& out);
    bool ReadU16(uint16_t& out);
    bool ReadU32(uint32_t& out);
    bool ReadU64(uint64_t& out);
    bool ReadBytes(void* out, size_t count);
    // `count` 16-bit fields in a row into out[0..count): one bounds check
    // for the whole run, which fails (leaving out untouched) unless every
    // field fits.
    bool ReadU16s(uint16_t* out, size_t count);
    // The same for 32-bit fields.
    bool ReadU32s(uint32_t* out, size_t count);
    bool Skip(size_t count);
    // Moves to an absolute position; a position past the end fails.
    bool Seek(size_t position);

    size_t Position() const { return position_; }
    size_t Size() const { return size_; }
    size_t Remaining() const { return size_ - position_; }
    // The bytes at the current position (Remaining() of them).
    const uint8_t* Current() const { return data_ + position_; }
    bool Ok() const { return ok_; }

  private:
    bool Take(size_t count, const uint8_t*& where);
    template <typename T>
    bool ReadRun(T* out, size_t count);

    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
    bool ok_ = true;
};

inline bool KByteReader::Take(size_t count, const uint8_t*& where) {
    if (!ok_ || count > size_ - position_) {
        ok_ = false;
        return false;
    }
    where = data_ + position_;
    position_ += count;
    return true;
}

inline bool KByteReader::ReadU8(uint8_t& out) {
    const uint8_t* p = nullptr;
    if (!Take(1, p))
        return false;
    out = p[0];
    return true;
}

inline bool KByteReader::ReadU16(uint16_t& out) {
    const uint8_t* p = nullptr;
    if (!Take(2, p))
        return false;
    out = uint16_t(p[0] | p[1] << 8);
    return true;
}

inline bool KByteReader::Seek(size_t position) {
    if (!ok_ || position > size_) {
        ok_ = false;
        return false;
    }
    position_ = position;
    return true;
}

// Writes fields into a fixed buffer. A write that does not fit writes
// nothing and marks the writer failed.
class KByteWriter {
  public:
    KByteWriter(void* data, size_t capacity) : data_(static_cast<uint8_t*>(data)), capacity_(capacity) {}

    bool WriteU8(uint8_t value);
    bool WriteU16(uint16_t value);
    bool WriteU32(uint32_t value);
    bool WriteU64(uint64_t value);
    bool WriteBytes(const void* data, size_t count);
    bool Fill(uint8_t value, size_t count);
    // Moves to an absolute position; a position past the end fails.
    bool Seek(size_t position);

    size_t Position() const { return position_; }
    size_t Capacity() const { return capacity_; }
    size_t Remaining() const { return capacity_ - position_; }
    bool Ok() const { return ok_; }

  private:
    bool Take(size_t count, uint8_t*& where);

    uint8_t* data_;
    size_t capacity_;
    size_t position_ = 0;
    bool ok_ = true;
};

// Single little-endian loads and stores for code that walks words in place
// (ciphers, offset tables). The caller guarantees the bytes exist.
inline uint32_t KLoadLE32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

inline void KStoreLE32(uint8_t* bytes, uint32_t value) {
    bytes[0] = uint8_t(value);
    bytes[1] = uint8_t(value >> 8);
    bytes[2] = uint8_t(value >> 16);
    bytes[3] = uint8_t(value >> 24);
}
