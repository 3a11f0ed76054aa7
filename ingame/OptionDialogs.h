// The options menu and its four option dialogs: game speed with the scroll
// speeds and the processor throttle, sound, video and network latency. Each
// dialog keeps a snapshot of the options when it opens; its controls change
// them at once (volumes and gamma after a short countdown); OK keeps them
// and returns to the game, Cancel restores the snapshot and returns to the
// options menu. Game speed and latency, which every machine shares, become
// commands.
#pragma once
#include "shell/dlg/ctrl.h"

#include <array>
#include <cstdint>

constexpr uint8_t kApplyCountdown = 5;

// The options record's nine words, in the record's order.
using OptionWords = std::array<uint32_t, 9>;
OptionWords ReadOptionWords();
void WriteOptionWords(const OptionWords& words);

void OpenOptionsMenu();
void OnOptionsMenuButton(_CTRL* dialog);
void SetUpOptionsMenu(_CTRL* dialog);
uint32_t SpeedDialogProc(_CTRL* dialog, _EVENT* event);
uint32_t SoundDialogProc(_CTRL* dialog, _EVENT* event);
uint32_t VideoDialogProc(_CTRL* dialog, _EVENT* event);
uint32_t NetworkDialogProc(_CTRL* dialog, _EVENT* event);
// The snapshot an option dialog (or the tips dialog) keeps while it is open.
void TakeOptionsSnapshot();
void FreeOptionsSnapshot();
// The end of such a dialog: Cancel (DlgResult -3) restores the snapshot, any
// other button keeps the options and sets MenuDepth to 1; then the input
// mode and the sound volumes are applied.
void ApplyOrRevertOptions();
// The snapshot of the open option dialog, or null.
const OptionWords* OptionsSnapshotWords();
uint8_t OptionsApplyCountdown();
