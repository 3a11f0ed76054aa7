// Hover tracking over the card, the costs, and the drawing and placing of
// the box.
#include "console/CardTooltips.h"

#include "console/CommandCard.h"
#include "console/ConsoleFrame.h"
#include "console/ResourcePanel.h"
#include "ingame/ContextHelp.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "orders/Research.h"
#include "scenario/RuleTables.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/skin.h"
#include "shell/gds/font.h"
#include "shell/grpfile.h"
#include "shell/window.h"
#include "state/MatchHooks.h"

#include <cstdio>
#include <cstring>

// Mouse moves over the card end in a help box just above the hovered button. The handlers look up
// the control under the pointer, remember it in HoveredCardButton and hand it to SetCardTooltip,
// which chooses between a name with costs, a reason text and no box. TooltipCosts and TooltipLevel
// carry state between the steps, so SetTooltipCosts has to run before the text is built and drawn.
// The box is drawn at the corner of the help bitmap and given its screen place last, with the
// dialog's focus control as its anchor.
std::array<uint16_t, kTooltipCostSlots> TooltipCosts{};
uint16_t TooltipLevel = 0;
_CTRL* HoveredCardButton = nullptr;

namespace {

constexpr uint16_t kTextLevelWord = 795;
constexpr uint32_t kTypeTwoPerPurchase = 0x400;
constexpr uint8_t kTextColourCode = 2;
constexpr uint32_t kTooltipTextSize = 128;

bool Paused() {
    return AskHook(MatchHooksInUse().isGamePaused, false);
}

// The lowest set group bit decides. 4 stands for no race, so callers test for race < 3 before they
// turn the result into a cost slot.
uint8_t GroupRace(uint16_t type) {
    const uint8_t flags = UnitTypeGroupFlags[type];
    if (flags & 0x1)
        return 0;
    if (flags & 0x2)
        return 1;
    if (flags & 0x4)
        return 2;
    return 4;
}

uint8_t OwnerOfConsoleUnit() {
    return ConsoleUnit ? ConsoleUnit->owner : 0;
}

// Turns a box in bitmap coordinates into screen coordinates, both with inclusive edges. A button
// at 560 with a box 100 wide would end at 659, so left becomes 540 and right 639. The bottom edge
// lies one row above the button.
void PlaceCardTooltip(GdsRect& box, _CTRL* dialog) {
    const _CTRL* button = dialog->dialog.focus;
    const int32_t width = box.right - box.left + 1, height = box.bottom - box.top + 1;
    int32_t left = dialog->left + (button ? button->left : 0);
    if (left + width - 1 >= 640)
        left = 639 - width + 1;
    const int32_t bottom = dialog->top + (button ? button->top : 0) - 1;
    box = {int16_t(left), int16_t(bottom - height + 1), int16_t(left + width - 1), int16_t(bottom)};
}

void DrawTooltipCosts(GdsRect& box) {
    const void* icons = ResourceIconFrames();
    if (!icons)
        return;
    int32_t x = 2;
    const int32_t y = box.bottom + 1;
    // Stays -1 when no slot holds a cost, and the box then keeps the bounds of the text alone.
    int32_t lastHeight = -1;
    const GdsRect clip = {0, 0, int16_t(kContextHelpWidth - 1), int16_t(kContextHelpHeight - 1)};
    for (uint32_t slot = 0; slot < kTooltipCostSlots; ++slot) {
        if (TooltipCosts[slot] == 0)
            continue;
        const FrameRef frame = GrpFrameRef(icons, CostIconFrame(slot));
        DrawConsoleFrame(icons, CostIconFrame(slot), x - frame.x, y - frame.y, clip, nullptr);
        char number[16];
        std::snprintf(number, sizeof number, "%d", int(TooltipCosts[slot]));
        FontDrawText(number, x + int32_t(frame.width) + 2, y);
        // FontDrawText leaves the number's extent in TextBounds, so the next icon starts 4 pixels
        // after it.
        x = TextBounds.right + 4;
        lastHeight = frame.height;
    }
    if (lastHeight >= 0) {
        box.right = int16_t(std::max<int32_t>(box.right, x));
        box.bottom = int16_t(box.bottom + lastHeight + 1);
    }
}

void DrawCardTooltip(const char* text, _CTRL* dialog) {
    _GDSBITMAP* bitmap = ContextHelpBitmap();
    if (!bitmap)
        return;
    // The whole bitmap is wiped because the previous tooltip may have covered more of it than this
    // one will.
    std::memset(bitmap->bits, ContextHelpFillColour(), size_t(bitmap->width) * bitmap->height);
    _GDSBITMAP* const saved = DrawTarget;
    _FONT* const savedFont = CurrentFont;
    DrawTarget = bitmap;
    FontSelect(FontSmall);
    FontSetColours(kTextColourCode);
    TextClip = {2, 0, int16_t(bitmap->width - 1), int16_t(bitmap->height - 1)};
    TextFormat = kTextLeft | kTextNoVertical;
    FontDrawText(text, 2, 0);
    GdsRect box = {0, 0, TextBounds.right, TextBounds.bottom};
    DrawTooltipCosts(box);
    // The margin is capped at the bitmap's last column and row so that the frame drawn below stays
    // inside it.
    box.right = int16_t(std::min<int32_t>(box.right + 2, bitmap->width - 1));
    box.bottom = int16_t(std::min<int32_t>(box.bottom + 1, bitmap->height - 1));
    const int32_t width = box.right + 1, height = box.bottom + 1;
    FontSelect(savedFont);
    DrawColour = ContextHelpFrameColour();
    DrawFrameRect(0, 0, width, height);
    DrawTarget = saved;
    PlaceCardTooltip(box, dialog);
    SetContextHelpRect({box.left, box.top, box.right, box.bottom});
}

// A disabled button's reason text, shown whole.
void ShowCardTooltip(const char* text, _CTRL* dialog) {
    if (!text) {
        HideContextHelp();
        return;
    }
    DrawCardTooltip(text, dialog);
}

const ButtonRecord* RecordOf(const _CTRL* control) {
    return control && control->id >= 1 && control->id <= int16_t(kCardPlaces)
               ? CardPlaceRecord(uint32_t(control->id))
               : nullptr;
}

uint8_t KindOf(const char* text) {
    return text && text[0] ? uint8_t(text[1]) : 0;
}

} // namespace

