// The computer player's blocks of a saved game: every pool and record set
// written with its references numbered, and read back into staged copies
// that are checked whole (list links, indices against their pools, unit ids
// with their generation, players, code offsets) before any live record is
// replaced. The thread blocks are AiPools.cpp's.
#include "ai/AiBanker.h"
#include "ai/AiBaseLocations.h"
#include "ai/AiGuards.h"
#include "ai/AiPools.h"
#include "ai/AiRegions.h"
#include "ai/AiScripts.h"
#include "ai/AiTowns.h"
#include "kavel/core/KByteStream.h"
#include "match/SavedGame.h"
#include "objects/CUnit.h"
#include "objects/UnitTableSave.h"
#include "orders/GenericOrders.h"
#include "pathing/PathData.h"
#include "state/CompressedBlock.h"

#include <memory>

namespace {

constexpr uint32_t kPlayers = 8;
// Two region ids (4), six single bytes, nine counts (18), four unit ids (16) and two references
// (8) make the 52 bytes.
constexpr uint32_t kRegionRecordBytes = 52;
constexpr uint32_t kBankerRecordBytes = 1256;
constexpr uint32_t kOldBankerRecordBytes = 1236;
constexpr uint16_t kFullBankerVersion = 3;
constexpr uint32_t kBaseLocationBytes = 48;
constexpr uint32_t kBaseLocationBlockBytes = kBaseLocationSlots * kBaseLocationBytes + 8; // 12008
constexpr uint32_t kHeadsBlockBytes = kPlayers * 8;

// This is the order of the blocks in the file. The region count comes first because LoadAi needs
// it to size the region blocks after it. Moving an entry changes the file format.
enum Block : uint32_t {
    kRegionCountBlock,
    kMilitaryBlock,
    kFirstRegionBlock, // players 7 down to 0
    kGuardBlock = kFirstRegionBlock + kPlayers,
    kGuardHeadsBlock,
    kWorkerBlock,
    kBuildingBlock,
    kTownBlock,
    kTownHeadsBlock,
    kBankerBlock,
    kThreadBlock,
    kThreadListBlock,
    kBaseLocationBlock,
    kBlockCount
};

template <typename Pool>
constexpr uint32_t PoolBlockBytes(uint32_t recordBytes) {
    // The extra 4 bytes hold the free head. The military pool comes to 1000 x 20 + 4 = 20004
    // bytes.
    return Pool::kCount * recordBytes + 4;
}

uint32_t UnitRef(const CUnit* unit) {
    return UnitToId(unit);
}

// A record of a pool as its saved number.
template <typename Pool>
uint32_t Ref(const Pool& pool, const AiLinks* record) {
    return pool.IndexOf(record);
}

// The records on a pool's free list (saved as links and zeros).
template <typename Pool>
std::vector<bool> FreeRecords(const Pool& pool) {
    std::vector<bool> free(Pool::kCount, false);
    for (const AiLinks* r = pool.freeHead; r; r = r->next)
        if (const uint32_t i = pool.IndexOf(r))
            free[i - 1] = true;
    return free;
}

// Writes a pool: per record its links, then its payload (zeros when free),
// then the free head.
template <typename Pool, typename WritePayload>
std::vector<uint8_t> WritePool(const Pool& pool, uint32_t recordBytes, WritePayload payload) {
    std::vector<uint8_t> block(PoolBlockBytes<Pool>(recordBytes), 0);
    KByteWriter out(block.data(), block.size());
    const std::vector<bool> free = FreeRecords(pool);
    for (uint32_t i = 0; i < Pool::kCount; ++i) {
        const auto& record = pool.records[i];
        out.WriteU32(Ref(pool, record.next));
        out.WriteU32(Ref(pool, record.prev));
        const size_t start = out.Position();
        // Leaving free records out keeps whatever their fields still hold from reaching the file.
        if (!free[i])
            payload(out, record);
        // Seeks to the record's fixed end, with 8 of its bytes already taken by the links. The
        // records stay evenly spaced however much the payload wrote, and a skipped payload keeps
        // the zeros the block began with.
        out.Seek(start + recordBytes - 8);
    }
    out.WriteU32(Ref(pool, pool.freeHead));
    return block;
}

std::vector<uint8_t> WriteHeads(const std::array<AiLinks*, kPlayers>& heads,
                                uint32_t (*ref)(const AiLinks*)) {
    std::vector<uint8_t> block(kHeadsBlockBytes, 0);
    KByteWriter out(block.data(), block.size());
    for (const AiLinks* head : heads) {
        out.WriteU32(0); // the pool reference, set back on loading
        out.WriteU32(ref(head));
    }
    return block;
}

uint32_t GuardRef(const AiLinks* r) {
    return Ref(AiGuards, r);
}
uint32_t TownRef(const AiLinks* r) {
    return Ref(AiTowns, r);
}

// The target is an untyped pointer, so the slot's kind alone decides which pool or array its
// number is taken from. Kind and target must be changed together.
uint32_t SlotTargetRef(uint8_t kind, const void* target) {
    switch (kind) {
        case kAiSlotRegion:
            return AiRegionToSavedIndex(static_cast<const AiRegion*>(target));
        case kAiSlotGuard:
            return GuardRef(static_cast<const AiGuard*>(target));
        case kAiSlotTown:
            return TownRef(static_cast<const AiTown*>(target));
        default:
            return uint32_t(reinterpret_cast<uintptr_t>(target)); // a raw value, kept as it is
    }
}

// Nothing in the block marks the fields, so ReadRegions has to take them in this order and at
// these widths.
void WriteRegion(KByteWriter& out, const AiRegion& r) {
    out.WriteU16(r.region);
    out.WriteU16(r.targetRegion);
    for (uint8_t b : {r.player, r.state, r.priority, r.countdown, r.flags, r.waitSteps})
        out.WriteU8(b);
    for (uint16_t c : r.counts)
        out.WriteU16(c);
    for (const CUnit* u : {r.antiAirThreat, r.antiGroundThreat, r.leader, r.escort})
        out.WriteU32(UnitRef(u));
    out.WriteU32(0);
    out.WriteU32(Ref(AiMilitaryRecords, r.firstNode));
}

void WritePlayer(KByteWriter& out, const AiPlayer& p) {
    for (uint32_t v : {p.firstBudget, p.secondBudget, p.supplyBudget, p.firstAvailable, p.secondAvailable,
                       p.supplyAvailable})
        out.WriteU32(v);
    // Each request takes 1 + 1 + 2 + 4 = 8 bytes, the size ReadPlayer uses to skip the whole heap.
    for (const AiRequest& r : p.requests) {
        out.WriteU8(r.priority);
        out.WriteU8(r.kind);
        out.WriteU16(r.type);
        out.WriteU32(0); // the requesting record: heaps are emptied on loading
    }
    for (uint8_t b : {p.requestCount, p.timer1, p.delayMinutes, p.meleeWaveCounter})
        out.WriteU8(b);
    out.WriteU32(p.timeMark);
    for (uint16_t w : {p.flags, p.expansionScript, p.wantedStrengthCap, p.stagingRegion, p.wantedTypePlusOne})
        out.WriteU16(w);
    out.WriteU8(p.defaultRegionDefence);
    out.WriteU8(p.requestPriorityBonus);
    out.WriteU32(p.requestBlockTime);
    out.WriteU32(p.attackTime);
    out.WriteBytes(p.timers.data(), p.timers.size());
    out.WriteU8(p.level);
    for (uint16_t t : p.attackList)
        out.WriteU16(t);
    for (const auto& list : p.lists)
        for (uint16_t t : list)
            out.WriteU16(t);
    out.WriteBytes(p.unitTypeLimits.data(), p.unitTypeLimits.size());
    // From here to the end are the 20 bytes that the 1236-byte record lacks: one unit id and four
    // area edges. ReadPlayer stops short of them for an older record, so they have to stay last.
    out.WriteU32(UnitRef(p.trackedUnit));
    for (int32_t v : {p.areaLeft, p.areaTop, p.areaRight, p.areaBottom})
        out.WriteU32(uint32_t(v));
}

std::vector<uint8_t> WriteBaseLocations() {
    std::vector<uint8_t> block(kBaseLocationBlockBytes, 0);
    KByteWriter out(block.data(), block.size());
    // The whole table is written, used entries or not, so the block's size is fixed and the count
    // behind it tells how much is in use.
    for (const BaseLocation& b : BaseLocations) {
        out.WriteU16(uint16_t(b.x));
        out.WriteU16(uint16_t(b.y));
        for (uint8_t v : {b.mineralFields, b.gasUnits, b.startLocation, b.flags})
            out.WriteU8(v);
        out.WriteU32(b.minerals);
        out.WriteU32(b.gas);
        out.WriteBytes(b.reserved.data(), b.reserved.size());
    }
    out.WriteU32(BaseLocationCount);
    out.WriteU32(BaseLocationCountdown);
    return block;
}

// ---- Reading ----

// Everything read, with references already pointing at the live records'
// places; it replaces the live state only once all of it checked out.
struct Staged {
    uint32_t regionCount = 0;
    // The staged pools are copies, but their links name records of the live pools, so Commit can
    // copy them over unchanged. Until then, following a link from here leads into the state of the
    // running game, not into the staged one.
    AiMilitaryPool military;
    // References to region records differ from those to pool records: they point into these
    // vectors themselves. They stay good because Commit moves the vectors, which hands over their
    // storage, and would dangle if it copied them.
    std::array<std::vector<AiRegion>, kPlayers> regions;
    AiGuardPoolType guards;
    std::array<AiLinks*, kPlayers> guardLists{};
    AiPool<AiWorker, kAiWorkerCount> workers;
    AiPool<AiBuilding, kAiBuildingCount> buildings;
    AiPool<AiTown, kAiTownCount> towns;
    std::array<AiLinks*, kPlayers> townLists{};
    std::array<AiPlayer, kPlayers> players;
    std::array<BaseLocation, kBaseLocationSlots> baseLocations;
    uint32_t baseLocationCount = 0, baseLocationCountdown = 0;
};

// What a read found wrong; the first fault wins.
struct Check {
    // Refers to the caller's string and must not outlive it. Fail returns false so that a reader
    // can end with its result; the payload readers return nothing, so they leave their faults here
    // for the closing ok().
    std::string& error;
    bool Fail(const char* what) {
        if (error.empty())
            error = std::string("AI saved blocks: ") + what;
        return false;
    }
    bool ok() const { return error.empty(); }
};

// A unit id: null for 0, else the record of its index when the generation matches.
CUnit* UnitFrom(uint32_t id, Check& check) {
    // The lookup goes to the live unit table, so the units have to be loaded before these blocks
    // are read.
    if (id == 0)
        return nullptr;
    // Wider ids are refused before the cast, which would cut 0x10001 down to 1 and find a
    // different unit.
    CUnit* unit = id <= 0xFFFF ? IdToUnit(uint16_t(id)) : nullptr;
    if (!unit || unit->generation != (id >> kUnitGenerationShift)) {
        check.Fail("a unit reference names no unit of that generation");
        return nullptr;
    }
    return unit;
}

// A record of a live pool by its saved number.
template <typename Pool>
auto* LiveAt(Pool& live, uint32_t index, Check& check) {
    // An index past the pool is noted as a fault, and 0 is used in its place, so reading can go on
    // without reaching beyond the records.
    if (index > Pool::kCount)
        check.Fail("an index lies past its pool");
    return live.At(index <= Pool::kCount ? index : 0);
}

// The links of every record and the free head, as numbers, for the list check.
struct SavedLinks {
    // Entry i holds the links of the record numbered i + 1.
    std::vector<uint32_t> next, prev;
    uint32_t freeHead = 0;
};

// Reads a pool block: links into `links`, payloads through `payload`
// (given the record's index).
template <typename Pool, typename ReadPayload>
bool ReadPool(std::span<const uint8_t> block, uint32_t recordBytes, Pool& staged, SavedLinks& links,
              ReadPayload payload) {
    // Checked before anything is read, so the fixed record offsets stay inside the block. A false
    // result stands for a wrong size or a failed read; bad references found by the payload go to
    // Check instead.
    if (block.size() != PoolBlockBytes<Pool>(recordBytes))
        return false;
    KByteReader in(block.data(), block.size());
    links.next.assign(Pool::kCount, 0);
    links.prev.assign(Pool::kCount, 0);
    for (uint32_t i = 0; i < Pool::kCount; ++i) {
        in.ReadU32(links.next[i]);
        in.ReadU32(links.prev[i]);
        const size_t start = in.Position();
        staged.records[i] = {};
        // Free records pass through the payload as well. Their saved zeros come out as zero fields
        // and null units.
        payload(in, staged.records[i]);
        in.Seek(start + recordBytes - 8);
    }
    in.ReadU32(links.freeHead);
    return in.Ok();
}

// Every list from its head: links in range, each record once, back links
// matching; afterwards every record must be on one of them (free or owned).
class ListCheck {
  public:
    explicit ListCheck(const SavedLinks& links) : links_(links), seen_(links.next.size(), false) {}
    bool Walk(uint32_t head) {
        uint32_t previous = 0;
        for (uint32_t index = head; index != 0;) {
            // The range test must stay first, as it guards the two lookups after it. The seen
            // marks end a circular list: links 3, 5, 3 fail at the second 3. A head must have a
            // back link of 0, the value `previous` starts with.
            if (index > seen_.size() || seen_[index - 1] || links_.prev[index - 1] != previous)
                return false;
            seen_[index - 1] = true;
            previous = index;
            index = links_.next[index - 1];
        }
        return true;
    }
    bool OnList(uint32_t index) const { return index && index <= seen_.size() && seen_[index - 1]; }
    // A record on neither the free list nor an owner's list could be neither used nor handed out
    // again, so one such record is enough to refuse the block.
    bool AllSeen() const {
        for (bool s : seen_)
            if (!s)
                return false;
        return true;
    }

