// Video playback of movies made by our own writer, through the headless
// display and into callers' buffers: frames exact, placement, doubling,
// palette ranges, pacing, looping, the end, volume, the blend table, and
// destinations smaller than the movie.
#include "host/HostFile.h"
#include "host/HostSound.h"
#include "host/HostThread.h"
#include "host/HostVideo.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KFile.h"
#include "kavel/core/KReg.h"
#include "kavel/graphics/KDraw.h"
#include "kavel/graphics/KVid.h"
#include "tests/support/TestHome.h"
#include "tools/Datakit.h"
#include "tools/GrvBuilder.h"
#include "tools/SmkWriter.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Only the address is used: OpenDisplay passes it as the instance argument of KDrawCreateFrame.
int gInstance = 0;
// The clock the movies run by, in milliseconds. It moves only when a test adds to it, and no test
// sets it back, so time never runs backwards from one test to the next.
uint32_t gNow = 10000;

// A copy of a picture in memory. Rows are pitch bytes apart, so pixel (x, y) is at y * pitch + x,
// and the pitch need not equal the width.
struct Screen {
    std::vector<uint8_t> pixels;
    int32_t pitch = 0;
};

// Gives each test the headless display backend and the hand-moved clock. The display itself is
// opened by the tests that need one, so those playing into a buffer run without a window.
class KVidTest : public testsupport::HomeTest {
  protected:
    void SetUp() override {
        // The variable is set before the reset, so that a backend chosen afterwards finds it.
        setenv("KORVANTIS_VIDEO", "headless", 1);
        host::VideoResetBackend();
        host::SetTickSource([] { return gNow; });
    }
    void TearDown() override {
        KVidDestroy();
        KFileDestroy();
        // The window handle has to be fetched while KDraw still knows it, and the window is
        // destroyed only after KDrawDestroy. It is null when the test opened no display or closed
        // it itself.
        const host::WindowHandle frame = KDrawGetFrameWindow(nullptr);
        KDrawDestroy();
        if (frame)
            host::DestroyWindow(frame);
        host::VideoClose();
        // The class name is the one OpenDisplay hands to KDrawCreateFrame, which the next test
        // uses again.
        host::UnregisterWindowClass("KVidTest");
        host::SetTickSource(nullptr);
    }
    // A failed ASSERT leaves only this helper, not the test that called it.
    void OpenDisplay(int32_t width = 640, int32_t height = 480) {
        ASSERT_EQ(KDrawCreateFrame(&gInstance, "KVidTest", "Video", nullptr, 1, width, height, 8), 1u);
    }
    Screen ReadScreen() {
        Screen s;
        uint8_t* pixels = nullptr;
        int32_t w = 0, h = 0;
        KDrawGetScreenSize(&w, &h, nullptr);
        EXPECT_EQ(KDrawLockSurface(0, nullptr, &pixels, &s.pitch, 0), 1u);
        // The pixels are copied while the surface is locked, because the pointer is good only
        // until the unlock. The copy is pitch times height bytes, so any padding at the row ends
        // comes along.
        s.pixels.assign(pixels, pixels + size_t(s.pitch) * size_t(h));
        KDrawUnlockSurface(0, pixels, 0, nullptr);
        return s;
    }
    // Writes the movie as a loose file of the program folder.
    std::string WriteLoose(const tools::SmkMovie& m, const std::string& name) {
        // The name is returned so that the call can stand directly as the argument of
        // KVidPlayBegin.
        const std::vector<uint8_t> bytes = tools::WriteSmk(m);
        home.Write(name, std::string(bytes.begin(), bytes.end()));
        return name;
    }
    static bool PictureAt(const Screen& s, const tools::SmkFrame& f, int32_t width, int32_t height,
                          int32_t x0, int32_t y0) {
        // The screen is indexed by its pitch and the frame by its width, since frame rows are
        // packed without gaps. With a pitch of 100 and the corner at (10, 20), the frame's first
        // pixel is compared with byte 20 * 100 + 10 = 2010.
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                if (s.pixels[size_t(y0 + y) * size_t(s.pitch) + size_t(x0 + x)] !=
                    f.pixels[size_t(y * width + x)])
                    return false;
        return true;
    }
};

