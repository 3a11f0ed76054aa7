// The minimap's refresh at every network turn in a headless match with 1,700
// units of eight players on a 256 x 256 map: the fog shading and the unit
// dots drawn into the 128 x 128 picture. The reference is a plain drawing of
// the same picture, pixel by pixel: each pixel's map point, tile and fog
// state computed on its own, and each dot put pixel by pixel with its
// bounds checked. Both must give the same picture and dot count (the
// benchmark fails otherwise). Reported: "overReference" (ours over the
// reference, goal at most 0.25) and "frameFraction" (a refresh over the
// 42 ms frame of the fastest game speed, goal at most 0.03).
#include "bench/BenchRatio.h"
#include "console/Minimap.h"
#include "draw/Tileset.h"
#include "objects/CFlingy.h"
#include "objects/CSprite.h"
#include "objects/CUnit.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "shell/gds/palette.h"
#include "state/MatchShared.h"
#include "state/Terrain.h"
#include "tools/MatchHarness.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <random>
#include <vector>

namespace {

constexpr double kFrameSeconds = 0.042;
constexpr int kWarmUpFrames = 120; // the units' sight reaches their sprites
constexpr int kRefreshes = 200;

struct ReferencePicture {
    std::vector<uint8_t> pixels;
    uint32_t dots = 0;
};

void PutPixel(ReferencePicture& picture, int32_t x, int32_t y, uint8_t colour) {
    if (x >= 0 && y >= 0 && x < MinimapWidth && y < MinimapHeight)
        picture.pixels[size_t(y) * MinimapWidth + x] = colour;
}

uint8_t ReferenceShade(int32_t x, int32_t y) {
    const int32_t size = MinimapScaleInUse.pixelSize;
    const int32_t tileX = x * size / 32, tileY = y * size / 32;
    const uint32_t flags = TileFlags[uint32_t(tileY) * MapTileWidth + uint32_t(tileX)];
    uint32_t state = 0;
    if ((flags & (LocalVisionMask << 8)) == 0)
        state += 256;
    if ((flags & LocalVisionMask) == 0)
        state += 512;
    return MinimapShadeTable[state + MinimapTerrain[size_t(y) * MinimapWidth + x]];
}

void ReferenceDot(ReferencePicture& picture, const CUnit& unit, uint8_t colour) {
    const uint16_t type = unit.unitType;
    const int32_t w = uint8_t(UnitTypePlacementBox[2 * type]),
                  h = uint8_t(UnitTypePlacementBox[2 * type + 1]);
    const int32_t size = MinimapScaleInUse.pixelSize;
    const int32_t left = std::max(SpriteX(unit) - w / 2, 0) / 32 * 32 / size;
    const int32_t top = std::max(SpriteY(unit) - h / 2, 0) / 32 * 32 / size;
    int32_t width = 2, height = 2;
    if (UnitTypeFlags[type] & kTypeBuilding) {
        width = std::clamp(w / size, 2, 4);
        height = std::clamp(h / size, 2, 4);
    }
    for (int32_t y = top; y < top + height; ++y)
        for (int32_t x = left; x < left + width; ++x)
            PutPixel(picture, x, y, colour);
    ++picture.dots;
}

// The same picture drawn plainly (the benchmark's map has no ghosts the
// local player remembers, no blinking units and no cloaked ones).
void ReferenceRefresh(ReferencePicture& picture) {
    for (int32_t y = 0; y < MinimapHeight; ++y)
        for (int32_t x = 0; x < MinimapWidth; ++x)
            PutPixel(picture, x, y, ReferenceShade(x, y));
    picture.dots = 0;
    const auto drawn = [](const CUnit* u) {
        const uint16_t t = u->unitType;
        return !IsSubunit(u) && t != 105 && !(t >= 202 && t <= 213) && u->sprite &&
               (u->sprite->visibility & LocalVisionMask);
    };
    for (uint8_t p = 12; p-- > 0;) {
        if (p == LocalPlayerId)
            continue;
        for (const CUnit* u = PlayerUnitList(p); u; u = u->playerNext)
            if (drawn(u))
                ReferenceDot(picture, *u,
                             p >= 8 && (u->unitType == 176 || u->unitType == 177 || u->unitType == 178 ||
                                        u->unitType == 188)
                                 ? UiColours[kUiResourceDot]
                                 : PlayerMinimapColours[p]);
    }
    for (const CUnit* u = PlayerUnitList(LocalPlayerId); u; u = u->playerNext)
        if (drawn(u))
            ReferenceDot(picture, *u, UiColours[kUiOwnDot]);
}

void BM_MinimapRefresh(benchmark::State& state) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec) /
                                         ("minimap_bench." + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder, ec);
    double ratio = 0, perRefresh = 0;
    {
        harness::MatchHarness match;
        std::string error;
        if (!match.OpenInstall(folder.string(), error) || !match.Start(harness::LargeScenario(), error)) {
            state.SkipWithError(error.c_str());
            std::filesystem::remove_all(folder, ec);
            return;
        }
        for (int i = 0; i < kWarmUpFrames; ++i)
            match.RunFrame();
        for (uint32_t p = 0; p < PlayerMinimapColours.size(); ++p)
            PlayerMinimapColours[p] = uint8_t(100 + p);
        for (uint32_t i = 0; i < 256; ++i)
            MinimapPaletteMap[i] = uint8_t(i);
        int32_t insetX = 0, insetY = 0;
        SetMinimapScale(insetX, insetY);
        BuildMinimapTerrain();
        RefreshMinimap();
        ReferencePicture reference;
        reference.pixels.assign(size_t(MinimapWidth) * MinimapHeight, 0);
        ReferenceRefresh(reference);
        if (!std::equal(reference.pixels.begin(), reference.pixels.end(), MinimapBitmap.bits) ||
            reference.dots != MinimapDotCount) {
            state.SkipWithError("the refresh and the reference drew different pictures");
            std::filesystem::remove_all(folder, ec);
            return;
        }
        ReportTimeRatio(
            state, [] { RefreshMinimap(); }, [&] { ReferenceRefresh(reference); }, kRefreshes,
            "overReference");
        ratio = state.counters["overReference"];
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kRefreshes; ++i)
            RefreshMinimap();
        perRefresh =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kRefreshes;
        state.counters["dots"] = MinimapDotCount;
        // How the refresh's time divides between the fog shading and the dots.
        const auto shadeStart = std::chrono::steady_clock::now();
        for (int i = 0; i < kRefreshes; ++i)
            ShadeMinimap();
        state.counters["shadeShare"] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - shadeStart).count() /
            kRefreshes / perRefresh;
        FreeMinimapBuffers();
    }
    std::filesystem::remove_all(folder, ec);
    state.counters["overReference"] = ratio;
    state.counters["frameFraction"] = perRefresh / kFrameSeconds;
}
BENCHMARK(BM_MinimapRefresh)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