uint8_t CostIconFrame(uint32_t slot) {
    // The entry for slot 1 is not read: that frame follows the console's race, so race 2 gives
    // frame 3.
    static constexpr uint8_t kCostIconTable[kTooltipCostSlots] = {0, 1, 9, 8, 7, 6, 5, 4};
    if (slot == 1)
        return uint8_t(1 + ConsoleRace % 3);
    return slot < kTooltipCostSlots ? kCostIconTable[slot] : 0;
}

void ClearCardTooltip() {
    HideContextHelp();
    TooltipCosts.fill(0);
    TooltipLevel = 0;
}

void SetTooltipCosts(uint8_t kind, uint16_t argument) {
    TooltipCosts.fill(0);
    TooltipLevel = 0;
    const uint8_t owner = OwnerOfConsoleUnit();
    switch (kind) {
        case kTooltipUnit: {
            if (argument >= kUnitTypeCount)
                return;
            // The supply table counts in halves. A type bought in pairs with the value 1 gives 2 *
            // 1 / 2 = 1, where without the factor the integer division would show nothing.
            const uint16_t d = (UnitTypeFlags[argument] & kTypeTwoPerPurchase) ? 2 : 1;
            TooltipCosts[0] = UnitTypeMineralCost[argument];
            TooltipCosts[1] = UnitTypeGasCost[argument];
            const uint8_t race = GroupRace(argument);
            // Race 0 lands in slot 7 and race 2 in slot 5. The race is that of the type being
            // bought, not of the console.
            if (race < 3)
                TooltipCosts[7 - race] = uint16_t(d * UnitTypeSupplyRequired[argument] / 2);
            return;
        }
        case kTooltipUpgrade:
            TooltipCosts[0] = UpgradeMineralCost(owner, uint8_t(argument));
            TooltipCosts[1] = UpgradeGasCost(owner, uint8_t(argument));
            // An upgrade with a single level keeps TooltipLevel at 0, which leaves out the level
            // line. With level 1 already reached, the line shows 2.
            if (GetUpgradeMaxLevel(owner, argument) >= 2)
                TooltipLevel = uint16_t(GetUpgradeLevel(owner, argument) + 1);
            return;
        case kTooltipEnergy: {
            const uint8_t race = ConsoleUnit ? GetUnitRace(ConsoleUnit) : 4;
            const auto energy = UnitRules().techEnergyCost;
            // With no console unit the race is 4 and no energy is shown. Otherwise race 0 uses
            // slot 4 and race 2 slot 2.
            if (race < 3 && energy)
                TooltipCosts[4 - race] = energy(uint8_t(argument));
            return;
        }
        case kTooltipTech: {
            const ResearchTables& tables = ResearchTablesInUse();
            if (argument < 44 && tables.techMinerals && tables.techGas) {
                TooltipCosts[0] = tables.techMinerals[argument];
                TooltipCosts[1] = tables.techGas[argument];
            }
            return;
        }
        case kTooltipUnitNoSupply:
            if (argument < kUnitTypeCount) {
                TooltipCosts[0] = UnitTypeMineralCost[argument];
                TooltipCosts[1] = UnitTypeGasCost[argument];
            }
            return;
        default:
            return;
    }
}

