// The WAVE writer: every chunk is its code, a u32 length and its bytes,
// padded to an even length as RIFF asks.
#include "tools/WaveWriter.h"

#include <cmath>

namespace tools {
namespace {

// Low byte first, as RIFF stores its numbers; bits above the sixteenth are dropped, so 0x12345 is
// written as 45 23.
void AppendU16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void AppendU32(std::vector<uint8_t>& out, uint32_t value) {
    AppendU16(out, value & 0xFFFF);
    AppendU16(out, value >> 16);
}

// The code needs at least four characters, since exactly four are copied without a length check.
void AppendChunk(std::vector<uint8_t>& out, const std::string& code, const std::vector<uint8_t>& bytes) {
    out.insert(out.end(), code.begin(), code.begin() + 4);
    AppendU32(out, uint32_t(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
    // The pad byte is not counted in the length already written: 5 bytes of content give a length
    // of 5 and take up 6.
    if (bytes.size() % 2)
        out.push_back(0);
}

} // namespace

std::vector<uint8_t> WriteWave(const WaveFormatSpec& format, const std::vector<uint8_t>& data,
                               const std::vector<WaveChunk>& before) {
    // Bytes in one frame across all channels: 2 channels of 16 bits give 4.
    const uint32_t blockAlign = format.channels * format.bitsPerSample / 8u;
    std::vector<uint8_t> fmt;
    AppendU16(fmt, 1); // PCM
    AppendU16(fmt, format.channels);
    AppendU32(fmt, format.samplesPerSecond);
    AppendU32(fmt, format.samplesPerSecond * blockAlign);
    AppendU16(fmt, blockAlign);
    AppendU16(fmt, format.bitsPerSample);
    std::vector<uint8_t> body = {'W', 'A', 'V', 'E'};
    for (const WaveChunk& chunk : before)
        AppendChunk(body, chunk.code, chunk.bytes);
    AppendChunk(body, "fmt ", fmt);
    AppendChunk(body, "data", data);
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
    // Counts the WAVE tag and the chunks with their headers and padding, but not these first 8
    // bytes; empty data and no extra chunks give 36.
    AppendU32(out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<uint8_t> MakeToneData(const WaveFormatSpec& format, uint32_t frames, double frequency) {
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < frames; ++i) {
        const double v = std::sin(2.0 * 3.14159265358979 * frequency * i / format.samplesPerSecond);
        for (uint16_t c = 0; c < format.channels; ++c) {
            // 8-bit samples are unsigned around 128, here 28 to 228; 16-bit ones are signed around
            // 0.
            if (format.bitsPerSample == 8)
                out.push_back(uint8_t(128 + int(v * 100)));
            else
                AppendU16(out, uint16_t(int16_t(v * 8000)));
        }
    }
    return out;
}

} // namespace tools
