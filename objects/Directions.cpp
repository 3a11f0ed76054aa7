// The direction tables and the distance approximations.
#include "objects/Directions.h"

#include <cstdlib>

// x = round(256 sin(2 pi d / 256)), y = -round(256 cos(2 pi d / 256)).
const std::array<DirectionVector, 256> DirectionVectors = {{
    {0, -256},    {6, -256},    {13, -256},   {19, -255},   {25, -255},   {31, -254},   {38, -253},
    {44, -252},   {50, -251},   {56, -250},   {62, -248},   {68, -247},   {74, -245},   {80, -243},
    {86, -241},   {92, -239},   {98, -237},   {104, -234},  {109, -231},  {115, -229},  {121, -226},
    {126, -223},  {132, -220},  {137, -216},  {142, -213},  {147, -209},  {152, -206},  {157, -202},
    {162, -198},  {167, -194},  {172, -190},  {177, -185},  {181, -181},  {185, -177},  {190, -172},
    {194, -167},  {198, -162},  {202, -157},  {206, -152},  {209, -147},  {213, -142},  {216, -137},
    {220, -132},  {223, -126},  {226, -121},  {229, -115},  {231, -109},  {234, -104},  {237, -98},
    {239, -92},   {241, -86},   {243, -80},   {245, -74},   {247, -68},   {248, -62},   {250, -56},
    {251, -50},   {252, -44},   {253, -38},   {254, -31},   {255, -25},   {255, -19},   {256, -13},
    {256, -6},    {256, 0},     {256, 6},     {256, 13},    {255, 19},    {255, 25},    {254, 31},
    {253, 38},    {252, 44},    {251, 50},    {250, 56},    {248, 62},    {247, 68},    {245, 74},
    {243, 80},    {241, 86},    {239, 92},    {237, 98},    {234, 104},   {231, 109},   {229, 115},
    {226, 121},   {223, 126},   {220, 132},   {216, 137},   {213, 142},   {209, 147},   {206, 152},
    {202, 157},   {198, 162},   {194, 167},   {190, 172},   {185, 177},   {181, 181},   {177, 185},
    {172, 190},   {167, 194},   {162, 198},   {157, 202},   {152, 206},   {147, 209},   {142, 213},
    {137, 216},   {132, 220},   {126, 223},   {121, 226},   {115, 229},   {109, 231},   {104, 234},
    {98, 237},    {92, 239},    {86, 241},    {80, 243},    {74, 245},    {68, 247},    {62, 248},
    {56, 250},    {50, 251},    {44, 252},    {38, 253},    {31, 254},    {25, 255},    {19, 255},
    {13, 256},    {6, 256},     {0, 256},     {-6, 256},    {-13, 256},   {-19, 255},   {-25, 255},
    {-31, 254},   {-38, 253},   {-44, 252},   {-50, 251},   {-56, 250},   {-62, 248},   {-68, 247},
    {-74, 245},   {-80, 243},   {-86, 241},   {-92, 239},   {-98, 237},   {-104, 234},  {-109, 231},
    {-115, 229},  {-121, 226},  {-126, 223},  {-132, 220},  {-137, 216},  {-142, 213},  {-147, 209},
    {-152, 206},  {-157, 202},  {-162, 198},  {-167, 194},  {-172, 190},  {-177, 185},  {-181, 181},
    {-185, 177},  {-190, 172},  {-194, 167},  {-198, 162},  {-202, 157},  {-206, 152},  {-209, 147},
    {-213, 142},  {-216, 137},  {-220, 132},  {-223, 126},  {-226, 121},  {-229, 115},  {-231, 109},
    {-234, 104},  {-237, 98},   {-239, 92},   {-241, 86},   {-243, 80},   {-245, 74},   {-247, 68},
    {-248, 62},   {-250, 56},   {-251, 50},   {-252, 44},   {-253, 38},   {-254, 31},   {-255, 25},
    {-255, 19},   {-256, 13},   {-256, 6},    {-256, 0},    {-256, -6},   {-256, -13},  {-255, -19},
    {-255, -25},  {-254, -31},  {-253, -38},  {-252, -44},  {-251, -50},  {-250, -56},  {-248, -62},
    {-247, -68},  {-245, -74},  {-243, -80},  {-241, -86},  {-239, -92},  {-237, -98},  {-234, -104},
    {-231, -109}, {-229, -115}, {-226, -121}, {-223, -126}, {-220, -132}, {-216, -137}, {-213, -142},
    {-209, -147}, {-206, -152}, {-202, -157}, {-198, -162}, {-194, -167}, {-190, -172}, {-185, -177},
    {-181, -181}, {-177, -185}, {-172, -190}, {-167, -194}, {-162, -198}, {-157, -202}, {-152, -206},
    {-147, -209}, {-142, -213}, {-137, -216}, {-132, -220}, {-126, -223}, {-121, -226}, {-115, -229},
    {-109, -231}, {-104, -234}, {-98, -237},  {-92, -239},  {-86, -241},  {-80, -243},  {-74, -245},
    {-68, -247},  {-62, -248},  {-56, -250},  {-50, -251},  {-44, -252},  {-38, -253},  {-31, -254},
    {-25, -255},  {-19, -255},  {-13, -256},  {-6, -256},
}};

