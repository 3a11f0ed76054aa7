// The online service's game creation: the dialog "DIALOG_CREATE_GAME" the
// service's screens open through the callback record (word 5) over their own
// screen. It takes a game name and an optional password, a map from the
// "Recent Maps" history, the game type and its sub-type from the game
// templates and the speed on a slider, creates the network game from the
// chosen map entry and keeps the choices in the registry for the next time.
#pragma once
#include "glue/MapList.h"
#include "glue/ServiceCallbacks.h"
#include "host/HostWindow.h"

#include <cstdint>
#include <string>

// Controls of "DIALOG_CREATE_GAME".
enum : uint32_t {
    kCreateServiceName = 1000,
    kCreateServicePassword = 1001,
    kCreateServiceSubtypes = 1005,
    kCreateServiceBrowse = 1008,
    kCreateServiceMaps = 1009,
    kCreateServiceDescription = 1011,
    kCreateServiceTypeLine = 1013,
    kCreateServiceOpenSlots = 1014,
    kCreateServiceTitle = 1015,
    kCreateServicePlayers = 1017,
    kCreateServiceSubtypeLabel = 1026,
    kCreateServiceMapSize = 1030,
    kCreateServiceSpeed = 1033,
    kCreateServiceSpeedName = 1034,
    kCreateServiceTypeCaption = 1049,
    kCreateServiceSpeedCaption = 1050,
    kCreateServiceShowOnly = 1068,
    kCreateServiceTypes = 1201,
    kCreateServiceHelp = 1207,
};
constexpr uint32_t kServiceGameNameChars = 23;
constexpr uint32_t kServiceSpeedCount = 7;

// The game type the dialog has chosen (one template).
struct ServiceGameChoiceRecord {
    uint32_t type = 0;
    uint32_t subType = 0;
    uint32_t value = 1;
};
extern ServiceGameChoiceRecord ServiceGameChoice;
extern uint8_t ServiceGameSpeed;

// Word 5 of the callback record: 1 with the local player's network id when
// a game was created, 0 when the dialog was cancelled.
uint32_t CreateServiceGame(void* context, uint32_t unused, const ServiceUserRecord* user,
                           const ServiceWindowRecord* window, uint32_t unused2, uint32_t* playerId);
// The map list's classify callback: a scenario is appended; a saved game or
// replay goes to the top, followed by an empty row. Its row.
int32_t AddServiceMapRow(LISTENTRY* entry, const char* displayName, uint32_t kind, uint32_t kind2);
intptr_t CreateGameDlgProc(host::WindowHandle dialog, uint32_t message, uintptr_t wparam, intptr_t lparam);

// The glue string that tells the user why a creation code failed and the
// control to fix (0: the focus stays); 0 for codes shown with no message.
struct ServiceCreateMessage {
    uint32_t glueString = 0;
    uint32_t focus = 0;
};
ServiceCreateMessage ServiceCreateMessageFor(uint32_t code);

// The folder the map list and the browse dialog list: the maps folder (its
// expansion sub-folder in expansion mode) the first time, the folder chosen
// last afterwards (ServiceSavedFolder); after a file was browsed, that
// file's path until the create dialog has taken it.
extern std::string ServiceMapFolder;
extern std::string ServiceSavedFolder;
// The game type list's text when the browse dialog opened.
extern std::string ServiceGameTypeName;

// What the browse dialog does to the create dialog while it runs: the
// controls it locks, the map list it takes and gives back (with the file
// chosen, ServiceMapFolder, added and selected), the game type shown.
void SetServiceCreateControlsEnabled(bool enabled);
void ReleaseServiceMapList();
void RestoreServiceMapList(bool fileChosen);
std::string ServiceCreateTypeText();
// Whether a name the service gives may stand for the player: a valid file
// name (no folders, no dot parts) of at most 24 characters.
bool IsAcceptableServiceName(const char* name);
