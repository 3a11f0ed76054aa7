// The contact sheet: sections of labelled tiles packed in rows on a dark
// ground. Pictures are decoded from the install's own bytes, frame files by
// a small bounded reader of their frame table, tilesets megatile by
// megatile, and the movies from the frames our movie writer was given.
#include "tools/DatakitSheet.h"

#include "kavel/graphics/KBmp.h"
#include "tools/ArtKit.h"
#include "tools/DatakitMaps.h"
#include "tools/DatakitMovies.h"
#include "tools/DatakitTileset.h"
#include "tools/FntWriter.h"
#include "tools/UnitArt.h"

#include <algorithm>
#include <cstdio>

namespace tools {

namespace {

// The width is fixed so that Sheet can add pixel rows at the bottom without moving those already
// drawn.
constexpr uint32_t kSheetWidth = 2400;
constexpr uint32_t kGap = 6;
// The strip left under a tile for its name. Place and NewRow both count it, so a larger label font
// needs a larger value here, or the names run into the next row.
constexpr uint32_t kLabelHeight = 12;

struct Rgb8 {
    uint8_t r, g, b;
};

// Places tiles left to right, a new row when one is full.
class Sheet {
  public:
    // Closes the open row first, so the title starts below the tiles and names already placed. On
    // a new sheet the title lands at y = 6 and the first tiles at y = 6 + 12 + 4 = 22.
    void Section(const std::string& title) {
        NewRow();
        y_ += kGap;
        Label(title, kGap, y_, {240, 200, 90});
        y_ += kLabelHeight + 4;
    }
    // Room for a tile of w x h; returns its top-left.
    std::pair<uint32_t, uint32_t> Place(uint32_t w, uint32_t h) {
        // The gap at the right edge counts too: a tile of width 640 still fits at x_ = 1754 but
        // wraps at 1755. A tile wider than the sheet still gets a place, and Put cuts it off at
        // the edge.
        if (x_ + w + kGap > kSheetWidth)
            NewRow();
        const std::pair<uint32_t, uint32_t> at{x_, y_};
        x_ += w + kGap;
        rowHeight_ = std::max(rowHeight_, h);
        // The rows must exist before the caller draws, because Put drops what lies below height_.
        // This covers the tile and the name under it.
        Grow(y_ + h + kLabelHeight + kGap);
        return at;
    }
    void Put(uint32_t x, uint32_t y, Rgb8 c) {
        // Clipping happens here for every drawing method, so labels and wide tiles may run past
        // the right edge without wrapping into the next pixel row.
        if (x >= kSheetWidth || y >= height_)
            return;
        uint8_t* p = rgb_.data() + (size_t(y) * kSheetWidth + x) * 3;
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    }
    // An 8-bit picture through its palette; colour 0 of frames shows the
    // ground's chequer, `scale` repeats every pixel.
    void Picture(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint8_t* pixels,
                 const PALETTEENTRY* palette, bool transparent, uint32_t scale = 1, uint32_t shrink = 1) {
        // The tile is h * scale / shrink high, and each of its pixels picks one source pixel
        // without blending. With shrink 2, column 149 of a 300 pixel wide picture reads source
        // column 298; with scale 8, columns 0 to 7 all read column 0.
        for (uint32_t py = 0; py < h * scale / shrink; ++py)
            for (uint32_t px = 0; px < w * scale / shrink; ++px) {
                const uint8_t v = pixels[size_t(py * shrink / scale) * w + px * shrink / scale];
                // Squares of 4 x 4 sheet pixels counted from the tile's corner, so the pattern
                // keeps its size at any scale.
                const bool chequer = ((px / 4) + (py / 4)) % 2;
                const Rgb8 c = transparent && v == 0
                                   ? Rgb8{uint8_t(chequer ? 70 : 90), uint8_t(chequer ? 0 : 0),
                                          uint8_t(chequer ? 70 : 90)}
                                   : Rgb8{palette[v].peRed, palette[v].peGreen, palette[v].peBlue};
                Put(x + px, y + py, c);
            }
    }
    void Label(const std::string& text, uint32_t x, uint32_t y, Rgb8 colour = {200, 200, 200}) {
        // The font is shared by all sheets and rasterised by the first label that needs it. If
        // that fails, the label is left out, the sheet is still drawn, and the next label tries
        // again.
        static FntFontSource font;
        static bool ready = false;
        if (!ready) {
            std::string error;
            ready = RasteriseFont(DejaVuFontPath("DejaVuSans.ttf"), 10, 10, 33, 126, font, error);
            if (!ready)
                return;
        }
        Grow(y + kLabelHeight);
        uint32_t pen = x;
        for (const char ch : text) {
            const uint8_t code = uint8_t(ch);
            // Characters without a glyph only move the pen. The space (32) lies just below the
            // first rasterised code, 33, so words are separated here.
            if (code < font.first || code > font.last) {
                pen += 3;
                continue;
            }
            const FntGlyphSource& g = font.glyphs[code - font.first];
            for (uint32_t gy = 0; gy < g.height; ++gy)
                for (uint32_t gx = 0; gx < g.width; ++gx)
                    if (g.pixels[size_t(gy) * g.width + gx])
                        Put(pen + g.xOffset + gx, y + g.yOffset + gy, colour);
            pen += g.width + g.xOffset + 1;
        }
    }
    SheetImage Finish() {
        // Closes the last row so that its names and bottom gap are part of the image. The pixels
        // are then moved out while height_ keeps its value, so nothing may be drawn on this sheet
        // afterwards.
        NewRow();
        return {kSheetWidth, height_, std::move(rgb_)};
    }

