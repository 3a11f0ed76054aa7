// Fonts through FreeType. Faces are looked up among the TrueType files under
// the system's font folders by their file names ("DejaVu Sans" bold is
// "DejaVuSans-Bold.ttf"); glyphs are rendered one bit deep, since they end up
// in 8-bit palette pictures where ink is either there or not.
#include "host/HostFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

namespace host {
namespace {

// Makes fonts by matching a face name to an installed file, opening it with FreeType and keeping
// the sized face in a table under a number. Measuring and rendering look the face up by that
// number and turn FreeType's 1/64 pixel units into whole pixels, rounded up. The library, the
// table and the counter are shared without a lock, so calls must not overlap between threads.
constexpr const char* kFontFolders[] = {"/usr/share/fonts", "/usr/local/share/fonts"};
constexpr const char* kDefaultFace = "dejavusans";

struct FontRecord {
    FT_Face face = nullptr;
    std::string file;
};

FT_Library gLibrary = nullptr;
std::map<FontHandle, FontRecord> gFonts;
FontHandle gNextFont = 1;

// Requested names and file stems both pass through here, so "DejaVu Sans" and "DejaVuSans" meet as
// "dejavusans".
std::string Folded(const std::string& text) {
    std::string out;
    for (const char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            out.push_back(char(std::tolower(static_cast<unsigned char>(c))));
    return out;
}

// Every TrueType file by its folded stem ("dejavusansbold").
const std::map<std::string, std::string>& InstalledFaces() {
    // The folders are walked on the first call only; fonts installed later are not seen until the
    // program restarts.
    static const std::map<std::string, std::string> faces = [] {
        std::map<std::string, std::string> found;
        for (const char* folder : kFontFolders) {
            std::error_code error;
            std::filesystem::recursive_directory_iterator it(folder, error), end;
            // A missing folder sets the error and skips the loop. An error further on ends the
            // walk of that folder but keeps what was found.
            for (; !error && it != end; it.increment(error)) {
                const std::filesystem::path& path = it->path();
                std::string extension = path.extension().string();
                std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
                // emplace keeps the first file of a given stem, so one under /usr/share wins over
                // its namesake under /usr/local.
                if (extension == ".ttf")
                    found.emplace(Folded(path.stem().string()), path.string());
            }
        }
        return found;
    }();
    return faces;
}

// Serif faces the program's data names, and the serif face the machine has.
std::string InstalledFaceName(const std::string& folded) {
    for (const char* serif : {"timesnewroman", "times", "serif"})
        if (folded == serif)
            return "dejavuserif";
    return folded;
}

std::string FindFaceFile(const std::string& face, bool bold, bool italic) {
    const auto& faces = InstalledFaces();
    const std::string weight = bold ? "bold" : "";
    // Sans faces name their slanted form "oblique", serif faces "italic".
    const std::string slanted = italic ? "oblique" : "", italicName = italic ? "italic" : "";
    // The wanted face's plain form comes before the default face's styled one. Bold "Arial" tries
    // "arialbold", then "arial", and only then "dejavusansbold".
    for (const std::string& name : {InstalledFaceName(Folded(face)), std::string(kDefaultFace)}) {
        for (const std::string& candidate : {name + weight + slanted, name + weight + italicName, name}) {
            const auto it = faces.find(candidate);
            if (it != faces.end())
                return it->second;
        }
    }
    // As a last resort any installed face will do, the first by name; an empty result means there
    // is none.
    return faces.empty() ? std::string() : faces.begin()->second;
}

FT_Face FaceOf(FontHandle font) {
    const auto it = gFonts.find(font);
    return it == gFonts.end() ? nullptr : it->second.face;
}

int32_t LineHeight(FT_Face face) {
    // The descender is negative, so subtracting it adds the part below the baseline. With 770 and
    // -200 the sum is 970 units, and (970 + 63) >> 6 gives 16 pixels.
    return int32_t((face->size->metrics.ascender - face->size->metrics.descender + 63) >> 6);
}

} // namespace

FontHandle CreateFont(int32_t height, int32_t weight, bool italic, const std::string& face) {
    if (height == 0)
        height = -12;
    // The library is made with the first font and kept for later ones.
    if (!gLibrary && FT_Init_FreeType(&gLibrary) != 0)
        return 0;
    const std::string file = FindFaceFile(face, weight >= 700, italic);
    FT_Face ftFace = nullptr;
    if (file.empty() || FT_New_Face(gLibrary, file.c_str(), 0, &ftFace) != 0)
        return 0;
    FT_Size_RequestRec request{};
    // Nominal sizing scales the em square to the height, cell sizing the ascender-to-descender
    // span. A height of -12 asks for 12 << 6 = 768 units.
    request.type = height < 0 ? FT_SIZE_REQUEST_TYPE_NOMINAL : FT_SIZE_REQUEST_TYPE_CELL;
    request.height = FT_Long(std::abs(height)) << 6;
    if (FT_Request_Size(ftFace, &request) != 0) {
        // The face is not in the table yet, so it must be released here.
        FT_Done_Face(ftFace);
        return 0;
    }
    // Numbers start at 1, which leaves 0 to mean failure.
    const FontHandle handle = gNextFont++;
    gFonts[handle] = FontRecord{ftFace, file};
    return handle;
}

bool DeleteFont(FontHandle font) {
    const auto it = gFonts.find(font);
    if (it == gFonts.end())
        return false;
    // The table holds a bare pointer, so erasing the entry alone would not release the face.
    FT_Done_Face(it->second.face);
    gFonts.erase(it);
    return true;
}

bool IsFont(FontHandle font) {
    return FaceOf(font) != nullptr;
}

std::string FontFileName(FontHandle font) {
    const auto it = gFonts.find(font);
    return it == gFonts.end() ? std::string() : it->second.file;
}

bool GetFontMetrics(FontHandle font, FontMetrics& metrics) {
    const FT_Face face = FaceOf(font);
    if (!face)
        return false;
    metrics.ascent = int32_t((face->size->metrics.ascender + 63) >> 6);
    metrics.height = LineHeight(face);
    metrics.pitchAndFamily = FT_IS_SCALABLE(face) ? uint32_t(kTmpfTrueType) : 0u;
    return true;
}

bool MeasureText(FontHandle font, const std::string& text, int32_t& width, int32_t& height) {
    const FT_Face face = FaceOf(font);
    width = height = 0;
    if (!face)
        return false;
    // Advances are rounded one by one, as in RenderGlyph, so the width equals the sum of the
    // rendered advances. A character that fails to load adds nothing.
    for (const char c : text)
        if (FT_Load_Char(face, static_cast<unsigned char>(c), FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) == 0)
            width += int32_t((face->glyph->advance.x + 63) >> 6);
    height = LineHeight(face);
    return true;
}

bool RenderGlyph(FontHandle font, uint8_t character, GlyphImage& glyph) {
    const FT_Face face = FaceOf(font);
    glyph = GlyphImage{};
    if (!face || FT_Load_Char(face, character, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0)
        return false;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    glyph.width = int32_t(bitmap.width);
    glyph.height = int32_t(bitmap.rows);
    glyph.left = slot->bitmap_left;
    // bitmap_top counts up from the baseline, while `top` counts down from the line's top: an
    // ascent of 12 and a bitmap_top of 9 give 3.
    glyph.top = int32_t((face->size->metrics.ascender + 63) >> 6) - slot->bitmap_top;
    glyph.advance = int32_t((slot->advance.x + 63) >> 6);
    glyph.coverage.assign(size_t(glyph.width) * glyph.height, 0);
    for (int32_t y = 0; y < glyph.height; ++y) {
        const uint8_t* row = bitmap.buffer + ptrdiff_t(y) * bitmap.pitch;
        for (int32_t x = 0; x < glyph.width; ++x) {
            // One-bit rows hold the leftmost pixel in the highest bit: x = 10 is byte 1, shifted
            // right by 5. Gray bitmaps count as ink from 128 up.
            const bool ink =
                bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? (row[x >> 3] >> (7 - (x & 7))) & 1 : row[x] >= 128;
            glyph.coverage[size_t(y) * glyph.width + x] = ink ? 255 : 0;
        }
    }
    return true;
}

} // namespace host
