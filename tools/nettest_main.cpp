// nettest: runs peers of a network exchange (tools/NetExchange) and reports
// whether every packet class arrived as it must.
//   nettest udp <peers> [count] [loss per mille] [latency ms] [attack]
//       each peer a process of its own over the UDP provider on 127.0.0.1;
//       with "attack" this process meanwhile sends the peers packets in
//       other players' names, relays of control packets and a flood from
//       its own (unknown) address, which must change nothing
//   nettest hub <peers> [count] [loss per mille] [latency ms]
//       every peer in this process over the loopback hub
//   nettest udp-peer <self> <peers> <base port> <count> <loss> <latency>
//       one peer process (started by "udp")
//   nettest choose
//       shows the library's provider choice dialog in a window and binds
//       the provider chosen
#include "host/HostControls.h"
#include "host/HostSocket.h"
#include "host/HostSpawn.h"
#include "host/HostThread.h"
#include "kavel/core/KStr.h"
#include "kavel/graphics/KDlg.h"
#include "kavel/graphics/KDraw.h"
#include "kavel/net/KNet.h"
#include "kavel/net/KNetHub.h"
#include "kavel/net/KNetPacket.h"
#include "kavel/net/KNetSelectProvider.h"
#include "kavel/net/KNetUdp.h"
#include "tools/NetDialogs.h"
#include "tools/NetExchange.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Bounds the peer count in both the udp and hub runs. It must stay at or below 16, the step
// between the port blocks that RunUdp hands out, or two runs could share ports.
constexpr uint32_t kMaxPeers = 8;
// Applies to each wait for a child in turn, not to the run as a whole.
constexpr uint32_t kRunLimitMs = 120000;

// The fallback stands in only for an argument that is absent. One given as 0 stays 0, so a count
// of 0 does not turn into 100.
uint32_t Argument(int argc, char** argv, int index, uint32_t fallback) {
    return index < argc ? KStrToUInt(argv[index]) : fallback;
}

// Binds for whichever context is selected at the time, which is why RunHub selects a peer's
// context first. Only a return of exactly 1 counts as success.
bool Bind(uint32_t providerId) {
    PROGRAMDATA program{};
    program.size = KNET_PROGRAMDATA_SIZE;
    program.programName = "nettest";
    return KNetInitializeProvider(providerId, &program, nullptr, nullptr, nullptr) == 1;
}

// Serves the exchange until it is done or out of time.
bool RunExchange(NetExchange& exchange) {
    // Step is called first in each pass, so the time limit is looked at only while work is left.
    // After a timeout Passed still gives the verdict.
    while (!exchange.Step() && !exchange.TimedOut())
        host::Sleep(2);
    return exchange.Passed();
}

// Exit codes reach the parent through RunUdp's wait: 0 passed, 1 exchange failed, 2 bad arguments,
// 3 port not bound.
int RunUdpPeer(int argc, char** argv) {
    const uint32_t self = Argument(argc, argv, 2, 0);
    const uint32_t peers = Argument(argc, argv, 3, 0);
    const uint32_t basePort = Argument(argc, argv, 4, 0);
    // Missing arguments arrive here as 0 and are refused, since neither 0 peers nor base port 0 is
    // accepted. The last check keeps each peer's port within 16 bits before the casts below.
    if (peers < 2 || peers > kMaxPeers || self >= peers || basePort == 0 || basePort + peers > 0xFFFF) {
        std::fprintf(stderr, "nettest udp-peer: bad arguments\n");
        return 2;
    }
    KNetUdpSettings settings;
    settings.bindIp = host::kIpLoopback;
    settings.port = uint16_t(basePort + self);
    settings.discoveryIp = host::kIpLoopback;
    settings.link.lossPerMille = Argument(argc, argv, 6, 0);
    settings.link.latencyMs = Argument(argc, argv, 7, 0);
    // Gives each peer a different, nonzero and repeatable seed: peer 0 gets 977, peer 1 gets 1954.
    settings.link.seed = 977 * (self + 1);
    // The settings, port included, must be in place before Bind starts the provider.
    KNetUdpConfigure(settings);
    if (!Bind(KNET_UDP_ID)) {
        std::fprintf(stderr, "nettest: peer %u cannot bind 127.0.0.1:%u\n", self, settings.port);
        return 3;
    }
    // The index in this list is the peer's number, and the peer's own address is in it too. Each
    // process builds the same list from the base port, so no addresses need to be exchanged.
    std::vector<KNetAddress> addresses;
    for (uint32_t peer = 0; peer < peers; ++peer)
        addresses.push_back(KNetUdpAddress(host::kIpLoopback, uint16_t(basePort + peer)));
    NetExchangeSettings exchangeSettings;
    exchangeSettings.self = self;
    exchangeSettings.count = Argument(argc, argv, 5, 100);
    NetExchange exchange(exchangeSettings, addresses);
    exchange.Start();
    const bool passed = RunExchange(exchange);
    std::printf("%s", exchange.Report().c_str());
    KNetDestroy();
    return passed ? 0 : 1;
}

