// Writes seed scenario files for the reader's fuzz target, made by our
// scenario writer: every format, rules, units, sprites, locations, triggers.
#include "fuzz/FuzzSeeds.h"
#include "tools/ScenarioWriter.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Fills one fixed scenario description, and main builds it once per format version and hands the
// bytes to WriteSeeds. The version is the only thing that differs between the seeds, so each
// format carries the same units, rules and triggers.
tools::ScenarioDescription Seed(uint16_t version) {
    tools::ScenarioDescription d;
    d.version = version;
    d.width = 16;
    d.height = 12;
    d.tileset = 2;
    d.slotTypes = {2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
    d.races = {1, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    d.forces = {0, 1, 0, 0, 0, 0, 0, 0};
    d.strings = {"Seed", "A seed map.", "Force"};
    // One entry per tile, so the count has to follow width times height: 16 * 12 = 192.
    d.tiles.assign(16 * 12, 0x0012);
    d.units = {tools::ChkUnit{1, 64, 64, 214, 0},
               tools::ChkUnit{2, 128, 64, 134, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3},
               tools::ChkUnit{3, 160, 64, 134, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2},
               tools::ChkUnit{4, 200, 200, 176, 11, 0, 0x3E, 50, 50, 50, 70000, 5, 0, 0}};
    d.sprites = {tools::ChkSprite{10, 32, 32, 11}, tools::ChkSprite{206, 48, 48, 0, 0x8000}};
    // At 32 pixels a tile the 16 by 12 map measures 512 by 384, the numbers in the first location.
    d.locations = {tools::ChkLocation{0, 0, 512, 384, 1, 0}, tools::ChkLocation{64, 64, 32, 32, 3, 2}};
    tools::ChkTrigger t;
    t.playerCodes = {0, 17, 19};
    t.conditions = {tools::ChkCondition{1, 0, 5, 0, 0, 2, 0, 0}};
    t.actions = {tools::ChkAction{0, 2, 0, 1000, 0, 0, 0, 9, 0, 0}};
    d.triggers = {t};
    // The same trigger serves as a briefing too, so both lists are non-empty.
    d.briefings = {t};
    d.rules.units = {tools::ChkUnitRule{7, 100 * 256, 20, 1, 300, 50, 0, 3}};
    d.rules.weapons = {tools::ChkWeaponRule{3, 20, 2}};
    d.rules.availability = {tools::ChkAvailability{1, 7, 0}};
    d.rules.upgrades = {tools::ChkUpgradeRule{0, 50, 2, 1}};
    d.rules.techs = {tools::ChkTechRule{1, 30, 1, 1}};
    return d;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ScenarioReader_fuzz_seed FOLDER\n");
        return 2;
    }
    std::vector<std::string> seeds;
    // The seeds are the built scenario bytes themselves, the form the fuzz target passes straight
    // to the reader.
    for (const uint16_t version : {59, 63, 205}) {
        const std::vector<uint8_t> chk = tools::BuildScenarioChk(Seed(version));
        seeds.emplace_back(chk.begin(), chk.end());
    }
    return WriteSeeds(argv[1], seeds);
}
