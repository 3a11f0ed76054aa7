/*
 * Drives the drawing module against a headless host display and compares what reaches the screen
 * with an arithmetic pixel pattern and generated palettes. A typical test creates a frame, writes
 * pixels through a lock and unlock pair, moves them on with a flip, an update or the unlock
 * itself, then reads the presented picture back from the host. Surface 0 is the visible one, 1 the
 * back buffer, 2 the composition buffer and 3 a copy that stands in when the primary cannot be
 * locked. The module and the host keep process-wide state, so the fixture prepares the host before
 * each test and takes frame, display, handlers and queued messages down after it. Host switches
 * that shape creation, such as primary lockability, have to be set before the frame is made.
 */
#include "host/HostFile.h"
#include "host/HostPath.h"
#include "host/HostSystem.h"
#include "host/HostVideo.h"
#include "kavel/core/KCore.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KReg.h"
#include "kavel/graphics/KBmp.h"
#include "kavel/graphics/KDraw.h"
#include "kavel/graphics/KMsg.h"
#include "tests/support/TestHome.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using testsupport::HomeTest;

namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
int gInstance = 0; // any address serves as the program instance

// Red and blue shift with the seed but green does not, so comparisons between two ramps rely on
// red and blue. Sums wrap at 256: with seed 3, entry 254 has red 257, stored as 1. The flags byte
// 0xAA differs from both values in ExpectedFlags, so a flag passed through unchanged would show
// up.
std::vector<PALETTEENTRY> Ramp(uint32_t seed) {
    std::vector<PALETTEENTRY> palette(256);
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = PALETTEENTRY{uint8_t(i + seed), uint8_t(255 - i), uint8_t(i * 7 + seed), 0xAA};
    return palette;
}

// The value depends on the absolute screen position and wraps at 256, so a picture copied to the
// wrong place or with the wrong row length no longer matches. At 100,50 the sum is 300 + 250 =
// 550, which is stored as 38.
uint8_t Pattern(int32_t x, int32_t y) {
    return uint8_t((x * 3 + y * 5) & 0xFF);
}

// Rows are stepped by pitch rather than width, because a locked surface may have longer rows than
// the picture. One byte is written per pixel, so this fits 8-bit surfaces only. The origin x0, y0
// lets a buffer that starts at a sub-rectangle carry the values of its true screen position.
void Fill(uint8_t* pixels, int32_t pitch, int32_t width, int32_t height, int32_t x0 = 0, int32_t y0 = 0) {
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            pixels[size_t(y) * pitch + x] = Pattern(x0 + x, y0 + y);
}

// A snapshot of the screen. The pixels are palette indices in tightly packed rows, which is how
// PatternOnlyIn addresses them.
struct Presented {
    std::vector<uint8_t> pixels;
    int32_t width = 0, height = 0;
    host::PaletteColor palette[256] = {};
};

// Uses EXPECT because the fatal ASSERT macros cannot be used in a function that returns a value.
// After a failed read the test carries on with whatever the snapshot holds.
Presented ReadPresented() {
    Presented p;
    EXPECT_TRUE(host::VideoReadPresented(p.pixels, p.width, p.height, p.palette));
    return p;
}

// Left and top belong to the rectangle, right and bottom do not: {0, 0, 16, 16} covers 0 to 15
// both ways. Two rectangles sharing an edge therefore have no pixel in common.
bool InRect(int32_t x, int32_t y, const RECT& r) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Whether the presented picture holds the pattern exactly inside the
// rectangles and index 0 everywhere else.
::testing::AssertionResult PatternOnlyIn(const Presented& p, const std::vector<RECT>& rects) {
    // The size is checked first because the loops index the pixels with the constants and would
    // run past a smaller picture.
    if (p.width != kWidth || p.height != kHeight)
        return ::testing::AssertionFailure() << "size " << p.width << "x" << p.height;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            // The rectangles act as a union, so overlaps do no harm. An empty list leaves this
            // false everywhere, which turns the check into "the whole screen is index 0".
            bool inside = false;
            for (const RECT& r : rects)
                inside = inside || InRect(x, y, r);
            const uint8_t expected = inside ? Pattern(x, y) : 0;
            // Stops at the first wrong pixel in row order, so the message names the topmost,
            // leftmost mismatch and not one line per pixel.
            if (p.pixels[size_t(y) * kWidth + x] != expected)
                return ::testing::AssertionFailure() << "pixel " << x << "," << y;
        }
    return ::testing::AssertionSuccess();
}

// The ten entries at each end, 0 to 9 and 246 to 255, have flags 0; entries 10 to 245 have 5.
uint8_t ExpectedFlags(uint32_t i) {
    return (i < 10 || i >= 246) ? 0 : 5;
}

// Gives each test a host without leftovers and a home folder, reached through `home`, where
// captures and pictures are written. Tests create the frame themselves, since some need host
// switches set first and others need no display at all.
class KDrawTest : public HomeTest {
  protected:
    void SetUp() override {
        // The last argument makes setenv replace a value inherited from the shell, so these tests
        // do not open a real window on a machine that sets the variable.
        setenv("KORVANTIS_VIDEO", "headless", 1);
        host::VideoResetBackend();
        host::ClearMessageQueue();
    }
    void TearDown() override {
        // The handle is fetched before KDrawDestroy because it is still needed afterwards: the
        // module lets go of its objects first, then the window is destroyed here. It is 0 when a
        // test made no frame or its frame has already gone.
        const host::WindowHandle frame = KDrawGetFrameWindow(nullptr);
        KDrawDestroy();
        if (frame)
            host::DestroyWindow(frame);
        host::VideoClose();
        // The class name is shared by the tests that make windows, so it is given back once the
        // window using it is gone. The handlers below are process-wide as well and would otherwise
        // answer in the next test.
        host::UnregisterWindowClass("KDrawTest");
        host::SetMessageBoxHandler(nullptr);
        host::SetLocalTimeSource(nullptr);
        host::ClearMessageQueue();
    }
    // The result of creation is checked with EXPECT because the function returns a value, so a
    // failure is recorded but the test continues with whatever handle there is. The default of 8
    // bits is what the one-byte pattern and the palette checks need.
    host::WindowHandle CreateFrame(uint32_t surfaces, uint32_t bits = 8) {
        EXPECT_EQ(
            KDrawCreateFrame(&gInstance, "KDrawTest", "Frame", nullptr, surfaces, kWidth, kHeight, bits), 1u);
        return KDrawGetFrameWindow(nullptr);
    }
    // Draws the pattern over the whole of surface 0 through the module.
    void DrawWholeScreen() {
        // A fatal assertion here leaves only this helper, not the calling test, which then
        // normally fails at its own picture comparison.
        uint8_t* pixels = nullptr;
        int32_t pitch = 0;
        ASSERT_EQ(KDrawLockSurface(0, nullptr, &pixels, &pitch, 0), 1u);
        Fill(pixels, pitch, kWidth, kHeight);
        ASSERT_EQ(KDrawUnlockSurface(0, pixels, 0, nullptr), 1u);
    }
    // Empties the queue without dispatching anything, so each call answers only for messages
    // posted since the previous one.
    bool PaintQueuedFor(host::WindowHandle window) {
        host::Message m{};
        bool found = false;
        // The loop goes on after a match on purpose: stopping early would leave paint messages
        // behind for the next call to find.
        while (host::PeekMessage(m, 0, true))
            found = found || (m.window == window && m.message == host::kWmPaint);
        return found;
    }
};

} // namespace

