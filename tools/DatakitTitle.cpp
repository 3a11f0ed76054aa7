// The install's title screen: the title dialog with its loading text
// (control -10) and the title picture, a 640x480 sky of the game palette's
// ramps behind a dark band where the loading text blinks.
#include "kavel/graphics/KBmpFormats.h"
#include "tools/Datakit.h"
#include "tools/DatakitGraphics.h"
#include "tools/DialogBuilder.h"

namespace tools {
namespace {

constexpr uint32_t kTitleWidth = 640;
constexpr uint32_t kTitleHeight = 480;
constexpr uint32_t kBandTop = 392;
constexpr uint32_t kBandBottom = 431;
constexpr uint8_t kBandColour = 2;

const char kTitleDialog[] = R"(# The title: the picture is loaded when the dialog opens.
dialog pos 0,0 size 640,480 flags visible
ctext id -10 rect 200,400,439,423 text "Loading..." flags large
)";

std::vector<uint8_t> TitlePixels() {
    std::vector<uint8_t> pixels(size_t(kTitleWidth) * kTitleHeight);
    for (uint32_t y = 0; y < kTitleHeight; ++y) {
        for (uint32_t x = 0; x < kTitleWidth; ++x) {
            const bool band = y >= kBandTop && y <= kBandBottom;
            pixels[size_t(y) * kTitleWidth + x] =
                band ? kBandColour : uint8_t(16 + (y * 30 / kTitleHeight) + (x / 160) * 30);
        }
    }
    return pixels;
}

} // namespace

bool DatakitAddTitle(DatakitInstall& install, std::string& error) {
    std::vector<uint8_t> dialog;
    if (!BuildDialogResource(kTitleDialog, dialog, error))
        return false;
    install.AddArchiveFile("rez\\titledlg.bin", std::move(dialog));
    const std::vector<PALETTEENTRY> palette = DatakitGamePalette();
    const std::vector<uint8_t> pixels = TitlePixels();
    std::vector<uint8_t> picture;
    kbmp::WritePcx(picture, palette.data(), pixels.data(), kTitleWidth, kTitleHeight);
    install.AddArchiveFile("glue\\title\\title.pcx", std::move(picture));
    return true;
}

} // namespace tools
