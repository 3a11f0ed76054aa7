// The unit table's section of a saved game: the used-slot map, the records in
// use packed field by field into their 336-byte layout with every pointer as
// a number (unit ids, pool indices plus one), the list heads and tails, and
// the unit state hash of the synchronisation checksum.
//
// Saving packs from copies: the running match is never touched (no unit
// leaves the finder, the tiles or the repulse grid). Loading reads the whole
// section into staging records, checks every number, list and count, and only
// then replaces the pool; the path and computer-player references are taken
// over once their own sections are loaded (FinishUnitTableLoad).
#pragma once
#include "objects/CUnit.h"
#include "objects/SavedSection.h"

#include <cstdint>

struct TPATH;
struct AiUnitRecord;

constexpr uint32_t kUnitRecordSaveBytes = 336;
constexpr uint32_t kUnitEntrySaveBytes = 4 + kUnitRecordSaveBytes;
// Saves before revision 3 hold 320-byte records in 324-byte entries.
constexpr uint32_t kOldUnitRecordSaveBytes = 320;
constexpr uint32_t kOldUnitEntrySaveBytes = 4 + kOldUnitRecordSaveBytes;
constexpr uint32_t kFirstCurrentUnitRevision = 3;

// What the section needs of the floors above: the path pool's and the
// computer player's saved references, and the cloak list's head. Unset
// entries save 0 and load none.
struct UnitSaveHooks {
    uint32_t (*orderNodeToSaved)(const TORDERNODE* node) = nullptr;
    TORDERNODE* (*orderNodeFromSaved)(uint32_t saved) = nullptr; // null past the pool
    uint32_t (*pathToSaved)(const TPATH* path) = nullptr;
    TPATH* (*pathFromSaved)(uint32_t saved) = nullptr; // null for a number that names no record in use
    uint32_t (*aiRecordToSaved)(const AiUnitRecord* record) = nullptr;
    AiUnitRecord* (*aiRecordFromSaved)(uint32_t saved) = nullptr;
    uint32_t (*cloakListHead)() = nullptr;
    bool (*setCloakListHead)(uint32_t unitId) = nullptr; // false: the head names no live unit
    // A loaded record the layers above check (a wandering larva's side);
    // false refuses the save. Null: every record is accepted.
    bool (*recordAcceptable)(const CUnit& unit) = nullptr;
};
UnitSaveHooks SetUnitSaveHooks(const UnitSaveHooks& hooks);
const UnitSaveHooks& UnitSaveHooksInUse();

// Writes the section; false when a write fails (the match is unchanged either way).
bool SaveUnitTable(const SaveSink& file);
// Reads and checks the section of a save of `revision`; false with the pool
// unchanged when a read fails or any number, list or count does not fit.
bool LoadUnitTable(const LoadSource& file, uint32_t revision);
// Completes a load once every section is read: the path and computer-player
// references, the finder, tiles, collisions and repulse of the units that
// were in them, and UnitCount. False when a saved path names no record.
bool FinishUnitTableLoad();

// One record in its saved layout (`out` holds kUnitRecordSaveBytes).
void PackUnitRecord(const CUnit& unit, uint8_t* out);

