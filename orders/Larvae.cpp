// Larva spawn points, sides and stray tests.
#include "orders/Larvae.h"

#include "objects/CSprite.h"
#include "objects/SpriteFlags.h"
#include "objects/SpriteLink.h"
#include "objects/UnitCreate.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "orders/BuildingPlacement.h"
#include "shell/appexi.h"

#include "host/HostAssert.h"

#include <array>

// Chooses where a building's new larva appears and ties the larva to one side of the building. A
// building keeps a traffic counter per side in its type data; MarkLarvaTraffic raises the one
// where a unit arrives, and FindLarvaSpawnPoint prefers low counters among points with creep and
// room. CreateBuildingLarva links the larva to its parent and stores the side in orderState, which
// the stray functions read back together with the parent's box. The count here is shared by all
// searches, so it has to be zeroed before each one.
int8_t NearbyLarvaCount = 0;

namespace {

// The counters are the i16 words at bytes 17..24 of the building's type data.
constexpr uint32_t kTrafficByte = 17;
constexpr int32_t kBeyondEdge = 10;
constexpr int32_t kRoomStep = 22;
constexpr uint32_t kWalkableOrCreep = 0x410000;
constexpr uint32_t kFootprint = 0x8000000;

struct ParentBox {
    int16_t left, top, right, bottom;
};

// The box follows the sprite's position and the type's extents, which may differ on opposite
// sides, so its middle need not be the building's position.
ParentBox BoxOf(const CUnit* building) {
    const UnitExtents e = UnitTypeExtentsOf(building->unitType);
    const int32_t x = SpriteX(*building), y = SpriteY(*building);
    return {int16_t(x - e.left), int16_t(y - e.up), int16_t(x + e.right), int16_t(y + e.down)};
}

// True only when clamping left the point unchanged, which means a larva fits inside the map there
// without being moved.
bool Clamped(MapPoint p, MapPoint& out) {
    out = ClampUnitPosition(kLarvaType, p);
    return out.x == p.x && out.y == p.y;
}

// A spot to try on one side, with the outward step to the second point that must also be open.
struct Candidate {
    uint8_t side;
    MapPoint point;
    MapPoint step;
};

} // namespace

int16_t LarvaSideTraffic(const CUnit* building, uint8_t side) {
    return int16_t(building->typeData.Word16(kTrafficByte + 2u * side));
}

void SetLarvaSideTraffic(CUnit* building, uint8_t side, int16_t value) {
    building->typeData.SetWord16(kTrafficByte + 2u * side, uint16_t(value));
}

uint32_t IsCountedLarva(CUnit* candidate, void* building) {
    // Hidden larvae and those of other parents are passed over without touching the count.
    if (candidate->unitType != kLarvaType || !candidate->sprite ||
        (SpriteFlags(candidate->sprite) & kSpriteHidden) || candidate->linkedUnit != building)
        return 0;
    ++NearbyLarvaCount;
    return NearbyLarvaCount > 2 ? 1 : 0;
}

bool LarvaPointUsable(MapPoint point, int32_t dx, int32_t dy) {
    MapPoint p;
    if (!Clamped(point, p) || !TileHasCreep(p))
        return false;
    MapPoint q;
    if (!Clamped({p.x + dx, p.y + dy}, q))
        return false;
    return TileHasFlags(q, kWalkableOrCreep, kFootprint);
}

// The tests run left, top, right, so a larva off the upper left corner belongs to the left side.
// The comparisons are strict: one on an edge or inside the box falls through to the bottom.
void SetLarvaSide(CUnit* larva) {
    const ParentBox b = BoxOf(larva->linkedUnit);
    const int16_t lx = SpriteX(*larva), ly = SpriteY(*larva);
    if (lx < b.left)
        larva->orderState = kLarvaLeft;
    else if (ly < b.top)
        larva->orderState = kLarvaTop;
    else if (lx > b.right)
        larva->orderState = kLarvaRight;
    else
        larva->orderState = kLarvaBottom;
}

bool FindLarvaSpawnPoint(const CUnit* building, MapPoint& point) {
    const ParentBox b = BoxOf(building);
    const UnitExtents e = UnitTypeExtentsOf(building->unitType);
    const int32_t x = SpriteX(*building), y = SpriteY(*building);
    const int32_t bottomY = b.bottom + kBeyondEdge, leftX = b.left - kBeyondEdge;
    const int32_t rightX = b.right + kBeyondEdge, topY = b.top - kBeyondEdge;
    const int16_t halfW = int16_t((e.left + e.right + 1) / 2), halfH = int16_t((e.up + e.down + 1) / 2);
    const std::array<Candidate, 4> middles = {{
        {kLarvaBottom, {x, bottomY}, {0, kRoomStep}},
        {kLarvaLeft, {leftX, y}, {-kRoomStep, 0}},
        {kLarvaRight, {rightX, y}, {kRoomStep, 0}},
        {kLarvaTop, {x, topY}, {0, -kRoomStep}},
    }};
    // MarkLarvaTraffic sets counters to 30, well below 101, so even a side just marked can be
    // chosen when no other is usable.
    int32_t best = 101;
    bool written = false;
    // First pass: the middle of each side whose counter is below the best so far.
    for (const Candidate& c : middles) {
        const int16_t traffic = LarvaSideTraffic(building, c.side);
        // Ties keep the earlier side, in the order bottom, left, right, top. With the bottom at 30
        // and the rest at 0, and all points usable, the bottom is taken first, the left replaces
        // it, and the right and top no longer beat 0.
        if (traffic >= best || !LarvaPointUsable(c.point, c.step.x, c.step.y))
            continue;
        point = c.point;
        best = traffic;
        written = true;
        if (c.side == kLarvaTop)
            return true;
    }
    if (written)
        return true;
    // Second pass: two points a side, the negative offset first; the bottom
    // whatever its counter.
    for (const Candidate& c : middles) {
        const int16_t traffic = LarvaSideTraffic(building, c.side);
        // The second pass starts only when the first wrote nothing, so best is still 101 here.
        if (c.side != kLarvaBottom && traffic >= best)
            continue;
        const bool horizontal = c.side == kLarvaBottom || c.side == kLarvaTop;
        // The counter is tested once per side, so both offsets get a try. When both are usable the
        // positive one overwrites the negative, except at the top, which returns with its first
        // usable point.
        for (const int32_t sign : {-1, 1}) {
            const MapPoint p =
                horizontal ? MapPoint{x + sign * halfW, c.point.y} : MapPoint{c.point.x, y + sign * halfH};
            if (!LarvaPointUsable(p, c.step.x, c.step.y))
                continue;
            point = p;
            best = traffic;
            written = true;
            if (c.side == kLarvaTop)
                return true;
        }
    }
    // On false the caller's point has not been written.
    return written;
}

