// The ".fnt" writer and the FreeType rasteriser that feeds it.
#include "tools/FntWriter.h"

#include <algorithm>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace tools {

namespace {

// Turns glyph pictures into a packed bitmap font, and can draw those pictures from an outline
// font. RasteriseFont renders each code, reduces grey coverage to small pixel values and fills an
// FntFontSource. WriteFnt lays out the header, the offset table and the glyphs, and calls
// EncodeFntGlyph for each box. A pixel code is one byte with the skip in the upper five bits and
// the colour index in the lower three, so one byte skips at most 31 positions.
constexpr uint32_t kMaxSkip = 31;
constexpr uint32_t kHeaderSize = 8;
constexpr uint8_t kStrongCoverage = 150;
constexpr uint8_t kEdgeCoverage = 60;

// Windows-1252 characters 0x80..0x9F (0 where the code page has none).
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Outside 0x80..0x9F a Windows-1252 code equals its Unicode value. A result of 0 means no
// character, and RasteriseFont then leaves the glyph empty.
uint32_t UnicodeOf(uint32_t code) {
    if (code >= 0x80 && code < 0xA0)
        return kCp1252High[code - 0x80];
    return code;
}

// Overwrites four bytes, low byte first; they must already exist in the vector.
void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[at + size_t(i)] = uint8_t(value >> (8 * i));
}

// Emits transparent positions: bytes of skip only, which write nothing.
void EmitSkip(std::vector<uint8_t>& out, uint32_t& skip) {
    // Stops at 31 or less, so that the rest can share a byte with the next pixel: a skip of 40
    // emits 0xF8 and leaves 9.
    while (skip > kMaxSkip) {
        out.push_back(uint8_t(kMaxSkip << 3));
        skip -= kMaxSkip;
    }
}

} // namespace

std::vector<uint8_t> EncodeFntGlyph(const FntGlyphSource& glyph) {
    std::vector<uint8_t> out;
    uint32_t skip = 0;
    for (const uint8_t value : glyph.pixels) {
        if (value == 0) {
            ++skip;
            continue;
        }
        const uint8_t index = uint8_t((value - 1) & 7);
        EmitSkip(out, skip);
        if (index == 0 && skip > 0) {
            // A skip with index 0 writes nothing: pass the skip first.
            out.push_back(uint8_t(skip << 3));
            // The skip is spent, so the pixel follows as a byte of its own: three transparent
            // pixels and then value 1 give 0x18, 0x00.
            skip = 0;
        }
        out.push_back(uint8_t((skip << 3) | index));
        skip = 0;
    }
    // Transparent pixels at the end are coded too, so the codes cover the whole box.
    EmitSkip(out, skip);
    if (skip)
        out.push_back(uint8_t(skip << 3));
    return out;
}

bool WriteFnt(const FntFontSource& font, std::vector<uint8_t>& out, std::string& error) {
    // Both ends are included: 33..255 needs 223 glyphs.
    if (font.first > font.last || font.glyphs.size() != size_t(font.last - font.first + 1)) {
        error = "the glyphs do not match the character range";
        return false;
    }
    // Reserves the offset table now; each entry is filled in once its glyph's position is known.
    out.assign(kHeaderSize + 4 * font.glyphs.size(), 0);
    out[4] = font.first;
    out[5] = font.last;
    out[6] = font.maxWidth;
    out[7] = font.height;
    for (size_t i = 0; i < font.glyphs.size(); ++i) {
        const FntGlyphSource& g = font.glyphs[i];
        if (g.width > 255 || g.height > 255 || g.xOffset > 255 || g.yOffset > 255 ||
            g.pixels.size() != size_t(g.width) * g.height) {
            error = "glyph " + std::to_string(font.first + i) + " does not fit the format";
            return false;
        }
        // Taken before the glyph is appended, so the offset leads to its width byte.
        PutU32(out, kHeaderSize + 4 * i, uint32_t(out.size()));
        out.push_back(uint8_t(g.width));
        out.push_back(uint8_t(g.height));
        out.push_back(uint8_t(g.xOffset));
        out.push_back(uint8_t(g.yOffset));
        const std::vector<uint8_t> codes = EncodeFntGlyph(g);
        out.insert(out.end(), codes.begin(), codes.end());
    }
    return true;
}

