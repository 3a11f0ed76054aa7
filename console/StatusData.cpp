// The status panel's data page: its dialog, the handlers and drawing of its
// icons, progress bars, queue frame, cargo and group pictures, the control
// operations the layouts use, the refresh, the clicks and the tooltips.
#include "console/StatusData.h"

#include "console/CommandCard.h"
#include "console/ConsoleFrame.h"
#include "console/ConsoleResources.h"
#include "console/ReplayPanel.h"
#include "console/StatusLayouts.h"
#include "console/Wireframe.h"
#include "ingame/ContextHelp.h"
#include "ingame/ControlGroups.h"
#include "ingame/Selection.h"
#include "kavel/core/KMem.h"
#include "match/TurnBuffer.h"
#include "objects/CUnit.h"
#include "objects/TechTypes.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "objects/UpgradeTypes.h"
#include "objects/WeaponTypes.h"
#include "orders/Damage.h"
#include "orders/Research.h"
#include "orders/Weapons.h"
#include "scenario/Pause.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/gds/blit.h"
#include "shell/gds/font.h"
#include "shell/gds/picture.h"
#include "shell/grpfile.h"
#include "shell/window.h"
#include "state/MatchShared.h"

#include <algorithm>
#include <array>
#include <cstdio>

// Runs the page that shows the data of the selected unit or group. RefreshStatusData picks a unit
// layout, the group layout or an empty page. The control operations put values into gControls, one
// entry per control, and the draw functions, tooltips and clicks read the same entries. Mouse
// moves and refreshes both feed the hover tracking, while clicks become queued commands or a new
// selection. InitStatData comes first; after DestroyStatData a refresh does nothing until the page
// is built again.
_CTRL* StatDataDialog = nullptr;
// Nonzero makes the next RefreshStatusData redraw without asking whether the data changed; that
// refresh then clears it.
uint8_t StatusDataDirty = 0;
// The layout now on the page. OnStatControlClick needs it to tell research from an upgrade, since
// both use the same icon control.
uint8_t StatusLayoutKind = 0;

