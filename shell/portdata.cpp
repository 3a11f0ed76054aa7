// The install's portrait tables (see the header).
#include "shell/portdata.h"

#include "kavel/core/KByteStream.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KMem.h"
#include "shell/appexi.h"
#include "shell/gamedata.h"

namespace {

constexpr const char* kNamesFile = "arr\\portdata.tbl";
constexpr const char* kTableFile = "arr\\portdata.dat";
// Twelve bytes a row, two u32 string numbers and four one-byte chances, so 110 rows make 1320
// bytes.
constexpr uint32_t kTableBytes = kPortraitTableRows * (4 + 4 + 4);

} // namespace

void* LoadPortraitTable(PortraitTableRows& rows) {
    rows = {};
    uint32_t size = 0;
    void* names = LoadDataFile(kNamesFile, &size, __FILE__, __LINE__);
    if (!IsValidStringTable(names, size))
        FileErrorDialog(KERR_INVALID_DATA, kNamesFile);
    void* table = LoadDataFile(kTableFile, &size, __FILE__, __LINE__);
    if (size != kTableBytes) {
        KMEM_FREE(table);
        FileErrorDialog(KERR_INVALID_DATA, kTableFile);
    }
    // The size was checked: every read below lies inside the table.
    KByteReader reader(table, size);
    uint32_t number = 0;
    // The file is stored by column, not by row: 110 idle numbers from byte 0, 110 talk numbers
    // from byte 440, then four runs of 110 chances from byte 880. The reader only moves forward,
    // so these loops must keep this order.
    for (PortraitTableRow& row : rows)
        row.idle = reader.ReadU32(number) ? StringTableEntry(names, number) : nullptr;
    for (PortraitTableRow& row : rows)
        row.talk = reader.ReadU32(number) ? StringTableEntry(names, number) : nullptr;
    for (uint32_t v = 0; v < 4; ++v)
        for (PortraitTableRow& row : rows)
            if (!reader.ReadU8(row.chances[v]))
                row.chances[v] = 0;
    // The chances were copied out and the row names point into the other block, so nothing refers
    // to this one any more.
    KMEM_FREE(table);
    return names;
}