namespace {

// Entry i (0..62) is ceil(256 tan((i + 1) pi / 128)).
constexpr std::array<uint32_t, 64> kArctanSlopes = {
    7,   13,  19,  26,  32,  38,   45,   51,   58,   65,   71,   78,   85,   92,   99,    107,
    114, 122, 129, 137, 146, 154,  163,  172,  181,  190,  200,  211,  221,  233,  244,   256,
    269, 283, 297, 312, 329, 346,  364,  384,  405,  428,  452,  479,  509,  542,  578,   619,
    664, 716, 775, 844, 926, 1023, 1141, 1287, 1476, 1726, 2076, 2600, 3471, 5211, 10429, 0xFFFFFFFF,
};

// Slope magnitudes below this are answered by one read of a table.
constexpr uint32_t kDirectSlopes = 1024;

// The count of slope entries below each magnitude under kDirectSlopes.
constexpr std::array<uint8_t, kDirectSlopes> MakeStepsOfSmallSlopes() {
    // Magnitudes rise, so `below` only moves forward and one pass over the slopes fills the whole
    // table. An entry equal to the magnitude is not counted: 7 gives 0 steps, 8 gives 1.
    std::array<uint8_t, kDirectSlopes> steps{};
    uint8_t below = 0;
    for (uint32_t magnitude = 0; magnitude < kDirectSlopes; ++magnitude) {
        // Needs no bounds check: the largest magnitude, 1023, stops at the equal entry 53, well
        // before the end of the slopes.
        while (kArctanSlopes[below] < magnitude)
            ++below;
        steps[magnitude] = below;
    }
    return steps;
}
// Built from the same slopes as StepsBelow searches, so both ways give the same count for a
// magnitude; a change to the slopes reaches both.
constexpr std::array<uint8_t, kDirectSlopes> kStepsOfSmallSlopes = MakeStepsOfSmallSlopes();

// The count of slope entries below `magnitude`, halving over the 64 entries
// without a branch on the comparisons; the last entry is never below.
uint32_t StepsBelow(uint32_t magnitude) {
    uint32_t below = 0;
    // The halves 32, 16, 8, 4, 2, 1 add up to 63 at most, so the last entry is never read. For
    // 2000, entries 31 (256), 47 (619) and 55 (1287) are below and give 56; entry 59 (2600) is
    // not; entry 57 (1726) is and gives 58; entry 58 (2076) is not, so the count is 58.
    for (uint32_t half = 32; half > 0; half /= 2)
        below += kArctanSlopes[below + half - 1] < magnitude ? half : 0;
    return below;
}

} // namespace

