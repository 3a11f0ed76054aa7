// The named ".dat" layouts and the table that fills them by name.
#include "tools/DatTables.h"

#include "host/HostAssert.h"

namespace {

// Entries per column as the game's tables hold them.
constexpr uint32_t kUnitTypeCount = 228;
// The range is inclusive: 201 - 106 + 1 = 96. A column of this length starts at type 106, so type
// 110 is element 4 of it, not element 110.
constexpr uint32_t kBuildingTypeSlots = 96;    // types 106..201
// Stops just below the first building slot. These columns start at type 0, so here the type number
// is the element index as it stands.
constexpr uint32_t kUnitTypesWithSounds = 106; // types 0..105
constexpr uint32_t kOrderTypeCount = 189;
constexpr uint32_t kWeaponTypeCount = 130;
constexpr uint32_t kFlingyTypeCount = 209;
constexpr uint32_t kImageTypeCount = 999;
constexpr uint32_t kSpriteTypeCount = 517;
// Equal to kSpriteTypeCount - 130. In a column of this length a sprite type sits at its number
// less 130: type 200 is element 70, and types below 130 have no element at all.
constexpr uint32_t kSpriteTypeUnitCount = 387; // sprite types 130..516

} // namespace

// The order of the rows is the order of the arrays in the file, because DatTable writes and reads
// columns by position. Changing a size or count shifts the columns after it. The columns that
// cover all unit types take 80 bytes per type, the building columns 6 per slot and the sound
// columns 10 per type, so the file has 80 * 228 + 6 * 96 + 10 * 106 = 19876 bytes.
const DatLayout& UnitsDatLayout() {
    // Built on the first call and kept until the program ends. DatTable stores the layout's
    // address, so the reference handed out must stay valid for as long as a table uses it. Counts
    // are in elements, not types: UnitTypeExtents holds four numbers per type, 912 elements or
    // 1824 bytes.
    static const DatLayout layout{"arr\\units.dat",
                                  {
                                      {"UnitTypeFlingy", 1, kUnitTypeCount},
                                      {"UnitTypeSubunit", 2, kUnitTypeCount},
                                      {"UnitTypeSubunit2", 2, kUnitTypeCount},
                                      {"UnitTypeColumn3", 2, kBuildingTypeSlots},
                                      {"UnitTypeConstructionImage", 4, kUnitTypeCount},
                                      {"UnitTypeInitialFacing", 1, kUnitTypeCount},
                                      {"UnitTypeHasShields", 1, kUnitTypeCount},
                                      {"UnitTypeShields", 2, kUnitTypeCount},
                                      {"UnitTypeHitPoints", 4, kUnitTypeCount},
                                      {"UnitTypeElevation", 1, kUnitTypeCount},
                                      {"UnitTypeColumn10", 1, kUnitTypeCount},
                                      {"UnitTypeRank", 1, kUnitTypeCount},
                                      {"UnitTypeComputerIdleOrder", 1, kUnitTypeCount},
                                      {"UnitTypeHumanIdleOrder", 1, kUnitTypeCount},
                                      {"UnitTypeIdleOrder", 1, kUnitTypeCount},
                                      {"UnitTypeAttackOrder", 1, kUnitTypeCount},
                                      {"UnitTypeAltOrder", 1, kUnitTypeCount},
                                      {"UnitTypeGroundWeapon", 1, kUnitTypeCount},
                                      {"UnitTypeColumn18", 1, kUnitTypeCount},
                                      {"UnitTypeAirWeapon", 1, kUnitTypeCount},
                                      {"UnitTypeColumn20", 1, kUnitTypeCount},
                                      {"UnitTypeAiFlags", 1, kUnitTypeCount},
                                      {"UnitTypeFlags", 4, kUnitTypeCount},
                                      {"UnitTypeSeekRange", 1, kUnitTypeCount},
                                      {"UnitTypeSightRange", 1, kUnitTypeCount},
                                      {"UnitTypeArmorUpgrade", 1, kUnitTypeCount},
                                      {"UnitTypeSizeClass", 1, kUnitTypeCount},
                                      {"UnitTypeArmor", 1, kUnitTypeCount},
                                      {"UnitTypeRightClickKind", 1, kUnitTypeCount},
                                      {"UnitTypeReadySound", 2, kUnitTypesWithSounds},
                                      {"UnitTypeWhatSoundFirst", 2, kUnitTypeCount},
                                      {"UnitTypeWhatSoundLast", 2, kUnitTypeCount},
                                      {"UnitTypeRepeatSoundFirst", 2, kUnitTypesWithSounds},
                                      {"UnitTypeRepeatSoundLast", 2, kUnitTypesWithSounds},
                                      {"UnitTypeAckSoundFirst", 2, kUnitTypesWithSounds},
                                      {"UnitTypeAckSoundLast", 2, kUnitTypesWithSounds},
                                      {"UnitTypePlacementBox", 2, 2 * kUnitTypeCount},
                                      {"UnitTypeAddonPosition", 2, 2 * kBuildingTypeSlots},
                                      {"UnitTypeExtents", 2, 4 * kUnitTypeCount},
                                      {"UnitTypePortrait", 2, kUnitTypeCount},
                                      {"UnitTypeMineralCost", 2, kUnitTypeCount},
                                      {"UnitTypeGasCost", 2, kUnitTypeCount},
                                      {"UnitTypeBuildTime", 2, kUnitTypeCount},
                                      {"UnitTypeRequirementIndex", 2, kUnitTypeCount},
                                      {"UnitTypeGroupFlags", 1, kUnitTypeCount},
                                      {"UnitTypeSupplyProvided", 1, kUnitTypeCount},
                                      {"UnitTypeSupplyRequired", 1, kUnitTypeCount},
                                      {"UnitTypeTransportSize", 1, kUnitTypeCount},
                                      {"UnitTypeTransportCapacity", 1, kUnitTypeCount},
                                      {"UnitTypeBuildScore", 2, kUnitTypeCount},
                                      {"UnitTypeDestroyScore", 2, kUnitTypeCount},
                                      {"UnitTypeMapString", 2, kUnitTypeCount},
                                      {"UnitTypeColumn52", 1, kUnitTypeCount},
                                      {"UnitTypeAvailability", 2, kUnitTypeCount},
                                  }};
    return layout;
}

