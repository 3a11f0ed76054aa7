// Writes RIFF WAVE files of PCM sound for tests and the synthetic install:
// the "fmt " and "data" chunks, optionally after other chunks, and simple
// tones to fill them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct WaveFormatSpec {
    uint16_t channels = 1;
    uint32_t samplesPerSecond = 22050;
    uint16_t bitsPerSample = 16;
};

struct WaveChunk {
    std::string code; // four characters
    std::vector<uint8_t> bytes;
};

// "RIFF", "WAVE", the chunks in `before`, "fmt " (16 bytes) and "data".
std::vector<uint8_t> WriteWave(const WaveFormatSpec& format, const std::vector<uint8_t>& data,
                               const std::vector<WaveChunk>& before = {});
// `frames` sample frames of a sine tone at `frequency` Hz (every channel alike).
std::vector<uint8_t> MakeToneData(const WaveFormatSpec& format, uint32_t frames, double frequency);

} // namespace tools
