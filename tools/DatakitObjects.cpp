// The install's images and sprites: "arr\\images.dat" with its file names in
// "arr\\images.tbl", "arr\\sprites.dat", frame files of simple shapes drawn
// here, two overlay offset files, the circle colours and a script file whose
// scripts only wait. Every other image and sprite type stays an empty row.
#include "tools/DatakitObjects.h"

#include "kavel/graphics/KBmpFormats.h"
#include "tools/ArtKit.h"
#include "tools/DatTables.h"
#include "tools/Datakit.h"
#include "tools/DatakitFigures.h"
#include "tools/DatakitGraphics.h"
#include "tools/GrpWriter.h"
#include "tools/TblWriter.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace tools {

namespace {

constexpr uint32_t kDirections = 17;
constexpr uint8_t kPlayerColour = 8; // 8..15 take the player's colours
constexpr uint8_t kGrey = 10;
constexpr uint8_t kWhite = 255;
// The right quarters of the shown field start this far into their frames.
constexpr int32_t kPowerFieldShownShift = 2;

// A pixel function: colour at (x, y) of a frame of a given size; 0 is transparent.
using Painter = std::function<uint8_t(int32_t x, int32_t y, uint32_t frame)>;

struct ImageRow {
    uint16_t type;
    uint32_t file; // 1-based string of images.tbl
    uint8_t turns;
    uint8_t clickable;
    uint8_t drawFunction;
    uint32_t overlay1; // damage points file (string), 0 none
    uint32_t overlay2; // attachment file (string), 0 none
};

// images.tbl strings, 1-based in this order.
const char* const kFileNames[] = {
    "korv\\disc.grp",      "korv\\arrow.grp",      "korv\\square.grp",  "korv\\diamond.grp",
    "korv\\shadow.grp",    "korv\\ring.grp",       "korv\\turret.grp",  "korv\\bar.grp",
    "korv\\select.grp",    "korv\\blink.grp",      "korv\\disc.lod",    "korv\\disc.loa",
    "korv\\shot.grp",      "korv\\shell.grp",      "korv\\cargo.grp",   "korv\\gascargo.grp",
    "korv\\shieldhit.grp", "korv\\powerfield.grp", "korv\\dust.grp",    "korv\\works.lnd",
    "korv\\works.lft",     "korv\\fieldtl.grp",    "korv\\fieldtr.grp", "korv\\fieldbl.grp",
    "korv\\fieldbr.grp",
};
enum : uint32_t {
    kDiscFile = 1,
    kArrowFile,
    kSquareFile,
    kDiamondFile,
    kShadowFile,
    kRingFile,
    kTurretFile,
    kBarFile,
    kSelectFile,
    kBlinkFile,
    kDiscDamageFile,
    kDiscAttachFile,
    kShotFile,
    kShellFile,
    kCargoFile,
    kGasCargoFile,
    kShieldFlashFile,
    kPowerFieldFile,
    kDustFile,
    kLandingDustFile,
    kLiftOffDustFile,
    kFieldTopLeftFile, // then top right, bottom left, bottom right
};

constexpr ImageRow kImageRows[] = {
    {kDatakitDiscImage, kDiscFile, 1, 1, 0, kDiscDamageFile, kDiscAttachFile},
    {kDatakitArrowImage, kArrowFile, 1, 1, 0, 0, 0},
    {kDatakitSquareImage, kSquareFile, 0, 1, 0, 0, 0},
    {kDatakitDiamondImage, kDiamondFile, 0, 1, 0, 0, 0},
    {kDatakitShadowImage, kShadowFile, 0, 0, 10, 0, 0},
    {kDatakitRingImage, kRingFile, 0, 0, 0, 0, 0},
    {kDatakitRingAgainImage, kRingFile, 0, 0, 0, 0, 0},
    {kDatakitTurretImage, kTurretFile, 1, 0, 0, 0, 0},
    {560, kBarFile, 0, 0, 11, 0, 0},
    {561, kSelectFile, 0, 0, 13, 0, 0},
    {571, kBlinkFile, 0, 0, 13, 0, 0},
    {kDatakitExpansionImage, kDiamondFile, 0, 1, 0, 0, 0},
    {kDatakitShotImage, kShotFile, 0, 0, 0, 0, 0},
    {kDatakitShellImage, kShellFile, 0, 0, 0, 0, 0},
    // What a worker carries: a crystal chip (397, 398) and a gas canister
    // of each gas building (399..404); the first of each pair a full load.
    {397, kCargoFile, 0, 0, 0, 0, 0},
    {398, kCargoFile, 0, 0, 0, 0, 0},
    {399, kGasCargoFile, 0, 0, 0, 0, 0},
    {400, kGasCargoFile, 0, 0, 0, 0, 0},
    {401, kGasCargoFile, 0, 0, 0, 0, 0},
    {402, kGasCargoFile, 0, 0, 0, 0, 0},
    {403, kGasCargoFile, 0, 0, 0, 0, 0},
    {404, kGasCargoFile, 0, 0, 0, 0, 0},
    {kDatakitShieldFlashImage, kShieldFlashFile, 1, 0, 0, 0, 0},
    // The third race's power field: one quarter of its shape.
    {kDatakitPowerFieldImage, kPowerFieldFile, 0, 0, 0, 0, 0},
    // What the field's sprite shows: an empty image and the four quarters.
    {kDatakitPowerFieldShownImage, kBarFile, 0, 0, 0, 0, 0},
    {kDatakitPowerFieldQuarterImage + 0, kFieldTopLeftFile + 0, 0, 0, 0, 0, 0},
    {kDatakitPowerFieldQuarterImage + 1, kFieldTopLeftFile + 1, 0, 0, 0, 0, 0},
    {kDatakitPowerFieldQuarterImage + 2, kFieldTopLeftFile + 2, 0, 0, 0, 0, 0},
    {kDatakitPowerFieldQuarterImage + 3, kFieldTopLeftFile + 3, 0, 0, 0, 0, 0},
    // The nine dust puffs of a landing or lifting building.
    {kDatakitDustImage + 0, kDustFile, 0, 0, 0, 0, 0},
    {kDatakitDustImage + 1, kDustFile, 0, 0, 0, 0, 0},
    {kDatakitDustImage + 2, kDustFile, 0, 0, 0, 0, 0},
    {kDatakitDustImage + 3, kDustFile, 0, 0, 0, 0, 0},
    {kDatakitDustImage + 4, kDustFile, 0, 0, 0, 0, 0},
    {kDatakitDustImage + 5, kDustFile, 0, 0, 0, 0, 0},
    {kDatakitDustImage + 6, kDustFile, 0, 0, 0, 0, 0},
    {kDatakitDustImage + 7, kDustFile, 0, 0, 0, 0, 0},
    {kDatakitDustImage + 8, kDustFile, 0, 0, 0, 0, 0},
};

struct SpriteRow {
    uint16_t type;
    uint16_t image;
    uint8_t visible;
};
constexpr SpriteRow kSpriteRows[] = {
    {kDatakitDiscSprite, kDatakitDiscImage, 1},
    {kDatakitArrowSprite, kDatakitArrowImage, 1},
    {kDatakitSquareSprite, kDatakitSquareImage, 1},
    {kDatakitDiamondSprite, kDatakitDiamondImage, 1},
    {kDatakitShadowSprite, kDatakitShadowImage, 1},
    {kDatakitRingSprite, kDatakitRingImage, 1},
    {kDatakitHiddenSprite, kDatakitDiscImage, 0},
    {kDatakitShotImage, kDatakitShotImage, 1},
    {kDatakitShellImage, kDatakitShellImage, 1},
    // The field a power provider shows.
    {kDatakitPowerFieldSprite, kDatakitPowerFieldShownImage, 1},
};

GrpFrameSource Paint(uint32_t width, uint32_t height, uint32_t frame, const Painter& paint) {
    GrpFrameSource source;
    source.width = width;
    source.height = height;
    source.pixels.resize(width * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x)
            source.pixels[y * width + x] = paint(int32_t(x), int32_t(y), frame);
    }
    return source;
}