  private:
    void NewRow() {
        // An empty row takes no height, so calling this twice in a row does not open a hole. A row
        // whose tallest tile is 64 high moves y_ by 64 + 12 + 6 = 82.
        if (rowHeight_) {
            y_ += rowHeight_ + kLabelHeight + kGap;
            rowHeight_ = 0;
        }
        x_ = kGap;
        Grow(y_ + kGap);
    }
    void Grow(uint32_t height) {
        if (height <= height_)
            return;
        // Rows are only ever added. The resize keeps the drawn pixels and fills the new ones with
        // 24 in all three channels, which is the dark ground.
        rgb_.resize(size_t(height) * kSheetWidth * 3, 24);
        height_ = height;
    }
    // x_ and y_ are the corner of the next tile, rowHeight_ is the tallest tile of the open row (0
    // while it is empty), and height_ counts the pixel rows in rgb_. Until Finish, rgb_ holds
    // exactly height_ * kSheetWidth * 3 bytes; Put relies on this, so only Grow may change either.
    uint32_t x_ = kGap, y_ = 0, rowHeight_ = 0, height_ = 0;
    std::vector<uint8_t> rgb_;
};

// One decoded frame: its offset inside the file's common area, its size, and w * h palette indices
// where 0 is transparent.
struct Frame {
    uint32_t x, y, w, h;
    std::vector<uint8_t> pixels;
};

// Reads little-endian, and yields 0 when the value would reach past the end, so callers can follow
// offsets from a file without a check of their own.
uint32_t U16(const std::vector<uint8_t>& b, size_t at) {
    return at + 2 <= b.size() ? uint32_t(b[at] | b[at + 1] << 8) : 0;
}
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return U16(b, at) | U16(b, at + 2) << 16;
}

// The frames of a ".grp" file, plain or run-length rows; false when a frame
// reaches past the file.
bool ReadGrp(const std::vector<uint8_t>& b, bool plain, uint32_t& areaW, uint32_t& areaH,
             std::vector<Frame>& out) {
    // The file starts with three 16-bit words, the frame count and the area's width and height,
    // followed by one 8-byte entry per frame: x, y, width and height as bytes, then a 32-bit
    // offset.
    const uint32_t count = U16(b, 0);
    areaW = U16(b, 2);
    areaH = U16(b, 4);
    if (6 + size_t(count) * 8 > b.size())
        return false;
    for (uint32_t n = 0; n < count; ++n) {
        const size_t e = 6 + size_t(n) * 8;
        const uint32_t offsetWord = U32(b, e + 4);
        // The width byte ends at 255, so the top bit of the offset word adds 256: a width byte of
        // 64 with the bit set means 320. The bit has to be masked off before the rest is used as
        // an offset.
        Frame f{b[e], b[e + 1], b[e + 2] | ((offsetWord & 0x80000000u) ? 256u : 0u), b[e + 3], {}};
        const size_t offset = offsetWord & 0x7FFFFFFF;
        // Starting from zeros matters for run-length rows, where skipped pixels are never written
        // and so stay transparent.
        f.pixels.assign(size_t(f.w) * f.h, 0);
        if (plain) {
            if (offset + f.pixels.size() > b.size())
                return false;
            std::copy(b.begin() + long(offset), b.begin() + long(offset + f.pixels.size()), f.pixels.begin());
        } else {
            for (uint32_t row = 0; row < f.h; ++row) {
                // The frame's data begins with one 16-bit offset per row, counted from the start
                // of the frame and not of the file.
                size_t p = offset + U16(b, offset + 2 * row);
                uint32_t x = 0;
                while (x < f.w) {
                    // This check also ends the loop on codes of length zero: they leave x where it
                    // is, but each one moves p on until the file runs out.
                    if (p >= b.size())
                        return false;
                    const uint8_t code = b[p++];
                    // The high bits choose the kind of code. 0x85 skips 5 pixels, 0x45 repeats the
                    // next byte 5 times, and 0x05 copies the 5 bytes that follow. A code longer
                    // than the rest of the row is cut at the frame's width.
                    if (code & 0x80) {
                        x += code & 0x7F;
                    } else if (code & 0x40) {
                        if (p >= b.size())
                            return false;
                        for (uint32_t k = 0; k < (code & 0x3Fu) && x < f.w; ++k)
                            f.pixels[size_t(row) * f.w + x++] = b[p];
                        ++p;
                    } else {
                        for (uint32_t k = 0; k < code && x < f.w; ++k) {
                            if (p >= b.size())
                                return false;
                            f.pixels[size_t(row) * f.w + x++] = b[p++];
                        }
                    }
                }
            }
        }
        out.push_back(std::move(f));
    }
    return true;
}

// Compares backwards from the last character, ignoring case, after making sure that s is long
// enough. The casts are needed because std::tolower is undefined for negative char values.
bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && std::equal(end.rbegin(), end.rend(), s.rbegin(), [](char a, char b) {
               return std::tolower(uint8_t(a)) == std::tolower(uint8_t(b));
           });
}

