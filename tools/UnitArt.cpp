// Figures from parts: each part is a rounded (exponent 2) or boxy (higher
// exponent) blob placed along the figure's facing and side, raised by its
// height; parts are drawn back to front, shaded by their surface's slope
// towards the light, then the figure is outlined and its shadow laid under.
#include "tools/UnitArt.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tools::art {

namespace {

constexpr double kPi = 3.14159265358979;
constexpr double kGroundSquash = 0.75; // how much of the ground's depth the slanted view shows
constexpr double kRise = 0.7;          // how far up the screen one unit of height lifts

enum class Material : uint8_t { Body, Mark, Metal, Dark, Crystal, Light };

struct Part {
    double fwd, side, up;  // centre, along the facing, to the right, above the ground
    double rf, rs, height; // radii along the facing and across, the vertical size
    double exponent;       // 2 rounded, 4 and above boxy
    Material material;
    double swing = 0;      // legs: how far they step along the facing
    bool weapon = false;   // the muzzle: flashes in the attack pose
    bool mirrored = false; // a second copy on the other side
};

// The parts of a figure. Sizes are in pixels at the figure's frame size.
std::vector<Part> PartsOf(Figure figure, uint32_t race) {
    using M = Material;
    const uint32_t r = race % 3;
    switch (figure) {
        case Figure::Worker:
            if (r == 0) // a beetle with a marked head and busy legs
                return {{-1, 4, 1, 2.5, 1.2, 1, 2, M::Dark, 2, false, true},
                        {-4, 3.5, 1, 2.2, 1.2, 1, 2, M::Dark, -2, false, true},
                        {-1, 0, 3, 6, 4.5, 4, 2, M::Body},
                        {-3, 0, 5, 3, 3, 2.5, 2, M::Body},
                        {5, 0, 3, 3, 3, 3, 2, M::Mark},
                        {8, 1.5, 2, 2, 0.8, 1, 2, M::Dark, 0, true, true}};
            if (r == 1) // a tracked cart with a cab and a drill
                return {{0, 4.5, 2, 6.5, 1.8, 2, 6, M::Dark, 0, false, true},
                        {0, 0, 4, 6, 4, 3, 5, M::Body},
                        {-1, 0, 7, 3, 3, 2, 4, M::Mark},
                        {7, 0, 4, 2.5, 1.2, 1.5, 4, M::Metal, 0, true}};
            return {{0, 0, 7, 4.5, 4.5, 4.5, 2, M::Body}, // a floating orb with a gem
                    {0, 0, 9, 2.2, 2.2, 2, 2, M::Mark},
                    {4, 0, 6, 2, 1, 1, 2, M::Light, 0, true}};
        case Figure::Fighter:
            if (r == 0) // a low, long hunter with a striped back and claws
                return {{-2, 5, 1, 2.5, 1.2, 1, 2, M::Dark, 2.5, false, true},
                        {3, 5, 1, 2.5, 1.2, 1, 2, M::Dark, -2.5, false, true},
                        {-6, 0, 3, 4, 3.5, 3, 2, M::Body},
                        {-1, 0, 4, 4.5, 4.5, 4, 2, M::Mark},
                        {4, 0, 4, 4, 4, 3.5, 2, M::Body},
                        {9, 2.5, 3, 3, 1.2, 1.5, 2, M::Body, 0, true, true}};
            if (r == 1) // an armoured trooper with shoulder plates and a gun
                return {{-1, 2.5, 1, 2.5, 2, 2, 4, M::Dark, 2, false, true},
                        {0, 0, 6, 4, 4.5, 4, 4, M::Body},
                        {0, 4.5, 8, 2.5, 2, 2, 4, M::Mark, 0, false, true},
                        {1, 0, 10, 2.2, 2.2, 2, 3, M::Metal},
                        {7, 3, 7, 4, 1.3, 1.3, 5, M::Metal, 0, true}};
            return {{0, 0, 6, 3.5, 3.5, 6, 2, M::Body}, // a tall warden with blades
                    {0, 0, 12, 2.5, 2.5, 2.5, 2, M::Mark},
                    {3, 5, 7, 6, 1, 1.5, 2, M::Light, 0, true, true}};
        case Figure::Flyer:
            if (r == 0) // a winged swarmer
                return {{-1, 8, 10, 5, 7, 1, 2, M::Body, 0, false, true},
                        {0, 0, 11, 8, 3.5, 3, 2, M::Body},
                        {3, 0, 13, 3, 2.5, 2, 2, M::Mark},
                        {-8, 0, 10, 3, 1.5, 1, 2, M::Dark}};
            if (r == 1) // a delta gunship
                return {{-3, 8, 10, 4, 7, 1.2, 5, M::Metal, 0, false, true},
                        {0, 0, 11, 10, 3.5, 2.5, 5, M::Body},
                        {3, 0, 13, 3, 2, 1.5, 4, M::Mark},
                        {-3, 8, 11, 2, 3, 1, 4, M::Mark, 0, false, true},
                        {10, 0, 11, 2, 1, 1, 4, M::Metal, 0, true}};
            return {{-2, 7, 10, 8, 3, 1.5, 2, M::Body, 0, false, true}, // a crescent with a gem
                    {2, 0, 11, 4, 4, 2.5, 2, M::Body},
                    {2, 0, 13, 2.5, 2.5, 2, 2, M::Mark},
                    {8, 0, 11, 2, 1, 1, 2, M::Light, 0, true}};
        case Figure::Tank:
            return {{0, 7, 2, 10, 2.5, 2.5, 6, M::Dark, 0, false, true},
                    {0, 0, 4, 10, 6, 3, 6, M::Body},
                    {-3, 0, 8, 3.5, 4, 1, 6, M::Mark}};
        case Figure::Turret:
            return {{0, 0, 8, 5, 5, 3, 4, M::Body},
                    {0, 0, 11, 2, 2, 1.5, 3, M::Mark},
                    {10, 0, 9, 6, 1.3, 1.3, 6, M::Metal, 0, true}};
        case Figure::Carrier:
            return {{-4, 12, 12, 6, 4, 2, 5, M::Metal, 0, false, true},
                    {0, 0, 13, 16, 7, 4, 6, M::Body},
                    {-6, 0, 17, 5, 5, 2, 5, M::Mark},
                    {8, 0, 16, 4, 4, 2, 4, M::Metal},
                    {13, 0, 13, 3, 3, 2, 3, M::Light}};
        case Figure::Base:
            if (r == 0) // a mound of chitin with a marked hive mouth
                return {{-8, -16, 12, 18, 16, 12, 2, M::Body},
                        {8, 14, 10, 16, 14, 10, 2, M::Body},
                        {0, 0, 18, 28, 24, 18, 2, M::Body},
                        {0, 0, 32, 9, 9, 6, 2, M::Mark},
                        {14, -18, 20, 6, 6, 5, 2, M::Body}};
            if (r == 1) // a walled works with towers and a marked roof
                return {{0, 0, 10, 30, 38, 10, 8, M::Body},
                        {0, 0, 22, 18, 24, 6, 6, M::Metal},
                        {0, 0, 28, 8, 14, 3, 6, M::Mark},
                        {-20, -26, 26, 6, 6, 12, 6, M::Metal},
                        {16, 26, 26, 6, 6, 12, 6, M::Metal}};
            return {{0, 0, 12, 30, 36, 12, 2, M::Body}, // a dome on pillars with a gem
                    {0, 0, 26, 20, 24, 14, 2, M::Body},
                    {0, 0, 42, 7, 7, 7, 2, M::Mark},
                    {-14, 26, 20, 4, 4, 12, 2, M::Light},
                    {14, -26, 20, 4, 4, 12, 2, M::Light}};
        case Figure::GasWorks:
            return {{0, 0, 8, 22, 28, 8, 6, M::Body},
                    {-6, -8, 22, 9, 9, 10, 2, M::Metal},
                    {6, 12, 16, 6, 10, 4, 6, M::Mark},
                    {-6, -8, 34, 4, 4, 3, 2, M::Dark}};
        case Figure::Crystals: // blue shards of several heights
            return {{-6, -18, 8, 5, 4, 8, 2, M::Crystal}, {4, -8, 12, 5, 5, 12, 2, M::Crystal},
                    {-4, 2, 10, 4, 4, 10, 2, M::Crystal}, {5, 12, 14, 5, 4, 14, 2, M::Crystal},
                    {-3, 20, 8, 4, 4, 8, 2, M::Crystal},  {8, -20, 6, 3, 3, 6, 2, M::Crystal}};
        case Figure::GasVent:
            return {{0, 0, 3, 22, 28, 3, 2, M::Dark},
                    {0, 0, 5, 12, 16, 3, 2, M::Metal},
                    {0, 0, 7, 6, 8, 2, 2, M::Crystal}};
        case Figure::Caster:
            if (r == 0) // a hunched brood mother with a crest and grasping arms
                return {{-2, 4, 1, 2.5, 1.2, 1, 2, M::Dark, 2, false, true},
                        {-4, 0, 4, 5, 4, 4, 2, M::Body},
                        {2, 0, 7, 3.5, 3.5, 3.5, 2, M::Body},
                        {0, 0, 11, 2.5, 3.5, 2, 2, M::Mark},
                        {6, 3.5, 5, 3, 1, 1, 2, M::Dark, 0, true, true}};
            if (r == 1) // a hooded agent with a long rifle and a marked visor
                return {{-1, 2, 1, 2, 1.6, 2, 4, M::Dark, 2, false, true},
                        {0, 0, 6, 3.2, 3.5, 4, 4, M::Body},
                        {1, 0, 10, 2, 2, 2, 3, M::Mark},
                        {7, 2.5, 7, 5, 1, 1, 5, M::Metal, 0, true}};
            return {{0, 0, 5, 4.5, 4.5, 5, 2, M::Body}, // a robed seer holding a glowing gem
                    {0, 0, 11, 2.2, 2.2, 2.2, 2, M::Mark},
                    {4, 0, 9, 1.8, 1.8, 1.8, 2, M::Light, 0, true}};
        case Figure::Scout:
            if (r == 0) // a small glider with wide thin wings
                return {{-2, 7, 10, 3, 6, 0.8, 2, M::Body, 0, false, true},
                        {0, 0, 11, 5, 2.5, 2, 2, M::Body},
                        {3, 0, 12, 2, 2, 1.5, 2, M::Mark}};
            if (r == 1) // a saucer with a marked dome and an eye ahead
                return {{0, 0, 11, 8, 8, 2, 5, M::Metal},
                        {0, 0, 13, 4.5, 4.5, 2, 4, M::Body},
                        {0, 0, 15, 2.5, 2.5, 1.5, 2, M::Mark},
                        {6, 0, 11, 2, 1.5, 1.5, 2, M::Light, 0, true}};
            return {{0, 0, 11, 4, 4, 4, 2, M::Body}, // an orb ringed by a thin halo
                    {0, 5, 11, 2, 1.5, 1, 2, M::Light, 0, false, true},
                    {3, 0, 12, 2, 2, 2, 2, M::Mark, 0, true}};
        case Figure::BracedTank: // the hull low on four outrigger legs
            return {{5, 9, 1, 3, 2, 1, 6, M::Metal, 0, false, true},
                    {-5, 9, 1, 3, 2, 1, 6, M::Metal, 0, false, true},
                    {0, 0, 3, 10, 6, 2.5, 6, M::Body},
                    {-3, 0, 6, 3.5, 4, 1, 6, M::Mark}};
        case Figure::BracedTurret:
            return {{0, 0, 7, 5.5, 5.5, 3, 4, M::Body},
                    {0, 0, 10, 2, 2, 1.5, 3, M::Mark},
                    {14, 0, 8, 10, 1.4, 1.4, 6, M::Metal, 0, true}};
        case Figure::Medic: // the trooper's build with a light cross on its pack
            return {{-1, 2.5, 1, 2.5, 2, 2, 4, M::Dark, 2, false, true},
                    {0, 0, 6, 4, 4.5, 4, 4, M::Body},
                    {-3, 0, 9, 2.5, 3, 2, 4, M::Mark},
                    {-3, 0, 11, 0.8, 2.4, 0.6, 4, M::Light},
                    {-3, 0, 11, 2.4, 0.8, 0.6, 4, M::Light},
                    {1, 0, 10, 2.2, 2.2, 2, 3, M::Metal}};
        case Figure::Rider: // a low bike with a marked fairing and a gun
            return {{-6, 0, 2, 3, 1.2, 2, 2, M::Dark},
                    {6, 0, 2, 3, 1.2, 2, 2, M::Dark},
                    {0, 0, 4, 7, 2.5, 2, 5, M::Body},
                    {2, 0, 6, 3, 2, 1.5, 4, M::Mark},
                    {8, 1.5, 4, 3, 0.8, 0.8, 5, M::Metal, 0, true}};
        case Figure::Mine: // a marked disc on three legs
            return {{0, 3, 1, 1.5, 1, 0.5, 2, M::Dark, 0, false, true},
                    {0, 0, 2, 4, 4, 1.5, 2, M::Body},
                    {0, 0, 3, 1.5, 1.5, 1, 2, M::Mark}};
        case Figure::Egg: // three marked eggs in a clutch
            return {{-4, -4, 4, 6, 5, 5, 2, M::Body},
                    {4, 4, 4, 6, 5, 5, 2, M::Body},
                    {3, -6, 5, 5, 4, 6, 2, M::Body},
                    {0, 0, 8, 2.5, 2.5, 2, 2, M::Mark}};
        case Figure::Mothership: // a long hull with two hangar wings and a marked bridge
            return {{-6, 14, 13, 14, 5, 2.5, 2, M::Body, 0, false, true},
                    {0, 0, 14, 22, 9, 4, 2, M::Body},
                    {-10, 0, 18, 6, 5, 2.5, 2, M::Mark},
                    {10, 0, 17, 5, 4, 2, 2, M::Light},
                    {-4, 14, 15, 6, 2, 1, 2, M::Dark, 0, false, true}};
        case Figure::Interceptor: // a small dart with a glowing nose
            return {{0, 0, 10, 5, 2, 1.2, 2, M::Body},
                    {-2, 3, 10, 2, 2.5, 0.8, 2, M::Mark, 0, false, true},
                    {4, 0, 10, 1.5, 1, 1, 2, M::Light, 0, true}};
        case Figure::Gate: // an arch over a glowing ring
            return {{0, 0, 6, 30, 36, 6, 2, M::Body},
                    {0, -24, 22, 8, 8, 20, 2, M::Body},
                    {0, 24, 22, 8, 8, 20, 2, M::Body},
                    {0, 0, 40, 9, 28, 5, 2, M::Mark},
                    {0, 0, 12, 14, 14, 3, 2, M::Light}};
        case Figure::Barracks: // a long hall with a marked roof band and vents
            return {{0, 0, 10, 26, 36, 10, 8, M::Body},
                    {0, 0, 20, 14, 30, 4, 6, M::Metal},
                    {0, 0, 25, 6, 24, 2, 6, M::Mark},
                    {-12, -22, 24, 4, 4, 8, 6, M::Dark},
                    {-12, 22, 24, 4, 4, 8, 6, M::Dark}};
        case Figure::Factory: // a works with a crane arm and a marked bay
            return {{0, 0, 10, 28, 38, 10, 8, M::Body},
                    {-8, 10, 22, 12, 14, 6, 6, M::Metal},
                    {10, -10, 22, 6, 10, 3, 6, M::Mark},
                    {-8, -20, 26, 3, 16, 3, 6, M::Metal},
                    {6, -26, 24, 4, 4, 6, 6, M::Dark}};
        case Figure::Relay: // a block with a dish on a mast
            return {{0, 0, 6, 14, 14, 6, 6, M::Body},
                    {0, 0, 14, 2, 2, 8, 4, M::Metal},
                    {0, 0, 22, 8, 8, 2, 2, M::Light},
                    {6, 6, 10, 3, 3, 2, 4, M::Mark}};
        case Figure::Silo: // a low bunker with a marked hatch
            return {{0, 0, 5, 14, 14, 5, 6, M::Body},
                    {0, 0, 10, 8, 8, 1.5, 2, M::Dark},
                    {0, 0, 11, 5, 5, 1, 2, M::Mark},
                    {-8, 8, 8, 3, 3, 3, 6, M::Metal}};
        case Figure::Missile: // a rocket with fins and a marked warhead
            return {{0, 0, 4, 10, 2, 2, 2, M::Metal},
                    {8, 0, 4, 3, 2, 2, 2, M::Mark},
                    {-8, 3, 4, 2, 2, 1, 4, M::Dark, 0, false, true}};
        case Figure::Web: // a flat net of light strands round a bright knot
            return {{0, 0, 1, 40, 6, 0.5, 2, M::Light},
                    {0, 0, 1, 6, 40, 0.5, 2, M::Light},
                    {0, 0, 1, 28, 28, 0.4, 4, M::Crystal},
                    {0, 0, 2, 6, 6, 1, 2, M::Mark}};
        case Figure::Crawler: // a segmented shell on many short legs, its bay marked
            return {{8, 9, 1, 8, 2, 1, 6, M::Dark, 0, false, true},
                    {0, 0, 6, 16, 10, 5, 4, M::Body},
                    {10, 0, 9, 6, 7, 4, 4, M::Body},
                    {-6, 0, 11, 5, 6, 2, 4, M::Mark},
                    {14, 0, 9, 2, 3, 1.5, 3, M::Light, 0, true}};
        case Figure::Charge: // a small glowing ball with a marked band
            return {{0, 0, 3, 4, 4, 3, 2, M::Body},
                    {0, 0, 5, 4.5, 1.2, 1, 2, M::Mark},
                    {2, 0, 6, 1.5, 1.5, 1.5, 2, M::Light, 0, true}};
        case Figure::Count:
            break;
    }
    return {};
}

// |v| to a whole power (the parts' exponents are 2, 4, 5 or 6).
double PowerOf(double v, double exponent) {
    const double a = std::fabs(v);
    double r = 1;
    for (int32_t k = 0; k < int32_t(exponent); ++k)
        r *= a;
    return r;
}

struct Placed {
    Part part;
    double x, y; // the centre on the ground, in frame pixels from the frame's centre
    double fx, fy, sx, sy;
};

uint8_t Colour(Material m, uint32_t race, double light) {
    switch (m) {
        case Material::Body:
            return RaceIndex(race, ShadeOf(light, kRaceLength));
        case Material::Mark:
            return MarkIndex(ShadeOf(light, 8));
        case Material::Metal:
            return GreyIndex(4 + ShadeOf(light, 11));
        case Material::Dark:
            return GreyIndex(2 + ShadeOf(light, 5));
        case Material::Crystal:
            return RampIndex(Ramp::Crystal, 3 + ShadeOf(light, 13));
        case Material::Light:
            return light > 0.5 ? kWhite : RampIndex(Ramp::Crystal, 12);
    }
    return 0;
}

void DrawPart(Canvas& c, const Placed& p, uint32_t race, double centreX, double centreY, double darken) {
    const Part& part = p.part;
    const double px = centreX + p.x, py = centreY + p.y * kGroundSquash - part.up * kRise;
    // The slanted view shows the blob's height as well as its depth.
    const double depth = std::max(part.rf, part.rs);
    const double stretch = kGroundSquash + kRise * part.height / std::max(depth, 1.0);
    const double reach = std::max(part.rf, part.rs) + 1;
    for (int32_t y = int32_t(py - reach * stretch - 1); y <= int32_t(py + reach * stretch + 1); ++y)
        for (int32_t x = int32_t(px - reach - 1); x <= int32_t(px + reach + 1); ++x) {
            const double dx = x + 0.5 - px, dy = (y + 0.5 - py) / stretch;
            const double nu = (dx * p.fx + dy * p.fy) / part.rf, nv = (dx * p.sx + dy * p.sy) / part.rs;
            const double e = part.exponent;
            const double k = PowerOf(nu, e) + PowerOf(nv, e);
            if (k > 1.0)
                continue;
            // Rounded blobs slope all over; boxy ones are flat with bevelled rims.
            double nz;
            double gu = nu, gv = nv;
            if (e <= 2.0) {
                nz = std::sqrt(std::max(0.0, 1.0 - k));
            } else {
                const double rim = std::pow(k, 1.0 / e);
                nz = rim < 0.72 ? 1.0 : std::max(0.0, (1.0 - rim) / 0.28);
                gu = PowerOf(nu, e - 1) * (nu < 0 ? -1 : 1);
                gv = PowerOf(nv, e - 1) * (nv < 0 ? -1 : 1);
            }
            const double wx = gu * p.fx + gv * p.sx, wy = gu * p.fy + gv * p.sy;
            const double len = std::sqrt(wx * wx + wy * wy + nz * nz) + 1e-9;
            double light = LightOf(wx / len, wy / len, nz / len) * 0.85 + 0.15;
            light = std::clamp(light - darken, 0.0, 1.0);
            c.Put(x, y, Colour(part.material, race, light));
        }
}

// The parts placed for a facing and pose: legs step, the muzzle flashes,
// dying figures sink, break apart and burn.
std::vector<Placed> Place(Figure figure, uint32_t race, uint32_t facing, Pose pose) {
    const double angle = facing * kPi / 16.0; // 0 north, clockwise
    const double fx = std::sin(angle), fy = -std::cos(angle), sx = -fy, sy = fx;
    const uint32_t dying = pose >= Pose::Dying1 ? uint32_t(pose) - uint32_t(Pose::Dying1) + 1 : 0;
    std::vector<Placed> placed;
    for (Part part : PartsOf(figure, race)) {
        for (const int side : {1, -1}) {
            if (side < 0 && !part.mirrored)
                continue;
            Part p = part;
            p.side *= side;
            if (pose == Pose::StepLeft || pose == Pose::StepRight)
                p.fwd += p.swing * side * (pose == Pose::StepLeft ? 1 : -1);
            if (pose == Pose::Attack && p.weapon)
                p.fwd -= 1; // recoil
            if (dying) {
                const double spread = 1.0 + 0.2 * dying;
                p.fwd *= spread;
                p.side *= spread;
                p.up *= 1.0 - 0.3 * dying;
                p.rf *= 1.0 - 0.15 * dying;
                p.rs *= 1.0 - 0.15 * dying;
            }
            placed.push_back({p, p.fwd * fx + p.side * sx, p.fwd * fy + p.side * sy, fx, fy, sx, sy});
        }
    }
    // Back to front: further up the screen first, lower parts first.
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        return a.part.up + a.y * 0.2 < b.part.up + b.y * 0.2;
    });
    return placed;
}

