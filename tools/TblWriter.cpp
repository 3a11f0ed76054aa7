// The ".tbl" string table writer.
#include "tools/TblWriter.h"

// Works out where each string will start, writes those offsets behind the count, then appends the
// strings in the same order. A failure can leave a partial table in `out`.
bool WriteStringTable(const std::vector<std::string>& strings, std::vector<uint8_t>& out,
                      std::string& error) {
    out.clear();
    if (strings.size() > 0xFFFF) {
        error = "more than 65535 strings";
        return false;
    }
    const size_t count = strings.size();
    size_t offset = 2 + 2 * count;
    out.push_back(uint8_t(count));
    out.push_back(uint8_t(count >> 8));
    for (const std::string& text : strings) {
        // Only starts must fit 16 bits. For "ab" and "c" they are 6 and 9.
        if (offset > 0xFFFF) {
            error = "strings reach past 64 KiB";
            return false;
        }
        out.push_back(uint8_t(offset));
        out.push_back(uint8_t(offset >> 8));
        offset += text.size() + 1;
    }
    for (const std::string& text : strings) {
        out.insert(out.end(), text.begin(), text.end());
        out.push_back(0);
    }
    return true;
}
