// Blend tables and the effect blits: 64 KB tables mapping a pair of palette
// indices (source, destination) to the index nearest to their weighted mix,
// built for the palette in use; percentages turned into eight effect levels;
// and the blits that use the tables: opaque, colour 0 transparent, blended at
// a level, and two key-colour blends where only one colour is mixed.
#pragma once
#include "kavel/graphics/KPalette.h"
#include "kavel/graphics/KRect.h"
#include "shell/gds/blit.h"

#include <cstdint>

constexpr uint32_t kBlendTableSize = 65536;
constexpr uint32_t kBlendTableCount = 3;
constexpr uint32_t kEffectLevelOpaque = 7;
constexpr uint32_t kEffectsMaxLevels = 16;

// Blit modes of BlitEffect.
enum : uint32_t {
    kEffectOpaque = 0,
    kEffectTransparent = 1,
    kEffectBlend = 3,
    kEffectKeyBlend = 4,
    kEffectKeyBlendAlt = 5,
};

// Control flags BlitWithEffect reads.
enum : uint32_t {
    kCtrlFlagTransparent = 0x2000,
    kCtrlFlagKeyBlend = 0x40000,
    kCtrlFlagKeyBlendAlt = 0x2000000,
};

// Flags of an EffectsRecord.
enum : uint8_t { kEffectsBuildTransparent = 1, kEffectsBuildKeyBlend = 4 };

// What the in-game dialogs ask to be built.
struct EffectsRecord {
    uint8_t flags;
    int32_t excludedCount;
    uint8_t excluded[256];
    int32_t levelCount;
    uint8_t percentages[kEffectsMaxLevels]; // each must map to a level 1..6
};

struct ExcludedColourList {
    int32_t count;
    uint8_t colours[256];
};

extern int32_t LevelTable[101];
extern uint8_t* BlendTables[kBlendTableCount];
extern uint8_t* TransparentTable;
extern uint8_t* KeyBlendTable;
extern ExcludedColourList ExcludedColours;
extern int32_t KeyColour;
extern int32_t KeyColourAlt;
extern uint8_t KeyLevel;
extern uint8_t KeyLevelAlt;
extern uint8_t KeyTableStale;
extern uint16_t ImageEffectPercent;
extern uint16_t ComboEffectPercent;
extern uint16_t DialogEffectPercent;
extern uint32_t DirectToSurface;
extern uint8_t BlendedTextColours[8];

// Allocates the tables (those the record asks for, or all), compiles the two
// blend programs (fatal error "effects" when they do not compile) and builds
// the tables for the palette when one is given.
void EffectsInit(const EffectsRecord* record, const PALETTEENTRY* palette);
// Rebuilds the blend tables when the palette differs from the one they were built for.
void EffectsSetPalette(const PALETTEENTRY* palette, const EffectsRecord* record);
void EffectsFree();
// The table of a level 1..6 (index level - 1 up to 3, else 6 - level).
uint32_t BlendTableIndexOfLevel(uint32_t level);
// Fills `table` with the nearest palette index to each weighted pair (source
// weight a / 8 in column j over row i) through a 16x16x16 colour-cell grid.
void BuildBlendTable(uint8_t* table, const PALETTEENTRY* palette, uint32_t weight);

// Draws min(source, destination) of the two rectangles (right and bottom
// exclusive) in a mode; the percentage is read by mode 3. Into DrawTarget
// (clipped to it; 0), or with DirectToSurface onto the display (the unlock's
// result).
uint32_t BlitEffect(int32_t sourceStride, const RECT& source, const RECT& dest, const uint8_t* pixels,
                    uint32_t mode, const uint8_t* percent);
// Blits a bitmap into the inclusive clip rectangle with the mode its control flags choose.
uint32_t BlitWithEffect(const GdsRect& clip, const _GDSBITMAP& bitmap, int32_t sourceX, int32_t sourceY,
                        uint32_t controlFlags);
// Draws a text in colour set k faded towards set 2 by the percentage.
const char* FontDrawTextBlended(uint32_t percent, const char* text, int32_t x, int32_t y, uint32_t k);
