// A headless display for the graphics layer's tests: the library's frame
// window and surfaces over the headless backend, a screen bitmap of our own,
// and the presented picture read back.
#pragma once
#include "host/HostVideo.h"
#include "host/HostWindow.h"
#include "kavel/graphics/KDraw.h"
#include "shell/gds/image.h"
#include "shell/gds/palette.h"
#include "tests/support/TestHome.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace gdstest {

// Its address, not its value, serves as the instance argument of KDrawCreateFrame, so the number
// stored here has no meaning.
inline int gInstance = 0;

class HeadlessScreenTest : public testsupport::HomeTest {
  protected:
    void SetUp() override {
        setenv("KORVANTIS_VIDEO", "headless", 1);
        host::VideoResetBackend();
        host::ClearMessageQueue();
        // A failed assertion leaves SetUp at once, but googletest still calls TearDown, which
        // therefore has to cope with a half-built display, such as one without a frame window.
        ASSERT_EQ(KDrawCreateFrame(&gInstance, "GdsTest", "Gds", nullptr, 1, kScreenWidth, kScreenHeight, 8),
                  1u);
        InitScreenLayers();
        screen.assign(size_t(kScreenWidth) * kScreenHeight, 0);
        // ScreenBitmap borrows the vector's storage, so a test must not resize screen; TearDown
        // clears the pointer before the fixture goes away.
        ScreenBitmap.bits = screen.data();
        AppActive = 1;
        ScreenRepaintPending = 0;
        PaletteFadedOut = 0;
        Gamma = 100;
    }
    void TearDown() override {
        FreeBltMasks();
        FreeScreenLayers();
        ScreenBitmap.bits = nullptr;
        DrawTarget = nullptr;
        SetRepaintDialogsHook(nullptr);
        SetRefreshScreenHook(nullptr);
        // The handle is fetched while the draw layer still exists, because the window is destroyed
        // after KDrawDestroy.
        const host::WindowHandle frame = KDrawGetFrameWindow(nullptr);
        KDrawDestroy();
        if (frame)
            host::DestroyWindow(frame);
        host::VideoClose();
        host::UnregisterWindowClass("GdsTest");
        host::ClearMessageQueue();
        PaletteFadedOut = 1;
    }
    // A failed read is a non-fatal expectation, so the caller still receives whatever the vector
    // holds.
    std::vector<uint8_t> Presented() {
        std::vector<uint8_t> pixels;
        int32_t width = 0, height = 0;
        host::PaletteColor palette[256];
        EXPECT_TRUE(host::VideoReadPresented(pixels, width, height, palette));
        return pixels;
    }
    std::vector<host::PaletteColor> PresentedPalette() {
        std::vector<uint8_t> pixels;
        int32_t width = 0, height = 0;
        // Sized to 256 beforehand, since the read gets a bare pointer and cannot grow the vector.
        std::vector<host::PaletteColor> palette(256);
        EXPECT_TRUE(host::VideoReadPresented(pixels, width, height, palette.data()));
        return palette;
    }
    std::vector<uint8_t> screen;
};

} // namespace gdstest
