// Making the whole synthetic install (every writer, the archive imploded)
// against copying the finished files of an install made before, in the
// same run; both folders must then hold the same bytes. The install is made
// at build time, so its time is what the build pays.
// ratio = making / copying; make_seconds = one whole install.
#include "tools/Datakit.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<char> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file below `from` copied to the same place below `to`.
void CopyInstall(const fs::path& from, const fs::path& to) {
    for (const auto& entry : fs::recursive_directory_iterator(from)) {
        const fs::path target = to / fs::relative(entry.path(), from);
        if (entry.is_directory()) {
            fs::create_directories(target);
            continue;
        }
        const std::vector<char> bytes = ReadAll(entry.path());
        std::ofstream(target, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
}

bool SameInstall(const fs::path& a, const fs::path& b) {
    for (const auto& entry : fs::recursive_directory_iterator(a))
        if (entry.is_regular_file() && ReadAll(entry.path()) != ReadAll(b / fs::relative(entry.path(), a)))
            return false;
    return true;
}

void BM_MakeInstallAgainstCopyingIt(benchmark::State& state) {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const fs::path root = fs::temp_directory_path() / ("datakit_bench_" + std::to_string(stamp));
    const fs::path made = root / "made", copied = root / "copied";
    double makeSeconds = 0, copySeconds = 0;
    for (auto _ : state) {
        fs::remove_all(root);
        fs::create_directories(copied);
        std::string error;
        auto start = std::chrono::steady_clock::now();
        if (!tools::WriteDatakit(made.string(), error))
            std::fprintf(stderr, "datakit: %s\n", error.c_str()), std::abort();
        makeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        CopyInstall(made, copied);
        copySeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!SameInstall(made, copied))
            std::fprintf(stderr, "the copy differs from the install\n"), std::abort();
    }
    fs::remove_all(root);
    state.counters["ratio"] = makeSeconds / copySeconds;
    state.counters["make_seconds"] = makeSeconds;
}
BENCHMARK(BM_MakeInstallAgainstCopyingIt)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace
