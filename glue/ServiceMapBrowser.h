// The online service's map browser: "DIALOG_CREATE_BROWSE", opened by the
// create dialog's Browse button in its place. It lists the maps, saved
// games, replays and sub-folders of a folder below the maps folder with the
// chosen entry's details; a file goes back to the create dialog's map list,
// a folder is entered. Every folder and file it takes, symbolic links
// followed, lies inside the maps folder.
#pragma once
#include "host/HostWindow.h"

#include <cstdint>
#include <string>

// Controls of "DIALOG_CREATE_BROWSE".
enum : uint32_t {
    kBrowseFolderName = 1016,
    kBrowseTypeName = 1019,
    kBrowseList = 1200,
};

void RunBrowseDialog(host::WindowHandle createDialog);
intptr_t BrowseDlgProc(host::WindowHandle dialog, uint32_t message, uintptr_t wparam, intptr_t lparam);
// True while the browse dialog runs.
bool ServiceBrowseOpen();
// Whether a game path (a folder or file name of the game's own form) lies,
// with every symbolic link followed, inside the maps folder of the program
// or of the user.
bool IsInsideMapsFolder(const std::string& gamePath);
// The last part of a folder name ("maps\\Duskmoor" gives "Duskmoor").
std::string FolderPathTail(const std::string& folder);