bool AddGrp(DatakitInstall& install, uint32_t file, uint16_t width, uint16_t height, uint32_t frames,
            const Painter& paint, std::string& error) {
    std::vector<GrpFrameSource> sources;
    for (uint32_t f = 0; f < frames; ++f)
        sources.push_back(Paint(width, height, f, paint));
    std::vector<uint8_t> bytes;
    if (!WriteGrp(width, height, sources, GrpFormat::RunLength, bytes, error))
        return false;
    install.AddArchiveFile(std::string("unit\\") + kFileNames[file - 1], std::move(bytes));
    return true;
}

int32_t Square(int32_t v) {
    return v * v;
}

uint8_t Disc(int32_t x, int32_t y, uint32_t frame) {
    const int32_t d = Square(2 * x - 31) + Square(2 * y - 31);
    if (d > 31 * 31)
        return 0;
    // A notch on the facing side: column c points c * 8 directions from north.
    const double angle = double(frame) * 3.14159265358979 / 16.0;
    const int32_t nx = 16 + int32_t(std::lround(std::sin(angle) * 11));
    const int32_t ny = 16 - int32_t(std::lround(std::cos(angle) * 11));
    if (Square(x - nx) + Square(y - ny) <= 9)
        return kWhite;
    return uint8_t(kPlayerColour + (d * 8) / (31 * 31 + 1));
}

