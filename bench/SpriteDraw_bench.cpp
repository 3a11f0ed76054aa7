// The map view's drawing pass with full pools: 2500 sprites of two images
// each (5000 images) with 64 x 64 frames spread over the 640 x 400 view, all
// cells dirty: the rectangles recomputed, the rows collected and sorted, and
// every image drawn in its player's colours, half of them mirrored. The
// frames are drawn from their decoded form, as loaded frames are; the
// reference is the same pass drawing the same frames from their run-length
// codes, passes of each taking turns. Both must leave the same screen (the
// benchmark fails otherwise). Reported: the median pass (processor time)
// over the 42 ms frame of the fastest game speed ("frameFraction", goal at
// most 0.10; "wallFrameFraction" by the wall clock), the same
// for the run-length pass ("runLengthFrameFraction") and their quotient
// ("overRunLength"), the memory the decoded frames take ("decodedKiB"), and
// the share of the sprite layer itself ("layerFraction").
#include "bench/BenchDiscFrames.h"
#include "bench/BenchRatio.h"
#include "draw/MapView.h"
#include "draw/SpriteDraw.h"
#include "objects/CImage.h"
#include "objects/CSprite.h"
#include "objects/ImageGraphics.h"
#include "objects/PlayerColours.h"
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

constexpr double kFrameSeconds = 0.042;
constexpr uint16_t kBodyImage = 200;
constexpr uint16_t kTopImage = 201;
// The same frames without their decoded form.
constexpr uint16_t kRunLengthBodyImage = 202;
constexpr uint16_t kRunLengthTopImage = 203;
constexpr uint16_t kSpriteType = 200;
constexpr uint32_t kPasses = 31;

struct Scene {
    std::vector<uint8_t> screen = std::vector<uint8_t>(size_t(kScreenWidth) * kScreenHeight, 0);

    Scene() {
        InstallSpriteDrawing();
        SetMapSize(64, 64);
        InstallImageGrp(kBodyImage, DiscFrames(false));
        InstallImageGrp(kTopImage, DiscFrames(true));
        ImageTypeTurns[kBodyImage] = 1;
        ImageTypeTurns[kTopImage] = 1;
        SpriteTypeImage[kSpriteType] = kBodyImage;
        SpriteTypeVisible[kSpriteType] = 1;
        InitImages();
        ResetSpritePool();
        InitScreenLayers();
        ResetMatchShared();
        ResetPlayerColours();
        ResetColourRemapTable();
        LocalVisionMask = 1;
        ViewX = 0;
        ViewY = 0;
        ScreenBitmap.bits = screen.data();
        DrawTarget = &ScreenBitmap;
        for (uint32_t i = 0; i < kSpritePoolSize; ++i) {
            CSprite* s = CreateSprite(kSpriteType, int16_t(16 + (i * 263) % 608),
                                      int16_t(16 + (i * 151) % 368), uint8_t(i % 8));
            s->elevation = uint8_t(i % 6);
            SpriteAddImageFirst(*s, kTopImage, int8_t(i % 9), int8_t(-int32_t(i % 7)), uint8_t(i % 32));
            SetSpriteDirection(*s, uint8_t(i * 7));
        }
        const size_t budget = SetDecodedFrameBudget(0);
        InstallImageGrp(kRunLengthBodyImage, DiscFrames(false));
        InstallImageGrp(kRunLengthTopImage, DiscFrames(true));
        SetDecodedFrameBudget(budget);
    }

    // Points every image at the decoded or the run-length-only frames.
    void UseDecodedFrames(bool decoded) {
        const ImageGrp* body[2] = {ImageGrpTable[kRunLengthBodyImage], ImageGrpTable[kBodyImage]};
        const ImageGrp* top[2] = {ImageGrpTable[kRunLengthTopImage], ImageGrpTable[kTopImage]};
        for (CImage& image : ImageTable) {
            if (image.grp == body[!decoded])
                image.grp = body[decoded];
            else if (image.grp == top[!decoded])
                image.grp = top[decoded];
        }
    }
    ~Scene() {
        ScreenBitmap.bits = nullptr;
        FreeImageData();
        FreeScreenLayers();
    }

