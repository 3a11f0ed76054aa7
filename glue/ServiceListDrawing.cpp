// Game and user list items of the online service. The digits of a rank
// number are clipped to the 28 x 14 work buffer: their places depend on the
// digit picture's width, which is data.
#include "glue/ServiceListDrawing.h"

#include "glue/LobbyScreen.h"
#include "glue/ServiceCallbacks.h"
#include "glue/ServicePictures.h"
#include "glue/glues.h"
#include "kavel/core/KStr.h"
#include "kavel/graphics/KBltRop.h"
#include "kavel/graphics/KTrans.h"
#include "match/GameDescription.h"
#include "scenario/GameTemplates.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <ctime>
#include <string_view>
#include <vector>

namespace {

// Paints the rows of the service's game and user lists into an 8-bit canvas, and owns the pictures
// this needs. DrawServiceListItem sets the colours and passes a row to DrawGameDetails or
// DrawUserListItem. A plain icon is blitted straight from the icon sheet, while rank and provider
// icons are first composed with their digits in one shared work buffer and then copied to the
// canvas. LoadIconTable and LoadRankDigits must run before icons and numbers can appear; until
// then the empty sheet and the empty buffer make the drawing code skip them. The sheet, the digits
// and the buffer are unlocked globals, so one item has to be finished before the next is begun.
struct IconSheet {
    std::vector<uint8_t> pixels;
    int32_t width = 0, height = 0;
    // Whole cells in one column of the sheet. Zero also means that no sheet is loaded, which
    // GetIconRect tests before dividing by it.
    uint32_t rows = 0;
};
IconSheet gIconTable;

// Indexes 0 to 9 hold the digits and 10 to 19 their shadows, so digit d has its shadow at d + 10.
// An entry stays null when its image was not made, and BlitDigitClipped then draws nothing.
std::array<HKTRANS, kRankDigitStrips> gDigits{};
int32_t gDigitWidth = 0;
// Empty until LoadRankDigits runs; the drawing functions use that emptiness as their sign to skip
// the composing.
std::vector<uint8_t> gWorkBuffer; // kIconWidth x kIconHeight

constexpr uint32_t kSelectedBack = 0x00C8C8C8;
constexpr uint32_t kWhite = 0x00FFFFFF;
constexpr int32_t kNameGap = 3;

// League conditions 1 to 6 of a game and their icons.
constexpr std::array<uint32_t, 7> kLeagueIcons = {0, 25, 26, 27, 30, 69, 71};

// Glue strings of the game details.
enum : uint32_t {
    kGlueMapLabel = 136,
    kGlueCreatorLabel = 137,
    kGlueTypeLabel = 138,
    kGlueSpeedLabel = 139,
    kGlueTimeFormat = 140,
    kGlueBeforeNoon = 141,
    kGlueAfterNoon = 142,
};
struct SpeedName {
    uint16_t glueString, speed;
};
// DrawGameDetails indexes this by the game's speed, so the entries must stay in ascending speed
// order without gaps. Speed 3 gives string 88.
constexpr std::array<SpeedName, 7> kGameSpeedNames = {
    {{85, 0}, {86, 1}, {87, 2}, {88, 3}, {89, 4}, {90, 5}, {91, 6}}};

constexpr uint32_t kDetailsChars = 128;

// Turns a missing string into an empty one, because callers build std::string and string_view from
// the result and neither accepts null.
const char* Glue(uint32_t n) {
    const char* text = GlueString(n);
    return text ? text : "";
}

int32_t IconTop(const ServiceDrawItem& item, int32_t textHeight) {
    // Centres the 14-pixel icon on the text line and moves it one pixel down. A text height of 20
    // puts it 4 pixels below the item's top, a height of 14 one pixel below.
    return item.rect.top + (textHeight - kIconHeight) / 2 + 1;
}

int32_t TextHeightOf(const ServiceCanvas& canvas) {
    ServiceTextMetrics metrics;
    GetServiceTextMetrics(canvas.font, metrics);
    return metrics.height;
}

// A colour-keyed digit image onto the work buffer at (x, y), only what lies
// inside it: the overlap goes through a scratch block of the image's size.
void BlitDigitClipped(const TRANS* image, int32_t x, int32_t y) {
    if (!image || gWorkBuffer.empty())
        return;
    const int32_t w = int32_t(image->width), h = int32_t(image->height);
    // The visible part in work buffer coordinates. With x = 27 and an image 5 wide, left is 27 and
    // right is 28, so a single column remains.
    const int32_t left = std::max(x, 0), top = std::max(y, 0);
    const int32_t right = std::min(x + w, kIconWidth), bottom = std::min(y + h, kIconHeight);
    if (left >= right || top >= bottom)
        return;
    // Nothing is cut off, so the image can go straight into the buffer without the detour through
    // scratch.
    if (left == x && top == y && right == x + w && bottom == y + h) {
        KTransBlt(gWorkBuffer.data(), x, y, kIconWidth, image);
        return;
    }
    // Static so that its memory is reused from one digit to the next; this also makes the function
    // unfit for use by two threads at once.
    static std::vector<uint8_t> scratch;
    scratch.assign(size_t(w) * h, 0);
    // The pixels already in the buffer are fetched first. Where the image is transparent they
    // survive the blit below and return unchanged; without this step those places would come back
    // as zeros.
    for (int32_t row = top; row < bottom; ++row)
        std::copy_n(&gWorkBuffer[size_t(row) * kIconWidth + left], right - left,
                    &scratch[size_t(row - y) * w + (left - x)]);
    KTransBlt(scratch.data(), 0, 0, uint32_t(w), image);
    for (int32_t row = top; row < bottom; ++row)
        std::copy_n(&scratch[size_t(row - y) * w + (left - x)], right - left,
                    &gWorkBuffer[size_t(row) * kIconWidth + left]);
}

void DrawWorkBuffer(const ServiceDrawItem& item, int32_t textHeight) {
    if (gWorkBuffer.empty() || !item.canvas)
        return;
    ServiceCanvasBlit(*item.canvas, item.rect.left, IconTop(item, textHeight), gWorkBuffer.data(), kIconWidth,
                      kIconHeight, kIconWidth, RECT{0, 0, kIconWidth, kIconHeight});
}

bool IsOneOf(uint32_t code, const uint32_t* codes, size_t count) {
    return std::find(codes, codes + count, code) != codes + count;
}

// The icon a user's flags give (low byte), or -1.
int32_t FlagIcon(uint32_t flags) {
    // The order of the rules is their priority, as the first matching bit wins: flags 0x21 give
    // icon 5, not 0, and 0x0A gives 2, not 1. Bits above the low byte have no effect.
    struct Rule {
        uint32_t bit;
        int32_t icon;
    };
    constexpr Rule kRules[] = {{0x20, 5}, {0x01, 0}, {0x02, 2}, {0x04, 3}, {0x08, 1}};
    for (const Rule& r : kRules)
        if (flags & 0xFF & r.bit)
            return r.icon;
    return -1;
}

// The icon of another client program of the service, or -1.
int32_t ClientIcon(uint32_t product) {
    if (IsOneOf(product, kServiceChatClients, std::size(kServiceChatClients)))
        return 6;
    if (IsOneOf(product, kServiceOtherClients, std::size(kServiceOtherClients)))
        return 7;
    if (product == kServiceBotClient)
        return 23;
    return -1;
}

// Draws a line of the details at the current position, starting at x.
void DetailsLine(ServiceCanvas& canvas, int32_t x, int32_t y, const std::string& text) {
    // The text call below gets 0, 0 as its place, so the pen set here decides where the line goes.
    // That relies on updatePosition, which DrawGameDetails turns on before its first line.
    canvas.penX = x;
    canvas.penY = y;
    ServiceTextOut(canvas, 0, 0, 0, nullptr, std::string_view(text).substr(0, kDetailsChars - 1));
}

// The first template of the type and sub-type, whatever its value.
std::string Joined(const char* label, const char* text) {
    char line[kDetailsChars];
    KStrCopy(line, label, sizeof line);
    KStrAppend(line, text, sizeof line);
    return line;
}

} // namespace

