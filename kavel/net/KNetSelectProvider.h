// Kavel networking: the provider choice dialog, for a program without a
// connection screen of its own. It lists the providers that match a caps
// filter, shows the chosen one's player limit and description and the
// program's description, remembers the choice in the settings and binds the
// provider on OK. Its template is the dialog resource
// "SELECTPROVIDER_DIALOG", found through the dialogs' resource finder.
#pragma once
#include "host/HostWindow.h"
#include "kavel/graphics/KPalette.h"
#include "kavel/net/KNet.h"

#include <cstdint>

constexpr const char* KNET_SELECT_PROVIDER_DIALOG = "SELECTPROVIDER_DIALOG";
// The template's controls.
enum : uint32_t {
    KNET_SELECT_LIST = 20865,        // the providers' names
    KNET_SELECT_PLAYERS = 20866,     // "...:" and then the player limit
    KNET_SELECT_DESCRIPTION = 20867, // "...:" and then the provider's description
    KNET_SELECT_PROGRAM = 20868,     // the program's description
};
// Where the last choice is kept: a u32 under the library's base key.
constexpr const char* KNET_PREFERRED_PROVIDER_KEY = "Network Providers";
constexpr const char* KNET_PREFERRED_PROVIDER_VALUE = "Preferred Provider";

// The artwork callback of the interface record (word 3): the program's
// picture 0 (the background, with its palette) or 1 (the buttons). Asked
// first with null buffers for the size, then with buffers to fill.
using KNetArtworkCallback = uint32_t (*)(uint32_t unused, uint32_t picture, PALETTEENTRY* palette,
                                         uint8_t* pixels, uint32_t size, uint32_t* width, uint32_t* height,
                                         uint32_t* bitsPerPixel);
// The provider-accept callback of the interface record (word 7): 0 keeps
// the dialog open; otherwise the program has taken the provider itself.
using KNetProviderAcceptCallback = uint32_t (*)(uint32_t providerId, const NETCAPS* caps,
                                                const INTERFACEDATA* interfaceData,
                                                const VERSIONDATA* version);

// Runs the dialog modally over the frame window with the network lock held.
// Nonzero when a provider was chosen and bound; `providerId` (optional) gets
// its id, 0 when cancelled, -1 (0xFFFFFFFF) when the template is missing.
// Error 87 without program data.
uint32_t KNetSelectProvider(const NETCAPS* filter, const PROGRAMDATA* program, const PLAYERDATA* player,
                            const INTERFACEDATA* interfaceData, const VERSIONDATA* version,
                            uint32_t* providerId);
intptr_t KNetSelectProviderDlgProc(host::WindowHandle dialog, uint32_t message, uintptr_t wparam,
                                   intptr_t lparam);
