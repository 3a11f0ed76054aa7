// The command card dialog, its set choice, the nine-place fill, the order
// highlight, its drawing and its hotkeys.
#include "console/CommandCard.h"

#include "console/CardTooltips.h"
#include "console/ConsoleFrame.h"
#include "console/ConsoleResources.h"
#include "host/HostAssert.h"
#include "host/HostWindow.h"
#include "ingame/PlacementBox.h"
#include "kavel/core/KMem.h"
#include "kavel/graphics/KBmp.h"
#include "objects/UnitTypes.h"
#include "orders/OrderQueue.h"
#include "orders/RequirementLists.h"
#include "shell/appexi.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/gamedata.h"
#include "shell/gds/picture.h"
#include "shell/grpfile.h"
#include "shell/window.h"
#include "state/MatchHooks.h"
#include "state/MatchShared.h"

#include <cctype>
#include <cstdio>

// Chooses which button set the card shows, fits its records into the nine places and runs a
// record's action on a click or hotkey. RefreshCommandCard drives this: when the card is dirty it
// picks the set, fills the places, then renews the tooltip and the order highlight, in that order
// because the later steps read what the fill left behind. The fill stores its result in gPlaces,
// which the tooltips, the hotkeys and ActivateCardPlace look up by place number. Clicks and
// hotkeys both reach the action through messages to the button control.
_CTRL* CommandCardDialog = nullptr;
uint16_t CurrentButtonSet = kSetNone;
uint16_t ModeButtonSet = kSetNone;
uint16_t SelectionButtonSet = kSetNone;
uint16_t HighlightedIcon = kNoIcon;
// The orders last highlighted. RefreshCommandCard compares them with the console unit's to notice
// a change without filling the card again.
uint8_t LastConsoleOrder = 0;
uint8_t LastSubunitOrder = kNoSubunitOrder;

