// Image graphics loading, once when the program begins: the animation script
// file, "arr\\images.dat", the selection-circle colours, and the frame file
// and overlay offset files of every image type. Files are read with
// asynchronous reads while the message pump and the screen keep going; a file
// named by several image types is read once and its block shared. Frame
// files are checked and relocated once: each gets a table of frame
// references into its block, and its frames are decoded once for drawing,
// within a bound on the memory all decoded frames take.
#pragma once
#include "objects/CImage.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// An overlay offset file: two u32 words, then per frame f at 8 + 4f the u32
// offset of its entries, two signed bytes each (127, 127: empty).
struct OverlayFile {
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
};
constexpr int8_t kOverlayEmpty = 127;

extern const uint8_t* IscriptFile;
extern uint32_t IscriptFileSize;
extern std::array<uint8_t, 24> SelectionCircleColours;
extern std::array<const ImageGrp*, kImageTypeCount> ImageGrpTable;
extern std::array<std::array<const OverlayFile*, kImageTypeCount>, kOverlayTableCount> OverlayTables;
extern std::array<const OverlayFile*, kImageTypeCount> ShieldOverlayTable;
extern std::array<uint8_t, kImageTypeCount> DamageSpotCount;

constexpr uint32_t kImageTypesWithoutExpansion = 755;

// Loads everything images need (fatal on any missing, empty or damaged
// file). Without the expansion only image types below 755 get files.
void LoadImageData(bool expansionInstalled);
// The frame and overlay files of every image type named by "arr\\images.dat".
void LoadImageGraphics(bool expansionInstalled);
void ComputeDamageSpotCounts();
// Frees the script file and every shared block once (the exit handler).
void FreeImageData();

// Makes a frame file the graphic of an image type (a copy of the bytes is
// checked and relocated like a loaded one); false for a damaged file. Used by
// tools that make graphics without an install, and by tests.
bool InstallImageGrp(uint16_t imageType, const std::vector<uint8_t>& file);
// How many distinct frame files are loaded (each relocated once).
uint32_t LoadedGrpCount();

// The decoded frames of all loaded frame files: at most the budget's bytes
// (64 MiB unless set); a frame that would pass it, or that cannot be
// decoded, is drawn from its run-length codes.
constexpr size_t kDefaultDecodedFrameBudget = size_t(64) << 20;
struct DecodedFrameUse {
    size_t bytes = 0;
    uint32_t decodedFrames = 0;
    uint32_t runLengthFrames = 0; // frames drawn from their codes only
};
DecodedFrameUse DecodedFrameUsage();
// The budget for frame files loaded from now on; returns the previous one.
size_t SetDecodedFrameBudget(size_t bytes);