void AddPictures(Sheet& sheet, const DatakitInstall& install) {
    sheet.Section("Pictures (half size above 256 pixels)");
    for (const DatakitFile& f : install.ArchiveFiles()) {
        if (!EndsWith(f.name, ".pcx"))
            continue;
        uint32_t w = 0, h = 0, bits = 0;
        PALETTEENTRY palette[256] = {};
        // The first call passes no buffers and only asks for the size, so that the pixel buffer
        // can be allocated for the second. A picture that cannot be decoded is left off the sheet.
        if (!KBmpDecodeImage(KBMP_FORMAT_PCX, f.bytes.data(), uint32_t(f.bytes.size()), nullptr, nullptr, 0,
                             &w, &h, &bits))
            continue;
        std::vector<uint8_t> pixels(size_t(w) * h);
        KBmpDecodeImage(KBMP_FORMAT_PCX, f.bytes.data(), uint32_t(f.bytes.size()), palette, pixels.data(),
                        uint32_t(pixels.size()), &w, &h, &bits);
        // Only the width decides. A 640 x 480 picture is drawn at 320 x 240, and a 5 x 140 strip
        // at 40 x 1120. Its tile is still 120 wide, which leaves room for the name.
        const uint32_t scale = w < 32 ? 8 : 1, shrink = w > 256 ? 2 : 1;
        const auto [x, y] = sheet.Place(std::max<uint32_t>(w * scale / shrink, 120), h * scale / shrink);
        sheet.Picture(x, y, w, h, pixels.data(), palette, false, scale, shrink);
        sheet.Label(f.name, x, y + h * scale / shrink + 1);
    }
}