namespace {

constexpr uint32_t kTypeFlag200 = 0x200;
constexpr uint32_t kTypeBurrows = 0x100000;
constexpr uint32_t kRequirementErrorNeedsText = 21;
constexpr uint16_t kTextRequirementMissing = 762;
constexpr uint32_t kIconRemapBytes = 96;
constexpr uint32_t kRemapRow = 16;

void* gButtonFrames = nullptr;
void* gIconFrames = nullptr;
// Six rows of 16 colours. DrawCardButton uses rows 0 to 2, and CardIconRemapRow hands out any of
// the six.
std::array<uint8_t, kIconRemapBytes> gIconRemaps{};

// What the last fill put in a place. `record` points into the shared button table and is not owned
// here.
struct PlaceState {
    const ButtonRecord* record = nullptr;
    uint16_t disabledText = 0;
};
// Indexed by control id, so entry 0 stays unused and place 9 needs a tenth entry.
std::array<PlaceState, kCardPlaces + 1> gPlaces{};

bool IsCardPlace(const _CTRL* c) {
    return c && c->id >= 1 && c->id <= int16_t(kCardPlaces);
}

uint16_t ShownIcon(const _CTRL* c) {
    return c->frameBase;
}

void HidePlace(_CTRL* c) {
    gPlaces[size_t(c->id)] = {};
    // A place that was already empty is not marked again, which saves redrawing it on each fill.
    if (c->frameBase != kNoIcon)
        CtrlMarkRedraw(c);
    c->frameBase = kNoIcon;
    CtrlHide(c);
}

void ShowPlace(_CTRL* c, const ButtonRecord& record, int32_t result) {
    PlaceState& place = gPlaces[size_t(c->id)];
    place.record = &record;
    // A new icon means another button now sits in this control, so it is redrawn and loses the
    // focus. An unchanged icon leaves both alone, though the record and the enabled state are
    // still updated.
    if (c->frameBase != record.icon) {
        c->frameBase = record.icon;
        CtrlMarkRedraw(c);
        CtrlSendUserMsg(kMsgFocusOut, 0, c);
    }
    CtrlShow(c);
    if (result < 0) {
        // The text for a missing requirement is chosen for this fill only:
        // the shared table keeps its own.
        place.disabledText =
            RequirementError == kRequirementErrorNeedsText ? kTextRequirementMissing : record.disabledText;
        CtrlDisable(c);
    } else {
        place.disabledText = 0;
        CtrlEnable(c);
    }
}

// Selecting a unit of another player gives an empty card, except in a replay.
bool ShowsOtherPlayersUnit() {
    return !ReplayPlayback && ConsoleUnit && ConsoleUnit->owner != LocalPlayerId;
}

void UpdateCardButtons() {
    if (!CommandCardDialog)
        return;
    const TBUTTONSET& set = ButtonSetOf(CurrentButtonSet);
    // The replay controls ask nothing of a unit: they show with nothing
    // selected. Every other set's conditions read the console unit.
    const bool fill = ConsoleUnit || ReplayPlayback;
    // One index runs through the sorted records while the loop walks the places, so the controls
    // must be linked in rising id order from 1. With visible records at places 1 and 3, place 2
    // sees position 3, hides itself and leaves the index alone, and place 3 then takes the record.
    // This counts on no more than one alternative of a place passing its condition.
    uint32_t i = 0;
    for (_CTRL* c = DlgFindControl(CommandCardDialog, 1); c && c->id > 0; c = c->next) {
        if (c->id > int16_t(kCardPlaces))
            continue;
        int32_t result = 0;
        // Skips records that are hidden for now. A record held back for a later place is asked
        // again there, so a condition may run several times in one fill.
        while (i < set.count && fill) {
            const ButtonRecord& r = set.buttons[i];
            result = r.condition(uint8_t(r.conditionArgument), LocalPlayerId, ConsoleUnit);
            if (result != 0)
                break;
            ++i;
        }
        if (ShowsOtherPlayersUnit() || i >= set.count || !fill || set.buttons[i].position > uint16_t(c->id)) {
            HidePlace(c);
            continue;
        }
        ShowPlace(c, set.buttons[i], result);
        ++i;
    }
}

uint16_t OrderIcon(uint8_t order) {
    return order < kOrderTypeCount ? uint16_t(OrderTypeButtonIcon[order]) : kNoIcon;
}

void HighlightOrderButton() {
    if (!CommandCardDialog)
        return;
    uint16_t icon = OrderIcon(LastConsoleOrder);
    if (LastSubunitOrder != kNoSubunitOrder) {
        const uint16_t sub = OrderIcon(LastSubunitOrder);
        // The subunit's icon is used when the unit's own order has none, or when that is 229 and
        // the subunit has one to offer.
        if (icon == kNoIcon || (icon == 229 && sub != kNoIcon))
            icon = sub;
    }
    // Finds the button by its icon and not by its place, so it must run after the fill. With no
    // match the highlight is cleared.
    for (_CTRL* c = CommandCardDialog->dialog.children; c; c = c->next)
        if ((c->flags & kCtrlVisible) && IsCardPlace(c) && ShownIcon(c) == icon) {
            CtrlMarkRedraw(c);
            HighlightedIcon = icon;
            return;
        }
    HighlightedIcon = kNoIcon;
}

uint8_t SubunitOrder(const CUnit* unit) {
    return unit->subunit ? unit->subunit->orderId : kNoSubunitOrder;
}

// The first call still sees the old orders and marks the button that loses the highlight for
// redraw; the second marks the one that gains it. Dropping the first would leave the old button
// drawn as lit. Needs a console unit, which both callers check.
void StoreOrdersAndHighlight() {
    HighlightOrderButton();
    LastConsoleOrder = ConsoleUnit->orderId;
    LastSubunitOrder = SubunitOrder(ConsoleUnit);
    HighlightOrderButton();
}

// A mode such as targeting goes before a set chosen for a group, and both go before the unit's own
// set.
uint16_t WantedSet() {
    if (ModeButtonSet != kSetNone)
        return ModeButtonSet;
    if (SelectionButtonSet != kSetNone)
        return SelectionButtonSet;
    return ConsoleUnit ? ConsoleUnit->buttonSet : uint16_t(kSetNone);
}

bool ReplayIsPaused() {
    return AskHook(MatchHooksInUse().isReplayPaused, false);
}

// Draws a plain frame of a grp with colour 0 left out, its colours 0..15
// through `remap` when given, clipped to `clip` (DrawTarget coordinates).
void DrawIcon(const void* grp, uint32_t number, int32_t x, int32_t y, const GdsRect& clip,
              const uint8_t* remap) {
    DrawConsoleFrame(grp, number, x, y, clip, remap);
}

void DrawCardButton(_CTRL* c, int32_t, int32_t, const GdsRect& clip) {
    const bool pressed = (c->flags & kCtrlPressed) != 0;
    if (!ReplayPlayback && gButtonFrames) {
        _GRPHEAD head{};
        GrpReadHeader(gButtonFrames, 6, head);
        // A file with a single frame has no pressed picture, so frame 0 is used for both states.
        const uint32_t frame = pressed && (head.frameCount & kGrpCountMask) > 1 ? 1 : 0;
        DrawConsoleFrame(gButtonFrames, frame, c->left, c->top, clip, nullptr);
    }
    if (c->frameBase == kNoIcon || !gIconFrames)
        return;
    // Row 0 is the normal look. The disabled test comes first, so a disabled button keeps row 1
    // even when its icon is the highlighted one.
    uint32_t row = 0;
    if (c->flags & kCtrlDisabled)
        row = 1;
    else if (pressed || c->frameBase == HighlightedIcon)
        row = 2;
    const FrameRef frame = GrpFrameRef(gIconFrames, c->frameBase);
    const int32_t width = c->right - c->left + 1, height = c->bottom - c->top + 1;
    // Centres the icon: one 30 wide in a button 36 wide starts 3 pixels in. A pressed button
    // shifts it one pixel right and down.
    int32_t x = c->left + (width - int32_t(frame.width)) / 2,
            y = c->top + (height - int32_t(frame.height)) / 2;
    if (pressed) {
        ++x;
        ++y;
    }
    DrawIcon(gIconFrames, c->frameBase, x - frame.x, y - frame.y, clip, gIconRemaps.data() + row * kRemapRow);
}

uint32_t CardButtonProc(_CTRL* c, _EVENT* event) {
    const CtrlProc typeProc = CtrlProcs[c->type];
    switch (EventType(event->type)) {
        case EventType::MouseMove:
            CardButtonMouseMove(c, event);
            return typeProc(c, event);
        case EventType::LeftDown:
        case EventType::LeftDoubleClick:
            // Swallowing the press keeps the control type from starting a click on a disabled
            // button.
            if (c->flags & kCtrlDisabled)
                return 0;
            return typeProc(c, event);
        case EventType::LeftUp:
            // The release goes to the control type first because it may run the click and change
            // the card; the hover is then worked out for the whole dialog, as the pointer may have
            // left this button.
            typeProc(c, event);
            CardMouseMove(CommandCardDialog, event);
            return 1;
        case EventType::UserMessage:
            if (event->code == kMsgOpened) {
                // A place starts empty and hidden, and shows only once a fill gives it a record.
                c->frameBase = kNoIcon;
                c->draw = DrawCardButton;
                CtrlHide(c);
                return typeProc(c, event);
            }
            if (event->code == kMsgClick) {
                ActivateCardPlace(uint32_t(c->id));
                return 1;
            }
            // Disabled buttons still answer the hit query, so the pointer can find them and their
            // reason text can be shown.
            if (event->code == kMsgHitQuery && (c->flags & kCtrlDisabled))
                return 1;
            return typeProc(c, event);
        default:
            return typeProc(c, event);
    }
}

void BindCardControls(_CTRL* dialog) {
    std::array<CtrlProc, kCardPlaces> procs{};
    procs.fill(CardButtonProc);
    DlgSetControlProcs(dialog, kCardPlaces, procs.data());
    CopyConsoleBackground(dialog);
}

uint32_t CommandCardProc(_CTRL* dialog, _EVENT* event) {
    switch (EventType(event->type)) {
        case EventType::KeyDown:
        case EventType::KeyRepeat:
            // Key presses are left unhandled here; the card acts on the character event, which
            // carries the letter that hotkeys are compared with.
            return 0;
        case EventType::MouseMove:
            CardMouseMove(dialog, event);
            return DlgDialogProc(dialog, event);
        case EventType::Character:
            return CardHotkey(event->key, false);
        case EventType::UserMessage:
            if (event->code == kMsgOpened)
                BindCardControls(dialog);
            else if (event->code == kMsgHitQuery)
                return 1;
            return DlgDialogProc(dialog, event);
        default:
            return DlgDialogProc(dialog, event);
    }
}

// The image serves as data: its 96 pixels are the colour numbers that DrawCardButton passes on as
// remap rows.
void LoadIconRemaps() {
    const char* name = "unit\\cmdbtns\\ticon.pcx";
    uint32_t width = 0, height = 0, bits = 0;
    std::array<uint8_t, kIconRemapBytes> pixels{};
    if (!KBmpLoadImage(name, nullptr, pixels.data(), uint32_t(pixels.size()), &width, &height, &bits))
        FileErrorDialog(KErrGetLastError(), name);
    gIconRemaps = pixels;
}

} // namespace

