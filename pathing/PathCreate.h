// Region creation at map load: classifies the map's tiles, grows regions from
// seed rectangles, merges the small ones, finds neighbours, groups and split
// tiles, and has the contours built. The same map gives the same block on
// every machine.
#pragma once
#include <cstdint>

// The failure text shown when a map needs more regions than the block holds.
extern const char* const kTooManyObstructionsText;

// Set when the last build failed; the match set-up does not begin a match
// while it is set. Cleared when region seeding begins.
extern uint32_t PathingBuildFailed;

// Which capacity of the block the last failed build ran out of.
enum class PathBuildLimit : uint8_t { None, Regions, NeighbourPool, NeighbourCount, SplitTiles, Contours };
extern PathBuildLimit LastPathBuildLimit;

// Called once per failed build, after PathingBuildFailed is set: the match and
// menu code leave the network game, show kTooManyObstructionsText and end the
// match. Null: nothing beyond the flag.
using PathingBuildFailureHook = void (*)();
void SetPathingBuildFailureHook(PathingBuildFailureHook hook);

// Builds the block from TileFlags, MegaTileMap and MiniTileFlags over the
// current map size and sets PathingData. Returns 1 on success; 0 when the map
// needs more regions, split tiles, neighbour entries or contours than the
// block holds, leaving the partly built block in PathingData for the caller
// to free. The caller has freed any earlier block.
uint32_t CreatePathRegions();