// A movie whose upper palette half is one colour (entries 129 to 254 alike).
tools::SmkMovie LowerHalfMovie() {
    tools::SmkMovie m = tools::MakeShapesMovie(32, 16, 2, 100, false);
    // Only frame 0 gets the single colour. It is the one frame the palette test shows.
    for (uint32_t c = 128; c < 256; ++c)
        m.frames[0].palette[c] = {200, 4, 8};
    return m;
}

} // namespace

TEST_F(KVidTest, PlaysALooseMovieFrameByFrameCentred) {
    OpenDisplay();
    const tools::SmkMovie m = tools::MakeShapesMovie(64, 48, 6, 100, false);
    HKVIDEO v = nullptr;
    ASSERT_EQ(KVidPlayBegin(WriteLoose(m, "intro.smk").c_str(), nullptr, nullptr, nullptr, nullptr, 0, &v),
              1u);
    // Neither a target nor a placement was asked for, and flags of 0 come out as a centred movie
    // on the display.
    EXPECT_EQ(KVidGetEffectiveFlags(v), uint32_t(KVID_TO_DISPLAY | KVID_CENTRED));
    for (size_t i = 0; i < m.frames.size(); ++i) {
        uint32_t shown = 0;
        // The 1 shows the next frame whether or not it is due. The clock stands still in this
        // test, yet each call must show a frame.
        const uint32_t goesOn = KVidPlayContinueSingle(v, 1, &shown);
        EXPECT_EQ(shown, 1u);
        // The call that shows the last frame is also the one that returns 0, so a caller must not
        // take 0 to mean that nothing was drawn.
        EXPECT_EQ(goesOn, i + 1 < m.frames.size() ? 1u : 0u) << i;
        // The left edge is (640 - 64) / 2 = 288. The top stays at row 0, because plain centring
        // works across the width only.
        EXPECT_TRUE(PictureAt(ReadScreen(), m.frames[i], 64, 48, (640 - 64) / 2, 0)) << i;
        host::PaletteColor palette[256];
        host::VideoGetPalette(palette);
        // The movie changes its palette at frame 3: frames 0 to 2 show the colours stored with
        // frame 0, the later ones those stored with frame 3.
        const tools::SmkColor& c = m.frames[i < 3 ? 0 : 3].palette[77];
        EXPECT_EQ(palette[77].red, c.red) << i;
        EXPECT_EQ(palette[77].green, c.green) << i;
        EXPECT_EQ(palette[255].red, 255); // entry 255 stays white
    }
    // Ended and closed: the handle is no video now.
    EXPECT_EQ(KVidPlayContinueSingle(v, 1, nullptr), 0u);
    EXPECT_EQ(KVidPlayEnd(v), 0u);
    EXPECT_EQ(KVidPlayEnd(nullptr), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);
}