RECT GetIconRect(uint32_t icon) {
    if (gIconTable.rows == 0)
        return RECT{0, 0, 0, 0};
    // Icons are numbered down each column before moving right. With 10 rows, icon 25 is in column
    // 2, row 5, so its cell starts at 56, 70.
    const int32_t column = int32_t(icon / gIconTable.rows), row = int32_t(icon % gIconTable.rows);
    // Clamping both corners to the sheet turns a number beyond the last column into an empty
    // rectangle instead of one outside the pixels.
    const int32_t left = std::min(kIconWidth * column, gIconTable.width);
    const int32_t top = std::min(kIconHeight * row, gIconTable.height);
    return RECT{left, top, std::min(left + kIconWidth, gIconTable.width),
                std::min(top + kIconHeight, gIconTable.height)};
}

void DrawIconTableIcon(uint32_t icon, ServiceCanvas& canvas, int32_t x, int32_t y) {
    const RECT source = GetIconRect(icon);
    ServiceCanvasBlit(canvas, x, y, gIconTable.pixels.data(), gIconTable.width, gIconTable.height,
                      gIconTable.width, source);
}

// The fourth field outranks the others, and a non-zero first field outranks the third. With both
// zero, a third field of 0 to 9 gives icons 8 to 17 (4 gives 12) and anything larger gives 18.
uint32_t RankIconFor(uint32_t field1, uint32_t field2, uint32_t field3, uint32_t field4Set) {
    if (field4Set)
        return 22;
    if (field1 != 0)
        return field2 == 0 ? 19 : field2 == 1 ? 21 : 20;
    return field3 <= 9 ? 8 + field3 : 18;
}