TEST_F(KDrawTest, CreateFrameBuildsAClearedFullScreenDisplay) {
    const host::WindowHandle frame = CreateFrame(1);
    ASSERT_NE(frame, 0u);
    EXPECT_EQ(KMsgGetMainWindow(), frame);
    // The mask limits the comparison to these two bits, so other style bits may be set without
    // failing the test.
    EXPECT_EQ(host::GetWindowStyle(frame) & (host::kWsPopup | host::kWsVisible),
              host::kWsPopup | host::kWsVisible);
    EXPECT_EQ(host::GetWindowExStyle(frame), uint32_t(host::kWsExTopmost));
    EXPECT_EQ(host::GetWindowProcedure(frame), &KMsgWindowProc);
    uint32_t display = 0, palette = 0, gdiPalette = 0;
    host::SurfaceId s[4] = {};
    EXPECT_EQ(KDrawGetObjects(&display, &s[0], &s[1], &s[2], &s[3], &palette, &gdiPalette), 1u);
    EXPECT_EQ(display, uint32_t(KDRAW_HOST_DISPLAY));
    EXPECT_NE(s[0], 0u);
    // The bitwise or is zero only if all three identifiers are zero, so one check shows that a
    // frame asked for one surface has just surface 0.
    EXPECT_EQ(s[1] | s[2] | s[3], 0u);
    EXPECT_NE(palette, 0u);
    EXPECT_NE(gdiPalette, 0u);
    // Starts at a value that cannot be the answer, so a call that reports success without writing
    // the count is noticed.
    uint32_t count = 9;
    EXPECT_EQ(KDrawGetSurfaceCount(&count), 1u);
    EXPECT_EQ(count, 1u);
    int32_t w = 0, h = 0;
    uint32_t bits = 0;
    EXPECT_NE(KDrawGetScreenSize(&w, &h, &bits), 0u);
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(h, kHeight);
    EXPECT_EQ(bits, 8u);
    // Cleared to index 0 under the system palette with the flags rule.
    const Presented p = ReadPresented();
    EXPECT_TRUE(PatternOnlyIn(p, {}));
    host::PaletteColor system[256];
    host::VideoGetSystemPalette(system);
    for (uint32_t i = 0; i < 256; ++i) {
        EXPECT_EQ(p.palette[i].red, system[i].red) << i;
        EXPECT_EQ(p.palette[i].blue, system[i].blue) << i;
        EXPECT_EQ(p.palette[i].flags, ExpectedFlags(i)) << i;
    }
}

TEST_F(KDrawTest, LockedPixelsAndPaletteArePresentedExactly) {
    CreateFrame(1);
    DrawWholeScreen();
    // The picture is drawn before the palette changes. Pixels are indices, so the later palette
    // update must alter the colours shown and leave the pixel values as they are.
    const std::vector<PALETTEENTRY> colours = Ramp(3);
    ASSERT_EQ(KDrawUpdatePalette(0, 256, colours.data(), 1), 1u);
    const Presented p = ReadPresented();
    EXPECT_TRUE(PatternOnlyIn(p, {RECT{0, 0, kWidth, kHeight}}));
    for (uint32_t i = 0; i < 256; ++i) {
        EXPECT_EQ(p.palette[i].red, colours[i].peRed) << i;
        EXPECT_EQ(p.palette[i].green, colours[i].peGreen) << i;
        EXPECT_EQ(p.palette[i].blue, colours[i].peBlue) << i;
        EXPECT_EQ(p.palette[i].flags, ExpectedFlags(i)) << i; // whatever the caller passed
    }
}

// Without `all`, entries 0 and 255 keep their colours even when the requested range covers them;
// with it, the whole range is taken.
TEST_F(KDrawTest, PaletteUpdateWithoutAllKeepsEntriesZeroAndTwoFiftyFive) {
    CreateFrame(1);
    struct Case {
        uint32_t first, count, all;
        uint32_t changedFirst, changedLast; // the entries that take new colours
    };
    // For {5, 10, 0} the last changed entry is 5 + 10 - 1 = 14. For {10, 246, 0} the range reaches
    // 255, but the change stops at 254. A first entry above the last, as in 1 to 0, stands for an
    // empty range: asking for entry 0 or 255 alone succeeds and changes nothing.
    const Case cases[] = {
        {0, 256, 0, 1, 254}, {10, 246, 0, 10, 254}, {0, 256, 1, 0, 255},    {0, 1, 0, 1, 0},
        {255, 1, 0, 1, 0},   {5, 10, 0, 5, 14},     {200, 56, 1, 200, 255},
    };
    const std::vector<PALETTEENTRY> before = Ramp(0);
    const std::vector<PALETTEENTRY> after = Ramp(100);
    for (const Case& c : cases) {
        // Each case starts from the same colours. This reset passes `all`, since otherwise entries
        // 0 and 255 would keep what an earlier case left in them.
        ASSERT_EQ(KDrawUpdatePalette(0, 256, before.data(), 1), 1u);
        ASSERT_EQ(KDrawUpdatePalette(c.first, c.count, after.data(), c.all), 1u);
        host::PaletteColor shown[256];
        host::VideoGetPalette(shown);
        for (uint32_t i = 0; i < 256; ++i) {
            // In the case {200, 56, 1}, palette entry 200 takes after[0] and entry 255 takes
            // after[55]. The subtraction below is evaluated only for changed entries, so it cannot
            // wrap for an index below `first`.
            const bool changed = i >= c.changedFirst && i <= c.changedLast;
            // The caller's entries line up with the palette from `first` on.
            const PALETTEENTRY& expected = changed ? after[i - c.first] : before[i];
            EXPECT_EQ(shown[i].red, expected.peRed) << c.first << "+" << c.count << " entry " << i;
            EXPECT_EQ(shown[i].blue, expected.peBlue) << c.first << "+" << c.count << " entry " << i;
        }
    }
}

