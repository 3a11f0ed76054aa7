// The card is drawn with the service canvas's text drawing in the card's
// fonts (10 and 16 point Arial). Texts centred at x start at x minus half
// their width.
#include "glue/ServiceProfileCard.h"

#include "glue/ServiceCanvas.h"
#include "glue/ServicePictures.h"
#include "glue/glues.h"
#include "glue/uiSingle.h"
#include "host/HostFont.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// Keeps two card pictures in memory and paints a user's statistics over them into a caller's
// buffer of one byte per pixel. DrawServiceProfileCard stores the given lists through
// StoreProfileValues and then draws, while the profile dialog calls DrawProfileCard or
// DrawProfileStats after storing them itself. Both ways read the numbers from ProfileValues and
// the choice of last line from ProfileLeagueFlag, so these must be set before drawing.
// LoadProfileCardPictures has to run first, otherwise the background is plain index 0.
struct Picture {
    std::vector<uint8_t> pixels;
    SIZE size{0, 0};
};
Picture gBackground, gBlank;

enum : uint32_t {
    kGlueWins = 200,
    kGlueLosses = 201,
    kGlueDisconnects = 162,
    kGlueRating = 153,
    kGlueLastGame = 156,
    kGlueNoLastGame = 163,
    kGlueNoData = 164,
};
// Rows of the profile values the card shows.
enum : size_t { kWins = 4, kLosses = 5, kDisconnects = 6, kLastGame = 7, kLastResult = 8, kRating = 12 };
constexpr uint32_t kCardText = 0x00FFFFFF;
// Bounds the walk over lists that arrive without a count, in case no empty key ends them.
constexpr size_t kMostListed = 64;

// Adding 36, half of 72, rounds to the nearest pixel at 96 dpi: 10 points give -996 / 72 = -13 and
// 16 points give -1572 / 72 = -21. The negative sign asks for character height rather than cell
// height, as font creation on Windows does.
int32_t PointHeight(int32_t points) {
    return -(points * 96 + 36) / 72;
}

// Made for one drawing and deleted with it. A copy would delete the same handles twice, so keep it
// a local that is not passed by value.
struct CardFonts {
    host::FontHandle text = host::CreateFont(PointHeight(10), 400, false, "Arial");
    host::FontHandle large = host::CreateFont(PointHeight(16), 400, false, "Arial");
    ~CardFonts() {
        host::DeleteFont(text);
        host::DeleteFont(large);
    }
    bool Ready() const { return text && large; }
};

// Copies the overlap of picture and target from the top left corner and leaves the rest at index
// 0. Rows are moved one by one because the two widths, and so the row pitches, may differ. An
// empty picture has size 0 x 0 and copies nothing.
void CopyPicture(const Picture& from, uint8_t* pixels, int32_t width, int32_t height) {
    std::fill(pixels, pixels + size_t(width) * size_t(height), uint8_t(0));
    const int32_t w = std::min<int32_t>(width, from.size.cx), h = std::min<int32_t>(height, from.size.cy);
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(pixels + size_t(y) * size_t(width), from.pixels.data() + size_t(y) * size_t(from.size.cx),
                    size_t(std::max(w, 0)));
}

void Text(ServiceCanvas& canvas, host::FontHandle font, int32_t x, int32_t y, const std::string& text) {
    canvas.font = font;
    const RECT clip{0, 0, canvas.width, canvas.height};
    ServiceTextOut(canvas, x, y, kServiceTextClipped, &clip, text);
}

// A text 41 pixels wide centred at 79 starts at 79 - 20 = 59; the odd pixel falls to the right.
void Centred(ServiceCanvas& canvas, host::FontHandle font, int32_t x, int32_t y, const std::string& text) {
    Text(canvas, font, x - ServiceTextWidth(font, text) / 2, y, text);
}

ServiceCanvas CanvasOver(uint8_t* pixels, int32_t width, int32_t height) {
    ServiceCanvas canvas;
    canvas.pixels = pixels;
    canvas.width = canvas.pitch = width;
    canvas.height = height;
    canvas.textColour = kCardText;
    return canvas;
}

// The usage name keeps the loader from changing the screen's palette, and the zero windows mean
// nothing is attached. A buffer shorter than its stated size is dropped, because CopyPicture reads
// rows by that size without checking again.
bool LoadPicture(Picture& picture, const char* file) {
    picture = Picture{};
    if (!LoadServicePicture(picture.pixels, file, "Card", 0, 0, -1, 1, &picture.size, false) ||
        picture.pixels.size() <
            size_t(std::max<int32_t>(picture.size.cx, 0)) * size_t(std::max<int32_t>(picture.size.cy, 0))) {
        picture = Picture{};
        return false;
    }
    return true;
}

uint32_t ListedKeys(const char* const* keys, const char* const* values) {
    uint32_t count = 0;
    while (keys && values && count < kMostListed && keys[count] && keys[count][0])
        ++count;
    return count;
}

} // namespace

