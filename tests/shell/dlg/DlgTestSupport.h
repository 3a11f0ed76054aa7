// Helpers of the dialog toolkit's tests: resources made by the dialog
// builder, a picture loader that makes pictures without files, and a loaded
// dialog freed with the test.
#pragma once
#include "kavel/core/KMem.h"
#include "shell/dlg/ctrl.h"
#include "tools/DialogBuilder.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace dlgtest {

inline int gPicturesLoaded = 0;

// Makes a picture of the size its name gives ("w8h4"): pixel (x, y) is
// 1 + (x * 7 + y * 3) % 250.
inline void FakePictureLoader(const char* name, _GDSBITMAP* picture, PALETTEENTRY*) {
    unsigned width = 0, height = 0;
    ASSERT_EQ(std::sscanf(name, "w%uh%u", &width, &height), 2) << name;
    uint8_t* bits = static_cast<uint8_t*>(KMEM_ALLOC(width * height, 0));
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            bits[y * width + x] = uint8_t(1 + (x * 7 + y * 3) % 250);
    *picture = {uint16_t(width), uint16_t(height), bits};
    ++gPicturesLoaded;
}

inline std::vector<uint8_t> BuildResource(const std::string& text, tools::DialogLayout* layout = nullptr) {
    tools::DialogSource source;
    std::string error;
    EXPECT_TRUE(tools::ParseDialogText(text, source, error)) << error;
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(tools::WriteDialogResource(source, bytes, error, layout)) << error;
    return bytes;
}

inline void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    ASSERT_LE(at + 4, bytes.size());
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(value >> (8 * i));
}
inline void PutU16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    ASSERT_LE(at + 2, bytes.size());
    bytes[at] = uint8_t(value);
    bytes[at + 1] = uint8_t(value >> 8);
}

// A dialog loaded from builder bytes, freed when the holder goes.
class LoadedDialog {
  public:
    explicit LoadedDialog(const std::vector<uint8_t>& bytes) {
        dialog_ = DlgInitControls(bytes.data(), uint32_t(bytes.size()), FakePictureLoader, __FILE__, __LINE__,
                                  &why_);
    }
    ~LoadedDialog() { DlgFreeControls(dialog_); }
    LoadedDialog(const LoadedDialog&) = delete;
    LoadedDialog& operator=(const LoadedDialog&) = delete;
    _CTRL* get() const { return dialog_; }
    _CTRL* operator->() const { return dialog_; }
    const char* Why() const { return why_ ? why_ : ""; }
    // The n-th child (0-based).
    _CTRL* Child(int n) const {
        _CTRL* c = dialog_->dialog.children;
        while (c && n-- > 0)
            c = c->next;
        return c;
    }

  private:
    _CTRL* dialog_ = nullptr;
    const char* why_ = nullptr;
};

} // namespace dlgtest

#include "shell/dlg/skin.h"
#include "tools/DatakitDialogs.h"
#include "tools/GrpWriter.h"

#include <map>

namespace dlgtest {

// Frame files served by name to DlgLoadSkin, each read into a new block.
inline std::map<std::string, std::vector<uint8_t>>& SkinFiles() {
    static std::map<std::string, std::vector<uint8_t>> files;
    return files;
}

inline void* LoadSkinFile(const char* name, uint32_t* size, const char* sourceFile, int32_t line) {
    const std::vector<uint8_t>& bytes = SkinFiles().at(name);
    void* block = KMemAlloc(uint32_t(bytes.size()), sourceFile, line, 0);
    std::memcpy(block, bytes.data(), bytes.size());
    *size = uint32_t(bytes.size());
    return block;
}

inline std::vector<uint8_t> SkinBytes(const std::vector<tools::GrpFrameSource>& frames) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(tools::WriteGrp(160, 28, frames, tools::GrpFormat::Plain, bytes, error)) << error;
    return bytes;
}

// A picture of palette indices drawn by the tests' own plain rules.
struct Canvas {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    Canvas(int32_t w, int32_t h, uint8_t fill) : width(w), height(h), pixels(size_t(w) * h, fill) {}
    void Set(int32_t x, int32_t y, uint8_t v) {
        if (x >= 0 && y >= 0 && x < width && y < height)
            pixels[size_t(y) * width + x] = v;
    }
    uint8_t At(int32_t x, int32_t y) const { return pixels[size_t(y) * width + x]; }
    _GDSBITMAP Bitmap() { return {uint16_t(width), uint16_t(height), pixels.data()}; }
};

