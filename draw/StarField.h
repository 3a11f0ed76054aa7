// The parallax star field of tileset 1: five groups of small point images
// behind the terrain, shown wherever the drawn map view is black, each group
// drifting at its own fraction of the view's motion.
//
// "parallax\\star.spk" (little-endian): u16 n (5), n u16 counts, then 8-byte
// star records {u16 x, u16 y, u32 offset of its image in the file}, then the
// images {u16 width, u16 height, width x height palette indices}. The first
// count[4] records form group 0 (the slowest), then count[3], ... count[0].
#pragma once
#include <array>
#include <cstdint>
#include <vector>

constexpr uint32_t kParallaxGroups = 5;
constexpr int32_t kParallaxFieldWidth = 648;
constexpr int32_t kParallaxFieldHeight = 488;
constexpr int32_t kParallaxWrapX = kParallaxFieldWidth * 256;
constexpr int32_t kParallaxWrapY = kParallaxFieldHeight * 256;

struct ParallaxStar {
    uint16_t x = 0, y = 0; // in the 648 x 488 wrap field
    uint16_t width = 0, height = 0;
    uint32_t pixels = 0; // offset of the image's pixels in the file
};

// Per group an x and a y offset in 1/256 pixel; kept across maps, not saved.
extern std::array<std::array<int32_t, 2>, kParallaxGroups> ParallaxOffsets;
// 1/256 pixel of drift per pixel of view motion, slowest first.
extern const std::array<int32_t, kParallaxGroups> ParallaxSpeeds;

// Checks a star file and takes it as the star field: false (and no stars)
// when it does not hold 5 counts or a record or image lies past its end.
bool SetParallaxData(const uint8_t* data, uint32_t size);
// Reads "parallax\\star.spk"; a missing, unreadable or damaged file is fatal.
void LoadParallaxLayers();
void FreeParallaxLayers();
// The stars of each group in drawing order (for tests and the drawer).
const std::array<std::vector<ParallaxStar>, kParallaxGroups>& ParallaxStars();

// After a scroll step of (dx, dy) pixels (positive right or down).
void ScrollParallax(int32_t dx, int32_t dy);
// After a jump of the view by (dx, dy) pixels.
void JumpParallax(int32_t dx, int32_t dy);
// Draws every star into the black pixels of the map view.
void DrawParallaxLayers();
// Draws only the stars that touch a dirty 16-pixel cell.
void DrawParallaxLayersDirty();
