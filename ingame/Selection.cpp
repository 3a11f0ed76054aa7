// The local selection and its circles.
#include "ingame/Selection.h"

#include "match/PlayerForces.h"
#include "match/PlayerSelections.h"
#include "match/SavedGame.h"
#include "match/TurnBuffer.h"
#include "match/TurnPipeline.h"
#include "objects/CSprite.h"
#include "objects/ImageGraphics.h"
#include "objects/SoundHooks.h"
#include "objects/SpriteCloak.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "orders/PowerFields.h"
#include "orders/UnitUpdate.h"
#include "shell/gds/vidblit.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"

#include "host/HostAssert.h"
#include <algorithm>

// Keeps CurrentSelection and the marks drawn under its units in step. SetSelection takes the
// circles off the old units before it puts them on the new ones, and the list it has rewritten
// then feeds the speech and the queued commands. The sending paths raise SelectionChanged and ask
// the console to refresh through gHooks. InstallSelection hands the setter, the unselect and the
// redraw to the unit services and the saved-game writer.
uint8_t SelectionChanged = 0;

namespace {

SelectionHooks gHooks;

// Null passes through, so empty slots can be fed in, and a subunit type with no linked unit stands
// for itself.
CUnit* StandInOf(CUnit* unit) {
    if (unit && (UnitTypeFlags[unit->unitType] & kTypeSubunit) && unit->subunit)
        return unit->subunit;
    return unit;
}

// The local player's completed power provider shows the power fields while
// it is selected (a replay shows none).
bool ShowsItsPowerField(const CUnit* unit) {
    constexpr uint16_t kProviderType = 156;
    return !ReplayPlayback && unit->unitType == kProviderType && (unit->statusFlags & kUnitCompleted) &&
           unit->owner == LocalPlayerId;
}

void ShowCircle(CUnit* unit, uint32_t slot) {
    CSprite* sprite = unit->sprite;
    if (!sprite)
        return;
    // Read before the next line sets the flag; afterwards it would be true for every sprite and
    // could not tell a bar already shown from a new one.
    const bool barShown = sprite->spriteFlags & kSpriteSelected;
    sprite->spriteFlags |= kSpriteSelected;
    sprite->selectionIndex = uint8_t(slot);
    if (barShown)
        RemoveHealthBarImage(*sprite);                        // sized again for the unit in its new slot
    if (!(UnitTypeFlags[unit->unitType] & kTypeUntargetable)) // the untargetable show no bar
        AddHealthBar(*sprite);
    ShowSelectionCircle(*sprite, CircleColour(unit->owner));
    if (ShowsItsPowerField(unit))
        ShowPowerFields();
}

void HideCircle(CUnit* unit) {
    CSprite* sprite = unit->sprite;
    if (!sprite)
        return;
    if (sprite->spriteFlags & kSpriteSelected)
        RemoveHealthBarImage(*sprite);
    sprite->spriteFlags &= uint8_t(~kSpriteSelected);
    // A sprite whose flash is still counting keeps its circle image; only the flag and the bar go
    // now.
    if (sprite->flashCounter == 0)
        RemoveSelectionCircle(sprite);
    if (ShowsItsPowerField(unit))
        HidePowerFields();
}

bool IsWorking(const CUnit* unit) {
    return !IsUnitDisabled(unit);
}

uint8_t Rank(const CUnit* unit) {
    return uint8_t(UnitTypeRank[unit->unitType] + unit->rankBonus);
}

void SetSelectionService(CUnit* const* units, uint32_t count) {
    CUnit* list[kSelectionSlots] = {};
    std::copy(units, units + std::min<uint32_t>(count, kSelectionSlots), list);
    SetSelection(list, std::min<uint32_t>(count, kSelectionSlots));
}

// A selection circle: the frame's colours 1..8 are shades of the circle's
// row of the selection colours (one row per relation to the local player).
void DrawSelectionCircle(const CImage& image, int32_t x, int32_t y, const FrameRef& frame,
                         const FrameClip& clip) {
    constexpr uint32_t kShades = 8, kRows = SelectionCircleColours.size() / kShades;
    // A parameter past the last row takes the last row. Row 2, for example, starts at colour 16
    // and lends colours 16 to 23 to remap entries 1 to 8.
    const uint32_t row = std::min<uint32_t>(uint32_t(image.drawParam), kRows - 1);
    uint8_t saved[kShades];
    // The remap table is shared, so the eight entries are kept here and put back after the draw;
    // otherwise later users of the table would get circle colours.
    std::copy(ColourRemapTable + 1, ColourRemapTable + 1 + kShades, saved);
    std::copy_n(SelectionCircleColours.begin() + row * kShades, kShades, ColourRemapTable + 1);
    DrawRleFrame(x, y, frame, clip);
    std::copy(saved, saved + kShades, ColourRemapTable + 1);
}

// n must not exceed kSelectionSlots, the size of the id array. Zero is passed on too, as a
// selection without units.
void SendSelection(CUnit* const* list, uint32_t n) {
    uint16_t ids[kSelectionSlots] = {};
    for (uint32_t i = 0; i < n; ++i)
        ids[i] = UnitToId(list[i]);
    QueueSelectCommands(n, ids);
}

void InvalidateConsole() {
    if (gHooks.invalidateConsole)
        gHooks.invalidateConsole();
}

} // namespace

