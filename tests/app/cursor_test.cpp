// The software cursor over the install's nineteen cursor files: kinds,
// animation at 100 ms steps, edge scrolling from the window position, the
// kinds a match shows over units, the console mask bounds and drawing cut
// at the target's edge.
#include "host/HostThread.h"
#include "kavel/core/KFile.h"
#include "shell/appaddex.h"
#include "shell/cur.h"
#include "shell/window.h"
#include "tests/support/TestHome.h"
#include "tools/Datakit.h"
#include "tools/GrvBuilder.h"

#include <algorithm>

#include <gtest/gtest.h>
#include <vector>

namespace {

uint32_t gNow = 1000;
int32_t gX = 320, gY = 240, gWidth = 640, gHeight = 480;
int32_t gViewX = 0, gViewY = 0;

class CursorTest : public testsupport::HomeTest {
  protected:
    // The install's cursor files in one archive, built once for the suite.
    static void SetUpTestSuite() {
        tools::DatakitInstall install;
        std::string error;
        ASSERT_TRUE(tools::DatakitAddGraphics(install, error)) << error;
        GrvBuilder builder;
        for (const tools::DatakitFile& f : install.ArchiveFiles())
            if (f.name.rfind("cursor\\", 0) == 0)
                builder.AddFile(f.name, f.bytes);
        ASSERT_TRUE(builder.Build(Archive(), error)) << error;
    }
    static std::vector<uint8_t>& Archive() {
        static std::vector<uint8_t> bytes;
        return bytes;
    }
    void SetUp() override {
        home.Write("Korvdat.grv", std::string(Archive().begin(), Archive().end()));
        ASSERT_EQ(KFileOpenArchive(home.File("Korvdat.grv").c_str(), 2000, 0, &archive), 1u);
        host::SetTickSource([] { return gNow; });
        InitScreenLayers();
        MouseX = 320;
        MouseY = 240;
        LoadCursors();
        SetCursorPositionSource([](int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
            *x = gX, *y = gY, *w = gWidth, *h = gHeight;
        });
        CursorGameHooks cursorHooks = ShellCursorHooksInUse();
        cursorHooks.viewPosition = [](int32_t* x, int32_t* y, int32_t* maxX, int32_t* maxY) {
            *x = gViewX, *y = gViewY, *maxX = 1000, *maxY = 1000;
        };
        SetShellCursorHooks(cursorHooks);
    }
    void TearDown() override {
        FreeCursors(0);
        ResetCursorsForTesting();
        SetShellCursorHooks({});
        FreeScreenLayers();
        ResetExitCallbacksForTesting();
        host::SetTickSource(nullptr);
        KFileCloseArchive(archive);
        KFileDestroy();
    }
    HKARCHIVE archive = nullptr;
};

TEST_F(CursorTest, LoadsEveryKindAndPlacesTheHotSpotAtTheMouse) {
    for (uint32_t kind = 0; kind < kCursorKindCount; ++kind) {
        ASSERT_NE(CursorGrps[kind], nullptr) << kind;
        EXPECT_EQ(CursorGrps[kind]->frameCount, 2u) << kind;
    }
    EXPECT_EQ(CursorKind, kCursorArrow);
    EXPECT_EQ(CursorGrp, CursorGrps[kCursorArrow]);
    const FrameRef& f = CursorGrp->frames[0];
    const _SCREENLAYER& layer = ScreenLayers[kLayerCursor];
    EXPECT_EQ(layer.used, 0); // hidden until a screen shows it
    EXPECT_EQ(layer.left, f.x + 320 - kCursorHotSpot);
    EXPECT_EQ(layer.top, f.y + 240 - kCursorHotSpot);
    EXPECT_EQ(layer.width, f.width);
    SetCursorKind(kCursorBusy);
    EXPECT_EQ(CursorGrp, CursorGrps[kCursorBusy]);
    CursorMarkDirty();
    EXPECT_EQ(layer.used, 1);
    CursorFlushDirty();
    EXPECT_EQ(layer.used, 0);
}

TEST_F(CursorTest, AnimationStepsEveryHundredMilliseconds) {
    CursorFrame = 0;
    CursorNextTick = gNow;
    std::vector<uint32_t> shown;
    for (int step = 0; step < 5; ++step) {
        AnimateCursor();
        shown.push_back(CursorFrame % CursorGrp->frameCount);
        AnimateCursor(); // not due again within the same tick
        EXPECT_EQ(CursorFrame % CursorGrp->frameCount, shown.back());
        gNow += kCursorAnimationMs;
    }
    EXPECT_EQ(shown, (std::vector<uint32_t>{1, 0, 1, 0, 1}));
    // Ticks wrap: a due time past the wrap is reached by difference.
    gNow = 0xFFFFFFF0u;
    CursorNextTick = gNow;
    AnimateCursor();
    EXPECT_EQ(CursorNextTick, 0xFFFFFFF0u + kCursorAnimationMs);
}

TEST_F(CursorTest, EdgeScrollingByTheWindowsRealSize) {
    struct Case {
        int32_t x, y, viewX, viewY, width, height;
        uint32_t kind;
        int32_t dx, dy;
    };
    const Case kCases[] = {
        {0, 240, 0, 50, 640, 480, 0, 0, 0},       // at the map's left edge
        {0, 0, 50, 50, 640, 480, 18, -1, -1},     // up and left
        {0, 0, 0, 50, 640, 480, 11, 0, -1},       // up only: the view is at the left
        {639, 240, 50, 50, 640, 480, 13, 1, 0},   // right
        {639, 479, 50, 50, 640, 480, 14, 1, 1},   // down and right
        {320, 479, 50, 50, 640, 480, 15, 0, 1},   // down
        {639, 240, 50, 50, 1024, 768, 0, 0, 0},   // a larger fallback screen: not its edge
        {1023, 767, 50, 50, 1024, 768, 14, 1, 1}, // its real corner
        {320, 240, 50, 50, 640, 480, 0, 0, 0},    // the middle
    };
    for (const Case& c : kCases) {
        gX = c.x, gY = c.y, gViewX = c.viewX, gViewY = c.viewY, gWidth = c.width, gHeight = c.height;
        int32_t dx = 9, dy = 9;
        EXPECT_EQ(GetEdgeScroll(&dx, &dy), c.kind) << c.x << "," << c.y;
        EXPECT_EQ(dx, c.dx) << c.x << "," << c.y;
        EXPECT_EQ(dy, c.dy) << c.x << "," << c.y;
    }
    // Waiting for the mouse to move: no scrolling while it stays put.
    gX = 0, gY = 0, gViewX = gViewY = 50, gWidth = 640, gHeight = 480;
    int32_t dx = 0, dy = 0;
    GetEdgeScroll(&dx, &dy);
    EdgeScrollWait = 1;
    EXPECT_EQ(GetEdgeScroll(&dx, &dy), 0u);
    gX = 1;
    EXPECT_EQ(GetEdgeScroll(&dx, &dy), 18u);
    EXPECT_EQ(EdgeScrollWait, 0u);
}

TEST_F(CursorTest, KindsOverUnitsWhileTargetingAndInReplays) {
    static int32_t owner = -1;
    static bool targeting = false, replay = false;
    CursorGameHooks cursorHooks = ShellCursorHooksInUse();
    cursorHooks.mapViewRect = [](int32_t r[4]) {
        r[0] = 0, r[1] = 0, r[2] = 640, r[3] = 400;
        return true;
    };
    cursorHooks.ownerOfUnitAt = [](int32_t, int32_t) { return owner; };
    cursorHooks.orderTargeting = [] { return targeting; };
    cursorHooks.isEnemyOwner = [](uint8_t o) { return !replay && o == 3; };
    SetShellCursorHooks(cursorHooks);
    ConsoleMaskTop = ConsoleMaskBottom = 480;
    struct Case {
        int32_t owner;
        bool targeting, replay;
        uint32_t kind;
    };
    const Case kCases[] = {
        {-1, false, false, 0}, {11, false, false, 8}, {3, false, false, 7}, {0, false, false, 6},
        {3, false, true, 6},   {-1, true, false, 5},  {11, true, false, 2}, {3, true, false, 3},
        {0, true, false, 4},   {3, true, true, 4},
    };
    MouseX = 100, MouseY = 100;
    for (const Case& c : kCases) {
        owner = c.owner, targeting = c.targeting, replay = c.replay;
        EXPECT_EQ(GetGameCursorKind(), c.kind) << c.owner << " " << c.targeting << " " << c.replay;
    }
    MouseY = 420; // below the map view
    EXPECT_EQ(GetGameCursorKind(), 0u);
}

TEST_F(CursorTest, ConsoleMaskBoundsAndPointsOnThem) {
    // Rows 0-1 empty, rows 2-3 partly opaque, row 4 on fully opaque.
    std::vector<uint8_t> pixels(8 * 6, 0);
    pixels[2 * 8 + 3] = 5;
    pixels[3 * 8 + 0] = 5;
    for (int y = 4; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            pixels[y * 8 + x] = 7;
    _GDSBITMAP picture = {8, 6, pixels.data()};
    SetConsoleMaskBounds(&picture);
    EXPECT_EQ(ConsoleMaskTop, 2);
    EXPECT_EQ(ConsoleMaskBottom, 4);
    EXPECT_FALSE(PointOnConsole(1, 3));
    EXPECT_TRUE(PointOnConsole(4, 0)); // exactly on the bottom bound
    std::vector<uint8_t> empty(8 * 3, 0);
    _GDSBITMAP none = {8, 3, empty.data()};
    SetConsoleMaskBounds(&none);
    EXPECT_EQ(ConsoleMaskTop, 3);
    EXPECT_EQ(ConsoleMaskBottom, 3);
}

TEST_F(CursorTest, AFramePastTheRightEdgeIsDrawnCut) {
    std::vector<uint8_t> pixels(40 * 30, 0);
    _GDSBITMAP target = {40, 30, pixels.data()};
    const FrameRef& f = CursorGrp->frames[0];
    // The frame's left at x 30 of the 40-pixel target: 10 columns fit.
    MouseX = 30 - f.x + kCursorHotSpot;
    MouseY = 5 - f.y + kCursorHotSpot;
    CursorFrame = 0;
    CursorRedraw();
    CursorMarkDirty();
    DrawCursorInto(0, 0, &target);
    int32_t drawnRight = -1;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            if (pixels[y * 40 + x])
                drawnRight = std::max(drawnRight, x);
    EXPECT_GE(drawnRight, 30);
    EXPECT_LE(drawnRight, 39);
    EXPECT_EQ(pixels[5 * 40 + 30], 112); // the outline's first column, the darkest shared grey
}

} // namespace
