// The figures of the install's units and buildings, one shape language per
// race: Kril figures are rounded, segmented chitin; Orvani figures are
// boxy steel; Elthari figures are smooth gold with gems. Every figure is
// built from parts (rounded or boxy blobs) seen from above at a slant, lit
// from the upper left, outlined, its markings in the player colour slots
// 8..15, and its shadow under it.
#pragma once
#include "tools/ArtKit.h"

#include <cstdint>

namespace tools::art {

enum class Figure : uint8_t {
    Worker,
    Fighter,
    Flyer,
    Tank, // the hull; its turret is a figure of its own
    Turret,
    Carrier,
    Base,     // the main building
    GasWorks, // the building over a gas vent
    Crystals, // a mineral field
    GasVent,
    Caster,       // a spell caster on foot
    Scout,        // a light flyer that sees hidden units or hides itself
    BracedTank,   // the tank's hull in its second mode, its legs set down
    BracedTurret, // its turret with the long barrel
    Medic,        // a trooper with a medical pack and no gun
    Rider,        // a fast two-wheeled raider that lays mines
    Mine,         // a small mine that burrows and runs at enemies
    Egg,          // a clutch of eggs, or a cocoon, that hatches into a unit
    Mothership,   // a great flyer that builds and launches small fighters
    Interceptor,  // the small fighter a mothership launches
    Gate,         // the building that makes the great flyers
    Barracks,     // the first race's infantry hall (it can lift off)
    Factory,      // the first race's vehicle works (it can lift off)
    Relay,        // an add-on with a dish, attached to the main building
    Silo,         // an add-on with a missile hatch
    Missile,      // the silo's missile
    Web,          // the field that keeps units under it from attacking
    Crawler,      // a slow armoured crawler that builds and sends out charges
    Charge,       // the small charge a crawler sends running at its target
    Count,
};

// Poses of moving figures, one frame set each.
enum class Pose : uint8_t { Still, StepLeft, StepRight, Attack, Dying1, Dying2, Dying3, Count };

// The side of a figure's square frame area.
uint32_t FigureSize(Figure figure);
// Whether the figure turns (17 facings a pose) or is one picture a pose.
bool FigureTurns(Figure figure);
// How many poses the figure's frame file holds: every pose for moving
// figures, still, working and three dying for buildings, one for fields.
uint32_t FigurePoses(Figure figure);
// Race 0 Kril, 1 Orvani, 2 Elthari. `facing` 0 north .. 16 south through
// east (the west half mirrors it); `pose` below FigurePoses.
Canvas PaintFigure(Figure figure, uint32_t race, uint32_t facing, uint32_t pose);
// The colour of every figure's shadow.
constexpr uint8_t kShadowColour = kGreyFirst;
// The outline's colour.
constexpr uint8_t kOutlineColour = uint8_t(kGreyFirst + 1);

} // namespace tools::art
