// Where saved games live and the operations on them: the folder of the
// current mode (single player: "save\\" + the local player's name; multiplayer:
// "maps\\save\\", below the user folder), the extension, the path of a named
// save, the load list (oldest file first), opening a save by name, finding a
// save by its identifier, deleting, and the commands that save (0x06) and
// load (0x07) a game.
//
// Every name a command carries comes from a peer: it is checked here (at most
// 27 characters, no separators, "..", control bytes or device names) and the
// file is always made inside the saves folder.
#pragma once
#include "match/SavedGame.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

constexpr uint32_t kSaveNameBytes = 28;

// ".sng" or ".mlt" (single player or multiplayer), ".snx" / ".mlx" in an
// expansion game.
const char* SaveGameExtension();
// The folder of the current mode as a game name ending in a backslash; empty
// when the player's name is 25 characters or longer (or empty).
std::string SavedGameFolder();
// The native path of a save named `name` in the folder of the current mode,
// its folders made; empty when the name or the folder is not allowed.
std::string SavedGamePath(const char* name);
// True for a name a save may have: terminated within 28 bytes, at most 27
// characters, no path separator, no control byte, no device name, no "..".
bool IsAllowedSaveName(const char* name, uint32_t size);

// The load list: every readable save of the current mode's pattern in its
// folder (no sub-folders), oldest first; each with its settings block and
// its display name (the file name without its extension).
struct ListedSave {
    std::array<uint8_t, kSaveSettingsBytes> settings{};
    std::string name;
    std::string path; // the native path the listing found it at
};
void ListSavedGames(const std::function<void(const ListedSave&)>& callback);
// Finds the save (of the current pattern, in the search folder and its
// sub-folders) whose save identifier is `saveId`; its display name, or empty.
std::string FindSavedGameById(uint32_t saveId);
// The same save's native path, or empty.
std::string FindSavedGamePathById(uint32_t saveId);
// The native path of the named save in the search folder tree; empty when
// there is none.
std::string FindSavedGame(const std::string& name);
// Deletes name + the current extension in the current folder.
bool DeleteSavedGame(const char* name);
// Whether `path` is a save the load list gives out: a file of the current
// extension directly in one of the current mode's save folders.
bool IsListedSavePath(const std::string& path);
// Deletes a save by the path the load list gave out (its read-only mark
// cleared first); false for any other path or when it stays.
bool DeleteListedSavedGame(const std::string& path);
// The menus' load: reads and checks the head of the save at a listed path
// and makes it the game the next match start loads. False with the
// network message shown when it cannot be opened.
bool LoadListedSavedGame(const std::string& path);

// Calls `visit` with the native path of every regular file below `folder`
// whose name ends (without case) in `suffix`; sub-folders when `recurse`.
// Symbolic links are not followed and the depth is bounded. False when a
// visit returned false (the search stops there).
bool FindFilesRecursive(const std::string& folder, const std::string& suffix, bool recurse,
                        const std::function<bool(const std::string& path)>& visit);

// The executors of the save and load commands; installed at match start.
void ExecuteSaveGameCommand(const uint8_t* command, uint32_t length);
void ExecuteLoadGameCommand(const uint8_t* command, uint32_t length);
void InstallSavedGameCommands();
// A load the load command chose: the match start takes it (true once).
bool TakePendingSavedGameLoad();
// The program's match start. After a load command it starts the chosen
// save; when that fails past the save's head (a damaged section), the
// failed start is ended and the match the command stopped, kept in a copy
// beside the save, starts again, so the player stays in it with the start's
// error shown.
bool StartMatchOrKeptMatch();
// The least time between two saves of this machine, in milliseconds.
constexpr uint32_t kSaveCommandSpacingMs = 1000;
// Forgets when the last save was made (the rate limit starts afresh).
void ResetSaveCommandSpacing();