TEST_F(KVidTest, PlaysFromAnArchiveIntoACallersBuffer) {
    const tools::SmkMovie m = tools::MakeShapesMovie(32, 32, 4, 100, true);
    GrvBuilder builder;
    GrvFileOptions compressed;
    compressed.implode = true; // a compressed movie plays too
    builder.AddFile("smk\\portrait.smk", tools::WriteSmk(m), compressed);
    std::string error;
    ASSERT_TRUE(builder.WriteToFile(home.File("Korvdat.grv"), error)) << error;
    HKARCHIVE archive = nullptr;
    ASSERT_EQ(KFileOpenArchive("Korvdat.grv", 2000, 0, &archive), 1u);
    // The fill value marks the bytes that playback has not touched.
    std::vector<uint8_t> buffer(100 * 60, 0xEE);
    const KVIDSIZE size{100, 60};
    // The right and bottom edges are exclusive: 42 - 10 and 52 - 20 give exactly the movie's 32 by
    // 32.
    const RECT rect{10, 20, 42, 52};
    HKVIDEO v = nullptr;
    ASSERT_EQ(KVidPlayBegin("smk\\portrait.smk", buffer.data(), &rect, &size, nullptr, KVID_TO_BUFFER, &v),
              1u);
    uint32_t w = 0, h = 0, bits = 0;
    EXPECT_EQ(KVidGetSize(v, &w, &h, &bits), 1u);
    EXPECT_EQ(w, 32u);
    EXPECT_EQ(h, 32u);
    EXPECT_EQ(bits, 8u);
    // Asking for none of the three values is an error, although the handle is good.
    EXPECT_EQ(KVidGetSize(v, nullptr, nullptr, nullptr), 0u);
    for (size_t i = 0; i < m.frames.size(); ++i) {
        KVidPlayContinueSingle(v, 1, nullptr);
        // Wrapping the buffer as a Screen lets PictureAt check it. The pitch is the width given in
        // the size, 100.
        const Screen s{buffer, 100};
        EXPECT_TRUE(PictureAt(s, m.frames[i], 32, 32, 10, 20)) << i;
        // Byte 19 * 100 + 10 lies just above the picture's top left corner, and byte 20 * 100 + 42
        // just right of its first row.
        EXPECT_EQ(buffer[size_t(19 * 100 + 10)], 0xEE); // nothing outside the rectangle
        EXPECT_EQ(buffer[size_t(20 * 100 + 42)], 0xEE);
    }
    // No KVidPlayEnd is needed first, because showing the last frame in the loop has already ended
    // the video.
    KFileCloseArchive(archive);
}

TEST_F(KVidTest, DestinationsSmallerThanTheMovieAreClipped) {
    const tools::SmkMovie m = tools::MakeShapesMovie(64, 48, 2, 100, false);
    const std::vector<uint8_t> bytes = tools::WriteSmk(m);
    struct Case {
        KVIDSIZE size;
        RECT rect;
        bool hasRect;
    };
    // The first buffer is smaller than the movie both ways. The second rectangle starts inside its
    // buffer but runs past it, leaving 64 - 40 = 24 columns and 48 - 30 = 18 rows. The third
    // begins above and to the left of the buffer.
    const Case kCases[] = {
        {{20, 10}, {}, false}, {{64, 48}, {40, 30, 200, 200}, true}, {{64, 48}, {-5, -5, 10, 10}, true}};
    for (const Case& c : kCases) {
        // A guard band after the buffer: a write past it would show there.
        std::vector<uint8_t> buffer(size_t(c.size.width * c.size.height) + 64, 0xEE);
        HKVIDEO v = nullptr;
        ASSERT_EQ(KVidPlayBeginFromMemory(bytes.data(), uint32_t(bytes.size()), buffer.data(),
                                          c.hasRect ? &c.rect : nullptr, &c.size, nullptr, KVID_TO_BUFFER,
                                          &v),
                  1u);
        EXPECT_EQ(KVidPlayContinueSingle(v, 1, nullptr), 1u);
        for (size_t i = buffer.size() - 64; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], 0xEE) << i;
        KVidPlayEnd(v);
    }
    // A centred movie wider than the display starts at its left edge.
    OpenDisplay(48, 480);
    HKVIDEO v = nullptr;
    ASSERT_EQ(KVidPlayBeginFromMemory(bytes.data(), uint32_t(bytes.size()), nullptr, nullptr, nullptr,
                                      nullptr, KVID_CENTRE_VERTICALLY, &v),
              1u);
    EXPECT_EQ(KVidPlayContinueSingle(v, 1, nullptr), 1u);
    EXPECT_EQ(KVidGetVerticalOffset(v), (480 - 48) / 2);
    const Screen s = ReadScreen();
    // Row 216 is the vertical offset, (480 - 48) / 2. Its first byte must be the movie's own first
    // pixel, not the one 8 columns further in.
    EXPECT_EQ(s.pixels[size_t(216 * s.pitch)], m.frames[0].pixels[0]);
}

