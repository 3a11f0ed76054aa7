// The map list over a folder of 1,000 map names and ten sub-folders,
// against a plain walk of the same folder that only collects the names; the
// list's order is checked once against the walk's names inserted one by one
// in the list's order. And the details of the install's melee maps read by
// ReadMapEntryInfo, against a raw read of the same files.
#include "glue/MapList.h"

#include "glue/glues.h"
#include "host/HostFile.h"
#include "host/HostPath.h"
#include "kavel/core/KFile.h"
#include "scenario/ScenarioReader.h"
#include "tools/Datakit.h"
#include "tools/DatakitMapFolder.h"

#include "bench/BenchRatio.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kMapNames = 1000;
constexpr uint32_t kSubFolders = 10;
// As the create-game screen lists a folder: sub-folders, in name order.
constexpr uint32_t kListFlags = kMapListFolders | uint32_t(kMapKindSorted);

// The counter is static and is not reset between builds, so the numbers keep rising from one list
// to the next. The order check below compares display names and does not depend on them.
int32_t CountRows(LISTENTRY*, const char*, uint32_t, uint32_t) {
    static int32_t row = 0;
    return row++;
}

// A home with the install's archive (the glue strings) and the folders.
struct BenchHome {
    std::string path;
    HKARCHIVE archive = nullptr;
    bool ok = false;
    // Any failed step returns early with ok still false, so a benchmark must test ok before it
    // uses the home.
    BenchHome() {
        std::string pattern = (fs::temp_directory_path() / "korvantis-maplist-bench-XXXXXX").string();
        // mkdtemp writes the final name over the X's, hence the writable string. The path is set
        // only once the folder exists.
        if (!mkdtemp(pattern.data()))
            return;
        path = pattern + "/";
        fs::create_directories(path + "big");
        setenv("KORVANTIS_HOME", path.c_str(), 1);
        host::ResetFolders();
        std::string why;
        if (!tools::WriteDatakit(path, why))
            return;
        for (uint32_t n = 0; n < kMapNames; ++n) {
            // For n = 9 this gives "(4)Map 71271.rep"; every tenth name ends in .rep. 7919 and
            // 100003 share no factor, so the 1,000 numbers all differ and no file overwrites
            // another, while creation order is not name order.
            const std::string name = "(" + std::to_string(2 + n % 7) + ")Map " +
                                     std::to_string(n * 7919 % 100003) + (n % 10 == 9 ? ".rep" : ".kvm");
            if (!host::WriteWholeFile(path + "big/" + name, "x", 1))
                return;
        }
        for (uint32_t n = 0; n < kSubFolders; ++n)
            fs::create_directories(path + "big/folder " + std::to_string(n));
        ok = KFileOpenArchive((path + "Korvdat.grv").c_str(), 2000, 0, &archive) == 1;
    }
    // The list and the glue strings are released before the archive closes. The error_code form of
    // remove_all reports a failed removal without throwing out of the destructor.
    ~BenchHome() {
        FreeMapList();
        GlueStringFree(0);
        if (archive)
            KFileCloseArchive(archive);
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// Made on first use and shared by both benchmarks, then removed when the program exits.
BenchHome& Home() {
    static BenchHome home;
    return home;
}

// Reads the direct entries only, in whatever order the file system gives. An error ends the walk
// and leaves the names found so far.
std::vector<std::string> PlainWalk(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    return names;
}

// The walk's names as the list's one-by-one insertion orders them.
std::vector<std::string> InsertedOneByOne(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const std::string& name : names) {
        // Folders are compared in their displayed form, such as "[folder 3]", so the brackets take
        // part in the ordering.
        const std::string shown = fs::is_directory(Home().path + "big/" + name) ? "[" + name + "]" : name;
        // Stops at the first entry that is not smaller, so a name that compares equal goes in
        // front of the earlier one.
        auto at = out.begin();
        while (at != out.end() && CompareMapListNames(shown.c_str(), at->c_str()) > 0)
            ++at;
        out.insert(at, shown);
    }
    return out;
}

void BM_ListFolderOfMapNames(benchmark::State& state) {
    if (!Home().ok) {
        state.SkipWithError("the bench install could not be made");
        return;
    }
    std::snprintf(MapListRootFolder, sizeof MapListRootFolder, "%s", "big"); // no parent entry
    BuildMapList(CountRows, kListFlags, "big", nullptr);
    std::vector<std::string> listed;
    for (const LISTENTRY* e : MapListEntries())
        listed.push_back(e->displayName);
    // Expects 1,010 rows. This check runs before the timing, so the slow insertion does not affect
    // the ratio.
    if (listed.size() != kMapNames + kSubFolders ||
        listed != InsertedOneByOne(PlainWalk(Home().path + "big"))) {
        state.SkipWithError("the list's order is not the insertion walk's");
        return;
    }
    const auto ours = [] { benchmark::DoNotOptimize(BuildMapList(CountRows, kListFlags, "big", nullptr)); };
    const auto reference = [] { benchmark::DoNotOptimize(PlainWalk(Home().path + "big").size()); };
    ReportTimeRatio(state, ours, reference, 20, "listing_over_plain_walk");
}
BENCHMARK(BM_ListFolderOfMapNames)->Unit(benchmark::kMillisecond)->Iterations(15);

void BM_ReadMapEntryInfo(benchmark::State& state) {
    if (!Home().ok) {
        state.SkipWithError("the bench install could not be made");
        return;
    }
    std::vector<LISTENTRY*> entries;
    std::vector<std::string> natives;
    for (const tools::DatakitFolderMap& map : tools::DatakitFolderMaps()) {
        const std::string file = map.file;
        // The last backslash divides folder from file name: "a\b\c.kvm" gives "a\b" and "c.kvm".
        // The entry takes the two parts, while the raw read uses the same file with its path
        // converted for the host.
        const size_t slash = file.rfind('\\');
        entries.push_back(
            AddMapListEntry(file.substr(0, slash).c_str(), file.substr(slash + 1).c_str(), kMapKindScenario));
        natives.push_back(Home().path + host::ToSlashes(file));
    }
    const auto ours = [&] {
        for (LISTENTRY* e : entries) {
            // Cleared before each call, so every pass starts from an entry not yet read.
            e->infoRead = 0;
            ReadMapEntryInfo(e);
            benchmark::DoNotOptimize(e->maxPlayers);
        }
    };
    const auto reference = [&] {
        std::string bytes;
        for (const std::string& native : natives) {
            host::ReadWholeFile(native, bytes);
            benchmark::DoNotOptimize(bytes.data());
        }
    };
    ScenarioSettings.expansionGame = true; // the expansion's maps too
    // A first pass outside the timing lets the status check below reject an unreadable map, whose
    // early failure could otherwise pass for a fast read.
    ours();
    for (const LISTENTRY* e : entries)
        if (e->infoStatus != kMapInfoReadable) {
            state.SkipWithError("a map's details could not be read");
            return;
        }
    ReportTimeRatio(state, ours, reference, 50, "details_over_raw_read");
}
BENCHMARK(BM_ReadMapEntryInfo)->Unit(benchmark::kMillisecond)->Iterations(9);

} // namespace

// Supplies the program's main(), so it may appear only once among the files linked together.
BENCHMARK_MAIN();
