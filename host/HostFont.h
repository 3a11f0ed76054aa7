// Scalable fonts in place of the system's font objects: a font is made from a
// face name, a height and a weight, found among the machine's TrueType files
// and rendered through FreeType. Its users measure text and render glyphs
// into 8-bit coverage masks; nothing above host/ sees FreeType.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace host {

using FontHandle = uint32_t; // 0 is no font

// Pitch and family bit of a scalable (TrueType) font.
enum : uint32_t { kTmpfTrueType = 0x04 };

struct FontMetrics {
    int32_t height; // ascent + descent, pixels
    int32_t ascent; // baseline below the top of a line
    uint32_t pitchAndFamily;
};

// A font of the face (matched without case against the installed faces;
// "Arial", "MS Sans Serif" and other unknown names get the default sans
// face; "Times New Roman" and other serif names the serif face). A negative height is the character height in
// pixels, a positive one the cell height; weight 700 and above is bold. 0 when no face file exists.
FontHandle CreateFont(int32_t height, int32_t weight, bool italic, const std::string& face);
bool DeleteFont(FontHandle font);
bool IsFont(FontHandle font);
// The file the font was made from ("" for no font).
std::string FontFileName(FontHandle font);
bool GetFontMetrics(FontHandle font, FontMetrics& metrics);
// Width of the text (8-bit characters as Latin-1) and the line height; false
// without a font.
bool MeasureText(FontHandle font, const std::string& text, int32_t& width, int32_t& height);

// One glyph as an 8-bit coverage mask (0 background, 255 full ink) of
// `width` x `height` pixels whose top-left lies `left` pixels right of the
// pen and `top` rows below the top of the line.
struct GlyphImage {
    int32_t width = 0, height = 0, left = 0, top = 0, advance = 0;
    std::vector<uint8_t> coverage;
};
bool RenderGlyph(FontHandle font, uint8_t character, GlyphImage& glyph);

} // namespace host
