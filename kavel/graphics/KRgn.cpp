// Rectangle regions. Every combination appends or splits "sources" (the
// rectangles combined in, with their parameters); the disjoint output
// rectangles are rebuilt from the sources only when a query finds the region
// changed, so any number of combinations between two queries costs one
// rebuild.
#include "kavel/graphics/KRgn.h"
#include "host/HostThread.h"
#include "kavel/core/KCore.h"
#include "kavel/core/KErr.h"
#include "kavel/graphics/TKHashObjectChunk.h"

#include <algorithm>
#include <cfloat>

namespace {

// The low two bits live only during one combination: SplitPiece sets them, ShouldDelete reads them
// and FilterAndCompact clears them. A bit left over would make the next SplitPiece skip an old
// source as if it were part of the new rectangle.
constexpr uint32_t kPieceOfNew = 0x01;
constexpr uint32_t kInBoth = 0x02;
// Stays on a source for good, through splits too. Rebuild skips such sources, so they carry a
// parameter without adding area.
constexpr uint32_t kParamOnly = 0x10000;
constexpr uint32_t kDeletedSequence = 0xFFFFFFFF;
// Marks a dead entry without moving its neighbours. It fails IsNonEmpty, overlaps no finite
// rectangle and, with the largest finite bottom, sorts behind the live rectangles.
constexpr RECTF kEmptyMarker = {FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX};

struct _SOURCE {
    RECTF rect;
    uint32_t param;
    uint32_t sequence;
    uint32_t flags;
};

struct _FOUNDPARAM {
    uint32_t param;
    uint32_t sequence;
};

// The sources are the truth and rects is a cache derived from them, current only while dirty is 0.
// The sequence numbers the rectangles combined in, and split parts keep the number of their
// source.
struct RGN : THashObjectHeader {
    TKGrowArray<_SOURCE, 8> sources;
    TKGrowArray<RECTF, 15> rects;
    TKGrowArray<_FOUNDPARAM, 15> found;
    RECTF bounds;
    uint32_t sequence;
    uint32_t dirty;
};

// Guards the table and all region contents. KRgnGetRects holds it while calling KRgnGetRectsf,
// which takes it again, so the lock must allow re-entry by the same thread.
host::Lock gRegionLock;
TKHashObjectChunk<RGN> gRegions;

// A NaN edge fails the comparison, so such a rectangle counts as empty.
bool IsNonEmpty(const RECTF& r) {
    return r.left < r.right && r.top < r.bottom;
}

// Shared edges do not overlap: {0,0,10,10} and {10,0,20,10} give false. A zero-width rectangle
// strictly inside another gives true, so callers test IsNonEmpty first.
bool Overlap(const RECTF& a, const RECTF& b) {
    return !(a.left >= b.right || a.top >= b.bottom || a.right <= b.left || a.bottom <= b.top);
}

// Exact float comparison is enough because cutting and joining only copy edges or pick them with
// min and max; no edge is ever computed.
bool Equal(const RECTF& a, const RECTF& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool IsMarker(const RECTF& r) {
    return Equal(r, kEmptyMarker);
}

void MarkChanged(RGN& region) {
    region.dirty = 1;
    region.bounds = kEmptyMarker;
}

// Only the counts drop to 0; the arrays are not released. Dirty can be 0 because an empty output
// list already matches an empty source list.
void ResetRegion(RGN& region) {
    region.sources.count = 0;
    region.rects.count = 0;
    region.found.count = 0;
    region.bounds = kEmptyMarker;
    region.sequence = 0;
    region.dirty = 0;
}

// Overwrites in place instead of removing, so indices held by running SplitPiece loops stay valid;
// FilterAndCompact closes the gaps later.
void DeleteSource(_SOURCE& s) {
    s = _SOURCE{kEmptyMarker, 0, kDeletedSequence, 0};
}

// Splits `piece` (a part of the rectangle being combined) against the
// sources from index `from` on. Each source it overlaps is cut into the part
// inside the piece (marked as lying in both) and the parts outside; the piece
// is cut likewise, and its parts go on against the later sources. Parts of
// the new rectangle itself (bit 0) are never visited, but the parts of an old
// source that a sibling piece has cut are: another piece of the rectangle may
// overlap them too, and must mark them, or AND, XOR and DIFF lose area when a
// rectangle overlaps several sources.
void SplitPiece(RGN& region, RECTF piece, bool overlapped, uint32_t from, uint32_t param, uint32_t sequence) {
    // The count is read anew on each turn, so source parts pushed by sibling pieces are visited as
    // well.
    for (uint32_t i = from; i < region.sources.count; ++i) {
        _SOURCE& s = region.sources.items[i];
        if ((s.flags & kPieceOfNew) || !Overlap(s.rect, piece))
            continue;
        // An exact match needs no cut. The piece goes on whole, since later sources may overlap it
        // too.
        if (Equal(s.rect, piece)) {
            s.flags |= kInBoth;
            overlapped = true;
            continue;
        }
        // A copy, not a reference: the pushes below may reallocate the array and leave s dangling.
        const _SOURCE old = s;
        const RECTF& S = old.rect;
        const RECTF& P = piece;
        const RECTF& upper = (P.top <= S.top) ? P : S;
        const RECTF& lower = (P.bottom >= S.bottom) ? P : S;
        const float innerTop = std::max(P.top, S.top);
        const float innerBottom = std::min(P.bottom, S.bottom);
        // Top band, bottom band, left strip, right strip, shared centre. Source {0,0,10,10} and
        // piece {5,5,15,15} give {0,0,10,5}, {5,10,15,15}, {0,5,5,10}, {10,5,15,10} and
        // {5,5,10,10}. Aligned edges give empty parts, which are skipped.
        const RECTF parts[5] = {
            {upper.left, upper.top, upper.right, (&upper == &P) ? S.top : P.top},
            {lower.left, (&lower == &P) ? S.bottom : P.bottom, lower.right, lower.bottom},
            {std::min(P.left, S.left), innerTop, std::max(P.left, S.left), innerBottom},
            {std::min(P.right, S.right), innerTop, std::max(P.right, S.right), innerBottom},
            {std::max(P.left, S.left), innerTop, std::min(P.right, S.right), innerBottom},
        };
        for (const RECTF& part : parts) {
            if (!IsNonEmpty(part))
                continue;
            // Each part lies wholly inside or wholly outside the piece, and likewise the source,
            // so an overlap test is enough to tell whose it is. The centre belongs to both and is
            // stored twice, once for each.
            const bool inPiece = Overlap(part, P);
            if (inPiece)
                SplitPiece(region, part, overlapped || Overlap(part, S), i + 1, param, sequence);
            if (Overlap(part, S)) {
                const uint32_t flags =
                    (inPiece ? kInBoth : 0u) | (old.flags & ~uint32_t(kPieceOfNew | kInBoth));
                region.sources.Push(_SOURCE{part, old.param, old.sequence, flags}, "_SOURCE");
            }
        }
        // Indexed afresh because the array may have moved. The source's area now lives on in its
        // pushed parts.
        DeleteSource(region.sources.items[i]);
        return;
    }
    // Reached only when no remaining source cuts the piece. Its in-both bit records whether an old
    // source covered it anywhere along the way.
    region.sources.Push(_SOURCE{piece, param, sequence, overlapped ? kPieceOfNew | kInBoth : kPieceOfNew},
                        "_SOURCE");
}

// For source {0,0,10,10} and new {5,5,15,15}: AND keeps both copies of {5,5,10,10}, XOR keeps the
// four outer parts, and DIFF keeps {0,0,10,5} and {0,5,5,10}. Any other mode drops just the new
// pieces, so the old area stays, though cut.
bool ShouldDelete(uint32_t mode, uint32_t flags) {
    switch (mode) {
        case KRGN_AND:
            return !(flags & kInBoth);
        case KRGN_XOR:
            return flags & kInBoth;
        case KRGN_DIFF:
            return flags & (kPieceOfNew | kInBoth);
        default:
            return flags & kPieceOfNew;
    }
}

void FilterAndCompact(RGN& region, uint32_t mode) {
    for (uint32_t i = 0; i < region.sources.count; ++i) {
        _SOURCE& s = region.sources.items[i];
        if (ShouldDelete(mode, s.flags))
            DeleteSource(s);
        s.flags &= ~uint32_t(kPieceOfNew | kInBoth); // a parameter-only source stays one
    }
    for (uint32_t i = 0; i < region.sources.count;) {
        if (!IsMarker(region.sources.items[i].rect)) {
            ++i;
            continue;
        }
        // The last entry fills the gap and i stays put, because the moved entry may be a marker
        // itself. Source order is therefore not kept.
        region.sources.items[i] = region.sources.items[region.sources.count - 1];
        --region.sources.count;
    }
}

void Combine(RGN& region, const RECTF& rect, uint32_t param, uint32_t mode) {
    // These modes append without cutting. Sources may overlap from then on; InsertDisjoint sorts
    // that out at the next rebuild.
    if (mode == KRGN_OR || mode == KRGN_PARAM_ONLY) {
        if (IsNonEmpty(rect)) {
            region.sources.Push(
                _SOURCE{rect, param, region.sequence + 1, mode == KRGN_PARAM_ONLY ? kParamOnly : 0u},
                "_SOURCE");
            ++region.sequence;
        }
        return;
    }
    if (IsNonEmpty(rect)) {
        ++region.sequence;
        SplitPiece(region, rect, false, 0, param, region.sequence);
    }
    // Runs for an empty rectangle too: with nothing marked as in both, AND then empties the
    // region, while XOR and DIFF leave it as it was.
    FilterAndCompact(region, mode);
}

// Inserts `r` minus the rectangles [from, end) present when its insertion began.
void InsertDisjoint(RGN& region, RECTF r, uint32_t from, uint32_t end) {
    // Parts go on from i + 1, as the earlier rectangles did not touch r. Entries from end on are
    // pieces of the same rectangle and already disjoint from it.
    for (uint32_t i = from; i < end; ++i) {
        const RECTF R = region.rects.items[i];
        if (!Overlap(R, r))
            continue;
        const float top = std::max(r.top, R.top);
        const float bottom = std::min(r.bottom, R.bottom);
        // With R {0,0,10,10} and r {5,5,15,15}, only {5,10,15,15} and {10,5,15,10} are non-empty.
        // When R covers r, all four are empty and nothing is added.
        const RECTF parts[4] = {{r.left, r.top, r.right, R.top},
                                {r.left, R.bottom, r.right, r.bottom},
                                {r.left, top, R.left, bottom},
                                {R.right, top, r.right, bottom}};
        for (const RECTF& part : parts)
            if (IsNonEmpty(part))
                InsertDisjoint(region, part, i + 1, end);
        return;
    }
    region.rects.Push(r, "RECTF");
}

void PushIfNonEmpty(RGN& region, const RECTF& r) {
    if (IsNonEmpty(r))
        region.rects.Push(r, "RECTF");
}

// Joins rectangles that share an edge; rectangles side by side with rows in
// common are recut into bands so that later passes can join them.
void MergeRects(RGN& region) {
    // The live count lets the loop reach bands appended below. Joined or recut entries become
    // markers, so indices hold until Rebuild trims them.
    for (uint32_t j = 1; j < region.rects.count; ++j) {
        for (uint32_t l = 0; l < j; ++l) {
            RECTF J = region.rects.items[j];
            const RECTF L = region.rects.items[l];
            if (J.left == L.left && J.right == L.right && (J.top == L.bottom || L.top == J.bottom)) {
                J.top = std::min(J.top, L.top);
                J.bottom = std::max(J.bottom, L.bottom);
                region.rects.items[j] = J;
                region.rects.items[l] = kEmptyMarker;
                break;
            }
            if (J.left == L.right || L.left == J.right) {
                if (J.top == L.top && J.bottom == L.bottom) {
                    J.left = std::min(J.left, L.left);
                    J.right = std::max(J.right, L.right);
                    region.rects.items[j] = J;
                    region.rects.items[l] = kEmptyMarker;
                    break;
                }
                // J {10,5,20,15} and L {0,0,10,10} become {0,0,10,5}, {10,10,20,15} and the
                // full-width band {0,5,20,10}; the other two bands are empty.
                if (L.bottom > J.top && J.bottom > L.top) {
                    region.rects.items[j] = kEmptyMarker;
                    region.rects.items[l] = kEmptyMarker;
                    PushIfNonEmpty(region, {J.left, J.top, J.right, L.top});
                    PushIfNonEmpty(region, {L.left, L.top, L.right, J.top});
                    PushIfNonEmpty(region, {J.left, L.bottom, J.right, J.bottom});
                    PushIfNonEmpty(region, {L.left, J.bottom, L.right, L.bottom});
                    PushIfNonEmpty(region, {std::min(J.left, L.left), std::max(J.top, L.top),
                                            std::max(J.right, L.right), std::min(J.bottom, L.bottom)});
                    break;
                }
            }
        }
    }
}

void Rebuild(RGN& region) {
    region.rects.count = 0;
    for (uint32_t i = 0; i < region.sources.count; ++i) {
        const _SOURCE& s = region.sources.items[i];
        if (!(s.flags & kParamOnly))
            InsertDisjoint(region, s.rect, 0, region.rects.count);
    }
    MergeRects(region);
    // Orders by bottom edge, then left, which also gathers the markers at the end for the loop
    // below to cut off.
    std::stable_sort(region.rects.items, region.rects.items + region.rects.count,
                     [](const RECTF& a, const RECTF& b) {
                         if (a.bottom != b.bottom)
                             return a.bottom < b.bottom;
                         return a.left < b.left;
                     });
    while (region.rects.count && !IsNonEmpty(region.rects.items[region.rects.count - 1]))
        --region.rects.count;
    region.dirty = 0;
}

// For bad arguments only. An unknown nonzero handle is no error here: the functions return 1 and
// do nothing or report no rectangles.
uint32_t Fail() {
    KErrSetLastError(KERR_INVALID_PARAMETER);
    return 0;
}

void ReleaseBuffers(RGN& region) {
    region.sources.Release();
    region.rects.Release();
    region.found.Release();
}

// The region table takes its place in the library's teardown order.
[[maybe_unused]] const bool kRegistered = [] {
    KCoreRegisterModule(KCoreModule::Regions, {nullptr, nullptr, KRgnDestroy, nullptr});
    return true;
}();

} // namespace

uint32_t KRgnCreate(uint32_t* handle, uint32_t reserved) {
    if (!handle || reserved)
        return Fail();
    *handle = 0;
    host::LockGuard guard(gRegionLock);
    RGN* region = gRegions.Insert(gRegions.NewHandle());
    ResetRegion(*region);
    *handle = region->key;
    return 1;
}

uint32_t KRgnDelete(uint32_t handle) {
    if (!handle)
        return Fail();
    host::LockGuard guard(gRegionLock);
    gRegions.Remove(handle);
    return 1;
}

uint32_t KRgnClear(uint32_t handle) {
    if (!handle)
        return Fail();
    host::LockGuard guard(gRegionLock);
    if (RGN* region = gRegions.Find(handle))
        ResetRegion(*region);
    return 1;
}

uint32_t KRgnDuplicate(uint32_t source, uint32_t* handle, uint32_t reserved) {
    if (!handle || reserved || !source)
        return Fail();
    *handle = 0;
    host::LockGuard guard(gRegionLock);
    const RGN* from = gRegions.Find(source);
    // Success with the new handle left at 0, so callers must check the handle as well as the
    // return value.
    if (!from)
        return 1;
    const uint32_t key = gRegions.NewHandle();
    RGN* copy = gRegions.Insert(key);
    from = gRegions.Find(source); // the insert may have rehashed, never moved records
    copy->sources.CopyFrom(from->sources, "_SOURCE");
    copy->rects.CopyFrom(from->rects, "RECTF");
    copy->found.CopyFrom(from->found, "_FOUNDPARAM");
    copy->bounds = from->bounds;
    copy->sequence = from->sequence;
    // A pending rebuild is copied along, so the duplicate does its own at its first query.
    copy->dirty = from->dirty;
    *handle = key;
    return 1;
}

uint32_t KRgnCombineRectf(uint32_t handle, const RECTF* rect, uint32_t param, uint32_t mode) {
    // The range test relies on KRGN_AND being the lowest mode value and KRGN_PARAM_ONLY the
    // highest.
    if (!rect || mode < KRGN_AND || mode > KRGN_PARAM_ONLY || !handle)
        return Fail();
    host::LockGuard guard(gRegionLock);
    RGN* region = gRegions.Find(handle);
    if (!region)
        return 1;
    Combine(*region, *rect, param, mode);
    MarkChanged(*region);
    return 1;
}

uint32_t KRgnCombineRect(uint32_t handle, const RECT* rect, uint32_t param, uint32_t mode) {
    if (!rect)
        return Fail();
    // Floats hold whole numbers exactly up to 16777216; 16777217 would become 16777216.
    const RECTF f = {float(rect->left), float(rect->top), float(rect->right), float(rect->bottom)};
    return KRgnCombineRectf(handle, &f, param, mode);
}

uint32_t KRgnAddRect(const RECT* rect, const uint32_t* handle, uint32_t param) {
    if (!rect || !handle || !*handle)
        return Fail();
    const RECTF f = {float(rect->left), float(rect->top), float(rect->right), float(rect->bottom)};
    host::LockGuard guard(gRegionLock);
    RGN* region = gRegions.Find(*handle);
    if (!region)
        return 1;
    if (IsNonEmpty(f))
        Combine(*region, f, param, KRGN_OR);
    MarkChanged(*region);
    return 1;
}

uint32_t KRgnGetRectsf(uint32_t handle, uint32_t* count, RECTF* rects) {
    if (!count || !handle)
        return Fail();
    host::LockGuard guard(gRegionLock);
    RGN* region = gRegions.Find(handle);
    if (!region) {
        *count = 0;
        return 1;
    }
    // The deferred rebuild happens here, so even a query writes to the region and needs the lock.
    if (region->dirty)
        Rebuild(*region);
    if (!rects) {
        *count = region->rects.count;
        return 1;
    }
    // Count is the capacity on entry and the number written on return. Room for 4 of 6 rectangles
    // yields the first 4 in sorted order, and still 1.
    const uint32_t n = std::min(*count, region->rects.count);
    std::copy(region->rects.items, region->rects.items + n, rects);
    *count = n;
    return 1;
}

uint32_t KRgnGetRects(uint32_t handle, uint32_t* count, RECT* rects) {
    if (!rects)
        return KRgnGetRectsf(handle, count, nullptr);
    if (!count)
        return Fail();
    // Read in slices so no float buffer of unbounded size is needed.
    host::LockGuard guard(gRegionLock);
    uint32_t total = 0;
    // This call also rebuilds a changed region, so the items read below are current; the lock held
    // throughout keeps them so.
    if (!KRgnGetRectsf(handle, &total, nullptr))
        return 0;
    const uint32_t wanted = std::min(*count, total);
    // Null for an unknown handle, but then total is 0 and the loop never touches it.
    RGN* region = gRegions.Find(handle);
    for (uint32_t i = 0; i < wanted; ++i) {
        const RECTF& f = region->rects.items[i];
        // The casts cut toward zero: 2.7 becomes 2 and -2.7 becomes -2.
        rects[i] = RECT{int32_t(f.left), int32_t(f.top), int32_t(f.right), int32_t(f.bottom)};
    }
    *count = wanted;
    return 1;
}

uint32_t KRgnCreateVideoRegions(uint32_t* first, uint32_t* second) {
    return KRgnCreate(first, 0) && KRgnCreate(second, 0);
}

// Both pointers must be valid. Handles already 0 are refused by KRgnDelete, which merely sets the
// last error.
void KRgnDeleteVideoRegions(uint32_t* first, uint32_t* second) {
    KRgnDelete(*second);
    KRgnDelete(*first);
    *second = 0;
    *first = 0;
}

void KRgnInitialize() {}

uint32_t KRgnDestroy() {
    host::LockGuard guard(gRegionLock);
    // Remove in KRgnDelete is given no callback; here each region the table passes in has its
    // three arrays released.
    gRegions.Destroy([](RGN& region) { ReleaseBuffers(region); });
    return 1;
}
