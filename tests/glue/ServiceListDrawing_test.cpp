// The service's list items against reference pictures composed here from
// the install's icon sheet and digit strips and the canvas's own text
// drawing: icons by flags, product and rank, digits clipped to the icon,
// the selected item's background, and the game details' lines.
#include "glue/ServiceListDrawing.h"

#include "glue/ServiceCallbacks.h"
#include "kavel/core/KStr.h"
#include "match/GameDescription.h"
#include "tests/glue/ServiceFixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr int32_t kCanvasWidth = 240, kCanvasHeight = 120;
const std::vector<uint8_t> kSheet = tools::ServiceIconSheetPixels();
const std::vector<uint8_t> kDigits = tools::ServiceDigitSheetPixels();
// Each icon is 28 pixels wide, so this is the length of one row of sheet pixels, used below as the
// pitch into kSheet.
constexpr int32_t kSheetWidth = 28 * int32_t(tools::kServiceIconColumns);

// The plain model of a number on an icon: its last four digits, shadow then
// digit, each pixel of a strip other than index 0 that lies on the icon.
void ModelDigits(std::vector<uint8_t>& icon, uint32_t number) {
    const int32_t w = int32_t(tools::kServiceDigitWidth), h = int32_t(tools::kServiceDigitHeight);
    // Digits are taken from the right: place 4 gets the units. The loop ends when nothing is left,
    // so 5 draws one digit without leading zeros and 0 draws none, while 1000 keeps its three
    // zeros. Of 12345 the places 4 to 1 get 5, 4, 3 and 2.
    for (int32_t place = 4; place >= 1 && number != 0; --place, number /= 10) {
        // Strips 10 to 19 hold the shadows and 0 to 9 the digits. The shadow comes first and lies
        // one pixel further right and down, so the digit covers it where they overlap.
        for (const int32_t strip : {int32_t(number % 10) + 10, int32_t(number % 10)}) {
            const int32_t left = place * (w + 1) + (strip >= 10 ? 3 : 2), top = strip >= 10 ? 6 : 5;
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    const uint8_t p = kDigits[size_t(strip * h + y) * w + x];
                    if (p != 0 && left + x < kIconWidth && top + y < kIconHeight)
                        icon[size_t(top + y) * kIconWidth + left + x] = p;
                }
        }
    }
}

// Icons are numbered down the columns, so the quotient by the row count is the column and the
// remainder the row. With 24 rows icon 30 is column 1, row 6, and its pixels begin at x 28, y 84.
// The number must lie on the sheet, as no bound is checked.
std::vector<uint8_t> SheetIcon(uint32_t n) {
    std::vector<uint8_t> icon(size_t(kIconWidth) * kIconHeight);
    const int32_t column = int32_t(n / tools::kServiceIconRows), row = int32_t(n % tools::kServiceIconRows);
    for (int32_t y = 0; y < kIconHeight; ++y)
        for (int32_t x = 0; x < kIconWidth; ++x)
            icon[size_t(y) * kIconWidth + x] = kSheet[size_t(row * 14 + y) * kSheetWidth + column * 28 + x];
    return icon;
}

