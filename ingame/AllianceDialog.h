// The alliance dialog ("rez\\allyfltr.bin", in team games
// "rez\\teamfltr.bin") the minimap's alliance button
// opens: per other player whether the local player is allied with them and
// shares vision with them, and whether allies win together. OK sends the
// choices to every machine as the alliance (0x0E) and shared-vision (0x0D)
// commands. During replay playback it chooses whose vision the viewer sees.
#pragma once
#include "shell/dlg/ctrl.h"

#include <array>
#include <cstdint>
#include <vector>

constexpr uint32_t kAllianceRows = 8;
// Rows of the team games' layout ("rez\\teamfltr.bin"): a row per force and
// its members, an empty row between forces.
constexpr uint32_t kTeamAllianceRows = 12;

// The dialog's working copies.
extern std::array<uint8_t, 12> AllyDialogAlliances;
extern uint16_t AllyDialogVision;

void OpenAllianceDialog();
uint32_t AllyDialogProc(_CTRL* dialog, _EVENT* event);
// The players of the rows in the game's shuffled order (the same every time
// the dialog opens in one game).
std::vector<uint8_t> ShuffledPlayerOrder();
// The game options allow changing alliances.
bool AlliancesAllowed();
// Vision of player a may be shared with player b.
bool CanShareVisionWith(uint32_t a, uint32_t b);
// The two commands OK queues, as their bytes.
std::array<uint8_t, 5> AllianceCommandBytes(const std::array<uint8_t, 12>& alliances);
std::array<uint8_t, 3> VisionCommandBytes(uint16_t vision);
