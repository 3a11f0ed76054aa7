// The unit table's saved section (see the header). One field list serves the
// packing and the unpacking, so the two layouts cannot drift apart.
#include "objects/UnitTableSave.h"

#include "kavel/core/KByteStream.h"
#include "objects/CSprite.h"
#include "objects/CThingy.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"

#include "host/HostAssert.h"
#include <array>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kListCount = 4; // active, hidden, dead, sight-only
constexpr uint32_t kTypeDataBytes = 28;
// Each word takes 4 bytes in the saved form, so the 28 bytes make 7 words, whatever size a pointer
// has in memory.
constexpr uint32_t kTypeDataWords = 7;
// The first 292 bytes of an old record are the present ones; its last 28 are
// the present bytes from this offset on.
constexpr uint32_t kOldRecordHeadBytes = 292;
constexpr uint32_t kOldRecordTailOffset = 308;
// Stands in the third of the four saved finder words of a unit that was in the finder;
// FinishUnitTableLoad looks for it there.
constexpr uint32_t kFinderMarked = 1;
constexpr uint32_t kSavedSpriteOffset = 12; // of the flingy part
// Building tech and upgrade bytes of the old layout's "none".
constexpr uint32_t kTechByte = 9;
// Both numbers are byte positions within the type data, so they fall in its third word (bytes 8 to
// 11).
constexpr uint32_t kUpgradeByte = 10;
constexpr uint8_t kOldNoTech = 24;
constexpr uint8_t kNoTech = 44;
constexpr uint8_t kOldNoUpgrade = 46;
constexpr uint8_t kNoUpgrade = 61;

// Shared by saving and loading. A reference whose saving hook is unset is written as 0, which
// reads back as none.
UnitSaveHooks gHooks;

// What a word of typeData holds in the saved form.
enum class WordKind : uint8_t { Bytes, Unit, Thingy, Sprite };

// Decides from the type and status flags which words are pointers that need a number in the file.
// Packing and unpacking both ask here, so a loaded record must have its type and flags before its
// type data is decoded. Where two rules name the same word, the later one wins.
std::array<WordKind, kTypeDataWords> TypeDataKinds(uint16_t type, uint32_t statusFlags) {
    std::array<WordKind, kTypeDataWords> kinds{};
    kinds.fill(WordKind::Bytes);
    // Words are numbered from 1 in the calls below and from 0 in the result: type 108 names words
    // 5 and 6, which become kinds[4] and kinds[5].
    const auto set = [&kinds](std::initializer_list<uint32_t> words, WordKind kind) {
        for (uint32_t w : words)
            kinds[w - 1] = kind;
    };
    // A loaded type is range-checked by UnpackRecord only after this has run, so the bound here
    // keeps a bad type from reading past the flag table.
    const uint32_t flags = type < kUnitTypeCount ? UnitTypeFlags[type] : 0;
    if (statusFlags & kUnitGroundedBuilding)
        set({1}, WordKind::Unit);
    if (flags & kTypeWorker)
        set({1, 3, 5, 6, 7}, WordKind::Unit);
    if (type == 72 || type == 81 || type == 82 || type == 83)
        set({1, 2}, WordKind::Unit);
    if (type == 73 || type == 85)
        set({1, 2, 3}, WordKind::Unit);
    if (type == 108 || type == 134)
        set({5}, WordKind::Unit);
    // The silo also marks its ready missile in word 6.
    if (type == 108)
        set({6}, WordKind::Unit);
    if (type == 1 || type == 16 || type == 99 || type == 100 || type == 104)
        set({5}, WordKind::Thingy);
    if (type == 156)
        set({5}, WordKind::Sprite);
    if (flags & (kTypeKeepsOrigin | kTypeResourceContainer))
        set({6}, WordKind::Unit);
    return kinds;
}

// Turns a pointer into the number the file keeps for its pool. PackTypeData leaves plain words
// out, so the 0 at the end is not what gets stored for them.
uint32_t SavedWord(WordKind kind, const void* pointer) {
    switch (kind) {
        case WordKind::Unit:
            return UnitToId(static_cast<const CUnit*>(pointer));
        case WordKind::Thingy:
            return ThingyIndex(static_cast<const CThingy*>(pointer));
        case WordKind::Sprite:
            return SpriteIndex(static_cast<const CSprite*>(pointer));
        case WordKind::Bytes:
            break;
    }
    return 0;
}

