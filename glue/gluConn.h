// The connection screen, screen 2 ("rez\\gluConn.bin"): the first screen of
// every multiplayer path. It lists the network providers the library finds
// with the chosen one's name, player limit and description, offers the
// online service's gateway list while that provider is chosen, and on OK
// binds the provider and goes on to the login screen (the online service
// goes to its own screens). Cancel returns to the main menu.
#pragma once
#include "kavel/net/KNet.h"
#include "shell/dlg/ctrl.h"

#include <cstdint>
#include <string>
#include <vector>

enum : int16_t {
    kConnProviderListId = 5,
    kConnNameId = 6,
    kConnLimitId = 7,
    kConnDescriptionId = 8,
    kConnOkId = 9,
    kConnCancelId = 10,
    kConnGatewayPanelId = 11,
    kConnGatewayListId = 12,
    kConnGatewayCaptionId = 13,
    kConnGatewayFrameId = 14,
    kConnControlCount = 14,
};

constexpr uint32_t kProviderOnline = KNetFourCC("GATH");
constexpr uint32_t kProviderModem = KNetFourCC("MODM");
constexpr uint32_t kProviderCable = KNetFourCC("SCBL");
constexpr uint32_t kProviderUdp = KNetFourCC("UDPN");

// One provider the library offers.
struct TPROVIDER {
    uint32_t flags = 0; // the caps' flags word masked with 2
    uint32_t id = 0;
    uint32_t maxPlayers = 0; // capped at 8
    char name[KNET_PROVIDER_NAME_SIZE] = {};
    char description[KNET_PROVIDER_NAME_SIZE] = {};
    const char* displayText = nullptr; // the description, or the provider's glue string
};

// The providers found when the screen opened, in the library's order.
const std::vector<TPROVIDER>& ConnectionProviders();
// Adds a node as the library's enumeration reports it; always 1 (go on).
uint32_t OnEnumProvider(uint32_t id, const char* name, const char* description, const NETCAPS* caps);
// Forgets the nodes.
void FreeProviderNodes();
// The glue string that describes a known provider, 0 for the others.
uint32_t ProviderDescriptionText(uint32_t providerCode);
// The provider whose name equals the row's text; null for none.
const TPROVIDER* FindProviderByName(const char* rowText);

// The provider now chosen on the screen and the one before it.
extern uint32_t SelectedProviderId;
extern uint32_t PreviousProviderId;
// The screen after OK: 4 (online service) or 5 (login).
extern uint32_t ConnectNextScreen;

// OK: true when the screen may leave (the provider is bound, or the online
// service's screens will bind it).
bool ConnOnOk();
// The gateway list's row painter: the row's mark (skin frame 146 on the
// current row, else 144) at its left edge, centred in the row, and its text
// 5 pixels right of it, cut to the row.
void DrawGatewayItem(_CTRL* list, uint32_t index, const GdsRect& row, int32_t x, int32_t y);
// The next screen for the control that ended the screen.
uint32_t ConnectionScreenExit(int32_t control);
// The runner of screen 2.
void RunConnectionScreen();
// Binds the provider; the online service's gets its screens' resources first
// (released again when it cannot be bound). False when it is not bound.
bool SelectNetProvider(uint32_t providerId);