bool RasteriseFont(const std::string& fontPath, uint32_t pixelHeight, uint32_t lineHeight, uint8_t first,
                   uint8_t last, FntFontSource& out, std::string& error) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library)) {
        error = "FreeType does not start";
        return false;
    }
    FT_Face face = nullptr;
    // Width 0 tells FreeType to use the height for both. If only the size call fails,
    // FT_Done_FreeType also releases the open face.
    if (FT_New_Face(library, fontPath.c_str(), 0, &face) || FT_Set_Pixel_Sizes(face, 0, pixelHeight)) {
        FT_Done_FreeType(library);
        error = "cannot open " + fontPath;
        return false;
    }
    // FreeType metrics are in 1/64 pixel, hence the shift by 6.
    const int32_t baseline = int32_t(face->size->metrics.ascender >> 6);
    out = FntFontSource{};
    out.first = first;
    out.last = last;
    out.height = uint8_t(std::min<uint32_t>(lineHeight, 255));
    uint32_t maxWidth = 0;
    // The counter is wider than a byte, so the loop still ends when last is 255.
    for (uint32_t code = first; code <= last; ++code) {
        FntGlyphSource glyph;
        const uint32_t unicode = UnicodeOf(code);
        if (unicode && FT_Load_Char(face, unicode, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) == 0) {
            const FT_GlyphSlot slot = face->glyph;
            const FT_Bitmap& bitmap = slot->bitmap;
            const int32_t advance = int32_t(slot->advance.x >> 6);
            const int32_t left = std::max(0, slot->bitmap_left);
            // Rows above the line's top are dropped; the box starts at its top.
            const int32_t top = baseline - slot->bitmap_top;
            // With baseline 12 and bitmap_top 14, top is -2: two rows are skipped and the y offset
            // becomes 0.
            const int32_t skipRows = std::max(0, -top);
            const int32_t rows = std::max(0, std::min<int32_t>(int32_t(bitmap.rows) - skipRows, 255));
            // The box is widened with transparent columns so that the pen's
            // advance (width + x offset + 1) matches the font's advance.
            const int32_t width = std::min(255, std::max<int32_t>(int32_t(bitmap.width), advance - 1 - left));
            // A bitmap 5 wide with left 1 and advance 8 gets width 6, and 6 + 1 + 1 is 8 again.
            glyph.width = uint32_t(std::max(width, 0));
            glyph.height = uint32_t(rows);
            glyph.xOffset = uint32_t(left);
            glyph.yOffset = uint32_t(std::max(0, top));
            glyph.pixels.assign(size_t(glyph.width) * glyph.height, 0);
            for (int32_t y = 0; y < rows; ++y) {
                for (uint32_t x = 0; x < bitmap.width && x < glyph.width; ++x) {
                    // Rows are pitch bytes apart, which need not equal the width.
                    const uint8_t coverage = bitmap.buffer[(y + skipRows) * bitmap.pitch + int32_t(x)];
                    uint8_t value = 0;
                    if (coverage >= kStrongCoverage)
                        value = 2;
                    else if (coverage >= kEdgeCoverage)
                        value = 3;
                    glyph.pixels[size_t(y) * glyph.width + x] = value;
                }
            }
            maxWidth = std::max<uint32_t>(maxWidth, glyph.width + glyph.xOffset);
        }
        // Pushed even when nothing was rendered, so that glyph i stays the one for code first + i.
        out.glyphs.push_back(std::move(glyph));
    }
    out.maxWidth = uint8_t(std::min<uint32_t>(maxWidth, 255));
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return true;
}

std::string DejaVuFontPath(const std::string& fileName) {
    return "/usr/share/fonts/truetype/dejavu/" + fileName;
}

} // namespace tools