TEST_F(KVidTest, DoublingFollowsTheDisplaysRoom) {
    const std::vector<uint8_t> bytes = tools::WriteSmk(tools::MakeShapesMovie(320, 240, 1, 100, false));
    const std::vector<uint8_t> wide = tools::WriteSmk(tools::MakeShapesMovie(320, 200, 1, 100, false));
    // The effective flags are listed without KVID_PRELOAD, which the check adds for all cases, as
    // each movie is played from memory.
    struct Case {
        int32_t displayWidth;
        const std::vector<uint8_t>* movie;
        uint32_t flags;
        uint32_t effective;
        int32_t offset;
    };
    // Twice 320 just fits a display of 640. At 639 it does not, so the doubling flags are dropped
    // and the movie is centred at its own size. In the last case 200 rows become 400, and centring
    // them in 480 leaves an offset of (480 - 400) / 2 = 40.
    const Case kCases[] = {
        {640, &bytes, 0x203, 0x203 | KVID_TO_DISPLAY, 0},
        {639, &bytes, 0x203, KVID_CENTRED | KVID_TO_DISPLAY, 0},
        {640, &wide, 0x203 | KVID_CENTRE_VERTICALLY, 0x203 | KVID_TO_DISPLAY | KVID_CENTRE_VERTICALLY, 40},
    };
    for (const Case& c : kCases) {
        OpenDisplay(c.displayWidth, 480);
        HKVIDEO v = nullptr;
        ASSERT_EQ(KVidPlayBeginFromMemory(c.movie->data(), uint32_t(c.movie->size()), nullptr, nullptr,
                                          nullptr, nullptr, c.flags, &v),
                  1u);
        EXPECT_EQ(KVidGetEffectiveFlags(v), c.effective | KVID_PRELOAD) << c.displayWidth;
        EXPECT_EQ(KVidGetVerticalOffset(v), c.offset);
        KVidPlayEnd(v);
        // Each case needs a display of another size, so the window goes here, in the same order as
        // in TearDown, before the loop opens the next one.
        const host::WindowHandle frame = KDrawGetFrameWindow(nullptr);
        KDrawDestroy();
        host::DestroyWindow(frame);
        host::UnregisterWindowClass("KVidTest");
    }
}

TEST_F(KVidTest, DoubledPicturesRepeatEveryPixelOrBlendThem) {
    OpenDisplay();
    const tools::SmkMovie m = tools::MakeShapesMovie(320, 240, 2, 100, false);
    const std::vector<uint8_t> bytes = tools::WriteSmk(m);
    HKVIDEO v = nullptr;
    ASSERT_EQ(KVidPlayBeginFromMemory(bytes.data(), uint32_t(bytes.size()), nullptr, nullptr, nullptr,
                                      nullptr, KVID_DOUBLE | KVID_FILL_ROWS, &v),
              1u);
    for (int frame = 0; frame < 2; ++frame) {
        KVidPlayContinueSingle(v, 1, nullptr);
        const Screen s = ReadScreen();
        // The doubled movie fills the whole display, and each pixel covers a square of two by two.
        // Screen pixel (5, 3), for example, must equal movie pixel (2, 1).
        for (int32_t y = 0; y < 480; ++y)
            for (int32_t x = 0; x < 640; ++x)
                ASSERT_EQ(s.pixels[size_t(y * s.pitch + x)],
                          m.frames[size_t(frame)].pixels[size_t(y / 2 * 320 + x / 2)])
                    << x << "," << y;
    }
    KVidPlayEnd(v);
    // Smoothing: the odd columns are the pixel, the even ones the blend with
    // the pixel to their left.
    ASSERT_EQ(KVidPlayBeginFromMemory(bytes.data(), uint32_t(bytes.size()), nullptr, nullptr, nullptr,
                                      nullptr, KVID_DOUBLE | KVID_FILL_ROWS | KVID_SMOOTH, &v),
              1u);
    KVidPlayContinueSingle(v, 1, nullptr);
    // The table is read while the video is still open: only the first of its two frames has been
    // shown.
    const uint8_t* table = KVidGetBlendTable(v);
    ASSERT_NE(table, nullptr);
    const Screen s = ReadScreen();
    const std::vector<uint8_t>& p = m.frames[0].pixels;
    // Column 0 is left out because it has no left neighbour to blend with. The steps of 7 and 3
    // take a sample, and only the upper row of each doubled pair is looked at.
    for (int32_t y = 0; y < 240; y += 7)
        for (int32_t x = 1; x < 320; x += 3) {
            ASSERT_EQ(s.pixels[size_t(2 * y * s.pitch + 2 * x + 1)], p[size_t(y * 320 + x)]);
            // The left pixel selects the row of 256 entries and the pixel itself the place in it.
            // Movie column 4, for example, puts the blend of columns 3 and 4 at screen column 8
            // and its own colour at column 9.
            ASSERT_EQ(s.pixels[size_t(2 * y * s.pitch + 2 * x)],
                      table[256 * p[size_t(y * 320 + x - 1)] + p[size_t(y * 320 + x)]]);
        }
}