TEST_F(KDrawTest, PaletteUpdateWhileMinimisedIsStoredUntilRealized) {
    const host::WindowHandle frame = CreateFrame(1);
    const std::vector<PALETTEENTRY> colours = Ramp(50);
    host::PaletteColor shownBefore[256];
    host::VideoGetPalette(shownBefore);
    host::MinimizeWindow(frame, true);
    // Success here means that the colours were stored; the shown palette stays as it was until the
    // window is restored and the palette realized.
    EXPECT_EQ(KDrawUpdatePalette(0, 256, colours.data(), 1), 1u);
    host::PaletteColor shown[256];
    host::VideoGetPalette(shown);
    EXPECT_EQ(shown[100].red, shownBefore[100].red);
    host::MinimizeWindow(frame, false);
    EXPECT_EQ(KDrawRealizePalette(), 1u);
    host::VideoGetPalette(shown);
    EXPECT_EQ(shown[100].red, colours[100].peRed);
    // Entry 100 lies between 10 and 245, so the flags rule applied to the stored colours too.
    EXPECT_EQ(shown[100].flags, 5u);
}

TEST_F(KDrawTest, UnlockablePrimaryRedirectsLocksToTheCopy) {
    // Has to come before the frame is created, because surface 3 is made along with the frame.
    // With a lockable primary no such copy exists, as the first test of the fixture checks.
    host::VideoSetPrimaryLockable(false);
    CreateFrame(1);
    host::SurfaceId s0 = 0, s3 = 0;
    // Callers may pass null for the objects they do not want.
    KDrawGetObjects(nullptr, &s0, nullptr, nullptr, &s3, nullptr, nullptr);
    ASSERT_NE(s3, 0u);
    uint32_t count = 0;
    EXPECT_EQ(KDrawGetSurfaceCount(&count), 1u);
    EXPECT_EQ(count, 1u); // surface 3 is not counted

    // A whole-screen lock hands out surface 3; its unlock shows all of it.
    uint8_t* copy = nullptr;
    int32_t pitch = 0;
    // Surface 3 is locked directly only to learn its address. It is unlocked again before surface
    // 0 is locked, and the equal pointers then show that the lock was redirected to the same
    // memory.
    ASSERT_EQ(KDrawLockSurface(3, nullptr, &copy, &pitch, 0), 1u);
    ASSERT_EQ(KDrawUnlockSurface(3, copy, 0, nullptr), 1u);
    uint8_t* pixels = nullptr;
    ASSERT_EQ(KDrawLockSurface(0, nullptr, &pixels, &pitch, 0), 1u);
    EXPECT_EQ(pixels, copy);
    Fill(pixels, pitch, kWidth, kHeight);
    ASSERT_EQ(KDrawUnlockSurface(0, pixels, 0, nullptr), 1u);
    EXPECT_TRUE(PatternOnlyIn(ReadPresented(), {RECT{0, 0, kWidth, kHeight}}));
}

// The copy and the screen are deliberately kept different here. Pattern that is already in surface
// 3 becomes visible only where an unlock copies it, so the presented picture shows exactly which
// rectangles were transferred.
TEST_F(KDrawTest, RedirectedUnlockCopiesTheLockRectangleOrTheGivenRectangles) {
    host::VideoSetPrimaryLockable(false);
    CreateFrame(1);
    // The pattern fills surface 3 but has not reached the screen.
    auto patternInCopy = [] {
        uint8_t* copy = nullptr;
        int32_t pitch = 0;
        ASSERT_EQ(KDrawLockSurface(3, nullptr, &copy, &pitch, 0), 1u);
        Fill(copy, pitch, kWidth, kHeight);
        ASSERT_EQ(KDrawUnlockSurface(3, copy, 0, nullptr), 1u);
    };
    patternInCopy();
    EXPECT_TRUE(PatternOnlyIn(ReadPresented(), {}));

    const RECT lockRect{100, 50, 300, 90};
    uint8_t* pixels = nullptr;
    int32_t pitch = 0;
    ASSERT_EQ(KDrawLockSurface(0, &lockRect, &pixels, &pitch, 0), 1u);
    // The returned pointer is already moved to the rectangle's corner, so its first byte is
    // Pattern(100, 50) = 38 and not the 0 found at the surface's origin.
    EXPECT_EQ(pixels[0], Pattern(100, 50)); // the rectangle's corner in the copy
    // With no rectangles given, the unlock copies the one remembered from the lock, 200 by 40
    // pixels, although the whole copy holds the pattern.
    ASSERT_EQ(KDrawUnlockSurface(0, pixels, 0, nullptr), 1u);
    EXPECT_TRUE(PatternOnlyIn(ReadPresented(), {lockRect}));

    // The clear goes through the copy as well and shows it whole.
    ASSERT_EQ(KDrawClearSurface(0), 1u);
    EXPECT_TRUE(PatternOnlyIn(ReadPresented(), {}));
    patternInCopy();
    // The lock covers the whole screen but the unlock names two parts, and the named parts win.
    // They lie in opposite corners, so copying one bounding rectangle instead would be detected.
    const RECT two[2] = {{0, 0, 16, 16}, {600, 400, 640, 480}};
    ASSERT_EQ(KDrawLockSurface(0, nullptr, &pixels, &pitch, 0), 1u);
    ASSERT_EQ(KDrawUnlockSurface(0, pixels, 2, two), 1u);
    EXPECT_TRUE(PatternOnlyIn(ReadPresented(), {two[0], two[1]}));

    // Once unlocked the redirect is over: unlocking index 0 again goes to the primary.
    EXPECT_EQ(KDrawUnlockSurface(0, pixels, 0, nullptr), 1u);
    // The copy still holds the pattern everywhere. If the redirect were still in force, this
    // second unlock would have brought more than the two rectangles to the screen.
    EXPECT_TRUE(PatternOnlyIn(ReadPresented(), {two[0], two[1]}));
}