namespace {

constexpr const char* kStatDataName = "rez\\statdata.bin";
constexpr const char* kUnitWireframesName = "unit\\wirefram\\wirefram.grp";
constexpr const char* kGroupWireframesName = "unit\\wirefram\\grpwire.grp";
constexpr const char* kTransportWireframesName = "unit\\wirefram\\tranwire.grp";
// Windows virtual-key codes, used as indexes into KeyStates.
constexpr uint8_t kShiftKey = 0x10, kControlKey = 0x11, kAltKey = 0x12;
constexpr uint8_t kCommandCancelTrain = 0x20;
constexpr uint8_t kCommandCancelResearch = 0x31;
constexpr uint8_t kCommandCancelUpgrade = 0x33;
constexpr uint8_t kCommandCancelMorph = 0x18;
constexpr uint8_t kCommandCancelAddon = 0x34;
constexpr uint16_t kQueueFrame = 11;
constexpr uint32_t kRemapEnabledRow = 3, kRemapDisabledRow = 4;
constexpr uint32_t kTooltipBytes = 260;
constexpr uint32_t kRaces = 5; // 0, 1, 2 and 4 for none

enum : uint16_t {
    kTextGroupTooltip = 809,
    kTextCargoTooltip = 808,
    kTextMakingTooltipFirst = 802,
    kTextUpgradeTooltip = 805,
    kTextResearchTooltip = 806,
    kTextDamage = 777,
    kTextArmour = 778,
    kTextShields = 779,
    kTextMines = 794,
    kTextMissile = 793,
    kTextHangarA = 791,
    kTextHangarB = 792,
    kTextSplash = 1301,
};
constexpr uint8_t kWeaponSplashy = 103;
constexpr uint8_t kShieldsUpgrade = 15;

void* gUnitWireframes = nullptr;
void* gGroupWireframes = nullptr;
void* gTransportWireframes = nullptr;
// Indexed by control id, so entry 0 stays unused. Hiding a control does not clear its entry, so a
// hidden one can still hold an earlier unit.
std::array<StatControlData, kStatHandlerCount + 1> gControls{};
_GDSBITMAP gProgressEmpty{}, gProgressFull{};
// Whether each race's tooltip format takes exactly one text. The formats come from the string
// table and go to snprintf, so a bad one must not be used.
std::array<bool, kRaces> gMakingFormatOk{};
bool gCargoFormatOk = false;

bool IsOwnPageId(int16_t id) {
    return id >= 1 && id <= int16_t(kStatHandlerCount);
}

bool Between(int16_t id, int16_t first, int16_t last) {
    return id >= first && id <= last;
}

// The key that tells a tooltip's data apart: an icon's kind and id, or a
// picture's unit.
int32_t HoverKey(const _CTRL* c) {
    const StatControlData* d = StatControlDataOf(c->id);
    if (!d)
        return 0;
    // A unit goes before the icon, so a picture that changes to another unit gets a new key
    // although its control stays the same.
    if (d->unit)
        return int32_t(UnitToId(d->unit));
    // Adding 0x10000 keeps an icon of kind 0 above the 16-bit unit ids. Kind 2 with id 5 gives
    // 0x20005 + 0x10000 = 0x30005.
    return int32_t(uint32_t(d->icon.kind) << 16 | d->icon.id) + 0x10000;
}

// ---- drawing ----

GdsRect Intersect(const GdsRect& a, const _CTRL* c) {
    // When the two do not overlap, the result has its right edge left of its left one, or its
    // bottom above its top; BlitPart tests for that.
    return {std::max(a.left, c->left), std::max(a.top, c->top), std::min(a.right, c->right),
            std::min(a.bottom, c->bottom)};
}

uint32_t FrameCount(const void* grp) {
    _GRPHEAD head{};
    if (!grp || !GrpReadHeader(grp, kGrpHeaderSize, head))
        return 0;
    return head.frameCount & kGrpCountMask;
}

// A plain frame centred in the control (frame 0 past the count).
void DrawCentredFrame(const void* grp, uint32_t number, const _CTRL* c, const GdsRect& clip,
                      const uint8_t* remap) {
    if (!grp)
        return;
    if (number >= FrameCount(grp))
        number = 0;
    const FrameRef f = GrpFrameRef(grp, number);
    if (!f.data)
        return;
    // Both edges are inclusive, hence the + 1: a frame 32 wide in a control from 0 to 37 starts at
    // column 3.
    const int32_t x = c->left + (c->right - c->left + 1 - int32_t(f.width)) / 2;
    const int32_t y = c->top + (c->bottom - c->top + 1 - int32_t(f.height)) / 2;
    DrawConsoleFrame(grp, number, x - f.x, y - f.y, Intersect(clip, c), remap);
}

void DrawButtonFrame(const _CTRL* c, int32_t frame, const GdsRect& clip) {
    // The pressed picture directly follows the normal one, so `frame` must be the number of the
    // normal one. A negative result is drawn as frame 0.
    if ((c->flags & kCtrlPressed) != 0)
        ++frame;
    DrawCentredFrame(CardButtonFrames(), uint32_t(std::max(frame, 0)), c, clip, nullptr);
}

void DrawIconText(const _CTRL* c) {
    if (!c->text || !c->text[0])
        return;
    FontSelect(FontSmall);
    TextFormat = kTextRight | kTextBottom;
    TextClip = {c->left, c->top, c->right, c->bottom};
    FontSetColours(2);
    FontDrawText(c->text, c->left, c->top);
    FontSelect(nullptr);
}

void DrawIconPicture(const _CTRL* c, const StatIconRecord& icon, const GdsRect& clip) {
    // Controls that are not buttons take the disabled row whatever their flags say.
    const bool enabled = c->type == uint16_t(CtrlType::Button) && !(c->flags & kCtrlDisabled);
    DrawCentredFrame(icon.frames, icon.frame, c, clip,
                     CardIconRemapRow(enabled ? kRemapEnabledRow : kRemapDisabledRow));
}

void DrawStatIconControl(_CTRL* c, int32_t, int32_t, const GdsRect& clip) {
    const StatControlData* d = StatControlDataOf(c->id);
    if (!d)
        return;
    // The stat icons lie under their frame; the others on it.
    if (Between(c->id, kStatIconFirstId, kStatIconLastId)) {
        DrawIconPicture(c, d->icon, clip);
        DrawButtonFrame(c, d->value, clip);
    } else {
        DrawButtonFrame(c, d->value, clip);
        DrawIconPicture(c, d->icon, clip);
    }
    DrawIconText(c);
}

// Draws the leftmost `width` columns of a picture whose top left corner lies on the control's
// corner.
void BlitPart(const _GDSBITMAP& picture, const _CTRL* c, int32_t width, const GdsRect& clip) {
    if (!picture.bits || width <= 0)
        return;
    const GdsRect area = Intersect(clip, c);
    // The last column to draw, inclusive. Width 36 in a control whose left is 100 ends at column
    // 135, or earlier where the clip or the control ends.
    const int32_t right = std::min<int32_t>(area.right, c->left + width - 1);
    if (right < area.left || area.bottom < area.top)
        return;
    // The same area in the picture's own coordinates, so a partial repaint copies the matching
    // part and not the picture's start.
    const GdsRect source{int16_t(area.left - c->left), int16_t(area.top - c->top), int16_t(right - c->left),
                         int16_t(area.bottom - c->top)};
    BlitOpaque(source, picture, area.left, area.top);
}

void DrawStatProgressBar(_CTRL* c, int32_t, int32_t, const GdsRect& clip) {
    const StatControlData* d = StatControlDataOf(c->id);
    const int32_t width = c->right - c->left + 1;
    const int32_t percent = d ? std::clamp<int32_t>(d->value, 0, 100) : 0;
    // The empty bar goes down over the full width first and the full one covers its left part; the
    // other order would hide the progress. 45 percent of a width of 80 draws 36 columns.
    BlitPart(gProgressEmpty, c, width, clip);
    BlitPart(gProgressFull, c, percent * width / 100, clip);
}

void DrawQueueFrame(_CTRL* c, int32_t, int32_t, const GdsRect& clip) {
    const void* frames = CardButtonFrames();
    if (!frames)
        return;
    const uint32_t number = FrameCount(frames) > kQueueFrame ? kQueueFrame : 0;
    const FrameRef f = GrpFrameRef(frames, number);
    if (!f.data)
        return;
    const int32_t x = c->left + (c->right - c->left - int32_t(f.width)) / 2;
    DrawConsoleFrame(frames, number, x - f.x, c->top - f.y, Intersect(clip, c), nullptr);
}

void DrawCargoPicture(_CTRL* c, int32_t, int32_t, const GdsRect& clip) {
    const StatControlData* d = StatControlDataOf(c->id);
    if (!d || !d->unit)
        return;
    DrawButtonFrame(c, d->value, clip);
    DrawWireframeFrame(gTransportWireframes, d->unit->unitType, d->unit, c, clip);
}

void DrawGroupPicture(_CTRL* c, int32_t, int32_t, const GdsRect& clip) {
    const StatControlData* d = StatControlDataOf(c->id);
    if (!d || !d->unit)
        return;
    DrawButtonFrame(c, CargoButtonFrame(d->unit, 1), clip);
    // The picture follows the type stored in the control's entry, whereas the cargo picture takes
    // the unit's current type.
    DrawWireframeFrame(gGroupWireframes, d->unitType, d->unit, c, clip);
}

void DrawBigWireframe(_CTRL* c, int32_t, int32_t, const GdsRect& clip) {
    const StatControlData* d = StatControlDataOf(c->id);
    if (d && d->unit)
        DrawWireframeFrame(gUnitWireframes, GetUnitShownType(d->unit), d->unit, c, clip);
}

// ---- tooltips ----

void ShowStatHelp(const _CTRL* c, const char* text) {
    const _CTRL* dialog = CtrlDialogOf(const_cast<_CTRL*>(c));
    // Control positions are relative to the dialog, so the dialog's corner is added. The help is
    // placed by the control's top right corner.
    ShowContextHelp(dialog->left + c->right, dialog->top + c->top, text);
}

uint8_t ConsoleRaceIndex() {
    // The result is at most 4, which also stands for no unit, so callers can index gMakingFormatOk
    // with it unchecked.
    const uint8_t race = ConsoleUnit ? GetUnitRace(ConsoleUnit) : 4;
    return race < kRaces ? race : 4;
}

// The making icon's tooltip and its click both ask this, which keeps them agreed on the units
// whose morph can be cancelled.
bool IsCancellableMorph(const CUnit* unit) {
    return unit->unitType == 59 || unit->unitType == 36 || unit->unitType == 97;
}

void MakingIconTooltip(const StatControlData& d, char* out, uint32_t size) {
    if (d.icon.kind != StatIconKind::UnitType)
        return;
    // Leaves the text empty, so no tooltip appears. This matches the making icon's click, which
    // sends nothing for such a unit.
    if (IsCancellableMorph(ConsoleUnit) && IsUnitDisabled(ConsoleUnit))
        return;
    const uint8_t race = ConsoleRaceIndex();
    const char* format = StatTxtString(uint16_t(kTextMakingTooltipFirst + race));
    const char* name = GetUnitTypeName(d.icon.id);
    // A format that failed its check is replaced by the bare name.
    if (gMakingFormatOk[race])
        std::snprintf(out, std::min<uint32_t>(size, 128), format, name);
    else
        std::snprintf(out, std::min<uint32_t>(size, 128), "%s", name);
}

void ResearchIconTooltip(const StatControlData& d, char* out, uint32_t size) {
    // An id past its table writes nothing and so gives no tooltip.
    if (d.icon.kind == StatIconKind::Tech && d.icon.id < kTechTypeCount)
        std::snprintf(out, size, "%s\n(%s)", StatTxtString(kTextResearchTooltip),
                      StatTxtString(TechLabel[d.icon.id]));
    else if (d.icon.kind == StatIconKind::Upgrade && d.icon.id < kUpgradeTypeCount)
        std::snprintf(out, size, "%s\n(%s)", StatTxtString(kTextUpgradeTooltip),
                      StatTxtString(UpgradeLabel[d.icon.id]));
}

// Writes the label, then on a second line the damage. A base of 6 with a bonus of 2 reads 6+2, and
// without a bonus just 6. Weapon 103 gets one more word at the end.
void WeaponLine(const char* label, uint8_t weapon, char* out, uint32_t size) {
    const uint32_t base = WeaponBaseDamage(ConsoleUnit, weapon);
    const uint32_t bonus = WeaponUpgradeDamage(weapon, ConsoleUnit);
    const char* damage = StatTxtString(kTextDamage);
    const char* splash = weapon == kWeaponSplashy ? StatTxtString(kTextSplash) : nullptr;
    if (bonus && splash)
        std::snprintf(out, size, "%s\n%s %u+%u %s", label, damage, base, bonus, splash);
    else if (bonus)
        std::snprintf(out, size, "%s\n%s %u+%u", label, damage, base, bonus);
    else if (splash)
        std::snprintf(out, size, "%s\n%s %u %s", label, damage, base, splash);
    else
        std::snprintf(out, size, "%s\n%s %u", label, damage, base);
}

const char* WeaponName(uint8_t weapon) {
    return weapon < kWeaponTypeCount ? StatTxtString(WeaponLabel[weapon]) : "";
}

void PlusLine(const char* label, const char* what, uint32_t base, uint32_t bonus, char* out, uint32_t size) {
    if (bonus)
        std::snprintf(out, size, "%s\n%s %u+%u", label, what, base, bonus);
    else
        std::snprintf(out, size, "%s\n%s %u", label, what, base);
}

uint8_t OwnerUpgradeLevel(uint8_t upgrade) {
    const auto level = ResearchTablesInUse().upgradeLevel;
    // The research table's entry can be null; the level then counts as 0.
    return level ? level(ConsoleUnit->owner, upgrade) : 0;
}

void StatIconTooltip(const StatControlData& d, char* out, uint32_t size) {
    size = std::min<uint32_t>(size, 128);
    const uint16_t id = d.icon.id;
    switch (d.icon.kind) {
        case StatIconKind::Weapon:
            if (id < kWeaponTypeCount)
                WeaponLine(WeaponName(uint8_t(id)), uint8_t(id), out, size);
            return;
        case StatIconKind::Armour:
            if (id < kUpgradeTypeCount)
                PlusLine(StatTxtString(UpgradeLabel[id]), StatTxtString(kTextArmour),
                         UnitTypeArmor[GetUnitShownType(ConsoleUnit) % kUnitTypeCount],
                         UnitArmor(ConsoleUnit), out, size);
            return;
        case StatIconKind::Shields:
            // Shields have no base value here: level 2 reads 0+2 and level 0 reads 0.
            PlusLine(StatTxtString(UpgradeLabel[kShieldsUpgrade]), StatTxtString(kTextShields), 0,
                     OwnerUpgradeLevel(kShieldsUpgrade), out, size);
            return;
        case StatIconKind::UnitType:
            // These four unit types stand for a carried weapon or craft. Three show the damage of
            // a fixed weapon id, type 14 shows a name alone, and other types write nothing.
            if (id == 13)
                WeaponLine(StatTxtString(kTextMines), 6, out, size);
            else if (id == 14)
                std::snprintf(out, size, "%s", StatTxtString(kTextMissile));
            else if (id == 73)
                WeaponLine(StatTxtString(kTextHangarA), 79, out, size);
            else if (id == 85)
                WeaponLine(StatTxtString(kTextHangarB), 82, out, size);
            return;
        default:
            return;
    }
}

void CargoTooltip(const StatControlData& d, char* out, uint32_t size) {
    if (!d.unit)
        return;
    const char* name = GetUnitShownName(d.unit);
    if (gCargoFormatOk)
        std::snprintf(out, std::min<uint32_t>(size, 128), StatTxtString(kTextCargoTooltip), name);
    else
        std::snprintf(out, std::min<uint32_t>(size, 128), "%s", name);
}

void ShowStatTooltip(const _CTRL* c) {
    char text[kTooltipBytes] = {};
    StatTooltipText(c, text, sizeof text);
    // An empty text also takes down the tooltip of the control hovered before.
    if (text[0])
        ShowStatHelp(c, text);
    else
        HideContextHelp();
}

void ClearHover() {
    StatHoverControl = kNoStatHover;
    StatHoverData = kNoStatHover;
    HideContextHelp();
}

_CTRL* HoveredControl() {
    // Looks the control up by id and not by visibility, so a hidden control still counts as found.
    for (_CTRL* c = StatDataDialog ? StatDataDialog->dialog.children : nullptr; c; c = c->next)
        if (IsOwnPageId(c->id) && int32_t(c->id) == StatHoverControl)
            return c;
    return nullptr;
}

bool UnderCursor(const _CTRL* c, int32_t x, int32_t y) {
    const _CTRL* dialog = CtrlDialogOf(const_cast<_CTRL*>(c));
    // The cursor comes in screen coordinates and the control's edges are relative to the dialog.
    // Both edges belong to the control, and a hidden one is never under the cursor.
    const int32_t lx = x - dialog->left, ly = y - dialog->top;
    return (c->flags & kCtrlVisible) && lx >= c->left && lx <= c->right && ly >= c->top && ly <= c->bottom;
}

_CTRL* PageControlAt(int32_t x, int32_t y) {
    // Where controls overlap, the first in the dialog's list wins.
    for (_CTRL* c = StatDataDialog ? StatDataDialog->dialog.children : nullptr; c; c = c->next)
        if (IsOwnPageId(c->id) && UnderCursor(c, x, y))
            return c;
    return nullptr;
}

// The hover at a cursor position: a control under it other than the one
// shown (or the same one with other data) shows its tooltip; none clears.
void TrackStatHoverAt(int32_t x, int32_t y) {
    if (IsGamePaused()) {
        ClearHover();
        return;
    }
    _CTRL* c = PageControlAt(x, y);
    if (!c) {
        if (StatHoverControl != kNoStatHover)
            ClearHover();
        return;
    }
    const int32_t key = HoverKey(c);
    // The same control with the same data keeps its tooltip as it is. Comparing the key too lets
    // the text change under a resting cursor, for example when a queue icon moves up.
    if (int32_t(c->id) == StatHoverControl && key == StatHoverData)
        return;
    // Recorded even when the control turns out to have no text, so the tooltip is not worked out
    // again at every mouse move.
    StatHoverControl = c->id;
    StatHoverData = key;
    ShowStatTooltip(c);
}

// ---- handlers ----

uint32_t CommonPictureEvent(_CTRL* c, _EVENT* event) {
    switch (EventType(event->type)) {
        case EventType::MouseMove:
            TrackStatHoverAt(MouseX, MouseY);
            return CtrlProcs[c->type](c, event);
        case EventType::UserMessage:
            // Pictures count as hit just while they are visible; the control type's own handler is
            // not asked.
            if (event->code == kMsgHitQuery)
                return (c->flags & kCtrlVisible) ? 1 : 0;
            // Only the hovered control may take the help down. Losing focus elsewhere would
            // otherwise remove a tooltip that belongs to another control.
            if (event->code == kMsgFocusOut && int32_t(c->id) == StatHoverControl) {
                HideContextHelp();
                StatHoverControl = kNoStatHover;
            }
            return CtrlProcs[c->type](c, event);
        default:
            return CtrlProcs[c->type](c, event);
    }
}

// The page's pictures that take clicks (icons, cargo, group): opened with
// their draw function and empty data, a click runs `click`, the rest as
// every page picture.
uint32_t ClickablePictureEvent(_CTRL* c, _EVENT* event, CtrlDrawProc draw, void (*click)(const _CTRL*)) {
    if (EventType(event->type) == EventType::UserMessage) {
        if (event->code == kMsgOpened) {
            c->draw = draw;
            if (StatControlData* d = StatControlDataOf(c->id))
                *d = {};
            return CtrlProcs[c->type](c, event);
        }
        if (event->code == kMsgClick) {
            // A click ends here and does not reach the control type's own handler.
            click(c);
            return 1;
        }
    }
    return CommonPictureEvent(c, event);
}

uint32_t StatIconProc(_CTRL* c, _EVENT* event) {
    return ClickablePictureEvent(c, event, DrawStatIconControl, OnStatControlClick);
}

void UnloadCargoPicture(const _CTRL* c) {
    const StatControlData* d = StatControlDataOf(c->id);
    // Nothing is queued in playback, so watching a replay issues no unload command.
    if (d && d->unit && !ReplayPlayback)
        QueueUnitButtonCommand(UnitToId(d->unit));
}

uint32_t StatCargoProc(_CTRL* c, _EVENT* event) {
    return ClickablePictureEvent(c, event, DrawCargoPicture, UnloadCargoPicture);
}

uint32_t StatGroupProc(_CTRL* c, _EVENT* event) {
    return ClickablePictureEvent(c, event, DrawGroupPicture, SelectFromGroupPicture);
}

void LoadProgressPictures() {
    // The four progress bars share one pair of pictures. The first bar to open loads them and the
    // others return here.
    if (gProgressEmpty.bits)
        return;
    char name[64];
    const char letter = RaceLetters[ConsoleRace % RaceLetters.size()];
    std::snprintf(name, sizeof name, "%s%c%s", "game\\", letter, "pbrempt.pcx");
    LoadPictureBitmap(name, &gProgressEmpty, nullptr);
    std::snprintf(name, sizeof name, "%s%c%s", "game\\", letter, "pbrfull.pcx");
    LoadPictureBitmap(name, &gProgressFull, nullptr);
}

// Runs when a bar is destroyed and again from DestroyStatData. Clearing each bitmap makes the
// repeat harmless and lets LoadProgressPictures load anew.
void FreeProgressPictures() {
    for (_GDSBITMAP* b : {&gProgressEmpty, &gProgressFull}) {
        if (b->bits)
            KMEM_FREE(b->bits);
        *b = {};
    }
}

uint32_t StatProgressProc(_CTRL* c, _EVENT* event) {
    if (EventType(event->type) == EventType::UserMessage && event->code == kMsgOpened) {
        c->draw = DrawStatProgressBar;
        if (StatControlData* d = StatControlDataOf(c->id))
            *d = {};
        LoadProgressPictures();
    } else if (EventType(event->type) == EventType::UserMessage && event->code == kMsgDestroy) {
        FreeProgressPictures();
    }
    return CtrlProcs[c->type](c, event);
}

uint32_t StatQueueFrameProc(_CTRL* c, _EVENT* event) {
    if (EventType(event->type) == EventType::UserMessage && event->code == kMsgOpened)
        c->draw = DrawQueueFrame;
    return CtrlProcs[c->type](c, event);
}

uint32_t WireframeProc(_CTRL* c, _EVENT* event) {
    if (EventType(event->type) == EventType::UserMessage && event->code == kMsgOpened) {
        c->draw = DrawBigWireframe;
        if (StatControlData* d = StatControlDataOf(c->id))
            *d = {};
        // Unlike the other pictures, this one does not pass its opening on to the control type's
        // handler.
        return 1;
    }
    return CtrlProcs[c->type](c, event);
}

// Built at compile time, with the handler of control id in entry id - 1. Ids not named here fall
// to the icon handler. The numbers are written out, apart from the kStat id constants used
// elsewhere, so renumbering the controls means changing both.
constexpr std::array<CtrlProc, kStatHandlerCount> StatDataHandlers = [] {
    std::array<CtrlProc, kStatHandlerCount> procs{};
    for (uint32_t id = 1; id <= kStatHandlerCount; ++id) {
        CtrlProc p = StatIconProc;
        if (id == 1)
            p = WireframeProc;
        else if (id == 7 || id == 13 || id == 14 || id == 16)
            p = StatProgressProc;
        else if (id == 8)
            p = StatQueueFrameProc;
        else if (id >= 18 && id <= 32)
            p = StatCargoProc;
        else if (id >= 33)
            p = StatGroupProc;
        procs[id - 1] = p;
    }
    return procs;
}();

uint32_t StatDataDialogProc(_CTRL* dialog, _EVENT* event) {
    switch (EventType(event->type)) {
        case EventType::KeyDown:
        case EventType::KeyRepeat:
        case EventType::Character:
            // Key events stop here and never reach DlgDialogProc.
            return 0;
        case EventType::MouseMove:
            TrackStatHoverAt(MouseX, MouseY);
            return DlgDialogProc(dialog, event);
        case EventType::UserMessage:
            if (event->code == kMsgOpened) {
                DlgSetControlProcs(dialog, kStatHandlerCount, StatDataHandlers.data());
                CopyConsoleBackground(dialog);
                // The freshly opened controls hold no data yet, so the next refresh has to fill
                // the page.
                StatusDataDirty = 1;
            }
            return DlgDialogProc(dialog, event);
        default:
            return DlgDialogProc(dialog, event);
    }
}

// Counts the filled slots wherever they lie; the list may have gaps.
uint32_t SelectedCount() {
    uint32_t n = 0;
    for (const CUnit* u : ConsoleSelection)
        n += u ? 1 : 0;
    return n;
}

void RefreshWireframe() {
    _CTRL* c = DlgFindControl(StatDataDialog, kStatWireframeId);
    if (!c)
        return;
    gControls[kStatWireframeId].unit = ConsoleUnit;
    // With no unit the picture is hidden and its entry holds null, which DrawBigWireframe also
    // tests.
    CtrlSetVisible(ConsoleUnit ? 1 : 0, c);
    CtrlMarkRedraw(c);
}

void QueueOneByte(uint8_t command) {
    QueueCommand(&command, 1);
}

} // namespace

