// The 640 x 480 screen on the headless display for benchmarks that draw
// through the screen layers and present: opened with a window class of the
// benchmark's own, closed (layers, masks, display, window) when it goes.
#pragma once
#include "host/HostVideo.h"
#include "host/HostWindow.h"
#include "kavel/graphics/KDraw.h"
#include "shell/gds/image.h"
#include "shell/gds/palette.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

class BenchScreen {
  public:
    // `fill` is the screen bitmap's first colour.
    explicit BenchScreen(const char* windowClass, uint8_t fill = 0) : windowClass_(windowClass) {
        setenv("KORVANTIS_VIDEO", "headless", 1);
        host::VideoResetBackend();
        static int instance = 0;
        opened_ = KDrawCreateFrame(&instance, windowClass, windowClass, nullptr, 1, 640, 480, 8) == 1;
        InitScreenLayers();
        pixels.assign(size_t(640) * 480, fill);
        ScreenBitmap.bits = pixels.data();
        AppActive = 1;
        ScreenRepaintPending = 0;
        PaletteFadedOut = 0;
    }
    ~BenchScreen() {
        FreeBltMasks();
        FreeScreenLayers();
        ScreenBitmap.bits = nullptr;
        const host::WindowHandle frame = KDrawGetFrameWindow(nullptr);
        KDrawDestroy();
        if (frame)
            host::DestroyWindow(frame);
        host::VideoClose();
        host::UnregisterWindowClass(windowClass_.c_str());
    }
    BenchScreen(const BenchScreen&) = delete;
    BenchScreen& operator=(const BenchScreen&) = delete;
    bool Opened() const { return opened_; }

    std::vector<uint8_t> pixels; // the screen bitmap's

  private:
    std::string windowClass_;
    bool opened_ = false;
};
