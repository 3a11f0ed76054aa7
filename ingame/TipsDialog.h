// The tips dialog: one hint of "rez\\tips.tbl" with next and previous
// buttons and the check box that shows the tips as a single-player match
// begins. The number of the tip shown last is kept in the options, so that
// the next match shows the following one; a campaign mission may name its own.
#pragma once
#include "shell/dlg/ctrl.h"

#include <array>
#include <cstdint>

constexpr uint32_t kTipCount = 80;
constexpr uint32_t kExpansionTipCount = 103;
constexpr uint16_t kNoMissionTip = 65535;
extern const std::array<uint16_t, 65> TipPerMission;

void OpenTipsDialog(bool atMatchBegin);
uint32_t TipsDialogProc(_CTRL* dialog, _EVENT* event);
// Steps TipNumber (wrapping within the tip count) and shows that tip.
void TipsShow(_CTRL* dialog, int32_t step);
// The tip count of the game: 80, or 103 in an expansion game.
uint32_t TipCountOfGame();
// At the beginning of a single-player match that was neither loaded nor a
// replay, when the tips are on.
void OpenTipsAtMatchBegin();