void DrawIconDigits(uint32_t number) {
    // Works from the last digit leftwards, so short numbers are right-aligned and 0 draws nothing.
    // 12345 shows as 2345, because the four places are used up before the 1 is reached.
    for (int32_t place = 4; place >= 1 && number != 0; --place) {
        const uint32_t digit = number % 10;
        // The shadow goes first, one pixel right and down, so that the digit lies over it. With
        // digits 4 wide, the last place has its shadow at x = 23 and its digit at x = 22.
        BlitDigitClipped(gDigits[digit + 10], place * (gDigitWidth + 1) + 3, 6);
        BlitDigitClipped(gDigits[digit], place * (gDigitWidth + 1) + 2, 5);
        number /= 10;
    }
}

int32_t DrawRankIcon(const ServiceDrawItem& item, const char* statText, int32_t textHeight) {
    // The zeros matter if the stat text fills in nothing: RankIconFor then gives icon 8 and no
    // number is drawn.
    uint32_t field1 = 0, field2 = 0, field3 = 0, field4 = 0;
    ParseStatText(statText, &field1, &field2, &field3, &field4, nullptr, nullptr);
    if (!gWorkBuffer.empty()) {
        // A cell cut by the sheet's edge (or no sheet) leaves the rest empty.
        std::fill(gWorkBuffer.begin(), gWorkBuffer.end(), uint8_t(0));
        const RECT cell = GetIconRect(RankIconFor(field1, field2, field3, field4));
        const RECT to{0, 0, cell.right - cell.left, cell.bottom - cell.top};
        const SIZE workSize{kIconWidth, kIconHeight};
        const SIZE sheetSize{gIconTable.width, gIconTable.height};
        if (!IsRectEmpty(cell))
            KBltRopClipped(gWorkBuffer.data(), &to, &workSize, kIconWidth, gIconTable.pixels.data(), &cell,
                           &sheetSize, gIconTable.width, 0, KBLT_SRCCOPY);
        // The number shown is the first field. It is left out with icon 22, the one the fourth
        // field forces.
        if (field1 != 0 && !field4)
            DrawIconDigits(field1);
    }
    DrawWorkBuffer(item, textHeight);
    return kIconWidth;
}

int32_t DrawProviderIcon(uint32_t number, const ServiceDrawItem& item, const uint8_t* pixels,
                         int32_t textHeight) {
    if (!gWorkBuffer.empty() && pixels) {
        // Reads 28 x 14 = 392 bytes, so the provider's picture must be at least that long, with
        // its rows packed 28 bytes apart. Composing in the buffer leaves the provider's own pixels
        // untouched by the digits.
        std::copy_n(pixels, gWorkBuffer.size(), gWorkBuffer.begin());
        if (number != 0)
            DrawIconDigits(number);
    }
    DrawWorkBuffer(item, textHeight);
    return kIconWidth;
}