bool IsBuilding(Figure f) {
    return f == Figure::Base || f == Figure::GasWorks || f == Figure::Gate || f == Figure::Barracks ||
           f == Figure::Factory || f == Figure::Relay || f == Figure::Silo;
}
bool IsField(Figure f) {
    return f == Figure::Crystals || f == Figure::GasVent || f == Figure::Egg || f == Figure::Web;
}
bool Flies(Figure f) {
    return f == Figure::Flyer || f == Figure::Carrier || f == Figure::Scout || f == Figure::Mothership ||
           f == Figure::Interceptor || f == Figure::Missile;
}

} // namespace

uint32_t FigureSize(Figure figure) {
    switch (figure) {
        case Figure::Mine:
        case Figure::Charge:
            return 32;
        case Figure::Interceptor:
            return 40;
        case Figure::Missile:
        case Figure::Relay:
        case Figure::Silo:
            return 64;
        case Figure::Mothership:
            return 112;
        case Figure::Gate:
        case Figure::Barracks:
        case Figure::Factory:
            return 160;
        case Figure::Worker:
        case Figure::Rider:
        case Figure::Egg:
            return 40;
        case Figure::Fighter:
        case Figure::Caster:
        case Figure::Medic:
            return 48;
        case Figure::Flyer:
        case Figure::Scout:
        case Figure::Tank:
        case Figure::Crawler:
        case Figure::Turret:
        case Figure::BracedTank:
        case Figure::BracedTurret:
            return 64;
        case Figure::Carrier:
            return 96;
        case Figure::Base:
            return 160;
        case Figure::GasWorks:
        case Figure::Crystals:
        case Figure::GasVent:
        case Figure::Web:
        case Figure::Count:
            break;
    }
    return 96;
}