TEST_F(KVidTest, PacingLoopingAndTheUsersMode) {
    OpenDisplay();
    const std::vector<uint8_t> bytes = tools::WriteSmk(tools::MakeShapesMovie(32, 16, 2, 100, false));
    HKVIDEO v = nullptr;
    ASSERT_EQ(KVidPlayBeginFromMemory(bytes.data(), uint32_t(bytes.size()), nullptr, nullptr, nullptr,
                                      nullptr, KVID_LOOP, &v),
              1u);
    // The odd starting value shows that the call writes the count itself.
    uint32_t shown = 9;
    EXPECT_EQ(KVidPlayContinueSingle(v, 0, &shown), 1u); // frame 0 is due at once
    EXPECT_EQ(shown, 1u);
    // Frames are 100 ms apart, so this is half way to the next one.
    gNow += 50;
    EXPECT_EQ(KVidPlayContinueSingle(v, 0, &shown), 1u); // not due for another 50 ms
    EXPECT_EQ(shown, 0u);
    gNow += 50;
    // With KVID_LOOP the last frame returns 1, where a movie played once would return 0 and be
    // closed.
    EXPECT_EQ(KVidPlayContinueSingle(v, 0, &shown), 1u); // the last frame, and on with the first
    EXPECT_EQ(shown, 1u);
    gNow += 100;
    // This form takes no handle, yet the video started above stays open and can still be ended
    // through its own handle.
    EXPECT_EQ(KVidPlayContinue(), 1u);
    EXPECT_EQ(KVidPlayEnd(v), 1u);
    // A stored mode without its "valid" bit counts as double, fill, smooth.
    ASSERT_EQ(KRegSaveValue("Video Player", "Mode", 0, 0x003), 1u);
    ASSERT_EQ(KVidPlayBeginFromMemory(bytes.data(), uint32_t(bytes.size()), nullptr, nullptr, nullptr,
                                      nullptr, KVID_USER_QUALITY | KVID_USER_DOUBLE, &v),
              1u);
    // The mask compares the low ten bits only. 0x20B is the stored 0x003 with 0x208 added, so the
    // stored value was not taken as it stood.
    EXPECT_EQ(KVidGetEffectiveFlags(v) & 0x3FF, 0x20Bu);
}

TEST_F(KVidTest, AnUnusedUpperHalfLeavesThePaletteAbove127) {
    OpenDisplay();
    host::PaletteColor before[256];
    // This is the palette as the opened display set it, read before the movie can change it.
    host::VideoGetPalette(before);
    const std::vector<uint8_t> bytes = tools::WriteSmk(LowerHalfMovie());
    HKVIDEO v = nullptr;
    ASSERT_EQ(KVidPlayBeginFromMemory(bytes.data(), uint32_t(bytes.size()), nullptr, nullptr, nullptr,
                                      nullptr, 0, &v),
              1u);
    KVidPlayContinueSingle(v, 1, nullptr);
    host::PaletteColor after[256];
    host::VideoGetPalette(after);
    // Entry 255 is left out, as it stays white with any movie. The movie's upper entries have a
    // red of 200, which would show here if they had been written.
    for (int i = 128; i < 255; ++i)
        EXPECT_EQ(after[i].red, before[i].red) << i;
    // The lower half must still be loaded, or the loop above would also pass for a movie whose
    // palette was ignored altogether.
    EXPECT_EQ(after[5].green, LowerHalfMovie().frames[0].palette[5].green);
}

