// The loopback hub: a provider that carries packets between the network
// peers of this process (the program's own context and any others a test or
// tool makes), through a link model with settable loss, duplication, latency,
// reordering and speed. A single-player game binds it too.
#pragma once
#include "kavel/net/KNetLink.h"
#include "kavel/net/KNetProvider.h"

#include <string>
#include <vector>

constexpr uint32_t KNET_HUB_ID = 0x4C4F4F50; // "LOOP"

struct KNetHubSettings {
    KNetLinkSettings link;
    NETCAPS caps{36, 0, 512 + 16, 0, 8, 1000000, 0, 8, 1};
    // Test devices the hub offers (their ids are 1, 2, ...); none by default.
    // A peer that opened one answers calls to its number and joins other
    // peers' games by their number, reporting the dial's status.
    std::vector<std::string> devices;
};

// Sets the link and the caps the hub declares: the caps take effect at the
// next provider scan, the link for endpoints bound from now on.
void KNetHubConfigure(const KNetHubSettings& settings);
// Sets only the caps the hub declares (at the next scan).
void KNetHubSetCaps(const NETCAPS& caps);
// The hub address of the calling thread's context while it is bound to the hub.
bool KNetHubLocalAddress(KNetAddress& address);
// Puts a packet in front of the endpoint at `to` as if `from` had sent it
// (forged senders and floods in tests). False when `to` is no endpoint.
bool KNetHubInject(const KNetAddress& from, const KNetAddress& to, const uint8_t* data, uint32_t size);
// Queues a server message for the calling context's endpoint.
void KNetHubQueueServerMessage(const char* sender, const char* recipient, const char* text);
// The number other peers dial to reach the calling context ("555" and four
// digits); empty while it is not bound to the hub.
std::string KNetHubPhoneNumber();
// The device the calling context opened, 0 for none.
uint32_t KNetHubOpenedDevice();

// Milliseconds until the next packet anywhere in the hub is due, -1 for none.
int32_t KNetHubNextDue();

extern const KNetLinkedModule kKNetHubModule;