CUnit* CreateBuildingLarva(CUnit* building, MapPoint point) {
    KAVEL_ASSERT(building);
    CUnit* larva = CreateUnit(kLarvaType, int16_t(point.x), int16_t(point.y), building->owner);
    if (!larva)
        return nullptr;
    InitNewUnitState(larva);
    AddUnitToGame(larva);
    // The parent must be set before SetLarvaSide, which measures the larva against the parent's
    // box.
    larva->linkedUnit = building;
    SetLarvaSide(larva);
    if (building->aiRecord)
        CallService(&UnitServices::aiAddToMakersTown, larva, building);
    return larva;
}

// Counters fall before the new mark is set, so the arrival side ends at exactly 30. With the
// bottom at 30, an arrival on the left leaves the bottom at 29 and the left at 30; a mark takes 30
// arrivals elsewhere to wear off.
void MarkLarvaTraffic(CUnit* building, const CUnit* unit) {
    for (uint8_t side = 0; side < 4; ++side) {
        const int16_t t = LarvaSideTraffic(building, side);
        if (t != 0)
            SetLarvaSideTraffic(building, side, int16_t(t - 1));
    }
    const ParentBox b = BoxOf(building);
    const int16_t ux = SpriteX(*unit), uy = SpriteY(*unit);
    // Top and bottom are tested first here, unlike in SetLarvaSide, so a unit off the upper left
    // corner counts for the top. A unit inside the box counts for the right.
    uint8_t side = kLarvaLeft;
    if (uy < b.top)
        side = kLarvaTop;
    else if (uy > b.bottom)
        side = kLarvaBottom;
    else if (ux >= b.left)
        side = kLarvaRight;
    SetLarvaSideTraffic(building, side, kLarvaTrafficMark);
}

bool ChkLarvaStray(const CUnit* larva, int32_t x, int32_t y) {
    const CUnit* parent = larva->linkedUnit;
    // Without a parent there is no box to measure, so the larva counts as stray and its order
    // state is not looked at.
    if (!parent)
        return true;
    const ParentBox b = BoxOf(parent);
    // Only the axis of the larva's own side is compared, and a point exactly on the edge passes:
    // with the left edge at 100, x = 100 gives true and 101 gives false.
    switch (larva->orderState) {
        case kLarvaLeft:
            return uint32_t(x) <= uint16_t(b.left);
        case kLarvaTop:
            return uint32_t(y) <= uint16_t(b.top);
        case kLarvaRight:
            return uint32_t(x) >= uint16_t(b.right);
        case kLarvaBottom:
            return uint32_t(y) >= uint16_t(b.bottom);
        default:
            FatalError("ChkLarvaStray: 1");
    }
}

void GetLarvaStrayPoint(const CUnit* larva, int32_t& x, int32_t& y) {
    const CUnit* parent = larva->linkedUnit;
    // Without a parent x and y keep the caller's values, so they should be set before the call.
    if (!parent)
        return;
    const ParentBox b = BoxOf(parent);
    const int32_t px = SpriteX(*parent), py = SpriteY(*parent);
    // These are the same four points that the first pass of FindLarvaSpawnPoint tries, but neither
    // creep nor room is checked here.
    switch (larva->orderState) {
        case kLarvaLeft:
            x = b.left - kBeyondEdge, y = py;
            return;
        case kLarvaTop:
            x = px, y = b.top - kBeyondEdge;
            return;
        case kLarvaRight:
            x = b.right + kBeyondEdge, y = py;
            return;
        case kLarvaBottom:
            x = px, y = b.bottom + kBeyondEdge;
            return;
        default:
            FatalError("ChkLarvaStray: 2");
    }
}

bool LarvaSideIsValid(const CUnit* unit) {
    // Under other orders the order state is not a side, so it is not judged. Under these two, a
    // value above 3 would end in the FatalError of the stray functions once the larva has a
    // parent.
    const bool wandering = unit->orderId == kLarvaWanderOrder || unit->orderId == kLarvaWanderOrder2;
    return unit->unitType != kLarvaType || !wandering || unit->orderState <= kLarvaBottom;
}