// Null for an id outside the page's pictures, such as a negative text id, so callers with an
// arbitrary id must test the result.
StatControlData* StatControlDataOf(int16_t id) {
    return IsOwnPageId(id) ? &gControls[size_t(id)] : nullptr;
}

// Also makes the control visible, so a layout need not show it separately. For an id without an
// entry the value is dropped.
void SetStatControlValue(_CTRL* dialog, int16_t id, int16_t value) {
    _CTRL* c = DlgFindControl(dialog, id);
    if (!c)
        return;
    if (StatControlData* d = StatControlDataOf(id))
        d->value = value;
    CtrlShow(c);
    CtrlMarkRedraw(c);
}

void SetStatControlText(_CTRL* dialog, int16_t id, const char* text) {
    _CTRL* c = DlgFindControl(dialog, id);
    if (!c)
        return;
    // The toolkit only reads the text.
    CtrlSetText(c, const_cast<char*>(text));
    CtrlShow(c);
    CtrlMarkRedraw(c);
}

void ShowStatControls(_CTRL* dialog, int16_t first, int16_t last) {
    _CTRL* c = DlgFindControl(dialog, first);
    // Goes by the order of the dialog's list, not by number. `last` must come after `first` in
    // that list; otherwise every control to the end is shown.
    for (; c; c = c->next) {
        if (!(c->flags & kCtrlVisible)) {
            CtrlShow(c);
            CtrlMarkRedraw(c);
        }
        if (c->id == last)
            return;
    }
}

