// SHA-256 (the digest of signed blocks), fed in parts.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

constexpr size_t KSHA256_SIZE = 32;
using KSha256Digest = std::array<uint8_t, KSHA256_SIZE>;

class KSha256 {
  public:
    KSha256();
    void Update(const void* data, size_t count);
    // The digest, big-endian as the standard writes it; the object starts over.
    KSha256Digest Final();

  private:
    void Block(const uint8_t* block);
    std::array<uint32_t, 8> state_;
    std::array<uint8_t, 64> pending_{};
    size_t pendingCount_ = 0;
    uint64_t totalBytes_ = 0;
};

KSha256Digest KSha256Of(const void* data, size_t count);