// Copies the plain bytes first and then overwrites the pointer words with their numbers; the other
// order would lose the numbers. The fifth word, for instance, goes to bytes 16 to 19.
void PackTypeData(const CUnit& unit, uint8_t* out) {
    std::memcpy(out, unit.typeData.bytes.data(), kTypeDataBytes);
    const auto kinds = TypeDataKinds(unit.unitType, unit.statusFlags);
    for (uint32_t w = 0; w < kTypeDataWords; ++w) {
        if (kinds[w] != WordKind::Bytes)
            KStoreLE32(out + 4 * w, SavedWord(kinds[w], unit.typeData.words[w]));
    }
}

// False when a saved number lies past its pool.
bool UnpackTypeData(const uint8_t* in, CUnit& unit) {
    // Uses the type and flags already read into the unit, which is why UnpackRecord holds the raw
    // bytes back until the other fields are in.
    const auto kinds = TypeDataKinds(unit.unitType, unit.statusFlags);
    std::memcpy(unit.typeData.bytes.data(), in, kTypeDataBytes);
    // Plain words keep a null pointer, so just the words TypeDataKinds names get one below.
    unit.typeData.words.fill(nullptr);
    for (uint32_t w = 0; w < kTypeDataWords; ++w) {
        if (kinds[w] == WordKind::Bytes)
            continue;
        const uint32_t v = KLoadLE32(in + 4 * w);
        // The number is taken out of the plain bytes once read, so it lives on solely as the
        // pointer in the matching word.
        std::memset(unit.typeData.bytes.data() + 4 * w, 0, 4);
        if (kinds[w] == WordKind::Unit) {
            // Numbers count from 1 with 0 for none, so the pool size itself is still valid and
            // names the last record. Bits above the index mask are dropped.
            if ((v & kUnitIndexMask) > kUnitPoolSize)
                return false;
            unit.typeData.words[w] = IdToUnit(uint16_t(v & kUnitIndexMask));
        } else if (kinds[w] == WordKind::Thingy) {
            if (v > kThingyPoolSize)
                return false;
            // Number 1 is the first record of the table, hence the step back by one; 0 gives null.
            unit.typeData.words[w] = v ? &ThingyTable[v - 1] : nullptr;
        } else {
            if (v > kSpritePoolSize)
                return false;
            unit.typeData.words[w] = SpriteFromIndex(v);
        }
    }
    return true;
}

// The writing side of the field list.
struct FieldWriter {
    // Carries the same method names as FieldReader, so the field templates below compile against
    // either. The writer's failures are not checked per field; PackUnitRecord asserts on them at
    // the end.
    KByteWriter w;
    void U8(uint8_t v) { w.WriteU8(v); }
    void U16(uint16_t v) { w.WriteU16(v); }
    // The cast keeps the bit pattern, so -1 is stored as 0xFFFF and FieldReader::I16 turns it back
    // into -1.
    void I16(int16_t v) { w.WriteU16(uint16_t(v)); }
    void U32(uint32_t v) { w.WriteU32(v); }
    void I32(int32_t v) { w.WriteU32(uint32_t(v)); }
    void Unit(const CUnit* u) { w.WriteU32(UnitToId(u)); }
    void Node(const TORDERNODE* node);
    template <size_t N>
    void Bytes(const std::array<uint8_t, N>& a) {
        w.WriteBytes(a.data(), N);
    }
};

// The reading side: every number is checked against its pool as it is read.
struct FieldReader {
    KByteReader r;
    // Once false it stays false, because checks are combined into it with &=. Reading goes on to
    // the end of the record and UnpackRecord looks at the outcome once.
    bool valid = true;
    void U8(uint8_t& v) { r.ReadU8(v); }
    void U16(uint16_t& v) { r.ReadU16(v); }
    void I16(int16_t& v) {
        uint16_t raw = 0;
        r.ReadU16(raw);
        v = int16_t(raw);
    }
    void U32(uint32_t& v) { r.ReadU32(v); }
    void I32(int32_t& v) {
        uint32_t raw = 0;
        r.ReadU32(raw);
        v = int32_t(raw);
    }
    void Unit(CUnit*& u) {
        uint32_t id = 0;
        r.ReadU32(id);
        // Index 0 passes as no unit, and an index equal to the pool size is the last one allowed.
        // The pointer made next leads into the live table, even while the record itself is still
        // staged.
        valid &= (id & kUnitIndexMask) <= kUnitPoolSize;
        u = IdToUnit(uint16_t(id & kUnitIndexMask));
    }
    void Node(TORDERNODE*& node);
    template <size_t N>
    void Bytes(std::array<uint8_t, N>& a) {
        r.ReadBytes(a.data(), N);
    }
};

