// The UDP provider: play on a local network over the host's UDP sockets.
// Every peer sends its packets straight to the others' addresses (unicast);
// games are found by a query broadcast on the one discovery port, which
// every advertising host answers.
#pragma once
#include "host/HostSocket.h"
#include "kavel/net/KNetLink.h"
#include "kavel/net/KNetProvider.h"

#include <string>
#include <vector>

constexpr uint32_t KNET_UDP_ID = 0x5544504E; // "UDPN"

struct KNetUdpSettings {
    uint32_t bindIp = host::kIpAny;
    uint16_t port = 0;                         // the play port; 0: any free port
    uint16_t discoveryPort = 6111;             // where hosts answer game queries
    uint32_t discoveryIp = host::kIpBroadcast; // where queries go
    KNetLinkSettings link;                     // conditions applied to what arrives (tests)
    NETCAPS caps{36, 0, 1400, 0, 8, 1000000, 50, 8, 2};
};

// Sets the sockets and link of endpoints bound from now on and the caps the
// provider declares at the next scan.
void KNetUdpConfigure(const KNetUdpSettings& settings);
// The provider address of an IPv4 address and port: the address in network
// order, then the port, high byte first; the rest zero.
KNetAddress KNetUdpAddress(uint32_t ip, uint16_t port);
// The play socket's own address of the calling context while bound.
bool KNetUdpLocalAddress(KNetAddress& address);

// The id a game has in lists: from its host's address and play port.
uint32_t KNetUdpGameId(uint32_t ip, uint16_t port);

// A game one host advertises, as a query finds it: its host's play address
// (the answer's source address with the port the answer names), its
// description and what a list or a join hands out.
struct KNetUdpGame {
    KNetAddress host;
    std::string description;
    KNetAdvert advert;
};
// Sends a game query to the discovery address and collects the answers
// that arrive within the time-out (bounded to 64 games). With a game id, or
// a name for id 0, only the first answer of that game, as soon as it comes.
std::vector<KNetUdpGame> KNetUdpFindGames(uint32_t timeoutMs, uint32_t gameId = 0,
                                          const char* name = nullptr);

extern const KNetLinkedModule kKNetUdpModule;