TEST_F(KVidTest, VolumeArgumentsAndBadCalls) {
    const std::vector<uint8_t> bytes = tools::WriteSmk(tools::MakeShapesMovie(16, 16, 1, 100, true));
    std::vector<uint8_t> buffer(256);
    const KVIDSIZE size{16, 16};
    HKVIDEO v = nullptr;
    ASSERT_EQ(KVidPlayBeginFromMemory(bytes.data(), uint32_t(bytes.size()), buffer.data(), nullptr, &size,
                                      nullptr, KVID_TO_BUFFER, &v),
              1u);
    struct Case {
        int32_t volume, pan;
        uint32_t track, kitVolume, kitPan;
    };
    // Both scales run from -10000 to 10000 and map to (value + 10000) * 32768 / 10000. So 0 gives
    // 32768, 5000 gives 49152 and -5000 gives 16384. Track numbers outside 1 to 7, here 0 and 8,
    // set all seven tracks.
    const Case kCases[] = {
        {0, 0, 0, 32768, 32768}, {-10000, 10000, 8, 0, 65536}, {5000, -5000, 3, 49152, 16384}};
    for (const Case& c : kCases) {
        ASSERT_EQ(KVidSetVolume(v, c.volume, c.pan, c.track), 1u);
        // For a single track only that one is checked. For 0 and 8 each of the seven must have the
        // new values.
        for (uint32_t t = 1; t <= 7; ++t) {
            if (c.track >= 1 && c.track <= 7 && t != c.track)
                continue;
            uint32_t kv = 0, kp = 0;
            KVidGetTrackVolume(v, t, &kv, &kp);
            EXPECT_EQ(kv, c.kitVolume) << t;
            EXPECT_EQ(kp, c.kitPan) << t;
        }
    }
    const KVIDPALETTERANGE badRange{8, 1, 10};
    HKVIDEO none = nullptr;
    EXPECT_EQ(KVidPlayBegin("x.smk", nullptr, nullptr, nullptr, &badRange, 0, &none), 0u);
    // No x.smk was written, so the open would fail anyway. The code shows that the palette range
    // was refused as a bad argument, like the null handle given to KVidPlayEnd elsewhere.
    EXPECT_EQ(KErrGetLastError(), 87u);
    // Playing into a buffer needs both the buffer and its size: this call lacks both, the next one
    // only the size.
    EXPECT_EQ(KVidPlayBegin("x.smk", nullptr, nullptr, nullptr, nullptr, KVID_TO_BUFFER, &none), 0u);
    EXPECT_EQ(KVidPlayBegin("x.smk", buffer.data(), nullptr, nullptr, nullptr, KVID_TO_BUFFER, &none), 0u);
    EXPECT_EQ(KVidPlayBegin("missing.smk", nullptr, nullptr, nullptr, nullptr, 0, &none), 0u);
    const std::vector<uint8_t> junk(300, 7);
    EXPECT_EQ(KVidPlayBeginFromMemory(junk.data(), uint32_t(junk.size()), nullptr, nullptr, nullptr, nullptr,
                                      0, &none),
              0u);
    // Of all the failed calls above, none may leave a handle behind.
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(KVidSetVolume(nullptr, 0, 0, 0), 0u);
}