void FieldWriter::Node(const TORDERNODE* node) {
    // A null node and an unset hook both give 0.
    w.WriteU32(node && gHooks.orderNodeToSaved ? gHooks.orderNodeToSaved(node) : 0);
}

void FieldReader::Node(TORDERNODE*& node) {
    uint32_t index = 0;
    r.ReadU32(index);
    node = index && gHooks.orderNodeFromSaved ? gHooks.orderNodeFromSaved(index) : nullptr;
    // Zero is a valid empty link. Any other number has to resolve to a node, so a save with queued
    // orders is refused when the hook is unset or does not know the number.
    valid &= index == 0 || node != nullptr;
}

// The unit's own fields after its flingy part, in the saved order, up to and
// including `markerBits` (the head part of the old layout).
template <class IO, class U>
void HeadFields(IO& io, U& u) {
    // The position of a field is the sum of the widths before it, so inserting, dropping or
    // resizing one call moves everything after it. Counted from the end of the flingy part, owner
    // is byte 0, orderUnitType bytes 4 and 5, and the target unit bytes 16 to 19. The spare fields
    // are saved to hold their places.
    io.U8(u.owner);
    io.U8(u.orderId);
    io.U8(u.orderState);
    io.U8(u.orderSignal);
    io.U16(u.orderUnitType);
    io.U16(u.spare1);
    io.U8(u.mainTimer);
    io.U8(u.groundCooldown);
    io.U8(u.airCooldown);
    io.U8(u.spellCooldown);
    io.I16(u.orderTarget.x);
    io.I16(u.orderTarget.y);
    io.Unit(u.orderTarget.unit);
    io.I32(u.shields);
    // Later steps depend on this value: it selects the pointer words of the type data and the
    // meaning of the rally words.
    io.U16(u.unitType);
    io.U16(u.spare2);
    io.Unit(u.playerPrev);
    io.Unit(u.playerNext);
    io.Unit(u.subunit);
    io.Node(u.orderQueueHead);
    io.Node(u.orderQueueTail);
    io.Unit(u.provokerUnit);
    io.Unit(u.linkedUnit);
    io.U8(u.queuedOrderCount);
    io.U8(u.orderTickTimer);
    io.U8(u.byte1);
    io.U8(u.alertTimer);
    io.U16(u.previousType);
    io.U8(u.blinkTimer);
    io.U8(u.blinkColor);
    io.U16(u.spare3);
    io.U8(u.rankBonus);
    io.U8(u.killCount);
    io.U8(u.lastDamagePlayer);
    io.U8(u.detectionTimer);
    io.U8(u.aiActionFlags);
    io.U8(u.orderFlags);
    io.U16(u.buttonSet);
    io.U8(u.cloakHold);
    io.U8(u.movementState);
    for (auto& slot : u.trainQueue)
        io.U16(slot);
    io.U16(u.energy);
    io.U8(u.trainQueueSlot);
    io.U8(u.generation);
    io.U8(u.secondaryOrderId);
    io.U8(u.damageOverlayState);
    io.U16(u.buildHitPointStep);
    io.U16(u.buildShieldStep);
    io.U16(u.remainingBuildTime);
    io.U16(u.previousHitPoints);
    // These are held as 16-bit numbers and not as pointers, so they go through unchanged.
    for (auto& loaded : u.loadedUnits)
        io.U16(loaded);
}

// From `statusFlags` to the type data's end is read after it (below); these
// follow the type data.
template <class IO, class U>
void MiddleFields(IO& io, U& u) {
    // Lies after the type data in the file yet is needed to decode it, so the type data is
    // buffered until this has been read.
    io.U32(u.statusFlags);
    io.U8(u.carryFlags);
    io.U8(u.randomByte);
    io.U8(u.secondaryOrderState);
    io.U8(u.moveRetryTimer);
    io.U32(u.visibilityMask);
    io.I16(u.secondaryOrderX);
    io.I16(u.secondaryOrderY);
    io.Unit(u.buildUnit);
    io.Unit(u.cloakPrev);
    io.Unit(u.cloakNext);
}

