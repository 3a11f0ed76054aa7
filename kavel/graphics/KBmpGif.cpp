// GIF writer: a single-image GIF87a with one global colour table of 256
// entries and LZW-coded pixels in sub-blocks of up to 255 bytes.
#include "kavel/core/KByteStream.h"
#include "kavel/graphics/KBmpFormats.h"

#include <array>
#include <memory>

namespace kbmp {
namespace {

// Turns 8-bit pixels into a complete GIF: header and colour table first, then the code stream
// EncodeGifLzw builds, then the closing bytes. The encoder walks the pixels once, asking the
// string table whether the current string plus the next pixel is known, and sends a code when it
// is not. The code writer packs those codes and reads nextCode_, which the encoder advances, to
// decide when codes grow wider, so each code must be written before the new string is entered.
constexpr uint32_t kClearCode = 256;
constexpr uint32_t kEndCode = 257;
constexpr uint32_t kFirstFreeCode = 258;
constexpr uint32_t kMaxCode = 4095;
constexpr uint32_t kTableSlots = 5003;

// Packs codes into bytes and bytes into sub-blocks.
class CodeWriter {
  public:
    explicit CodeWriter(std::vector<uint8_t>& out) : out_(out) {}

    // New bits enter above those still waiting and whole bytes leave from the bottom. At most 7
    // bits wait between calls, so with a 12-bit code no more than 19 of the 64 are in use.
    void Write(uint32_t code) {
        bits_ |= uint64_t(code) << bitCount_;
        bitCount_ += codeSize_;
        while (bitCount_ >= 8) {
            PutByte(uint8_t(bits_));
            bits_ >>= 8;
            bitCount_ -= 8;
        }
        // Widening follows the code just written: while the next free code
        // is 512 a code still goes out in 9 bits.
        if (nextCode_ > largestCode_ && codeSize_ < 12) {
            ++codeSize_;
            largestCode_ = codeSize_ == 12 ? 4096 : (1u << codeSize_) - 1;
        }
    }
    // Called after the clear code is written, since that code itself still goes out at the old
    // width.
    void ResetSize() {
        codeSize_ = 9;
        largestCode_ = 511;
    }
    void Finish() {
        if (bitCount_ > 0)
            PutByte(uint8_t(bits_));
        bitCount_ = 0;
        FlushBlock();
    }

    uint32_t nextCode_ = kFirstFreeCode;

  private:
    void PutByte(uint8_t byte) {
        block_[blockFill_++] = byte;
        if (blockFill_ == 255)
            FlushBlock();
    }
    void FlushBlock() {
        if (blockFill_ == 0)
            return;
        out_.push_back(uint8_t(blockFill_));
        out_.insert(out_.end(), block_.begin(), block_.begin() + blockFill_);
        blockFill_ = 0;
    }

    std::vector<uint8_t>& out_;
    uint64_t bits_ = 0;
    uint32_t bitCount_ = 0;
    uint32_t codeSize_ = 9;
    uint32_t largestCode_ = 511;
    std::array<uint8_t, 255> block_{};
    uint32_t blockFill_ = 0;
};

// The string table: open addressing over 5003 slots of (code, key) with
// key = pixel | prefix << 8; a code of 0 marks an empty slot.
class StringTable {
  public:
    StringTable()
        : codes_(std::make_unique<uint32_t[]>(kTableSlots)),
          keys_(std::make_unique<uint32_t[]>(kTableSlots)) {
        Clear();
    }
    void Clear() {
        // Keys stay as they are: a slot with code 0 ends the search before its key is looked at.
        for (uint32_t i = 0; i < kTableSlots; ++i)
            codes_[i] = 0;
    }
    // Finds the slot of (prefix, pixel): true with its code, or false with
    // the empty slot where it belongs.
    bool Find(uint32_t prefix, uint32_t pixel, uint32_t& slot, uint32_t& code) const {
        const uint32_t key = pixel | prefix << 8;
        slot = prefix + (pixel << 4);
        if (slot >= kTableSlots)
            slot -= kTableSlots;
        // 5003 is prime, so any step reaches all slots. At most 3838 codes (258 to 4095) are
        // entered between clears, so an empty slot remains and the search ends.
        const uint32_t step = slot == 0 ? 1 : kTableSlots - slot;
        while (codes_[slot] != 0) {
            if (keys_[slot] == key) {
                code = codes_[slot];
                return true;
            }
            slot = slot >= step ? slot - step : slot + kTableSlots - step;
        }
        return false;
    }
    void Enter(uint32_t slot, uint32_t prefix, uint32_t pixel, uint32_t code) {
        codes_[slot] = code;
        keys_[slot] = pixel | prefix << 8;
    }

  private:
    std::unique_ptr<uint32_t[]> codes_;
    std::unique_ptr<uint32_t[]> keys_;
};

} // namespace

// Four pixels of value 7 give the codes 256, 7, 258, 7, 257: the pair 7 7 is entered as 258 when
// the first 7 goes out, is found at the third pixel, and goes out when the fourth makes an unknown
// string.
std::vector<uint8_t> EncodeGifLzw(const uint8_t* pixels, uint32_t count) {
    std::vector<uint8_t> out;
    if (count == 0)
        return out;
    CodeWriter writer(out);
    StringTable table;
    writer.Write(kClearCode);
    uint32_t prefix = pixels[0];
    for (uint32_t i = 1; i < count; ++i) {
        const uint32_t pixel = pixels[i];
        uint32_t slot = 0, code = 0;
        if (table.Find(prefix, pixel, slot, code)) {
            prefix = code;
            continue;
        }
        writer.Write(prefix);
        // Code 4095 has been given out and no 12-bit code is left, so the new string is not
        // entered. The clear code tells the decoder to start over just as the table here is
        // emptied.
        if (writer.nextCode_ > kMaxCode) {
            table.Clear();
            writer.nextCode_ = kFirstFreeCode;
            writer.Write(kClearCode);
            writer.ResetSize();
        } else {
            table.Enter(slot, prefix, pixel, writer.nextCode_++);
        }
        prefix = pixel;
    }
    writer.Write(prefix);
    writer.Write(kEndCode);
    writer.Finish();
    return out;
}

void WriteGif(std::vector<uint8_t>& out, const PALETTEENTRY* palette, const uint8_t* pixels, uint32_t width,
              uint32_t height) {
    uint8_t head[13] = {'G', 'I', 'F', '8', '7', 'a'};
    KByteWriter w(head, sizeof(head));
    w.Seek(6);
    w.WriteU16(uint16_t(width));
    w.WriteU16(uint16_t(height));
    w.WriteU8(0xF7);
    w.WriteU8(0);
    w.WriteU8(0);
    out.insert(out.end(), head, head + sizeof(head));
    for (uint32_t i = 0; i < 256; ++i) {
        out.push_back(palette[i].peRed);
        out.push_back(palette[i].peGreen);
        out.push_back(palette[i].peBlue);
    }
    uint8_t image[11] = {0x2C};
    KByteWriter d(image, sizeof(image));
    d.Seek(1);
    d.WriteU16(0);
    d.WriteU16(0);
    d.WriteU16(uint16_t(width));
    d.WriteU16(uint16_t(height));
    d.WriteU8(0);
    d.WriteU8(8);
    out.insert(out.end(), image, image + sizeof(image));
    const std::vector<uint8_t> data = EncodeGifLzw(pixels, width * height);
    out.insert(out.end(), data.begin(), data.end());
    // An empty block ends the image data, which EncodeGifLzw leaves to its caller; 0x3B is the
    // file's trailer.
    out.push_back(0);
    out.push_back(0x3B);
}

} // namespace kbmp
