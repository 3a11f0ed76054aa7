// A stand-in for the online service's provider. There is no public service
// to log on to, so this provider, under the service's provider id, logs the
// player on locally, lists the user and the games of the local network and
// creates and joins games over the UDP provider, whose packet operations it
// shares. Its one screen is drawn and run as the service's own screens are:
// every picture, list item, box, sound and game-creation dialog comes from
// the game through the callback record the game hands the game selection.
#pragma once
#include "host/HostWindow.h"
#include "kavel/net/KNetProvider.h"

#include <cstdint>
#include <string>

constexpr uint32_t kServiceProviderId = 0x47415448; // "GATH"

// Controls of the stand-in's screen.
enum : uint32_t {
    kStandInLeave = 2,
    kStandInUsers = 1100,
    kStandInGames = 1101,
    kStandInCreate = 1102,
    kStandInJoin = 1103,
    kStandInRefresh = 1104,
    kStandInTitle = 1105,
    kStandInStatus = 1106,
    kStandInFilter = 1107,
    kStandInUsersLabel = 1108,
    kStandInGamesLabel = 1109,
    kStandInProfile = 1110,
};
// The art id of the screen's background.
constexpr uint32_t kStandInBackgroundArt = 0;
// The block of the service's own game types the stand-in sends on logging
// on (the service's game-type block format); optional.
constexpr char kStandInGameTypesFile[] = "glue\\gatherhall\\gametypes.dat";

extern const KNetLinkedModule kServiceStandInModule;
// Links the stand-in into the network layer's providers (once).
void InstallServiceStandIn();

// The stat text the stand-in gives a user of the product: the product's
// code in reverse letter order (its four bytes read little-endian are the
// code), eight numbers and the icon code (the product's letters again).
std::string StandInStatText(uint32_t productCode);
// The texts of the user's own profile the stand-in keeps for the session,
// by profile key (what the profile dialog last wrote back).
std::string StandInProfileValue(const std::string& key);
// The stand-in's screen while it runs, else 0.
host::WindowHandle StandInScreen();
