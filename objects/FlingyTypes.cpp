// Loading and checking the flingy type table.
#include "objects/FlingyTypes.h"

#include "kavel/core/KErr.h"
#include "shell/appexi.h"
#include "shell/gamedata.h"

// Fills the parallel flingy columns from one data file, then checks that the sprite numbers lie
// inside the sprite table. The arrays share one index, the flingy type.
std::array<uint16_t, kFlingyTypeCount> FlingySprite;
std::array<uint32_t, kFlingyTypeCount> FlingyTopSpeed;
std::array<uint16_t, kFlingyTypeCount> FlingyAcceleration;
std::array<uint32_t, kFlingyTypeCount> FlingyHaltDistance;
std::array<uint8_t, kFlingyTypeCount> FlingyTurnRate;
std::array<uint8_t, kFlingyTypeCount> FlingyUnused;
std::array<uint8_t, kFlingyTypeCount> FlingyMovementControl;

namespace {

template <typename T, size_t N>
_DATCOLUMN Column(std::array<T, N>& column) {
    return {column.data(), uint32_t(sizeof(T)), uint32_t(N)};
}

constexpr const char* kFlingyDat = "arr\\flingy.dat";

} // namespace

int32_t FirstBadFlingyType() {
    for (uint32_t type = 0; type < kFlingyTypeCount; ++type) {
        if (FlingySprite[type] >= kSpriteTypeCount)
            return int32_t(type);
    }
    return -1;
}

void LoadFlingyTypes() {
    // One type takes 2 + 4 + 2 + 4 + 1 + 1 + 1 = 15 bytes across these columns, and
    // kFlingyDatBytes, 3135, is 209 times that. Changing an element type changes the size of the
    // table.
    const _DATCOLUMN columns[] = {
        Column(FlingySprite),          Column(FlingyTopSpeed), Column(FlingyAcceleration),
        Column(FlingyHaltDistance),    Column(FlingyTurnRate), Column(FlingyUnused),
        Column(FlingyMovementControl), {nullptr, 0, 0},
    };
    LoadDatTable(columns, kFlingyDat);
    // Type 0 can be the bad one, so the test is against -1 and not against zero.
    if (FirstBadFlingyType() >= 0)
        FileErrorDialog(KERR_INVALID_DATA, kFlingyDat);
}
