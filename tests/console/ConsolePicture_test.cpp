// The console drawn in a headless match of the install against a picture the
// test paints itself, pixel by pixel, from the same files: the command card's
// canvas is the console picture under it, each shown place the race's
// button frame with its icon centred on it in the colour row of its state,
// and nothing where a place is hidden.
#include "console/CommandCard.h"
#include "console/ConsoleFrame.h"
#include "console/ConsoleInstall.h"
#include "console/DecorationPanels.h"
#include "console/Leaderboard.h"
#include "console/MinimapPanel.h"
#include "console/Portrait.h"
#include "console/ResourcePanel.h"
#include "console/StatusData.h"
#include "ingame/Selection.h"
#include "kavel/core/KMem.h"
#include "kavel/graphics/KBmp.h"
#include "match/TurnBuffer.h"
#include "orders/OrderQueue.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/redraw.h"
#include "shell/gamedata.h"
#include "state/MatchHooks.h"
#include "state/MatchShared.h"
#include "tests/console/StatusPageFixture.h"
#include "tools/DatakitCard.h"

#include <array>
#include <string>
#include <vector>

namespace {

// One frame of a plain frame file as the test reads it: the header's frame
// table (x, y, width, height, offset) and rows of width bytes.
struct PlainFrame {
    int32_t x = 0, y = 0, width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

std::vector<PlainFrame> ReadPlainFrames(const char* name) {
    uint32_t size = 0;
    auto* bytes = static_cast<uint8_t*>(LoadDataFile(name, &size, __FILE__, __LINE__));
    std::vector<PlainFrame> frames;
    if (!bytes || size < 6)
        return frames;
    const uint32_t count = uint32_t(bytes[0] | bytes[1] << 8);
    for (uint32_t n = 0; n < count && 6 + 8 * (n + 1) <= size; ++n) {
        const uint8_t* e = bytes + 6 + 8 * n;
        PlainFrame f{e[0], e[1], e[2], e[3], {}};
        const uint32_t offset = uint32_t(e[4] | e[5] << 8 | e[6] << 16 | (e[7] & 0x7F) << 24);
        if (offset + uint64_t(f.width) * f.height <= size)
            f.pixels.assign(bytes + offset, bytes + offset + size_t(f.width) * f.height);
        frames.push_back(std::move(f));
    }
    KMEM_FREE(bytes);
    return frames;
}

// A picture of the card's size and the painting steps.
struct Painting {
    int32_t width, height;
    std::vector<uint8_t> pixels;
    void Put(int32_t x, int32_t y, uint8_t c) {
        if (x >= 0 && y >= 0 && x < width && y < height)
            pixels[size_t(y) * width + x] = c;
    }
    // Colour 0 is left out; colours 1..15 go through the row when given.
    void Frame(int32_t left, int32_t top, int32_t w, int32_t h, const std::vector<uint8_t>& source,
               const uint8_t* row) {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                if (const uint8_t c = source[size_t(y) * w + x])
                    Put(left + x, top + y, row && c < 16 ? row[c] : c);
    }
};

class ConsolePictureTest : public consoletest::ConsoleMatchFixture {
  protected:
    void SetUp() override { StartWithConsole({{106, 0, 400, 400}, {7, 0, 500, 500}, {0, 0, 560, 500}}); }
    static void Select(CUnit* unit) {
        CurrentSelection = {};
        CurrentSelection[0] = unit;
        SyncConsoleSelection();
        CommandCardDirty = 1;
        RefreshCommandCard();
    }
    // The card drawn as the screen refresh does: the dialog, then its
    // visible controls, into the dialog's canvas.
    static void DrawCard() {
        _CTRL* card = CommandCardDialog;
        const Rect32 all = {card->left, card->top, card->right, card->bottom};
        DrawControlClipped(all, card);
        for (_CTRL* c = card->dialog.children; c; c = c->next)
            if (c->flags & kCtrlVisible)
                DrawControlClipped(all, c);
    }
    // The reference: the race's console picture under the card, then per
    // shown place its button frame and its icon.
    static Painting PaintCard() {
        const _CTRL* card = CommandCardDialog;
        Painting p{card->right - card->left + 1, card->bottom - card->top + 1, {}};
        p.pixels.assign(size_t(p.width) * p.height, 0);
        const std::string name = std::string("game\\") + ConsoleLetter() + "console.pcx";
        uint32_t size = 0;
        auto* pcx = static_cast<uint8_t*>(LoadDataFile(name.c_str(), &size, __FILE__, __LINE__));
        std::vector<uint8_t> console(640 * 480);
        PALETTEENTRY palette[256] = {};
        uint32_t width = 0, height = 0, bits = 0;
        EXPECT_EQ(KBmpDecodeImage(KBMP_FORMAT_PCX, pcx, size, palette, console.data(),
                                  uint32_t(console.size()), &width, &height, &bits),
                  1u);
        KMEM_FREE(pcx);
        for (int32_t y = 0; y < p.height; ++y)
            for (int32_t x = 0; x < p.width; ++x)
                p.Put(x, y, console[size_t(card->top + y) * width + size_t(card->left + x)]);
        const std::vector<tools::GrpFrameSource> buttons = tools::DatakitCardButtonFrames(ConsoleRace);
        const std::vector<PlainFrame> icons = ReadPlainFrames("unit\\cmdbtns\\cmdicons.grp");
        const std::vector<uint8_t> rows = tools::DatakitIconRemaps();
        for (uint32_t place = 1; place <= kCardPlaces; ++place) {
            const ButtonRecord* r = CardPlaceRecord(place);
            const _CTRL* c = CardPlaceControl(place);
            if (!r || !c)
                continue;
            const tools::GrpFrameSource& up = buttons[0];
            p.Frame(c->left + up.x, c->top + up.y, int32_t(up.width), int32_t(up.height), up.pixels, nullptr);
            const PlainFrame& icon = icons[r->icon < icons.size() ? r->icon : 0];
            const uint32_t row = !CardPlaceEnabled(place) ? 1 : r->icon == HighlightedIcon ? 2 : 0;
            const int32_t w = c->right - c->left + 1, h = c->bottom - c->top + 1;
            p.Frame(c->left + (w - icon.width) / 2, c->top + (h - icon.height) / 2, icon.width, icon.height,
                    icon.pixels, rows.data() + row * 16);
        }
        return p;
    }
    static size_t Differences(const Painting& expected, std::string& first) {
        const _GDSBITMAP& canvas = CommandCardDialog->dialog.canvas;
        EXPECT_EQ(canvas.width, expected.width);
        EXPECT_EQ(canvas.height, expected.height);
        size_t differing = 0;
        for (int32_t y = 0; y < expected.height && y < canvas.height; ++y)
            for (int32_t x = 0; x < expected.width && x < canvas.width; ++x) {
                const uint8_t got = canvas.bits[size_t(y) * canvas.width + x];
                const uint8_t want = expected.pixels[size_t(y) * expected.width + x];
                if (got != want && differing++ == 0)
                    first = std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(got) +
                            " instead of " + std::to_string(want);
            }
        return differing;
    }
};

TEST_F(ConsolePictureTest, TheCardOfEachSelectionIsTheConsolePictureWithItsButtonsAndIcons) {
    ASSERT_NE(CommandCardDialog, nullptr);
    ASSERT_NE(CommandCardDialog->dialog.canvas.bits, nullptr);
    for (uint32_t placed = 0; placed < 3; ++placed) {
        Select(Unit(placed));
        uint32_t shown = 0;
        for (uint32_t place = 1; place <= kCardPlaces; ++place)
            shown += CardPlaceRecord(place) ? 1 : 0;
        EXPECT_GT(shown, 0u) << "placement " << placed;
        DrawCard();
        std::string first;
        EXPECT_EQ(Differences(PaintCard(), first), size_t(0))
            << "placement " << placed << ", first at " << first;
    }
}

// Nothing selected: the card is the bare console picture.
TEST_F(ConsolePictureTest, AnEmptySelectionLeavesTheConsolePictureBare) {
    Select(nullptr);
    DrawCard();
    std::string first;
    EXPECT_EQ(Differences(PaintCard(), first), size_t(0)) << first;
}

// The panels that sit on the console picture lie wholly on its opaque part,
// none covers another, and each takes the picture under it as its
// background; the resource panel and the leaderboard lie over the map,
// clear of them, of each other and of the text lines.
TEST_F(ConsolePictureTest, TheDecorationPanelsCarryThePictureOverTheMapAndLetTheMouseThrough) {
    const auto checkLayout = [](uint8_t layout, size_t expected, bool withPicture) {
        EXPECT_EQ(ConsoleLayout, layout);
        size_t shown = 0;
        for (const ConsolePanelRecord* r = ConsolePanelsOf(layout); r->x != -1; ++r) {
            const _CTRL* panel = r->dialog;
            ASSERT_NE(panel, nullptr);
            EXPECT_TRUE(DlgIsOpen(panel));
            EXPECT_EQ(panel->left, r->x);
            EXPECT_EQ(panel->top, r->y);
            EXPECT_EQ(panel->right - panel->left + 1, r->width);
            EXPECT_EQ(panel->bottom - panel->top + 1, r->height);
            if (withPicture) {
                EXPECT_EQ(panel->picture.width, r->width) << "its own copy of the picture under it";
            }
            _EVENT move{};
            move.type = uint16_t(EventType::MouseMove);
            move.x = int16_t(r->x + 1);
            move.y = int16_t(r->y + 1);
            EXPECT_EQ(ConsolePanelProc(const_cast<_CTRL*>(panel), &move), 0u) << "the map below gets it";
            ++shown;
        }
        EXPECT_EQ(shown, expected);
    };
    checkLayout(uint8_t(ConsoleRace % 3), ConsoleRace % 3 == 0 ? 6u : ConsoleRace % 3 == 1 ? 5u : 4u, true);
    // During replay playback the viewer's layout, whatever the race (built
    // again here after the console dropped its picture: no backgrounds).
    CloseConsoleDialogs();
    ReplayPlayback = true;
    LoadStatFluf();
    checkLayout(kReplayConsoleLayout, 7u, false);
    CloseConsoleDialogs();
    ReplayPlayback = false;
    for (const ConsolePanelRecord* r = ConsolePanelsOf(kReplayConsoleLayout); r->x != -1; ++r)
        EXPECT_EQ(r->dialog, nullptr) << "closed with the console";
    LoadStatFluf();
}

TEST_F(ConsolePictureTest, ThePanelsSitOnTheConsolePictureWithoutOverlapping) {
    ASSERT_NE(MinimapDialog, nullptr) << "the console frame builds the minimap";
    ASSERT_NE(StatDataDialog, nullptr) << "and the data page";
    const Painting console = [] {
        const std::string name = std::string("game\\") + ConsoleLetter() + "console.pcx";
        uint32_t size = 0;
        auto* pcx = static_cast<uint8_t*>(LoadDataFile(name.c_str(), &size, __FILE__, __LINE__));
        Painting p{640, 480, std::vector<uint8_t>(640 * 480)};
        PALETTEENTRY palette[256] = {};
        uint32_t width = 0, height = 0, bits = 0;
        KBmpDecodeImage(KBMP_FORMAT_PCX, pcx, size, palette, p.pixels.data(), uint32_t(p.pixels.size()),
                        &width, &height, &bits);
        KMEM_FREE(pcx);
        return p;
    }();
    ASSERT_NE(PortraitDialog, nullptr) << "and the portrait";
    const _CTRL* onPicture[] = {CommandCardDialog, MinimapDialog, StatDataDialog, PortraitDialog};
    for (const _CTRL* d : onPicture) {
        const std::string at = std::to_string(d->left) + "," + std::to_string(d->top);
        size_t transparent = 0, differing = 0;
        for (int32_t y = d->top; y <= d->bottom; ++y)
            for (int32_t x = d->left; x <= d->right; ++x) {
                const uint8_t under = console.pixels[size_t(y) * 640 + x];
                transparent += under == 0;
                const _GDSBITMAP& b = d->picture;
                differing += !b.bits || b.bits[size_t(y - d->top) * b.width + size_t(x - d->left)] != under;
            }
        EXPECT_EQ(transparent, size_t(0)) << "the dialog at " << at << " reaches past the console picture";
        EXPECT_EQ(differing, size_t(0))
            << "the dialog at " << at << " has the picture under it as background";
        for (const _CTRL* other : onPicture)
            if (other != d) {
                EXPECT_TRUE(d->right < other->left || other->right < d->left || d->bottom < other->top ||
                            other->bottom < d->top)
                    << at << " overlaps " << other->left << "," << other->top;
            }
    }
    const _CTRL* resources = ResourcePanelDialog;
    const _CTRL* leaderboard = LeaderboardDialog;
    ASSERT_NE(resources, nullptr);
    ASSERT_NE(leaderboard, nullptr) << "the console frame builds the leaderboard";
    for (const _CTRL* d : onPicture) {
        EXPECT_TRUE(resources->bottom < d->top) << "the resource panel lies over the map";
        EXPECT_TRUE(leaderboard->bottom < d->top) << "and so does the leaderboard";
    }
    EXPECT_TRUE(leaderboard->right < resources->left) << "the leaderboard and the resource panel";
    EXPECT_LT(leaderboard->bottom, 112) << "the leaderboard ends above the text lines";
}

} // namespace