// The pictures are loaded before the dialog is shown, since its buttons draw from them. The set
// numbers start at none, so the first refresh that wants a real set fills the card.
void InitCommandCard() {
    CurrentButtonSet = ModeButtonSet = SelectionButtonSet = kSetNone;
    HighlightedIcon = kNoIcon;
    gPlaces = {};
    char name[64];
    std::snprintf(name, sizeof name, "%s%ccmdbtns.grp", "unit\\cmdbtns\\", RaceLetters[ConsoleRace % 3]);
    gButtonFrames = GrpLoad(name, GrpKind::Plain);
    gIconFrames = GrpLoad("unit\\cmdbtns\\cmdicons.grp", GrpKind::Plain);
    LoadIconRemaps();
    std::snprintf(name, sizeof name, "rez\\statbtn%c.bin", ConsoleLetter());
    CommandCardDialog = LoadConsoleDialog(name);
    DlgShow(CommandCardProc, CommandCardDialog);
}

void DestroyCommandCard() {
    ClearCardTooltip();
    if (CommandCardDialog) {
        // The dialog closes before the pictures are freed because its buttons draw from them.
        DlgClose(CommandCardDialog);
        CommandCardDialog = nullptr;
    }
    if (gButtonFrames)
        KMEM_FREE(gButtonFrames);
    if (gIconFrames)
        KMEM_FREE(gIconFrames);
    gButtonFrames = gIconFrames = nullptr;
    gPlaces = {};
    CurrentButtonSet = ModeButtonSet = SelectionButtonSet = kSetNone;
}

