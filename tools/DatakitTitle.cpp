// The install's title screen: the title dialog with its loading text
// (control -10) and the title picture: the landscape at dusk under the
// game's name, a dark plaque where the loading text blinks.
#include "kavel/graphics/KBmpFormats.h"
#include "tools/Datakit.h"
#include "tools/DatakitGraphics.h"
#include "tools/DatakitScenery.h"
#include "tools/DialogBuilder.h"

namespace tools {
namespace {

constexpr uint32_t kTitleWidth = 640;
constexpr uint32_t kTitleHeight = 480;
constexpr uint32_t kBandTop = 392;
constexpr uint32_t kBandBottom = 431;

const char kTitleDialog[] = R"(# The title: the picture is loaded when the dialog opens.
dialog pos 0,0 size 640,480 flags visible
ctext id -10 rect 200,400,439,423 text "Loading..." flags large
)";

// The landscape at dusk, the game's name over the sky and a dark plaque
// where the loading text blinks.
bool TitlePixels(std::vector<uint8_t>& pixels, std::string& error) {
    art::Canvas c(kTitleWidth, kTitleHeight);
    PaintLandscape(c, 1, 0, SceneMood::Dusk);
    if (!PaintGameName(c, kTitleWidth / 2, 96, 84, error))
        return false;
    art::TextStyle tagline;
    tagline.pixelHeight = 16;
    tagline.colour = art::kUiBodyText;
    tagline.edge = uint8_t(art::kUiGoldFirst + 9);
    tagline.shadow = 1;
    PaintTextGround(c, 170, 294, 469, 321);
    if (!art::DrawTextCentred(c, "A war in the dusk of three peoples", kTitleWidth / 2, 299, tagline, error))
        return false;
    PaintTextGround(c, 180, kBandTop, 459, kBandBottom);
    pixels = std::move(c.pixels);
    return true;
}

} // namespace

bool DatakitAddTitle(DatakitInstall& install, std::string& error) {
    std::vector<uint8_t> dialog;
    if (!BuildDialogResource(kTitleDialog, dialog, error))
        return false;
    install.AddArchiveFile("rez\\titledlg.bin", std::move(dialog));
    const std::vector<PALETTEENTRY> palette = DatakitGamePalette();
    std::vector<uint8_t> pixels;
    if (!TitlePixels(pixels, error))
        return false;
    std::vector<uint8_t> picture;
    kbmp::WritePcx(picture, palette.data(), pixels.data(), kTitleWidth, kTitleHeight);
    install.AddArchiveFile("glue\\title\\title.pcx", std::move(picture));
    return true;
}

} // namespace tools