void AddFrameFiles(Sheet& sheet, const DatakitInstall& install) {
    const std::vector<PALETTEENTRY> menu = art::MenuPalette(), units = art::TilesetPalette(0);
    sheet.Section(
        "Frame files (every frame; small unit frames twice their size, in the first tileset's palette)");
    for (const DatakitFile& f : install.ArchiveFiles()) {
        if (!EndsWith(f.name, ".grp") || f.name.rfind("Tileset\\", 0) == 0)
            continue;
        // ReadGrp cannot tell the two row formats apart from the bytes, so the file name decides:
        // dialog skins hold plain rows, all other frame files run-length rows.
        const bool plain = EndsWith(f.name, "dlg.grp");
        const bool unit = f.name.rfind("unit\\", 0) == 0;
        if (f.name.rfind("glue\\", 0) == 0 && !EndsWith(f.name, "PalMm\\Dlg.grp"))
            continue; // every set's skin and cursor look the same: one of each
        uint32_t areaW = 0, areaH = 0;
        std::vector<Frame> frames;
        if (!ReadGrp(f.bytes, plain, areaW, areaH, frames))
            continue;
        sheet.Label(f.name + " (" + std::to_string(frames.size()) + " frames)", 0, 0, {0, 0, 0});
        const uint32_t scale = unit && areaW <= 48 ? 2 : 1;
        const PALETTEENTRY* palette = unit ? units.data() : menu.data();
        bool first = true;
        for (const Frame& fr : frames) {
            // Empty frames take no tile. The flag `first` stays set over them, so the file's name
            // goes under the first frame that is really drawn.
            if (fr.w == 0 || fr.h == 0)
                continue;
            // Run-length frames are shown inside the file's whole area, so a unit keeps its
            // position from frame to frame; plain frames are shown at their own size.
            const uint32_t w = (plain ? fr.w : areaW) * scale, h = (plain ? fr.h : areaH) * scale;
            if (f.name.rfind("cursor\\", 0) == 0) { // the cursor's area is mostly empty: its frame only
                const auto [x, y] = sheet.Place(fr.w * 2, fr.h * 2);
                sheet.Picture(x, y, fr.w, fr.h, fr.pixels.data(), palette, true, 2);
                if (first)
                    sheet.Label(f.name, x, y + fr.h * 2 + 1);
                first = false;
                continue;
            }
            const auto [x, y] = sheet.Place(std::max<uint32_t>(w, 8), h);
            // The area is built in source pixels, hence the divisions by scale; Picture enlarges
            // it later. Parts of a frame outside the area are dropped by the check below.
            std::vector<uint8_t> area(size_t(w / scale) * (h / scale), 0);
            for (uint32_t py = 0; py < fr.h; ++py)
                for (uint32_t px = 0; px < fr.w; ++px) {
                    const uint32_t ax = plain ? px : fr.x + px, ay = plain ? py : fr.y + py;
                    if (ax < w / scale && ay < h / scale)
                        area[size_t(ay) * (w / scale) + ax] = fr.pixels[size_t(py) * fr.w + px];
                }
            if (unit) // the markings in the first player's colours, as a match draws them
                for (uint8_t& v : area)
                    if (v >= art::kPlayerSlotFirst && v < art::kPlayerSlotFirst + 8)
                        v = uint8_t(art::kPlayerRowsFirst + v - art::kPlayerSlotFirst);
            sheet.Picture(x, y, w / scale, h / scale, area.data(), palette, true, scale);
            if (first)
                sheet.Label(f.name, x, y + h + 1);
            first = false;
        }
    }
}

