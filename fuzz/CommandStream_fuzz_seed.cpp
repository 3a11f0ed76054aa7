// Writes starting turns for the command stream fuzzer from the live match it
// runs in: a sender byte, then selections of real unit ids (own units, and
// another player's building, tank or walker alone), right-clicks on points
// and on units, stop and hold, and a few turns of other commands.
#include "fuzz/CommandWorld.h"
#include "fuzz/FuzzSeeds.h"
#include "match/CommandExecutors.h"
#include "match/CommandStream.h"

#include <string>
#include <vector>

namespace {

void U16(std::string& out, uint16_t v) {
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}

std::string Select(const std::vector<uint16_t>& ids) {
    std::string out = {char(kCmdSelect), char(ids.size())};
    for (uint16_t id : ids)
        U16(out, id);
    return out;
}

std::string RightClick(int16_t x, int16_t y, uint16_t target, bool queued) {
    std::string out = {char(kCmdRightClick)};
    U16(out, uint16_t(x));
    U16(out, uint16_t(y));
    U16(out, target);
    U16(out, kNoUnitType);
    out.push_back(queued ? 1 : 0);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    commandworld::World world;
    if (!world.Open())
        return 1;
    // Placements 4p..4p+3: walker, walker, building, tank of player p.
    const auto id = [&world](uint32_t player, uint32_t which) {
        return world.Match().PlacedId(4 * player + which);
    };
    std::vector<std::string> seeds;
    for (uint32_t sender = 0; sender < commandworld::kPlayers; ++sender) {
        const uint32_t other = (sender + 1) % commandworld::kPlayers;
        const std::string flags(1, char(sender));
        const std::string own = Select({id(sender, 0), id(sender, 1), id(sender, 3)});
        seeds.push_back(flags + own + RightClick(900, 700, 0, false) + RightClick(200, 1500, 0, true));
        seeds.push_back(flags + own + RightClick(0, 0, id(other, 0), false));
        seeds.push_back(std::string(1, char(sender | 8)) + own + std::string{char(kCmdStop), 0} +
                        std::string{char(kCmdHoldPosition), 1});
        for (uint32_t which : {0u, 2u, 3u}) {
            const std::string look = Select({id(other, which)});
            seeds.push_back(flags + look + RightClick(1200, 300, 0, false) +
                            RightClick(0, 0, id(sender, 0), false) +
                            RightClick(0, 0, id(other, which), false) + std::string{char(kCmdStop), 0} +
                            std::string{char(kCmdHoldPosition), 0});
        }
        seeds.push_back(flags + Select({id(sender, 2)}) + RightClick(0, 0, id(sender, 2), false) +
                        RightClick(640, 640, 0, false));
    }
    seeds.push_back(std::string("\x00\x05", 2));
    seeds.push_back(std::string("\x01\x37\x10\x01\x00\x00\x00\x00\x09\x02\x01\x00\x02\x00", 14));
    seeds.push_back(std::string("\x02\x15\x10\x00\x20\x00\x01\x00\x07\x00\x0A\x00\x5C\x03hello", 19));
    return WriteSeeds(argv[1], seeds);
}
