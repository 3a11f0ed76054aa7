// Picking units and selecting them with the mouse.
#include "ingame/MousePick.h"

#include "host/HostWindow.h"
#include "ingame/ControlGroups.h"
#include "ingame/Selection.h"
#include "objects/CThingy.h"
#include "objects/CSprite.h"
#include "draw/DrawOrder.h"
#include "objects/SoundHooks.h"
#include "draw/SpriteDraw.h"
#include "objects/SpriteLink.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "pathing/Contours.h"
#include "pathing/UnitFinder.h"
#include "draw/MapView.h"
#include "shell/window.h"
#include "state/MatchShared.h"

#include <algorithm>
#include <array>

namespace {

// Turns a click or a drag box into a new selection. The units come from the unit finder, either as
// the one PickUnitFromList chooses or as a list that FilterSelectable cuts down to what may be
// selected together; the held keys then decide whether they replace, join or leave the current
// selection. Changes are made on a copy of CurrentSelection, packed from the front with null
// behind. SelectUnitsWithSpeech takes the finished list, while a Shift removal goes through
// SetSelection and SendCurrentSelection.
constexpr uint32_t kUnitCloakBits = 0x300;
constexpr uint32_t kUnitBurrowBit = 0x10;
constexpr int32_t kScreenMapWidth = 640;
constexpr int32_t kScreenMapHeight = 400;

using List = std::array<CUnit*, kSelectionSlots>;

// Of a linked pair, the half whose type carries kTypeSubunit gives way to its partner, so that
// either half leads to the same unit. Null comes back as null.
CUnit* StandInOf(CUnit* unit) {
    if (unit && (UnitTypeFlags[unit->unitType] & kTypeSubunit) && unit->subunit)
        return unit->subunit;
    return unit;
}

bool IsPointOnUnit(const CUnit* unit, int32_t x, int32_t y) {
    return unit && unit->sprite && SpriteHitTest(*unit->sprite, x, y);
}

// `unit` must not be null: the first test allows for it, the second reads its subunit directly.
bool PointHitsUnitOrTurret(const CUnit* unit, int32_t x, int32_t y) {
    return IsPointOnUnit(unit, x, y) || (unit->subunit && IsPointOnUnit(unit->subunit, x, y));
}

// The table holds two numbers per type: type 3 uses entries 6 and 7, and a box of 64 by 32 gives
// 2048.
uint32_t FootprintArea(const CUnit* unit) {
    return uint32_t(UnitTypePlacementBox[2 * unit->unitType]) * UnitTypePlacementBox[2 * unit->unitType + 1];
}

bool IsSelected(const CUnit* unit) {
    return unit->sprite && (unit->sprite->spriteFlags & kSpriteSelected);
}

bool IsLocalJoinable(const CUnit* unit) {
    return CanJoinGroupSelection(unit) && !ReplayPlayback && unit->owner == LocalPlayerId;
}

// Own units agree with the anchor of a same-type selection in these bits.
bool AgreesWithAnchor(const CUnit* unit, const CUnit* anchor) {
    if (unit->owner != anchor->owner || unit->unitType != anchor->unitType)
        return false;
    const uint32_t differ = unit->statusFlags ^ anchor->statusFlags;
    if (differ & (kUnitBurrowBit | kUnitHallucination))
        return false;
    // A difference in cloaking is overlooked for units that pass HasStatus800Not10.
    return HasStatus800Not10(unit) || !(differ & kUnitCloaked);
}

// Stops at the first null, so a list with a gap would count short.
uint32_t Count(const CUnit* const* list) {
    uint32_t n = 0;
    while (n < kSelectionSlots && list[n])
        ++n;
    return n;
}

bool Contains(CUnit* const* list, uint32_t n, const CUnit* unit) {
    return std::find(list, list + n, unit) != list + n;
}

void PlaySelectSpeech(CUnit* unit) {
    if (SoundHooksInUse().unitSelectSpeech)
        SoundHooksInUse().unitSelectSpeech(unit);
}

// One selected producer of the acting player shows where its units go.
void ShowOwnRallyMarker(const CUnit* unit) {
    if (unit && unit->owner == ActivePlayerId && HasRallyPoint(unit))
        ShowRallyMarker(unit);
}

// Alt with a single unit: its newest recent group comes back instead.
void FinishMouseSelection(CUnit** list, uint32_t n) {
    if (n == 1 && AltHeld() && RecallGroupOfUnit(UnitToId(list[0])))
        return;
    SelectUnitsWithSpeech(n, list, true, true);
}

TRECT16 ScreenRect() {
    // With the view at 1000, 500 the rectangle is 1000, 500, 1640, 900.
    return {int16_t(ViewX), int16_t(ViewY), int16_t(ViewX + kScreenMapWidth),
            int16_t(ViewY + kScreenMapHeight)};
}

uint32_t FilterScreen(CUnit** out, CUnit* anchor) {
    FinderList found(FindUnitsInRect(ScreenRect()));
    return found.Opened() ? FilterSelectable(found.begin(), out, anchor) : 0;
}

void SelectSameType(CUnit* unit) {
    List picked{};
    if (!ShiftHeld()) {
        const uint32_t n = FilterScreen(picked.data(), unit);
        if (n != 0)
            FinishMouseSelection(picked.data(), n);
        return;
    }
    List current = CurrentSelection;
    const uint32_t n = FilterScreen(picked.data(), unit);
    if (n == 0)
        return;
    // The clicked unit is the anchor, so filling up the list does not push it out again.
    FinishMouseSelection(current.data(), MergeIntoSelectionList(current.data(), picked.data(), n, unit));
}

// Shift on a selected unit takes it out (no speech); on another unit adds it.
void ToggleWithShift(CUnit* unit) {
    List copy = CurrentSelection;
    const uint32_t m = Count(copy.data());
    if (IsSelected(unit)) {
        const uint32_t slot = unit->sprite->selectionIndex;
        // Only when the slot the sprite records really holds the unit.
        if (slot >= m || copy[slot] != unit)
            return;
        // With four units and slot 1, entries 2 and 3 move down to 1 and 2 and entry 3 becomes
        // null, which keeps the list packed.
        std::copy(copy.begin() + slot + 1, copy.begin() + m, copy.begin() + slot);
        copy[m - 1] = nullptr;
        if (m - 1 == 1 && AltHeld() && RecallGroupOfUnit(UnitToId(copy[0])))
            return;
        SetSelection(copy.data(), m - 1);
        SendCurrentSelection();
        return;
    }
    // Adding needs own, joinable units on both sides, so a selection led by a foreign unit stays
    // as it is. copy[0] is not null because SelectAtPoint calls this with something selected.
    if (m < kSelectionSlots && CanJoinGroupSelection(copy[0]) && IsLocalPlayerUnit(copy[0]) &&
        CanJoinGroupSelection(unit) && IsLocalPlayerUnit(unit)) {
        copy[m] = unit;
        FinishMouseSelection(copy.data(), m + 1);
    }
}

SpriteBox ClickBoxOf(const CSprite* sprite) {
    SpriteClickBox box{};
    if (!sprite || !GetSpriteClickBox(*sprite, box))
        return {};
    // The +1 turns the last column and row into edges just past the box: 10 to 19 becomes 10 to
    // 20, ten wide.
    return {box.left, box.top, box.right + 1, box.bottom + 1};
}

} // namespace

