// Sight shapes: for each sight range a disc of tile offsets, ordered from the
// centre outward, each cell knowing the one or two nearer cells through which
// sight reaches it.
#pragma once
#include <array>
#include <cstdint>

constexpr uint32_t kSightShapeCount = 12; // radius = index + 1 tiles
constexpr uint32_t kSightInnerCells = 9;  // the 3 x 3 block around the centre

struct TLOSCELL {
    uint16_t firstParent = 0;  // index of a nearer cell in the same list
    uint16_t secondParent = 0; // equal to firstParent when the cell has one parent
    int32_t tileOffset = 0;    // dx + dy * map width
    uint32_t scratch = 0;      // while sight is applied: the tile's new flags, or 255 when not revealed
    int8_t dx = 0;
    int8_t dy = 0;
    uint8_t parentCount = 0; // 0 for the centre
};

struct TSIGHTSHAPE {
    int32_t width = 0;
    int32_t height = 0;
    int32_t innerWidth = 0;
    int32_t innerHeight = 0;
    int32_t innerCount = 0;
    int32_t ringCount = 0;
    TLOSCELL* cells = nullptr; // innerCount + ringCount cells
};

extern std::array<TSIGHTSHAPE, kSightShapeCount> SightShapes;

// Builds the cell lists of the twelve shapes for the given map width (the
// row step of the tile offsets). Frees lists built before.
void BuildSightLists(uint32_t mapWidth);
// Frees the cell lists and returns the shapes to their sizes alone.
void FreeSightLists();