bool FigureTurns(Figure figure) {
    return !IsBuilding(figure) && !IsField(figure);
}

uint32_t FigurePoses(Figure figure) {
    if (IsField(figure))
        return 1;
    return IsBuilding(figure) ? 5 : uint32_t(Pose::Count);
}

Canvas PaintFigure(Figure figure, uint32_t race, uint32_t facing, uint32_t poseIndex) {
    const uint32_t size = FigureSize(figure);
    Canvas body(size, size);
    // Buildings are seen from one side; their poses: still, working, dying.
    Pose pose = Pose(std::min<uint32_t>(poseIndex, uint32_t(Pose::Count) - 1));
    bool working = false;
    if (!FigureTurns(figure)) {
        facing = 6;
        working = poseIndex == 1;
        pose = poseIndex >= 2 ? Pose(uint32_t(Pose::Dying1) + poseIndex - 2) : Pose::Still;
    }
    const uint32_t dying = pose >= Pose::Dying1 ? uint32_t(pose) - uint32_t(Pose::Dying1) + 1 : 0;
    const double lift = Flies(figure) ? size * 0.12 : 0.0;
    const double cx = size / 2.0, cy = size / 2.0 + size * 0.1 - lift;
    for (const Placed& p : Place(figure, race, facing, pose))
        DrawPart(body, p, race, cx, cy, dying * 0.18);
    if (working) // the building's lights burn brighter while it works
        for (uint8_t& v : body.pixels)
            if (v >= kPlayerSlotFirst && v < kPlayerSlotFirst + 8)
                v = uint8_t(std::min<uint32_t>(v + 2, kPlayerSlotFirst + 7));
    const double angle = facing * kPi / 16.0;
    if (pose == Pose::Attack) { // a muzzle flash ahead of the figure
        const double reach = size * 0.3;
        FillEllipse(body, cx + std::sin(angle) * reach, cy - std::cos(angle) * reach * kGroundSquash - 3, 2.5,
                    2.5, [](double nx, double ny) {
                        return nx * nx + ny * ny < 0.3 ? kWhite : RampIndex(Ramp::Creep, 15);
                    });
    }
    if (dying) { // flames over the wreck, fewer as it burns out
        for (uint32_t k = 0; k < 4 - dying; ++k) {
            const double a = k * 2.1 + dying;
            FillEllipse(body, cx + std::cos(a) * size * 0.12, cy + std::sin(a) * size * 0.08 - 2, 2.5 + dying,
                        2 + dying, [dying](double nx, double ny) {
                            return uint8_t(kGlowFirst +
                                           std::min<uint32_t>(6, uint32_t((1 - nx * nx - ny * ny) * 5) + 1 -
                                                                     (dying > 2)));
                        });
        }
    }
    Outline(body, kOutlineColour);
    // The shadow: the silhouette on the ground, down and to the right,
    // further away for flyers.
    Canvas out(size, size);
    const int32_t dx = Flies(figure) ? int32_t(size * 0.1) : 2,
                  dy = Flies(figure) ? int32_t(lift + size * 0.1) : 2;
    for (int32_t y = 0; y < int32_t(size); ++y)
        for (int32_t x = 0; x < int32_t(size); ++x)
            if (body.At(x - dx, y - dy))
                out.Put(x, y, kShadowColour);
    out.Blit(body, 0, 0);
    return out;
}

} // namespace tools::art
