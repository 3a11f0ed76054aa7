// Writes starting inputs for the packet fuzzer: sealed packets of every class
// from the player (slot 1) and from a stranger.
#include "fuzz/FuzzSeeds.h"
#include "kavel/net/KNetPacket.h"

#include <string>
#include <vector>

namespace {

// Builds one entry of the fuzz target's input: a byte that is odd for the player, a length byte,
// then a sealed packet. Seeds are made by joining such entries, which the target injects in that
// order. The header and payload must be in place before the packet is sealed.
std::string Framed(bool fromPlayer, uint8_t cls, uint16_t sequence, uint8_t flags,
                   const std::string& payload) {
    std::vector<uint8_t> packet(KNET_HEADER_SIZE + payload.size());
    PACKETHEADER header;
    // Counts the header as well as the payload.
    header.length = uint16_t(packet.size());
    header.cls = cls;
    header.sequence = sequence;
    header.senderSlot = fromPlayer ? 1 : 255;
    header.flags = flags;
    KNetWriteHeader(packet.data(), header);
    std::copy(payload.begin(), payload.end(), packet.begin() + KNET_HEADER_SIZE);
    KNetSealPacket(packet.data());
    std::string framed;
    framed.push_back(char(fromPlayer ? 1 : 0));
    // One byte holds the whole packet's length, so header and payload together must not exceed 255
    // bytes.
    framed.push_back(char(packet.size()));
    framed.append(packet.begin(), packet.end());
    return framed;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    // The first seed sends sequences 0, 2, 1, so the last packet fills the gap before the second.
    const std::vector<std::string> seeds = {
        Framed(true, 1, 0, 0, "hello") + Framed(true, 1, 2, 0, "later") + Framed(true, 1, 1, 0, "gap"),
        Framed(true, 2, 0, 0, "turn") + Framed(true, 2, 0, 4, "relay"),
        Framed(false, 0, 0, 0, std::string("\x01\x00\x00\x00", 4)),
        Framed(true, 3, 5, 0, "d") + Framed(true, 3, 4, 0, "late") + Framed(true, 1, 0, 2, ""),
        Framed(true, 0, 0, 0, "") + Framed(true, 1, 0, 1, ""),
    };
    return WriteSeeds(argv[1], seeds);
}