void InstallSpriteClickBox() {
    SpriteOps sprites = Sprites();
    sprites.clickBox = ClickBoxOf;
    SetSpriteOps(sprites);
}

bool ShiftHeld() {
    return KeyStates[host::kVkShift] != 0;
}

bool CtrlHeld() {
    return KeyStates[host::kVkControl] != 0;
}

bool AltHeld() {
    return KeyStates[host::kVkMenu] != 0;
}

bool IsUnselectableType(uint16_t type) {
    switch (type) {
        case 14:
        case 85:
        case 105:
        case 202:
        case 205:
        case 206:
        case 207:
        case 208:
            return true;
        default:
            return false;
    }
}

bool IsUnitVisibleLocally(const CUnit* unit) {
    if (!unit->sprite)
        return false;
    const LocalSight sight = CurrentLocalSight();
    if (sight.replay && sight.showAll)
        return true;
    const uint32_t mask = sight.replay ? sight.mask : LocalVisionMask;
    if (!(unit->sprite->visibility & mask))
        return false;
    // With mask 4, a sprite visibility of 6 passes the test above, but a cloaked unit whose
    // visibilityMask is 2 stays hidden.
    return !(unit->statusFlags & kUnitCloakBits) || (unit->visibilityMask & mask);
}

CUnit* PickUnitAt(int32_t x, int32_t y) {
    // The finder takes y before x.
    FinderList found(FindUnitSpritesAtPoint(y, x));
    return found.Opened() ? PickUnitFromList(found.begin(), x, y) : nullptr;
}

// Walks the list keeping one best unit. A unit drawn above the best wins outright when the point
// hits it; a best that is hit holds against units not above it. When neither rule decides, the
// smaller area wins, and on a tie the earlier unit stays.
CUnit* PickUnitFromList(CUnit* const* list, int32_t x, int32_t y) {
    CUnit* best = nullptr;
    uint32_t bestArea = 0;
    for (; *list; ++list) {
        CUnit* unit = StandInOf(*list);
        // The visibility test also rejects units without a sprite, which the dereferences below
        // rely on.
        if (!IsUnitVisibleLocally(unit) || IsUnselectableType(unit->unitType))
            continue;
        if (!best) {
            best = unit;
            bestArea = FootprintArea(unit);
            continue;
        }
        if (SpriteDrawKey(*unit->sprite) > SpriteDrawKey(*best->sprite)) {
            if (PointHitsUnitOrTurret(unit, x, y)) {
                best = unit;
                // After a hit the area to beat is the sprite's width times height, not the
                // placement box.
                bestArea = uint32_t(unit->sprite->width) * unit->sprite->height;
                continue;
            }
        } else if (PointHitsUnitOrTurret(best, x, y)) {
            continue;
        }
        if (FootprintArea(unit) < bestArea) {
            best = unit;
            bestArea = FootprintArea(unit);
        }
    }
    return best;
}

