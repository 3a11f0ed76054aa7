// ADPCM codec of the sector compression. Each channel keeps a predictor and
// an index into the IMA ADPCM step table; data bytes move the predictor by
// parts of the step, control bytes repeat a sample or move the step index.
#include "kavel/core/KCompAdpcm.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace {

constexpr int32_t kStepSizes[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Index change after a data byte, by its low 5 bits.
constexpr int32_t kIndexAdjust[32] = {-1, 0, -1, 4, -1, 2, -1, 6, -1, 1, -1, 5, -1, 3, -1, 7,
                                      -1, 1, -1, 5, -1, 3, -1, 7, -1, 2, -1, 4, -1, 6, -1, 8};

constexpr int32_t kMaxIndex = 88;
constexpr int32_t kStartIndex = 44;
constexpr uint32_t kMaxChannels = 2;

// Byte codes beside the data bytes 0x00 to 0x7F.
constexpr uint8_t kSignBit = 0x40;
constexpr uint8_t kRepeat = 0x80;
constexpr uint8_t kIndexUp = 0x81;
constexpr uint8_t kIndexDown = 0x82;

struct Channel {
    int32_t predictor = 0;
    int32_t index = kStartIndex;
};

int32_t ClampIndex(int32_t index) {
    return std::clamp(index, 0, kMaxIndex);
}

int32_t ClampSample(int32_t sample) {
    return std::clamp(sample, -32768, 32767);
}

int32_t ReadSample(const uint8_t* p) {
    return int16_t(uint16_t(p[0] | (p[1] << 8)));
}

void WriteSample(uint8_t* p, int32_t sample) {
    p[0] = uint8_t(sample);
    p[1] = uint8_t(uint32_t(sample) >> 8);
}

// Output of the encoder: every store is checked against the capacity.
class ByteWriter {
  public:
    ByteWriter(uint8_t* output, uint32_t capacity) : output_(output), capacity_(capacity) {}
    bool Put(uint8_t byte) {
        if (written_ == capacity_)
            return false;
        output_[written_++] = byte;
        return true;
    }
    uint32_t Written() const { return written_; }
    uint32_t Room() const { return capacity_ - written_; }

  private:
    uint8_t* output_;
    uint32_t capacity_;
    uint32_t written_ = 0;
};

} // namespace

uint32_t KCompAdpcmCompress(uint8_t* output, uint32_t capacity, const uint8_t* input, uint32_t inputLength,
                            uint32_t channels, uint32_t shift) {
    if (channels == 0 || channels > kMaxChannels || shift < 4 || shift > 6)
        return capacity + 1;
    if (capacity < 2)
        return 2;
    ByteWriter out(output, capacity);
    out.Put(0);
    out.Put(uint8_t(shift - 1));
    const uint32_t headerSize = 2 + 2 * channels;
    if (capacity < headerSize)
        return headerSize;
    const uint32_t sampleCount = inputLength / 2;
    Channel state[kMaxChannels];
    for (uint32_t c = 0; c < channels && c < sampleCount; ++c) {
        const int32_t sample = ReadSample(input + 2 * c);
        out.Put(uint8_t(sample));
        out.Put(uint8_t(uint32_t(sample) >> 8));
        state[c].predictor = sample;
    }
    int32_t raiseBudget = std::max<int32_t>(int32_t(sampleCount) - 2 - 2 * int32_t(channels), 0);
    if (sampleCount <= channels)
        return out.Written();

    // A result above the capacity tells the caller that this did not fit.
    const uint32_t tooLong = capacity + 2;
    uint32_t c = 0;
    for (uint32_t i = channels; i < sampleCount; ++i) {
        Channel& ch = state[c];
        const int32_t sample = ReadSample(input + 2 * i);
        const bool negative = sample < ch.predictor;
        const int32_t magnitude = negative ? ch.predictor - sample : sample - ch.predictor;
        int32_t step = kStepSizes[ch.index];
        if (magnitude < (step >> shift)) {
            if (!out.Put(kRepeat))
                return tooLong;
            ch.index = std::max(ch.index - 1, 0);
        } else {
            while (2 * step < magnitude && ch.index <= kMaxIndex - 1 && raiseBudget > 0) {
                ch.index = std::min(ch.index + 8, kMaxIndex);
                step = kStepSizes[ch.index];
                if (!out.Put(kIndexUp))
                    return tooLong;
                --raiseBudget;
            }
            uint32_t bits = 0;
            int32_t sum = 0;
            int32_t part = step;
            const uint32_t topWeight = std::min(1u << (shift - 2), 32u);
            // A part that has shrunk to nothing adds nothing: its bit stays clear.
            for (uint32_t weight = 1; weight <= topWeight && part > 0; weight <<= 1, part >>= 1) {
                if (magnitude >= sum + part) {
                    bits |= weight;
                    sum += part;
                }
            }
            const int32_t move = sum + (step >> (shift - 1));
            ch.predictor = ClampSample(negative ? ch.predictor - move : ch.predictor + move);
            if (!out.Put(uint8_t(bits | (negative ? kSignBit : 0))))
                return tooLong;
            ch.index = ClampIndex(ch.index + kIndexAdjust[bits & 0x1F]);
        }
        if (i + 1 == sampleCount)
            break;
        if (out.Room() < 2)
            return out.Written() + 2;
        c = (c + 1) % channels;
    }
    return out.Written();
}

