// The install's portrait tables: "arr\\portdata.tbl" (the movies' base
// names) and "arr\\portdata.dat" (110 rows: the idle and talking base names
// as string numbers, the chances in percent of the four idle variants),
// read for the console's portrait and the briefing rooms' portraits.
#pragma once
#include <array>
#include <cstdint>

constexpr uint32_t kPortraitTableRows = 110;

struct PortraitTableRow {
    const char* idle = nullptr; // base name, or null (number 0); "" past the names
    const char* talk = nullptr;
    std::array<uint8_t, 4> chances{};
};
using PortraitTableRows = std::array<PortraitTableRow, kPortraitTableRows>;

// Reads both files into the rows; the names point into the returned block,
// which the caller frees (KMEM_FREE) after the rows. A damaged name table
// or a portrait table of the wrong size is the fatal file-error dialog.
void* LoadPortraitTable(PortraitTableRows& rows);