  private:
    const SavedLinks& links_;
    std::vector<bool> seen_;
};

// The free list and the owners' lists from `heads` hold every record once.
bool ListsCoverPool(const SavedLinks& links, std::span<const uint32_t> heads) {
    // One ListCheck serves all the walks. Its marks carry over from list to list, which is how a
    // record that sits on two lists is caught. A head of 0 is an empty list and passes.
    ListCheck lists(links);
    if (!lists.Walk(links.freeHead))
        return false;
    for (uint32_t head : heads)
        if (!lists.Walk(head))
            return false;
    return lists.AllSeen();
}

// Puts the checked links in as references to the live pool's records.
template <typename Pool>
void LinkStaged(Pool& staged, Pool& live, const SavedLinks& links) {
    // Call this after ListsCoverPool has accepted the same links: that check has followed each
    // link of each record, so the numbers given to At here are known to be in range.
    for (uint32_t i = 0; i < Pool::kCount; ++i) {
        staged.records[i].next = live.At(links.next[i]);
        staged.records[i].prev = live.At(links.prev[i]);
    }
    staged.freeHead = live.At(links.freeHead);
}

bool ReadHeads(std::span<const uint8_t> block, std::array<uint32_t, kPlayers>& heads) {
    if (block.size() != kHeadsBlockBytes)
        return false;
    KByteReader in(block.data(), block.size());
    for (uint32_t& head : heads) {
        // The first number of each pair is the place of the pool reference, which WriteHeads fills
        // with 0. It is read to step over it and then dropped.
        uint32_t poolReference = 0;
        in.ReadU32(poolReference);
        in.ReadU32(head);
    }
    return in.Ok();
}

bool ReadRegions(const AiBlocks& blocks, Staged& s, std::vector<uint32_t>& firstNodes, Check& check) {
    if (blocks[kRegionCountBlock].size() != 4)
        return check.Fail("the region count block has the wrong size");
    KByteReader count(blocks[kRegionCountBlock].data(), 4);
    count.ReadU32(s.regionCount);
    // Tested before the count sizes an array, which holds the staging to 2500 records a player
    // whatever the file says.
    if (s.regionCount > kAiRegionSlots)
        return check.Fail("more regions than the captain keeps");
    // The records belong to the map's regions (its first 2,500 of them).
    if (PathingData && s.regionCount != AiMapRegionCount())
        return check.Fail("the region count is not the map's");
    // One list head for each player and region, at player x regionCount + region. ReadCaptain uses
    // the same formula to put the heads into the records once the lists are checked.
    firstNodes.assign(kPlayers * s.regionCount, 0);
    for (uint32_t k = 0; k < kPlayers; ++k) {
        // The blocks run downwards: k = 0 is player 7 and k = 7 is player 0, as WriteAiBlocks lays
        // them out.
        const uint32_t player = kPlayers - 1 - k;
        const std::vector<uint8_t>& block = blocks[kFirstRegionBlock + k];
        if (block.size() != s.regionCount * kRegionRecordBytes)
            return check.Fail("a region array block has the wrong size");
        KByteReader in(block.data(), block.size());
        s.regions[player].assign(s.regionCount, AiRegion{});
        for (uint32_t r = 0; r < s.regionCount; ++r) {
            AiRegion& region = s.regions[player][r];
            in.ReadU16(region.region);
            in.ReadU16(region.targetRegion);
            for (uint8_t* b : {&region.player, &region.state, &region.priority, &region.countdown,
                               &region.flags, &region.waitSteps})
                in.ReadU8(*b);
            for (uint16_t& c : region.counts)
                in.ReadU16(c);
            uint32_t units[4] = {}, poolReference = 0;
            for (uint32_t& u : units)
                in.ReadU32(u);
            in.ReadU32(poolReference);
            in.ReadU32(firstNodes[player * s.regionCount + r]);
            // A bad unit id does not stop the loop. It is noted in check, and the ok() at the end
            // turns it into a failed read.
            region.antiAirThreat = UnitFrom(units[0], check);
            region.antiGroundThreat = UnitFrom(units[1], check);
            region.leader = UnitFrom(units[2], check);
            region.escort = UnitFrom(units[3], check);
            // AiRegionToSavedIndex works from these two fields rather than from the record's
            // place, so a record that names another slot would be saved under the wrong number
            // later.
            if (region.player != player || region.region != r)
                return check.Fail("a region record names another player or region");
        }
    }
    return check.ok();
}

// A region record by its saved number within the staged arrays (null when out of range).
AiRegion* StagedRegion(Staged& s, uint32_t index) {
    if (index == 0)
        return nullptr;
    const uint32_t player = index / kAiRegionSlots, rest = index % kAiRegionSlots;
    if (player >= kPlayers || rest == 0 || rest - 1 >= s.regions[player].size())
        return nullptr;
    return &s.regions[player][rest - 1];
}

// The regions are read first because the military records look up their region in the staged
// arrays, which must have their size by then. In return, the regions' list heads wait until the
// military pool's links are known.
bool ReadCaptain(const AiBlocks& blocks, Staged& s, Check& check) {
    std::vector<uint32_t> firstNodes;
    if (!ReadRegions(blocks, s, firstNodes, check))
        return false;
    SavedLinks links;
    std::vector<uint32_t> regionOf(kAiMilitaryCount, 0);
    // The 20 bytes are 8 of links, the kind with its three further bytes, a unit id and a region
    // number.
    const bool read =
        ReadPool(blocks[kMilitaryBlock], 20, s.military, links, [&](KByteReader& in, AiMilitary& m) {
            in.ReadU8(m.kind);
            in.ReadBytes(m.bytes.data(), m.bytes.size());
            uint32_t unit = 0, region = 0;
            in.ReadU32(unit);
            in.ReadU32(region);
            m.unit = UnitFrom(unit, check);
            m.region = StagedRegion(s, region);
        });
    if (!read)
        return check.Fail("the military pool block has the wrong size");
    if (!ListsCoverPool(links, firstNodes))
        return check.Fail("the military lists are damaged");
    LinkStaged(s.military, AiMilitaryRecords, links);
    // Turns the heads into references to the live pool, now that the lists hanging from them have
    // been walked.
    for (uint32_t p = 0; p < kPlayers; ++p)
        for (uint32_t r = 0; r < s.regionCount; ++r)
            s.regions[p][r].firstNode = AiMilitaryRecords.At(firstNodes[p * s.regionCount + r]);
    return check.ok();
}

bool ReadGuards(const AiBlocks& blocks, Staged& s, Check& check) {
    SavedLinks links;
    const bool read = ReadPool(blocks[kGuardBlock], 32, s.guards, links, [&](KByteReader& in, AiGuard& g) {
        in.ReadU8(g.kind);
        in.ReadU8(g.lossCount);
        in.ReadBytes(g.spare.data(), g.spare.size());
        uint32_t unit = 0;
        in.ReadU32(unit);
        g.unit = UnitFrom(unit, check);
        // Five words in a row: the unit type, then two coordinate pairs. The coordinates are
        // signed but saved as plain 16-bit words, so the casts bring negative values back: 0xFFFF
        // becomes -1.
        uint16_t v[5] = {};
        for (uint16_t& w : v)
            in.ReadU16(w);
        g.unitType = v[0];
        g.homeX = int16_t(v[1]);
        g.homeY = int16_t(v[2]);
        g.placeX = int16_t(v[3]);
        g.placeY = int16_t(v[4]);
        in.ReadBytes(g.spare2.data(), g.spare2.size());
        in.ReadU32(g.time);
    });
    std::array<uint32_t, kPlayers> heads{};
    if (!read || !ReadHeads(blocks[kGuardHeadsBlock], heads))
        return check.Fail("a guard block has the wrong size");
    // Each guard must be on the free list or on exactly one of the eight players' lists.
    if (!ListsCoverPool(links, heads))
        return check.Fail("the guard lists are damaged");
    LinkStaged(s.guards, AiGuards, links);
    for (uint32_t p = 0; p < kPlayers; ++p)
        s.guardLists[p] = AiGuards.At(heads[p]);
    return check.ok();
}

// Workers, buildings and towns are read in one go because each town heads a list of workers and a
// list of buildings. The first two pools can be checked only when the towns' heads are at hand.
bool ReadTowns(const AiBlocks& blocks, Staged& s, Check& check) {
    SavedLinks workerLinks, buildingLinks, townLinks;
    std::vector<uint32_t> firstWorker(kAiTownCount, 0), firstBuilding(kAiTownCount, 0);
    // Gives the town's place in the live pool, which does not depend on its contents, so workers
    // and buildings can refer to towns before the town block has been read.
    const auto town = [&](uint32_t index) { return static_cast<AiTown*>(LiveAt(AiTowns, index, check)); };
    const bool workers =
        ReadPool(blocks[kWorkerBlock], 24, s.workers, workerLinks, [&](KByteReader& in, AiWorker& w) {
            for (uint8_t* b : {&w.kind, &w.job, &w.stalls, &w.skip})
                in.ReadU8(*b);
            in.ReadU32(w.lastActive);
            uint32_t unit = 0, t = 0;
            in.ReadU32(unit);
            in.ReadU32(t);
            w.unit = UnitFrom(unit, check);
            w.town = town(t);
        });
    const bool buildings =
        ReadPool(blocks[kBuildingBlock], 44, s.buildings, buildingLinks, [&](KByteReader& in, AiBuilding& b) {
            in.ReadU8(b.kind);
            in.ReadBytes(b.slotKinds.data(), b.slotKinds.size());
            in.ReadBytes(b.reserved.data(), b.reserved.size());
            uint32_t unit = 0, t = 0;
            in.ReadU32(unit);
            in.ReadU32(t);
            b.unit = UnitFrom(unit, check);
            b.town = town(t);
            for (uint32_t slot = 0; slot < kAiBuildingSlots; ++slot) {
                uint32_t target = 0;
                in.ReadU32(target);
                switch (b.slotKinds[slot]) {
                    // Kept as the raw number it was saved as, not as an address to follow. A kind
                    // outside the four listed loses its target.
                    case kAiSlotNone:
                        b.slotTargets[slot] = reinterpret_cast<void*>(uintptr_t(target));
                        break;
                    case kAiSlotRegion:
                        b.slotTargets[slot] = StagedRegion(s, target);
                        break;
                    case kAiSlotGuard:
                        b.slotTargets[slot] = LiveAt(AiGuards, target, check);
                        break;
                    case kAiSlotTown:
                        b.slotTargets[slot] = town(target);
                        break;
                    default:
                        b.slotTargets[slot] = nullptr;
                }
            }
        });
    // ReadPool calls the payload once for each record in order without passing the index, so this
    // counter follows along to file the two list heads. It must go up once in every call.
    uint32_t townIndex = 0;
    const bool towns = ReadPool(blocks[kTownBlock], 460, s.towns, townLinks, [&](KByteReader& in, AiTown& t) {
        uint32_t poolReference = 0;
        in.ReadU32(poolReference);
        in.ReadU32(firstWorker[townIndex]);
        in.ReadU32(poolReference);
        in.ReadU32(firstBuilding[townIndex]);
        for (uint8_t* b : {&t.player, &t.hasBuildings, &t.workers, &t.wantedWorkers, &t.baseLocation,
                           &t.refresh, &t.attacked, &t.reserved})
            in.ReadU8(*b);
        uint16_t x = 0, y = 0;
        in.ReadU16(x);
        in.ReadU16(y);
        t.x = int16_t(x);
        t.y = int16_t(y);
        for (CUnit** u :
             {&t.hall, &t.repairer, &t.mineralField, &t.gasSlots[0], &t.gasSlots[1], &t.gasSlots[2]}) {
            uint32_t id = 0;
            in.ReadU32(id);
            *u = UnitFrom(id, check);
        }
        for (uint32_t& entry : t.buildList)
            in.ReadU32(entry);
        ++townIndex;
    });
    std::array<uint32_t, kPlayers> heads{};
    if (!workers || !buildings || !towns || !ReadHeads(blocks[kTownHeadsBlock], heads))
        return check.Fail("a town block has the wrong size");
    // Looks at free towns too; they pass because their saved zeros read as player 0.
    for (const AiTown& t : s.towns.records)
        if (t.player >= kPlayers)
            return check.Fail("a town's player is past the eighth");
    // The towns hang from the eight player heads, the workers and buildings from the heads read
    // out of the towns. A free town has two empty lists.
    if (!ListsCoverPool(townLinks, heads) || !ListsCoverPool(workerLinks, firstWorker) ||
        !ListsCoverPool(buildingLinks, firstBuilding))
        return check.Fail("the town lists are damaged");
    LinkStaged(s.towns, AiTowns, townLinks);
    LinkStaged(s.workers, AiWorkers, workerLinks);
    LinkStaged(s.buildings, AiBuildings, buildingLinks);
    for (uint32_t t = 0; t < kAiTownCount; ++t) {
        s.towns.records[t].firstWorker = AiWorkers.At(firstWorker[t]);
        s.towns.records[t].firstBuilding = AiBuildings.At(firstBuilding[t]);
    }
    for (uint32_t p = 0; p < kPlayers; ++p)
        s.townLists[p] = AiTowns.At(heads[p]);
    return check.ok();
}

void ReadPlayer(KByteReader& in, AiPlayer& p, bool full, Check& check) {
    for (uint32_t* v : {&p.firstBudget, &p.secondBudget, &p.supplyBudget, &p.firstAvailable,
                        &p.secondAvailable, &p.supplyAvailable})
        in.ReadU32(*v);
    // Steps over the requests in one move, so the reader stands at requestCount, where WritePlayer
    // put it.
    in.Skip(kAiRequestSlots * 8); // the heaps are emptied on loading
    // Read to keep the reader in place; ReadBanker sets it to 0 afterwards, to match the skipped
    // heap.
    in.ReadU8(p.requestCount);
    for (uint8_t* b : {&p.timer1, &p.delayMinutes, &p.meleeWaveCounter})
        in.ReadU8(*b);
    in.ReadU32(p.timeMark);
    for (uint16_t* w :
         {&p.flags, &p.expansionScript, &p.wantedStrengthCap, &p.stagingRegion, &p.wantedTypePlusOne})
        in.ReadU16(*w);
    in.ReadU8(p.defaultRegionDefence);
    in.ReadU8(p.requestPriorityBonus);
    in.ReadU32(p.requestBlockTime);
    in.ReadU32(p.attackTime);
    in.ReadBytes(p.timers.data(), p.timers.size());
    in.ReadU8(p.level);
    for (uint16_t& t : p.attackList)
        in.ReadU16(t);
    for (auto& list : p.lists)
        for (uint16_t& t : list)
            in.ReadU16(t);
    in.ReadBytes(p.unitTypeLimits.data(), p.unitTypeLimits.size());
    if (!full) {
        // Overwrites the level just read. The tracked unit and the area are not in the older
        // record and keep the values that AiPlayer{} gave them.
        p.level = 1;
        return;
    }
    uint32_t tracked = 0;
    in.ReadU32(tracked);
    p.trackedUnit = UnitFrom(tracked, check);
    uint32_t area[4] = {};
    for (uint32_t& v : area)
        in.ReadU32(v);
    p.areaLeft = int32_t(area[0]);
    p.areaTop = int32_t(area[1]);
    p.areaRight = int32_t(area[2]);
    p.areaBottom = int32_t(area[3]);
}

bool ReadBanker(const AiBlocks& blocks, uint16_t version, Staged& s, Check& check) {
    const std::vector<uint8_t>& block = blocks[kBankerBlock];
    if (block.size() != AiBankerBlockBytes(version))
        return check.Fail("the banker block has the wrong size");
    const bool full = version >= kFullBankerVersion;
    const uint32_t recordBytes = full ? kBankerRecordBytes : kOldBankerRecordBytes;
    for (uint32_t p = 0; p < kPlayers; ++p) {
        // Each player gets a reader bounded to its own record, so a misread in one cannot shift
        // the records after it.
        KByteReader in(block.data() + p * recordBytes, recordBytes);
        s.players[p] = AiPlayer{};
        ReadPlayer(in, s.players[p], full, check);
        if (!in.Ok())
            return check.Fail("the banker block is short");
        // Every request heap starts empty after a load.
        s.players[p].requestCount = 0;
        // In version 0 a non-zero script offset is moved by a fixed distance. 0 is left alone, so
        // that an unset value does not turn into an offset.
        if (version == 0 && s.players[p].expansionScript != 0)
            s.players[p].expansionScript = uint16_t(s.players[p].expansionScript + kAiVersion0CodeShift);
    }
    return check.ok();
}

bool ReadBaseLocations(const AiBlocks& blocks, Staged& s, Check& check) {
    const std::vector<uint8_t>& block = blocks[kBaseLocationBlock];
    if (block.size() != kBaseLocationBlockBytes)
        return check.Fail("the base location block has the wrong size");
    KByteReader in(block.data(), block.size());
    // Takes back the whole table, used entries or not, in the order WriteBaseLocations wrote it.
    for (BaseLocation& b : s.baseLocations) {
        uint16_t x = 0, y = 0;
        in.ReadU16(x);
        in.ReadU16(y);
        b.x = int16_t(x);
        b.y = int16_t(y);
        for (uint8_t* v : {&b.mineralFields, &b.gasUnits, &b.startLocation, &b.flags})
            in.ReadU8(*v);
        in.ReadU32(b.minerals);
        in.ReadU32(b.gas);
        in.ReadBytes(b.reserved.data(), b.reserved.size());
    }
    in.ReadU32(s.baseLocationCount);
    in.ReadU32(s.baseLocationCountdown);
    if (s.baseLocationCount >= kBaseLocationSlots)
        return check.Fail("more base locations than the table holds");
    return check.ok();
}

// Runs after the last check and reports no fault of its own, so the live state is replaced as a
// whole. The pools are assigned in place because the staged links and list heads already name the
// live records' addresses.
void Commit(Staged& s) {
    AiMilitaryRecords = s.military;
    // Must remain a move: military records and building slots already point at the records inside
    // these vectors.
    AiRegionArrays = std::move(s.regions);
    AiScanRegionCursor = AiScanPlayerCursor = 0; // the scan starts again at region 0 of player 0
    AiGuards = s.guards;
    AiGuardLists = s.guardLists;
    AiWorkers = s.workers;
    AiBuildings = s.buildings;
    AiTowns = s.towns;
    AiTownLists = s.townLists;
    AiTownReviewCursor = 0;
    AiPlayers = s.players;
    BaseLocations = s.baseLocations;
    BaseLocationCount = s.baseLocationCount;
    BaseLocationCountdown = s.baseLocationCountdown;
}

// Tells LoadAi how large a block is before it is unpacked, so it has to agree with the sizes
// WriteAiBlocks produces. The default covers the one block not named, kBaseLocationBlock.
uint32_t BlockBytes(uint32_t block, uint32_t regionCount, uint16_t version) {
    if (block == kRegionCountBlock)
        return 4;
    if (block >= kFirstRegionBlock && block < kFirstRegionBlock + kPlayers)
        return regionCount * kRegionRecordBytes;
    switch (block) {
        case kMilitaryBlock:
            return PoolBlockBytes<AiMilitaryPool>(20);
        case kGuardBlock:
            return PoolBlockBytes<AiGuardPoolType>(32);
        case kGuardHeadsBlock:
        case kTownHeadsBlock:
            return kHeadsBlockBytes;
        case kWorkerBlock:
            return kAiWorkerCount * 24 + 4;
        case kBuildingBlock:
            return kAiBuildingCount * 44 + 4;
        case kTownBlock:
            return kAiTownCount * 460 + 4;
        case kBankerBlock:
            return AiBankerBlockBytes(version);
        case kThreadBlock:
            return kAiThreadPoolBlockBytes;
        case kThreadListBlock:
            return kAiThreadListBlockBytes;
        default:
            return kBaseLocationBlockBytes;
    }
}

} // namespace