// Every column covers all order types: three of 2 bytes and sixteen of 1 byte make 22 bytes per
// order, 22 * 189 = 4158 for the file.
const DatLayout& OrdersDatLayout() {
    static const DatLayout layout{"arr\\orders.dat",
                                  {
                                      {"OrderTypeColumn0", 2, kOrderTypeCount},
                                      {"OrderUsesWeapon", 1, kOrderTypeCount},
                                      {"OrderTypeColumn2", 1, kOrderTypeCount},
                                      {"OrderTypeColumn3", 1, kOrderTypeCount},
                                      {"OrderTypeInheritedBySubunit", 1, kOrderTypeCount},
                                      {"OrderTypeColumn5", 1, kOrderTypeCount},
                                      {"OrderTypeInterruptible", 1, kOrderTypeCount},
                                      {"OrderTypeMoveFlag", 1, kOrderTypeCount},
                                      {"OrderTypeQueueable", 1, kOrderTypeCount},
                                      {"OrderTypeColumn9", 1, kOrderTypeCount},
                                      {"OrderTypeColumn10", 1, kOrderTypeCount},
                                      {"OrderTypeColumn11", 1, kOrderTypeCount},
                                      {"OrderTypeColumn12", 1, kOrderTypeCount},
                                      {"OrderTypeWeapon", 1, kOrderTypeCount},
                                      {"OrderTypeTech", 1, kOrderTypeCount},
                                      {"OrderTypeColumn15", 1, kOrderTypeCount},
                                      {"OrderTypeButtonIcon", 2, kOrderTypeCount},
                                      {"OrderTypeRequirementIndex", 2, kOrderTypeCount},
                                      {"OrderTypeObscuredOrder", 1, kOrderTypeCount},
                                  }};
    return layout;
}

