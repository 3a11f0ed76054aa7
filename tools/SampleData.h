// Sample data for the compression tests, benchmarks and fuzz seeds: text-like,
// record-like binary, 16-bit sound and random bytes, each made from a seed so
// that every run sees the same bytes.
#pragma once
#include <cstdint>
#include <vector>

namespace tools {

// English-like words, punctuation and CR LF line ends.
std::vector<uint8_t> SampleText(uint32_t length, uint32_t seed);
// Fixed-size records of small numbers, ids, flags and zero padding, as the
// game's tables and saved states look.
std::vector<uint8_t> SampleBinary(uint32_t length, uint32_t seed);
// 16-bit little-endian PCM, channels interleaved: a few tones and some noise.
std::vector<uint8_t> SampleSound(uint32_t sampleCount, uint32_t channels, uint32_t seed);
// Uniformly random bytes.
std::vector<uint8_t> SampleRandom(uint32_t length, uint32_t seed);

} // namespace tools