void HideStatExtraControls(_CTRL* dialog) {
    // The hit points control is the dividing point: it and those before it in the list stay as
    // they are, and all after it are hidden. Without it nothing is hidden.
    _CTRL* c = DlgFindControl(dialog, kStatHitPointsId);
    for (c = c ? c->next : nullptr; c; c = c->next)
        CtrlHide(c);
}

void HideAllStatControls(_CTRL* dialog) {
    for (_CTRL* c = dialog ? dialog->dialog.children : nullptr; c; c = c->next)
        CtrlHide(c);
}

void HideStatControl(_CTRL* dialog, int16_t id) {
    if (_CTRL* c = DlgFindControl(dialog, id))
        CtrlHide(c);
}

bool StatMakingFormatValid(uint8_t race) {
    return race < kRaces && gMakingFormatOk[race];
}

bool StatCargoFormatValid() {
    return gCargoFormatOk;
}

// InitStatData runs this before the dialog is shown, so the tooltips can rely on the flags. Until
// then they are false and the bare names are used.
void CheckStatTooltipFormats() {
    for (uint8_t race = 0; race < kRaces; ++race)
        gMakingFormatOk[race] = FormatTakes(StatTxtString(uint16_t(kTextMakingTooltipFirst + race)), "s");
    gCargoFormatOk = FormatTakes(StatTxtString(kTextCargoTooltip), "s");
}