// Comes after the rally and path words. Its last field, markerBits, ends the part an old record
// shares with the current layout at the same offsets.
template <class IO, class U>
void TailFields(IO& io, U& u) {
    io.U8(u.blockedTimer);
    io.U8(u.pathingFlags);
    io.U8(u.pathByte);
    io.U8(u.beingHealed);
    for (auto& bound : u.contourBounds)
        io.I16(bound);
    io.U16(u.lifeTimer);
    io.U16(u.absorbAmount);
    io.U8(u.absorbTimer);
    io.U8(u.speedBoostTimer);
    io.U8(u.slowTimer);
    io.U8(u.disableTimer);
    io.U8(u.effectTimer);
    io.U8(u.freezeTimer);
    io.U8(u.effectTimer2);
    io.U8(u.effectTimer3);
    io.Unit(u.effectSource);
    io.U8(u.effectPlayer);
    io.U8(u.playerMarks);
    io.U8(u.effectCycle);
    io.U8(u.markerBits);
}

// An old record has no such fields; they fall in the bytes WidenOldRecord leaves zero and so load
// as 0.
template <class IO, class U>
void ExpansionFields(IO& io, U& u) {
    io.U8(u.disableTimer2);
    io.U8(u.byte2);
    io.U8(u.sporeCount);
    io.Bytes(u.sporeTimers);
    io.U16(u.attackSequence);
    io.U16(u.conversionDelay);
}

// Kept apart from ExpansionFields because the AI record's number lies between the two in the file.
template <class IO, class U>
void StrengthFields(IO& io, U& u) {
    io.U16(u.groundStrength);
    io.U16(u.airStrength);
}

bool IsPowerProviderType(uint16_t type) {
    return type == 156;
}

// The rally point's two words, the rally unit and the path: the provider
// type keeps its previous provider in the point's words.
void WriteRallyAndPath(FieldWriter& io, const CUnit& u) {
    // Both branches write 4 bytes, one unit id or two 16-bit coordinates, so the fields that
    // follow keep their offsets for each type.
    if (IsPowerProviderType(u.unitType)) {
        io.Unit(u.previousProvider);
    } else {
        io.I16(u.rallyX);
        io.I16(u.rallyY);
    }
    io.Unit(u.rallyUnit);
    io.U32(u.path && gHooks.pathToSaved ? gHooks.pathToSaved(u.path) : 0);
}

// The saved path number of each record, resolved by FinishUnitTableLoad.
std::array<uint32_t, kUnitPoolSize> gLoadedPaths{};
// Indexed by position in the unit pool, like the path numbers. The unit's own pointer stays null
// until FinishUnitTableLoad resolves the number.
std::array<uint32_t, kUnitPoolSize> gLoadedAiRecords{};

// Mirrors WriteRallyAndPath and needs unitType to be read already. The index is the unit's pool
// position, under which its path number is parked.
void ReadRallyAndPath(FieldReader& io, CUnit& u, uint32_t index) {
    if (IsPowerProviderType(u.unitType)) {
        io.Unit(u.previousProvider);
    } else {
        io.I16(u.rallyX);
        io.I16(u.rallyY);
    }
    io.Unit(u.rallyUnit);
    io.U32(gLoadedPaths[index]);
    u.path = nullptr;
}

// The finder's real indices are not saved, since the unit is inserted anew after loading. A unit
// in the finder is written as -1, -1, 1, -1; one whose first index is negative has its four values
// written as they are.
void WriteFinderMark(FieldWriter& io, const CUnit& u) {
    const bool indexed = u.finderIndices[0] >= 0;
    for (uint32_t i = 0; i < 4; ++i)
        io.I32(indexed && i == 2 ? int32_t(kFinderMarked) : indexed ? -1 : u.finderIndices[i]);
}

} // namespace

// Returns the replaced set so that a caller can put it back later.
UnitSaveHooks SetUnitSaveHooks(const UnitSaveHooks& hooks) {
    const UnitSaveHooks previous = gHooks;
    gHooks = hooks;
    return previous;
}

const UnitSaveHooks& UnitSaveHooksInUse() {
    return gHooks;
}