// A picture that fails to load stays empty and the cards are still drawn, without it.
// ExpansionGame must already be set, as it picks the background.
void LoadProfileCardPictures() {
    LoadPicture(gBackground, ExpansionGame ? kProfileCardExpansionFile : kProfileCardFile);
    LoadPicture(gBlank, kProfileBlankFile);
}

void FreeProfileCardPictures() {
    gBackground = Picture{};
    gBlank = Picture{};
}

std::string LastGameLine(const std::string& lastGame, const std::string& result) {
    if (lastGame == "0")
        return GlueString(kGlueNoLastGame);
    char* end = nullptr;
    // Expects two decimal numbers parted by one space. "27111902 4177643008" joins to 60 seconds
    // after the Unix epoch. A missing number, another separator or a half above 32 bits gives an
    // empty line.
    const unsigned long long high = std::strtoull(lastGame.c_str(), &end, 10);
    if (end == lastGame.c_str() || *end != ' ')
        return {};
    const char* lowText = end + 1;
    const unsigned long long low = std::strtoull(lowText, &end, 10);
    if (end == lowText || high > 0xFFFFFFFFull || low > 0xFFFFFFFFull)
        return {};
    // A file time counts 100 ns steps from 1601.
    constexpr unsigned long long kUnixEpoch = 116444736000000000ull;
    const unsigned long long fileTime = high << 32 | low;
    // The difference is unsigned, so an earlier time would wrap to a huge value.
    if (fileTime < kUnixEpoch)
        return {};
    const std::time_t seconds = std::time_t((fileTime - kUnixEpoch) / 10000000ull);
    std::tm local{};
    if (!localtime_r(&seconds, &local))
        return {};
    char date[64] = {}, time[16] = {};
    std::strftime(date, sizeof date, "%x", &local);
    std::strftime(time, sizeof time, "%H:%M", &local);
    return result.substr(0, 4) + " at " + date + " " + time;
}

void DrawProfileCard(uint8_t* pixels, int32_t width, int32_t height) {
    if (!pixels || width <= 0 || height <= 0)
        return;
    CopyPicture(gBackground, pixels, width, height);
    DrawProfileStats(pixels, width, height);
}

void DrawProfileStats(uint8_t* pixels, int32_t width, int32_t height) {
    if (!pixels || width <= 0 || height <= 0)
        return;
    const CardFonts fonts;
    if (!fonts.Ready())
        return;
    const auto& v = ProfileValues();
    ServiceCanvas canvas = CanvasOver(pixels, width, height);
    // The two columns are centred at 79 and 189, and the lines below at 134, midway between them.
    Centred(canvas, fonts.text, 79, 70, GlueString(kGlueWins));
    Centred(canvas, fonts.text, 189, 70, GlueString(kGlueLosses));
    Centred(canvas, fonts.text, 134, 120, FillGlueFormat(GlueString(kGlueDisconnects), {v[kDisconnects]}));
    Centred(canvas, fonts.large, 79, 85, v[kWins]);
    Centred(canvas, fonts.large, 189, 85, v[kLosses]);
    // The rating takes the place of the last game; both use the row at 172.
    if (ProfileLeagueFlag) {
        Centred(canvas, fonts.text, 134, 172, FillGlueFormat(GlueString(kGlueRating), {}) + " " + v[kRating]);
        return;
    }
    Text(canvas, fonts.text, 20, 172, GlueString(kGlueLastGame));
    Text(canvas, fonts.text, 96, 172, LastGameLine(v[kLastGame], v[kLastResult]));
}

uint32_t DrawServiceProfileCard(void*, uint32_t, uint32_t, uint32_t, uint32_t hasData, uint32_t,
                                const char* const* keys, const char* const* values, uint8_t* pixels,
                                uint32_t width, uint32_t height) {
    // Keeps the conversions to int32_t in range and the picture within 4096 x 4096 = 16777216
    // bytes.
    constexpr uint32_t kLargest = 4096;
    if (!pixels || width == 0 || height == 0 || width > kLargest || height > kLargest)
        return 1;
    if (hasData) {
        StoreProfileValues(ListedKeys(keys, values), keys, values);
        DrawProfileCard(pixels, int32_t(width), int32_t(height));
        return 1;
    }
    // The blank picture is copied before the fonts are checked, so a font failure loses only the
    // notice.
    CopyPicture(gBlank, pixels, int32_t(width), int32_t(height));
    const CardFonts fonts;
    if (!fonts.Ready())
        return 1;
    ServiceCanvas canvas = CanvasOver(pixels, int32_t(width), int32_t(height));
    const std::string notice = GlueString(kGlueNoData);
    // Centres the notice in a 234 pixel span that starts at 16: a width of 100 gives 134 / 2 + 16
    // = 83.
    Text(canvas, fonts.text, (234 - ServiceTextWidth(fonts.text, notice)) / 2 + 16, 66, notice);
    return 1;
}
