// The landscape painter: gradients dithered between the shades of the menu
// palette's ramps, ridges from value noise, a fortress silhouette with lit
// windows, and the plaques and grounds the menus set their texts on.
#include "tools/DatakitScenery.h"

#include <algorithm>
#include <cmath>

namespace tools {

namespace {

// Paints menu backdrops into a palette-indexed canvas by choosing ramp shades, with smooth blends
// faked by a 4 x 4 ordered dither. PaintLandscape works from back to front: sky, then ridges and
// plain column by column, then the fortress, each covering what lies behind it. Noise and hashes
// are keyed by the seed, so the same arguments give the same scene. The plaque, text ground and
// game name painters are separate calls that draw over whatever the canvas holds.
constexpr uint8_t kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// A shade between 0 and `length` - 1 for `t` in 0..1, dithered at (x, y).
uint32_t Dithered(double t, uint32_t length, int32_t x, int32_t y) {
    // The length must be at least 1, since length - 1 is unsigned and would wrap at 0.
    const double v = std::clamp(t, 0.0, 1.0) * (length - 1);
    // The half step keeps thresholds between 1/32 and 31/32, so a whole-numbered v never rounds
    // up. With t 0.5 and length 6, v is 2.5: the eight cells holding 0 to 7 give shade 3, the
    // other eight shade 2.
    const double threshold = (kBayer[y & 3][x & 3] + 0.5) / 16.0;
    return std::min<uint32_t>(length - 1, uint32_t(v) + (v - std::floor(v) > threshold ? 1 : 0));
}

// Shades above 15 are held at 15, so the index stays within the sixteen entries from the ramp's
// first.
uint8_t Steel(uint32_t s) {
    return uint8_t(art::kUiPanelFirst + std::min<uint32_t>(s, 15));
}
uint8_t Gold(uint32_t s) {
    return uint8_t(art::kUiGoldFirst + std::min<uint32_t>(s, 15));
}

// The height of a ridge line at x: a sum of noise octaves.
double RidgeAt(int32_t x, uint32_t seed, double amplitude) {
    double h = 0, a = amplitude;
    // The octaves sample at scales 96, 48, 24 and 12, each with 0.45 of the previous height and
    // its own seed, so broad hills carry ever finer detail.
    for (uint32_t octave = 0, scale = 96; octave < 4; ++octave, scale /= 2, a *= 0.45)
        h += (double(art::Noise(x, 0, scale, seed + octave)) / 255.0 - 0.5) * a;
    return h;
}

// Takes no pan, so sky and stars stay put while the ridges shift.
void PaintSky(art::Canvas& c, int32_t horizon, SceneMood mood, uint32_t seed) {
    const uint32_t top = mood == SceneMood::Night ? 0 : 1;
    const uint32_t low = mood == SceneMood::Night ? 6 : mood == SceneMood::Defeat ? 5 : 10;
    for (int32_t y = 0; y < horizon; ++y) {
        const double t = double(y) / horizon;
        for (int32_t x = 0; x < int32_t(c.width); ++x) {
            // Squaring t holds the upper sky near the top shade for longer: halfway down, only a
            // quarter of the blend is done.
            uint8_t colour = Steel(top + Dithered(t * t, low - top + 1, x, y));
            // The glow of the set sun near the horizon.
            const double glow = (t - 0.72) / 0.28;
            // The glow starts 72% of the way down to the horizon. Where its dither gives 0 the
            // steel colour stays, so it fades in without a hard edge.
            if (glow > 0 && mood != SceneMood::Night) {
                const uint32_t g = Dithered(glow * (mood == SceneMood::Victory ? 1.0 : 0.75), 6, x, y);
                if (g > 0)
                    colour = mood == SceneMood::Defeat
                                 ? uint8_t(art::kGlowFirst + std::min<uint32_t>(g - 1, 3))
                                 : Gold(5 + g);
            }
            c.Put(x, y, colour);
        }
    }
    // A few stars high up.
    for (uint32_t k = 0; k < c.width / 6; ++k) {
        const uint32_t h = art::Hash(k, 7, seed);
        // Position and colour use different bits of one hash, and max keeps the modulus from being
        // 0 on a very low canvas.
        const int32_t x = int32_t(h % c.width), y = int32_t((h >> 12) % uint32_t(std::max(1, horizon / 2)));
        c.Put(x, y, (h >> 24) % 3 == 0 ? art::kWhite : Steel(12));
    }
}

// The fortress on its hill: towers of dark stone with lit windows.
void PaintFortress(art::Canvas& c, int32_t centreX, int32_t baseY, int32_t scale) {
    // Sizes are in pixels at scale 4; the painter multiplies by scale before dividing by 4, so
    // scale 2 halves them.
    struct Tower {
        int32_t dx, width, height;
    };
    constexpr Tower kTowers[] = {{-60, 18, 70}, {-36, 30, 50}, {-8, 22, 96}, {16, 34, 58}, {48, 16, 76}};
    for (const Tower& t : kTowers) {
        const int32_t left = centreX + t.dx * scale / 4, w = t.width * scale / 4, h = t.height * scale / 4;
        for (int32_t y = baseY - h; y < baseY; ++y)
            for (int32_t x = left; x < left + w; ++x) {
                // Despite the name, true marks the gaps, which are skipped so the background shows
                // through. At scale 4 they are 3 pixels wide and 4 rows deep, between teeth of
                // equal width.
                const bool merlon =
                    y < baseY - h + 4 * scale / 4 && ((x - left) / std::max(1, 3 * scale / 4)) % 2;
                if (merlon)
                    continue;
                const bool edge = x == left;
                c.Put(x, y,
                      art::GreyIndex(edge ? 4 : 1 + (art::Hash(uint32_t(x / 3), uint32_t(y / 2), 5) & 1)));
            }
        // The count comes from the scaled height but the spacing also grows with scale, so large
        // towers try more windows than fit; the check against baseY - 4 drops the surplus.
        for (int32_t k = 0; k < h / 14; ++k) { // lit windows
            const int32_t wx = left + w / 2 - 1, wy = baseY - h + 8 * scale / 4 + k * 14 * scale / 4;
            if (wy < baseY - 4)
                c.Fill(wx, wy, std::max(2, scale / 2), std::max(3, 3 * scale / 4),
                       uint8_t(art::kGlowFirst + 4 + (k & 1)));
        }
    }
}

} // namespace

void PaintLandscape(art::Canvas& c, uint32_t seed, int32_t pan, SceneMood mood) {
    const int32_t w = int32_t(c.width), h = int32_t(c.height);
    const int32_t horizon = h * 55 / 100;
    PaintSky(c, horizon, mood, seed);
    // Heights and noise positions are set for a canvas 480 high; at 960 the unit is 2 and the same
    // ridges come out twice as large.
    const double unit = h / 480.0;
    for (int32_t x = 0; x < w; ++x) {
        // The far ridges move at half the pan, which gives depth when the view slides.
        const int32_t farX = int32_t((x + pan / 2) / unit), nearX = int32_t((x + pan) / unit);
        const int32_t far = horizon - int32_t((60 + RidgeAt(farX, seed, 90)) * unit);
        const int32_t mid = horizon - int32_t((18 + RidgeAt(nearX, seed + 11, 50)) * unit);
        for (int32_t y = std::max(0, far); y < h; ++y) {
            uint8_t colour;
            if (y < mid) { // the far ridges, hazy steel
                // The factor 0.4 keeps the blend below one step, so the haze mixes only steel
                // shades 3 and 4.
                colour = Steel(3 + Dithered(double(y - far) / std::max(1, mid - far) * 0.4, 3, x, y));
            } else if (y < horizon + int32_t(10 * unit)) { // the near ridge's dark face
                colour = art::RampIndex(art::Ramp::Cliff, 1 + Dithered(double(y - mid) / 40.0, 4, x, y));
            } else { // the plain, lit from the sky, darker towards the viewer
                const double t = double(y - horizon) / (h - horizon);
                const uint32_t grain = art::Noise(nearX, int32_t(y / unit), 6, seed + 3) / 64;
                const double light = 0.55 - t * 0.4 + grain * 0.06;
                colour = art::RampIndex(art::Ramp::LowGround, Dithered(light, 9, x, y));
                if (mood == SceneMood::Night)
                    colour = art::RampIndex(art::Ramp::LowGround, Dithered(light * 0.6, 9, x, y));
            }
            c.Put(x, y, colour);
        }
    }
    // The fortress shifts by the full pan, so it keeps pace with the near ridge. At 640 x 480 with
    // no pan it centres on x 460, with its base at y 252 and scale 4.
    PaintFortress(c, int32_t(w * 0.72) - pan, horizon - int32_t(12 * unit), std::max(2, int32_t(4 * unit)));
}

// Right and bottom are inclusive, hence the + 1 in the sizes.
void PaintPlaque(art::Canvas& c, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    art::BevelBox(c, left, top, right - left + 1, bottom - top + 1, art::UiLookOf(art::UiState::Normal), 2);
    // Gold studs at the ends.
    for (const int32_t x : {left + 7, right - 7})
        art::FillEllipse(c, x + 0.5, (top + bottom) / 2.0 + 0.5, 3, 3,
                         [](double nx, double ny) { return Gold(nx + ny < 0 ? 13 : 7); });
}

// The fill must come first, because the gold lines replace its top and bottom rows.
void PaintTextGround(art::Canvas& c, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    c.Fill(left, top, right - left + 1, bottom - top + 1, art::kUiTextGround);
    c.Fill(left, top, right - left + 1, 1, Gold(6));
    c.Fill(left, bottom, right - left + 1, 1, Gold(6));
}

bool PaintGameName(art::Canvas& c, int32_t centreX, int32_t top, uint32_t pixelHeight, std::string& error) {
    art::TextStyle style;
    style.pixelHeight = pixelHeight;
    style.bold = true;
    style.colour = Gold(12);
    style.edge = Gold(9);
    // The letters get a canvas of their own, so recolouring cannot touch gold already in the
    // scene, and a failed text draw leaves the caller's canvas unchanged.
    art::Canvas letters(c.width, c.height);
    if (!art::DrawTextCentred(letters, "KORVANTIS", centreX, top, style, error))
        return false;
    // Light falls on the letters from above: brighter top rows.
    for (uint32_t y = 0; y < letters.height; ++y)
        for (uint32_t x = 0; x < letters.width; ++x) {
            uint8_t& v = letters.pixels[size_t(y) * letters.width + x];
            // Only the face colour is shaded; the edge in Gold(9) keeps its tone. The face runs
            // from Gold(15) at the top through 12 halfway to 9 at the full pixel height, which
            // must not be 0.
            if (v == Gold(12)) {
                const double t = (double(y) - top) / pixelHeight;
                v = Gold(15 - Dithered(t, 7, int32_t(x), int32_t(y)));
            }
        }
    art::Outline(letters, art::GreyIndex(0));
    art::Outline(letters, 1);
    c.Blit(letters, 0, 0);
    return true;
}

} // namespace tools
