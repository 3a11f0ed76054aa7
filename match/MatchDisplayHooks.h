// What the match asks of the drawing floor above it (draw/, installed by
// InstallDrawing at program start-up): the tileset, the terrain arrays and
// the map layer loaded and freed with the match, the view's start position
// and limits, the sprite types the sync sample marks, the screen layers the
// match used, and the displayed tiles brought in step with the local sight
// in each logic frame. The match runs without them (tests of the simulation
// alone): an unset entry does nothing.
#pragma once

struct MatchDisplayHooks {
    // Set while the lobby's preview load runs: no palette and no map layer then.
    void (*setLobbyPreview)(bool preview) = nullptr;
    void (*loadTerrain)() = nullptr;
    void (*freeTerrain)() = nullptr;
    // The drawing floor's entries of the heartbeat's table (MatchHooks), put
    // in with the match's other services at each match start.
    void (*installMatchHooks)() = nullptr;
    void (*initViewPosition)() = nullptr;
    void (*setMapViewLimits)() = nullptr;
    void (*markUnitSpriteTypes)() = nullptr;
    // Screen layers 3 to the map view's, left unused when the match ends.
    void (*clearScreenLayers)() = nullptr;
    void (*syncDisplayedTiles)() = nullptr;
};

// The table in use, and the setter that puts a whole one in and returns the
// one it replaced.
const MatchDisplayHooks& MatchDisplayHooksInUse();
MatchDisplayHooks SetMatchDisplayHooks(const MatchDisplayHooks& hooks);
