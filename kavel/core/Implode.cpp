// Implode and explode of the compression kit's format. The three prefix codes
// are fixed, so their encode and decode tables are built at compile time;
// explode decodes whole items from a 64-bit bit buffer with table lookups.
#include "kavel/core/Implode.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

namespace {

// ---------------------------------------------------------------------------
// The fixed codes

// Code lengths written compactly: each byte stands for (byte >> 4) + 1
// symbols in a row whose code length is byte & 15.
constexpr uint8_t kLengthCompact[] = {2, 35, 36, 53, 38, 23};
constexpr uint8_t kDistanceCompact[] = {2, 20, 53, 230, 247, 151, 248};
constexpr uint8_t kLiteralCompact[] = {
    11, 124, 8,  7,  28, 7,  188, 13,  76,  4,   10,  8,   12, 10, 12, 10, 8,  23, 8,  9,  7,  6,  7,  8,  7,
    6,  55,  8,  23, 24, 12, 11,  7,   9,   11,  12,  6,   7,  22, 5,  7,  24, 6,  11, 9,  6,  7,  22, 7,  11,
    38, 7,   9,  8,  25, 11, 8,   11,  9,   12,  8,   12,  5,  38, 5,  38, 5,  11, 7,  5,  6,  21, 6,  10, 53,
    8,  7,   24, 10, 27, 44, 253, 253, 253, 252, 252, 252, 13, 12, 45, 12, 45, 12, 61, 12, 45, 44, 173};

constexpr uint32_t kLengthSymbols = 16;
constexpr uint32_t kDistanceSymbols = 64;
constexpr uint32_t kLiteralSymbols = 256;

constexpr uint16_t kLengthBase[kLengthSymbols] = {3, 2, 4, 5, 6, 7, 8, 9, 10, 12, 16, 24, 40, 72, 136, 264};
constexpr uint8_t kLengthExtra[kLengthSymbols] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};

constexpr uint32_t kMinMatch = 2;
constexpr uint32_t kMaxMatch = 518;
constexpr uint32_t kEndLength = 519;
constexpr uint32_t kMaxDictionary = 4096;

// The longest code of each set, which is also the width of its decode table.
constexpr uint32_t kLengthBits = 7;
constexpr uint32_t kDistanceBits = 8;
constexpr uint32_t kLiteralBits = 13;

template <size_t N, size_t M>
constexpr std::array<uint8_t, N> ExpandLengths(const uint8_t (&compact)[M]) {
    std::array<uint8_t, N> lengths{};
    size_t symbol = 0;
    for (const uint8_t byte : compact)
        for (int i = 0; i <= (byte >> 4) && symbol < N; ++i)
            lengths[symbol++] = byte & 15;
    return lengths;
}

// How a code is stored in the stream: the canonical code (assigned by length,
// then by symbol value) with its bits inverted and its first bit at the lowest
// bit position, so a peek of the bit buffer's low bits sees it directly.
struct StreamCode {
    uint16_t bits;
    uint8_t length;
};

template <size_t N>
constexpr std::array<StreamCode, N> StreamCodes(const std::array<uint8_t, N>& lengths) {
    std::array<StreamCode, N> codes{};
    uint32_t code = 0;
    for (uint8_t length = 1; length <= 16; ++length) {
        for (size_t symbol = 0; symbol < N; ++symbol) {
            if (lengths[symbol] != length)
                continue;
            const uint32_t inverted = ~code & ((1u << length) - 1);
            uint32_t reversed = 0;
            for (uint8_t i = 0; i < length; ++i)
                reversed |= ((inverted >> i) & 1) << (length - 1 - i);
            codes[symbol] = {uint16_t(reversed), length};
            ++code;
        }
        code <<= 1;
    }
    return codes;
}

constexpr auto kLengthCodes = StreamCodes(ExpandLengths<kLengthSymbols>(kLengthCompact));
constexpr auto kDistanceCodes = StreamCodes(ExpandLengths<kDistanceSymbols>(kDistanceCompact));
constexpr auto kLiteralCodes = StreamCodes(ExpandLengths<kLiteralSymbols>(kLiteralCompact));

