// The resource file writer of the online service's screens.
#include "tools/ServiceResWriter.h"

#include "tools/ByteAppend.h"

#include <map>

namespace {

using tools::PutU16;
using tools::PutU32;

// Builds resource file bytes in memory: each entry becomes a header followed by its data, and
// WriteServiceResFile chains the entries behind one that has no data. ServiceStringEntries turns
// numbered strings into such entries, one per block of sixteen ids. Padding counts from the start
// of the vector being built, so each entry is made in a vector of its own and keeps its alignment
// when joined to the others.
void PadTo4(std::vector<uint8_t>& out) {
    while (out.size() % 4)
        out.push_back(0);
}

// The header after its two sizes: type, name, and the fixed tail.
std::vector<uint8_t> HeaderTail(const ServiceResEntry& entry) {
    std::vector<uint8_t> tail;
    PutU16(tail, 0xFFFF);
    PutU16(tail, entry.type);
    // 0xFFFF announces that a number follows; a name is written without it and ended by a zero
    // unit.
    if (entry.name.empty()) {
        PutU16(tail, 0xFFFF);
        PutU16(tail, entry.number);
    } else {
        for (const char c : entry.name)
            PutU16(tail, uint8_t(c));
        PutU16(tail, 0);
    }
    PadTo4(tail);         // sizes (8) plus the names stay 4-aligned
    PutU32(tail, 0);      // data version
    PutU16(tail, 0x1030); // memory flags: movable, pure, discardable
    PutU16(tail, 0x0409); // language
    PutU32(tail, 0);      // version
    PutU32(tail, 0);      // characteristics
    return tail;
}

} // namespace

std::vector<uint8_t> ServiceResEntryBytes(const ServiceResEntry& entry) {
    const std::vector<uint8_t> tail = HeaderTail(entry);
    std::vector<uint8_t> out;
    PutU32(out, uint32_t(entry.data.size()));
    // The 8 counts the two size fields themselves: a numbered entry has a tail of 24 bytes, so its
    // header size is 32.
    PutU32(out, uint32_t(8 + tail.size()));
    out.insert(out.end(), tail.begin(), tail.end());
    out.insert(out.end(), entry.data.begin(), entry.data.end());
    PadTo4(out);
    return out;
}

std::vector<uint8_t> WriteServiceResFile(const std::vector<ServiceResEntry>& entries) {
    ServiceResEntry empty;
    empty.type = 0;
    std::vector<uint8_t> out = ServiceResEntryBytes(empty);
    for (const ServiceResEntry& e : entries) {
        const std::vector<uint8_t> bytes = ServiceResEntryBytes(e);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

std::vector<uint8_t> ServiceStringBlock(const std::array<std::string, 16>& strings) {
    std::vector<uint8_t> out;
    for (const std::string& s : strings) {
        PutU16(out, uint16_t(s.size()));
        for (const char c : s)
            PutU16(out, uint8_t(c));
    }
    return out;
}

std::vector<ServiceResEntry>
ServiceStringEntries(const std::vector<std::pair<uint16_t, std::string>>& strings) {
    std::map<uint16_t, std::array<std::string, 16>> blocks;
    // Id 17 lands in block 2, slot 1. A repeated id keeps its last text, and slots without a
    // string stay empty.
    for (const auto& [id, text] : strings)
        blocks[uint16_t(id / 16 + 1)][id % 16] = text;
    std::vector<ServiceResEntry> out;
    for (const auto& [number, block] : blocks) {
        ServiceResEntry e;
        e.type = kServiceResStrings;
        e.number = number;
        e.data = ServiceStringBlock(block);
        out.push_back(e);
    }
    return out;
}
