// A vertical scroll bar drawn from the install's skin frames, against a
// picture painted frame by frame at the places the bar's layout gives:
// normal, with the bottom arrow held, and disabled (no thumb).
#include "shell/dlg/scrlbar.h"
#include "shell/dlg/skin.h"
#include "shell/gds/effects.h"
#include "shell/gds/palette.h"
#include "tests/shell/dlg/DlgTestSupport.h"

#include <gtest/gtest.h>

namespace {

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
        uint8_t topArrow, bottomArrow;
        bool thumb;
    };
    const Case kCases[] = {
        {0, 5, 17, 20, true},
        {kScrollHeldLast, 10, 17, 21, true},
        {kCtrlDisabled, 3, 16, 19, false},
    };
    for (const Case& c : kCases) {
        bar->flags = (bar->flags & ~kScrollHeldMask & ~uint32_t(kCtrlDisabled)) | c.flags;
        bar->scroll.value = c.value;
        dlgtest::Canvas got(200, 100, kBackground), want(200, 100, kBackground);
        _GDSBITMAP target = got.Bitmap();
        DrawTarget = &target;
        const GdsRect clip{0, 0, 199, 99};
        bar->draw(bar, 0, 0, clip);
        DrawTarget = nullptr;
        const int32_t trackY = 2 + arrowH + 2;
        const int32_t n = (frames[28].height + ScrollBarTrackLength(bar)) / tileH;
        dlgtest::PaintFrame(want, frames[c.topArrow], 10, 2, clip);
        dlgtest::PaintFrame(want, frames[29], 10, trackY, clip);
        for (int32_t i = 1; i < n; ++i)
            dlgtest::PaintFrame(want, frames[30], 10, trackY + i * tileH, clip);
        dlgtest::PaintFrame(want, frames[31], 10, trackY + n * tileH, clip);
        dlgtest::PaintFrame(want, frames[c.bottomArrow], 10, 2 + arrowH + 4 + (n + 1) * tileH, clip);
        if (c.thumb) {
            const int32_t length = ScrollBarTrackLength(bar);
            const int32_t pos = c.value == 10 ? length : (length * c.value + 5) / 10;
            dlgtest::PaintFrame(want, frames[28], 10 + (frames[16].width - frames[28].width) / 2 - 1,
                                trackY + pos, clip);
        }
        EXPECT_TRUE(got.pixels == want.pixels)
            << c.value << ": " << dlgtest::FirstDifference(got.pixels, want.pixels, 200);
    }
    DlgFreeSkins();
    EffectsFree();
}

} // namespace
