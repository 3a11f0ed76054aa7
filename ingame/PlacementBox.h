// The building placement box: while a building is being placed, a ghost of
// it follows the cursor over the map view, snapped to the tile grid, each
// footprint tile dithered green (placeable) or red (blocked) as the
// placement check decides; a left click on a placeable spot sends command
// 0x0C, a right click leaves the mode. An add-on shows a second box for its
// parent's footprint.
#pragma once
#include "shell/input.h"

#include <array>
#include <cstdint>

constexpr uint32_t kPlacementBoxes = 2; // 0: an add-on's parent, 1: the type placed
constexpr uint8_t kCellNotPainted = 12; // a shown code that forces a repaint

struct PlacementState {
    bool active = false;
    bool addon = false;
    uint16_t type = 0; // the type being placed (box 1)
    uint8_t order = 0;
    uint8_t player = 0xFF;
    uint16_t tileX = 0, tileY = 0;
    uint8_t result = 0; // the last test's placement code; 0: placeable
    std::array<uint16_t, kPlacementBoxes> boxType{};
};
extern PlacementState Placement;

// What placing asks of the console and the status line; unset entries do
// nothing.
struct PlacementBoxHooks {
    // A refused click: the placement code's text and notice for the local player.
    void (*reportRefusedSpot)(uint8_t code) = nullptr;
    // The hint shown while placing (null: removed).
    void (*setHint)(const char* text) = nullptr;
    // The command card's forced set while placing (230) and after (228).
    void (*setModeButtonSet)(uint16_t set) = nullptr;
};
PlacementBoxHooks SetPlacementBoxHooks(const PlacementBoxHooks& hooks);
const PlacementBoxHooks& PlacementBoxHooksInUse();

// A match begins: placement off, the two screen layers set up.
void InitPlacementBox();
// Enters placement of the type with the order (the command card calls it).
void BeginPlacement(uint16_t type, uint8_t order);
// The one way out of the mode.
void CancelPlacement();
// Units appeared or went away: the ghosts on geysers and add-ons are built anew.
void RefreshPlacementPreviews();
// Once per drawn frame and after each click: the boxes follow the cursor.
void UpdatePlacementBox();
// The left-button handler of the placement mode.
uint32_t PlacementLeftClick(_EVENT* event);
// The code each cell of a box shows now (kCellNotPainted before the first paint).
uint8_t PlacementShownCode(uint32_t box, uint32_t row, uint32_t column);
// The pixels of a box's bitmap, its width and height.
const uint8_t* PlacementBoxPixels(uint32_t box, uint32_t& width, uint32_t& height);
