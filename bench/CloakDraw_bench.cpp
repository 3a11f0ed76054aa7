// Drawing 500 cloaked and detected sprites (64 x 64 frames, a third each in
// the cloaking transition, the detected transition and the detected cloak,
// which distort or blend the screen behind them) against the opaque drawing
// of the same sprites and frames in the same run, passes taking turns.
// "overOpaque" is the median cloaked pass over the median opaque pass (goal
// at most 2). The cloaked pass must change the screen the opaque pass
// covers, and the same pass twice must leave the same screen.
#include "bench/BenchDiscFrames.h"
#include "draw/MapView.h"
#include "draw/SpriteDraw.h"
#include "objects/CImage.h"
#include "objects/CSprite.h"
#include "objects/ImageGraphics.h"
#include "objects/PlayerColours.h"
#include "objects/SpriteCloak.h"
#include "shell/gds/image.h"
#include "shell/gds/vidblit.h"
#include "state/MatchShared.h"
#include "state/Terrain.h"
#include "tools/GrpWriter.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kBodyImage = 200;
constexpr uint16_t kSpriteType = 200;
constexpr uint32_t kSprites = 500;
constexpr uint32_t kPasses = 21;

// The drawing globals point straight into this object's vectors, so it must outlive each pass and
// the vectors must not be resized while it lives.
struct Scene {
    std::vector<uint8_t> screen = std::vector<uint8_t>(size_t(kScreenWidth) * kScreenHeight, 0);
    std::vector<uint8_t> blend = std::vector<uint8_t>(256 * 256);
    std::vector<CImage*> images;

    Scene() {
        InstallSpriteDrawing();
        SetMapSize(64, 64);
        InstallImageGrp(kBodyImage, DiscFrames(false));
        ImageTypeTurns[kBodyImage] = 1;
        SpriteTypeImage[kSpriteType] = kBodyImage;
        SpriteTypeVisible[kSpriteType] = 1;
        InitImages();
        ResetSpritePool();
        InitScreenLayers();
        ResetMatchShared();
        ResetPlayerColours();
        ResetColourRemapTable();
        for (uint32_t c = 0; c < 256; ++c)
            LuminanceLevels[c] = uint8_t(c % 8);
        for (uint32_t s = 0; s < 256; ++s)
            for (uint32_t d = 0; d < 256; ++d)
                blend[s * 256 + d] = uint8_t((s + d) / 2);
        // The table is indexed by one colour times 256 plus the other and holds their average:
        // colours 10 and 20 give entry 2580, value 15.
        RemapTableList[kRemapTrans50].table = blend.data();
        LocalVisionMask = 1;
        ScreenBitmap.bits = screen.data();
        DrawTarget = &ScreenBitmap;
        // The steps scatter the sprites without random numbers: x stays in 16 to 623 and y in 16
        // to 383. Sprite 3 lands at x = 16 + 789 % 608 = 197, y = 16 + 453 % 368 = 101.
        for (uint32_t i = 0; i < kSprites; ++i) {
            CSprite* s = CreateSprite(kSpriteType, int16_t(16 + (i * 263) % 608),
                                      int16_t(16 + (i * 151) % 368), uint8_t(i % 8));
            SetSpriteDirection(*s, uint8_t(i * 7));
            images.push_back(s->primaryImage);
        }
    }
    // The members are freed after this body, so the globals that point into them are cleared here
    // first.
    ~Scene() {
        RemapTableList[kRemapTrans50].table = nullptr;
        ScreenBitmap.bits = nullptr;
        FreeImageData();
        FreeScreenLayers();
    }
    void SetCloaked(bool cloaked) {
        static constexpr uint8_t kFunctions[] = {kDrawCloaking, kDrawDetectedCloaking, kDrawDetectedCloaked};
        for (size_t i = 0; i < images.size(); ++i) {
            SetImageDrawFunction(*images[i], cloaked ? kFunctions[i % 3] : uint8_t(kDrawNormal));
            // Levels run 0 to 7 while the functions repeat every 3, so each function meets each
            // level within 24 sprites.
            SetCloakLevelAndDelay(*images[i], uint8_t(i % 8), 3);
        }
    }
    double Pass() {
        // The background is laid again before the clock starts, which wipes the previous pass.
        // Neighbouring pixels differ by 1 or 2, so shifted pixels show up, where a flat colour
        // would hide them.
        for (size_t i = 0; i < screen.size(); ++i)
            screen[i] = uint8_t(i * 13 >> 3);
        const auto start = std::chrono::steady_clock::now();
        RefreshAllImageRects();
        // With every cell marked, a pass can't gain from what the one before it left unmarked.
        std::memset(DirtyCells, 1, sizeof DirtyCells);
        CollectVisibleSprites(0, 12);
        DrawSortedSprites();
        benchmark::DoNotOptimize(screen.data());
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

double Median(std::vector<double>& times) {
    // Reorders the caller's vector, which must not be empty. With 63 times it takes index 31, with
    // 31 on either side.
    std::nth_element(times.begin(), times.begin() + long(times.size() / 2), times.end());
    return times[times.size() / 2];
}

void BM_CloakedSprites(benchmark::State& state) {
    Scene scene;
    std::vector<double> cloaked, opaque;
    bool sameTwice = true, differs = true;
    for (auto _ : state) {
        for (uint32_t n = 0; n < kPasses; ++n) {
            scene.SetCloaked(true);
            cloaked.push_back(scene.Pass());
            const std::vector<uint8_t> first = scene.screen;
            // Only the picture counts here, the time is dropped. The draw functions and levels are
            // not set again, so state altered by drawing would show as a difference.
            scene.Pass();
            sameTwice &= first == scene.screen;
            scene.SetCloaked(false);
            opaque.push_back(scene.Pass());
            // Both flags are sticky: one bad round out of all of them fails the run.
            differs &= first != scene.screen;
        }
    }
    if (!sameTwice || !differs)
        state.SkipWithError("the cloaked pass is not repeatable or draws what the opaque pass draws");
    const double c = Median(cloaked), o = Median(opaque);
    state.counters["overOpaque"] = c / o;
    state.counters["cloakedFrameFraction"] = c / 0.042;
}
// The library's own time also includes background fills, screen copies and the repeat pass, so the
// counters carry the result, from 3 x 21 = 63 samples a side.
BENCHMARK(BM_CloakedSprites)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