    void Pass() {
        RefreshAllImageRects();
        std::memset(DirtyCells, 1, sizeof DirtyCells);
        CollectVisibleSprites(0, 12);
        DrawSortedSprites();
        benchmark::DoNotOptimize(screen.data());
    }
};

// A pass's time: the processor time the program spent in it. The benchmark
// is single-threaded, so this leaves out the time the machine gave other
// processes in the middle of a pass, which a loaded machine adds to the wall
// clock at random (the wall clock's median is reported beside it).
struct PassTime {
    double cpu;
    double wall;
};

PassTime TimePass(Scene& scene) {
    const double cpuStart = ProcessorSeconds();
    const double start = WallSeconds();
    scene.Pass();
    const double wall = WallSeconds() - start;
    return {ProcessorSeconds() - cpuStart, wall};
}

double TimedPass(Scene& scene) {
    return TimePass(scene).cpu;
}

double MedianPass(Scene& scene) {
    std::vector<double> times;
    for (uint32_t n = 0; n < kPasses; ++n)
        times.push_back(TimedPass(scene));
    return MedianOf(times);
}

uint64_t ScreenHash(const std::vector<uint8_t>& screen) {
    uint64_t hash = 1469598103934665603ull;
    for (const uint8_t p : screen)
        hash = (hash ^ p) * 1099511628211ull;
    return hash;
}

// The screen of one pass from a cleared screen.
uint64_t PassHash(Scene& scene, bool decoded) {
    scene.UseDecodedFrames(decoded);
    std::fill(scene.screen.begin(), scene.screen.end(), 0);
    scene.Pass();
    return ScreenHash(scene.screen);
}

void BM_SpriteDrawingPass(benchmark::State& state) {
    Scene scene;
    if (PassHash(scene, true) != PassHash(scene, false)) {
        state.SkipWithError("the decoded frames draw another screen than their run-length codes");
        return;
    }
    std::vector<uint8_t> copy(scene.screen.size());
    const auto ours = [&] { scene.Pass(); };
    const auto reference = [&] {
        std::memcpy(copy.data(), scene.screen.data(), copy.size());
        benchmark::DoNotOptimize(copy.data());
    };
    scene.UseDecodedFrames(true);
    ReportTimeRatio(state, ours, reference, 2000, "overScreenCopy");
    std::vector<double> decoded, runLength, decodedWall;
    for (uint32_t n = 0; n < kPasses; ++n) {
        scene.UseDecodedFrames(true);
        const PassTime time = TimePass(scene);
        decoded.push_back(time.cpu);
        decodedWall.push_back(time.wall);
        scene.UseDecodedFrames(false);
        runLength.push_back(TimedPass(scene));
    }
    const double pass = MedianOf(decoded), runLengthPass = MedianOf(runLength);
    state.counters["frameFraction"] = pass / kFrameSeconds;
    state.counters["wallFrameFraction"] = MedianOf(decodedWall) / kFrameSeconds;
    state.counters["passMs"] = pass * 1000;
    state.counters["runLengthFrameFraction"] = runLengthPass / kFrameSeconds;
    state.counters["overRunLength"] = pass / runLengthPass;
    state.counters["decodedKiB"] = double(DecodedFrameUsage().bytes) / 1024;
    // The same pass with a drawing routine that draws nothing: the share of
    // the sprite layer itself (rectangles, rows, sort, dirty tests, colours)
    // beside the blitters'.
    const ImageDrawEntry plain = ImageDrawTableEntry(kDrawNormal);
    const ImageDrawRoutine none = [](const CImage&, int32_t, int32_t, const FrameRef&, const FrameClip&) {};
    SetImageDrawEntry(kDrawNormal, {none, none, nullptr});
    for (CImage& image : ImageTable)
        SetImageDrawFunction(image, kDrawNormal);
    state.counters["layerFraction"] = MedianPass(scene) / kFrameSeconds;
    SetImageDrawEntry(kDrawNormal, plain);
}
BENCHMARK(BM_SpriteDrawingPass)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