// Builds a well-formed packet of header plus 32 body bytes, so that a peer has to reject it for
// its sender or its flags and not for a broken layout.
std::vector<uint8_t> Forged(uint8_t cls, uint16_t sequence, uint8_t slot, uint8_t flags, uint8_t command) {
    std::vector<uint8_t> packet(KNET_HEADER_SIZE + 32, 0);
    PACKETHEADER header;
    header.length = uint16_t(packet.size());
    header.cls = cls;
    header.sequence = sequence;
    header.senderSlot = slot;
    header.flags = flags;
    header.command = command;
    KNetWriteHeader(packet.data(), header);
    // Only the low byte is kept, so sequence 300 gives index 44.
    packet[KNET_HEADER_SIZE] = uint8_t(sequence); // an index a peer would count
    // Sealing comes last, once header and body hold their final bytes; a later change would no
    // longer match the seal.
    KNetSealPacket(packet.data());
    return packet;
}

// From an address no peer knows: packets claiming each player's slot, relays
// of control packets, and a flood of well-formed packets without a slot.
void Attack(uint32_t peers, uint32_t basePort, uint32_t durationMs) {
    // Port 0 lets the system pick a free port, so the sender's address is in no peer's list.
    host::UdpSocket socket;
    if (!socket.Open({host::kIpLoopback, 0}, false, false))
        return;
    const uint32_t start = host::GetTickCount();
    // The signed difference keeps the time check right when the tick counter wraps: from
    // 0xFFFFFF00 to 0x00000100 is 512 ms.
    for (uint16_t round = 0; int32_t(host::GetTickCount() - start) < int32_t(durationMs); ++round) {
        for (uint32_t target = 0; target < peers; ++target) {
            const host::UdpAddress to{host::kIpLoopback, uint16_t(basePort + target)};
            for (uint32_t slot = 0; slot < peers; ++slot) {
                // Relies on the class constants being consecutive from control to datagram.
                for (uint8_t cls = KNET_CLASS_CONTROL; cls <= KNET_CLASS_DATAGRAM; ++cls) {
                    // Sequences cycle through 0 to 7, so the same claims come again and again.
                    // Command 10 goes with class 0 only; the other classes carry command 0.
                    const std::vector<uint8_t> forged =
                        Forged(cls, uint16_t(round % 8), uint8_t(slot), 0, cls ? 0 : 10);
                    socket.SendTo(to, forged.data(), uint32_t(forged.size()));
                }
                const std::vector<uint8_t> relay =
                    Forged(KNET_CLASS_CONTROL, round, uint8_t(slot), KNET_FLAG_RELAYED, 10);
                socket.SendTo(to, relay.data(), uint32_t(relay.size()));
            }
            // Slot 255 lies outside the slots 0 to 7 that players can have. Each round takes the
            // next 20 sequences, so round 2 sends 40 to 59, and the number wraps at 16 bits.
            for (uint16_t flood = 0; flood < 20; ++flood) {
                const std::vector<uint8_t> packet =
                    Forged(KNET_CLASS_MESSAGE, uint16_t(round * 20 + flood), 255, 0, 0);
                socket.SendTo(to, packet.data(), uint32_t(packet.size()));
            }
        }
        host::Sleep(20);
    }
}