// Every column covers all weapon types, at 42 bytes per weapon, so the file has 42 * 130 = 5460
// bytes. WeaponFlingy takes 4 bytes here although UnitTypeFlingy takes 1, so a size can't be
// carried over from a similar name in another layout.
const DatLayout& WeaponsDatLayout() {
    static const DatLayout layout{"arr\\weapons.dat",
                                  {
                                      {"WeaponLabel", 2, kWeaponTypeCount},
                                      {"WeaponFlingy", 4, kWeaponTypeCount},
                                      {"WeaponColumn2", 1, kWeaponTypeCount},
                                      {"WeaponTargetFlags", 2, kWeaponTypeCount},
                                      {"WeaponMinRange", 4, kWeaponTypeCount},
                                      {"WeaponMaxRange", 4, kWeaponTypeCount},
                                      {"WeaponUpgrade", 1, kWeaponTypeCount},
                                      {"WeaponDamageType", 1, kWeaponTypeCount},
                                      {"WeaponBehaviour", 1, kWeaponTypeCount},
                                      {"WeaponRemoveAfter", 1, kWeaponTypeCount},
                                      {"WeaponEffect", 1, kWeaponTypeCount},
                                      {"WeaponInnerSplash", 2, kWeaponTypeCount},
                                      {"WeaponMediumSplash", 2, kWeaponTypeCount},
                                      {"WeaponOuterSplash", 2, kWeaponTypeCount},
                                      {"WeaponDamage", 2, kWeaponTypeCount},
                                      {"WeaponDamageBonus", 2, kWeaponTypeCount},
                                      {"WeaponCooldown", 1, kWeaponTypeCount},
                                      {"WeaponDamageFactor", 1, kWeaponTypeCount},
                                      {"WeaponAttackAngle", 1, kWeaponTypeCount},
                                      {"WeaponLaunchSpin", 1, kWeaponTypeCount},
                                      {"WeaponForwardOffset", 1, kWeaponTypeCount},
                                      {"WeaponUpwardOffset", 1, kWeaponTypeCount},
                                      {"WeaponTargetErrorMessage", 2, kWeaponTypeCount},
                                      {"WeaponIcon", 2, kWeaponTypeCount},
                                  }};
    return layout;
}

// The seven columns add up to 15 bytes per entry, 15 * 209 = 3135 for the file. FlingyUnused must
// keep its row, since the column after it is found by adding up the sizes before it.
const DatLayout& FlingyDatLayout() {
    static const DatLayout layout{"arr\\flingy.dat",
                                  {
                                      {"FlingySprite", 2, kFlingyTypeCount},
                                      {"FlingyTopSpeed", 4, kFlingyTypeCount},
                                      {"FlingyAcceleration", 2, kFlingyTypeCount},
                                      {"FlingyHaltDistance", 4, kFlingyTypeCount},
                                      {"FlingyTurnRate", 1, kFlingyTypeCount},
                                      {"FlingyUnused", 1, kFlingyTypeCount},
                                      {"FlingyMovementControl", 1, kFlingyTypeCount},
                                  }};
    return layout;
}

// Eight columns of 4 bytes and six of 1 byte make 38 bytes per image type, 38 * 999 = 37962 for
// the file.
const DatLayout& ImagesDatLayout() {
    static const DatLayout layout{"arr\\images.dat",
                                  {
                                      {"ImageTypeGrpFile", 4, kImageTypeCount},
                                      {"ImageTypeTurns", 1, kImageTypeCount},
                                      {"ImageTypeClickable", 1, kImageTypeCount},
                                      {"ImageTypeFullAnimations", 1, kImageTypeCount},
                                      {"ImageTypeDrawnIfCloaked", 1, kImageTypeCount},
                                      {"ImageTypeDrawFunction", 1, kImageTypeCount},
                                      {"ImageTypeRemap", 1, kImageTypeCount},
                                      {"ImageTypeScript", 4, kImageTypeCount},
                                      {"ImageTypeShieldOverlay", 4, kImageTypeCount},
                                      {"ImageTypeOverlay0", 4, kImageTypeCount},
                                      {"ImageTypeOverlay1", 4, kImageTypeCount},
                                      {"ImageTypeOverlay2", 4, kImageTypeCount},
                                      {"ImageTypeOverlay3", 4, kImageTypeCount},
                                      {"ImageTypeOverlay4", 4, kImageTypeCount},
                                  }};
    return layout;
}

// Columns of two lengths are mixed, so there is no single entry size to multiply by: 4 bytes for
// each of 517 types and 3 for each of the 387 from type 130 up give 2068 + 1161 = 3229 bytes. The
// short columns are indexed from type 130, the others from 0.
const DatLayout& SpritesDatLayout() {
    static const DatLayout layout{"arr\\sprites.dat",
                                  {
                                      {"SpriteTypeImage", 2, kSpriteTypeCount},
                                      {"SpriteTypeHealthBarWidth", 1, kSpriteTypeUnitCount},
                                      {"SpriteTypeUnused", 1, kSpriteTypeCount},
                                      {"SpriteTypeVisible", 1, kSpriteTypeCount},
                                      {"SpriteTypeCircleSize", 1, kSpriteTypeUnitCount},
                                      {"SpriteTypeCircleOffset", 1, kSpriteTypeUnitCount},
                                  }};
    return layout;
}

// There is no header and no padding between columns, so the sum is the exact file size. Read
// relies on this to accept or refuse a file before it decodes anything.
uint32_t DatLayoutBytes(const DatLayout& layout) {
    uint32_t bytes = 0;
    for (const DatColumnLayout& column : layout.columns)
        bytes += column.size * column.count;
    return bytes;
}

