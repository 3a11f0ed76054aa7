// The live match the command stream fuzzer runs its turns in: the synthetic
// install in a folder of its own, and a headless match of four players, each
// with two walkers, a building with a rally point and a tank with its turret,
// so every executor meets units of several players.
#pragma once
#include "objects/CUnit.h"
#include "objects/UnitTypes.h"
#include "tools/MapBuilder.h"
#include "tools/MatchHarness.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace commandworld {

constexpr uint8_t kPlayers = 4;
constexpr uint16_t kWalker = 0;
constexpr uint16_t kRallyBuilding = 106;
constexpr uint16_t kTank = 5;

inline harness::Scenario FuzzScenario() {
    harness::Scenario s;
    s.name = "command fuzz";
    s.picture = FilledPicture(64, 64, '.');
    for (uint8_t p = 0; p < kPlayers; ++p) {
        const int16_t x = int16_t(300 + 400 * p), y = int16_t(300 + 300 * p);
        s.units.push_back({kWalker, p, x, y});
        s.units.push_back({kWalker, p, int16_t(x + 40), y});
        s.units.push_back({kRallyBuilding, p, x, int16_t(y + 160)});
        s.units.push_back({kTank, p, int16_t(x + 160), y});
    }
    return s;
}

class World {
  public:
    // Opens the install and starts the match; false (with the reason on
    // standard error) when either fails.
    bool Open() {
        std::error_code ec;
        folder_ = std::filesystem::temp_directory_path(ec) /
                  ("command_fuzz." + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder_, ec);
        std::string error;
        if (!match_.OpenInstall(folder_.string(), error) || !Restart(error)) {
            std::fprintf(stderr, "command world: %s\n", error.c_str());
            return false;
        }
        return true;
    }
    ~World() {
        std::error_code ec;
        if (!folder_.empty())
            std::filesystem::remove_all(folder_, ec);
    }
    // A fresh match of the scenario, the buildings standing on the ground.
    bool Restart(std::string& error) {
        if (!match_.Start(FuzzScenario(), error))
            return false;
        for (uint32_t i = 0; i < FuzzScenario().units.size(); ++i) {
            CUnit* unit = match_.Placed(i);
            if (unit && (UnitTypeFlags[unit->unitType] & kTypeBuilding))
                unit->statusFlags |= kUnitGroundedBuilding;
        }
        return true;
    }
    harness::MatchHarness& Match() { return match_; }

  private:
    std::filesystem::path folder_;
    harness::MatchHarness match_;
};

} // namespace commandworld
