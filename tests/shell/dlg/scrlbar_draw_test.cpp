// A vertical scroll bar drawn from the install's skin frames, against a
// picture painted frame by frame at the places the bar's layout gives:
// normal, with the bottom arrow held, and disabled (no thumb).
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/scrlbar.h"
#include "shell/dlg/skin.h"
#include "shell/gds/effects.h"
#include "shell/gds/palette.h"
#include "tests/shell/dlg/DlgTestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Runs a bar's own draw method into a canvas and compares the pixels with what the skin frames
// call for. Each test sets up the effects from the game palette, loads the skin, builds a dialog
// with one control, and then writes value and state straight into that control before a draw.
// Drawing goes through the global DrawTarget, which points at a canvas only for the length of the
// draw call. Skin and effects are freed after the last draw. The canvases start filled with this
// colour, so the slider test can tell bare ground from painted pixels.
constexpr uint8_t kBackground = 250;

TEST(ScrollBarDraw, VerticalBarLooks) {
    EffectsInit(nullptr, tools::DatakitGamePalette().data());
    const std::vector<tools::GrpFrameSource> frames = tools::DatakitSkinFrames(0);
    dlgtest::SkinFiles()["skin\\0.grp"] = dlgtest::SkinBytes(frames);
    DlgLoadSkin(__LINE__, __FILE__, "skin\\0.grp", dlgtest::LoadSkinFile);
    dlgtest::LoadedDialog d(dlgtest::BuildResource(
        "dialog size 200,100\nvscroll rect 10,2,25,97 flags visible|nofocusoutline max 10"));
    _CTRL* bar = d.Child(0);
    ASSERT_NE(bar, nullptr);
    const int32_t arrowH = frames[16].height, tileH = frames[29].height;
    ASSERT_GE(bar->bottom - bar->top, 2 * (tileH + int32_t(frames[16].width)))
        << "frames " << arrowH << " " << tileH << " " << frames[16].width;
    struct Case {
        uint32_t flags;
        int16_t value;
        // Indices into frames of the expected arrow pictures: 17 and 20 at rest, 21 for the held
        // bottom arrow, 16 and 19 when disabled.
        uint8_t topArrow, bottomArrow;
        bool thumb;
    };
    const Case kCases[] = {
        {0, 5, 17, 20, true},
        {kScrollHeldLast, 10, 17, 21, true},
        {kCtrlDisabled, 3, 16, 19, false},
    };
    for (const Case& c : kCases) {
        // The bar is reused, so the previous case's held and disabled bits must go first; the
        // flags that came from the resource stay.
        bar->flags = (bar->flags & ~kScrollHeldMask & ~uint32_t(kCtrlDisabled)) | c.flags;
        bar->scroll.value = c.value;
        dlgtest::Canvas got(200, 100, kBackground), want(200, 100, kBackground);
        _GDSBITMAP target = got.Bitmap();
        DrawTarget = &target;
        // The clip edges are inclusive, hence 199 and 99 for a canvas of 200 by 100.
        const GdsRect clip{0, 0, 199, 99};
        bar->draw(bar, 0, 0, clip);
        DrawTarget = nullptr;
        const int32_t trackY = 2 + arrowH + 2;
        // n is the index of the last tile, not the count. With a thumb 16 high, a track length of
        // 47 and tiles 8 high, 63 / 8 gives 7: tile 0 is frame 29, tiles 1 to 6 are frame 30 and
        // tile 7 is frame 31.
        const int32_t n = (frames[28].height + ScrollBarTrackLength(bar)) / tileH;
        dlgtest::PaintFrame(want, frames[c.topArrow], 10, 2, clip);
        dlgtest::PaintFrame(want, frames[29], 10, trackY, clip);
        for (int32_t i = 1; i < n; ++i)
            dlgtest::PaintFrame(want, frames[30], 10, trackY + i * tileH, clip);
        dlgtest::PaintFrame(want, frames[31], 10, trackY + n * tileH, clip);
        // Below the top arrow come a gap of 2, n + 1 tiles and another gap of 2, which makes the 4
        // here.
        dlgtest::PaintFrame(want, frames[c.bottomArrow], 10, 2 + arrowH + 4 + (n + 1) * tileH, clip);
        if (c.thumb) {
            const int32_t length = ScrollBarTrackLength(bar);
            const int32_t pos = c.value == 10 ? length : (length * c.value + 5) / 10;
            // Painted last because it covers track tiles. It is centred on the arrow's width and
            // then moved one pixel left: with both 16 wide it starts at x 9.
            dlgtest::PaintFrame(want, frames[28], 10 + (frames[16].width - frames[28].width) / 2 - 1,
                                trackY + pos, clip);
        }
        EXPECT_TRUE(got.pixels == want.pixels)
            << c.value << ": " << dlgtest::FirstDifference(got.pixels, want.pixels, 200);
    }
    DlgFreeSkins();
    EffectsFree();
}