// No null is written behind the last unit, so callers pass a zeroed list.
uint32_t FilterSelectable(CUnit* const* list, CUnit** out, CUnit* anchor) {
    uint32_t n = 0;
    if (anchor)
        out[n++] = anchor;
    CUnit* fallback = nullptr;
    for (; *list; ++list) {
        CUnit* unit = *list;
        if (unit == anchor)
            continue;
        if (unit->subunit) {
            unit = StandInOf(unit);
            // Both halves of a pair can be in the finder's list; without this test the unit would
            // take two slots. It also catches the anchor reached through its other half.
            if (Contains(out, n, unit))
                continue;
        }
        if (!IsUnitVisibleLocally(unit) || IsUnselectableType(unit->unitType))
            continue;
        if (IsLocalJoinable(unit)) {
            if (anchor && !AgreesWithAnchor(unit, anchor))
                continue;
            if (n < kSelectionSlots)
                out[n++] = unit;
            else
                ReplaceLowerInSelectionList(n, out, unit, anchor);
            continue;
        }
        // Overwritten each time, so the last one remains: a box over two foreign units gives the
        // later in the list.
        fallback = unit;
    }
    if (n > 0 || anchor || !fallback)
        return n;
    out[0] = fallback;
    return 1;
}

// Takes the first lower entry, not the lowest: with keys 5, 9, 3 and a new key 7, the 5 goes. The
// unit is dropped when no entry is lower, and the anchor is never given up. `unit` needs a sprite.
void ReplaceLowerInSelectionList(uint32_t count, CUnit** list, CUnit* unit, CUnit* anchor) {
    const uint32_t key = SpriteDrawKey(*unit->sprite);
    for (uint32_t i = 0; i < count; ++i) {
        if (list[i] == anchor || !list[i]->sprite)
            continue;
        if (SpriteDrawKey(*list[i]->sprite) < key) {
            list[i] = unit;
            return;
        }
    }
}

uint32_t MergeIntoSelectionList(CUnit** current, CUnit* const* added, uint32_t count, CUnit* anchor) {
    const uint32_t before = Count(current);
    if (before == kSelectionSlots)
        return before;
    // An empty selection accepts whatever was picked; otherwise the first units of both lists must
    // be the local player's and joinable.
    if (before > 0 && !(count > 0 && IsLocalJoinable(added[0]) && IsLocalJoinable(current[0])))
        return before;
    uint32_t total = before;
    for (uint32_t i = 0; i < count; ++i) {
        CUnit* unit = added[i];
        if (Contains(current, before, unit))
            continue;
        // Units already selected are never pushed out: once the list is full, the replacement sees
        // just the slots from `before` on. With 12 slots, 10 old and 4 new units, the last two can
        // at most take over slots 10 and 11.
        if (total < kSelectionSlots)
            current[total++] = unit;
        else
            ReplaceLowerInSelectionList(total - before, current + before, unit, anchor);
    }
    return total;
}

void SelectAtPoint(int32_t x, int32_t y, bool doubleClick) {
    CUnit* unit = PickUnitAt(x, y);
    if (!unit)
        return;
    // Ctrl comes before Shift because SelectSameType looks at Shift itself.
    if (CtrlHeld() || (doubleClick && IsSelected(unit))) {
        SelectSameType(unit);
        return;
    }
    if (ShiftHeld() && CurrentSelection[0]) {
        ToggleWithShift(unit);
        return;
    }
    if (AltHeld() && RecallGroupOfUnit(UnitToId(unit)))
        return;
    CUnit* one[1] = {unit};
    SelectUnitsWithSpeech(1, one, false, true);
    PlaySelectSpeech(one[0]);
    ShowOwnRallyMarker(unit);
}

void SelectInBox(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    List picked{};
    uint32_t n = 0;
    {
        // The inner block ends the finder list's life before the selection changes.
        FinderList found(
            FindUnitsInRectByEdges({int16_t(left), int16_t(top), int16_t(right), int16_t(bottom)}));
        if (found.Opened())
            n = FilterSelectable(found.begin(), picked.data(), nullptr);
    }
    if (n == 0)
        return;
    if (ShiftHeld() && CurrentSelection[0]) {
        List current = CurrentSelection;
        FinishMouseSelection(current.data(),
                             MergeIntoSelectionList(current.data(), picked.data(), n, nullptr));
        return;
    }
    // FinishMouseSelection makes the same test but does not tell whether a group was recalled, and
    // the rally marker below must not follow a recall.
    if (n == 1 && AltHeld() && RecallGroupOfUnit(UnitToId(picked[0])))
        return;
    SelectUnitsWithSpeech(n, picked.data(), true, true);
    if (n == 1)
        ShowOwnRallyMarker(picked[0]);
}