// The buffer must hold kUnitRecordSaveBytes. The flingy part goes first, with the list links
// passed in as ids, and the unit's fields fill the rest in the order UnpackRecord reads them.
void PackUnitRecord(const CUnit& unit, uint8_t* out) {
    WriteFlingyRecord(unit, UnitToId(unit.Prev()), UnitToId(unit.Next()), out);
    FieldWriter io{KByteWriter(out + kFlingyRecordBytes, kUnitRecordSaveBytes - kFlingyRecordBytes)};
    HeadFields(io, unit);
    std::array<uint8_t, kTypeDataBytes> typeData{};
    PackTypeData(unit, typeData.data());
    io.Bytes(typeData);
    MiddleFields(io, unit);
    WriteRallyAndPath(io, unit);
    TailFields(io, unit);
    ExpansionFields(io, unit);
    io.U32(unit.aiRecord && gHooks.aiRecordToSaved ? gHooks.aiRecordToSaved(unit.aiRecord) : 0);
    StrengthFields(io, unit);
    WriteFinderMark(io, unit);
    io.Bytes(unit.repulse);
    // The fields must fill the record exactly. A field added to the lists without a matching
    // change of the record size trips this.
    KAVEL_ASSERT(io.w.Ok() && io.w.Remaining() == 0);
}