// Eight records give 8 x 1256 = 10048 bytes in the full form and 8 x 1236 = 9888 in the older one.
uint32_t AiBankerBlockBytes(uint16_t version) {
    return kPlayers * (version >= kFullBankerVersion ? kBankerRecordBytes : kOldBankerRecordBytes);
}

void WriteAiBlocks(AiBlocks& blocks) {
    blocks.assign(kBlockCount, {});
    // Player 0's array speaks for all eight, which InitAiRegions and ReadRegions keep at one
    // length.
    const uint32_t regionCount = uint32_t(AiRegionArrays[0].size());
    // The count is laid out by hand, low byte first.
    blocks[kRegionCountBlock] = {uint8_t(regionCount), uint8_t(regionCount >> 8), uint8_t(regionCount >> 16),
                                 uint8_t(regionCount >> 24)};
    blocks[kMilitaryBlock] = WritePool(AiMilitaryRecords, 20, [](KByteWriter& out, const AiMilitary& m) {
        out.WriteU8(m.kind);
        out.WriteBytes(m.bytes.data(), m.bytes.size());
        out.WriteU32(UnitRef(m.unit));
        out.WriteU32(AiRegionToSavedIndex(m.region));
    });
    for (uint32_t k = 0; k < kPlayers; ++k) {
        const std::vector<AiRegion>& regions = AiRegionArrays[kPlayers - 1 - k];
        std::vector<uint8_t>& block = blocks[kFirstRegionBlock + k];
        block.assign(regionCount * kRegionRecordBytes, 0);
        KByteWriter out(block.data(), block.size());
        for (uint32_t r = 0; r < regionCount && r < regions.size(); ++r)
            WriteRegion(out, regions[r]);
    }
    blocks[kGuardBlock] = WritePool(AiGuards, 32, [](KByteWriter& out, const AiGuard& g) {
        out.WriteU8(g.kind);
        out.WriteU8(g.lossCount);
        out.WriteBytes(g.spare.data(), g.spare.size());
        out.WriteU32(UnitRef(g.unit));
        out.WriteU16(g.unitType);
        for (int16_t v : {g.homeX, g.homeY, g.placeX, g.placeY})
            out.WriteU16(uint16_t(v));
        out.WriteBytes(g.spare2.data(), g.spare2.size());
        out.WriteU32(g.time);
    });
    blocks[kGuardHeadsBlock] = WriteHeads(AiGuardLists, GuardRef);
    blocks[kWorkerBlock] = WritePool(AiWorkers, 24, [](KByteWriter& out, const AiWorker& w) {
        for (uint8_t b : {w.kind, w.job, w.stalls, w.skip})
            out.WriteU8(b);
        out.WriteU32(w.lastActive);
        out.WriteU32(UnitRef(w.unit));
        out.WriteU32(TownRef(w.town));
    });
    blocks[kBuildingBlock] = WritePool(AiBuildings, 44, [](KByteWriter& out, const AiBuilding& b) {
        out.WriteU8(b.kind);
        out.WriteBytes(b.slotKinds.data(), b.slotKinds.size());
        out.WriteBytes(b.reserved.data(), b.reserved.size());
        out.WriteU32(UnitRef(b.unit));
        out.WriteU32(TownRef(b.town));
        for (uint32_t slot = 0; slot < kAiBuildingSlots; ++slot)
            out.WriteU32(SlotTargetRef(b.slotKinds[slot], b.slotTargets[slot]));
    });
    // Of a town's 460 bytes, 8 are links and 52 the fields before buildList, which leaves 400 for
    // the list. The two zeros stand in the places of pool references, which ReadTowns drops.
    blocks[kTownBlock] = WritePool(AiTowns, 460, [](KByteWriter& out, const AiTown& t) {
        out.WriteU32(0);
        out.WriteU32(Ref(AiWorkers, t.firstWorker));
        out.WriteU32(0);
        out.WriteU32(Ref(AiBuildings, t.firstBuilding));
        for (uint8_t b : {t.player, t.hasBuildings, t.workers, t.wantedWorkers, t.baseLocation, t.refresh,
                          t.attacked, t.reserved})
            out.WriteU8(b);
        out.WriteU16(uint16_t(t.x));
        out.WriteU16(uint16_t(t.y));
        for (const CUnit* u :
             {t.hall, t.repairer, t.mineralField, t.gasSlots[0], t.gasSlots[1], t.gasSlots[2]})
            out.WriteU32(UnitRef(u));
        for (uint32_t entry : t.buildList)
            out.WriteU32(entry);
    });
    blocks[kTownHeadsBlock] = WriteHeads(AiTownLists, TownRef);
    std::vector<uint8_t>& banker = blocks[kBankerBlock];
    // Saving uses the full form, so these blocks must be read back with a version of at least
    // kFullBankerVersion; a lower one expects the shorter records and fails on the size.
    banker.assign(AiBankerBlockBytes(kFullBankerVersion), 0);
    KByteWriter out(banker.data(), banker.size());
    for (const AiPlayer& p : AiPlayers)
        WritePlayer(out, p);
    WriteAiScriptThreadBlocks(blocks[kThreadBlock], blocks[kThreadListBlock]);
    blocks[kBaseLocationBlock] = WriteBaseLocations();
}

