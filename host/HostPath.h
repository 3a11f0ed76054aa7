// Folders of the program and of the user, and the mapping of the game's
// backslash names onto the Linux file system.
//
// A game name such as "Errors\\2026.ERR" or "maps\\replays\\LastReplay" is
// relative to the program folder. Reads look in the user folder first and
// then the program folder (the user folder overlays it); writes go to the user
// folder. Letter case is ignored when a name is looked up. An absolute native
// path (starting with '/') is taken as it stands.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace host {

// Folder of the executable, or $KORVANTIS_HOME when set (made absolute
// against the current folder when it is given relative). Ends in '/'.
const std::string& ProgramDir();
// Full native path of the running executable.
const std::string& ProgramPath();
// Per-user data folder ($KORVANTIS_HOME, else $XDG_DATA_HOME/korvantis, else
// ~/.local/share/korvantis). Ends in '/'.
const std::string& UserDir();
// Per-user settings folder ($KORVANTIS_HOME, else $XDG_CONFIG_HOME/korvantis,
// else ~/.config/korvantis). Ends in '/'.
const std::string& ConfigDir();
// Why the folders above cannot be used, in words for the user (a
// KORVANTIS_HOME that names no folder); empty when they can. The program
// checks it before it writes anything, so that no folder is made for a typo.
const std::string& FolderProblem();
// Forgets the cached folders so that a changed environment takes effect
// (used by tests that point KORVANTIS_HOME at a fresh folder).
void ResetFolders();

// True when the game name is absolute in a way game data must not use: a
// leading backslash or slash, a drive prefix ("C:") or a network prefix.
bool IsRootedGameName(std::string_view name);

// Backslashes to slashes, nothing else.
std::string ToSlashes(std::string_view name);

// Finds an existing file or folder for `relative` below `base` (a native folder
// ending in '/'), ignoring letter case component by component. Components "."
// and ".." are refused.
std::optional<std::string> FindBelow(const std::string& base, std::string_view relative);

// Native path of an existing file for a game name: the user folder, then the
// program folder; absolute native paths as they stand.
std::optional<std::string> ResolveForRead(std::string_view name);

// Native path to write a game name to: below the user folder, reusing the
// letter case of folders that exist already. Creates missing parent folders
// when `createParents` is set.
std::string ResolveForWrite(std::string_view name, bool createParents);

// Creates one folder (native path); true when it exists afterwards.
bool CreateFolder(const std::string& path);
bool IsFolder(const std::string& path);
bool IsFile(const std::string& path);
bool DeleteFileAt(const std::string& path);

} // namespace host