// Decode table entry: symbol in the low byte, code length above it.
template <uint32_t Bits, size_t N>
constexpr std::array<uint16_t, (1u << Bits)> DecodeTable(const std::array<StreamCode, N>& codes) {
    std::array<uint16_t, (1u << Bits)> table{};
    for (size_t symbol = 0; symbol < N; ++symbol)
        for (uint32_t index = codes[symbol].bits; index < (1u << Bits); index += 1u << codes[symbol].length)
            table[index] = uint16_t(symbol | (codes[symbol].length << 8));
    return table;
}

constexpr auto kLiteralDecode = DecodeTable<kLiteralBits>(kLiteralCodes);
constexpr auto kDistanceDecode = DecodeTable<kDistanceBits>(kDistanceCodes);

// Length decode entry: code length, extra bit count and base length of the
// symbol whose code starts the peeked bits.
struct LengthEntry {
    uint8_t codeLength;
    uint8_t extraBits;
    uint16_t base;
};

constexpr std::array<LengthEntry, (1u << kLengthBits)> LengthDecodeTable() {
    std::array<LengthEntry, (1u << kLengthBits)> table{};
    const auto symbols = DecodeTable<kLengthBits>(kLengthCodes);
    for (size_t i = 0; i < table.size(); ++i) {
        const uint32_t symbol = symbols[i] & 0xFF;
        table[i] = {uint8_t(symbols[i] >> 8), kLengthExtra[symbol], kLengthBase[symbol]};
    }
    return table;
}

constexpr auto kLengthDecode = LengthDecodeTable();

// The whole length part of a copy (flag bit, length code and extra bits) as
// one field, for every length from 2 to the end code.
struct LengthField {
    uint32_t bits;
    uint8_t count;
};

constexpr std::array<LengthField, kEndLength + 1> LengthFieldTable() {
    std::array<LengthField, kEndLength + 1> table{};
    for (uint32_t symbol = 0; symbol < kLengthSymbols; ++symbol) {
        for (uint32_t extra = 0; extra < (1u << kLengthExtra[symbol]); ++extra) {
            const uint32_t length = kLengthBase[symbol] + extra;
            const StreamCode code = kLengthCodes[symbol];
            table[length] = {1u | (uint32_t(code.bits) << 1) | (extra << (1 + code.length)),
                             uint8_t(1 + code.length + kLengthExtra[symbol])};
        }
    }
    return table;
}

constexpr auto kLengthFields = LengthFieldTable();

uint32_t DictionaryBits(uint32_t dictionarySize) {
    switch (dictionarySize) {
        case 1024:
            return 4;
        case 2048:
            return 5;
        case 4096:
            return 6;
        default:
            return 0;
    }
}

