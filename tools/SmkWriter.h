// Writes ".smk" movies for tests and the synthetic install: 8-bit frames in a
// 4x4 block code (full, fill and skip blocks) with balanced Huffman trees, a
// full palette wherever a frame asks for one, and optionally one track of
// uncompressed 16-bit PCM sound cut into per-frame chunks.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct SmkColor {
    uint8_t red, green, blue; // 8-bit; stored as 6 bits (SmkExactComponent gives the values that survive)
};

struct SmkFrame {
    std::vector<uint8_t> pixels; // width x height palette indices, rows top to bottom
    bool hasPalette = false;     // frame 0 must have one
    std::array<SmkColor, 256> palette{};
    std::vector<int16_t> audio; // this frame's samples (interleaved when stereo)
};

struct SmkMovie {
    uint32_t width = 0;  // a multiple of 4
    uint32_t height = 0; // a multiple of 4
    // Milliseconds per frame when positive, tens of microseconds when
    // negative (-6667: 15 frames a second); never 0.
    int32_t frameRate = 100;
    uint32_t flags = 0;     // header flags: 2 or 4 ask for the picture at twice its height
    uint32_t audioRate = 0; // samples per second of track 0; 0: no sound
    bool audioStereo = false;
    std::vector<SmkFrame> frames;
};

// The 8-bit value a 6-bit palette component is shown as.
uint8_t SmkExactComponent(uint8_t sixBits);
// The movie's bytes, or empty with a message for a movie it cannot write.
std::vector<uint8_t> WriteSmk(const SmkMovie& movie, std::string* error = nullptr);

// A test movie of simple moving shapes: a square crossing a striped
// background, a palette change half way (the background colours move), and a
// rising tone on a 22,050 Hz sound track when `withSound` is set.
SmkMovie MakeShapesMovie(uint32_t width, uint32_t height, uint32_t frameCount, int32_t frameRate,
                         bool withSound);

} // namespace tools