// A horizontal slider (the options dialogs' look) drawn from the install's
// skin: the thumb's picture lies where the value puts it, at every value,
// and stands out of the track beside it.
TEST(ScrollBarDraw, HorizontalSliderShowsItsThumbAtItsValue) {
    EffectsInit(nullptr, tools::DatakitGamePalette().data());
    const std::vector<tools::GrpFrameSource> frames = tools::DatakitSkinFrames(0);
    dlgtest::SkinFiles()["skin\\0.grp"] = dlgtest::SkinBytes(frames);
    DlgLoadSkin(__LINE__, __FILE__, "skin\\0.grp", dlgtest::LoadSkinFile);
    dlgtest::LoadedDialog d(dlgtest::BuildResource("dialog size 320,40\nhscroll rect 24,8,295,23 flags "
                                                   "visible|keyblendalt|nofocusoutline max 6 page 1"));
    _CTRL* bar = d.Child(0);
    ASSERT_NE(bar, nullptr);
    CtrlSendUserMsg(kMsgOpen, 0, bar);
    const tools::GrpFrameSource& thumb = frames[100];
    const int32_t length = ScrollBarTrackLength(bar);
    ASSERT_GT(length, 0);
    // The value stays set on the bar after the call, and the loop further down relies on that when
    // it asks for the thumb's position.
    const auto drawAt = [&](int16_t value) {
        bar->scroll.value = value;
        dlgtest::Canvas canvas(320, 40, kBackground);
        _GDSBITMAP target = canvas.Bitmap();
        DrawTarget = &target;
        bar->draw(bar, 0, 0, GdsRect{0, 0, 319, 39});
        DrawTarget = nullptr;
        return canvas;
    };
    // The thumb reaches below the track: under the track, where the thumb
    // stands at the minimum, the slider at its maximum shows the ground.
    const dlgtest::Canvas atMinimum = drawAt(0), atMaximum = drawAt(6);
    const uint32_t trackHeight = std::max(frames[94].height, frames[95].height);
    // Without rows below the track the loop would compare nothing, and the unsigned differences
    // used below would wrap.
    ASSERT_GT(thumb.height, trackHeight);
    uint32_t below = 0, ground = 0;
    for (uint32_t row = trackHeight; row < thumb.height; ++row)
        for (uint32_t col = 1; col + 1 < thumb.width; ++col) {
            // The bar's corner is at 24,8 on a canvas 320 wide, so row 12 and column 1 give 20 *
            // 320 + 25 = 6425.
            const size_t at = size_t(8 + row) * 320 + 24 + col;
            below += atMinimum.pixels[at] != kBackground ? 1 : 0;
            ground += atMaximum.pixels[at] == kBackground ? 1 : 0;
        }
    EXPECT_GT(below, 0u);
    // Every pixel looked at must be ground here, while the minimum needs just one painted pixel.
    // The width loses 2 because the loop leaves out the outermost columns.
    EXPECT_EQ(ground, (thumb.height - trackHeight) * (thumb.width - 2));
    for (int16_t value = 0; value <= 6; ++value) {
        const dlgtest::Canvas got = drawAt(value);
        const int32_t x = 24 + ScrollBarThumbPos(bar);
        // Adding 3, half the range, rounds to the nearest pixel: a length of 200 puts value 1 at
        // 203 / 6 = 33.
        EXPECT_EQ(ScrollBarThumbPos(bar), value == 6 ? length : (length * value + 3) / 6) << int(value);
        uint32_t matching = 0, opaque = 0;
        for (uint32_t row = 0; row < thumb.height; ++row)
            for (uint32_t col = 0; col < thumb.width; ++col) {
                // Pixels of 0 in the frame are not compared, as the track may show through there.
                const uint8_t want = thumb.pixels[row * thumb.width + col];
                if (!want)
                    continue;
                ++opaque;
                matching += got.pixels[size_t(8 + row) * 320 + size_t(x + int32_t(col))] == want ? 1 : 0;
            }
        // Guards the next check, which a nearly empty thumb picture would pass without proving
        // anything.
        EXPECT_GT(opaque, thumb.width * thumb.height / 2);
        EXPECT_EQ(matching, opaque) << "value " << int(value) << ": the thumb is not drawn at x " << x;
    }
    DlgFreeSkins();
    EffectsFree();
}

} // namespace