// A skin frame with its top-left at (x, y), only inside the inclusive clip,
// colour 0 left out when transparent.
inline void PaintFrame(Canvas& c, const tools::GrpFrameSource& f, int32_t x, int32_t y, const GdsRect& clip,
                       bool transparent = true) {
    for (uint32_t row = 0; row < f.height; ++row)
        for (uint32_t col = 0; col < f.width; ++col) {
            const int32_t px = x + f.x + int32_t(col), py = y + f.y + int32_t(row);
            const uint8_t v = f.pixels[row * f.width + col];
            if (px < clip.left || px > clip.right || py < clip.top || py > clip.bottom || (transparent && !v))
                continue;
            c.Set(px, py, v);
        }
}

inline void PaintOutline(Canvas& c, int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t v) {
    for (int32_t x = left; x <= right; ++x) {
        c.Set(x, top, v);
        c.Set(x, bottom, v);
    }
    for (int32_t y = top; y <= bottom; ++y) {
        c.Set(left, y, v);
        c.Set(right, y, v);
    }
}

inline void PaintFill(Canvas& c, int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t v) {
    for (int32_t y = top; y <= bottom; ++y)
        for (int32_t x = left; x <= right; ++x)
            c.Set(x, y, v);
}

// The first pixel where two pictures differ, for a readable failure.
inline std::string FirstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                                   int32_t width) {
    if (got.size() != want.size())
        return "sizes differ";
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return "first difference at " + std::to_string(i % width) + "," + std::to_string(i / width) +
                   ": " + std::to_string(got[i]) + " for " + std::to_string(want[i]);
    return "";
}

} // namespace dlgtest

#include "shell/gds/font.h"
#include "tools/DatakitGraphics.h"
#include "tools/FntWriter.h"

namespace dlgtest {

// A font rasterised by our font writer, read by the font layer.
inline _FONT* MakeFont(uint32_t pixelHeight) {
    tools::FntFontSource source;
    std::string error;
    EXPECT_TRUE(tools::RasteriseFont(tools::DejaVuFontPath("DejaVuSans.ttf"), pixelHeight, pixelHeight, 1,
                                     255, source, error))
        << error;
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(tools::WriteFnt(source, bytes, error)) << error;
    uint8_t* block = static_cast<uint8_t*>(KMEM_ALLOC(uint32_t(bytes.size()), 0));
    std::memcpy(block, bytes.data(), bytes.size());
    return FontFromFile(block, uint32_t(bytes.size()));
}

// The four fonts and the install's text colours, for tests that draw text.
inline void InstallTestFonts() {
    FontSmall = MakeFont(10);
    FontNormal = MakeFont(14);
    FontLarge = MakeFont(16);
    FontHuge = MakeFont(18);
    const std::vector<uint8_t> colours = tools::DatakitTextColours();
    SetTextColours(colours.data(), uint32_t(colours.size()));
}

inline void FreeTestFonts() {
    for (_FONT** f : {&FontSmall, &FontNormal, &FontLarge, &FontHuge}) {
        FontFree(*f);
        *f = nullptr;
    }
}

// What the font layer draws for a text at a place, as a control's text is expected to look.
inline void PaintText(Canvas& c, _FONT* font, const char* text, int32_t x, int32_t y, const GdsRect& clip,
                      uint8_t format, uint8_t colourCode) {
    _GDSBITMAP target = c.Bitmap();
    _GDSBITMAP* const saved = DrawTarget;
    DrawTarget = &target;
    FontSelect(font);
    TextFormat = format;
    FontSetColours(colourCode);
    TextClip = {clip.left, clip.top, clip.right, clip.bottom};
    FontDrawText(text, x, y);
    FontSelect(nullptr);
    DrawTarget = saved;
}

} // namespace dlgtest

#include "shell/gds/effects.h"

namespace dlgtest {

// A suite that draws controls: the test fonts and the blit tables for the
// install's palette, made once for the suite.
class DrawingSuite : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        InstallTestFonts();
        EffectsInit(nullptr, tools::DatakitGamePalette().data());
    }
    static void TearDownTestSuite() {
        EffectsFree();
        FreeTestFonts();
    }
};

} // namespace dlgtest
