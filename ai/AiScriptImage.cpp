/*
 * Vets a script image in two walks, first over its id table and then over the code reachable from
 * the offsets collected there. The first failed walk ends the check, and its position goes into
 * the error message. Looking up one id reuses the table walk, with a callback that ends it early.
 */
#include "ai/AiScriptImage.h"

#include "ai/AiCodeWalk.h"

#include <cstdio>
#include <vector>

namespace {

std::string Fault(const char* name, const char* what, uint32_t offset) {
    char text[160];
    std::snprintf(text, sizeof(text), "AI script image \"%s\" refused: %s (offset %u)", name, what, offset);
    return text;
}

} // namespace

bool CheckAiScriptImage(std::span<const uint8_t> image, uint32_t entryBytes, const char* name,
                        std::string& error) {
    std::vector<uint32_t> entries;
    uint32_t failedAt = 0;
    const bool tableOk = AiWalkIdTable(image, entryBytes, failedAt, [&](uint32_t, uint32_t offset) {
        // Offset 0 means the entry has no code, so it gives the second walk no starting point.
        if (offset != 0)
            entries.push_back(offset);
        return true;
    });
    if (!tableOk) {
        error = Fault(name, "the id table runs past the end of the image", failedAt);
        return false;
    }
    std::vector<bool> starts;
    if (!AiWalkReachable(image, std::move(entries), starts, failedAt)) {
        error = Fault(name, "reachable code runs past the end of the image", failedAt);
        return false;
    }
    return true;
}

bool FindAiScriptEntry(std::span<const uint8_t> image, uint32_t entryBytes, uint32_t id, uint32_t& offset) {
    bool found = false;
    uint32_t failedAt = 0;
    AiWalkIdTable(image, entryBytes, failedAt, [&](uint32_t entryId, uint32_t entryOffset) {
        if (entryId != id)
            return true;
        found = true;
        offset = entryOffset;
        // Stops at the first match, so the earliest of duplicate ids wins.
        return false;
    });
    return found;
}
