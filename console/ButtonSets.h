// The command card's data: 250 button sets, one per unit type and more for
// the modes, unit states and build menus. Each set is a list of buttons
// sorted by their card place (1..9, three a row); several buttons of one
// place are alternatives, the first whose condition does not hide it wins.
// A button names its condition (hidden, enabled or disabled) and its action
// (what a click or the hotkey does).
#pragma once
#include "objects/CUnit.h"

#include <array>
#include <cstdint>

// 0 hides the button, > 0 shows it enabled, < 0 shows it disabled.
using ButtonCondition = int32_t (*)(uint16_t argument, uint8_t player, const CUnit* unit);
// `queued` is the Shift key's state byte (non-zero while held).
using ButtonAction = void (*)(uint16_t argument, uint8_t queued);

struct ButtonRecord {
    uint16_t position = 0; // card place 1..9
    uint16_t icon = 0;     // frame of "unit\\cmdbtns\\cmdicons.grp"
    ButtonCondition condition = nullptr;
    ButtonAction action = nullptr;
    uint16_t conditionArgument = 0;
    uint16_t actionArgument = 0;
    uint16_t text = 0;         // stat_txt: hotkey, tooltip kind, text
    uint16_t disabledText = 0; // stat_txt, 0: none
};

constexpr uint16_t kNoSharedSet = 0xFFFF;

struct TBUTTONSET {
    uint16_t count = 0;
    const ButtonRecord* buttons = nullptr; // null when count is 0
    uint16_t sharedSet = kNoSharedSet;
};

// Set numbers with a meaning of their own.
enum : uint16_t {
    kButtonSetCount = 250,
    kSetNone = 228,
    kSetTargeting = 229,
    kSetPlacement = 230,
    kSetMixed = 244,
    kSetWorkers = 245,
    kSetFlag200 = 246,
    kSetBurrowers = 247,
    kSetReplayPaused = 248,
    kSetReplayRunning = 249,
};

// The table, built on first use from one description; sets that name the
// same row share one button array.
const std::array<TBUTTONSET, kButtonSetCount>& ButtonSetTable();
// The set, or the empty set for a number past the table.
const TBUTTONSET& ButtonSetOf(uint16_t set);