void ChooseButtonSet() {
    ModeButtonSet = kSetNone;
    CurrentButtonSet = kSetNone;
    if (ReplayPlayback) {
        // A replay uses the mode set for its controls, which puts them ahead of whatever is
        // selected.
        ModeButtonSet = ReplayIsPaused() ? kSetReplayPaused : kSetReplayRunning;
        SelectionButtonSet = kSetNone;
        return;
    }
    if (ConsoleSelectionCount < 1)
        return;
    // Targeting is tested first and wins if both modes are active.
    if (OrderTargeting.active)
        ModeButtonSet = kSetTargeting;
    else if (Placement.active)
        ModeButtonSet = kSetPlacement;
    SelectionButtonSet = kSetNone;
    if (ConsoleSelectionCount >= 2)
        MixedSelectionSet();
}

// Compares the selected units' sets with the console unit's and leaves SelectionButtonSet at none
// when they agree, so that the unit's own set is used. Expects ChooseButtonSet to have reset it
// beforehand.
void MixedSelectionSet() {
    if (!ConsoleUnit)
        return;
    const auto& table = ButtonSetTable();
    uint16_t s = ConsoleUnit->buttonSet;
    uint32_t workers = 0, flag200 = 0, raceZeroGround = 0;
    bool anyBurrower = false;
    for (CUnit* u : ConsoleSelection) {
        if (!u)
            continue;
        const uint32_t flags = UnitTypeFlags[u->unitType];
        workers += (flags & kTypeWorker) ? 1 : 0;
        flag200 += (flags & kTypeFlag200) ? 1 : 0;
        raceZeroGround +=
            (!(u->statusFlags & kUnitAirborne) && (UnitTypeGroupFlags[u->unitType] & 0x1)) ? 1 : 0;
        anyBurrower = anyBurrower || (flags & kTypeBurrows);
        const uint16_t b = u->buttonSet;
        const TBUTTONSET& bs = ButtonSetOf(b);
        const TBUTTONSET& ss = ButtonSetOf(s);
        // Sets agree when they have the same number, share one non-null button array, or when this
        // unit's set names `s` as its shared set.
        if (b == s || (bs.buttons && bs.buttons == ss.buttons) || bs.sharedSet == s)
            continue;
        // The reverse case: `s` names this unit's set as shared. If the console unit has set 10
        // with shared set 20 and this unit has 20, the group moves to 20 and later units are
        // compared with that.
        if (ss.sharedSet == b) {
            SelectionButtonSet = b;
            s = b;
        } else {
            SelectionButtonSet = kSetMixed;
        }
    }
    (void)table;
    if (SelectionButtonSet == kSetNone)
        return;
    const uint32_t n = uint32_t(ConsoleSelectionCount);
    // A count equals n only if the whole selection qualifies, so 11 workers out of 12 units do not
    // get the worker set. For burrowers one such unit is enough, provided all n are race 0 and on
    // the ground.
    if (workers == n)
        SelectionButtonSet = kSetWorkers;
    else if (flag200 == n)
        SelectionButtonSet = kSetFlag200;
    else if (anyBurrower && raceZeroGround == n)
        SelectionButtonSet = kSetBurrowers;
}

