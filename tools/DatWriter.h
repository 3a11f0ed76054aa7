// Our writer of ".dat" column tables: no header, one array per column in the
// order given, each element a little-endian number of the column's size.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct DatColumnData {
    uint32_t size; // bytes per element: 1, 2 or 4
    std::vector<uint32_t> values;
};

// The file's bytes; false with a message for a bad element size or a value
// that does not fit it.
bool WriteDatTable(const std::vector<DatColumnData>& columns, std::vector<uint8_t>& out, std::string& error);
