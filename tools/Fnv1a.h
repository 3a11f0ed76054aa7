// 64-bit FNV-1a: a fixed, documented hash of bytes, and of values fed as the
// little-endian bytes of their own width, so that states and pictures can be
// compared across runs, builds, compilers and machines.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace tools {

class Fnv1a {
  public:
    void AddByte(uint8_t byte) { hash_ = (hash_ ^ byte) * kPrime; }
    void AddBytes(const uint8_t* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i)
            AddByte(bytes[i]);
    }
    // An integer or enumeration value, low byte first.
    template <typename T>
    void Add(T value) {
        static_assert(std::is_integral_v<T> || std::is_enum_v<T>);
        uint64_t bits = uint64_t(value);
        for (size_t i = 0; i < sizeof(T); ++i) {
            AddByte(uint8_t(bits & 0xFF));
            bits >>= 8;
        }
    }
    uint64_t Value() const { return hash_; }

  private:
    static constexpr uint64_t kOffset = 0xCBF29CE484222325ull;
    static constexpr uint64_t kPrime = 0x100000001B3ull;
    uint64_t hash_ = kOffset;
};

inline uint64_t Fnv1aOf(const uint8_t* bytes, size_t count) {
    Fnv1a h;
    h.AddBytes(bytes, count);
    return h.Value();
}

} // namespace tools