void AddTilesets(Sheet& sheet, const DatakitInstall& install) {
    for (uint32_t t = 0; t < 8; ++t) {
        const std::string base = std::string("Tileset\\") + kKitTilesetNames[t];
        const std::vector<uint8_t>* vx4 = install.Find(base + ".vx4");
        const std::vector<uint8_t>* vr4 = install.Find(base + ".vr4");
        const std::vector<uint8_t>* wpe = install.Find(base + ".wpe");
        // Four bytes per colour for 256 colours make 1024. A tileset that lacks one of the three
        // files gets no section.
        if (!vx4 || !vr4 || !wpe || wpe->size() < 1024)
            continue;
        sheet.Section(std::string("Tileset ") + kKitTilesetNames[t] +
                      ": every megatile, then a 4 x 4 patch of each");
        PALETTEENTRY palette[256];
        for (uint32_t i = 0; i < 256; ++i)
            palette[i] = {(*wpe)[i * 4], (*wpe)[i * 4 + 1], (*wpe)[i * 4 + 2], 0};
        // A megatile is 16 references of 2 bytes, 32 bytes in all.
        const uint32_t megas = uint32_t(vx4->size() / 32);
        // Draws one 32 x 32 megatile into `out` with its corner at (ox, oy); stride is the width
        // of `out` in pixels. The caller must provide room for the full 32 x 32, as writes to
        // `out` are not checked.
        const auto megaPixels = [&](uint32_t mega, std::vector<uint8_t>& out, uint32_t stride, uint32_t ox,
                                    uint32_t oy) {
            for (uint32_t mini = 0; mini < 16; ++mini) {
                // The low bit of a reference mirrors the 8 x 8 image left to right, and the other
                // bits are its number. Reference 7 is image 3, mirrored, starting at byte 192 of
                // the vr4 file. It is drawn at column mini % 4 and row mini / 4, so mini 6 lands
                // at pixel (16, 8).
                const uint32_t ref = U16(*vx4, size_t(mega) * 32 + mini * 2);
                const size_t image = size_t(ref >> 1) * 64;
                for (uint32_t y = 0; y < 8; ++y)
                    for (uint32_t x = 0; x < 8; ++x) {
                        const uint32_t sx = (ref & 1) ? 7 - x : x;
                        const uint8_t v = image + y * 8 + sx < vr4->size() ? (*vr4)[image + y * 8 + sx] : 0;
                        out[size_t(oy + (mini / 4) * 8 + y) * stride + ox + (mini % 4) * 8 + x] = v;
                    }
            }
        };
        for (uint32_t mega = 0; mega < megas; ++mega) {
            std::vector<uint8_t> pixels(32 * 32);
            megaPixels(mega, pixels, 32, 0, 0);
            const auto [x, y] = sheet.Place(64, 64);
            sheet.Picture(x, y, 32, 32, pixels.data(), palette, false, 2);
            sheet.Label(std::to_string(mega), x, y + 65);
        }
        // A patch of each group's variants side by side, as a map shows them.
        for (uint16_t group = 1; group < kKitGroupCount; ++group) {
            std::vector<uint8_t> pixels(128 * 128);
            // Megatile 0 comes before the groups. The creep's variants start at 1, and the other
            // groups follow them from group 2 on, kKitVariants each, so group 3 starts at 1 +
            // kKitCreepVariants + kKitVariants.
            const uint32_t first =
                group == kKitGroupCreep ? 1u : 1u + kKitCreepVariants + (group - 2u) * kKitVariants;
            const uint32_t variants = group == kKitGroupCreep ? kKitCreepVariants : kKitVariants;
            for (uint32_t k = 0; k < 16; ++k) // variants as the map builder's pictures place them
                megaPixels(first + ((k % 4) * 3 + k / 4) % variants, pixels, 128, (k % 4) * 32, (k / 4) * 32);
            const auto [x, y] = sheet.Place(128, 128);
            sheet.Picture(x, y, 128, 128, pixels.data(), palette, false);
            sheet.Label("group " + std::to_string(group), x, y + 129);
        }
    }
}