uint8_t SquareWithHole(int32_t x, int32_t y, uint32_t frame) {
    if (x >= 18 && x < 30 && y >= 18 && y < 30)
        return 0;
    return uint8_t(16 + frame * 30 + 15 + (x + y) % 8);
}

uint8_t Diamond(int32_t x, int32_t y, uint32_t) {
    const int32_t d = std::abs(2 * x - 63) + std::abs(2 * y - 63);
    return d <= 63 ? uint8_t(46 + d / 4) : 0;
}

uint8_t ShadowEllipse(int32_t x, int32_t y, uint32_t) {
    return Square(2 * x - 31) * 4 + Square(4 * y - 31) * 4 <= 31 * 31 * 4 ? 1 : 0;
}

// A dust puff in four frames: a soft cloud of the low ground's browns that
// grows and thins out as it settles.
uint8_t DustPuff(int32_t x, int32_t y, uint32_t frame) {
    const int32_t r = 6 + 3 * int32_t(frame);
    const int32_t d = Square(2 * x - 31) + Square(3 * y - 35);
    if (d > 4 * r * r)
        return 0;
    // Fewer grains the later the frame, in a fixed scatter.
    const uint32_t grain = uint32_t(x * 7 + y * 13 + x * y) % 4;
    if (grain < frame)
        return 0;
    return art::RampIndex(art::Ramp::LowGround, uint32_t(12 - 2 * frame - (d > 2 * r * r ? 2 : 0)));
}

// The shield flash: a bright arc of the shields' blue on the side the
// column faces (column c points c * 8 directions from north).
uint8_t ShieldArc(int32_t x, int32_t y, uint32_t frame) {
    const double dx = x - 11.5, dy = (y - 11.5) * 1.4;
    const double r = std::sqrt(dx * dx + dy * dy);
    if (r < 7.5 || r > 11)
        return 0;
    const double facing = double(frame) * 3.14159265358979 / 16.0;
    const double along = (dx * std::sin(facing) - dy * std::cos(facing)) / r;
    if (along < 0.35)
        return 0;
    constexpr uint32_t kBlue = 1;
    const uint32_t shade = along > 0.8 ? 7 : along > 0.6 ? 5 : 3;
    return uint8_t(art::kPlayerRowsFirst + kBlue * art::kPlayerRowLength + shade);
}

uint8_t Ring(int32_t x, int32_t y, uint32_t) {
    const int32_t d = Square(2 * x - 23) + Square(2 * y - 23);
    return d <= 23 * 23 && d >= 15 * 15 ? uint8_t(76 + x % 5) : 0;
}

// A bright dot in flight; its second frame is a wider burst of the hit.
uint8_t ShotPixel(int32_t size, int32_t x, int32_t y, uint32_t frame) {
    const int32_t d = Square(2 * x - (size - 1)) + Square(2 * y - (size - 1));
    const int32_t r = frame == 0 ? size / 2 : size;
    if (d > r * r)
        return 0;
    return frame == 0 ? kWhite : uint8_t(d * 2 < r * r ? kWhite : 46);
}

