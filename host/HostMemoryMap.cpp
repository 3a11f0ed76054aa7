// Address-space checks over /proc/self/maps. The map is read afresh on every
// call: the checks run on error paths only, where a stale answer would be worse
// than a slow one.
#include "host/HostMemoryMap.h"

#include <cstdio>

namespace host {
namespace {

// Walks the mappings in address order and checks that the range is covered by
// consecutive mappings that all have the wanted permission character.
bool RangeHasPermission(uintptr_t address, size_t size, char wanted, int column) {
    if (size == 0)
        return true;
    const uintptr_t end = address + size;
    if (end < address)
        return false;
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps)
        return false;
    uintptr_t covered = address;
    bool ok = false;
    char line[512];
    while (std::fgets(line, sizeof(line), maps)) {
        unsigned long start = 0, stop = 0;
        char perms[8] = {};
        if (std::sscanf(line, "%lx-%lx %7s", &start, &stop, perms) != 3)
            continue;
        if (stop <= covered)
            continue;
        if (start > covered || perms[column] != wanted)
            break;
        covered = stop;
        if (covered >= end) {
            ok = true;
            break;
        }
    }
    std::fclose(maps);
    return ok;
}

} // namespace

bool IsReadableRange(uintptr_t address, size_t size) {
    return RangeHasPermission(address, size, 'r', 0);
}

bool IsWritableRange(uintptr_t address, size_t size) {
    return RangeHasPermission(address, size, 'w', 1);
}

std::vector<MappedFileRange> ListMappedFileRanges() {
    std::vector<MappedFileRange> ranges;
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps)
        return ranges;
    char line[1200];
    while (std::fgets(line, sizeof(line), maps)) {
        unsigned long start = 0, stop = 0;
        char path[1024] = {};
        if (std::sscanf(line, "%lx-%lx %*s %*s %*s %*s %1023[^\n]", &start, &stop, path) < 3)
            continue;
        if (path[0] == '/')
            ranges.push_back(MappedFileRange{uintptr_t(start), uintptr_t(stop), path});
    }
    std::fclose(maps);
    return ranges;
}

} // namespace host
