// Opens an archive image taken from the fuzz input and reads every file in
// it: header search and checks, both tables, name lookups with locale and
// platform fall-back, sector offset tables, decipherment and sectors.
// FUZZ_SECONDS=60
#include "kavel/core/KFileFormat.h"
#include "tools/GrvReader.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace {

// Names the seed archives hold, so lookups reach real entries.
constexpr const char* kNames[] = {"rez\\gluAll.tbl", "arr\\units.dat", "music\\title.wav", "empty.bin",
                                  "(signature)",     "maps\\old.chk",  "sound\\tail.wav"};
constexpr uint16_t kLocales[] = {0, 0x407, 0x409};

// Files larger than this are skipped: an input may claim any size, and
// reading 4 GiB proves nothing more than reading 16 MiB.
constexpr uint32_t kLargestFile = 16u << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GrvArchive archive;
    if (GrvOpenArchive(std::span<const uint8_t>(data, size), archive) != 0)
        return 0;
    std::vector<uint8_t> out;
    for (const char* name : kNames) {
        for (const uint16_t locale : kLocales) {
            const HASHENTRY* entry = GrvFindFile(archive, name, locale, 0);
            if (entry == nullptr || entry->blockIndex >= archive.blocks.size())
                continue;
            if (archive.blocks[entry->blockIndex].fileSize <= kLargestFile)
                GrvExtractFile(archive, name, locale, 0, out);
        }
    }
    // Every block, whether a name reaches it or not, with the key of one
    // fixed name (any key exercises the decipherment the same way).
    for (const GrvListEntry& entry : GrvListArchive(archive)) {
        if (!entry.blockValid || entry.block.fileSize > kLargestFile)
            continue;
        const uint32_t key = KFileGetBlockKey("file", entry.block, archive.base);
        GrvReadBlock(archive, entry.hash.blockIndex, key, out);
    }
    return 0;
}