// A small crystal shard, lit from the top left, in the mineral fields' ramp.
uint8_t CargoChip(int32_t x, int32_t y, uint32_t) {
    const int32_t dx = x < 5 ? 5 - x : x - 4;
    if (y < 1 || y > 8 || dx > (y < 5 ? y : 9 - y))
        return 0;
    return art::RampIndex(art::Ramp::Crystal, uint32_t(x < 5 ? 12 - y : 8 - y / 2));
}

// A rounded canister in the neutral greys with a bright band.
uint8_t GasCanister(int32_t x, int32_t y, uint32_t) {
    if (x < 1 || x > 8 || y < 1 || y > 8 || ((x == 1 || x == 8) && (y == 1 || y == 8)))
        return 0;
    return y == 4 ? art::RampIndex(art::Ramp::Crystal, 14) : art::GreyIndex(uint32_t(12 - x));
}

// A quarter of the power field: x from the centre outward, y from the
// outer edge inward (the game mirrors it into the other three quarters).
uint8_t PowerFieldQuarter(int32_t x, int32_t y, uint32_t) {
    const double nx = (x + 0.5) / kPowerFieldQuarterWidth;
    const double ny = (kPowerFieldQuarterHeight - y - 0.5) / kPowerFieldQuarterHeight;
    return nx * nx + ny * ny <= 1.0 ? uint8_t(art::RampIndex(art::Ramp::Crystal, 10)) : 0;
}

// Whether cell (column, row) of the whole field (2 x 8 by 2 x 5 cells) is
// powered: the quarter's cell at the mirrored place, tested at its centre
// as the game builds the shape.
bool PowerFieldCellOn(int32_t column, int32_t row) {
    constexpr int32_t kCell = 32;
    constexpr int32_t w = kPowerFieldQuarterWidth / kCell, h = kPowerFieldQuarterHeight / kCell;
    if (column < 0 || row < 0 || column >= 2 * w || row >= 2 * h)
        return false;
    const int32_t i = column >= w ? column - w : w - 1 - column;
    const int32_t j = row < h ? row : 2 * h - 1 - row;
    return PowerFieldQuarter(i * kCell + kCell / 2, j * kCell + kCell / 2, 0) != 0;
}

// The quarter `quarter` (0 top left, 1 top right, 2 bottom left, 3 bottom
// right) of the field as shown: the right quarters lie 2 pixels into their
// frame (the overlay's offset reaches only 127 to the right). A powered
// cell is dotted every fourth pixel; where it borders an unpowered cell,
// its edge is a solid line two pixels wide.
uint8_t PowerFieldShownPixel(uint32_t quarter, int32_t x, int32_t y) {
    constexpr int32_t kCell = 32;
    const bool right = quarter & 1, bottom = quarter & 2;
    const int32_t fx = x - (right ? kPowerFieldShownShift : 0) + (right ? kPowerFieldQuarterWidth : 0);
    const int32_t fy = y + (bottom ? kPowerFieldQuarterHeight : 0);
    if (x < (right ? kPowerFieldShownShift : 0))
        return 0;
    const int32_t column = fx / kCell, row = fy / kCell;
    if (!PowerFieldCellOn(column, row))
        return 0;
    const int32_t cx = fx % kCell, cy = fy % kCell;
    const bool edge = (cx < 2 && !PowerFieldCellOn(column - 1, row)) ||
                      (cx >= kCell - 2 && !PowerFieldCellOn(column + 1, row)) ||
                      (cy < 2 && !PowerFieldCellOn(column, row - 1)) ||
                      (cy >= kCell - 2 && !PowerFieldCellOn(column, row + 1));
    if (edge)
        return uint8_t(art::RampIndex(art::Ramp::Crystal, 13));
    return (fx + fy) % 4 == 0 && fy % 2 == 0 ? uint8_t(art::RampIndex(art::Ramp::Crystal, 10)) : 0;
}

