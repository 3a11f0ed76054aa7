// Decoding and presenting movies on the headless 640x480 display, against the
// movie's own frame rate: "times_real_time" is how many times faster than
// playback speed a frame is decoded and shown; "ratio" is the time per frame
// over the frame's display time (below 0.05 meets 20 times real time).
#include "host/HostThread.h"
#include "host/HostVideo.h"
#include "host/HostWindow.h"
#include "kavel/graphics/KDraw.h"
#include "kavel/graphics/KVid.h"
#include "tools/SmkWriter.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>

namespace {

int gInstance = 0;
constexpr int32_t kFrameRate = -6667; // 15 frames a second
constexpr double kFrameSeconds = 0.06667;

void RunMovie(benchmark::State& state, uint32_t width, uint32_t height, uint32_t flags) {
    setenv("KORVANTIS_VIDEO", "headless", 1);
    host::VideoResetBackend();
    if (!KDrawCreateFrame(&gInstance, "KVidBench", "Video", nullptr, 1, 640, 480, 8)) {
        state.SkipWithError("no display");
        return;
    }
    const std::vector<uint8_t> movie =
        tools::WriteSmk(tools::MakeShapesMovie(width, height, 30, kFrameRate, true));
    HKVIDEO video = nullptr;
    if (!KVidPlayBeginFromMemory(movie.data(), uint32_t(movie.size()), nullptr, nullptr, nullptr, nullptr,
                                 flags | KVID_LOOP, &video)) {
        state.SkipWithError("the movie did not open");
        return;
    }
    uint64_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        uint32_t shown = 0;
        KVidPlayContinueSingle(video, 1, &shown);
        frames += shown;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double perFrame = seconds / double(frames ? frames : 1);
    state.counters["fps"] = 1.0 / perFrame;
    state.counters["times_real_time"] = kFrameSeconds / perFrame;
    state.counters["ratio"] = perFrame / kFrameSeconds;
    KVidPlayEnd(video);
    const host::WindowHandle frame = KDrawGetFrameWindow(nullptr);
    KDrawDestroy();
    host::DestroyWindow(frame);
    host::UnregisterWindowClass("KVidBench");
}

void BM_Movie640x480(benchmark::State& state) {
    RunMovie(state, 640, 480, 0);
}
BENCHMARK(BM_Movie640x480)->Unit(benchmark::kMillisecond);

void BM_Movie320x240DoubledSmoothed(benchmark::State& state) {
    RunMovie(state, 320, 240, KVID_DOUBLE | KVID_FILL_ROWS | KVID_SMOOTH);
}
BENCHMARK(BM_Movie320x240DoubledSmoothed)->Unit(benchmark::kMillisecond);

} // namespace