namespace {

// Reads a current-layout record into `unit`; false for a number out of range.
bool UnpackRecord(const uint8_t* in, CUnit& unit, uint32_t index) {
    // The sprite: a used record of the sprite pool, or none.
    const uint32_t spriteIndex = KLoadLE32(in + kSavedSpriteOffset);
    // Looks into the live sprite pool, so the sprites must be loaded before the units. Number 0
    // means no sprite, and a sprite without a first image counts as unused.
    if (spriteIndex > kSpritePoolSize || (spriteIndex && !SpriteFromIndex(spriteIndex)->firstImage))
        return false;
    uint32_t prevId = 0, nextId = 0;
    ReadFlingyRecord(in, unit, prevId, nextId);
    if ((prevId & kUnitIndexMask) > kUnitPoolSize || (nextId & kUnitIndexMask) > kUnitPoolSize ||
        unit.flingyType >= kFlingyTypeCount)
        return false;
    // The links point into the live table although this record is staged, so they need no
    // correction when the record is later copied to its place there.
    unit.prev = IdToUnit(uint16_t(prevId & kUnitIndexMask));
    unit.next = IdToUnit(uint16_t(nextId & kUnitIndexMask));
    FieldReader io{KByteReader(in + kFlingyRecordBytes, kUnitRecordSaveBytes - kFlingyRecordBytes)};
    HeadFields(io, unit);
    std::array<uint8_t, kTypeDataBytes> typeData{};
    io.Bytes(typeData);
    MiddleFields(io, unit);
    ReadRallyAndPath(io, unit, index);
    TailFields(io, unit);
    ExpansionFields(io, unit);
    io.U32(gLoadedAiRecords[index]);
    unit.aiRecord = nullptr;
    StrengthFields(io, unit);
    // Taken as stored, the finder mark included; FinishUnitTableLoad acts on the mark.
    for (int32_t& f : unit.finderIndices)
        io.I32(f);
    io.Bytes(unit.repulse);
    // The stream and the pool checks are judged first, and the type data is decoded only if they
    // passed. The bounds on type, owner and generation close the check.
    return io.r.Ok() && io.valid && UnpackTypeData(typeData.data(), unit) && unit.unitType < kUnitTypeCount &&
           unit.owner < kPlayerCount && unit.generation < kUnitGenerations;
}

// An old-layout record widened to the current one: the 16 bytes between its
// two parts are zero, and a building's "none" values are the present ones.
void WidenOldRecord(const uint8_t* in, uint8_t* out) {
    // With 292 head bytes and 28 tail bytes, old bytes 292 to 319 land at 308 to 335, and bytes
    // 292 to 307 keep the zeros set here.
    std::memset(out, 0, kUnitRecordSaveBytes);
    std::memcpy(out, in, kOldRecordHeadBytes);
    std::memcpy(out + kOldRecordTailOffset, in + kOldRecordHeadBytes,
                kOldUnitRecordSaveBytes - kOldRecordHeadBytes);
}

// Rewrites 24 to 44 and 46 to 61, for grounded buildings alone: in a worker, say, both bytes
// belong to a word that holds a unit. It needs the status flags, so it runs on the unpacked unit.
void TranslateOldNoneValues(CUnit& unit) {
    if (!(unit.statusFlags & kUnitGroundedBuilding))
        return;
    if (unit.typeData.Byte(kTechByte) == kOldNoTech)
        unit.typeData.Byte(kTechByte) = kNoTech;
    if (unit.typeData.Byte(kUpgradeByte) == kOldNoUpgrade)
        unit.typeData.Byte(kUpgradeByte) = kNoUpgrade;
}

// The pointers lead into the live table, while the records they stand for are still staged until
// the checks pass.
struct LoadedLists {
    std::array<UnitList, kListCount> maps{};
    std::array<CUnit*, kPlayerCount> players{};
};

// Reads 32-bit little-endian numbers. The output is left alone when the read fails.
bool ReadIds(const LoadSource& file, uint32_t count, std::vector<uint32_t>& out) {
    std::vector<uint8_t> bytes(size_t(count) * 4);
    if (!file.read(file.context, bytes.data(), uint32_t(bytes.size())))
        return false;
    out.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        out[i] = KLoadLE32(bytes.data() + 4 * i);
    return true;
}

// The staged record a pointer into the live pool stands for.
CUnit* Staged(std::vector<CUnit>& staged, const CUnit* live) {
    // The distance from the start of the live table is the pool index, and the staged records use
    // the same index.
    return live ? &staged[size_t(live - UnitTable.data())] : nullptr;
}

// Each map list runs from its head to its tail through records in use whose
// links answer each other, no record twice; every record in use is on one
// of them or is the subunit of one that is. Player lists hold records in use
// of their player only, each once.
bool ListsAgree(std::vector<CUnit>& staged, const uint8_t* used, const LoadedLists& lists) {
    std::vector<uint8_t> seen(kUnitPoolSize, 0);
    for (const UnitList& list : lists.maps) {
        // A list is either empty at both ends or has both.
        if (!list.head != !list.tail)
            return false;
        const CUnit* previous = nullptr;
        for (CUnit* at = list.head; at; at = Staged(staged, at)->Next()) {
            const size_t i = size_t(at - UnitTable.data());
            // The seen test also ends the walk on a circular list: with A, B, A the second visit
            // to A is refused. The head must have no previous unit, as the walk starts from null.
            if (!used[i] || seen[i] || Staged(staged, at)->Prev() != previous)
                return false;
            seen[i] = 1;
            previous = at;
        }
        // The last unit visited must be the stored tail; for an empty list both are null.
        if (previous != list.tail)
            return false;
    }
    // A copy, so that the loop below adds subunits of listed units only and does not follow the
    // subunit of a subunit.
    std::vector<uint8_t> covered = seen;
    for (size_t i = 0; i < kUnitPoolSize; ++i) {
        if (seen[i] && staged[i].subunit)
            covered[size_t(staged[i].subunit - UnitTable.data())] = 1;
    }
    for (size_t i = 0; i < kUnitPoolSize; ++i) {
        // Works both ways: a used record that nothing reaches is refused, and so is a subunit
        // whose record is not marked as used.
        if (covered[i] != used[i])
            return false;
    }
    std::vector<uint8_t> inPlayerList(kUnitPoolSize, 0);
    for (uint32_t player = 0; player < kPlayerCount; ++player) {
        const CUnit* previous = nullptr;
        // The owner and back link are compared at each step. A used unit that is on no player list
        // is not refused here.
        for (CUnit* at = lists.players[player]; at; at = Staged(staged, at)->playerNext) {
            const size_t i = size_t(at - UnitTable.data());
            if (!used[i] || inPlayerList[i] || staged[i].owner != player || staged[i].playerPrev != previous)
                return false;
            inPlayerList[i] = 1;
            previous = at;
        }
    }
    return true;
}

bool ReadEntries(const LoadSource& file, uint32_t count, uint32_t revision, const uint8_t* used,
                 std::vector<CUnit>& staged) {
    const bool old = revision < kFirstCurrentUnitRevision;
    const uint32_t entryBytes = old ? kOldUnitEntrySaveBytes : kUnitEntrySaveBytes;
    std::vector<uint8_t> block(size_t(count) * entryBytes);
    if (!file.readCompressedBlock(file.context, block.data(), uint32_t(block.size())))
        return false;
    // Signed and starting at -1, so position 0 is accepted as the first entry.
    int64_t last = -1;
    uint8_t record[kUnitRecordSaveBytes];
    for (uint32_t e = 0; e < count; ++e) {
        const uint8_t* entry = block.data() + size_t(e) * entryBytes;
        const uint32_t position = KLoadLE32(entry);
        // Positions must rise strictly and be marked as used. As LoadUnitTable has matched the
        // count to the marks, each used slot gets exactly one entry: with slots 3 and 7 marked,
        // only 3 followed by 7 passes.
        if (position >= kUnitPoolSize || int64_t(position) <= last || !used[position])
            return false;
        last = position;
        if (old)
            WidenOldRecord(entry + 4, record);
        else
            std::memcpy(record, entry + 4, kUnitRecordSaveBytes);
        CUnit& unit = staged[position];
        if (!UnpackRecord(record, unit, position))
            return false;
        if (old)
            TranslateOldNoneValues(unit);
        // The hook sees the record after old values are translated, with its path and AI record
        // pointers still null.
        if (gHooks.recordAcceptable && !gHooks.recordAcceptable(unit))
            return false;
    }
    return true;
}

bool ReadLists(const LoadSource& file, LoadedLists& lists, uint32_t& cloakHead) {
    std::vector<uint32_t> ids;
    // The ids are the cloak list head, four list heads, four list tails and one head per player,
    // so player p is found at index 9 + p.
    if (!ReadIds(file, 1 + 2 * kListCount + kPlayerCount, ids))
        return false;
    for (uint32_t id : ids) {
        if ((id & kUnitIndexMask) > kUnitPoolSize)
            return false;
    }
    const auto unit = [](uint32_t id) { return IdToUnit(uint16_t(id & kUnitIndexMask)); };
    // Handed on as the stored number, not as a pointer; the cloak list hook interprets it.
    cloakHead = ids[0];
    for (uint32_t i = 0; i < kListCount; ++i) {
        lists.maps[i].head = unit(ids[1 + i]);
        lists.maps[i].tail = unit(ids[1 + kListCount + i]);
    }
    for (uint32_t p = 0; p < kPlayerCount; ++p)
        lists.players[p] = unit(ids[1 + 2 * kListCount + p]);
    return true;
}

} // namespace