uint8_t Dot(int32_t x, int32_t y, uint32_t) {
    return Square(2 * x - 15) + Square(2 * y - 15) <= 15 * 15 ? kGrey : 0;
}

// An overlay file of `frames` frames, each with the same entries.
std::vector<uint8_t> OverlayFileOf(uint32_t frames, const std::vector<std::pair<int8_t, int8_t>>& entries) {
    std::vector<uint8_t> out(8 + 4 * frames, 0);
    const uint32_t at = uint32_t(out.size());
    for (uint32_t f = 0; f < frames; ++f) {
        for (uint32_t b = 0; b < 4; ++b)
            out[8 + 4 * f + b] = uint8_t(at >> (8 * b));
    }
    for (const auto& [x, y] : entries) {
        out.push_back(uint8_t(x));
        out.push_back(uint8_t(y));
    }
    return out;
}

// Script ids and headers: every script has animations 0 and 1, each a
// wait of one frame followed by a jump back to it.
std::vector<uint8_t> ScriptFile() {
    std::vector<uint8_t> out;
    const auto u16 = [&out](uint32_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    const uint32_t header = 4 + 8; // after the u32 and the two id pairs
    out = {uint8_t(4), 0, 0, 0};
    u16(kDatakitScriptId);
    u16(header);
    u16(0xFFFF);
    u16(0);
    const uint32_t code = header + 8 + 2 * 2;
    out.insert(out.end(), {0, 0, 0, 0});
    u16(1); // highest animation
    u16(0);
    u16(code);
    u16(code);
    out.push_back(5); // wait 1
    out.push_back(1);
    out.push_back(7); // goto the wait
    u16(code);
    return out;
}

// Selection circles: an ellipse ring two pixels wide, its colours (1..8)
// picking shades of the circle's row of "game\\tselect.pcx", lighter at
// the front. Size k is CircleWidth(k) wide and half as tall.
constexpr uint32_t kCircleSizes = kDatakitCircleSizes;
constexpr uint32_t CircleWidth(uint32_t size) {
    return size == 0 ? 32 : 24 + size * 16;
}
uint32_t CircleSizeFor(uint32_t figureSize) {
    uint32_t size = 0;
    while (size + 1 < kCircleSizes && CircleWidth(size) < figureSize * 3 / 4)
        ++size;
    return size;
}
uint8_t CirclePixel(uint32_t size, int32_t x, int32_t y) {
    const double w = CircleWidth(size), h = w / 2;
    const double nx = (x + 0.5 - w / 2) / (w / 2), ny = (y + 0.5 - h / 2) / (h / 2);
    const double r = std::sqrt(nx * nx + ny * ny);
    const double ring = 2.5 / (h / 2);
    if (r > 1.0 || r < 1.0 - ring)
        return 0;
    return uint8_t(ny > 0 ? 7 : 4) - (r < 1.0 - ring / 2 ? 1 : 0);
}

bool AddCircleFiles(DatakitInstall& install, std::string& error) {
    for (uint32_t size = 1; size < kCircleSizes; ++size) {
        const uint32_t w = CircleWidth(size);
        std::vector<GrpFrameSource> sources{
            Paint(w, w / 2, 0, [size](int32_t x, int32_t y, uint32_t) { return CirclePixel(size, x, y); })};
        std::vector<uint8_t> bytes;
        if (!WriteGrp(uint16_t(w), uint16_t(w / 2), sources, GrpFormat::RunLength, bytes, error))
            return false;
        install.AddArchiveFile("unit\\korv\\select" + std::to_string(size) + ".grp", std::move(bytes));
    }
    return true;
}

bool AddImagesTable(DatakitInstall& install, std::string& error) {
    DatTable columns(ImagesDatLayout());
    for (const ImageRow& row : kImageRows) {
        columns["ImageTypeGrpFile"][row.type] = row.file;
        columns["ImageTypeTurns"][row.type] = row.turns;
        columns["ImageTypeClickable"][row.type] = row.clickable;
        columns["ImageTypeDrawFunction"][row.type] = row.drawFunction;
        const bool bullet = row.file == kShotFile || row.file == kShellFile;
        columns["ImageTypeFullAnimations"][row.type] = bullet ? 1 : 0; // flight, bounce and stay animations
        columns["ImageTypeScript"][row.type] = bullet                         ? kDatakitBulletScriptId
                                               : row.file == kShieldFlashFile ? kDatakitFlashScriptId
                                               : row.file == kDustFile        ? kDatakitDustScriptId
                                               : row.type == kDatakitPowerFieldShownImage
                                                   ? kDatakitPowerFieldScriptId
                                                   : kDatakitScriptId;
        columns["ImageTypeOverlay1"][row.type] = row.overlay1;
        columns["ImageTypeOverlay2"][row.type] = row.overlay2;
    }
    std::vector<std::string> names(std::begin(kFileNames), std::end(kFileNames));
    for (const DatakitFigure& f : DatakitFigures()) {
        if (f.image == kDatakitOrvaniWorkerImage)
            continue; // the arrow's row and file
        names.push_back(f.file);
        const bool moves = art::FigureTurns(f.figure);
        const bool building = !moves && art::FigurePoses(f.figure) > 1;
        columns["ImageTypeGrpFile"][f.image] = uint32_t(names.size());
        columns["ImageTypeTurns"][f.image] = moves ? 1 : 0;
        columns["ImageTypeClickable"][f.image] = 1;
        // Walking and attack animations, a script of the figure's own (growing,
        // hatching) whose animations must play, and landing and lifting off
        // for buildings that fly.
        columns["ImageTypeFullAnimations"][f.image] =
            moves || f.script || f.likeFlingy == kDatakitLifterFlingy ? 1 : 0;
        columns["ImageTypeScript"][f.image] = f.script   ? f.script
                                              : moves    ? kDatakitMoverScriptId
                                              : building ? kDatakitBuildingScriptId
                                                         : kDatakitScriptId;
        if (f.likeFlingy == kDatakitLifterFlingy) {
            columns["ImageTypeOverlay3"][f.image] = kLandingDustFile;
            columns["ImageTypeOverlay4"][f.image] = kLiftOffDustFile;
        }
    }
    // Selection circles of every size (561..570) and the teammate circles (571..580).
    for (uint32_t size = 1; size < kCircleSizes; ++size) {
        names.push_back("korv\\select" + std::to_string(size) + ".grp");
        for (const uint32_t base : {561u, 571u}) {
            columns["ImageTypeGrpFile"][base + size] = uint32_t(names.size());
            columns["ImageTypeDrawFunction"][base + size] = 13;
            columns["ImageTypeScript"][base + size] = kDatakitScriptId;
        }
    }
    std::vector<uint8_t> bytes;
    if (!columns.Write(bytes, error))
        return false;
    install.AddArchiveFile(std::string(columns.Layout().file), std::move(bytes));
    std::vector<uint8_t> strings;
    if (!WriteStringTable(names, strings, error))
        return false;
    install.AddArchiveFile("arr\\images.tbl", std::move(strings));
    return true;
}

bool AddSpritesTable(DatakitInstall& install, std::string& error) {
    DatTable columns(SpritesDatLayout());
    columns.Fill("SpriteTypeImage", kDatakitRingImage);
    columns.Fill("SpriteTypeHealthBarWidth", 30);
    columns.Fill("SpriteTypeVisible", 1);
    columns.Fill("SpriteTypeCircleOffset", 12);
    for (const SpriteRow& row : kSpriteRows) {
        columns["SpriteTypeImage"][row.type] = row.image;
        columns["SpriteTypeVisible"][row.type] = row.visible;
    }
    // The dust puffs: sprite 323 + n shows puff image 260 + n.
    for (uint32_t n = 0; n < kDatakitDustPuffs; ++n)
        columns["SpriteTypeImage"][kDatakitDustSprite + n] = kDatakitDustImage + n;
    for (const DatakitFigure& f : DatakitFigures()) {
        if (f.image == kDatakitOrvaniWorkerImage)
            continue; // flingy 1 shows the arrow's sprite
        const uint32_t size = art::FigureSize(f.figure);
        const uint32_t circle = CircleSizeFor(size);
        columns["SpriteTypeImage"][f.image] = f.image;
        columns["SpriteTypeVisible"][f.image] = 1;
        columns["SpriteTypeHealthBarWidth"][f.image - 130u] = std::min<uint32_t>(CircleWidth(circle), 255);
        columns["SpriteTypeCircleSize"][f.image - 130u] = circle;
        columns["SpriteTypeCircleOffset"][f.image - 130u] = size / 10;
    }
    std::vector<uint8_t> bytes;
    if (!columns.Write(bytes, error))
        return false;
    install.AddArchiveFile(std::string(columns.Layout().file), std::move(bytes));
    return true;
}

bool AddFigureFiles(DatakitInstall& install, std::string& error) {
    for (const DatakitFigure& f : DatakitFigures()) {
        std::vector<uint8_t> bytes;
        if (!DatakitFigureFrames(f, bytes, error))
            return false;
        install.AddArchiveFile(std::string("unit\\") + f.file, std::move(bytes));
    }
    return true;
}

// The four quarters the field sprite shows.
bool AddPowerFieldShownFiles(DatakitInstall& install, std::string& error) {
    for (uint32_t quarter = 0; quarter < 4; ++quarter) {
        const uint16_t width =
            uint16_t(kPowerFieldQuarterWidth + ((quarter & 1) ? kPowerFieldShownShift : 0));
        const auto paint = [quarter](int32_t x, int32_t y, uint32_t) {
            return PowerFieldShownPixel(quarter, x, y);
        };
        if (!AddGrp(install, kFieldTopLeftFile + quarter, width, kPowerFieldQuarterHeight, 1, paint, error))
            return false;
    }
    return true;
}

bool AddFrames(DatakitInstall& install, std::string& error) {
    const auto circle = [](int32_t x, int32_t y, uint32_t) { return CirclePixel(0, x, y); };
    return AddGrp(install, kDiscFile, 32, 32, kDirections, Disc, error) && AddFigureFiles(install, error) &&
           AddGrp(install, kSquareFile, 48, 48, 4, SquareWithHole, error) &&
           AddGrp(install, kDiamondFile, 64, 64, 1, Diamond, error) &&
           AddGrp(install, kShadowFile, 32, 16, 1, ShadowEllipse, error) &&
           AddGrp(install, kRingFile, 24, 24, 1, Ring, error) &&
           AddGrp(install, kShieldFlashFile, 24, 24, kDirections, ShieldArc, error) &&
           AddGrp(install, kTurretFile, 16, 16, kDirections, Dot, error) &&
           AddGrp(install, kDustFile, 32, 24, 4, DustPuff, error) &&
           AddGrp(install, kPowerFieldFile, kPowerFieldQuarterWidth, kPowerFieldQuarterHeight, 1,
                  PowerFieldQuarter, error) &&
           AddPowerFieldShownFiles(install, error) &&
           AddGrp(
               install, kBarFile, 1, 1, 1, [](int32_t, int32_t, uint32_t) -> uint8_t { return 0; }, error) &&
           AddGrp(install, kSelectFile, 32, 16, 1, circle, error) &&
           AddGrp(
               install, kShotFile, 8, 8, 2,
               [](int32_t x, int32_t y, uint32_t frame) { return ShotPixel(8, x, y, frame); }, error) &&
           AddGrp(
               install, kShellFile, 12, 12, 2,
               [](int32_t x, int32_t y, uint32_t frame) { return ShotPixel(12, x, y, frame); }, error) &&
           AddGrp(install, kBlinkFile, 32, 16, 1, circle, error) &&
           AddGrp(install, kCargoFile, 10, 10, 1, CargoChip, error) &&
           AddGrp(install, kGasCargoFile, 10, 10, 1, GasCanister, error) && AddCircleFiles(install, error);
}

// The hit-point bar colours (19 entries): three shades each of a high,
// middle and low share (green, yellow, red), an unused entry, two of the
// shields (blue), three of the second bar (magenta), three greys of the
// empty part and a near black for the separators and border.
bool AddHealthBarColours(DatakitInstall& install, std::string& error) {
    const auto shade = [](uint32_t player, uint32_t n) {
        return uint8_t(art::kPlayerRowsFirst + player * art::kPlayerRowLength + n);
    };
    constexpr uint32_t kGreen = 8, kYellow = 7, kRed = 0, kBlue = 1, kMagenta = 9;
    const std::vector<uint8_t> colours = {
        shade(kGreen, 6),  shade(kGreen, 4),  shade(kGreen, 2),   shade(kYellow, 6),  shade(kYellow, 4),
        shade(kYellow, 2), shade(kRed, 6),    shade(kRed, 4),     shade(kRed, 2),     art::GreyIndex(8),
        shade(kBlue, 6),   shade(kBlue, 4),   shade(kMagenta, 6), shade(kMagenta, 4), shade(kMagenta, 2),
        art::GreyIndex(6), art::GreyIndex(4), art::GreyIndex(3),  art::GreyIndex(0)};
    const std::vector<PALETTEENTRY> palette = DatakitGamePalette();
    std::vector<uint8_t> picture;
    kbmp::WritePcx(picture, palette.data(), colours.data(), uint32_t(colours.size()), 1);
    if (picture.empty()) {
        error = "game\\thpbar.pcx: not written";
        return false;
    }
    install.AddArchiveFile("game\\thpbar.pcx", std::move(picture));
    return true;
}

} // namespace