// Only the layout's address is kept, so the layout must outlive the table; a temporary one would
// leave the pointer dangling. The named layout functions return statics, which meet this.
DatTable::DatTable(const DatLayout& layout) : layout_(&layout) {
    // One data column is made per layout column, in the same order. IndexOf, Write and Read depend
    // on this match: an index found in the layout is used directly in columns_.
    for (const DatColumnLayout& column : layout.columns)
        columns_.push_back({column.size, std::vector<uint32_t>(column.count, 0)});
}

// A linear search by exact, case-sensitive name, repeated on every access by name. A loop over
// many entries does better to take the column's reference once than to look up the name for each
// entry.
size_t DatTable::IndexOf(std::string_view name) const {
    for (size_t i = 0; i < layout_->columns.size(); ++i) {
        if (layout_->columns[i].name == name)
            return i;
    }
    // The string literal is a non-null pointer, so negating it gives false: the condition fails
    // whenever this line is reached, and the text travels with it. An unknown name is a mistake in
    // the calling code, not a condition to be reported through an error string.
    KAVEL_ASSERT(!"a column the layout does not have");
    return 0;
}

// Gives the whole column to read or change in place. Its length should stay as the layout sets it:
// Write does not compare lengths, and a file with a longer or shorter column has a size that Read
// refuses. Values aren't checked against the element size here but in Write.
std::vector<uint32_t>& DatTable::operator[](std::string_view name) {
    return columns_[IndexOf(name)].values;
}

const std::vector<uint32_t>& DatTable::operator[](std::string_view name) const {
    return columns_[IndexOf(name)].values;
}

// Sets every element of one column, for instance to give a "none" value other than the 0 a new
// table starts with.
void DatTable::Fill(std::string_view name, uint32_t value) {
    std::vector<uint32_t>& values = (*this)[name];
    // Passing the current size keeps the column's length, so only the values change.
    values.assign(values.size(), value);
}

// Checks all values before any byte is produced, so a value that does not fit leaves `out` as it
// was. WriteDatTable makes the same test, but it knows columns only by number; checking here lets
// the message give the file and the column's name.
bool DatTable::Write(std::vector<uint8_t>& out, std::string& error) const {
    for (size_t c = 0; c < columns_.size(); ++c) {
        const uint32_t size = columns_[c].size;
        for (const uint32_t value : columns_[c].values) {
            // Whatever remains above the column's bytes must be 0. In a 1-byte column 300 >> 8 is
            // 1, so 300 is refused, while 255 >> 8 is 0 and passes. The size test comes first
            // because shifting a 32-bit value by 32 is undefined. A negative number converted to
            // uint32_t has its high bits set, so it must be cut to the column's width before it is
            // stored in a narrow column.
            if (size < 4 && value >> (8 * size) != 0) {
                error = std::string(layout_->file) + " " + std::string(layout_->columns[c].name) +
                        ": value " + std::to_string(value) + " does not fit " + std::to_string(size) +
                        " bytes";
                return false;
            }
        }
    }
    return WriteDatTable(columns_, out, error);
}

// The reverse of Write for the same layout. The bytes carry no names or types, so the size is the
// one thing that can be checked; the caller has to choose the right layout.
bool DatTable::Read(const DatLayout& layout, const std::vector<uint8_t>& bytes, DatTable& out,
                    std::string& error) {
    // This exact match is what bounds the loops below: they take one byte for each byte the layout
    // counts, so `at` ends at bytes.size() and never passes it. On a mismatch `out` is left
    // unchanged.
    if (bytes.size() != DatLayoutBytes(layout)) {
        error = std::string(layout.file) + ": " + std::to_string(bytes.size()) + " bytes, the layout has " +
                std::to_string(DatLayoutBytes(layout));
        return false;
    }
    // Replaces whatever table `out` held, its layout included, and sizes the columns to be filled.
    // References taken earlier from `out` by column name are no longer valid after this.
    out = DatTable(layout);
    // Runs on across columns without a reset, since each array begins where the one before it
    // ends. In the sprite table the second column starts at byte 2 * 517 = 1034.
    size_t at = 0;
    for (DatColumnData& column : out.columns_) {
        for (uint32_t& value : column.values) {
            // The lowest byte comes first: in a 2-byte column the bytes 0x2C, 0x01 give 0x2C |
            // 0x01 << 8 = 300. Each byte is widened to 32 bits before the shift, so that a fourth
            // byte of 0x80 or more does not overflow a signed int.
            value = 0;
            for (uint32_t i = 0; i < column.size; ++i)
                value |= uint32_t(bytes[at++]) << (8 * i);
        }
    }
    return true;
}
