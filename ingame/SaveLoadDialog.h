// The save and load dialogs of the game menu: the saved games of the current
// mode (at most 128), a name typed or taken from the list, questions before a
// save replaces or a delete removes one, and the save (0x06) and load (0x07)
// commands they queue.
#pragma once
#include "shell/dlg/ctrl.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kMaxSaveEntries = 128;
constexpr uint32_t kSaveNameLimit = 27;

struct SaveGameEntry {
    uint32_t stamp = 0;
    std::string name;
};
// The entries of the open dialog, as ListSavedGames delivers them.
extern std::vector<SaveGameEntry> SaveGameList;
// Tick count when a save was last queued from the dialog.
extern uint32_t LastSaveTick;

void OpenSaveGameDialog();
void OpenLoadGameDialog();
uint32_t SaveDialogProc(_CTRL* dialog, _EVENT* event);
uint32_t LoadDialogProc(_CTRL* dialog, _EVENT* event);
uint32_t SaveNameEditProc(_CTRL* edit, _EVENT* event);
uint32_t SaveListProc(_CTRL* list, _EVENT* event);
// The first entry of that name without regard to case, or null.
const SaveGameEntry* FindSaveGameEntry(const char* name);
void AddSaveGameEntry(uint32_t stamp, const std::string& name);
// The kept name between the save dialog and its boxes.
const char* KeptSaveName();
// The answers of the boxes the save dialog opens.
void OnOverwriteConfirm(int32_t buttonId);
void OnDeleteConfirm(int32_t buttonId);
