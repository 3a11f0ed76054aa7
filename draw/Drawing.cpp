// The drawing floor's entries in the simulation's hook tables.
#include "draw/Drawing.h"

#include "draw/MapView.h"
#include "draw/SpriteDraw.h"
#include "draw/Tileset.h"
#include "match/MatchDisplayHooks.h"
#include "scenario/Creep.h"
#include "shell/gds/image.h"

#include <cstdint>

namespace {

// The match's layers, from the first it uses to the map view, go unused.
void ClearMatchScreenLayers() {
    for (uint32_t layer = 3; layer <= kLayerMapView; ++layer)
        ScreenLayers[layer].used = 0;
}

void SetLobbyPreview(bool preview) {
    LobbyDataLoaded = preview;
}

} // namespace

void InstallDrawing() {
    InstallSpriteDrawing();
    SetCreepDisplayHooks({IsTileSeenLocally, RedrawMapRect});
    MatchDisplayHooks match;
    match.setLobbyPreview = SetLobbyPreview;
    match.loadTerrain = LoadTerrain;
    match.freeTerrain = FreeTerrain;
    match.installMatchHooks = InstallTerrainMatchHooks;
    match.initViewPosition = InitViewPosition;
    match.setMapViewLimits = SetMapViewLimits;
    match.markUnitSpriteTypes = MarkUnitSpriteTypes;
    match.clearScreenLayers = ClearMatchScreenLayers;
    match.syncDisplayedTiles = SyncDisplayedTiles;
    SetMatchDisplayHooks(match);
}
