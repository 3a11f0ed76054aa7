// The ".smk" writer. Trees are global to the movie, so a first pass collects
// every block-type value and pixel pair of every frame before anything is
// written. Escape values are chosen outside the leaf sets, so the decoder's
// recent-value cache never takes part.
#include "tools/SmkWriter.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace tools {
namespace {

// Encodes a movie into one byte vector in two passes. WriteSmk checks the movie, then CodeBlock
// sorts each 4x4 block into skip, fill or full while the values used are gathered, and the trees
// are built from those sets and written to one bit stream. Only then can the second pass turn
// blocks into codes, because a tree learns its codes while it is being described. The header, the
// size table, the trees and the frames are joined last, when their sizes are known.
// MakeShapesMovie produces input for this path.
constexpr uint32_t kHeaderSize = 104;
constexpr uint16_t kTypeFull = 0x0001;
constexpr uint16_t kTypeSkip = 0x0002;
constexpr uint16_t kTypeFillBits = 0x0003;
constexpr uint32_t kTrackPresent = 0x40000000;
constexpr uint32_t kTrack16Bit = 0x20000000;
constexpr uint32_t kTrackStereo = 0x10000000;

// Opens a new zero byte only when a bit is about to go into it, so a put of length 0 adds nothing.
// Put(6, 3) appends the bits 0, 1, 1.
class BitWriter {
  public:
    // Bits go into each byte from its least significant bit on.
    void Put(uint32_t value, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            if (bits_ % 8 == 0)
                bytes_.push_back(0);
            if ((value >> i) & 1)
                bytes_.back() |= uint8_t(1u << (bits_ % 8));
            ++bits_;
        }
    }
    std::vector<uint8_t>& Bytes() { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
    uint64_t bits_ = 0;
};

struct Code {
    uint32_t bits = 0; // bit k is the branch taken at depth k
    uint32_t length = 0;
};

// A balanced tree over sorted distinct values: the first child takes the
// first half (rounded up).
class Tree {
  public:
    explicit Tree(std::vector<uint32_t> values) : values_(std::move(values)) {}

    // Writes the description; `leaf` writes what follows each leaf's 0 bit.
    template <typename LeafWriter>
    void Describe(BitWriter& out, LeafWriter leaf) {
        DescribeRange(out, 0, values_.size(), Code{}, leaf);
    }
    // Throws for a value that is not a leaf, and for every value until Describe has run, since the
    // codes are recorded there.
    const Code& CodeOf(uint32_t value) const { return codes_.at(value); }
    size_t Leaves() const { return values_.size(); }
    const std::vector<uint32_t>& Values() const { return values_; }

  private:
    // The range must not be empty, or the split would never reach a leaf. Three values a, b, c
    // split after b: a gets the branches 0 0, b gets 0 1 and c just 1. A tree of a single leaf
    // gives it a code of length 0.
    template <typename LeafWriter>
    void DescribeRange(BitWriter& out, size_t first, size_t end, Code path, LeafWriter& leaf) {
        if (end - first == 1) {
            out.Put(0, 1);
            codes_[values_[first]] = path;
            leaf(out, values_[first]);
            return;
        }
        out.Put(1, 1);
        const size_t middle = first + (end - first + 1) / 2;
        DescribeRange(out, first, middle, Code{path.bits, path.length + 1}, leaf);
        DescribeRange(out, middle, end, Code{path.bits | (1u << path.length), path.length + 1}, leaf);
    }

    std::vector<uint32_t> values_;
    std::map<uint32_t, Code> codes_;
};

void PutCode(BitWriter& out, const Code& code) {
    out.Put(code.bits, code.length);
}

std::vector<uint32_t> Sorted(const std::set<uint32_t>& values) {
    return {values.begin(), values.end()};
}

// A 16-bit tree with its byte sub-trees; absent when it has no values.
class BigTree {
  public:
    // Splits each value into its bytes: 0x1234 adds 0x34 to the low set and 0x12 to the high one,
    // and the sets drop repeats. The sub-trees start empty because their leaves are known only
    // after this loop.
    explicit BigTree(const std::set<uint32_t>& values) : big_(Sorted(values)), low_({}), high_({}) {
        std::set<uint32_t> lows, highs;
        for (uint32_t v : values) {
            lows.insert(v & 0xFF);
            highs.insert(v >> 8);
        }
        low_ = Tree(Sorted(lows));
        high_ = Tree(Sorted(highs));
    }

    bool Present() const { return big_.Leaves() > 0; }
    // Three leaves give 32.
    uint32_t AllocationSize() const { return Present() ? uint32_t(8 * big_.Leaves() + 8) : 0; }