void DrawUserListItem(const uint8_t* iconPixels, uint32_t flags, const ServiceDrawItem& item,
                      const char* name, const char* statText, uint32_t options, uint32_t number) {
    if (!item.canvas)
        return;
    ServiceCanvas& canvas = *item.canvas;
    const int32_t h = TextHeightOf(canvas);
    // Flags come first, then the provider's picture, then the icon for the user's product. If none
    // applies, icon stays -1 and the icon's place is left undrawn.
    int32_t icon = FlagIcon(flags);
    if (icon < 0 && iconPixels) {
        DrawProviderIcon(number, item, iconPixels, h);
    } else if (icon < 0) {
        const uint32_t product = StatTextProduct(statText);
        if (product == kProductKorv || product == kProductDuskmoor)
            DrawRankIcon(item, statText, h);
        else
            icon = ClientIcon(product);
    }
    if (icon >= 0)
        DrawIconTableIcon(uint32_t(icon), canvas, item.rect.left, IconTop(item, h));
    if (options & 1) {
        // The text area starts one pixel before the name, at left + 30 against left + 31. The name
        // keeps this place whether or not an icon was drawn, so names line up down the list.
        const RECT area{item.rect.left + kIconWidth + kNameGap - 1, item.rect.top, item.rect.right,
                        item.rect.bottom};
        ServiceTextOut(canvas, item.rect.left + kIconWidth + kNameGap, item.rect.top,
                       kServiceTextClipped | kServiceTextOpaque, &area, name ? name : "");
    }
}

std::string FormatGameTime(uint32_t hour, uint32_t minute) {
    const bool afterNoon = hour >= 13;
    // Hour 0 shows as 12, 12 stays 12 and 13 becomes 1.
    const uint32_t shown = hour == 0 ? 12 : afterNoon ? hour - 12 : hour;
    const std::string suffix = std::string(Glue(afterNoon ? kGlueAfterNoon : kGlueBeforeNoon)).substr(0, 9);
    // The table's loading checked the format's first 31 characters.
    const std::string_view format = std::string_view(Glue(kGlueTimeFormat)).substr(0, 31);
    return FillGlueFormat(format, {std::to_string(shown), std::to_string(minute), suffix});
}

bool DrawGameDetails(const char* name, const char* description, uint32_t options, uint32_t time,
                     const ServiceDrawItem& item) {
    if ((!name || !*name) && (!description || !*description))
        return false;
    if (!item.canvas)
        return false;
    ServiceCanvas& canvas = *item.canvas;
    // Bit 0 is tested before bit 1, so with both set the item shows just the name.
    if (options & 1) {
        ServiceTextOut(canvas, item.rect.left, item.rect.top, kServiceTextClipped | kServiceTextOpaque,
                       &item.rect, name ? name : "");
        return true;
    }
    if (!(options & 2))
        return false;
    // Decoding comes before any change to the canvas, so a description that cannot be read returns
    // false with nothing drawn and nothing to restore.
    GameDescription game;
    if (!description || !DecodeGameDescription(game, description))
        return false;
    ServiceTextMetrics metrics;
    GetServiceTextMetrics(canvas.font, metrics);
    // The lines of the pane include the font's external leading, unlike the height used to centre
    // icons in the user list.
    const int32_t h = metrics.height + metrics.externalLeading;
    const ServiceCanvas saved = canvas;
    canvas.updatePosition = true;
    const int32_t left = item.rect.left;
    int32_t y = item.rect.top;
    DetailsLine(canvas, left, y, Joined(Glue(kGlueCreatorLabel), game.creator));
    y += h;
    DetailsLine(canvas, left, y, Glue(kGlueMapLabel));
    int32_t mapX = left + ServiceTextWidth(canvas.font, Glue(kGlueMapLabel)) + 1;
    // Condition 0 and values above 6 have no icon, and the range check also keeps the table index
    // in bounds. The map name follows the label by one pixel, or by 32 when the 28-pixel icon and
    // its gap of 3 come between.
    if (game.leagueCondition >= 1 && game.leagueCondition <= 6) {
        DrawIconTableIcon(kLeagueIcons[game.leagueCondition], canvas, mapX, y);
        mapX += kIconWidth + kNameGap;
    }
    DetailsLine(canvas, mapX, y, game.mapName);
    y += h;
    // The type's name is taken from the first template of the type and sub-type, while the value
    // line needs the template that also matches the game's value. Either may be null, which leaves
    // the label with no text after it.
    const GameTemplate* first = FirstGameTemplate(game.gameSubType, game.gameType);
    const GameTemplate* chosen = FindGameTemplate(game.gameSubType, game.gameTypeValue, game.gameType);
    DetailsLine(canvas, left, y, Joined(Glue(kGlueTypeLabel), first ? first->firstName.data() : ""));
    y += h;
    // Types without a second name have no value line, and y is not advanced, so the speed line
    // moves up.
    if (first && first->secondName[0]) {
        const std::string value = chosen ? FormatGameTemplateValue(*chosen, game.maxPlayers) : "";
        DetailsLine(canvas, left, y, Joined(Joined(first->secondName.data(), ": ").c_str(), value.c_str()));
        y += h;
    }
    const char* speed =
        game.gameSpeed < kGameSpeedNames.size() ? Glue(kGameSpeedNames[game.gameSpeed].glueString) : "";
    DetailsLine(canvas, left, y, Joined(Glue(kGlueSpeedLabel), speed));
    y += h;
    // A time of 0 leaves the line out.
    if (time != 0) {
        const std::time_t when = std::time_t(time);
        std::tm local{};
        if (localtime_r(&when, &local))
            DetailsLine(canvas, left, y, FormatGameTime(uint32_t(local.tm_hour), uint32_t(local.tm_min)));
    }
    // The canvas belongs to the caller, so the pen and its mode are put back for the next item
    // drawn on it.
    canvas.penX = saved.penX;
    canvas.penY = saved.penY;
    canvas.updatePosition = saved.updatePosition;
    return true;
}