// A view of the install's map as a match would show it: the terrain of
// the tileset, a base with its workers and a mineral field, a patrol.
void AddMapPreview(Sheet& sheet, const DatakitInstall& install, uint16_t tileset, uint32_t originX,
                   uint32_t originY) {
    const std::string base = std::string("Tileset\\") + kKitTilesetNames[tileset];
    const std::vector<uint8_t>* vx4 = install.Find(base + ".vx4");
    const std::vector<uint8_t>* vr4 = install.Find(base + ".vr4");
    const std::vector<uint8_t>* cv5 = install.Find(base + ".cv5");
    if (!vx4 || !vr4 || !cv5)
        return;
    // The view is 20 x 15 tiles of 32 pixels, so originX + 20 and originY + 15 must not exceed
    // kDatakitMapSize.
    const std::vector<uint16_t> tiles = DatakitTwoPlayerTiles(tileset);
    art::Canvas view(640, 480);
    for (uint32_t ty = 0; ty < 15; ++ty)
        for (uint32_t tx = 0; tx < 20; ++tx) {
            const uint16_t id = tiles[(originY + ty) * kDatakitMapSize + originX + tx];
            // The upper bits of a tile id are its group and the low four its variant. A cv5 group
            // is 52 bytes long, with the megatile numbers from byte 20 on. Id 35 is group 2,
            // variant 3, so its word is at 2 * 52 + 20 + 6 = 130.
            const size_t word = size_t(id >> 4) * 52 + 20 + (id & 15) * 2;
            const uint32_t mega = U16(*cv5, word);
            for (uint32_t mini = 0; mini < 16; ++mini) {
                const uint32_t ref = U16(*vx4, size_t(mega) * 32 + mini * 2);
                for (uint32_t y = 0; y < 8; ++y)
                    for (uint32_t x = 0; x < 8; ++x) {
                        const size_t at = size_t(ref >> 1) * 64 + y * 8 + ((ref & 1) ? 7 - x : x);
                        view.Put(int32_t(tx * 32 + (mini % 4) * 8 + x), int32_t(ty * 32 + (mini / 4) * 8 + y),
                                 at < vr4->size() ? (*vr4)[at] : 0);
                    }
            }
        }
    struct Placed {
        art::Figure figure;
        uint32_t race, facing, pose, player;
        int32_t x, y; // map pixels
    };
    // Positions are the figures' centres on the map, independent of the view. From origin (5, 4)
    // the view starts at map pixel (160, 128), so the base at (256, 256) is centred on (96, 128).
    // Later entries are painted over earlier ones.
    const Placed kPlaced[] = {
        {art::Figure::Crystals, 0, 0, 0, 0, 320, 384}, {art::Figure::Base, 1, 0, 0, 0, 256, 256},
        {art::Figure::Worker, 1, 10, 1, 0, 330, 330},  {art::Figure::Worker, 1, 4, 0, 0, 300, 350},
        {art::Figure::Fighter, 1, 8, 1, 0, 420, 300},  {art::Figure::Fighter, 1, 6, 3, 0, 450, 330},
        {art::Figure::Flyer, 0, 12, 1, 1, 520, 380},   {art::Figure::Fighter, 0, 14, 2, 1, 560, 420},
        {art::Figure::Fighter, 2, 2, 0, 2, 620, 240},  {art::Figure::Worker, 2, 8, 0, 2, 600, 200},
    };
    for (const Placed& p : kPlaced) {
        const art::Canvas f = art::PaintFigure(p.figure, p.race, p.facing, p.pose);
        // Signed, because a figure may start left of or above the view.
        const int32_t left = p.x - int32_t(originX * 32) - int32_t(f.width / 2);
        const int32_t top = p.y - int32_t(originY * 32) - int32_t(f.height / 2);
        for (uint32_t y = 0; y < f.height; ++y)
            for (uint32_t x = 0; x < f.width; ++x) {
                uint8_t v = f.pixels[size_t(y) * f.width + x];
                // Figures are painted with eight placeholder indices for the player's colours.
                // Each is moved to the same position in the player's own row, kPlayerRowLength
                // indices per player; other colours stay as they are.
                if (v >= art::kPlayerSlotFirst && v < art::kPlayerSlotFirst + 8)
                    v = uint8_t(art::kPlayerRowsFirst + p.player * art::kPlayerRowLength + v -
                                art::kPlayerSlotFirst);
                if (v)
                    view.Put(left + int32_t(x), top + int32_t(y), v);
            }
    }
    const std::vector<PALETTEENTRY> palette = art::TilesetPalette(tileset);
    const auto [x, y] = sheet.Place(640, 480);
    sheet.Picture(x, y, 640, 480, view.pixels.data(), palette.data(), false);
    sheet.Label(std::string("map preview, ") + kKitTilesetNames[tileset], x, y + 481);
}