// Starts one child per peer and judges the run by their exit codes alone. Port blocks are 16
// apart: process id 4321 gives 20000 + 321 * 16 = 25136, and with 8 peers the ports run to 25143.
// The highest possible base is 51984, so the peer's range check holds.
int RunUdp(int argc, char** argv) {
    const uint32_t peers = Argument(argc, argv, 2, 3);
    if (peers < 2 || peers > kMaxPeers)
        return 2;
    // A base port of this process's own, so that runs side by side do not meet.
    const uint32_t basePort = 20000 + (host::CurrentProcessId() % 2000) * 16;
    std::vector<int64_t> children;
    for (uint32_t self = 0; self < peers; ++self) {
        // The order must match the indices RunUdpPeer reads: self at 2, peers at 3, base port at
        // 4, then count, loss and latency at 5 to 7.
        std::vector<std::string> args = {argv[0], "udp-peer", std::to_string(self), std::to_string(peers),
                                         std::to_string(basePort)};
        for (int extra = 3; extra < 6; ++extra)
            args.push_back(extra < argc ? argv[extra] : (extra == 3 ? "100" : "0"));
        children.push_back(host::SpawnProcess(args));
    }
    // The word is looked for only at position 6, so count, loss and latency must all be given
    // before it. The call blocks for three seconds while the children run, and their exit codes
    // are collected afterwards.
    if (argc > 6 && std::string(argv[6]) == "attack")
        Attack(peers, basePort, 3000);
    int failures = 0;
    for (uint32_t self = 0; self < peers; ++self) {
        // A child that could not be started has a negative handle; it is counted as failed with -1
        // and not waited for.
        const int32_t code = children[self] < 0 ? -1 : host::WaitProcess(children[self], kRunLimitMs);
        if (code != 0) {
            std::fprintf(stderr, "nettest: peer %u ended with %d\n", self, code);
            ++failures;
        }
    }
    std::printf("nettest udp: %u peers, %s\n", peers, failures ? "FAILED" : "passed");
    return failures ? 1 : 0;
}

// Runs the peers in one thread by switching the selected context before each peer's calls. A call
// made without the switch would act on another peer's network state.
int RunHub(int argc, char** argv) {
    const uint32_t peers = Argument(argc, argv, 2, 3);
    if (peers < 2 || peers > kMaxPeers)
        return 2;
    KNetHubSettings settings;
    settings.link.lossPerMille = Argument(argc, argv, 4, 0);
    settings.link.latencyMs = Argument(argc, argv, 5, 0);
    KNetHubConfigure(settings);
    std::vector<KNetContextHandle> contexts;
    std::vector<KNetAddress> addresses(peers);
    // Binding is a pass of its own because each exchange needs the full address list, which is
    // complete only after the last peer is bound.
    for (uint32_t self = 0; self < peers; ++self) {
        contexts.push_back(KNetCreateContext());
        KNetSelectContext(contexts.back().get());
        if (!Bind(KNET_HUB_ID) || !KNetHubLocalAddress(addresses[self]))
            return 3;
    }
    std::vector<std::unique_ptr<NetExchange>> exchanges;
    for (uint32_t self = 0; self < peers; ++self) {
        KNetSelectContext(contexts[self].get());
        NetExchangeSettings exchangeSettings;
        exchangeSettings.self = self;
        exchangeSettings.count = Argument(argc, argv, 3, 100);
        exchanges.push_back(std::make_unique<NetExchange>(exchangeSettings, addresses));
        exchanges.back()->Start();
    }
    bool running = true;
    while (running) {
        running = false;
        // Each peer is stepped in every round, even one that has finished, so it goes on being
        // served while others still run. The loop ends after a round in which none is both
        // unfinished and within its time.
        for (uint32_t self = 0; self < peers; ++self) {
            KNetSelectContext(contexts[self].get());
            if (!exchanges[self]->Step() && !exchanges[self]->TimedOut())
                running = true;
        }
        host::Sleep(2);
    }
    bool passed = true;
    for (uint32_t self = 0; self < peers; ++self) {
        std::printf("%s", exchanges[self]->Report().c_str());
        passed = passed && exchanges[self]->Passed();
    }
    // The exchanges go before the contexts they were started on.
    exchanges.clear();
    for (auto& context : contexts)
        context.reset();
    KNetSelectContext(nullptr);
    std::printf("nettest hub: %u peers, %s\n", peers, passed ? "passed" : "FAILED");
    return passed ? 0 : 1;
}

