// Sector compression: runs the codecs of a mask in a fixed order, each on the
// previous one's output, keeping only those that made the data smaller.
// Intermediate results alternate between the output and one work buffer.
#include "kavel/core/KComp.h"

#include "kavel/core/Implode.h"
#include "kavel/core/KCompAdpcm.h"
#include "kavel/core/KCompHuffman.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KMem.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

// Codec entry points: (output, in/out output size, input, input length), and
// for compression the codec type handed along the chain and the level.
using CompressFn = void (*)(uint8_t* output, uint32_t* outputSize, const uint8_t* input, uint32_t inputLength,
                            uint32_t* type, uint32_t level);
using DecompressFn = void (*)(uint8_t* output, uint32_t* outputSize, const uint8_t* input,
                              uint32_t inputLength);

// ADPCM precision and the Huffman table that suits its output, by level.
struct AdpcmSetting {
    uint32_t shift;
    uint32_t huffmanType;
};

AdpcmSetting AdpcmSettingFor(uint32_t level) {
    switch (level) {
        case 0:
            return {5, 7};
        case 1:
        case 2:
            return {4, 6};
        case 3:
            return {6, 8};
        default:
            return {5, 7};
    }
}

template <uint32_t Channels>
void AdpcmCompress(uint8_t* output, uint32_t* outputSize, const uint8_t* input, uint32_t inputLength,
                   uint32_t* type, uint32_t level) {
    const AdpcmSetting setting = AdpcmSettingFor(level);
    *type = setting.huffmanType;
    *outputSize = KCompAdpcmCompress(output, *outputSize, input, inputLength, Channels, setting.shift);
}

template <uint32_t Channels>
void AdpcmDecompress(uint8_t* output, uint32_t* outputSize, const uint8_t* input, uint32_t inputLength) {
    *outputSize = KCompAdpcmDecompress(output, *outputSize, input, inputLength, Channels);
}

void HuffmanCompress(uint8_t* output, uint32_t* outputSize, const uint8_t* input, uint32_t inputLength,
                     uint32_t* type, uint32_t) {
    *outputSize = KCompHuffmanCompress(output, *outputSize, input, inputLength, *type);
}

void HuffmanDecompress(uint8_t* output, uint32_t* outputSize, const uint8_t* input, uint32_t inputLength) {
    *outputSize = KCompHuffmanDecompress(output, *outputSize, input, inputLength);
}

void ImplodeCompress(uint8_t* output, uint32_t* outputSize, const uint8_t* input, uint32_t inputLength,
                     uint32_t* type, uint32_t) {
    ImplodeMemoryStream stream{input, inputLength, 0, output, *outputSize, 0};
    const uint32_t mode = *type == KCOMP_TYPE_TEXT ? IMPLODE_ASCII : IMPLODE_BINARY;
    *type = 0;
    void* work = KMEM_ALLOC(kImplodeWorkSize, 0);
    Implode(ImplodeMemoryRead, ImplodeMemoryWrite, work, &stream, mode, ImplodeDictionaryFor(inputLength));
    KMEM_FREE(work);
    *outputSize = stream.outputPosition;
}

void ImplodeDecompress(uint8_t* output, uint32_t* outputSize, const uint8_t* input, uint32_t inputLength) {
    ImplodeMemoryStream stream{input, inputLength, 0, output, *outputSize, 0};
    void* work = KMEM_ALLOC(kExplodeWorkSize, 0);
    Explode(ImplodeMemoryRead, ImplodeMemoryWrite, work, &stream);
    KMEM_FREE(work);
    *outputSize = stream.outputPosition;
}

struct Codec {
    uint32_t bit;
    CompressFn compress;
    DecompressFn decompress;
};

// In the order of compression; decompression walks it from the end.
constexpr std::array<Codec, 4> kCodecs = {{
    {KCOMP_ADPCM_MONO, AdpcmCompress<1>, AdpcmDecompress<1>},
    {KCOMP_ADPCM_STEREO, AdpcmCompress<2>, AdpcmDecompress<2>},
    {KCOMP_HUFFMAN, HuffmanCompress, HuffmanDecompress},
    {KCOMP_IMPLODE, ImplodeCompress, ImplodeDecompress},
}};

constexpr uint32_t kDefinedBits = KCOMP_ADPCM_MONO | KCOMP_ADPCM_STEREO | KCOMP_HUFFMAN | KCOMP_IMPLODE;

