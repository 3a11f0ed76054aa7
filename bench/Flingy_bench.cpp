// The flingy layer's per-frame cost: one movement step (direction, speed,
// flags, next position and commit) for a pool's worth of moving flingies,
// against a plain floating-point step (position plus velocity, distance by
// square root) as the reference; and the integer direction against atan2.
#include "bench/BenchRatio.h"
#include "objects/CFlingy.h"
#include "objects/Directions.h"
#include "objects/FlingyTypes.h"
#include "state/Terrain.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <vector>

namespace {

constexpr int kFlingies = 1700;
constexpr double kFrameSeconds = 0.042; // the fastest game speed

// Fills the type tables and the flingies with the same figures, then spreads positions and targets
// over 100 to 7099. Flingy 200 starts at (500, 3700) and heads for (4300, 2700).
std::vector<CFlingy> MovingFlingies() {
    SetMapSize(256, 256);
    FlingyTopSpeed[1] = 1280;
    FlingyAcceleration[1] = 67;
    FlingyHaltDistance[1] = 12226;
    FlingyTurnRate[1] = 40;
    std::vector<CFlingy> flingies(kFlingies);
    for (int i = 0; i < kFlingies; ++i) {
        CFlingy& f = flingies[size_t(i)];
        f.flingyType = 1;
        f.topSpeed = 1280;
        f.acceleration = 67;
        f.turnRate = 40;
        SetFlingyPosition(f, int16_t(100 + (i * 37) % 7000), int16_t(100 + (i * 53) % 7000));
        SetFlingyMoveTarget(f, int16_t(100 + (i * 91) % 7000), int16_t(100 + (i * 13) % 7000));
    }
    return flingies;
}

// Position, target and current speed only: the reference has no heading and no turn rate.
struct FloatMover {
    double x, y, tx, ty, speed;
};

std::vector<FloatMover> FloatMovers() {
    std::vector<FloatMover> movers(kFlingies);
    // The same formulas as in MovingFlingies, so both sides start with the same journeys. Change
    // them together.
    for (int i = 0; i < kFlingies; ++i)
        movers[size_t(i)] = {double(100 + (i * 37) % 7000), double(100 + (i * 53) % 7000),
                             double(100 + (i * 91) % 7000), double(100 + (i * 13) % 7000), 0};
    return movers;
}

// Neither side is reset between runs, so every step continues from where the one before it ended.
void BM_FlingyFrame(benchmark::State& state) {
    std::vector<CFlingy> flingies = MovingFlingies();
    std::vector<FloatMover> movers = FloatMovers();
    const auto ours = [&] {
        for (CFlingy& f : flingies) {
            ComputeMovementStep(f);
            CommitFlingyStep(f);
        }
        benchmark::DoNotOptimize(flingies.data());
    };
    const auto reference = [&] {
        for (FloatMover& m : movers) {
            const double dx = m.tx - m.x, dy = m.ty - m.y;
            const double d = std::sqrt(dx * dx + dy * dy);
            // The flingies' figures divided by 256: 67 becomes about 0.26 a step and 1280 becomes
            // 5, so a mover reaches top speed on its 20th step.
            m.speed = std::min(m.speed + 67.0 / 256, 5.0);
            // The speed is above zero by now, so a mover already at its target (d = 0) takes the
            // other branch and nothing is divided by zero.
            if (d > m.speed) {
                m.x += dx / d * m.speed;
                m.y += dy / d * m.speed;
            } else {
                m.x = m.tx;
                m.y = m.ty;
            }
        }
        benchmark::DoNotOptimize(movers.data());
    };
    ReportTimeRatio(state, ours, reference);
    // One more step of all the flingies is timed alone, since the frame share needs a time in
    // seconds and not a ratio: 0.42 ms would give 0.01.
    const auto start = std::chrono::steady_clock::now();
    ours();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["frameFraction"] = seconds / kFrameSeconds;
}
BENCHMARK(BM_FlingyFrame);

void BM_DirectionTo(benchmark::State& state) {
    uint32_t sink = 0;
    const auto ours = [&] {
        // The offsets run from (-693, 347) to (693, -247), so the directions vary from call to
        // call.
        for (int i = 1; i < 200; ++i)
            sink += DirectionTo(0, 0, i * 7 - 700, 350 - i * 3);
        benchmark::DoNotOptimize(sink);
    };
    const auto reference = [&] {
        // A full turn is 256 units, with 0 pointing up and values growing clockwise; dy is negated
        // because screen y grows downwards. The cast wraps negative angles: for i = 1 the angle
        // rounds to -83, which becomes 173.
        for (int i = 1; i < 200; ++i)
            sink += uint8_t(std::lround(std::atan2(double(i * 7 - 700), -double(350 - i * 3)) * 128 / M_PI));
        benchmark::DoNotOptimize(sink);
    };
    ReportTimeRatio(state, ours, reference);
}
BENCHMARK(BM_DirectionTo);

} // namespace