    // Must run before CodeOf. An absent tree is a single 0 bit, and returning there also keeps
    // Describe from getting an empty range.
    void Write(BitWriter& out) {
        if (!Present()) {
            out.Put(0, 1);
            return;
        }
        out.Put(1, 1);
        // The byte trees go first: the leaves of the big tree are written as their codes, which
        // exist only once both are described.
        for (Tree* sub : {&low_, &high_}) {
            out.Put(1, 1);
            sub->Describe(out, [](BitWriter& o, uint32_t v) { o.Put(v, 8); });
            out.Put(0, 1);
        }
        for (uint32_t escape : Escapes())
            out.Put(escape, 16);
        big_.Describe(out, [this](BitWriter& o, uint32_t v) {
            PutCode(o, low_.CodeOf(v & 0xFF));
            PutCode(o, high_.CodeOf(v >> 8));
        });
        out.Put(0, 1);
    }
    const Code& CodeOf(uint32_t value) const { return big_.CodeOf(value); }

  private:
    // The three smallest 16-bit numbers that are not leaf values.
    std::vector<uint32_t> Escapes() const {
        // With the leaves 0, 1 and 3 this picks 2, 4 and 5.
        std::vector<uint32_t> escapes;
        const std::set<uint32_t> leaves(big_.Values().begin(), big_.Values().end());
        for (uint32_t v = 0; escapes.size() < 3; ++v)
            if (!leaves.count(v))
                escapes.push_back(v);
        return escapes;
    }

