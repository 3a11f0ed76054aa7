/*
 * Creates fonts by face, weight and slant and checks which file was chosen, how text measures and
 * how a glyph is drawn. The expected names belong to the DejaVu family, so those files must be
 * found. A handle works until DeleteFont.
 */
#include "host/HostFont.h"

#include <gtest/gtest.h>

TEST(HostFont, FacesAreFoundMeasuredAndRendered) {
    const host::FontHandle font = host::CreateFont(-16, 400, false, "DejaVu Sans");
    ASSERT_NE(font, 0u);
    EXPECT_NE(host::FontFileName(font).find("DejaVuSans"), std::string::npos);
    host::FontMetrics metrics{};
    ASSERT_TRUE(host::GetFontMetrics(font, metrics));
    EXPECT_TRUE(metrics.pitchAndFamily & host::kTmpfTrueType);
    // A negative size asks for the character height without the extra leading, so the whole line
    // may be taller than 16.
    EXPECT_GE(metrics.height, 16);
    int32_t narrow = 0, wide = 0, height = 0;
    ASSERT_TRUE(host::MeasureText(font, "ii", narrow, height));
    ASSERT_TRUE(host::MeasureText(font, "WW", wide, height));
    EXPECT_GT(wide, narrow);
    EXPECT_EQ(height, metrics.height);
    host::GlyphImage glyph;
    ASSERT_TRUE(host::RenderGlyph(font, 'H', glyph));
    int32_t ink = 0;
    for (const uint8_t c : glyph.coverage) {
        // Glyphs are drawn without smoothing: a pixel is either fully covered or empty.
        EXPECT_TRUE(c == 0 || c == 255);
        ink += c != 0;
    }
    EXPECT_GT(ink, 10);
    // The glyph's top counts down from the top of the line, so the image must fit within the line
    // height.
    EXPECT_GE(glyph.top, 0);
    EXPECT_LE(glyph.top + glyph.height, metrics.height);
    // Unknown faces fall back to the default sans face; bold picks its file.
    const host::FontHandle arial = host::CreateFont(-12, 700, false, "Arial");
    ASSERT_NE(arial, 0u);
    EXPECT_NE(host::FontFileName(arial).find("Bold"), std::string::npos);
    EXPECT_TRUE(host::DeleteFont(font));
    EXPECT_TRUE(host::DeleteFont(arial));
    EXPECT_FALSE(host::DeleteFont(font));
    EXPECT_FALSE(host::IsFont(font));
    EXPECT_FALSE(host::MeasureText(font, "x", wide, height));
}

TEST(HostFont, SerifNamesGetTheSerifFace) {
    struct Case {
        const char* face;
        int32_t weight;
        bool italic;
        const char* file;
    };
    // The dot ends the stem: "DejaVuSerif." does not match a bold or italic file.
    const Case kCases[] = {{"Times New Roman", 700, false, "DejaVuSerif-Bold."},
                           {"times new roman", 400, false, "DejaVuSerif."},
                           {"Times New Roman", 700, true, "DejaVuSerif-BoldItalic."},
                           {"Arial", 400, true, "DejaVuSans-Oblique."}};
    for (const Case& c : kCases) {
        const host::FontHandle font = host::CreateFont(-17, c.weight, c.italic, c.face);
        ASSERT_NE(font, 0u) << c.face;
        EXPECT_NE(host::FontFileName(font).find(c.file), std::string::npos) << c.face << " " << c.file;
        host::DeleteFont(font);
    }
}