uint64_t Load64(const uint8_t* p) {
    uint64_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// ---------------------------------------------------------------------------
// Explode

// Layout of the explode work buffer: input staging, then the output window
// (one dictionary of history, room for a flush's worth of new bytes, one
// longest copy and the 8 bytes a wide copy may overshoot).
constexpr uint32_t kInputSize = 2048;
constexpr uint32_t kHistory = kMaxDictionary;
constexpr uint32_t kFlushAt = kHistory + 4096;
constexpr uint32_t kWindowSize = kFlushAt + kMaxMatch + 8;
static_assert(kInputSize + kWindowSize <= kExplodeWorkSize);

class Exploder {
  public:
    Exploder(ImplodeReadFn read, ImplodeWriteFn write, uint8_t* work, void* context)
        : read_(read), write_(write), context_(context), input_(work), window_(work + kInputSize),
          next_(work), end_(work) {}

    uint32_t Run() {
        Refill();
        const uint32_t mode = uint32_t(bits_ & 0xFF);
        const uint32_t dictionaryBits = uint32_t((bits_ >> 8) & 0xFF);
        Consume(16);
        if (Overrun())
            return IMPLODE_BAD_DATA;
        if (mode > IMPLODE_ASCII)
            return IMPLODE_BAD_MODE;
        if (dictionaryBits < 4 || dictionaryBits > 6)
            return IMPLODE_BAD_DICTIONARY;
        const uint32_t result =
            mode == IMPLODE_BINARY ? Decode<false>(dictionaryBits) : Decode<true>(dictionaryBits);
        Flush(true);
        return result;
    }

  private:
    // Takes the next piece of input into the staging area, keeping the bytes
    // not yet used. Returns false once the input has ended.
    bool FillInput() {
        if (ended_)
            return false;
        const uint32_t left = uint32_t(end_ - next_);
        std::memmove(input_, next_, left);
        next_ = input_;
        end_ = input_ + left;
        while (end_ < input_ + kInputSize) {
            uint32_t size = uint32_t(input_ + kInputSize - end_);
            const uint32_t got = read_(end_, &size, context_);
            if (got == 0) {
                ended_ = true;
                break;
            }
            end_ += got < size ? got : size;
        }
        return end_ > next_;
    }

    // Brings the bit buffer to at least 56 bits. Past the end of the input it
    // adds zero bits and counts them, so that a decode which used them is seen.
    void Refill() {
        if (end_ - next_ >= 8) {
            bits_ |= Load64(next_) << count_;
            next_ += (63 - count_) >> 3;
            count_ |= 56;
            return;
        }
        while (count_ <= 56) {
            if (next_ == end_ && !FillInput()) {
                padding_ += 8;
                count_ += 8;
                continue;
            }
            bits_ |= uint64_t(*next_++) << count_;
            count_ += 8;
        }
    }

    void Consume(uint32_t n) {
        bits_ >>= n;
        count_ -= n;
    }

    // True when a decode used bits from beyond the end of the input.
    bool Overrun() const { return count_ < padding_; }

    // Hands the new bytes to the write callback; keeps one dictionary of
    // history at the front of the window unless this is the final flush.
    void Flush(bool final) {
        if (pos_ > flushed_) {
            uint32_t size = pos_ - flushed_;
            write_(window_ + flushed_, &size, context_);
        }
        flushed_ = pos_;
        if (final || pos_ < kFlushAt)
            return;
        std::memmove(window_, window_ + pos_ - kHistory, kHistory);
        pos_ = kHistory;
        flushed_ = kHistory;
    }

    void Copy(uint32_t distance, uint32_t length) {
        uint8_t* to = window_ + pos_;
        const uint8_t* from = to - distance;
        pos_ += length;
        if (distance >= 8) {
            // Overlap of less than 8 bytes cannot occur, so 8-byte steps read
            // only bytes already written; the last step may run 7 bytes over.
            for (uint32_t i = 0; i < length; i += 8)
                std::memcpy(to + i, from + i, 8);
            return;
        }
        if (distance == 1) {
            std::memset(to, *from, length);
            return;
        }
        for (uint32_t i = 0; i < length; ++i)
            to[i] = from[i];
    }

    template <bool Ascii>
    uint32_t Decode(uint32_t dictionaryBits) {
        for (;;) {
            if (count_ < 32)
                Refill();
            // Every item fits in 32 bits: 1 + 7 + 8 + 8 + 6 for the longest copy.
            if ((bits_ & 1) == 0) {
                uint32_t literal;
                if constexpr (Ascii) {
                    const uint16_t entry = kLiteralDecode[(bits_ >> 1) & ((1u << kLiteralBits) - 1)];
                    literal = entry & 0xFF;
                    Consume(1 + (entry >> 8));
                } else {
                    literal = uint32_t(bits_ >> 1) & 0xFF;
                    Consume(9);
                }
                if (Overrun())
                    return IMPLODE_BAD_DATA;
                window_[pos_++] = uint8_t(literal);
            } else {
                const LengthEntry entry = kLengthDecode[(bits_ >> 1) & ((1u << kLengthBits) - 1)];
                Consume(1 + entry.codeLength);
                const uint32_t length = entry.base + (uint32_t(bits_) & ((1u << entry.extraBits) - 1));
                Consume(entry.extraBits);
                if (Overrun())
                    return IMPLODE_BAD_DATA;
                if (length == kEndLength)
                    return IMPLODE_OK;
                const uint16_t distanceEntry = kDistanceDecode[bits_ & ((1u << kDistanceBits) - 1)];
                const uint32_t codeLength = distanceEntry >> 8;
                const uint32_t low = length == 2 ? 2 : dictionaryBits;
                const uint32_t distance =
                    ((distanceEntry & 0xFF) << low) + (uint32_t(bits_ >> codeLength) & ((1u << low) - 1)) + 1;
                Consume(codeLength + low);
                if (Overrun() || distance > pos_)
                    return IMPLODE_BAD_DATA;
                Copy(distance, length);
            }
            if (pos_ >= kFlushAt)
                Flush(false);
        }
    }

    ImplodeReadFn read_;
    ImplodeWriteFn write_;
    void* context_;
    uint8_t* input_;
    uint8_t* window_;
    const uint8_t* next_;
    uint8_t* end_;
    bool ended_ = false;
    uint64_t bits_ = 0;
    uint32_t count_ = 0;
    uint32_t padding_ = 0;
    uint32_t pos_ = 0;
    uint32_t flushed_ = 0;
};

// ---------------------------------------------------------------------------
// Implode

// Layout of the implode work buffer: a window of two dictionaries plus the
// look-ahead, the heads of the 3-byte and 2-byte hash chains, the links of
// the 3-byte chains (by position modulo the dictionary) and output staging.
constexpr uint32_t kSlide = kMaxDictionary;
constexpr uint32_t kLookahead = kMaxMatch + 6;
constexpr uint32_t kImplodeWindow = 2 * kSlide + kLookahead;
constexpr uint32_t kHashBits = 12;
constexpr uint32_t kHashSize = 1u << kHashBits;
constexpr uint32_t kChainSize = kMaxDictionary;
constexpr uint32_t kOutputSize = 2048;
constexpr uint16_t kNil = 0xFFFF;
constexpr uint32_t kImplodeLayout =
    kImplodeWindow + 8 + 2 * (kHashSize + kHashSize + kChainSize) + kOutputSize + alignof(uint16_t);
static_assert(kImplodeLayout <= kImplodeWorkSize);
static_assert(kImplodeWindow < kNil);

// Search effort: chain steps per position, the match length that ends a
// search at once, and the length below which the next position is tried.
constexpr uint32_t kMaxChain = 32;
constexpr uint32_t kNiceLength = 258;
constexpr uint32_t kLazyLength = 16;
// A length-2 copy spends only 2 bits on the distance's low part.
constexpr uint32_t kMaxShortDistance = 256;

struct Match {
    uint32_t length = 0;
    uint32_t distance = 0;
};

class Imploder {
  public:
    Imploder(ImplodeReadFn read, ImplodeWriteFn write, uint8_t* work, void* context, uint32_t mode,
             uint32_t dictionaryBits)
        : read_(read), write_(write), context_(context), mode_(mode), dictionaryBits_(dictionaryBits),
          dictionarySize_(64u << dictionaryBits) {
        window_ = work;
        uint8_t* tables = work + kImplodeWindow + 8;
        tables += reinterpret_cast<uintptr_t>(tables) & 1;
        head3_ = reinterpret_cast<uint16_t*>(tables);
        head2_ = head3_ + kHashSize;
        chain_ = head2_ + kHashSize;
        output_ = reinterpret_cast<uint8_t*>(chain_ + kChainSize);
        std::fill(head3_, head3_ + kHashSize, kNil);
        std::fill(head2_, head2_ + kHashSize, kNil);
    }

    void Run() {
        PutBits(mode_, 8);
        PutBits(dictionaryBits_, 8);
        Fill();
        Match current = FindMatch(pos_);
        while (pos_ < end_) {
            if (current.length == 0) {
                PutLiteral(window_[pos_]);
                Advance(1);
                current = FindMatch(pos_);
                continue;
            }
            if (current.length < kLazyLength && pos_ + 1 < end_) {
                // One step of lazy matching: a longer copy at the next byte
                // is worth a literal here.
                const Match next = FindMatch(pos_ + 1);
                if (next.length > current.length) {
                    PutLiteral(window_[pos_]);
                    Advance(1);
                    current = next;
                    continue;
                }
            }
            PutCopy(current);
            Advance(current.length);
            current = FindMatch(pos_);
        }
        PutBits(kLengthFields[kEndLength].bits, kLengthFields[kEndLength].count);
        FlushBits();
    }

  private:
    // Moves the position on, keeping the look-ahead filled.
    void Advance(uint32_t count) {
        pos_ += count;
        if (!ended_ && end_ - pos_ < kLookahead)
            Fill();
    }

    void Fill() {
        if (end_ == kImplodeWindow)
            Slide();
        while (!ended_ && end_ < kImplodeWindow) {
            uint32_t size = kImplodeWindow - end_;
            const uint32_t got = read_(window_ + end_, &size, context_);
            if (got == 0)
                ended_ = true;
            end_ += got < size ? got : size;
        }
    }

    // Drops the oldest dictionary's worth of the window. The position is then
    // at least one whole dictionary in, so no reachable history is lost.
    void Slide() {
        std::memmove(window_, window_ + kSlide, end_ - kSlide);
        end_ -= kSlide;
        pos_ -= kSlide;
        inserted_ -= kSlide;
        const auto rebase = [](uint16_t* table, uint32_t size) {
            for (uint32_t i = 0; i < size; ++i)
                table[i] = table[i] >= kSlide && table[i] != kNil ? uint16_t(table[i] - kSlide) : kNil;
        };
        rebase(head3_, kHashSize);
        rebase(head2_, kHashSize);
        rebase(chain_, kChainSize);
    }

    uint32_t Hash3(uint32_t p) const {
        const uint32_t key = uint32_t(window_[p]) << 16 | uint32_t(window_[p + 1]) << 8 | window_[p + 2];
        return (key * 2654435761u) >> (32 - kHashBits);
    }

    uint32_t Hash2(uint32_t p) const {
        const uint32_t key = uint32_t(window_[p]) << 8 | window_[p + 1];
        return (key * 2654435761u) >> (32 - kHashBits);
    }

    // Enters the positions before `limit` into the hash chains.
    void InsertUpTo(uint32_t limit) {
        for (; inserted_ < limit; ++inserted_) {
            const uint32_t p = inserted_;
            if (p + 2 > end_)
                continue;
            head2_[Hash2(p)] = uint16_t(p);
            if (p + 3 > end_)
                continue;
            const uint32_t h = Hash3(p);
            chain_[p & (kChainSize - 1)] = head3_[h];
            head3_[h] = uint16_t(p);
        }
    }

    uint32_t MatchLength(uint32_t from, uint32_t at, uint32_t limit) const {
        uint32_t length = 0;
        while (length + 8 <= limit) {
            const uint64_t diff = Load64(window_ + from + length) ^ Load64(window_ + at + length);
            if (diff != 0)
                return length + uint32_t(__builtin_ctzll(diff) >> 3);
            length += 8;
        }
        while (length < limit && window_[from + length] == window_[at + length])
            ++length;
        return length;
    }

    // The longest copy for position p (ties: the nearest), or length 0 when
    // no copy is cheaper than literals. Enters p into the chains.
    Match FindMatch(uint32_t p) {
        InsertUpTo(p);
        Match best;
        const uint32_t limit = end_ - p < kMaxMatch ? end_ - p : kMaxMatch;
        if (limit < kMinMatch)
            return best;
        if (limit >= 3) {
            uint32_t candidate = head3_[Hash3(p)];
            for (uint32_t steps = kMaxChain; candidate != kNil && steps > 0; --steps) {
                if (p - candidate > dictionarySize_)
                    break;
                if (window_[candidate + best.length] == window_[p + best.length] || best.length == 0) {
                    const uint32_t length = MatchLength(candidate, p, limit);
                    if (length > best.length) {
                        best = {length, p - candidate};
                        if (length >= kNiceLength || length == limit)
                            break;
                    }
                }
                const uint32_t next = chain_[candidate & (kChainSize - 1)];
                if (next == kNil || next >= candidate)
                    break;
                candidate = next;
            }
        }
        if (best.length < 3) {
            best = {};
            const uint32_t candidate = head2_[Hash2(p)];
            if (candidate != kNil && candidate < p && p - candidate <= kMaxShortDistance &&
                window_[candidate] == window_[p] && window_[candidate + 1] == window_[p + 1])
                best = {2, p - candidate};
        }
        InsertUpTo(p + 1);
        if (best.length != 0 && best.length <= 3 && CopyCost(best) >= LiteralCost(p, best.length))
            best = {};
        return best;
    }

    uint32_t LiteralCost(uint32_t p, uint32_t count) const {
        if (mode_ == IMPLODE_BINARY)
            return 9 * count;
        uint32_t cost = 0;
        for (uint32_t i = 0; i < count; ++i)
            cost += 1 + kLiteralCodes[window_[p + i]].length;
        return cost;
    }

    uint32_t CopyCost(const Match& m) const {
        const uint32_t low = m.length == 2 ? 2 : dictionaryBits_;
        return kLengthFields[m.length].count + kDistanceCodes[(m.distance - 1) >> low].length + low;
    }

    void PutLiteral(uint8_t byte) {
        if (mode_ == IMPLODE_BINARY) {
            PutBits(uint32_t(byte) << 1, 9);
            return;
        }
        const StreamCode code = kLiteralCodes[byte];
        PutBits(uint32_t(code.bits) << 1, 1 + code.length);
    }

    void PutCopy(const Match& m) {
        PutBits(kLengthFields[m.length].bits, kLengthFields[m.length].count);
        const uint32_t low = m.length == 2 ? 2 : dictionaryBits_;
        const uint32_t value = m.distance - 1;
        const StreamCode code = kDistanceCodes[value >> low];
        PutBits(code.bits | ((value & ((1u << low) - 1)) << code.length), code.length + low);
    }

    // Appends up to 32 bits, first bit lowest; whole 32-bit words go to the
    // staging area, which is handed to the write callback when full.
    void PutBits(uint32_t value, uint32_t count) {
        bits_ |= uint64_t(value) << count_;
        count_ += count;
        if (count_ < 32)
            return;
        const uint32_t word = uint32_t(bits_);
        for (int i = 0; i < 4; ++i)
            output_[outputUsed_++] = uint8_t(word >> (8 * i));
        bits_ >>= 32;
        count_ -= 32;
        if (outputUsed_ == kOutputSize)
            FlushOutput();
    }

    void FlushBits() {
        while (count_ > 0) {
            output_[outputUsed_++] = uint8_t(bits_);
            bits_ >>= 8;
            count_ = count_ > 8 ? count_ - 8 : 0;
            if (outputUsed_ == kOutputSize)
                FlushOutput();
        }
        FlushOutput();
    }

    void FlushOutput() {
        if (outputUsed_ == 0)
            return;
        uint32_t size = outputUsed_;
        write_(output_, &size, context_);
        outputUsed_ = 0;
    }

    ImplodeReadFn read_;
    ImplodeWriteFn write_;
    void* context_;
    uint32_t mode_;
    uint32_t dictionaryBits_;
    uint32_t dictionarySize_;
    uint8_t* window_ = nullptr;
    uint16_t* head3_ = nullptr;
    uint16_t* head2_ = nullptr;
    uint16_t* chain_ = nullptr;
    uint8_t* output_ = nullptr;
    uint32_t outputUsed_ = 0;
    uint32_t pos_ = 0;
    uint32_t end_ = 0;
    uint32_t inserted_ = 0;
    bool ended_ = false;
    uint64_t bits_ = 0;
    uint32_t count_ = 0;
};

} // namespace