bool ReadAiBlocks(const AiBlocks& blocks, uint16_t version, std::string& error) {
    error.clear();
    Check check{error};
    if (blocks.size() != kBlockCount)
        return check.Fail("a block is missing");
    // Kept on the heap, since whole pools and tables in one object are a heavy load for the stack.
    auto staged = std::make_unique<Staged>();
    // The captain's blocks go first because the buildings' region targets are looked up in the
    // arrays it stages. The chain stops at the first reader that fails, with the live state still
    // untouched.
    if (!ReadCaptain(blocks, *staged, check) || !ReadGuards(blocks, *staged, check) ||
        !ReadTowns(blocks, *staged, check) || !ReadBanker(blocks, version, *staged, check) ||
        !ReadBaseLocations(blocks, *staged, check))
        return false;
    // The thread blocks check themselves whole and go in last of the checks.
    if (!ReadAiScriptThreadBlocks(blocks[kThreadBlock], blocks[kThreadListBlock], version, error))
        return false;
    Commit(*staged);
    return true;
}

bool SaveAi(FILE* file) {
    AiBlocks blocks;
    WriteAiBlocks(blocks);
    bool written = true;
    // The write stands to the left of the &&, so the blocks after a failed one are still written.
    // The result is false if one or more of them failed.
    for (const std::vector<uint8_t>& block : blocks)
        written = WriteCompressedBlock(block.data(), uint32_t(block.size()), file) != 0 && written;
    return written;
}