// The dialog's background: a dark blue ramp from top to bottom over
// palette entries 1 to 200; the entries above are light, for the texts.
uint32_t Artwork(uint32_t, uint32_t picture, PALETTEENTRY* palette, uint8_t* pixels, uint32_t size,
                 uint32_t* width, uint32_t* height, uint32_t* bits) {
    constexpr uint32_t kWidth = 640, kHeight = 480;
    // Picture 0 is the only one offered; 0 tells the caller there is none.
    if (picture != 0)
        return 0;
    *width = kWidth;
    *height = kHeight;
    *bits = 8;
    // The size is set before this point, so a caller may pass null buffers just to learn it. Entry
    // 200 comes out as red 25, green 40, blue 140.
    if (palette)
        for (uint32_t i = 0; i < 256; ++i)
            palette[i] = i <= 200 ? PALETTEENTRY{uint8_t(i / 8), uint8_t(i / 5), uint8_t(40 + i / 2), 0}
                                  : PALETTEENTRY{210, 210, 225, 0};
    // A buffer under 307200 bytes is left untouched. Row 0 gets entry 1, row 240 entry 101 and row
    // 479 entry 200, so the ramp stays clear of the light entries.
    if (pixels && size >= kWidth * kHeight)
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
                pixels[y * kWidth + x] = uint8_t(1 + (y * 200) / kHeight);
    return 1;
}

// Sets up frame, controls and dialog template before the library opens its dialog, and tears down
// in reverse: network, dialogs, then drawing.
int RunChoose() {
    static uint32_t instance = 0;
    if (KDrawCreateFrame(&instance, "NettestFrame", "nettest", nullptr, 1, 640, 480, 8) != 1) {
        std::fprintf(stderr, "nettest: no display\n");
        return 3;
    }
    host::RegisterStandardControls();
    // Static, because the finder hands out a pointer into this vector and, having no captures, can
    // reach it only this way.
    static const std::vector<uint8_t> dialog = tools::SelectProviderTemplate();
    KDlgSetResourceFinder([](void*, const char* name, const void** data, uint32_t* size) {
        if (std::string(name) != KNET_SELECT_PROVIDER_DIALOG)
            return false;
        *data = dialog.data();
        *size = uint32_t(dialog.size());
        return true;
    });
    PROGRAMDATA program{};
    program.size = KNET_PROGRAMDATA_SIZE;
    program.programName = "nettest";
    program.maxPlayers = 8;
    VERSIONDATA version{};
    version.size = KNET_VERSIONDATA_SIZE;
    version.versionText = "1.0";
    INTERFACEDATA interfaceData{};
    interfaceData.size = KNET_INTERFACEDATA_SIZE;
    // The cast drops all type checking, so Artwork's signature must match what the library calls
    // through this word.
    interfaceData.words[2] = reinterpret_cast<uintptr_t>(&Artwork);
    uint32_t id = 0;
    const uint32_t chosen = KNetSelectProvider(nullptr, &program, nullptr, &interfaceData, &version, &id);
    std::printf("nettest choose: %s %08X\n", chosen ? "bound" : "nothing bound", id);
    KNetDestroy();
    KDlgDestroy();
    KDrawDestroy();
    return chosen ? 0 : 1;
}

} // namespace

// An unknown or missing mode prints the usage and ends with 2, the same code as a bad peer count.
int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "udp-peer")
        return RunUdpPeer(argc, argv);
    if (mode == "udp")
        return RunUdp(argc, argv);
    if (mode == "hub")
        return RunHub(argc, argv);
    if (mode == "choose")
        return RunChoose();
    std::fprintf(stderr, "usage: nettest udp|hub <peers> [count] [loss per mille] [latency ms] | choose\n");
    return 2;
}
