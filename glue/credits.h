// Full-screen text pages over changing backgrounds ("rez\\<name>.txt" shown
// in the dialog "rez\\credits.bin"): the credits, the epilogue, a campaign
// mission's introduction and the closing text after one mission. A page
// file is text with tags that place the text in one of six positions,
// change the background, the text colours, the fade speed and the display
// time, and end pages. Pages advance by time, Enter, Space or a click;
// Escape aborts; holding Backspace keeps a page up.
#pragma once
#include "shell/dlg/ctrl.h"

#include <cstdint>
#include <string>

constexpr uint32_t kCreditsPositions = 6;

// One token of a page file: a tag ("<...>"), a text run, or the end.
struct CreditsToken {
    enum class Kind : uint8_t { Tag, Text, End } kind = Kind::End;
    std::string text;
};
// The next token from `at` (advanced past it); a run of white space only is
// skipped. A "<" inside a tag, a ">" outside one and an unterminated tag
// end the pages.
CreditsToken NextCreditsToken(const char*& at, const char* end);

// Shows "rez\\<name>.txt" until its pages end or the player aborts.
void RunTextPages(const char* name);
// The credits (mode 8) and the epilogue followed by the credits (mode 9).
void RunCredits();
void RunEpilogue();
// The introduction text of the campaign mission being played, and the
// closing text after the one mission that has it (single player only).
void MissionIntroText();
void MissionFinaleText();
// The page file of a mission number (1..64), or null.
const char* MissionTextName(uint32_t mission);

// The player's state, for tests: the current page's display time and fade
// speed, whether the player aborted, and the page step over a dialog.
uint32_t CreditsDisplayTimeMs();
uint32_t CreditsFadeSpeedSteps();
bool CreditsWereAborted();
// Starts a page file over a dialog with the six position controls (ids 1..6)
// and shows its first page; CreditsNextPage shows the next one. False once
// the pages have ended (the dialog is closed then).
void StartCreditsText(_CTRL* dialog, const char* text, uint32_t size);
bool CreditsNextPage(_CTRL* dialog);
void StopCreditsText();
