// The install's unit and building figures: for each, the image, sprite and
// flingy rows that show it, the unit types that use it, and its frame file
// under "unit\\korv\\". The image, sprite and flingy tables take these rows
// beside the simple test shapes.
#pragma once
#include "tools/UnitArt.h"

#include <cstdint>
#include <vector>

namespace tools {

struct DatakitFigure {
    art::Figure figure;
    uint32_t race;       // 0 Kril, 1 Orvani, 2 Elthari
    uint16_t image;      // image type and sprite type (the same number)
    uint16_t flingy;     // flingy row; 0 for the test shapes' flingies (none of its own)
    uint16_t likeFlingy; // the flingy row whose movement it copies
    const char* file;    // below "unit\\"
    std::vector<uint16_t> unitTypes;
    uint32_t script = 0; // its images' script; 0: the one for its kind of figure
};

// Every figure, in image order.
const std::vector<DatakitFigure>& DatakitFigures();
// The image whose frames the first figure (the Orvani worker) also fills:
// flingy 1's arrow, which the Orvani worker type moves with.
constexpr uint16_t kDatakitOrvaniWorkerImage = 101;
// The scripts of figures: moving figures walk, attack and die; buildings
// work and fall. Test shapes keep script 0.
constexpr uint32_t kDatakitMoverScriptId = 2;
constexpr uint32_t kDatakitBuildingScriptId = 3;
// The braced tank's hull: it settles into its second mode and rises out of
// it, signalling its order when done.
constexpr uint32_t kDatakitBracedScriptId = 5;
// A mine: it burrows and comes up as moving figures do, and goes off at the
// end of its strike.
constexpr uint32_t kDatakitMineScriptId = 6;
// The second race's buildings that grow (out of a worker, or into their
// next form): three growing stages, the last signalling its order.
constexpr uint32_t kDatakitGrowingScriptId = 8;
// An egg or cocoon: it hatches, signalling its order.
constexpr uint32_t kDatakitEggScriptId = 9;
// The third race's buildings, which raise themselves once placed.
constexpr uint32_t kDatakitRisingScriptId = 10;
// The flingy row that buildings which lift off move with; their images
// play the full set of animations (landing and lifting off among them).
constexpr uint16_t kDatakitLifterFlingy = 6;
// The guided missile: it falls at the signal of its drop and bursts at the
// end of its strike.
constexpr uint32_t kDatakitMissileScriptId = 11;
// A unit two others merged into: it glows while the merge runs, then takes
// its shape and signals its order.
constexpr uint32_t kDatakitMergedScriptId = 12;
// The battery: it raises itself as the third race's buildings do and glows
// while it gives its energy to a unit's shields.
constexpr uint32_t kDatakitBatteryScriptId = 13;
// A third-race building without power shows its still pose unlit: the frame
// after its five poses, which animation 24 plays and 27 leaves again.
constexpr uint32_t kDatakitUnpoweredFrame = 5;
bool HasUnpoweredFrame(const DatakitFigure& figure);
// A crawler's charge: it runs as moving figures do and bursts at the end of
// its run, signalling its order.
constexpr uint32_t kDatakitChargeScriptId = 15;
// The frame file of a figure: every pose's frames (17 facings each when it
// turns).
bool DatakitFigureFrames(const DatakitFigure& figure, std::vector<uint8_t>& grp, std::string& error);

} // namespace tools