uint32_t DrawServiceListItem(void*, uint32_t kind, const char* text, const char* data, uint32_t flags,
                             uint32_t options, uint32_t time, const uint8_t* iconPixels, uint32_t number,
                             ServiceDrawItem* item) {
    if (!item || !item->canvas)
        return 1;
    ServiceCanvas& canvas = *item->canvas;
    // Saved because the canvas is shared between items; the colours set here hold just for this
    // one and are restored before returning.
    const uint32_t oldText = canvas.textColour, oldBack = canvas.backColour;
    canvas.textColour = kWhite;
    canvas.backColour = (item->state & kServiceItemSelected) ? kSelectedBack : 0;
    if (kind == kServiceListGame)
        DrawGameDetails(text, data, options, time, *item);
    else if (kind == kServiceListUser)
        DrawUserListItem(iconPixels, flags, *item, text, data, options, number);
    canvas.textColour = oldText;
    canvas.backColour = oldBack;
    return 1;
}

// ---- Loading ----

uint32_t LoadIconTable() {
    SIZE size{0, 0};
    if (!LoadServicePicture(gIconTable.pixels, kIconTableFile, "IconTable", 0, 0, -1, 1, &size, false)) {
        // Clears the whole record, so a failed reload leaves no old size beside missing pixels,
        // and rows of 0 makes GetIconRect return empty cells.
        gIconTable = IconSheet{};
        return 0;
    }
    gIconTable.width = size.cx;
    gIconTable.height = size.cy;
    // A partial row at the bottom is dropped by the division: a height of 150 gives 10 rows.
    gIconTable.rows = uint32_t(size.cy / kIconHeight);
    return gIconTable.rows;
}

void FreeIconTable() {
    gIconTable = IconSheet{};
}

void LoadRankDigits() {
    // Releases the images of an earlier load, whose handles would otherwise be overwritten and
    // lost.
    FreeRankDigits();
    std::vector<uint8_t> sheet;
    SIZE size{0, 0};
    if (LoadServicePicture(sheet, kRankDigitsFile, "Icon", 0, 0, -1, 1, &size, false)) {
        // The images are stacked in 20 equal strips as wide as the picture. A height of 100 gives
        // strips of 5, and the shadow of digit 2, strip 12, covers rows 60 to 64. A picture under
        // 20 pixels high gives strips of 0 and no images are made.
        const int32_t strip = size.cy / int32_t(kRankDigitStrips);
        for (uint32_t i = 0; i < kRankDigitStrips && strip > 0; ++i) {
            const RECT area{0, int32_t(i) * strip, size.cx, int32_t(i + 1) * strip};
            KTransCreate(sheet.data(), uint32_t(size.cx), uint32_t(size.cy), 8, &area, KTRANS_KEY_FLAG,
                         &gDigits[i]);
        }
        gDigitWidth = size.cx;
    }
    // Done even when the digit picture failed to load, so rank and provider icons still appear,
    // without their numbers.
    gWorkBuffer.assign(size_t(kIconWidth) * kIconHeight, 0);
}

void FreeRankDigits() {
    // The swap gives the memory back, which clear would not have to do, and leaves the buffer
    // empty, the state that stands for not loaded.
    std::vector<uint8_t>().swap(gWorkBuffer);
    for (HKTRANS& image : gDigits) {
        if (image)
            KTransDelete(image);
        image = nullptr;
    }
    gDigitWidth = 0;
}

// The pointer holds until the next LoadRankDigits or FreeRankDigits, and the pixels change with
// each rank or provider icon composed.
const uint8_t* IconWorkBuffer() {
    return gWorkBuffer.empty() ? nullptr : gWorkBuffer.data();
}
