// The figure table and the figures' frame files.
#include "tools/DatakitFigures.h"

#include "tools/ArtKit.h"
#include "tools/GrpWriter.h"

namespace tools {

const std::vector<DatakitFigure>& DatakitFigures() {
    using art::Figure;
    // Flingies 1, 2 and 3 move workers, fighters and flyers, 4 turns turrets,
    // 0 stands still.
    static const std::vector<DatakitFigure> kFigures = {
        {Figure::Worker, 1, kDatakitOrvaniWorkerImage, 0, 1, "korv\\arrow.grp", {7}},
        {Figure::Fighter, 1, 200, 10, 2, "korv\\orvani\\trooper.grp", {0}},
        {Figure::Flyer, 1, 201, 11, 3, "korv\\orvani\\gunship.grp", {8}},
        {Figure::Base, 1, 202, 12, kDatakitLifterFlingy, "korv\\orvani\\works.grp", {106}},
        {Figure::Tank, 1, 203, 13, 2, "korv\\orvani\\tank.grp", {5}},
        {Figure::Turret, 1, 204, 14, 4, "korv\\orvani\\turret.grp", {6}},
        {Figure::Carrier, 1, 205, 15, 3, "korv\\orvani\\carrier.grp", {11}},
        {Figure::GasWorks, 1, 206, 16, 0, "korv\\orvani\\refinery.grp", {110}},
        {Figure::Worker, 0, 207, 17, 1, "korv\\kril\\drone.grp", {41}},
        {Figure::Fighter, 0, 208, 18, 2, "korv\\kril\\hunter.grp", {37}},
        {Figure::Flyer, 0, 209, 19, 3, "korv\\kril\\swarmer.grp", {43}},
        {Figure::Base, 0, 210, 20, 0, "korv\\kril\\hive.grp", {131, 132, 133}, kDatakitGrowingScriptId},
        {Figure::Worker, 2, 211, 21, 1, "korv\\elthari\\wisp.grp", {64}},
        {Figure::Fighter, 2, 212, 22, 2, "korv\\elthari\\warden.grp", {65}},
        {Figure::Flyer, 2, 213, 23, 3, "korv\\elthari\\crescent.grp", {60}},
        {Figure::Base, 2, 214, 24, 0, "korv\\elthari\\sanctum.grp", {154}, kDatakitRisingScriptId},
        {Figure::Crystals, 0, 215, 25, 0, "korv\\neutral\\crystals.grp", {176, 177, 178}},
        {Figure::GasVent, 0, 216, 26, 0, "korv\\neutral\\vent.grp", {188}},
        // Each race's spell caster and its light flyer that detects or hides.
        {Figure::Caster, 1, 217, 27, 2, "korv\\orvani\\agent.grp", {1}},
        {Figure::Scout, 1, 218, 28, 3, "korv\\orvani\\surveyor.grp", {9}},
        {Figure::Caster, 0, 219, 29, 2, "korv\\kril\\broodmother.grp", {45, 46}},
        {Figure::Scout, 0, 220, 30, 3, "korv\\kril\\shade.grp", {44}},
        {Figure::Caster, 2, 221, 31, 2, "korv\\elthari\\seer.grp", {67}},
        {Figure::Scout, 2, 222, 32, 3, "korv\\elthari\\watcher.grp", {84}},
        // The tank in its second mode (it stands still), and the field medic.
        {Figure::BracedTank, 1, 230, 40, 0, "korv\\orvani\\tankbraced.grp", {30}, kDatakitBracedScriptId},
        {Figure::BracedTurret, 1, 231, 41, 4, "korv\\orvani\\turretbraced.grp", {31}},
        {Figure::Medic, 1, 232, 42, 2, "korv\\orvani\\medic.grp", {34}},
        // A mine layer and its mines (Orvani).
        {Figure::Rider, 1, 233, 43, 1, "korv\\orvani\\rider.grp", {2}},
        {Figure::Mine, 1, 234, 44, 2, "korv\\orvani\\mine.grp", {13}, kDatakitMineScriptId},
        // The second race's gas building a worker becomes (and the tunnel, which
        // grows as it does), and its egg and cocoon
        {Figure::GasWorks, 0, 235, 45, 0, "korv\\kril\\extractor.grp", {149, 134}, kDatakitGrowingScriptId},
        {Figure::Egg, 0, 236, 46, 0, "korv\\kril\\egg.grp", {36, 59}, kDatakitEggScriptId},
        // The third race's gas building, which raises itself on its vent
        {Figure::GasWorks, 2, 237, 47, 0, "korv\\elthari\\assimilator.grp", {157}, kDatakitRisingScriptId},
        // The third race's power provider and a building that needs its power
        {Figure::GasWorks, 2, 238, 48, 0, "korv\\elthari\\pylon.grp", {156}, kDatakitRisingScriptId},
        {Figure::Base, 2, 239, 49, 0, "korv\\elthari\\gateway.grp", {160}, kDatakitRisingScriptId},
        {Figure::GasWorks, 2, 240, 50, 0, "korv\\elthari\\battery.grp", {172}, kDatakitBatteryScriptId},
        // The Elthari mothership, the fighters it launches and the gate that makes it.
        {Figure::Mothership, 2, 241, 51, 3, "korv\\elthari\\mothership.grp", {72}},
        {Figure::Interceptor, 2, 242, 52, 5, "korv\\elthari\\interceptor.grp", {73}},
        {Figure::Gate, 2, 243, 53, 0, "korv\\elthari\\gate.grp", {167, 155}, kDatakitRisingScriptId},
        // The Orvani halls that train infantry and vehicles (both lift off),
        // the main building's two add-ons and the silo's missile.
        {Figure::Barracks, 1, 244, 54, kDatakitLifterFlingy, "korv\\orvani\\barracks.grp", {111}},
        {Figure::Factory, 1, 245, 55, kDatakitLifterFlingy, "korv\\orvani\\factory.grp", {113}},
        {Figure::Relay, 1, 246, 56, 0, "korv\\orvani\\relay.grp", {107}},
        {Figure::Silo, 1, 247, 57, 0, "korv\\orvani\\silo.grp", {108}},
        {Figure::Missile, 1, 248, 58, 3, "korv\\orvani\\missile.grp", {14}, kDatakitMissileScriptId},
        // The field a caster lays, where units may not attack (player 11's).
        {Figure::Web, 2, 249, 59, 0, "korv\\neutral\\web.grp", {105}},
        // The Elthari veiled blade, the two giants that two seers or two
        // blades merge into, and the tidecaller that recalls units to itself.
        {Figure::Fighter, 2, 250, 60, 2, "korv\\elthari\\blade.grp", {61}},
        {Figure::Caster, 2, 251, 61, 2, "korv\\elthari\\giant.grp", {68}, kDatakitMergedScriptId},
        {Figure::Caster, 2, 252, 62, 2, "korv\\elthari\\duskgiant.grp", {63}, kDatakitMergedScriptId},
        {Figure::Scout, 2, 253, 63, 3, "korv\\elthari\\tidecaller.grp", {71}},
        // The Orvani main building once the Kril have converted it.
        {Figure::Base, 0, 254, 64, 0, "korv\\kril\\blightedpost.grp", {130}},
        // The Elthari crawler (and its champion) and the charges it sends out.
        {Figure::Crawler, 2, 269, 65, 2, "korv\\elthari\\crawler.grp", {83, 81}},
        {Figure::Charge, 2, 270, 66, 5, "korv\\elthari\\charge.grp", {85}, kDatakitChargeScriptId},
        // The Kril supply flyer, a great slow-winged carrier.
        {Figure::Carrier, 0, 271, 67, 3, "korv\\kril\\overseer.grp", {42}},
    };
    return kFigures;
}

namespace {

constexpr uint32_t kThirdRace = 2;

// The colour a dimmed pixel takes: the same ramp, a third as light; the
// glows and white go dark grey.
uint8_t Unlit(uint8_t index) {
    const auto dim = [](uint32_t first, uint32_t length, uint8_t i) {
        const uint32_t base = first + (i - first) / length * length;
        return uint8_t(base + (i - base) / 3);
    };
    if (index >= art::kPlayerSlotFirst && index < art::kPlayerSlotFirst + 8)
        return dim(art::kPlayerSlotFirst, 8, index);
    if (index >= art::kGreyFirst && index < art::kRaceFirst)
        return dim(art::kGreyFirst, 16, index);
    if (index >= art::kRaceFirst && index < art::kTerrainFirst)
        return dim(art::kRaceFirst, art::kRaceLength, index);
    if (index >= art::kTerrainFirst && index < art::kGlowFirst)
        return dim(art::kTerrainFirst, art::kRampLength, index);
    if (index >= art::kGlowFirst)
        return art::GreyIndex(2);
    return index;
}

} // namespace

bool HasUnpoweredFrame(const DatakitFigure& figure) {
    return figure.race == kThirdRace && !art::FigureTurns(figure.figure) &&
           art::FigurePoses(figure.figure) == kDatakitUnpoweredFrame;
}

bool DatakitFigureFrames(const DatakitFigure& figure, std::vector<uint8_t>& grp, std::string& error) {
    const uint32_t size = art::FigureSize(figure.figure);
    const uint32_t facings = art::FigureTurns(figure.figure) ? 17 : 1;
    std::vector<GrpFrameSource> frames;
    for (uint32_t pose = 0; pose < art::FigurePoses(figure.figure); ++pose)
        for (uint32_t facing = 0; facing < facings; ++facing) {
            const art::Canvas c = art::PaintFigure(figure.figure, figure.race, facing, pose);
            GrpFrameSource f;
            f.width = c.width;
            f.height = c.height;
            f.pixels = c.pixels;
            frames.push_back(std::move(f));
        }
    // The third race's buildings can be switched off: their still pose unlit.
    if (HasUnpoweredFrame(figure)) {
        GrpFrameSource unlit = frames[0];
        for (uint8_t& pixel : unlit.pixels)
            pixel = pixel ? Unlit(pixel) : 0;
        frames.push_back(std::move(unlit));
    }
    return WriteGrp(uint16_t(size), uint16_t(size), frames, GrpFormat::RunLength, grp, error);
}

} // namespace tools
