// Dialog skins: measures taken at load, the current skin, frames past the
// file's count; the outline and fill routines.
#include "shell/dlg/skin.h"
#include "tests/shell/dlg/DlgTestSupport.h"

#include <gtest/gtest.h>

namespace {

using dlgtest::Canvas;

class SkinTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dlgtest::SkinFiles()["skin\\full.grp"] = dlgtest::SkinBytes(tools::DatakitSkinFrames(0));
        // Three frames: every measure past them is frame 0's.
        std::vector<tools::GrpFrameSource> few(3);
        for (uint32_t n = 0; n < 3; ++n) {
            few[n].width = 5 + n;
            few[n].height = 9 - n;
            few[n].pixels.assign(few[n].width * few[n].height, uint8_t(n + 1));
        }
        dlgtest::SkinFiles()["skin\\few.grp"] = dlgtest::SkinBytes(few);
    }
    void TearDown() override { DlgFreeSkins(); }
};

TEST_F(SkinTest, LoadingMeasuresAndMakesCurrent) {
    _DLGGRP* full = DlgLoadSkin(__LINE__, __FILE__, "skin\\full.grp", dlgtest::LoadSkinFile);
    ASSERT_NE(full, nullptr);
    EXPECT_STREQ(full->name, "skin\\full.grp");
    EXPECT_EQ(SkinGrp, full->grp);
    struct Case {
        SkinMetric metric;
        int16_t value;
    };
    // The install's skin: option and check boxes 13 x 13, arrows and thumb
    // 16 x 16, vertical track 16 x 8, horizontal track 8 x 16, slider thumb
    // 10 x 16, tick 2 wide, skin buttons 16 wide, progress tiles 8 wide.
    const Case kCases[] = {
        {SkinMetric::OptionSize, 13},       {SkinMetric::CheckSize, 13},
        {SkinMetric::HArrowWidth, 16},      {SkinMetric::VArrowHeight, 16},
        {SkinMetric::VTrackHeight, 8},      {SkinMetric::HTrackWidth, 8},
        {SkinMetric::ThumbHeight, 16},      {SkinMetric::TallRowHeight, 22},
        {SkinMetric::ClosedBoxHeight, 20},  {SkinMetric::RowHeight, 16},
        {SkinMetric::SliderThumbWidth, 10}, {SkinMetric::SliderTickWidth, 2},
        {SkinMetric::SkinButtonWidth, 16},  {SkinMetric::ProgressWidth, 8},
        {SkinMetric::ComboEndWidth, 20},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(SkinMetricOf(c.metric), c.value) << int(c.metric);

    // A second skin becomes current; its measures past its three frames are frame 0's.
    _DLGGRP* few = DlgLoadSkin(__LINE__, __FILE__, "skin\\few.grp", dlgtest::LoadSkinFile);
    EXPECT_EQ(SkinGrp, few->grp);
    EXPECT_EQ(SkinMetricOf(SkinMetric::OptionSize), 9); // frame 0: 5 x 9, the larger side
    EXPECT_EQ(SkinMetricOf(SkinMetric::HArrowWidth), 5);
    EXPECT_EQ(SkinMetricOf(SkinMetric::ProgressWidth), 5);
    EXPECT_EQ(SkinMetricOf(SkinMetric::VArrowHeight), 9);
    EXPECT_EQ(SkinList.First(), full);
    EXPECT_EQ(SkinList.Next(full), few);

    // Switching back restores the first skin's sizes; null changes nothing.
    DlgSetSkin(full);
    EXPECT_EQ(SkinMetricOf(SkinMetric::HArrowWidth), 16);
    DlgSetSkin(nullptr);
    EXPECT_EQ(SkinGrp, full->grp);
    DlgFreeSkins();
    EXPECT_TRUE(SkinList.IsEmpty());
    EXPECT_EQ(SkinGrp, nullptr);
}

TEST_F(SkinTest, ADamagedFrameFileIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::vector<uint8_t> bytes = dlgtest::SkinFiles()["skin\\few.grp"];
    bytes.resize(bytes.size() - 4); // the last frame's pixels run off the end
    dlgtest::SkinFiles()["skin\\cut.grp"] = bytes;
    EXPECT_EXIT(DlgLoadSkin(__LINE__, __FILE__, "skin\\cut.grp", dlgtest::LoadSkinFile),
                ::testing::ExitedWithCode(1), "");
    GTEST_FLAG_SET(death_test_style, "fast");
}

TEST(RectDrawing, OutlineAndFill) {
    Canvas got(12, 8, 0), want(12, 8, 0);
    _GDSBITMAP target = got.Bitmap();
    DrawTarget = &target;
    DrawColour = 9;
    // Height 1: the same row twice and two one-pixel columns.
    DrawFrameRect(1, 2, 5, 1);
    for (int32_t x = 2; x <= 6; ++x)
        want.Set(x, 1, 9);
    // Note the argument order: top first for the outline, left first for the fill.
    DrawFrameRect(3, 1, 4, 3);
    dlgtest::PaintOutline(want, 1, 3, 4, 5, 9);
    DrawColour = 4;
    DrawFilledRect(8, 2, 3, 5);
    dlgtest::PaintFill(want, 8, 2, 10, 6, 4);
    EXPECT_EQ(got.pixels, want.pixels) << dlgtest::FirstDifference(got.pixels, want.pixels, 12);

    // Rectangles reaching past the target draw only what lies inside it.
    Canvas small(6, 5, 0), smallWant(6, 5, 0);
    _GDSBITMAP smallTarget = small.Bitmap();
    DrawTarget = &smallTarget;
    DrawColour = 3;
    DrawFrameRect(-2, -3, 30, 5);
    dlgtest::PaintOutline(smallWant, -3, -2, 26, 2, 3);
    DrawFilledRect(4, 3, 1000, 1000);
    dlgtest::PaintFill(smallWant, 4, 3, 5, 4, 3);
    DrawFilledRect(-100000, -5, 100, 3);
    EXPECT_EQ(small.pixels, smallWant.pixels) << dlgtest::FirstDifference(small.pixels, smallWant.pixels, 6);
    DrawTarget = nullptr;
}

} // namespace