void InitStatData() {
    gTransportWireframes = GrpLoad(kTransportWireframesName, GrpKind::RunLength);
    gGroupWireframes = GrpLoad(kGroupWireframesName, GrpKind::RunLength);
    gUnitWireframes = GrpLoad(kUnitWireframesName, GrpKind::RunLength);
    LoadWireframeColours();
    StatusCache = {};
    // Drops the unit pointers of an earlier page, which must not be drawn in this one.
    gControls = {};
    StatusDataDirty = 1;
    StatusLayoutKind = kLayoutNone;
    StatHoverControl = kNoStatHover;
    StatHoverData = kNoStatHover;
    CheckStatTooltipFormats();
    StatDataDialog = LoadConsoleDialog(kStatDataName);
    DlgShow(StatDataDialogProc, StatDataDialog);
}

void DestroyStatData() {
    // The dialog closes while the pictures its controls draw are still loaded; freeing them first
    // would leave the draw functions with dead pointers.
    if (StatDataDialog)
        DlgClose(StatDataDialog);
    StatDataDialog = nullptr;
    FreeProgressPictures();
    for (void** grp : {&gUnitWireframes, &gGroupWireframes, &gTransportWireframes}) {
        if (*grp)
            KMEM_FREE(*grp);
        *grp = nullptr;
    }
    gControls = {};
}

