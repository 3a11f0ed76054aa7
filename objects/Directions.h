// Directions and distances as the simulation measures them: a direction is one
// byte (256 steps a turn, 0 north, 64 east, clockwise) and distances are
// integer approximations. Every machine of a match must compute the same
// values, so these are exact integer rules over two constant tables.
#pragma once
#include <array>
#include <cstdint>
#include <cstdlib>

struct DirectionVector {
    int32_t x;
    int32_t y;
};

// Unit vectors scaled by 256 for every direction: (0, -256) north, (256, 0) east.
extern const std::array<DirectionVector, 256> DirectionVectors;
// Slopes (dy * 256 / dx) at which the direction steps; the last entry is 0xFFFFFFFF.
extern const std::array<uint32_t, 64> ArctanSlopes;

// The number of slope entries below |slope| (0..63), negated for a negative slope.
int32_t ArctanLookup(int64_t slope);
// The direction from one point to another; 0 for the same point.
uint8_t DirectionTo(int32_t fromX, int32_t fromY, int32_t toX, int32_t toY);
// The angle between two directions the short way round, 0..128.
uint8_t DirectionDifference(uint8_t a, uint8_t b);
// The game's distance approximation. The arguments come as both x values and
// then both y values, the order every caller of the game uses. Inline: the
// path searches measure with it at every step.
inline int32_t ApproxDistance(int32_t x1, int32_t x2, int32_t y1, int32_t y2) {
    const uint32_t dx = uint32_t(std::llabs(int64_t(x1) - x2));
    const uint32_t dy = uint32_t(std::llabs(int64_t(y1) - y2));
    const uint32_t max = dx >= dy ? dx : dy, min = dx >= dy ? dy : dx;
    // Both rules are computed and one is kept by a mask, not a branch: which
    // rule applies changes from one call to the next and was mispredicted
    // about one time in four (a plain select is compiled as a branch).
    const uint32_t min3 = 3 * min;
    const uint32_t blended = max - (max >> 4) - (max >> 6) + (min3 >> 3) + (min3 >> 8);
    const uint32_t keepBlended = 0u - uint32_t(min > max >> 2);
    return int32_t(max + ((blended - max) & keepBlended));
}
// The finer approximation used for interception.
int32_t ApproxDistanceFine(int32_t x1, int32_t x2, int32_t y1, int32_t y2);
