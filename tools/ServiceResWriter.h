// Writes resource files of the online service's screens ("rez\\gluGHRes.res"):
// a leading empty entry, then one entry per resource with the standard
// 32-bit resource header (data size, header size, type, name, data version,
// memory flags, language, version, characteristics) and the data padded to
// a multiple of 4 bytes. Tests craft damaged files from the same pieces.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

enum : uint16_t { kServiceResDialog = 5, kServiceResStrings = 6 };

struct ServiceResEntry {
    uint16_t type = kServiceResDialog;
    uint16_t number = 0; // used when the name is empty
    std::string name;    // written as UTF-16, one unit per byte
    std::vector<uint8_t> data;
};

// One entry's bytes, padding included.
std::vector<uint8_t> ServiceResEntryBytes(const ServiceResEntry& entry);
// The whole file: the empty leading entry, then the entries in order.
std::vector<uint8_t> WriteServiceResFile(const std::vector<ServiceResEntry>& entries);
// A string table block: sixteen strings, each a u16 length and its UTF-16
// units (one per byte of the text).
std::vector<uint8_t> ServiceStringBlock(const std::array<std::string, 16>& strings);
// The block entries holding the strings (id, text), grouped by id / 16 + 1.
std::vector<ServiceResEntry>
ServiceStringEntries(const std::vector<std::pair<uint16_t, std::string>>& strings);