// Dirty data redraws at once, otherwise the row's test or GroupChanged decides. A selection of two
// or more uses the group layout whatever ConsoleUnit's type is.
void RefreshStatusData() {
    if (!StatDataDialog)
        return;
    const uint32_t selected = SelectedCount();
    if (ConsoleUnit && selected <= 1) {
        const StatusPanelRow& row = StatusPanelTable[ConsoleUnit->unitType % kUnitTypeCount];
        if (StatusDataDirty || row.test()) {
            row.draw(StatDataDialog);
            RefreshWireframe();
        }
        // Runs even when nothing was redrawn, because a layout change or the cursor's position may
        // call for another tooltip.
        RefreshStatHover();
    } else if (ConsoleUnit) {
        if (StatusDataDirty || GroupChanged())
            DrawGroupLayout(StatDataDialog);
        RefreshStatHover();
    } else if (StatusDataDirty) {
        // With no unit the page is emptied once and then left alone until it is marked dirty
        // again.
        HideAllStatControls(StatDataDialog);
        StatusLayoutKind = kLayoutNone;
    }
    // Cleared last, so a mark set while the layouts draw is cleared as well and causes no second
    // redraw.
    StatusDataDirty = 0;
}

void RefreshStatHover() {
    if (!StatDataDialog)
        return;
    if (StatHoverControl != kNoStatHover && !HoveredControl()) {
        StatHoverControl = kNoStatHover;
        StatHoverData = kNoStatHover;
    }
    // With nothing hovered and nothing under the cursor there is no tooltip to change. Without
    // this return a paused game would call HideContextHelp at each refresh.
    if (StatHoverControl == kNoStatHover && !PageControlAt(MouseX, MouseY))
        return;
    TrackStatHoverAt(MouseX, MouseY);
}

