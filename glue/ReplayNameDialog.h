// The replay-name dialog of the score screen ("rez\\savegame.bin" over the
// screen): the player names the replay of the match that just ended, which
// is then kept as a copy of "LastReplay" under that name. The list shows the
// replays there are; choosing one takes its name, the delete button removes
// the chosen one, and a name that exists is replaced only after a question.
#pragma once
#include "shell/dlg/ctrl.h"

#include <cstdint>
#include <string>

// Characters a replay's name may hold.
constexpr uint32_t kReplayNameChars = 26;

// Runs the dialog modally: 1 when the replay was kept under a name, 0 when
// the player cancelled or the copy failed (the failure was shown). The
// victory flag and the race are the score screen's.
int32_t ReplayNameDialog(bool victory, uint8_t race);

// The name field's handler: the characters of network string 17 and a
// blank as the first character never enter, nor a character beyond 26; the
// default button is enabled only while the field holds text.
uint32_t ReplayNameEditProc(_CTRL* edit, _EVENT* event);
// The dialog's handler (for tests that drive it without the modal loop).
uint32_t ReplayNameDialogProc(_CTRL* dialog, _EVENT* event);
// The name the field held when the dialog closed, trailing blanks removed.
const std::string& ReplayNameTyped();
// What OK does with the typed name: asks before replacing a replay of that
// name (Cancel saves nothing), copies "LastReplay" to it, shows network
// string 100 when the copy fails. 1 when kept.
int32_t KeepLastReplayAs(const std::string& name);
// The question before a replay is replaced: network string 3 with the name,
// the name shortened with "..." to what fits `width` pixels in the font.
std::string ReplaceReplayQuestion(const std::string& name, int32_t width);