// Draws list items on a small canvas in memory and compares all of its pixels with a picture built
// separately. Both canvases come from Canvas, so they share size, pitch and font, and a difference
// can only come from the drawing.
class ServiceListTest : public ServiceFilesTest {
  protected:
    void SetUp() override {
        ServiceFilesTest::SetUp();
        // The icon table and the rank digits have to be loaded before anything is drawn, since the
        // items take their pictures from them. TearDown frees both.
        ASSERT_EQ(LoadIconTable(), tools::kServiceIconRows);
        LoadRankDigits();
        ASSERT_NE(IconWorkBuffer(), nullptr);
        font = host::CreateFont(-12, 400, false, "DejaVu Sans");
        ASSERT_NE(font, 0u);
        canvas = Canvas(pixels);
        item.canvas = &canvas;
        item.rect = RECT{10, 20, 200, 36};
    }
    void TearDown() override {
        FreeRankDigits();
        FreeIconTable();
        host::DeleteFont(font);
        ServiceFilesTest::TearDown();
    }
    // The canvas keeps only a pointer to the buffer, so the buffer must outlive it and must not be
    // reallocated meanwhile.
    ServiceCanvas Canvas(std::vector<uint8_t>& buffer) const {
        ServiceCanvas c;
        c.pixels = buffer.data();
        c.width = c.pitch = kCanvasWidth;
        c.height = kCanvasHeight;
        c.font = font;
        return c;
    }
    int32_t TextHeight() const {
        ServiceTextMetrics m;
        GetServiceTextMetrics(font, m);
        return m.height;
    }
    // The reference of a user item: the icon's pixels at the icon's place
    // and the name after it on its background.
    std::vector<uint8_t> UserItem(const std::vector<uint8_t>* icon, const char* name, uint32_t back) {
        std::vector<uint8_t> out(pixels.size(), 0);
        ServiceCanvas c = Canvas(out);
        // The icon is centred on the line of text, one pixel lower: a text height of 16 puts it 2
        // below the item's top. Without an icon the name does not move to the left.
        if (icon)
            ServiceCanvasBlit(c, item.rect.left, item.rect.top + (TextHeight() - 14) / 2 + 1, icon->data(),
                              kIconWidth, kIconHeight, kIconWidth, RECT{0, 0, kIconWidth, kIconHeight});
        c.backColour = back;
        // With the item's left edge at 10 the icon covers columns 10 to 37, the background starts
        // at 40 and the name at 41, so columns 38 and 39 keep what was there.
        const RECT area{item.rect.left + 30, item.rect.top, item.rect.right, item.rect.bottom};
        ServiceTextOut(c, item.rect.left + 31, item.rect.top, kServiceTextClipped | kServiceTextOpaque, &area,
                       name);
        return out;
    }
    // With iconPixels given, the item uses them and the number instead of finding an icon from the
    // stat text and the flags.
    void DrawUser(const char* name, const char* stat, uint32_t flags, const uint8_t* iconPixels = nullptr,
                  uint32_t number = 0) {
        EXPECT_EQ(DrawServiceListItem(nullptr, kServiceListUser, name, stat, flags, 1, 0, iconPixels, number,
                                      &item),
                  1u);
    }
    host::FontHandle font = 0;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(kCanvasWidth) * kCanvasHeight, 0);
    ServiceCanvas canvas;
    ServiceDrawItem item;
};

TEST_F(ServiceListTest, IconsLieInColumnsCutAtTheSheetsEdge) {
    struct Case {
        uint32_t icon;
        RECT rect;
    };
    // 71 is 2 * 24 + 23, the last row of the third column. 72 would start a fourth column at x 84,
    // which is the sheet's edge, so its right side is cut to 84 and the rectangle has no width.
    const Case kCases[] = {
        {0, {0, 0, 28, 14}},      {23, {0, 322, 28, 336}}, {24, {28, 0, 56, 14}},
        {71, {56, 322, 84, 336}}, {72, {84, 0, 84, 14}},
    };
    for (const Case& c : kCases) {
        const RECT r = GetIconRect(c.icon);
        EXPECT_EQ(r.left, c.rect.left) << c.icon;
        EXPECT_EQ(r.top, c.rect.top) << c.icon;
        EXPECT_EQ(r.right, c.rect.right) << c.icon;
        EXPECT_EQ(r.bottom, c.rect.bottom) << c.icon;
    }
}