void AddMovies(Sheet& sheet) {
    sheet.Section("Movies: first, middle and last frames (double size)");
    for (uint32_t id = 0; id < DatakitSceneMovieCount(); ++id) {
        const SmkMovie movie = DatakitSceneMovie(id);
        const size_t n = movie.frames.size();
        std::array<PALETTEENTRY, 256> palette{};
        // For ten frames these are 0, 5 and 9; a movie of one frame shows it three times. The last
        // index is n - 1, so a movie must have at least one frame.
        for (const size_t k : {size_t(0), n / 2, n - 1}) {
            // A frame carries a palette only when it changes, so the colours of frame k are those
            // of the latest palette up to it. Replaying from frame 0 finds them.
            for (size_t j = 0; j <= k; ++j)
                if (movie.frames[j].hasPalette)
                    for (uint32_t i = 0; i < 256; ++i)
                        palette[i] = {movie.frames[j].palette[i].red, movie.frames[j].palette[i].green,
                                      movie.frames[j].palette[i].blue, 0};
            const auto [x, y] = sheet.Place(movie.width, movie.height);
            sheet.Picture(x, y, movie.width, movie.height, movie.frames[k].pixels.data(), palette.data(),
                          false);
            sheet.Label(std::string(DatakitSceneMovieName(id)) + " frame " + std::to_string(k), x,
                        y + movie.height + 1);
        }
    }
}

} // namespace

// The order of the calls is the order down the sheet, and Finish must come last because it moves
// the pixels out. The sections leave out what they cannot find or decode, so this returns true and
// does not touch the error.
bool RenderDatakitSheet(const DatakitInstall& install, SheetImage& out, std::string& /*error*/) {
    Sheet sheet;
    AddPictures(sheet, install);
    AddFrameFiles(sheet, install);
    AddTilesets(sheet, install);
    sheet.Section("The two-player map as a match shows it: a base, its field and passing units");
    for (uint16_t tileset = 0; tileset < 8; ++tileset)
        AddMapPreview(sheet, install, tileset, 5, 4);
    // This view starts at map pixel (704, 640), to the right of and below the centre of every
    // placed figure.
    AddMapPreview(sheet, install, 0, 22, 20);
    AddMovies(sheet);
    out = sheet.Finish();
    return true;
}

bool WriteDatakitSheet(const std::string& path, std::string& error) {
    DatakitInstall install;
    if (!BuildDatakit(install, error))
        return false;
    SheetImage sheet;
    if (!RenderDatakitSheet(install, sheet, error))
        return false;
    // The PNG is complete in memory before the file is opened, so a failed build leaves an
    // existing file at `path` untouched.
    const std::vector<uint8_t> png = art::EncodePng(sheet.width, sheet.height, sheet.rgb);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = "cannot write " + path;
        return false;
    }
    const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    // Buffered bytes may reach the disk only at the close, so its result counts as well. The close
    // stands first in the condition so that it also runs after a short write.
    if (std::fclose(file) != 0 || !written) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace tools
