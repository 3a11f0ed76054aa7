// Power fields of the third race: buildings whose type needs power work
// only inside the field of a completed provider of their owner. The field
// has one shape, a mask of 32-pixel cells built once per match from the
// field image's picture; providers join a list when they are completed,
// and whenever the set of providers changes every grounded building of the
// race is tested again and switched on or off.
#pragma once
#include "objects/CUnit.h"

#include <cstdint>
#include <vector>

// The shape: (2 x halfWidth / 32) columns by (2 x halfHeight / 32) rows,
// one byte per cell, nonzero when powered.
struct PowerFieldShape {
    std::vector<uint8_t> mask;
    int32_t halfWidth = 0;
    int32_t halfHeight = 0;
};

// The shape from a quarter picture of width x height pixels: a cell of the
// quarter is powered when the pixel at its centre is; the quarter's x grows
// from the field's centre outward and its y from the outer edge inward, and
// the other three quarters mirror it.
using PixelTest = bool (*)(const void* picture, int32_t x, int32_t y);
PowerFieldShape BuildPowerFieldShape(uint32_t width, uint32_t height, PixelTest opaque, const void* picture);

// The match's shape, from frame 0 of the field image (image type 23),
// and the provider list emptied; released again when the match ends.
void InitPowerFieldShape();
void ReleasePowerFieldShape();
const PowerFieldShape& PowerField();

// True for types that need no power; otherwise when the point lies in the
// field of one of the player's providers.
bool PositionPoweredByProviders(uint8_t player, int32_t x, int32_t y, uint16_t type);

// The provider list: head first. A provider keeps its links in its rally
// words (previousProvider and rallyUnit, the next).
CUnit* FirstPowerProvider();
void RemovePowerProvider(CUnit* unit);
// After a saved game's unit table is loaded: the list's head is found again
// from the providers' saved links (the list itself is not saved), and the
// power is re-tested at the next unit update.
void ReinitProvidersAfterLoad();
// The local player's view of the fields: shown while one of its providers is
// selected or a building that needs power is being placed.
void ShowPowerFields();
void HidePowerFields();
bool PowerFieldsShown();
// Asks for the power re-test at the next unit update.
void MarkPowerChanged();
bool PowerChangePending();

// 164: a completed provider joins the list once, gets its field sprite
// and asks for the re-test.
void OrderInitPowerProvider(CUnit* unit);
// The re-test, run by the unit update each frame (work only when asked).
void UpdatePowerState();

// Installs the services (removal, the re-test request), the unit update's
// power step and the placement's power test for the match.
void InstallPowerFields();