// Reads TooltipLevel, so SetTooltipCosts must have run for the same button. `size` must be at
// least 1, since the terminator is written before the text is looked at; longer text is cut to
// fit.
void TooltipText(const char* text, char* out, uint32_t size) {
    out[0] = 0;
    if (!text || !text[0] || !text[1])
        return; // a string too short for its kind byte reads as empty
    if (TooltipLevel == 0) {
        std::snprintf(out, size, "%s", text + 2);
        return;
    }
    const char* word = StatTxtString(kTextLevelWord);
    std::snprintf(out, size, "%s\n%s %d", text + 2, word ? word : "", int(TooltipLevel));
}

void SetCardTooltip(_CTRL* control, _CTRL* dialog) {
    // The pointer is on the card but on no button: the box goes while the focus stays. A null
    // control, below, drops the focus as well.
    if (control == dialog) {
        HideContextHelp();
        TooltipCosts.fill(0);
        TooltipLevel = 0;
        return;
    }
    if (!control) {
        if (dialog && dialog->dialog.focus) {
            CtrlMarkRedraw(dialog->dialog.focus);
            dialog->dialog.focus = nullptr;
        }
        ClearCardTooltip();
        return;
    }
    const ButtonRecord* record = RecordOf(control);
    if (!(control->flags & kCtrlVisible) || !record) {
        ClearCardTooltip();
        return;
    }
    const char* enabledText = StatTxtString(record->text);
    if (control->flags & kCtrlDisabled) {
        // PlaceCardTooltip anchors the box on the focus control, so a disabled button has to
        // become the focus too.
        dialog->dialog.focus = control;
        TooltipCosts.fill(0);
        TooltipLevel = 0;
        uint16_t index = CardPlaceDisabledText(uint32_t(control->id));
        if (index == 0) {
            ClearCardTooltip();
            return;
        }
        // Reasons for upgrades are picked by level: a base index of 700 at level 1 reads string
        // 701.
        if (KindOf(enabledText) == kTooltipUpgrade)
            index = uint16_t(index + GetUpgradeLevel(OwnerOfConsoleUnit(), record->actionArgument));
        ShowCardTooltip(StatTxtString(index), dialog);
        return;
    }
    DlgSetFocus(control);
    // Fills the costs and the level that the next two calls read; the focus set above gives the
    // box its place.
    SetTooltipCosts(KindOf(enabledText), record->actionArgument);
    char line[kTooltipTextSize];
    TooltipText(enabledText, line, sizeof line);
    DrawCardTooltip(line, dialog);
}

void CardMouseMove(_CTRL* dialog, _EVENT* event) {
    if (!dialog)
        return;
    _CTRL* target = Paused() ? nullptr : DlgControlAtPoint(event, dialog);
    // Moves within one control end here, so the box is not drawn again for each of them.
    if (target == HoveredCardButton)
        return;
    HoveredCardButton = target;
    SetCardTooltip(target, dialog);
}

void CardButtonMouseMove(_CTRL* button, _EVENT* event) {
    if (Paused()) {
        HoveredCardButton = nullptr;
        ClearCardTooltip();
        return;
    }
    _CTRL* dialog = CtrlDialogOf(button);
    // A button can get a move that lies outside it, so the control under the pointer is checked
    // before the tooltip is built.
    if (DlgControlAtPoint(event, dialog) == button) {
        if (button == HoveredCardButton)
            return;
        HoveredCardButton = button;
        SetCardTooltip(button, dialog);
        return;
    }
    HoveredCardButton = nullptr;
    ClearCardTooltip();
}

// Unlike the mouse handlers, this does not compare with HoveredCardButton: after a fill the same
// control may hold another record and needs a new box.
void RefreshCardHover() {
    if (!CommandCardDialog)
        return;
    _EVENT event{};
    event.type = uint16_t(EventType::MouseMove);
    event.x = int16_t(MouseX);
    event.y = int16_t(MouseY);
    _CTRL* target = Paused() ? nullptr : DlgControlAtPoint(&event, CommandCardDialog);
    HoveredCardButton = target;
    SetCardTooltip(target, CommandCardDialog);
}