TEST_F(KDrawTest, LostSurfaceIsRestoredAndTheFrameRepaints) {
    const host::WindowHandle frame = CreateFrame(2);
    // Creating the frame may queue messages of its own. They are dropped so that a paint message
    // found later can only come from the lost surface.
    host::ClearMessageQueue();
    host::VideoInjectSurfaceLost(1);
    uint8_t* pixels = nullptr;
    int32_t pitch = 0;
    // The loss is handled inside the call: the caller sees a successful lock with a usable
    // pointer, and the queued paint asks for the picture to be drawn again, since restoring a
    // surface does not bring its contents back.
    ASSERT_EQ(KDrawLockSurface(0, nullptr, &pixels, &pitch, 0), 1u);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pitch, kWidth);
    KDrawUnlockSurface(0, pixels, 0, nullptr);
    EXPECT_TRUE(PaintQueuedFor(frame));

    // The back buffer went with the primary and comes back with it.
    host::VideoInjectSurfaceLost(1);
    ASSERT_EQ(KDrawFlip(), 1u);
    EXPECT_TRUE(PaintQueuedFor(frame));
    ASSERT_EQ(KDrawLockSurface(1, nullptr, &pixels, &pitch, 0), 1u);
    KDrawUnlockSurface(1, pixels, 0, nullptr);
    // The lock of the back buffer succeeds without another paint request, so the flip had already
    // restored it and no second recovery took place.
    EXPECT_FALSE(PaintQueuedFor(frame));
}

TEST_F(KDrawTest, StillDrawingIsRetried) {
    const host::WindowHandle frame = CreateFrame(2);
    host::ClearMessageQueue();
    // The busy answer is given three times here and twice before the flip. Both calls have to get
    // past it by themselves, and no paint may follow, because a busy surface has lost nothing.
    host::VideoInjectStillDrawing(3);
    uint8_t* pixels = nullptr;
    int32_t pitch = 0;
    ASSERT_EQ(KDrawLockSurface(0, nullptr, &pixels, &pitch, 0), 1u);
    KDrawUnlockSurface(0, pixels, 0, nullptr);
    host::VideoInjectStillDrawing(2);
    EXPECT_EQ(KDrawFlip(), 1u);
    EXPECT_FALSE(PaintQueuedFor(frame));
}

TEST_F(KDrawTest, FlipShowsTheBackBuffer) {
    CreateFrame(2);
    uint32_t count = 0;
    KDrawGetSurfaceCount(&count);
    EXPECT_EQ(count, 2u);
    uint8_t* pixels = nullptr;
    int32_t pitch = 0;
    ASSERT_EQ(KDrawLockSurface(1, nullptr, &pixels, &pitch, 0), 1u);
    Fill(pixels, pitch, kWidth, kHeight);
    ASSERT_EQ(KDrawUnlockSurface(1, pixels, 0, nullptr), 1u);
    // Drawing into the back buffer must not show before the flip.
    EXPECT_TRUE(PatternOnlyIn(ReadPresented(), {}));
    ASSERT_EQ(KDrawFlip(), 1u);
    EXPECT_TRUE(PatternOnlyIn(ReadPresented(), {RECT{0, 0, kWidth, kHeight}}));
    // The visible surface already is the system's: nothing to do.
    EXPECT_EQ(KDrawSelectGdiSurface(1, 1), 1u);
    EXPECT_TRUE(PatternOnlyIn(ReadPresented(), {RECT{0, 0, kWidth, kHeight}}));
    // Making the other one visible copies the picture first, so it stays.
    EXPECT_EQ(KDrawSelectGdiSurface(0, 1), 1u);
    // After the flip the other surface holds the old cleared picture. Switching to it without
    // copying first would turn the screen blank, so the unchanged pattern proves the copy.
    EXPECT_TRUE(PatternOnlyIn(ReadPresented(), {RECT{0, 0, kWidth, kHeight}}));
}

TEST_F(KDrawTest, FlipOfSurfacesTheDisplayDoesNotKnowFails) {
    host::RegisterWindowClass("KDrawTest", KMsgWindowProc);
    const host::WindowHandle window =
        host::CreateWindowOfClass("KDrawTest", "Adopted", host::kWsVisible, 0, 0, 0, kWidth, kHeight);
    // The two surface numbers are made up and no display has been opened, so the flip has objects
    // to work with but the host cannot honour them. The module takes them over here without being
    // asked whether they exist.
    KDrawSetObjects(window, KDRAW_HOST_DISPLAY, 0x7001, 0x7002, 0, 0, 0, 0);
    EXPECT_EQ(KDrawFlip(), 0u);
    // Detaches the window before it is destroyed, so the module is not left holding a dead handle
    // that TearDown would pick up.
    KDrawSetObjects(0, 0, 0, 0, 0, 0, 0, 0);
    host::DestroyWindow(window);
}

TEST_F(KDrawTest, UpdateScreenPresentsTheCompositionBuffer) {
    const host::WindowHandle frame = CreateFrame(3);
    uint32_t count = 0;
    KDrawGetSurfaceCount(&count);
    EXPECT_EQ(count, 3u);
    uint8_t* pixels = nullptr;
    int32_t pitch = 0;
    ASSERT_EQ(KDrawLockSurface(2, nullptr, &pixels, &pitch, 0), 1u);
    Fill(pixels, pitch, kWidth, kHeight);
    ASSERT_EQ(KDrawUnlockSurface(2, pixels, 0, nullptr), 1u);
    EXPECT_TRUE(PatternOnlyIn(ReadPresented(), {}));
    // While the frame is minimised the update reports 0 and the composition buffer stays unseen;
    // the same call works once the window is restored.
    host::MinimizeWindow(frame, true);
    EXPECT_EQ(KDrawUpdateScreen(nullptr), 0u);
    EXPECT_TRUE(PatternOnlyIn(ReadPresented(), {}));
    host::MinimizeWindow(frame, false);
    const RECT part{0, 0, 10, 10};
    EXPECT_EQ(KDrawUpdateScreen(&part), 1u); // the whole picture, whatever the rectangle
    EXPECT_TRUE(PatternOnlyIn(ReadPresented(), {RECT{0, 0, kWidth, kHeight}}));
}