// The table other code sees; the lookups here read the constexpr one, which the compile-time table
// needs.
const std::array<uint32_t, 64> ArctanSlopes = kArctanSlopes;

namespace {

struct MaxMin {
    uint32_t max;
    uint32_t min;
};

// Takes both x values first, then both y values, unlike DirectionTo, which takes point by point.
MaxMin Sides(int32_t x1, int32_t x2, int32_t y1, int32_t y2) {
    // Widened to 64 bits before subtracting, as two 32-bit coordinates can lie up to 4294967295
    // apart; that still fits the unsigned result.
    const uint32_t dx = uint32_t(std::llabs(int64_t(x1) - x2));
    const uint32_t dy = uint32_t(std::llabs(int64_t(y1) - y2));
    return dx >= dy ? MaxMin{dx, dy} : MaxMin{dy, dx};
}

} // namespace

// Looks up the magnitude and puts the sign back afterwards, so opposite slopes give opposite
// steps, from -63 to 63.
int32_t ArctanLookup(int64_t slope) {
    // A slope past 32 bits compares like the steepest one the table knows.
    const uint64_t magnitude = uint64_t(slope < 0 ? -slope : slope);
    // Clamping loses nothing, since every magnitude above 10429 already gives 63 steps.
    const uint32_t clamped = magnitude > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(magnitude);
    const int32_t steps =
        int32_t(clamped < kDirectSlopes ? kStepsOfSmallSlopes[clamped] : StepsBelow(clamped));
    return slope < 0 ? -steps : steps;
}

// Directions run clockwise in 256 steps with y growing downward: 0 is up, 64 right, 128 down, 192
// left.
uint8_t DirectionTo(int32_t fromX, int32_t fromY, int32_t toX, int32_t toY) {
    // A vertical line has no slope to divide by, so it is answered here. Two equal points give 0.
    if (toX == fromX)
        return toY <= fromY ? 0 : 128;
    const int64_t dx = int64_t(toX) - fromX;
    // Truncating division, as the game's signed divide.
    const int64_t slope = (int64_t(toY) - fromY) * 256 / dx;
    const int32_t step = ArctanLookup(slope);
    // The slope only gives the angle from the horizontal, so the sign of dx picks right (64) or
    // left (192) as the base. From (0, 0) to (10, 5) the slope is 128, which is 18 steps, so the
    // direction is 82; to (-10, 5) it is -128 and the direction 174. With at most 63 steps either
    // way, 0 and 128 come only from the vertical case.
    return uint8_t(dx > 0 ? step + 64 : step + 192);
}

uint8_t DirectionDifference(uint8_t a, uint8_t b) {
    // Wraps modulo 256, so the result is the turn from b to a in one sense; more than half a
    // circle is shorter the other way. For 10 and 250 it is 16, for 250 and 10 it is 240 and
    // becomes 16 as well.
    const uint8_t d = uint8_t(a - b);
    return d <= 128 ? d : uint8_t(256 - d);
}

// Estimates the straight distance with shifts and adds, weighting the longer and the shorter side
// by one of two formulas, so no square root is needed.
int32_t ApproxDistanceFine(int32_t x1, int32_t x2, int32_t y1, int32_t y2) {
    const MaxMin s = Sides(x1, x2, y1, y2);
    const uint32_t min3 = 3 * s.min;
    // When the shorter side is at most a quarter of the longer, it hardly counts: sides 100 and 20
    // give 100 + 3 + 0 = 103, against a true 101.98.
    if (s.min <= s.max >> 2)
        return int32_t(s.max + (s.max >> 5) + (min3 >> 8));
    // Each shift drops its own remainder, so merging the terms would change results. Sides 100 and
    // 100 give 100 - 0 + 37 + 4 + 1 = 142, while a single 300 * 37 / 256 would add 43 instead of
    // 42.
    return int32_t(s.max - (s.max >> 7) + (min3 >> 3) + (min3 >> 6) + (min3 >> 8));
}