TEST_F(ServiceListTest, RankIconsFollowTheStatFields) {
    struct Case {
        uint32_t f1, f2, f3, f4;
        uint32_t icon;
    };
    // A set f4 gives 22 whatever the rest says. Otherwise a non-zero f1 gives 19, 21 or 20 for an
    // f2 of 0, 1 or 2. With f1 at 0 the icon is 8 plus f3, held at 18: 7 gives 15, and 12 gives 18
    // instead of 20.
    constexpr Case kCases[] = {
        {5, 0, 0, 0, 19}, {5, 1, 0, 0, 21}, {5, 2, 0, 0, 20},  {5, 0, 0, 1, 22},
        {0, 0, 7, 0, 15}, {0, 0, 0, 0, 8},  {0, 0, 12, 0, 18}, {0, 0, 9, 1, 22},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(RankIconFor(c.f1, c.f2, c.f3, c.f4), c.icon) << c.f1 << " " << c.f2 << " " << c.f3;
}

TEST_F(ServiceListTest, NumbersKeepTheirLastFourDigitsClippedToTheIcon) {
    const std::vector<uint8_t> ground(size_t(kIconWidth) * kIconHeight, 100);
    for (const uint32_t number : {12345u, 2345u, 5u, 9999u, 1000u}) {
        DrawUser("n", "", 0, ground.data(), number);
        std::vector<uint8_t> expected = ground;
        ModelDigits(expected, number % 10000);
        // The work buffer is compared rather than the canvas, so the name drawn beside the icon
        // plays no part. 12345 and 2345 must give the same picture.
        EXPECT_EQ(std::vector<uint8_t>(IconWorkBuffer(), IconWorkBuffer() + ground.size()), expected)
            << number;
    }
    // The last place reaches past the icon's right edge with these digits.
    EXPECT_GT(4 * int32_t(tools::kServiceDigitWidth + 1) + 3 + int32_t(tools::kServiceDigitWidth),
              kIconWidth);
}

TEST_F(ServiceListTest, UserItemsMatchTheirReferencePictures) {
    std::vector<uint8_t> rank19 = SheetIcon(19);
    // The number drawn on the rank icon is the stat text's first field, here 5.
    ModelDigits(rank19, 5);
    const std::vector<uint8_t> icon5 = SheetIcon(5), icon22 = SheetIcon(22), icon6 = SheetIcon(6),
                               icon23 = SheetIcon(23), icon15 = SheetIcon(15);
    struct Case {
        const char* what;
        const char* stat;
        uint32_t flags;
        const std::vector<uint8_t>* icon;
    };
    const Case kCases[] = {
        {"flag 0x20 wins over 0x01", "VROK 5 0 0 0 0 0 0 0 abcd", 0x21, &icon5},
        {"rank 5 on icon 19", "VROK 5 0 0 0 0 0 0 0 abcd", 0, &rank19},
        {"the expansion's users too", "MDVK 5 0 0 0 0 0 0 0 abcd", 0, &rank19},
        {"field 4 set: icon 22, no number", "VROK 5 0 0 1 0 0 0 0 abcd", 0, &icon22},
        {"count 7: icon 15", "VROK 0 0 7 0 0 0 0 0 abcd", 0, &icon15},
        {"a text cut short still ranks", "VROK 0 0 7", 0, &icon15},
        {"the chat client", "TAHC 1 2 3", 0, &icon6},
        {"one more client", "TBHG", 0, &icon23},
        {"another product: no icon", "XXXX 5 0 0 0 0 0 0 0 abcd", 0, nullptr},
    };
    for (const Case& c : kCases) {
        // The buffer is cleared in place, because canvas points into it and a new allocation would
        // leave that pointer behind.
        std::fill(pixels.begin(), pixels.end(), uint8_t(0));
        DrawUser("Tamsin", c.stat, c.flags);
        EXPECT_EQ(pixels, UserItem(c.icon, "Tamsin", 0)) << c.what;
    }
}

TEST_F(ServiceListTest, ASelectedItemIsWhiteOnLightGrey) {
    item.state = kServiceItemSelected;
    // These colours differ from those of a selected item. The reference is drawn with a canvas's
    // default text colour, so it would not match if this one showed through.
    canvas.textColour = 0x123456;
    canvas.backColour = 0x654321;
    DrawUser("Orrin", "XXXX", 0);
    EXPECT_EQ(pixels, UserItem(nullptr, "Orrin", 0x00C8C8C8));
    // The last pixel of the item's top row, at x 199 and y 20, is background, which shows that the
    // grey reaches the item's right edge.
    EXPECT_EQ(pixels[size_t(item.rect.top) * kCanvasWidth + item.rect.right - 1], 7u);
    // The canvas's colours come back.
    EXPECT_EQ(canvas.textColour, 0x123456u);
    EXPECT_EQ(canvas.backColour, 0x654321u);
}

TEST_F(ServiceListTest, TheCreationTimeUsesTwelveHours) {
    struct Case {
        uint32_t hour, minute;
        const char* text;
    };
    // Hour 0 is written as 12, and minutes take two digits while hours do not: 13 and 5 become
    // "1:05 pm".
    constexpr Case kCases[] = {{0, 30, "12:30 am"},
                               {12, 30, "12:30 am"},
                               {13, 5, "1:05 pm"},
                               {23, 59, "11:59 pm"},
                               {1, 0, "1:00 am"}};
    for (const Case& c : kCases)
        EXPECT_EQ(FormatGameTime(c.hour, c.minute), c.text) << c.hour << ":" << c.minute;
}

TEST_F(ServiceListTest, GameDetailsDrawTheirLinesAndTheLeagueIcon) {
    GameDescription game;
    game.maxPlayers = 4;
    game.gameSpeed = 4;
    game.leagueCondition = 4;
    game.gameType = 2;
    KStrCopy(game.creator, "Vessa", sizeof game.creator);
    KStrCopy(game.mapName, "Twin Rivers", sizeof game.mapName);
    char text[kGameDescriptionTextSize];
    // The text is made by the encoder rather than written out here, so the drawing has to read
    // back the fields that were just set.
    EncodeGameDescription(text, game, sizeof text);
    item.rect = RECT{4, 4, 236, 116};
    EXPECT_TRUE(DrawGameDetails("My game", text, 2, 0, item));
    // The reference: five lines (no templates are loaded, so no sub-type
    // line), the league's icon 30 after the map label.
    std::vector<uint8_t> expected(pixels.size(), 0);
    ServiceCanvas c = Canvas(expected);
    const int32_t h = TextHeight();
    ServiceTextOut(c, 4, 4, 0, nullptr, "Created by Vessa");
    ServiceTextOut(c, 4, 4 + h, 0, nullptr, "Map: ");
    // The icon stands one pixel after the measured label, and the map's name 31 pixels after the
    // icon's left edge, which leaves 3 pixels between them.
    const int32_t iconX = 4 + ServiceTextWidth(font, "Map: ") + 1;
    const std::vector<uint8_t> league = SheetIcon(30);
    ServiceCanvasBlit(c, iconX, 4 + h, league.data(), kIconWidth, kIconHeight, kIconWidth,
                      RECT{0, 0, kIconWidth, kIconHeight});
    ServiceTextOut(c, iconX + 31, 4 + h, 0, nullptr, "Twin Rivers");
    ServiceTextOut(c, 4, 4 + 2 * h, 0, nullptr, "Game type: ");
    ServiceTextOut(c, 4, 4 + 3 * h, 0, nullptr, "Speed: Fast");
    EXPECT_EQ(pixels, expected);
    // The name alone with options bit 0; nothing without bit 1 or with a
    // text that is no description.
    EXPECT_FALSE(DrawGameDetails("My game", text, 0, 0, item));
    EXPECT_FALSE(DrawGameDetails("My game", "not a description", 2, 0, item));
    EXPECT_FALSE(DrawGameDetails("", "", 3, 0, item));
    // The three refused calls drew on the same canvas, so an unchanged picture proves that they
    // left it alone.
    EXPECT_EQ(pixels, expected);
}

TEST(ServiceStatText, FieldsAreReadUpToTheIconCode) {
    struct Case {
        const char* text;
        uint32_t result, f1, f2, f3, f4, f5, icon;
    };
    // The result is 1 only when an icon code follows the eight fields, but the fields that were
    // found are filled in either way: "VROK 4 5" gives 0 with f1 at 4 and f2 at 5. The fourth
    // field is reduced to 0 or 1, so 7 reads as 1. The code's first character is the lowest byte:
    // "ab" gives 0x6261.
    const Case kCases[] = {
        {"VROK 12345 2 9 7 3 0 0 0 icon", 1, 12345, 2, 9, 1, 3, 0x6E6F6369},
        {"VROK 1 2 3 0 5 6 7 8", 0, 1, 2, 3, 0, 5, 0}, // eight fields, no icon code part
        {"VROK 1 2 3 4 5 6 7 8 ab", 1, 1, 2, 3, 1, 5, 0x6261},
        {"VROK 4 5", 0, 4, 5, 0, 0, 0, 0},
        {"VROK", 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : kCases) {
        uint32_t f1 = 0, f2 = 0, f3 = 0, f4 = 0, f5 = 0, icon = 0;
        EXPECT_EQ(ParseStatText(c.text, &f1, &f2, &f3, &f4, &f5, &icon), c.result) << c.text;
        EXPECT_EQ(f1, c.f1) << c.text;
        EXPECT_EQ(f2, c.f2) << c.text;
        EXPECT_EQ(f3, c.f3) << c.text;
        EXPECT_EQ(f4, c.f4) << c.text;
        EXPECT_EQ(f5, c.f5) << c.text;
        EXPECT_EQ(icon, c.icon) << c.text;
    }
    // Null is allowed for each output, for callers that only want the result.
    EXPECT_EQ(ParseStatText("VROK 1 2 3 4 5 6 7 8 x", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              1u);
    EXPECT_EQ(StatTextProduct("VROK 1"), kProductKorv);
    EXPECT_EQ(StatTextProduct("MDVK"), kProductDuskmoor);
}

} // namespace