void OnStatControlClick(const _CTRL* control) {
    // Playback sends no cancel commands, and the branches below read ConsoleUnit without testing
    // it.
    if (ReplayPlayback || !ConsoleUnit)
        return;
    const int16_t id = control->id;
    if (Between(id, kStatQueueFirstId, kStatQueueLastId)) {
        const uint16_t position = uint16_t(id - kStatQueueFirstId);
        // The queue position follows the command byte, low byte first: the third queue icon sends
        // 0x20, 2, 0.
        const uint8_t bytes[3] = {kCommandCancelTrain, uint8_t(position), uint8_t(position >> 8)};
        QueueCommand(bytes, sizeof bytes);
    } else if (id == kStatResearchIconId) {
        // Under any other layout the click sends nothing.
        if (StatusLayoutKind == kLayoutResearch)
            QueueOneByte(kCommandCancelResearch);
        else if (StatusLayoutKind == kLayoutUpgrade)
            QueueOneByte(kCommandCancelUpgrade);
    } else if (id == kStatMakingIconId) {
        // A unit that is not a cancellable morph is taken to be making an addon. A morph is
        // cancelled only while its unit is not disabled.
        if (!IsCancellableMorph(ConsoleUnit))
            QueueOneByte(kCommandCancelAddon);
        else if (!IsUnitDisabled(ConsoleUnit))
            QueueOneByte(kCommandCancelMorph);
    }
}