SelectionHooks SetSelectionHooks(const SelectionHooks& hooks) {
    const SelectionHooks previous = gHooks;
    gHooks = hooks;
    return previous;
}

const SelectionHooks& SelectionHooksInUse() {
    return gHooks;
}

uint32_t SetSelection(CUnit** list, uint32_t n) {
    KAVEL_ASSERT(n <= kSelectionSlots);
    // Stops at the first null, which relies on the selection being gapless. The list must not be
    // CurrentSelection's own storage, because the slots are cleared here before the list is read.
    for (CUnit*& slot : CurrentSelection) {
        if (!slot)
            break;
        HideCircle(StandInOf(slot));
        slot = nullptr;
    }
    for (uint32_t i = 0; i < n; ++i) {
        CUnit* unit = StandInOf(list[i]);
        // A null in the list is stored as it is, and counting later stops there, so callers should
        // pass a list without gaps.
        CurrentSelection[i] = unit;
        if (unit)
            ShowCircle(unit, i);
        list[i] = unit;
    }
    return n;
}

uint32_t SelectUnitsWithSpeech(uint32_t n, CUnit** list, bool speech, bool send) {
    SetSelection(list, n);
    if (speech) {
        if (CUnit* lead = LeadUnitOf(list, n); lead && SoundHooksInUse().unitSelectSpeech)
            SoundHooksInUse().unitSelectSpeech(lead);
    }
    if (send)
        SendSelection(list, n);
    SelectionChanged = 1;
    InvalidateConsole();
    return 1;
}

void SendCurrentSelection() {
    SendSelection(CurrentSelection.data(), CurrentSelectionCount());
    SelectionChanged = 1;
    InvalidateConsole();
}

bool IsBetterLeadUnit(const CUnit* candidate, const CUnit* lead) {
    if (!lead)
        return true;
    // Rank decides only when both units work or both are disabled. A working lead of rank 2 stays
    // ahead of a disabled candidate of rank 9.
    if (IsWorking(lead) && !IsWorking(candidate))
        return false;
    if (!IsWorking(lead) && IsWorking(candidate))
        return true;
    return Rank(candidate) > Rank(lead);
}

// Empty entries are skipped, and the result is null when the list holds no unit.
CUnit* LeadUnitOf(CUnit* const* list, uint32_t n) {
    CUnit* lead = nullptr;
    for (uint32_t i = 0; i < n; ++i) {
        if (list[i] && IsBetterLeadUnit(list[i], lead))
            lead = list[i];
    }
    return lead;
}

// With no null slot the search ends at the array's end, so a full selection gives the full slot
// count.
uint32_t CurrentSelectionCount() {
    return uint32_t(std::find(CurrentSelection.begin(), CurrentSelection.end(), nullptr) -
                    CurrentSelection.begin());
}

bool AllSelectedUnitsDisabled() {
    const uint32_t n = CurrentSelectionCount();
    return std::none_of(CurrentSelection.begin(), CurrentSelection.begin() + n, IsWorking);
}

// Goes through every player's row, since several players may have the same unit selected.
// CurrentSelection and the circles are not touched here.
void UnselectUnit(CUnit* unit) {
    for (uint32_t row = 0; row < kSelectionIds; ++row)
        RemoveFromPlayerSelection(unit, row);
    ForgetSentSelectionUnit(UnitToId(unit));
}

void ShowSelectionCircles() {
    for (uint32_t slot = 0; slot < kSelectionSlots && CurrentSelection[slot]; ++slot) {
        CUnit* unit = StandInOf(CurrentSelection[slot]);
        CurrentSelection[slot] = unit;
        ShowCircle(unit, slot);
    }
    // The teammates' selections, from the last player down, in a team game.
    if (!MultiplayerGame || !IsTeamGame() || LocalSelectionId >= kSelectionIds)
        return;
    // The test comes before the decrement takes effect in the body, so the unsigned counter runs
    // from kSelectionIds - 1 to 0 without wrapping. The check above also keeps LocalSelectionId a
    // valid index for PlayerSlots.
    for (uint32_t id = kSelectionIds; id-- > 0;) {
        if (id == LocalSelectionId || PlayerSlots[id].force != PlayerSlots[LocalSelectionId].force)
            continue;
        for (const uint16_t unitId : PlayerSelections[id]) {
            if (!unitId)
                break;
            // A stored id may no longer give a unit, or the unit may have no sprite; such entries
            // are passed over and the row goes on.
            if (CUnit* unit = IdToUnit(unitId); unit && unit->sprite)
                StepBlinkCircle(*unit->sprite, CircleColour(unit->owner), TeamSize());
        }
    }
}

void InstallSelection() {
    // Both hook sets are read, changed and written back, so entries installed by others survive.
    SavedGameHooks saves = SavedGameHooksInUse();
    saves.showSelectionCircles = ShowSelectionCircles;
    SetSavedGameHooks(saves);
    UnitServices services = Services();
    services.setSelection = SetSelectionService;
    services.unselectUnit = UnselectUnit;
    services.invalidateConsole = InvalidateConsole;
    SetUnitServices(services);
    // Circles are round: the mirrored frame is the same.
    SetImageDrawEntry(kDrawSelectionCircle, {DrawSelectionCircle, DrawSelectionCircle, nullptr});
}
