// The string hash keys every allocation's heap lookup, and bounded copies are
// everywhere: both against a plain reference in the same run.
#include "kavel/core/KStr.h"

#include "bench/BenchRatio.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The 256 names are built on the first call and shared by reference afterwards, so both sides of a
// comparison read the same strings. They are 21 to 23 characters long: 16 before the number, one
// to three digits, then ".cpp".
const std::vector<std::string>& Names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (int i = 0; i < 256; ++i)
            out.push_back("shell\\gds\\module" + std::to_string(i) + ".cpp");
        return out;
    }();
    return names;
}

void BM_KStrHash(benchmark::State& state) {
    uint32_t sum = 0;
    for (auto _ : state)
        for (const std::string& name : Names())
            sum += KStrHash(name.c_str(), KSTR_HASH_CASE_SENSITIVE, 12);
    // Without a visible use of the sum, the compiler could drop the hashing as dead work.
    benchmark::DoNotOptimize(sum);
    // An item is one name, 256 per iteration, which makes the rate comparable with
    // BM_ReferenceHash.
    state.SetItemsProcessed(int64_t(state.iterations() * Names().size()));
}
BENCHMARK(BM_KStrHash);

// KStrHash gets only a pointer, so the reference runs strlen on the name too instead of taking the
// length std::string already knows.
void BM_ReferenceHash(benchmark::State& state) {
    size_t sum = 0;
    for (auto _ : state)
        for (const std::string& name : Names())
            sum += std::hash<std::string_view>()(std::string_view(name.c_str(), std::strlen(name.c_str())));
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations() * Names().size()));
}
BENCHMARK(BM_ReferenceHash);

void BM_KStrCopy(benchmark::State& state) {
    // The longest name needs 24 bytes with its terminator, so neither copy ever truncates here.
    char buffer[32];
    uint32_t sum = 0;
    for (auto _ : state)
        for (const std::string& name : Names())
            sum += KStrCopy(buffer, name.c_str(), sizeof(buffer));
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_KStrCopy);

void BM_ReferenceCopy(benchmark::State& state) {
    char buffer[32];
    size_t sum = 0;
    for (auto _ : state)
        for (const std::string& name : Names()) {
            // The cap of 31 keeps buffer[length] inside the 32 bytes even for a longer name.
            const size_t length = strnlen(name.c_str(), sizeof(buffer) - 1);
            std::memcpy(buffer, name.c_str(), length);
            buffer[length] = 0;
            sum += length;
        }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_ReferenceCopy);

// Our pass goes first and the reference second. Both capture their sums by reference, so the
// results outlive the timing and can be consumed below.
void BM_HashRatio(benchmark::State& state) {
    uint32_t a = 0;
    size_t b = 0;
    ReportTimeRatio(
        state,
        [&] {
            for (const std::string& name : Names())
                a += KStrHash(name.c_str(), KSTR_HASH_CASE_SENSITIVE, 12);
        },
        [&] {
            for (const std::string& name : Names())
                b += std::hash<std::string_view>()(std::string_view(name.c_str(), std::strlen(name.c_str())));
        });
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
}
BENCHMARK(BM_HashRatio)->Iterations(3);

void BM_CopyRatio(benchmark::State& state) {
    char buffer[32];
    size_t sum = 0;
    ReportTimeRatio(
        state,
        [&] {
            for (const std::string& name : Names())
                sum += KStrCopy(buffer, name.c_str(), sizeof(buffer));
            // Makes the compiler assume memory is read here, so the copies count as used within
            // each pass.
            benchmark::ClobberMemory();
        },
        [&] {
            for (const std::string& name : Names()) {
                const size_t length = strnlen(name.c_str(), sizeof(buffer) - 1);
                std::memcpy(buffer, name.c_str(), length);
                buffer[length] = 0;
                sum += length;
            }
            benchmark::ClobberMemory();
        });
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_CopyRatio)->Iterations(3);

} // namespace
