// The console text box at the bottom of the map view: mostly a one-line
// hint (while a target or a building place is chosen); Enter turns it into a
// chat entry line with a label naming the audience, Enter again sends the
// line and Escape drops it. In a single-player game the line takes cheat
// codes, while a replay is watched the replay commands; in multiplayer it is
// chat, slash commands first.
#pragma once
#include "shell/dlg/ctrl.h"

#include <cstdint>

enum : uint8_t {
    kTextBoxClosed = 0, // the hint is shown
    kTextBoxSinglePlayer = 1,
    kTextBoxToEverybody = 2,
    kTextBoxToAllies = 3,
    kTextBoxToOne = 4, // a player, or a force in team games
};
constexpr uint32_t kChatEntryLimit = 78;
constexpr uint32_t kTextBoxLabelSize = 50;
constexpr int16_t kReplayTextBoxRise = 24;

extern _CTRL* TextBoxDialog;
extern uint8_t TextBoxMode;
extern char TextBoxLabel[kTextBoxLabelSize];

// The console is built: reads "rez\\<letter>textbox.bin" for the local
// player's race letter (a missing file is fatal) and shows it.
void LoadTextBox(char raceLetter);
// The console goes: the text box with it.
void CloseTextBox();
// The hint line: shown while the entry is closed and the text is not null.
void SetTextBoxText(const char* text);
// Opens the entry when closed; closes it when open, sending the line when `send`.
void ToggleChatEntry(bool send);
// The typed line as the entry sends it: in multiplayer to the audience of
// the mode (slash commands taken first).
void SendChatEntry(const char* text);
uint32_t TextBoxDialogProc(_CTRL* dialog, _EVENT* event);
uint32_t ChatEditProc(_CTRL* edit, _EVENT* event);
// The text box's controls shown for the mode (the label, the edit line).
void ShowTextBoxControls();
// Program start-up: the console builds the text box, the order queue's
// hints reach it, the match begins with its audience and the service queue
// is served every frame; chat arriving in a match is shown.
void InstallChatEntry();
