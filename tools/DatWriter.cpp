// The ".dat" column table writer.
#include "tools/DatWriter.h"

bool WriteDatTable(const std::vector<DatColumnData>& columns, std::vector<uint8_t>& out, std::string& error) {
    // Old contents are dropped, not appended to. After a failure `out` holds the bytes produced
    // before the bad column or value.
    out.clear();
    for (size_t c = 0; c < columns.size(); ++c) {
        const DatColumnData& column = columns[c];
        if (column.size != 1 && column.size != 2 && column.size != 4) {
            error = "column " + std::to_string(c) + ": element size must be 1, 2 or 4";
            return false;
        }
        for (const uint32_t value : column.values) {
            // A 4-byte column takes any value, and the size test keeps the shift below 32. In a
            // 2-byte column 65535 passes and 65536 fails.
            if (column.size < 4 && value >> (8 * column.size) != 0) {
                error = "column " + std::to_string(c) + ": value " + std::to_string(value) + " does not fit";
                return false;
            }
            for (uint32_t i = 0; i < column.size; ++i)
                out.push_back(uint8_t(value >> (8 * i)));
        }
    }
    return true;
}