TEST_F(KDrawTest, BadIndicesAndRectanglesAreRefused) {
    CreateFrame(1);
    // Valid indices run from 0 to 3, so these are the nearest values outside on either side.
    for (const int32_t index : {4, -1}) {
        // A non-null start value, never dereferenced, shows that a refused lock actively sets the
        // pointer to null. The last error is likewise zeroed before each call, so the 87 read
        // afterwards belongs to that call.
        uint8_t* pixels = reinterpret_cast<uint8_t*>(&gInstance);
        KErrSetLastError(0);
        EXPECT_EQ(KDrawLockSurface(index, nullptr, &pixels, nullptr, 0), 0u);
        EXPECT_EQ(KErrGetLastError(), 87u);
        EXPECT_EQ(pixels, nullptr);
        KErrSetLastError(0);
        EXPECT_EQ(KDrawUnlockSurface(index, nullptr, 0, nullptr), 0u);
        EXPECT_EQ(KErrGetLastError(), 87u);
        KErrSetLastError(0);
        EXPECT_EQ(KDrawClearSurface(index), 0u);
        EXPECT_EQ(KErrGetLastError(), 87u);
    }
    KErrSetLastError(0);
    EXPECT_EQ(KDrawLockSurface(0, nullptr, nullptr, nullptr, 0), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);
    // Rectangles reaching outside the display are refused, never handed out.
    const RECT outside[] = {{-1, 0, 10, 10}, {0, -1, 10, 10}, {600, 0, 641, 10},       {0, 470, 10, 481},
                            {20, 0, 10, 10}, {0, 20, 10, 10}, {2000, 2000, 2001, 2001}};
    // Since right and bottom are exclusive, 640 and 480 are the largest values allowed, and 641
    // and 481 are one too many. The list also holds rectangles with left beyond right or top
    // beyond bottom, and one entirely off the screen. The pitch starts at 7 to show that it is
    // cleared on refusal.
    for (const RECT& r : outside) {
        uint8_t* pixels = nullptr;
        int32_t pitch = 7;
        KErrSetLastError(0);
        EXPECT_EQ(KDrawLockSurface(0, &r, &pixels, &pitch, 0), 0u) << r.left << "," << r.top;
        EXPECT_EQ(KErrGetLastError(), 87u);
        EXPECT_EQ(pixels, nullptr);
        EXPECT_EQ(pitch, 0);
    }
    // An index without a surface is no argument error.
    uint8_t* pixels = nullptr;
    KErrSetLastError(0);
    // Index 2 is within 0 to 3, but this frame has one surface. The lock fails, yet the last error
    // stays 0, which lets a caller tell an absent surface from a bad index.
    EXPECT_EQ(KDrawLockSurface(2, nullptr, &pixels, nullptr, 0), 0u);
    EXPECT_EQ(KErrGetLastError(), 0u);
    const std::vector<PALETTEENTRY> colours = Ramp(1);
    KErrSetLastError(0);
    // Entry 1 plus 256 entries would end at 257, one past the palette.
    EXPECT_EQ(KDrawUpdatePalette(1, 256, colours.data(), 1), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);
    KErrSetLastError(0);
    EXPECT_EQ(KDrawUpdatePalette(0, 1, nullptr, 1), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);
    KErrSetLastError(0);
    // In 32 bits 0xFFFFFFFF + 2 wraps to 1, which a plain check of first + count against 256 would
    // accept.
    EXPECT_EQ(KDrawUpdatePalette(0xFFFFFFFF, 2, colours.data(), 1), 0u); // no wrap-around
    EXPECT_EQ(KErrGetLastError(), 87u);
    EXPECT_EQ(KDrawGetSurfaceCount(nullptr), 0u);
}

TEST_F(KDrawTest, CreateFrameChecksItsArguments) {
    struct Case {
        void* instance;
        const char* className;
        const char* title;
        uint32_t surfaces;
    };
    // One to three surfaces can be requested, so 0 and 4 are the nearest refused counts. Each row
    // spoils a single argument, which ties the refusal to that argument.
    const Case cases[] = {{&gInstance, "KDrawTest", "Frame", 0}, {&gInstance, "KDrawTest", "Frame", 4},
                          {&gInstance, nullptr, "Frame", 1},     {&gInstance, "", "Frame", 1},
                          {&gInstance, "KDrawTest", nullptr, 1}, {nullptr, "KDrawTest", "Frame", 1}};
    for (const Case& c : cases) {
        KErrSetLastError(0);
        EXPECT_EQ(KDrawCreateFrame(c.instance, c.className, c.title, nullptr, c.surfaces, kWidth, kHeight, 8),
                  0u);
        EXPECT_EQ(KErrGetLastError(), 87u);
        // A refused call must leave no frame behind, otherwise the next row would run against a
        // different state.
        EXPECT_EQ(KDrawGetFrameWindow(nullptr), 0u);
    }
}