TEST(KVidBlend, TableHoldsTheClosestMeanColour) {
    // Entry 0 is black like entry 1, but the table is built for entries 1 to 5 only, so black must
    // be found as 1.
    std::vector<PALETTEENTRY> palette(256, PALETTEENTRY{0, 0, 0, 0});
    palette[1] = {0, 0, 0, 0};
    palette[2] = {250, 250, 250, 0};
    palette[3] = {124, 124, 126, 0}; // the mean of 1 and 2
    palette[4] = {250, 0, 0, 0};
    palette[5] = {140, 10, 10, 0};
    std::vector<uint8_t> table(65536, 0);
    KVidBuildBlendTable(palette.data(), 1, 5, table.data());
    // 257 * 2 is 256 * 2 + 2, the blend of colour 2 with itself, which has to be the same colour.
    EXPECT_EQ(table[257 * 2], 2);
    // The mean is (125, 125, 125), and entry 3 is one step away in each channel. Swapping the two
    // colours must give the same answer.
    EXPECT_EQ(table[256 * 1 + 2], 3);
    EXPECT_EQ(table[256 * 2 + 1], 3);
    EXPECT_EQ(table[256 * 1 + 4], 5); // (125, 0, 0): found in the next cell up in red
    EXPECT_EQ(table[256 * 4 + 1], 5);
    // By plain distance entry 3 would be nearer, 126 away in red alone, but the search does not
    // reach that far. The result is then one of the two blended colours.
    EXPECT_EQ(table[256 * 2 + 4], 4); // (250, 125, 125): no cell near holds a colour
}

TEST_F(KVidTest, TheOpeningMoviePlaysFromTheSyntheticInstall) {
    std::string error;
    ASSERT_TRUE(tools::WriteDatakit(home.Path(), error)) << error;
    HKARCHIVE archive = nullptr;
    ASSERT_EQ(KFileOpenArchive("Korvdat.grv", 2000, 0, &archive), 1u);
    OpenDisplay();
    for (const char* name : {"smk\\quelmarn.smk", "smk\\korvintr.smk", "smk\\Elthari4.smk"}) {
        HKVIDEO v = nullptr;
        ASSERT_EQ(KVidPlayBegin(name, nullptr, nullptr, nullptr, nullptr,
                                KVID_DOUBLE | KVID_FILL_ROWS | KVID_SMOOTH | KVID_CLEAR_DISPLAY, &v),
                  1u)
            << name;
        uint32_t frames = 0, shown = 0;
        // The call that shows the last frame returns 0, so the loop body is skipped and that frame
        // is not added. The check below makes up for it with frames + 1.
        while (KVidPlayContinueSingle(v, 1, &shown))
            frames += shown;
        EXPECT_GE(frames + 1, 8u) << name;
    }
    KFileCloseArchive(archive);
}

TEST_F(KVidTest, LateFramesDropSmoothingThenHalveTheRows) {
    OpenDisplay();
    const std::vector<uint8_t> bytes = tools::WriteSmk(tools::MakeShapesMovie(320, 240, 4, 100, false));
    HKVIDEO v = nullptr;
    ASSERT_EQ(KVidPlayBeginFromMemory(bytes.data(), uint32_t(bytes.size()), nullptr, nullptr, nullptr,
                                      nullptr, KVID_DOUBLE | KVID_FILL_ROWS | KVID_SMOOTH, &v),
              1u);
    EXPECT_EQ(KVidPlayContinueSingle(v, 0, nullptr), 1u); // on time
    EXPECT_TRUE(KVidGetEffectiveFlags(v) & KVID_SMOOTH);
    // This is ten frame times, so the movie is still behind after the next frame and the one after
    // it.
    gNow += 1000; // far behind
    EXPECT_EQ(KVidPlayContinueSingle(v, 0, nullptr), 1u);
    // Quality is given up one step per late frame. The first late call drops only the smoothing;
    // the second, with the clock unmoved, turns on alternate fields.
    EXPECT_FALSE(KVidGetEffectiveFlags(v) & KVID_SMOOTH);
    EXPECT_FALSE(KVidGetEffectiveFlags(v) & KVID_ALTERNATE_FIELDS);
    EXPECT_EQ(KVidPlayContinueSingle(v, 0, nullptr), 1u);
    EXPECT_TRUE(KVidGetEffectiveFlags(v) & KVID_ALTERNATE_FIELDS);
    // Alternate fields: the next frame writes the rows of one parity only.
    const Screen before = ReadScreen();
    EXPECT_EQ(KVidPlayContinueSingle(v, 1, nullptr), 0u); // the last frame
    const Screen after = ReadScreen();
    bool evenChanged = false, oddChanged = false;
    for (int32_t y = 0; y < 480; ++y)
        for (int32_t x = 0; x < 640; ++x)
            if (before.pixels[size_t(y * before.pitch + x)] != after.pixels[size_t(y * after.pitch + x)])
                (y % 2 ? oddChanged : evenChanged) = true;
    // The two must differ, so exactly one parity of rows changed. Both changing would mean full
    // drawing, neither would mean no new picture.
    EXPECT_NE(evenChanged, oddChanged);
}