uint32_t Implode(ImplodeReadFn read, ImplodeWriteFn write, void* work, void* context, uint32_t mode,
                 uint32_t dictionarySize) {
    if (!read || !write || !work)
        return IMPLODE_ABORT;
    if (mode > IMPLODE_ASCII)
        return IMPLODE_BAD_MODE;
    const uint32_t dictionaryBits = DictionaryBits(dictionarySize);
    if (dictionaryBits == 0)
        return IMPLODE_BAD_DICTIONARY;
    Imploder(read, write, static_cast<uint8_t*>(work), context, mode, dictionaryBits).Run();
    return IMPLODE_OK;
}

uint32_t Explode(ImplodeReadFn read, ImplodeWriteFn write, void* work, void* context) {
    if (!read || !write || !work)
        return IMPLODE_ABORT;
    return Exploder(read, write, static_cast<uint8_t*>(work), context).Run();
}

uint32_t ImplodeMemoryRead(uint8_t* buffer, uint32_t* size, void* context) {
    auto* stream = static_cast<ImplodeMemoryStream*>(context);
    const uint32_t left = stream->inputLength - stream->inputPosition;
    const uint32_t count = *size < left ? *size : left;
    std::memcpy(buffer, stream->input + stream->inputPosition, count);
    stream->inputPosition += count;
    return count;
}

void ImplodeMemoryWrite(const uint8_t* buffer, uint32_t* size, void* context) {
    auto* stream = static_cast<ImplodeMemoryStream*>(context);
    const uint32_t room = stream->outputCapacity - stream->outputPosition;
    const uint32_t count = *size < room ? *size : room;
    std::memcpy(stream->output + stream->outputPosition, buffer, count);
    stream->outputPosition += count;
}

uint32_t ImplodeDictionaryFor(uint32_t length) {
    if (length < 1536)
        return 1024;
    return length < 3072 ? 2048 : 4096;
}