    Tree big_;
    Tree low_;
    Tree high_;
};

void AppendU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

void AppendI32(std::vector<uint8_t>& out, int32_t value) {
    AppendU32(out, uint32_t(value));
}

struct Block {
    uint16_t type;
    std::array<uint32_t, 8> pairs; // full blocks: the Full values in writing order
};

// In a picture 320 wide, block (2, 1) and pixel (3, 2) mean row 6 and column 11, index 1931.
uint8_t PixelAt(const SmkMovie& m, const SmkFrame& f, uint32_t bx, uint32_t by, uint32_t x, uint32_t y) {
    return f.pixels[size_t(by * 4 + y) * m.width + bx * 4 + x];
}

bool SameBlock(const SmkMovie& m, const SmkFrame& a, const SmkFrame& b, uint32_t bx, uint32_t by) {
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            if (PixelAt(m, a, bx, by, x, y) != PixelAt(m, b, bx, by, x, y))
                return false;
    return true;
}

// Skip is tested first, so an unchanged block of one colour is a skip and not a fill. Without a
// previous frame nothing is skipped. The pairs stay zero unless the block is full.
Block CodeBlock(const SmkMovie& m, const SmkFrame& frame, const SmkFrame* previous, uint32_t bx,
                uint32_t by) {
    Block block{};
    if (previous && SameBlock(m, frame, *previous, bx, by)) {
        block.type = kTypeSkip;
        return block;
    }
    const uint8_t first = PixelAt(m, frame, bx, by, 0, 0);
    bool uniform = true;
    for (uint32_t y = 0; y < 4 && uniform; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            uniform = uniform && PixelAt(m, frame, bx, by, x, y) == first;
    if (uniform) {
        // Colour 0x2A gives 0x2A03, so each fill colour in use is a separate leaf of the type
        // tree.
        block.type = uint16_t(first << 8 | kTypeFillBits);
        return block;
    }
    block.type = kTypeFull;
    for (uint32_t y = 0; y < 4; ++y) {
        // The right half of a row comes before the left, with the left pixel of each pair in the
        // low byte: a row 1 2 3 4 gives 0x0403, then 0x0201.
        block.pairs[2 * y] = PixelAt(m, frame, bx, by, 2, y) | PixelAt(m, frame, bx, by, 3, y) << 8;
        block.pairs[2 * y + 1] = PixelAt(m, frame, bx, by, 0, y) | PixelAt(m, frame, bx, by, 1, y) << 8;
    }
    return block;
}

// The first byte holds the chunk's length in units of 4 bytes, itself and the padding included: 1
// + 768 = 769 bytes are padded to 772, which gives 193.
std::vector<uint8_t> PaletteChunk(const SmkFrame& frame) {
    std::vector<uint8_t> chunk;
    chunk.push_back(0); // n, set below
    for (const SmkColor& c : frame.palette) {
        chunk.push_back(c.red >> 2);
        chunk.push_back(c.green >> 2);
        chunk.push_back(c.blue >> 2);
    }
    while (chunk.size() % 4)
        chunk.push_back(0);
    chunk[0] = uint8_t(chunk.size() / 4);
    return chunk;
}

// An empty result means the movie can be written. The size checks let the picture divide into
// whole blocks and keep PixelAt inside each frame's pixels; the test for no frames must stay ahead
// of frames[0].
std::string CheckMovie(const SmkMovie& m) {
    if (m.width == 0 || m.height == 0 || m.width % 4 || m.height % 4)
        return "width and height must be non-zero multiples of 4";
    if (m.frameRate == 0)
        return "frame rate 0 is not allowed";
    if (m.frames.empty() || !m.frames[0].hasPalette)
        return "the first frame must carry a palette";
    for (const SmkFrame& f : m.frames)
        if (f.pixels.size() != size_t(m.width) * m.height)
            return "a frame has the wrong number of pixels";
    return {};
}

} // namespace

// Takes 0 to 63 and repeats the top two bits at the bottom, so the range reaches both ends: 16
// gives 65 and 63 gives 255. Shifting the result right by 2 gives the input back.
uint8_t SmkExactComponent(uint8_t sixBits) {
    return uint8_t(sixBits * 4 + sixBits / 16);
}

std::vector<uint8_t> WriteSmk(const SmkMovie& m, std::string* error) {
    const std::string problem = CheckMovie(m);
    if (!problem.empty()) {
        if (error)
            *error = problem;
        return {};
    }
    const uint32_t blocksX = m.width / 4, blocksY = m.height / 4;
    // Kept for the second pass, so that it writes exactly the values the trees were built from.
    std::vector<std::vector<Block>> coded(m.frames.size());
    std::set<uint32_t> typeValues, fullValues;
    for (size_t i = 0; i < m.frames.size(); ++i) {
        // The block code loses nothing, so the source's previous frame is also the picture a
        // decoder holds and can be compared directly.
        const SmkFrame* previous = i ? &m.frames[i - 1] : nullptr;
        for (uint32_t by = 0; by < blocksY; ++by)
            for (uint32_t bx = 0; bx < blocksX; ++bx) {
                const Block b = CodeBlock(m, m.frames[i], previous, bx, by);
                typeValues.insert(b.type);
                // The zero pairs of skip and fill blocks must stay out, or the tree could get a
                // leaf that no block uses.
                if (b.type == kTypeFull)
                    fullValues.insert(b.pairs.begin(), b.pairs.end());
                coded[i].push_back(b);
            }
    }
    // The first two have no values, as CodeBlock makes only skip, fill and full types; each is
    // written as one 0 bit. The allocation sizes in the header follow the same order as these
    // four.
    BigTree mmap({}), mclr({}), full(fullValues), type(typeValues);
    BitWriter trees;
    mmap.Write(trees);
    mclr.Write(trees);
    full.Write(trees);
    type.Write(trees);

    const bool sound = m.audioRate != 0;
    const uint32_t channels = m.audioStereo ? 2 : 1;
    std::vector<std::vector<uint8_t>> frameBytes;
    std::vector<uint32_t> sizes;
    std::vector<uint8_t> types;
    uint32_t largestAudio = 0;
    for (size_t i = 0; i < m.frames.size(); ++i) {
        const SmkFrame& f = m.frames[i];
        std::vector<uint8_t> bytes;
        uint8_t frameType = 0;
        if (f.hasPalette) {
            const std::vector<uint8_t> chunk = PaletteChunk(f);
            bytes.insert(bytes.end(), chunk.begin(), chunk.end());
            frameType |= 1;
        }
        if (sound && !f.audio.empty()) {
            // Rounds down to whole sample groups: 5 stereo values keep 4, which is 8 bytes. The
            // length written next counts its own 4 bytes too, so it is 12.
            const uint32_t dataBytes = uint32_t(f.audio.size() / channels * channels * 2);
            AppendU32(bytes, 4 + dataBytes);
            for (size_t s = 0; s < dataBytes / 2; ++s) {
                bytes.push_back(uint8_t(uint16_t(f.audio[s])));
                bytes.push_back(uint8_t(uint16_t(f.audio[s]) >> 8));
            }
            largestAudio = std::max(largestAudio, dataBytes);
            frameType |= 2;
        }
        BitWriter video;
        // Stays true only while no block depends on the frame before.
        bool key = true;
        for (const Block& b : coded[i]) {
            PutCode(video, type.CodeOf(b.type));
            key = key && b.type != kTypeSkip;
            if (b.type == kTypeFull)
                for (uint32_t pair : b.pairs)
                    PutCode(video, full.CodeOf(pair));
        }
        std::vector<uint8_t>& videoBytes = video.Bytes();
        // If the type tree has a single leaf, its codes have no bits, and a movie made only of
        // fills in one colour leaves the video empty. Such a frame still gets a byte here.
        if (videoBytes.empty())
            videoBytes.push_back(0);
        bytes.insert(bytes.end(), videoBytes.begin(), videoBytes.end());
        while (bytes.size() % 4)
            bytes.push_back(0);
        // Padding to 4 leaves the low bits of the size free, so bit 0 can carry the key mark: 1028
        // becomes 1029.
        sizes.push_back(uint32_t(bytes.size()) | (key ? 1u : 0u));
        types.push_back(frameType);
        frameBytes.push_back(std::move(bytes));
    }

    std::vector<uint8_t> out;
    // The fields from here to the last single zero come to 104 bytes; the frame sizes, frame
    // types, trees and frame data follow in that order.
    out.insert(out.end(), {'S', 'M', 'K', '2'});
    AppendU32(out, m.width);
    AppendU32(out, m.height);
    AppendU32(out, uint32_t(m.frames.size()));
    AppendI32(out, m.frameRate);
    AppendU32(out, m.flags & 6u);
    for (int t = 0; t < 7; ++t)
        AppendU32(out, t == 0 && sound ? largestAudio : 0);
    AppendU32(out, uint32_t(trees.Bytes().size()));
    AppendU32(out, mmap.AllocationSize());
    AppendU32(out, mclr.AllocationSize());
    AppendU32(out, full.AllocationSize());
    AppendU32(out, type.AllocationSize());
    for (int t = 0; t < 7; ++t) {
        // The rate shares the word with the marks in its top bits: 22050 in mono becomes
        // 0x60005622. Tracks 1 to 6 stay 0.
        const uint32_t rate =
            t == 0 && sound ? (m.audioRate | kTrackPresent | kTrack16Bit | (m.audioStereo ? kTrackStereo : 0))
                            : 0;
        AppendU32(out, rate);
    }
    AppendU32(out, 0);
    for (uint32_t size : sizes)
        AppendU32(out, size);
    out.insert(out.end(), types.begin(), types.end());
    out.insert(out.end(), trees.Bytes().begin(), trees.Bytes().end());
    for (const auto& bytes : frameBytes)
        out.insert(out.end(), bytes.begin(), bytes.end());
    (void)kHeaderSize;
    return out;
}

SmkMovie MakeShapesMovie(uint32_t width, uint32_t height, uint32_t frameCount, int32_t frameRate,
                         bool withSound) {
    SmkMovie m;
    m.width = width;
    m.height = height;
    m.frameRate = frameRate;
    m.audioRate = withSound ? 22050 : 0;
    // A rate of 100 means 10 frames a second and 2205 samples a frame; -6667 gives just under 15
    // and 1470 samples.
    const double fps = frameRate > 0 ? 1000.0 / frameRate : 100000.0 / -frameRate;
    const uint32_t samplesPerFrame = uint32_t(22050 / fps);
    const uint32_t side = std::max<uint32_t>(8, height / 4);
    uint64_t sample = 0;
    for (uint32_t i = 0; i < frameCount; ++i) {
        SmkFrame f;
        f.pixels.resize(size_t(width) * height);
        // With a single frame both halves begin at 0, so its only palette is already the shifted
        // one.
        const bool second = i >= frameCount / 2;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                f.pixels[size_t(y) * width + x] = uint8_t(16 + ((y / 16 + x / 32) % 8));
        // The + 1 keeps the divisor above zero when the square is as wide as the picture. At
        // 320x240 the side is 60 and the divisor 261, so frame 32 starts at 256 and frame 33 wraps
        // to 3.
        const uint32_t left = (i * 8) % (width - std::min(width, side) + 1);
        const uint32_t top = (height - std::min(height, side)) / 2 + (i * 2) % 8;
        for (uint32_t y = top; y < std::min(height, top + side); ++y)
            for (uint32_t x = left; x < std::min(width, left + side); ++x)
                f.pixels[size_t(y) * width + x] = uint8_t(100 + (x - left) / 8 % 2 + (y - top) / 8 % 2 * 2);
        if (i == 0 || i == frameCount / 2) {
            f.hasPalette = true;
            for (uint32_t c = 0; c < 256; ++c) {
                // Only red moves: background index 16 goes from level 16 to 36 of 63.
                const uint8_t shift = second ? 20 : 0;
                f.palette[c] = {SmkExactComponent(uint8_t((c + shift) % 64)),
                                SmkExactComponent(uint8_t((c * 3) % 64)),
                                SmkExactComponent(uint8_t((c / 4) % 64))};
            }
        }
        // The sample counter runs on across frames, so the tone has no break where one chunk ends
        // and the next begins.
        for (uint32_t s = 0; withSound && s < samplesPerFrame; ++s, ++sample) {
            const double t = double(sample) / 22050.0;
            // The phase grows with the square of the time, so the pitch climbs from 220 Hz by 80
            // Hz each second.
            f.audio.push_back(int16_t(6000.0 * std::sin(2.0 * 3.14159265358979 * (220.0 + 40.0 * t) * t)));
        }
        m.frames.push_back(std::move(f));
    }
    return m;
}

} // namespace tools