bool LoadAi(FILE* file, uint16_t version) {
    AiBlocks blocks(kBlockCount);
    uint32_t regionCount = 0;
    for (uint32_t b = 0; b < kBlockCount; ++b) {
        // regionCount is still 0 when the first block is sized and is filled in from that block,
        // in time for the region blocks. The version matters for the size of the banker block.
        blocks[b].assign(BlockBytes(b, regionCount, version), 0);
        if (!ReadCompressedBlock(blocks[b].data(), uint32_t(blocks[b].size()), file))
            return false;
        if (b == kRegionCountBlock) {
            KByteReader in(blocks[b].data(), 4);
            in.ReadU32(regionCount);
            // Refused here, ahead of the check in ReadRegions, because the next blocks are
            // allocated from this number. The limit of 2500 regions makes 2500 x 52 = 130000 bytes
            // a player.
            if (regionCount > kAiRegionSlots)
                return false;
        }
    }
    // The text of the fault ends here; the caller learns only whether loading worked.
    std::string error;
    return ReadAiBlocks(blocks, version, error);
}

// ---- The units' references and the saved game's section ----

namespace {

constexpr uint32_t kAiRecordKindShift = 16;
constexpr uint32_t kAiRecordIndexMask = 0xFFFF;

// The kind goes above the low 16 bits and the index into them: kind 2 with index 5 packs to
// 0x20005. An index has to fit in 16 bits, or it would run into the kind. Index 0 gives 0 whatever
// the kind.
uint32_t PackedRef(uint8_t kind, uint32_t index) {
    return index == 0 ? 0 : uint32_t(kind) << kAiRecordKindShift | index;
}

bool SaveComputerPlayers(FILE* file) {
    return SaveAi(file);
}

// The saved game's revision is the computer player's version of its blocks.
bool LoadComputerPlayers(FILE* file, uint32_t revision) {
    return LoadAi(file, uint16_t(revision));
}

} // namespace