// The dust points of the buildings that lift off, the same in every frame:
// nine along the left half of the base (points 0..8) and nine along the
// right (16..24, drawn flipped); landing raises them a little lower than
// lifting off.
void AddDustPoints(DatakitInstall& install) {
    uint32_t frames = 1;
    for (const DatakitFigure& f : DatakitFigures())
        if (f.likeFlingy == kDatakitLifterFlingy)
            frames = std::max(frames, art::FigurePoses(f.figure) * kDirections);
    for (const auto& [file, y] : {std::pair{kLandingDustFile, 40}, std::pair{kLiftOffDustFile, 32}}) {
        std::vector<std::pair<int8_t, int8_t>> points(25, {127, 127});
        for (uint32_t i = 0; i < kDatakitDustPuffs; ++i) {
            const int32_t x = 8 + 6 * int32_t(i), dy = int32_t(i % 2) * 4;
            points[i] = {int8_t(-x), int8_t(y - dy)};
            points[16 + i] = {int8_t(x), int8_t(y - dy)};
        }
        install.AddArchiveFile(std::string("unit\\") + kFileNames[file - 1], OverlayFileOf(frames, points));
    }
}

bool DatakitAddObjects(DatakitInstall& install, std::string& error) {
    if (!AddImagesTable(install, error) || !AddSpritesTable(install, error) || !AddFrames(install, error))
        return false;
    std::vector<std::pair<int8_t, int8_t>> damage = {{-6, -4}, {7, 2}, {0, 8}};
    damage.resize(22, {127, 127});
    install.AddArchiveFile(std::string("unit\\") + kFileNames[kDiscDamageFile - 1],
                           OverlayFileOf(kDirections, damage));
    install.AddArchiveFile(std::string("unit\\") + kFileNames[kDiscAttachFile - 1],
                           OverlayFileOf(kDirections, {{kDatakitDiscAttachX, kDatakitDiscAttachY}}));
    AddDustPoints(install);
    install.AddArchiveFile("scripts\\iscript.bin", ScriptFile());
    // Three rows of eight circle colours, dark to light: own units green,
    // allies yellow, enemies red (the player ramps of those colours).
    std::vector<uint8_t> colours(24);
    constexpr uint32_t kRowPlayer[3] = {8, 7, 0};
    for (uint32_t i = 0; i < colours.size(); ++i)
        colours[i] = uint8_t(art::kPlayerRowsFirst + kRowPlayer[i / 8] * art::kPlayerRowLength + i % 8);
    const std::vector<PALETTEENTRY> palette = DatakitGamePalette();
    std::vector<uint8_t> picture;
    kbmp::WritePcx(picture, palette.data(), colours.data(), 8, 3);
    install.AddArchiveFile("game\\tselect.pcx", std::move(picture));
    return AddHealthBarColours(install, error);
}

} // namespace tools