TEST_F(KDrawTest, WithoutADisplayEveryDrawingCallFails) {
    uint8_t* pixels = nullptr;
    const std::vector<PALETTEENTRY> colours = Ramp(1);
    EXPECT_EQ(KDrawLockSurface(0, nullptr, &pixels, nullptr, 0), 0u);
    EXPECT_EQ(KDrawUnlockSurface(0, nullptr, 0, nullptr), 0u);
    EXPECT_EQ(KDrawUpdatePalette(0, 256, colours.data(), 1), 0u);
    EXPECT_EQ(KDrawRealizePalette(), 0u);
    EXPECT_EQ(KDrawFlip(), 0u);
    EXPECT_EQ(KDrawSelectGdiSurface(1, 1), 0u);
    EXPECT_EQ(KDrawUpdateScreen(nullptr), 0u);
    EXPECT_EQ(KDrawWaitForVerticalBlank(), 0u);
    EXPECT_EQ(KDrawCaptureScreen("none.pcx"), 0u);
    EXPECT_EQ(KDrawPostClose(), 0u);
    EXPECT_EQ(KDrawGetObjects(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0u);
    uint32_t count = 5;
    EXPECT_EQ(KDrawGetSurfaceCount(&count), 0u);
    // The count is set to 0 even though the call reports failure, so a caller that ignores the
    // result does not go on with a stale number.
    EXPECT_EQ(count, 0u);
    // The desktop's size.
    int32_t w = 0, h = 0, wantedW = 0, wantedH = 0;
    uint32_t bits = 0, wantedBits = 0;
    host::VideoGetDesktopMode(wantedW, wantedH, wantedBits);
    EXPECT_NE(KDrawGetScreenSize(&w, &h, &bits), 0u);
    EXPECT_EQ(w, wantedW);
    EXPECT_EQ(h, wantedH);
    EXPECT_EQ(bits, wantedBits);
    // With no place to write any value the call returns 0, although the same question succeeded
    // just above.
    EXPECT_EQ(KDrawGetScreenSize(nullptr, nullptr, nullptr), 0u);
    EXPECT_FALSE(host::IsFolder(home.File("Screenshots")));
}

TEST_F(KDrawTest, AdoptedObjectsStayTheApplications) {
    host::RegisterWindowClass("KDrawTest", KMsgWindowProc);
    const host::WindowHandle window =
        host::CreateWindowOfClass("KDrawTest", "Adopted", host::kWsVisible, 0, 0, 0, kWidth, kHeight);
    // The test opens the display and creates the surfaces itself, so they belong to it. That
    // ownership is what the checks after KDrawDestroy rely on.
    ASSERT_TRUE(host::VideoOpen(window, kWidth, kHeight, 8, false));
    const host::SurfaceId primary = host::VideoCreatePrimary(false, nullptr);
    const host::SurfaceId copy = host::VideoCreateSystemSurface(kWidth, kHeight);
    // The copy is handed over in the place of surface 3, which is why the count below is still 1.
    // The last argument is 0, so the module has to supply the GDI palette itself.
    EXPECT_EQ(KDrawSetObjects(window, KDRAW_HOST_DISPLAY, primary, 0, 0, copy, KDRAW_HOST_PALETTE, 0), 1u);
    EXPECT_EQ(KMsgGetMainWindow(), window);
    EXPECT_EQ(KDrawGetFrameWindow(nullptr), window);
    uint32_t gdiPalette = 0;
    KDrawGetObjects(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &gdiPalette);
    EXPECT_NE(gdiPalette, 0u); // made from the display palette
    uint32_t count = 0;
    EXPECT_EQ(KDrawGetSurfaceCount(&count), 1u);
    EXPECT_EQ(count, 1u);
    DrawWholeScreen();
    EXPECT_TRUE(PatternOnlyIn(ReadPresented(), {RECT{0, 0, kWidth, kHeight}}));

    // Destroying lets go of the objects without releasing them.
    EXPECT_EQ(KDrawDestroy(), 1u);
    EXPECT_TRUE(host::VideoIsOpen());
    EXPECT_TRUE(host::VideoSurfaceExists(primary));
    EXPECT_TRUE(host::VideoSurfaceExists(copy));
    EXPECT_EQ(KMsgGetMainWindow(), 0u);
    uint8_t* pixels = nullptr;
    EXPECT_EQ(KDrawLockSurface(0, nullptr, &pixels, nullptr, 0), 0u);

    // Adopt again, then detach with zeros.
    KDrawSetObjects(window, KDRAW_HOST_DISPLAY, primary, 0, 0, 0, KDRAW_HOST_PALETTE, 0);
    // This time no copy was handed over, so the lock works on the primary surface alone.
    EXPECT_EQ(KDrawLockSurface(0, nullptr, &pixels, nullptr, 0), 1u);
    KDrawUnlockSurface(0, pixels, 0, nullptr);
    KDrawSetObjects(0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(KDrawLockSurface(0, nullptr, &pixels, nullptr, 0), 0u);
    // Detaching with zeros, like KDrawDestroy, leaves the adopted surface alive in the host.
    EXPECT_TRUE(host::VideoSurfaceExists(primary));
    host::DestroyWindow(window);
}

TEST_F(KDrawTest, CaptureWritesAPictureThatLoadsBackIdentical) {
    CreateFrame(1);
    DrawWholeScreen();
    const std::vector<PALETTEENTRY> colours = Ramp(9);
    KDrawUpdatePalette(0, 256, colours.data(), 1);
    ASSERT_EQ(KDrawCaptureScreen("shot.pcx"), 1u);
    EXPECT_STREQ(KDrawGetCaptureName(), "shot.pcx");
    const std::string file = home.Read("shot.pcx");
    // Sized for one byte per pixel. The size is also passed to the decoder, together with room for
    // 256 palette entries.
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight);
    std::vector<PALETTEENTRY> palette(256);
    uint32_t w = 0, h = 0, bits = 0;
    ASSERT_NE(KBmpDecodeImage(KBMP_FORMAT_AUTO, file.data(), uint32_t(file.size()), palette.data(),
                              pixels.data(), uint32_t(pixels.size()), &w, &h, &bits),
              0u);
    EXPECT_EQ(w, uint32_t(kWidth));
    EXPECT_EQ(h, uint32_t(kHeight));
    EXPECT_EQ(bits, 8u);
    std::vector<uint8_t> shown;
    int32_t sw = 0, sh = 0;
    host::PaletteColor shownPalette[256];
    host::VideoReadPresented(shown, sw, sh, shownPalette);
    // The file is compared with what the host presents, not with the pattern, so the check covers
    // the way from screen to file and back.
    EXPECT_EQ(pixels, shown);
    for (uint32_t i = 0; i < 256; ++i) {
        EXPECT_EQ(palette[i].peRed, colours[i].peRed) << i;
        EXPECT_EQ(palette[i].peGreen, colours[i].peGreen) << i;
        EXPECT_EQ(palette[i].peBlue, colours[i].peBlue) << i;
    }
}

TEST_F(KDrawTest, CaptureWithoutANameTakesTheLocalTime) {
    // The name is built from year, month, day, hour, minute and second: 2026, 12, 18, 19, 30 and 7
    // padded to 07 give 20261218_193007. The 5 in third place is not part of it. The clock stands
    // still, so all captures in this test fall in the same second and need a suffix from the
    // second one on.
    host::SetLocalTimeSource([] { return host::LocalTime{2026, 12, 5, 18, 19, 30, 7, 0}; });
    const host::WindowHandle frame = CreateFrame(1);
    DrawWholeScreen();
    ASSERT_EQ(KDrawCaptureScreen(nullptr), 1u);
    EXPECT_STREQ(KDrawGetCaptureName(), "Screenshots\\SCR_20261218_193007.pcx");
    EXPECT_TRUE(host::IsFile(home.File("Screenshots/SCR_20261218_193007.pcx")));
    ASSERT_EQ(KDrawCaptureScreen(""), 1u); // a second one within the second is kept beside it
    EXPECT_STREQ(KDrawGetCaptureName(), "Screenshots\\SCR_20261218_193007_2.pcx");
    // The print-screen key takes one too, when it comes up.
    host::SetFocus(frame);
    host::DeliverKey(host::kVkSnapshot, true, false);
    host::DeliverKey(host::kVkSnapshot, false, false);
    host::Message m{};
    // The key events wait in the queue, and the capture is taken when they are dispatched to the
    // frame's window procedure. Without this loop the name would still end in _2.
    while (host::PeekMessage(m, 0, true))
        host::DispatchMessage(m);
    host::SetFocus(0);
    // Pressing and releasing the key add exactly one picture. A capture on each of the two events
    // would have ended at _4.
    EXPECT_STREQ(KDrawGetCaptureName(), "Screenshots\\SCR_20261218_193007_3.pcx");
    EXPECT_TRUE(host::IsFile(home.File("Screenshots/SCR_20261218_193007_3.pcx")));
}

TEST_F(KDrawTest, CaptureOfASixteenBitDisplayWritesNothing) {
    CreateFrame(1, 16);
    // Starts at 9 so that the 0 below is known to be written by the call: a 16-bit frame has no
    // palette.
    uint32_t palette = 9;
    KDrawGetObjects(nullptr, nullptr, nullptr, nullptr, nullptr, &palette, nullptr);
    EXPECT_EQ(palette, 0u);
    EXPECT_EQ(KDrawCaptureScreen("deep.pcx"), 0u);
    EXPECT_EQ(KDrawCaptureScreen(nullptr), 0u);
    EXPECT_FALSE(host::IsFile(home.File("deep.pcx")));
    // The refusal comes before the folder for nameless captures is made, so nothing at all is left
    // on disk.
    EXPECT_FALSE(host::IsFolder(home.File("Screenshots")));
}

TEST_F(KDrawTest, CaptureThatCannotBeSavedFails) {
    CreateFrame(1);
    // A plain file takes the name that the path needs as a folder, so the folder cannot be created
    // and the failure has to reach the caller as 0.
    home.Write("blocked", "a file where a folder would have to be");
    EXPECT_EQ(KDrawCaptureScreen("blocked\\shot.pcx"), 0u);
}

namespace {
// The handler captures nothing, so what it sees leaves through these globals. The value 99 is no
// result the test expects from KDrawFlip, so reading 0 afterwards also proves that the handler
// ran.
uint32_t gFlipInsideBox = 99;
host::PaletteColor gPaletteInsideBox[256];
} // namespace

TEST_F(KDrawTest, MessageBoxShowsInSystemColoursAndGivesThePaletteBack) {
    CreateFrame(2);
    const std::vector<PALETTEENTRY> game = Ramp(20);
    KDrawUpdatePalette(0, 256, game.data(), 1);
    host::PaletteColor before[256];
    host::VideoGetPalette(before);
    // The system colours come from a small picture in the program folder.
    const std::vector<PALETTEENTRY> system = Ramp(77);
    // Four pixels are enough, since only the picture's palette matters here.
    const uint8_t pixel[4] = {1, 2, 3, 4};
    ASSERT_NE(KBmpSaveImage("SYSTEMPALETTE.pcx", system.data(), pixel, 2, 2, 8), 0u);
    host::SetMessageBoxHandler([](const std::string& text, const std::string& caption, uint32_t style) {
        gFlipInsideBox = KDrawFlip();
        host::VideoGetPalette(gPaletteInsideBox);
        EXPECT_EQ(text, "Really?");
        EXPECT_EQ(caption, "Question");
        EXPECT_EQ(style, uint32_t(host::kMbYesNo));
        return int32_t(host::kIdNo);
    });
    // The handler's answer comes back unchanged to the caller.
    EXPECT_EQ(KDrawMessageBox("Really?", "Question", host::kMbYesNo), host::kIdNo);
    EXPECT_EQ(gFlipInsideBox, 0u); // no flips while the box is up
    // The system picture gives entry 100 red 100 + 77 = 177, where the game's palette has 100 + 20
    // = 120, so the two cannot be confused.
    EXPECT_EQ(gPaletteInsideBox[100].red, system[100].peRed);
    EXPECT_EQ(gPaletteInsideBox[100].blue, system[100].peBlue);
    host::PaletteColor after[256];
    host::VideoGetPalette(after);
    for (uint32_t i = 0; i < 256; ++i) {
        EXPECT_EQ(after[i].red, before[i].red) << i;
        EXPECT_EQ(after[i].blue, before[i].blue) << i;
    }
    // The block on flips ends with the box; if it stayed on, the game would show no further
    // frames.
    EXPECT_EQ(KDrawFlip(), 1u);

    // Without the picture the box keeps the game's colours.
    host::DeleteFileAt(home.File("SYSTEMPALETTE.pcx"));
    KDrawMessageBox("Really?", "Question", host::kMbYesNo);
    // The handler is still installed and has overwritten the saved palette, so this reads the
    // second box: red 120 again and not the 177 of the first.
    EXPECT_EQ(gPaletteInsideBox[100].red, before[100].red);
}

TEST_F(KDrawTest, FrameAnswersPaletteMessagesAndGoesWithItsWindow) {
    const host::WindowHandle frame = CreateFrame(1);
    // The answers to palette messages depend on which window is in front, so the frame is made
    // active first.
    host::SetActiveWindow(frame);
    const std::vector<PALETTEENTRY> colours = Ramp(30);
    host::MinimizeWindow(frame, true);
    KDrawUpdatePalette(0, 256, colours.data(), 1); // stored only
    host::MinimizeWindow(frame, false);
    // The stored colours reach the screen through this message alone, without a call to
    // KDrawRealizePalette by the test.
    EXPECT_EQ(host::SendMessage(frame, host::kWmQueryNewPalette, 0, 0), 1);
    host::PaletteColor shown[256];
    host::VideoGetPalette(shown);
    EXPECT_EQ(shown[40].red, colours[40].peRed);

    // Another window's palette change brings ours back when we are in front.
    const std::vector<PALETTEENTRY> stranger = Ramp(60);
    host::PaletteColor strangerColours[256];
    for (uint32_t i = 0; i < 256; ++i)
        strangerColours[i] =
            host::PaletteColor{stranger[i].peRed, stranger[i].peGreen, stranger[i].peBlue, 0};
    // Goes straight to the host and past the module, so the screen has the stranger's colours
    // while the module still remembers its own. For entry 40 that is red 100 against 70.
    host::VideoSetPalette(0, 256, strangerColours);
    // The message carries the window that caused the change. Reacting to one's own change would
    // realize the palette again and could go round without end.
    host::SendMessage(frame, host::kWmPaletteChanged, frame, 0); // our own change: nothing
    host::VideoGetPalette(shown);
    EXPECT_EQ(shown[40].red, stranger[40].peRed);
    ASSERT_EQ(host::GetForegroundWindow(), frame);
    // The handle only has to differ from the frame's; it need not belong to a window.
    host::SendMessage(frame, host::kWmPaletteChanged, frame + 100, 0);
    host::VideoGetPalette(shown);
    EXPECT_EQ(shown[40].red, colours[40].peRed);
    // ...but not while another window is in front.
    host::VideoSetPalette(0, 256, strangerColours);
    host::SetActiveWindow(frame + 100);
    host::SendMessage(frame, host::kWmPaletteChanged, frame + 100, 0);
    host::VideoGetPalette(shown);
    EXPECT_EQ(shown[40].red, stranger[40].peRed);
    host::SetActiveWindow(0);

    // Closing the frame releases the display and ends the message loop.
    host::ClearMessageQueue();
    // Posting only queues the request. The frame still exists until the loop below dispatches the
    // message.
    EXPECT_EQ(KDrawPostClose(), 1u);
    host::Message m{};
    bool quit = false;
    while (host::PeekMessage(m, 0, true)) {
        // The quit message is noted before dispatching. It is posted while the close is being
        // handled, so the loop has to go on until the queue is empty to see it.
        quit = quit || m.message == host::kWmQuit;
        host::DispatchMessage(m);
    }
    EXPECT_TRUE(quit);
    EXPECT_FALSE(host::IsWindow(frame));
    EXPECT_EQ(KDrawGetFrameWindow(nullptr), 0u);
    EXPECT_EQ(KDrawGetObjects(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0u);
    EXPECT_FALSE(host::VideoIsOpen());
    EXPECT_EQ(KMsgGetMainWindow(), 0u);
}

namespace {
// In a child process: a frame under "Window Mode" 1 is a plain window of the
// requested size.
[[noreturn]] void CreateWindowedFrameAndExit() {
    // Must be saved before the frame is created, because the module reads this switch only once in
    // the life of the process.
    KRegSaveValue("Internal", "Window Mode", 0, 1);
    const bool made = KDrawCreateFrame(&gInstance, "KDrawTest", "Frame", nullptr, 1, 320, 240, 8) == 1;
    const host::WindowHandle frame = KDrawGetFrameWindow(nullptr);
    host::Rect r{};
    host::GetWindowRect(frame, r);
    int32_t w = 0, h = 0;
    KDrawGetScreenSize(&w, &h, nullptr);
    // Assertion failures recorded in the child would not reach the parent, so all conditions are
    // folded into the exit code. The size asked for differs from the full-screen 640 by 480, and
    // an extended style of 0 rules out the topmost full-screen window.
    const bool ok = made && host::GetWindowExStyle(frame) == 0 && r.right - r.left == 320 &&
                    r.bottom - r.top == 240 && w == 320 && h == 240;
    // Ends the process at once, without running static destructors or the fixture's TearDown.
    std::_Exit(ok ? 0 : 1);
}
} // namespace

TEST_F(KDrawTest, WindowModeGivesAWindowOfTheRequestedSize) {
    // The switch is read once per process: look at it in a fresh one (not a
    // fork, which would inherit this process's reading).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(CreateWindowedFrameAndExit(), ::testing::ExitedWithCode(0), "");
    // The style is a global flag, so it is set back for the tests that follow.
    GTEST_FLAG_SET(death_test_style, "fast");
}

TEST_F(KDrawTest, RedirectedUnlockWithACountButNoArrayCopiesTheLockRectangle) {
    host::VideoSetPrimaryLockable(false);
    CreateFrame(1);
    uint8_t* copy = nullptr;
    int32_t pitch = 0;
    ASSERT_EQ(KDrawLockSurface(3, nullptr, &copy, &pitch, 0), 1u);
    Fill(copy, pitch, kWidth, kHeight);
    KDrawUnlockSurface(3, copy, 0, nullptr);
    const RECT lockRect{8, 8, 24, 40};
    uint8_t* pixels = nullptr;
    ASSERT_EQ(KDrawLockSurface(0, &lockRect, &pixels, &pitch, 0), 1u);
    // The count says two rectangles but there is no array to read. The call treats this as no list
    // at all and falls back to the rectangle of the lock, without following the null pointer.
    ASSERT_EQ(KDrawUnlockSurface(0, pixels, 2, nullptr), 1u);
    EXPECT_TRUE(PatternOnlyIn(ReadPresented(), {lockRect}));
}

TEST_F(KDrawTest, LibraryShutdownReleasesTheDisplay) {
    CreateFrame(3);
    // Shuts down the whole library without KDrawDestroy being called first. TearDown still calls
    // it afterwards, so it has to cope with a display that is already released.
    KDestroy();
    EXPECT_FALSE(host::VideoIsOpen());
    EXPECT_EQ(KDrawGetObjects(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0u);
    int32_t w = 0;
    uint32_t bits = 0;
    // Width and depth are wanted here, and the null for the height is accepted.
    KDrawGetScreenSize(&w, nullptr, &bits);
    EXPECT_EQ(bits, 32u); // the desktop's again
}

namespace {
std::string gBoxText, gBoxCaption;
} // namespace

TEST_F(KDrawTest, DisplayThatCannotOpenIsReportedAndUndone) {
    // Records the texts for checking after the call and answers at once, since creation waits for
    // the box to be closed.
    host::SetMessageBoxHandler([](const std::string& text, const std::string& caption, uint32_t) {
        gBoxText = text;
        gBoxCaption = caption;
        return int32_t(host::kIdOk);
    });
    // A size of 0 by 0 passes the argument checks and fails only when the display is opened. The
    // failure is therefore shown in a box, under the frame's title, and the window made so far has
    // to be taken back.
    EXPECT_EQ(KDrawCreateFrame(&gInstance, "KDrawTest", "Frame", nullptr, 1, 0, 0, 8), 0u);
    EXPECT_EQ(gBoxCaption, "Frame");
    // What failed and why, as the host display says it.
    EXPECT_EQ(gBoxText,
              "The display could not be opened: the display mode 0x0 at 8 bits per pixel is not supported.");
    EXPECT_EQ(KDrawGetFrameWindow(nullptr), 0u);
    EXPECT_EQ(KMsgGetMainWindow(), 0u);
    EXPECT_EQ(KDrawGetObjects(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0u);
    EXPECT_FALSE(host::VideoIsOpen());
}
