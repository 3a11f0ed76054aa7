// The wireframe colourings of the status panel: before a unit's wireframe
// is drawn, the frame's reserved palette indices are remapped (through the
// blitters' colour remap table) to colours of "game\\twire.pcx" that show
// the damage of four body parts, the shield strength and the health.
#pragma once
#include <array>
#include <cstdint>

struct CUnit;

constexpr uint32_t kWireframeColourCount = 24;
constexpr uint8_t kWireframeNeutral = 2; // the strip's neutral colour
// The reserved indices of the frames.
constexpr uint8_t kWireframePartFirst = 208;   // 208..211: the four body parts
constexpr uint8_t kWireframeShieldFirst = 192; // 192, 193: the shield outline
constexpr uint8_t kWireframeHealthFirst = 216; // 216..219: the overall health
constexpr uint32_t kWireframePartRows = 10;
constexpr uint32_t kWireframeShieldRows = 8;
constexpr uint32_t kWireframeHealthRows = 6;

// The strip: the first 24 pixels of "game\\twire.pcx".
extern std::array<uint8_t, kWireframeColourCount> WireframeColours;

// Loads the strip; a strip that cannot be read is the fatal file error.
void LoadWireframeColours();

// The rows the unit's state picks, each within its table: hit points above
// the maximum count as unhurt, none or fewer as the lowest row; shields
// measure against the shown type's maximum (a morphing unit's new type).
uint32_t WireframePartRow(const CUnit* unit);
uint32_t WireframeShieldRow(const CUnit* unit); // kWireframeShieldRows: no shields
uint32_t WireframeHealthRow(const CUnit* unit);

// Fill the reserved entries of ColourRemapTable for one unit.
void SetPartColours(const CUnit* unit);
void SetShieldColours(const CUnit* unit);
void SetHealthColours(const CUnit* unit);
// All three, and the reserved entries back to themselves after the draw.
void SetWireframeColours(const CUnit* unit);
void ResetWireframeColours();

struct _CTRL;
struct GdsRect;
// Draws frame `frame` of a run-length wireframe file (frame 0 past its
// count) centred in the control, clipped to `clip` and to the control, in
// the unit's colourings; the remap entries go back afterwards.
void DrawWireframeFrame(const void* grp, uint32_t frame, const CUnit* unit, const _CTRL* control,
                        const GdsRect& clip);