bool Overlaps(const void* a, uint32_t aLength, const void* b, uint32_t bLength) {
    const auto aStart = reinterpret_cast<uintptr_t>(a);
    const auto bStart = reinterpret_cast<uintptr_t>(b);
    return aStart < bStart + bLength && bStart < aStart + aLength;
}

// The work buffer, made only when more than one codec runs or the caller's
// buffers overlap, and freed on the way out.
class WorkBuffer {
  public:
    explicit WorkBuffer(uint32_t size, bool needed)
        : data_(needed ? static_cast<uint8_t*>(KMEM_ALLOC(size ? size : 1, 0)) : nullptr) {}
    ~WorkBuffer() {
        if (data_)
            KMEM_FREE(data_);
    }
    WorkBuffer(const WorkBuffer&) = delete;
    WorkBuffer& operator=(const WorkBuffer&) = delete;
    uint8_t* Data() const { return data_; }

  private:
    uint8_t* data_;
};

// The buffer a codec writes into: the final one when an odd number of codecs
// (this one included) is still to run, so that the last writes into the
// final buffer; the other one when that would overwrite the data being read.
uint8_t* TargetFor(uint32_t codecsLeft, uint8_t* final, uint8_t* work, uint32_t size, const uint8_t* data,
                   uint32_t length) {
    uint8_t* target = codecsLeft % 2 == 1 ? final : work;
    if (Overlaps(target, size, data, length))
        target = target == final ? work : final;
    return target;
}

} // namespace

uint32_t KCompCompress(void* output, uint32_t* outputSize, const void* input, uint32_t inputLength,
                       uint32_t mask, uint32_t type, uint32_t level) {
    if (!output || !outputSize || !input || *outputSize < inputLength) {
        KErrSetLastError(KERR_INVALID_PARAMETER);
        return 0;
    }
    if (mask & ~kDefinedBits)
        return 0;
    auto* const out = static_cast<uint8_t*>(output);
    const auto* const in = static_cast<const uint8_t*>(input);
    uint32_t codecsLeft = uint32_t(std::popcount(mask));
    const WorkBuffer work(inputLength, codecsLeft > 1 || Overlaps(out, *outputSize, in, inputLength));

    const uint8_t* data = in;
    uint32_t length = inputLength;
    uint32_t kept = mask;
    for (const Codec& codec : kCodecs) {
        if (!(mask & codec.bit))
            continue;
        uint8_t* target = TargetFor(codecsLeft--, out + 1, work.Data(), length, data, length);
        if (length == 0) {
            kept &= ~codec.bit;
            continue;
        }
        uint32_t produced = length - 1;
        codec.compress(target, &produced, data, length, &type, level);
        if (produced + 1 >= length) {
            kept &= ~codec.bit;
            continue;
        }
        data = target;
        length = produced;
    }

    if (kept == 0) {
        if (out != in)
            std::memmove(out, in, inputLength);
        *outputSize = inputLength;
        return 1;
    }
    if (data != out + 1)
        std::memmove(out + 1, data, length);
    out[0] = uint8_t(kept);
    *outputSize = length + 1;
    return 1;
}

uint32_t KCompDecompress(void* output, uint32_t* outputSize, const void* input, uint32_t inputLength) {
    if (!output || !outputSize || !input || inputLength == 0 || *outputSize < inputLength) {
        KErrSetLastError(KERR_INVALID_PARAMETER);
        return 0;
    }
    auto* const out = static_cast<uint8_t*>(output);
    const auto* const in = static_cast<const uint8_t*>(input);
    const uint32_t capacity = *outputSize;
    if (inputLength == capacity) {
        if (out != in)
            std::memmove(out, in, inputLength);
        return 1;
    }
    const uint32_t mask = in[0];
    if (mask & ~kDefinedBits)
        return 0;
    uint32_t codecsLeft = uint32_t(std::popcount(mask));
    const WorkBuffer work(capacity, codecsLeft > 1 || Overlaps(out, capacity, in, inputLength));

    const uint8_t* data = in + 1;
    uint32_t length = inputLength - 1;
    for (auto codec = kCodecs.rbegin(); codec != kCodecs.rend(); ++codec) {
        if (!(mask & codec->bit))
            continue;
        uint8_t* target = TargetFor(codecsLeft--, out, work.Data(), capacity, data, length);
        uint32_t produced = capacity;
        codec->decompress(target, &produced, data, length);
        data = target;
        length = produced;
    }
    if (data != out)
        std::memmove(out, data, length);
    *outputSize = length;
    return 1;
}