TEST_F(KVidTest, ATallMovieIsShownAtTwiceItsHeightAndAHandlePlays) {
    OpenDisplay();
    tools::SmkMovie m = tools::MakeShapesMovie(64, 32, 1, 100, false);
    m.flags = 4; // stored at half its height
    WriteLoose(m, "tall.smk");
    const host::FileHandle handle = host::FileOpen(home.File("tall.smk"), host::kOpenRead);
    ASSERT_NE(handle, host::kNoFile);
    HKVIDEO v = nullptr;
    // The flags ask for filled rows but not for doubling, so the extra height comes from the
    // movie's own flag.
    ASSERT_EQ(KVidPlayBeginFromHandle(handle, nullptr, nullptr, nullptr, nullptr, KVID_FILL_ROWS, &v), 1u);
    // The movie has a single frame, so the first call already returns 0.
    EXPECT_EQ(KVidPlayContinueSingle(v, 1, nullptr), 0u);
    const Screen s = ReadScreen();
    // Only the rows are repeated, the columns are not: screen row 5 shows stored row 2, and the
    // picture starts at column 0.
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x)
            ASSERT_EQ(s.pixels[size_t(y * s.pitch + x)], m.frames[0].pixels[size_t(y / 2 * 64 + x)])
                << x << "," << y;
    // The caller opened this handle and closes it, after the movie has ended.
    host::FileClose(handle);
}

TEST_F(KVidTest, MovieSoundPlaysThroughTheSoundDevice) {
    host::SoundDevice* device = host::SoundOpenDevice(host::SoundBackend::Silent);
    ASSERT_NE(device, nullptr);
    // Movies sound through the device given here, so it has to be set before the movie begins.
    ASSERT_EQ(KVidInitialize(device), 1u);
    const std::vector<uint8_t> bytes = tools::WriteSmk(tools::MakeShapesMovie(16, 16, 3, 100, true));
    std::vector<uint8_t> buffer(256);
    const KVIDSIZE size{16, 16};
    HKVIDEO v = nullptr;
    ASSERT_EQ(KVidPlayBeginFromMemory(bytes.data(), uint32_t(bytes.size()), buffer.data(), nullptr, &size,
                                      nullptr, KVID_TO_BUFFER, &v),
              1u);
    // Beginning a movie starts no sound yet; that waits for the first frame.
    EXPECT_EQ(host::SoundPlayingCount(device), 0u);
    ASSERT_EQ(KVidPlayContinueSingle(v, 1, nullptr), 1u);
    EXPECT_EQ(host::SoundPlayingCount(device), 1u); // the first frame's sound started the track
    EXPECT_EQ(KVidPlayEnd(v), 1u);
    // Ending the video stops its track at once, although two frames were still to come.
    EXPECT_EQ(host::SoundPlayingCount(device), 0u);
    // Without sound asked for, no track plays.
    ASSERT_EQ(KVidPlayBeginFromMemory(bytes.data(), uint32_t(bytes.size()), buffer.data(), nullptr, &size,
                                      nullptr, KVID_TO_BUFFER | KVID_NO_SOUND, &v),
              1u);
    KVidPlayContinueSingle(v, 1, nullptr);
    EXPECT_EQ(host::SoundPlayingCount(device), 0u);
    // The second video is still open here. KVid has to let go of it and of the device before the
    // device is closed; TearDown then calls KVidDestroy a second time.
    KVidDestroy();
    host::SoundCloseDevice(device);
}