// Writes the map of used slots, the count, the block of entries and last the list ids.
// LoadUnitTable reads in the same order.
bool SaveUnitTable(const SaveSink& file) {
    std::array<uint8_t, kUnitPoolSize> used{};
    const auto mark = [&used](const CUnit* unit) {
        used[UnitIndex(unit) - 1] = 1;
        // A subunit need not be on any of the lists, so it is marked through the unit that owns
        // it. An index of 0 is skipped because it has no slot in the map.
        if (unit->subunit && UnitIndex(unit->subunit))
            used[UnitIndex(unit->subunit) - 1] = 1;
    };
    for (const UnitList list : {ActiveUnitList(), DeadUnitList(), HiddenUnitList(), SightOnlyUnitList()}) {
        for (const CUnit* at = list.head; at; at = at->Next())
            mark(at);
    }
    uint32_t count = 0;
    for (uint8_t u : used)
        count += u;
    std::vector<uint8_t> entries(size_t(count) * kUnitEntrySaveBytes);
    size_t at = 0;
    for (uint32_t i = 0; i < kUnitPoolSize; ++i) {
        if (!used[i])
            continue;
        // Slots are visited in rising order, which ReadEntries insists on.
        KStoreLE32(entries.data() + at, i);
        PackUnitRecord(UnitTable[i], entries.data() + at + 4);
        at += kUnitEntrySaveBytes;
    }
    uint8_t countBytes[4];
    KStoreLE32(countBytes, count);
    bool ok = file.writeCompressedBlock(file.context, used.data(), kUnitPoolSize) &&
              file.write(file.context, countBytes, 4);
    // An empty table has no entry block, and loading skips the block on a count of 0 as well.
    if (count)
        ok = ok && file.writeCompressedBlock(file.context, entries.data(), uint32_t(entries.size()));
    std::vector<uint8_t> ids(4 * (1 + 2 * kListCount + kPlayerCount));
    KByteWriter w(ids.data(), ids.size());
    w.WriteU32(gHooks.cloakListHead ? gHooks.cloakListHead() : 0);
    // This order is part of the file format and fixes the meaning of LoadedLists::maps by index.
    // The order of the marking loop above does not matter.
    const UnitList lists[kListCount] = {ActiveUnitList(), HiddenUnitList(), DeadUnitList(),
                                        SightOnlyUnitList()};
    for (const UnitList& list : lists)
        w.WriteU32(UnitToId(list.head));
    for (const UnitList& list : lists)
        w.WriteU32(UnitToId(list.tail));
    for (uint8_t p = 0; p < kPlayerCount; ++p)
        w.WriteU32(UnitToId(PlayerUnitList(p)));
    return ok && w.Ok() && file.write(file.context, ids.data(), uint32_t(ids.size()));
}