// A plain click selects the unit alone, shift takes it out of the group, and control keeps the
// units of its type. Alt tries the unit's control group first when one unit would remain.
void SelectFromGroupPicture(const _CTRL* control) {
    const StatControlData* clicked = StatControlDataOf(control->id);
    if (!clicked || !clicked->unit || !StatDataDialog)
        return;
    std::array<CUnit*, kConsoleSlots> list{};
    uint32_t n = 0;
    const bool shift = KeyStates[kShiftKey] != 0, ctrl = KeyStates[kControlKey] != 0,
               alt = KeyStates[kAltKey] != 0;
    if (shift || ctrl) {
        for (int16_t id = kStatGroupFirstId; id <= kStatGroupLastId; ++id) {
            const _CTRL* c = DlgFindControl(StatDataDialog, id);
            const StatControlData* d = StatControlDataOf(id);
            // Hidden controls are passed over because their entries may still hold units of an
            // earlier layout. The bound on n keeps the list from overflowing.
            if (!c || !(c->flags & kCtrlVisible) || !d->unit || n >= list.size())
                continue;
            // Shift wins when both keys are down. In a group of five it yields the four others;
            // control yields every unit of the clicked type, the clicked one included.
            const bool take = shift ? id != control->id : d->unit->unitType == clicked->unit->unitType;
            if (take)
                list[n++] = const_cast<CUnit*>(d->unit);
        }
        // When the unit belongs to no group that can be recalled, the ordinary selection below
        // still takes place.
        if (n == 1 && alt && RecallGroupOfUnit(UnitToId(list[0])))
            return;
    } else {
        if (alt && RecallGroupOfUnit(UnitToId(clicked->unit)))
            return;
        list[n++] = const_cast<CUnit*>(clicked->unit);
    }
    // The same units go to SetSelection as pointers and to QueueSelectCommands as 16-bit ids, so
    // both calls must see the same list in the same order.
    SetSelection(list.data(), n);
    std::array<uint16_t, kConsoleSlots> ids{};
    for (uint32_t i = 0; i < n; ++i)
        ids[i] = UnitToId(list[i]);
    QueueSelectCommands(n, ids.data());
    // The card, the portrait and this page all depend on the selection, so each is marked for its
    // next update.
    SelectionChanged = 1;
    CommandCardDirty = 1;
    PortraitDirty = 1;
    StatusDataDirty = 1;
    // The control under the cursor may soon show another unit. Forgetting the hover makes the next
    // refresh build its tooltip anew.
    StatHoverControl = kNoStatHover;
    StatHoverData = kNoStatHover;
}

void StatTooltipText(const _CTRL* c, char* out, uint32_t size) {
    if (size == 0)
        return;
    // Emptied first because the helpers return without writing when they have nothing to say, and
    // ShowStatTooltip reads an empty text as no tooltip.
    out[0] = 0;
    // This test also covers the helpers below, several of which use ConsoleUnit without testing
    // it.
    if (!ConsoleUnit || !c || c->type == uint16_t(CtrlType::Dialog))
        return;
    const int16_t id = c->id;
    const bool statIcon = Between(id, kStatIconFirstId, kStatIconLastId);
    // In playback the stat icons keep their tooltips; the queue, making, research, cargo and group
    // pictures have none.
    if (ReplayPlayback && !statIcon)
        return;
    const StatControlData* d = StatControlDataOf(id);
    if (!d)
        return;
    if (Between(id, kStatQueueFirstId, kStatQueueLastId) || id == kStatMakingIconId)
        MakingIconTooltip(*d, out, size);
    else if (statIcon)
        StatIconTooltip(*d, out, size);
    else if (id == kStatResearchIconId)
        ResearchIconTooltip(*d, out, size);
    else if (Between(id, kStatCargoFirstId, kStatCargoLastId))
        CargoTooltip(*d, out, size);
    else if (Between(id, kStatGroupFirstId, kStatGroupLastId))
        std::snprintf(out, size, "%s", StatTxtString(kTextGroupTooltip));
}