uint32_t PackAiRecordRef(const AiUnitRecord* record) {
    if (!record)
        return 0;
    // The kind selects the pool whose numbering applies, so it must match the pool the record
    // lives in. A record of a kind not listed is saved as 0.
    switch (record->kind) {
        case kAiRecordGuard:
            return PackedRef(record->kind, AiGuards.IndexOf(record));
        case kAiRecordWorker:
            return PackedRef(record->kind, AiWorkers.IndexOf(record));
        case kAiRecordBuilding:
            return PackedRef(record->kind, AiBuildings.IndexOf(record));
        case kAiRecordMilitary:
            return PackedRef(record->kind, AiMilitaryRecords.IndexOf(record));
        default:
            return 0;
    }
}

// Gives a record's place in the live pool without looking at its contents. Commit fills those same
// places, so a reference unpacked before the pools are replaced still names the right record
// afterwards.
AiUnitRecord* UnpackAiRecordRef(uint32_t saved) {
    const uint32_t index = saved & kAiRecordIndexMask;
    switch (saved >> kAiRecordKindShift) {
        case kAiRecordGuard:
            return AiGuards.At(index);
        case kAiRecordWorker:
            return AiWorkers.At(index);
        case kAiRecordBuilding:
            return AiBuildings.At(index);
        case kAiRecordMilitary:
            return AiMilitaryRecords.At(index);
        default:
            return nullptr;
    }
}

namespace {

// The hooks set (`on`) or cleared.
void SetAiSavedGameHooks(bool on) {
    // Both hook sets start as a copy of the ones in use, and just the two computer player entries
    // of each are changed. Building them afresh would drop the hooks other modules have set.
    SavedGameHooks game = SavedGameHooksInUse();
    game.saveComputerPlayers = on ? SaveComputerPlayers : nullptr;
    game.loadComputerPlayers = on ? LoadComputerPlayers : nullptr;
    SetSavedGameHooks(game);
    UnitSaveHooks units = UnitSaveHooksInUse();
    units.aiRecordToSaved = on ? PackAiRecordRef : nullptr;
    units.aiRecordFromSaved = on ? UnpackAiRecordRef : nullptr;
    SetUnitSaveHooks(units);
}

} // namespace

void InstallAiSavedGame() {
    SetAiSavedGameHooks(true);
}

void RemoveAiSavedGame() {
    SetAiSavedGameHooks(false);
}