namespace {

// The magnitude part of a data byte's change, by step index and the bits
// 0x01 to 0x20: step >> k for each bit k set. The decoder adds step >> shift.
constexpr std::array<std::array<uint16_t, 64>, 89> kMagnitudes = [] {
    std::array<std::array<uint16_t, 64>, 89> table{};
    for (size_t index = 0; index < 89; ++index)
        for (uint32_t bits = 0; bits < 64; ++bits) {
            int32_t sum = 0;
            for (uint32_t k = 0; k < 6; ++k)
                if (bits & (1u << k))
                    sum += kStepSizes[index] >> k;
            table[index][bits] = uint16_t(sum);
        }
    return table;
}();

// One channel's reaction to one byte. Returns false when a sample was due
// but the output is full.
struct ChannelDecoder {
    int32_t predictor;
    int32_t index;

    bool Byte(uint32_t byte, uint32_t shift, uint8_t*& out, const uint8_t* outEnd) {
        if (byte < kRepeat) {
            int32_t difference = kMagnitudes[index][byte & 0x3F] + (kStepSizes[index] >> shift);
            difference = (byte & kSignBit) ? -difference : difference;
            predictor = ClampSample(predictor + difference);
            index = ClampIndex(index + kIndexAdjust[byte & 0x1F]);
        } else if (byte == kRepeat) {
            index = std::max(index - 1, 0);
        } else {
            if (byte == kIndexUp || byte == kIndexDown)
                index = ClampIndex(index + (byte == kIndexUp ? 8 : -8));
            return true; // no sample
        }
        if (out == outEnd)
            return false;
        WriteSample(out, predictor);
        out += 2;
        return true;
    }
};

template <uint32_t Channels>
uint32_t DecodeBytes(uint8_t* output, uint32_t written, uint32_t capacity, const uint8_t* in,
                     const uint8_t* end, uint32_t shift, const Channel* state) {
    uint8_t* out = output + written;
    const uint8_t* const outEnd = out + ((capacity - written) & ~1u);
    ChannelDecoder first{state[0].predictor, state[0].index};
    if constexpr (Channels == 1) {
        for (; in < end; ++in)
            if (!first.Byte(*in, shift, out, outEnd))
                break;
        return uint32_t(out - output);
    }
    // Two channels take turns byte by byte, except that the byte after a
    // step-index control belongs to the control's channel.
    ChannelDecoder second{state[1].predictor, state[1].index};
    while (in < end) {
        uint32_t byte = *in++;
        if (!first.Byte(byte, shift, out, outEnd))
            break;
        if (byte == kIndexUp || byte == kIndexDown)
            continue;
        do {
            if (in == end)
                return uint32_t(out - output);
            byte = *in++;
            if (!second.Byte(byte, shift, out, outEnd))
                return uint32_t(out - output);
        } while (byte == kIndexUp || byte == kIndexDown);
    }
    return uint32_t(out - output);
}

} // namespace

uint32_t KCompAdpcmDecompress(uint8_t* output, uint32_t capacity, const uint8_t* input, uint32_t inputLength,
                              uint32_t channels) {
    if (channels == 0 || channels > kMaxChannels || inputLength < 2)
        return 0;
    // A shift beyond the sample width leaves nothing of the step.
    const uint32_t shift = std::min<uint32_t>(input[1], 31);
    uint32_t in = 2;
    uint32_t written = 0;
    Channel state[kMaxChannels];
    for (uint32_t c = 0; c < channels; ++c) {
        if (capacity - written < 2 || inputLength - in < 2)
            return written;
        const int32_t sample = ReadSample(input + in);
        in += 2;
        WriteSample(output + written, sample);
        written += 2;
        state[c].predictor = sample;
    }
    if (channels == 1)
        return DecodeBytes<1>(output, written, capacity, input + in, input + inputLength, shift, state);
    return DecodeBytes<2>(output, written, capacity, input + in, input + inputLength, shift, state);
}