void RefreshCommandCard() {
    // While a mode is on, a dirty card does not choose again, which would end a mode set from
    // outside. Replays are let through because their mode set has to follow pausing and resuming.
    if (CommandCardDirty && (ModeButtonSet == kSetNone || ReplayPlayback))
        ChooseButtonSet();
    const uint16_t wanted = WantedSet();
    // A new set makes the card dirty even if nothing else did, so the fill below runs in the same
    // call.
    if (wanted != CurrentButtonSet) {
        CurrentButtonSet = wanted;
        CommandCardDirty = 1;
    }
    if (CommandCardDirty) {
        UpdateCardButtons();
        RefreshCardHover();
        if (ConsoleUnit)
            StoreOrdersAndHighlight();
        CommandCardDirty = 0;
        return;
    }
    // When only an order changed, the buttons stay as they are and just the highlight moves.
    if (ConsoleUnit &&
        (ConsoleUnit->orderId != LastConsoleOrder || SubunitOrder(ConsoleUnit) != LastSubunitOrder))
        StoreOrdersAndHighlight();
}

// Takes effect at once. Passing kSetNone ends the mode and lets the selection's or the unit's set
// through again.
void SetModeButtonSet(uint16_t set) {
    ModeButtonSet = set;
    RefreshCommandCard();
}

const ButtonRecord* CardPlaceRecord(uint32_t place) {
    return place >= 1 && place <= kCardPlaces ? gPlaces[place].record : nullptr;
}

bool CardPlaceEnabled(uint32_t place) {
    const _CTRL* c = CardPlaceControl(place);
    return CardPlaceRecord(place) && c && !(c->flags & kCtrlDisabled);
}

uint16_t CardPlaceDisabledText(uint32_t place) {
    return place >= 1 && place <= kCardPlaces ? gPlaces[place].disabledText : 0;
}

_CTRL* CardPlaceControl(uint32_t place) {
    return CommandCardDialog ? DlgFindControl(CommandCardDialog, int16_t(place)) : nullptr;
}

uint32_t CardHotkey(uint16_t character, bool repeat) {
    // Only values up to 0xFF may go to tolower here, so wider characters are turned away first.
    if (repeat || !CommandCardDialog || character > 0xFF)
        return 0;
    const char wanted = char(std::tolower(int(character)));
    for (_CTRL* c = CommandCardDialog->dialog.children; c; c = c->next) {
        if (c->id < 0 || c->id > int16_t(kCardPlaces) || !(c->flags & kCtrlVisible) ||
            (c->flags & kCtrlDisabled))
            continue;
        const ButtonRecord* r = CardPlaceRecord(uint32_t(c->id));
        const char* text = r ? StatTxtString(r->text) : nullptr;
        // Only the typed character is lowered, so the string's first byte must be lower case to
        // match: both P and p find a text starting with p. The first visible, enabled match in
        // control order wins.
        if (text && text[0] == wanted) {
            // Goes through the control instead of calling the action, so that a hotkey takes the
            // same route as a click.
            CtrlSendUserMsg(kMsgActivate, 0, c);
            return 1;
        }
    }
    return 0;
}

// An empty place, a number outside 1..9 or a record without an action does nothing. The enabled
// state is not checked here; the callers' paths filter disabled buttons.
void ActivateCardPlace(uint32_t place) {
    const ButtonRecord* r = CardPlaceRecord(place);
    if (!r || !r->action)
        return;
    r->action(r->actionArgument, KeyStates[host::kVkShift]);
}

const void* CardButtonFrames() {
    return gButtonFrames;
}

const void* CardIconFrames() {
    return gIconFrames;
}

const uint8_t* CardIconRemapRow(uint32_t row) {
    // 96 / 16 gives 6 rows, so row 5 is the last and anything above it gives null.
    return row < kIconRemapBytes / kRemapRow ? gIconRemaps.data() + row * kRemapRow : nullptr;
}