// Unpacks into staged records and copies them over the live table only after the entries and lists
// have passed, so a refusal up to that point leaves UnitTable as it was. FinishUnitTableLoad must
// follow to resolve paths and AI records and refill the finder.
bool LoadUnitTable(const LoadSource& file, uint32_t revision) {
    std::array<uint8_t, kUnitPoolSize> used{};
    uint8_t countBytes[4];
    if (!file.readCompressedBlock(file.context, used.data(), kUnitPoolSize) ||
        !file.read(file.context, countBytes, 4))
        return false;
    const uint32_t count = KLoadLE32(countBytes);
    uint32_t marked = 0;
    for (uint8_t u : used) {
        // Only 0 and 1 are allowed, so that the sum equals the number of marked slots.
        if (u > 1)
            return false;
        marked += u;
    }
    if (count != marked)
        return false;
    std::vector<CUnit> staged(kUnitPoolSize);
    // Numbers left from an earlier load would otherwise be resolved for slots this save does not
    // use.
    gLoadedPaths.fill(0);
    gLoadedAiRecords.fill(0);
    if (count && !ReadEntries(file, count, revision, used.data(), staged))
        return false;
    LoadedLists lists;
    uint32_t cloakHead = 0;
    if (!ReadLists(file, lists, cloakHead) || !ListsAgree(staged, used.data(), lists))
        return false;
    for (uint32_t i = 0; i < kUnitPoolSize; ++i) {
        UnitTable[i] = staged[i];
        // An unused slot receives a blank record, and -1 states that it is not in the finder.
        if (!used[i])
            UnitTable[i].finderIndices.fill(-1);
    }
    SetLoadedUnitLists(lists.maps, lists.players);
    // Slots not marked as used make up the free list, from which FinishUnitTableLoad later derives
    // the unit count.
    RebuildFreeUnitList(used.data());
    if (gHooks.setCloakListHead && !gHooks.setCloakListHead(cloakHead))
        return false;
    return true;
}

// Second half of loading, to be run once the path and AI record hooks can resolve saved numbers.
bool FinishUnitTableLoad() {
    for (uint32_t i = 0; i < kUnitPoolSize; ++i) {
        CUnit& unit = UnitTable[i];
        if (gLoadedPaths[i]) {
            unit.path = gHooks.pathFromSaved ? gHooks.pathFromSaved(gLoadedPaths[i]) : nullptr;
            // A saved path that cannot be resolved fails the load, whereas an AI record number
            // without a hook just leaves the pointer null.
            if (!unit.path)
                return false;
        }
        if (gLoadedAiRecords[i] && gHooks.aiRecordFromSaved)
            unit.aiRecord = gHooks.aiRecordFromSaved(gLoadedAiRecords[i]);
    }
    // The numbers are used up, so another call does not resolve them again.
    gLoadedPaths.fill(0);
    gLoadedAiRecords.fill(0);
    // The units that were in the finder go back into it (with their tiles
    // and repulse cells) from the highest index down. Their collision marks
    // are not made again: the saved status flags hold them, and marking anew
    // would flag every overlapping pair and so change the loaded match.
    for (uint32_t i = kUnitPoolSize; i-- > 0;) {
        CUnit& unit = UnitTable[i];
        if (unit.finderIndices[2] != int32_t(kFinderMarked))
            continue;
        // The mark is not an index, so it is cleared before the unit is inserted.
        unit.finderIndices.fill(-1);
        CallSpatialHook(&UnitSpatialHooks::finderInsertUnit, &unit);
        if (unit.statusFlags & kUnitGroundedBuilding)
            CallSpatialHook(&UnitSpatialHooks::setOccupiedTiles, &unit, int32_t(SpriteX(unit)),
                            int32_t(SpriteY(unit)));
        if (unit.statusFlags & kUnitAirborne)
            CallSpatialHook(&UnitSpatialHooks::addRepulseUnit, &unit);
    }
    uint32_t free = 0;
    // The bound ends the count should the free list loop back on itself.
    for (CUnit* at = FreeUnitList().head; at && free <= kUnitPoolSize; at = at->Next())
        ++free;
    // The count is not in the file; it is the pool size less the free records.
    UnitCount = kUnitPoolSize - free;
    return true;
}

