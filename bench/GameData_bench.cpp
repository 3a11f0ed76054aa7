// A string table of the sound names' size loaded the checked way (whole-table
// check, then index resolution) against a plain load with unchecked
// resolution, both from one archive made by our builder.
#include "host/HostPath.h"
#include "kavel/core/KFile.h"
#include "kavel/core/KMem.h"
#include "shell/gamedata.h"
#include "tools/GrvBuilder.h"
#include "tools/TblWriter.h"

#include "bench/BenchRatio.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kStrings = 1144;

// Builds the archive on disk and opens it, once for all three benchmarks, so neither loader pays
// for the building in its own code.
struct Fixture {
    Fixture() {
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / "korvantis-bench-gamedata";
        std::filesystem::create_directories(folder);
        // The variable is set before ResetFolders, so that folders worked out afterwards can see
        // it.
        setenv("KORVANTIS_HOME", (folder.string() + "/").c_str(), 1);
        host::ResetFolders();
        std::vector<std::string> names;
        // A name takes at most 25 bytes with its terminator, so the table stays below 31,000 bytes
        // and within reach of its 16-bit offsets. Check this before raising kStrings.
        for (uint32_t i = 0; i < kStrings; ++i) {
            names.push_back("sound\\unit\\voice" + std::to_string(i) + ".wav");
            // String numbers start at 1: name 0 is string 1, because the first word of the table
            // is not a string's offset.
            indices.push_back(i + 1);
        }
        std::vector<uint8_t> table;
        std::string error;
        WriteStringTable(names, table, error);
        GrvBuilder builder;
        builder.AddFile("arr\\sfxdata.tbl", table);
        const std::string path = (folder / "Korvdat.grv").string();
        builder.WriteToFile(path, error);
        KFileOpenArchive(path.c_str(), 2000, 0, &archive);
        strings.resize(kStrings);
    }
    HKARCHIVE archive = nullptr;
    std::vector<uint32_t> indices;
    std::vector<const char*> strings;
};

// The fixture is built on the first call, not at program start, and every later call returns the
// same one.
Fixture& Data() {
    static Fixture fixture;
    return fixture;
}

void LoadChecked() {
    Fixture& f = Data();
    void* table = LoadStringTable(__LINE__, kStrings, __FILE__, "arr\\sfxdata.tbl", f.indices.data(),
                                  f.strings.data(), LoadGameFile);
    benchmark::DoNotOptimize(f.strings.data());
    // The caller owns the returned block. The entries in strings point into it, so they are valid
    // only until this line and are filled again by the next load.
    KMemFree(table, "bench", __LINE__, 0);
}

void LoadReference() {
    Fixture& f = Data();
    void* buffer = nullptr;
    uint32_t size = 0;
    KFileLoadFile("arr\\sfxdata.tbl", &buffer, &size, 0, nullptr);
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    for (uint32_t i = 0; i < kStrings; ++i) {
        const uint32_t index = f.indices[i];
        // Reads a little-endian offset counted from the start of the table: index 3 uses bytes 6
        // and 7, and 0x34, 0x12 there give 0x1234.
        const uint16_t offset = uint16_t(bytes[2 * index] | bytes[2 * index + 1] << 8);
        f.strings[i] = reinterpret_cast<const char*>(bytes + offset);
    }
    benchmark::DoNotOptimize(f.strings.data());
    // The buffer came from KFileLoadFile, so it goes back through the file layer and not through
    // KMemFree.
    KFileUnloadFile(buffer);
}

void BM_LoadStringTable(benchmark::State& state) {
    for (auto _ : state)
        LoadChecked();
}
BENCHMARK(BM_LoadStringTable);

// Reports the plain load's own time; the ratio benchmark below runs the same two functions against
// each other.
void BM_ReferencePlainLoad(benchmark::State& state) {
    for (auto _ : state)
        LoadReference();
}
BENCHMARK(BM_ReferencePlainLoad);

// Our time over the reference's (above 1: the checks cost that much more).
void BM_RatioCheckedOverPlain(benchmark::State& state) {
    ReportTimeRatio(state, LoadChecked, LoadReference);
}
BENCHMARK(BM_RatioCheckedOverPlain)->Iterations(1);

} // namespace
