// The command card's tooltips: while the mouse rests on a button, a box
// just above it names the button and, for what costs something, shows the
// costs as icons with numbers (first and second resource, supply or energy
// in the art of the right race) and for upgrades the level the next
// purchase reaches. A disabled button shows its reason text instead. The
// box is the context-help box.
#pragma once
#include "shell/dlg/ctrl.h"
#include "shell/input.h"

#include <array>
#include <cstdint>

constexpr uint32_t kTooltipCostSlots = 8;
// Slot 0 first resource, 1 second resource, 2..4 energy of races 2, 1, 0,
// 5..7 supply of races 2, 1, 0.
extern std::array<uint16_t, kTooltipCostSlots> TooltipCosts;
extern uint16_t TooltipLevel;
extern _CTRL* HoveredCardButton;

// The button string's tooltip kinds (its second byte).
enum : uint8_t {
    kTooltipUnit = 1,
    kTooltipUpgrade = 2,
    kTooltipEnergy = 3,
    kTooltipTech = 4,
    kTooltipUnitNoSupply = 5,
};

void CardMouseMove(_CTRL* dialog, _EVENT* event);
void CardButtonMouseMove(_CTRL* button, _EVENT* event);
// After the card is filled: the tooltip of the control now under the mouse.
void RefreshCardHover();
void ClearCardTooltip();
// Builds (or removes) the tooltip of a control of the card, the card itself or null.
void SetCardTooltip(_CTRL* control, _CTRL* dialog);
// The cost slots of a button string's kind for the thing its action buys.
void SetTooltipCosts(uint8_t kind, uint16_t argument);
// The frame of the small icons each cost slot shows.
uint8_t CostIconFrame(uint32_t slot);
// The text the box shows for an enabled button string (past its two
// prefix bytes, with the level line for kind 2); empty for none.
void TooltipText(const char* text, char* out, uint32_t size);
