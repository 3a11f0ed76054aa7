// Shared set-up of the terrain tests: the install's tileset put straight into
// the terrain arrays, maps painted with it, a screen bitmap, and a plain
// per-pixel model of what the map view must show.
#pragma once
#include "draw/Drawing.h"
#include "draw/MapView.h"
#include "draw/StarField.h"
#include "draw/Tileset.h"
#include "scenario/Creep.h"
#include "shell/gds/image.h"
#include "state/Terrain.h"
#include "tools/DatakitTileset.h"
#include "tools/MapBuilder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace terraintest {

inline const std::vector<uint8_t>& KitFile(const std::vector<tools::DatakitFile>& files,
                                           const std::string& end) {
    for (const tools::DatakitFile& f : files)
        if (f.name.size() >= end.size() && f.name.compare(f.name.size() - end.size(), end.size(), end) == 0)
            return f.bytes;
    static const std::vector<uint8_t> kNone;
    return kNone;
}

inline TilesetFiles KitTilesetFiles(const std::vector<tools::DatakitFile>& files) {
    const auto& wpe = KitFile(files, ".wpe");
    const auto& vf4 = KitFile(files, ".vf4");
    const auto& cv5 = KitFile(files, ".cv5");
    const auto& vx4 = KitFile(files, ".vx4");
    const auto& vr4 = KitFile(files, ".vr4");
    return {wpe.data(), uint32_t(wpe.size()), vf4.data(), uint32_t(vf4.size()),
            cv5.data(), uint32_t(cv5.size()), vx4.data(), uint32_t(vx4.size()),
            vr4.data(), uint32_t(vr4.size())};
}

// The displayed value and the TileFlags high bits of each tile, as the map
// reader leaves them.
inline void PaintTiles(const std::vector<uint16_t>& tiles) {
    for (uint32_t i = 0; i < tiles.size(); ++i) {
        const uint16_t id = tiles[i];
        const uint16_t mega = MegaTileOfTile(id);
        MapTiles[i] = id;
        MegaTileMap[i] = mega;
        const uint32_t groupFlags = TileGroups[(id >> 4) & 0x7FF].words[kTileGroupFlagsWord];
        TileFlags[i] = (TileFlags[i] & 0xFFFF) | MegaTileFlags[mega & 0x7FFF] | (groupFlags & 0xD8FA) << 16;
    }
}

// The kit tileset, a map of `picture`, the creep layer, an empty recede
// state and the map view at (0, 0) with the whole screen bitmap.
class TerrainTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The creep layer's answers to the local display come from the
        // drawing floor, as in the program.
        InstallDrawing();
        kitFiles = tools::DatakitTilesetFiles(0);
        ASSERT_EQ(InstallTileset(KitTilesetFiles(kitFiles)), TilesetFault::None);
        screen.assign(size_t(kScreenWidth) * kScreenHeight, 0xEE);
        ScreenBitmap = {uint16_t(kScreenWidth), uint16_t(kScreenHeight), screen.data()};
        ScreenLayers[kLayerMapView] = _SCREENLAYER{};
        std::fill(std::begin(DirtyCells), std::end(DirtyCells), uint8_t(0));
        SetMapViewHooks({});
        ClearViewGlide();
        ScrollRamp = 0;
        TilesetIndex = 0;
        CreepSourcesInBox = nullptr;
        CreepUnitFootprint = nullptr;
    }
    void TearDown() override {
        ScreenBitmap = {uint16_t(kScreenWidth), uint16_t(kScreenHeight), nullptr};
        FreeParallaxLayers();
    }

    // Paints the map, sets the creep layer up and places the view.
    void MakeMap(const std::vector<std::string>& picture, int32_t viewX = 0, int32_t viewY = 0) {
        const uint32_t width = uint32_t(picture[0].size()), height = uint32_t(picture.size());
        ASSERT_TRUE(SetMapSize(width, height));
        PaintTiles(tools::DatakitTilesFromPicture(picture));
        const auto& grp = KitFile(kitFiles, ".grp");
        ASSERT_TRUE(InitCreep(GameCreepHooks(), width, height, grp.data(), uint32_t(grp.size())));
        InitCreepRecede();
        ViewTileX = ViewTileY = 0xFFFF;
        SetMapViewLimits();
        DrawnViewX = DrawnViewY = -8; // nothing drawn yet
        RingTileX = RingTileY = 0xFFFF;
        SetViewPosition(viewX, viewY);
        MapLayerRecord().flags = 0;
    }

    // What the view must show at pixel (x, y) of the screen: the mini-tile
    // pixel under it, the creep edge frame where the tile has one, megatile 0
    // outside the map.
    uint8_t ModelPixel(int32_t sx, int32_t sy) const {
        const int32_t mx = ViewX + sx, my = ViewY + sy;
        const int32_t tx = mx / 32, ty = my / 32;
        const uint16_t displayed = IsInsideMap(tx, ty) ? MegaTileMap[MapTileIndex(tx, ty)] : 0;
        if ((displayed & 0x8000) && IsInsideMap(tx, ty)) {
            const uint8_t edge = CreepEdgeMap[MapTileIndex(tx, ty)];
            if (edge) {
                const int32_t colour = EdgeFramePixel(edge - 1, mx % 32, my % 32);
                if (colour >= 0)
                    return uint8_t(colour);
            }
        }
        const TMEGATILE& mega = MegaTiles[displayed & 0x7FFF];
        const uint16_t ref = mega.refs[((my % 32) / 8) * 4 + (mx % 32) / 8];
        const int32_t px = (ref & 1) ? 7 - mx % 8 : mx % 8;
        return MiniTileImages[size_t(ref >> 1) * 64 + size_t(my % 8) * 8 + size_t(px)];
    }

    // Pixel (x, y) of an edge frame inside its tile, -1 where transparent,
    // decoded code by code from the file.
    int32_t EdgeFramePixel(uint32_t frame, int32_t x, int32_t y) const {
        const std::vector<uint8_t>& g = CreepEdgeFrames;
        const uint8_t* entry = g.data() + 6 + frame * 8;
        const int32_t fx = entry[0], fy = entry[1], fw = entry[2], fh = entry[3];
        const uint32_t offset = uint32_t(entry[4] | entry[5] << 8 | entry[6] << 16);
        if (x < fx || y < fy || x >= fx + fw || y >= fy + fh)
            return -1;
        const uint8_t* rows = g.data() + offset;
        const uint8_t* code = rows + (rows[(y - fy) * 2] | rows[(y - fy) * 2 + 1] << 8);
        int32_t at = 0;
        while (at < fw) {
            const uint8_t c = *code++;
            if (c & 0x80) {
                if (x - fx < at + (c & 0x7F))
                    return -1;
                at += c & 0x7F;
            } else if (c & 0x40) {
                const uint8_t colour = *code++;
                if (x - fx < at + (c & 0x3F))
                    return colour;
                at += c & 0x3F;
            } else {
                if (x - fx < at + c)
                    return code[x - fx - at];
                code += c;
                at += c;
            }
        }
        return -1;
    }

    // Number of screen pixels of the view that differ from the model.
    uint32_t ViewMismatches() const {
        uint32_t wrong = 0;
        for (int32_t y = 0; y < kMapViewHeight; ++y)
            for (int32_t x = 0; x < kMapViewWidth; ++x)
                wrong += screen[size_t(y) * kScreenWidth + x] != ModelPixel(x, y);
        return wrong;
    }

    std::vector<tools::DatakitFile> kitFiles;
    std::vector<uint8_t> screen;
};

} // namespace terraintest
