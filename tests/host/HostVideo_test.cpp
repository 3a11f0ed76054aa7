#include "host/HostSystem.h"
#include "host/HostThread.h"
#include "host/HostVideo.h"
#include "host/HostWindow.h"
#include "tests/support/XvfbSupport.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

intptr_t Plain(host::WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
    return host::DefWindowProc(w, m, wp, lp);
}

class HostVideoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host::RegisterWindowClass("VideoTest", Plain);
        window = host::CreateWindowOfClass("VideoTest", "Video", host::kWsVisible, 0, 0, 0, 64, 32);
    }
    void TearDown() override {
        host::VideoClose();
        host::DestroyWindow(window);
        host::UnregisterWindowClass("VideoTest");
    }
    // Draws a pattern into the primary and presents it.
    void DrawPattern(host::SurfaceId primary) {
        uint8_t* pixels = nullptr;
        int32_t pitch = 0;
        ASSERT_EQ(host::VideoLock(primary, nullptr, &pixels, &pitch), host::kVideoOk);
        for (int32_t y = 0; y < 32; ++y)
            for (int32_t x = 0; x < 64; ++x)
                pixels[y * pitch + x] = uint8_t((x + y) % 4);
        ASSERT_EQ(host::VideoUnlock(primary), host::kVideoOk);
    }
    void SetTestPalette() {
        host::PaletteColor colours[4] = {{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 255, 0, 0}, {10, 20, 30, 0}};
        host::VideoSetPalette(0, 4, colours);
    }
    host::WindowHandle window = 0;
};

} // namespace

TEST_F(HostVideoTest, HeadlessPresentsThroughThePalette) {
    setenv("KORVANTIS_VIDEO", "headless", 1);
    host::VideoResetBackend();
    ASSERT_TRUE(host::VideoOpen(window, 64, 32, 8, false));
    EXPECT_EQ(host::VideoBackendName(), "headless");
    const host::SurfaceId primary = host::VideoCreatePrimary(false, nullptr);
    ASSERT_NE(primary, 0u);
    SetTestPalette();
    DrawPattern(primary);
    std::vector<uint8_t> pixels;
    int32_t w = 0, h = 0;
    host::PaletteColor palette[256];
    ASSERT_TRUE(host::VideoReadPresented(pixels, w, h, palette));
    EXPECT_EQ(w, 64);
    EXPECT_EQ(pixels[3], 3);
    EXPECT_EQ(palette[3].blue, 30);
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(host::VideoReadBackendPixels(rgb, w, h));
    EXPECT_EQ(rgb[3 * 3 + 2], 30);
}

TEST_F(HostVideoTest, FaultsLostStillDrawingAndUnlockablePrimaries) {
    setenv("KORVANTIS_VIDEO", "headless", 1);
    host::VideoResetBackend();
    ASSERT_TRUE(host::VideoOpen(window, 64, 32, 8, false));
    host::SurfaceId back = 0;
    const host::SurfaceId primary = host::VideoCreatePrimary(true, &back);
    ASSERT_NE(back, 0u);
    uint8_t* p = nullptr;
    host::VideoInjectSurfaceLost(1);
    EXPECT_EQ(host::VideoLock(primary, nullptr, &p, nullptr), host::kVideoSurfaceLost);
    EXPECT_EQ(host::VideoLock(primary, nullptr, &p, nullptr), host::kVideoSurfaceLost); // until restored
    EXPECT_EQ(host::VideoRestore(primary), host::kVideoOk);
    host::VideoRestore(back);
    host::VideoInjectStillDrawing(2);
    EXPECT_EQ(host::VideoFlip(), host::kVideoStillDrawing);
    EXPECT_EQ(host::VideoFlip(), host::kVideoStillDrawing);
    EXPECT_EQ(host::VideoFlip(), host::kVideoOk);
    host::VideoSetPrimaryLockable(false);
    EXPECT_EQ(host::VideoLock(primary, nullptr, &p, nullptr), host::kVideoNotLockable);
    const host::Rect outside = {0, 0, 65, 10};
    const host::SurfaceId system = host::VideoCreateSystemSurface(64, 32);
    EXPECT_EQ(host::VideoLock(system, &outside, &p, nullptr), host::kVideoInvalidParams);
    EXPECT_EQ(host::VideoBlt(primary, &outside, system, &outside), host::kVideoInvalidParams);
}

// SDL's drivers load and unload libraries of their own that keep
// allocations the leak checker would count; the SDL checks run in a child
// process that ends without the exit-time leak check.
int RunInChild(const std::function<int()>& body) {
    return host::RunInChildProcess(body);
}

constexpr int kSkipped = 77;

// Opens the SDL backend on the current environment, draws the pattern and
// checks what SDL shows: 0 when it matches, 1 when not, 77 when SDL cannot
// run here.
int DrawAndReadBackThroughSdl(host::WindowHandle window) {
    host::VideoResetBackend();
    if (!host::VideoOpen(window, 64, 32, 8, false) || host::VideoBackendName() != "sdl")
        return kSkipped;
    const host::SurfaceId primary = host::VideoCreatePrimary(false, nullptr);
    const host::PaletteColor expected[4] = {{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 255, 0, 0}, {10, 20, 30, 0}};
    host::VideoSetPalette(0, 4, expected);
    uint8_t* pixels = nullptr;
    int32_t pitch = 0;
    if (host::VideoLock(primary, nullptr, &pixels, &pitch) != host::kVideoOk)
        return 1;
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 64; ++x)
            pixels[y * pitch + x] = uint8_t((x + y) % 4);
    host::VideoUnlock(primary);
    host::VideoPumpEvents();
    std::vector<uint8_t> rgb;
    int32_t w = 0, h = 0;
    if (!host::VideoReadBackendPixels(rgb, w, h) || w != 64 || h != 32)
        return 1;
    for (int32_t i = 0; i < 64 * 32; ++i) {
        const host::PaletteColor& c = expected[(i % 64 + i / 64) % 4];
        if (rgb[size_t(i) * 3] != c.red || rgb[size_t(i) * 3 + 1] != c.green ||
            rgb[size_t(i) * 3 + 2] != c.blue)
            return 1;
    }
    return 0;
}

TEST_F(HostVideoTest, SdlBackendPresentsAndReadsBack) {
    const int result = RunInChild([this] {
        setenv("KORVANTIS_VIDEO", "sdl", 1);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        return DrawAndReadBackThroughSdl(window);
    });
    if (result == kSkipped)
        GTEST_SKIP() << "SDL2 with its offscreen driver is not available in this build";
    EXPECT_EQ(result, 0);
}

TEST_F(HostVideoTest, SoftwareOnlyOpensTheSdlDisplayOnItsSoftwareRenderer) {
    const int result = RunInChild([this] {
        setenv("KORVANTIS_VIDEO", "sdl", 1);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        host::VideoResetBackend();
        host::VideoSetSoftwareOnly(true);
        if (!host::VideoOpen(window, 64, 32, 8, false) || host::VideoBackendName() != "sdl")
            return kSkipped;
        return host::VideoRendererName() == "software" ? 0 : 1;
    });
    if (result == kSkipped)
        GTEST_SKIP() << "SDL2 with its offscreen driver is not available in this build";
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(host::VideoSoftwareOnly()) << "the child's request stays in the child";
    EXPECT_EQ(host::VideoRendererName(), "") << "a closed display has no renderer";
}

// A real window on an X server: Xvfb is started for the test when it is
// installed.
TEST_F(HostVideoTest, SdlOpensARealWindowUnderXvfb) {
    if (!testsupport::CommandExists("Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed";
    testsupport::TestHome home;
    testsupport::XvfbServer server(home);
    ASSERT_TRUE(server.Start()) << "Xvfb did not start";
    const int result = server.RunOnIt([this] {
        setenv("KORVANTIS_VIDEO", "sdl", 1);
        return DrawAndReadBackThroughSdl(window);
    });
    if (result == kSkipped)
        GTEST_SKIP() << "SDL could not open a window on Xvfb";
    EXPECT_EQ(result, 0);
}

namespace {

// The id of the X window named `name` on the display, empty when none.
// (SDL names its boxes in UTF-8, which xdotool's search does not read.) The
// answer goes through a file: SDL shows a box in a process of its own, which
// would keep a pipe open.
std::string FindXWindow(const std::string& display, const std::string& name) {
    char path[] = "/tmp/korvantis-xwininfo-XXXXXX";
    const int descriptor = mkstemp(path);
    if (descriptor < 0)
        return {};
    close(descriptor);
    std::system(("DISPLAY=" + display + " xwininfo -name '" + name + "' >" + path + " 2>/dev/null").c_str());
    std::ifstream in(path);
    std::string id, line;
    while (id.empty() && std::getline(in, line))
        if (const size_t at = line.find("Window id: "); at != std::string::npos)
            id = line.substr(at + 11, line.find(' ', at + 11) - (at + 11));
    std::remove(path);
    return id;
}

} // namespace

// With no game window at all (before it is made, after it is gone) a box
// still shows on the desktop, and its line goes to standard error too.
TEST_F(HostVideoTest, AMessageBoxWithoutAWindowShowsOnTheDesktop) {
    if (!testsupport::CommandExists("Xvfb") || !testsupport::CommandExists("xdotool"))
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    testsupport::TestHome home;
    testsupport::XvfbServer server(home);
    ASSERT_TRUE(server.Start()) << "Xvfb did not start";
    const std::string display = server.Display();
    const std::string errors = home.File("box.err");
    const int result = server.RunOnIt([&] {
        setenv("KORVANTIS_VIDEO", "sdl", 1);
        host::VideoResetBackend();
        if (host::VideoBackendName() != "sdl")
            return kSkipped;
        std::freopen(errors.c_str(), "w", stderr);
        // Another thread finds the box on the X server and presses Return
        // there: the box waits for it.
        std::atomic<bool> found{false};
        std::thread presser([&] {
            for (int i = 0; i < 400 && !found; ++i) {
                const std::string id = FindXWindow(display, "Desktop Box");
                if (!id.empty()) {
                    found = true;
                    std::system(("DISPLAY=" + display + " xdotool key --window " + id + " Return").c_str());
                } else {
                    usleep(50000);
                }
            }
        });
        const int32_t answer = host::ShowMessageBox("Reason:\tthe file is missing", "Desktop Box",
                                                    host::kMbOkCancel | host::kMbIconStop);
        presser.join();
        return found && answer == host::kIdOk ? 0 : 1;
    });
    if (result == kSkipped)
        GTEST_SKIP() << "SDL could not start on Xvfb";
    EXPECT_EQ(result, 0);
    std::ifstream in(errors);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("[Desktop Box]\nReason:\tthe file is missing\n"), std::string::npos) << text;
}

TEST(MessageBoxText, TabsBecomeSpacesToTheNextStop) {
    struct Case {
        const char* text;
        const char* expanded;
    } const cases[] = {
        {"a\tb", "a       b"},
        {"File:\tx\nLine:\t12", "File:   x\nLine:   12"},
        {"\t", "        "},
        {"12345678\tz", "12345678        z"},
        {"\xc3\xa9\tz", "\xc3\xa9       z"}, // one character of two bytes
        {"no tabs", "no tabs"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::ExpandTabs(c.text), c.expanded) << c.text;
}

// The answer of a box that is waiting, as the stop signal's watcher sees it.
TEST(MessageBoxText, ABoxIsUpWhileItWaits) {
    bool upInside = false;
    host::SetMessageBoxHandler([&](const std::string&, const std::string&, uint32_t) {
        upInside = host::MessageBoxIsUp();
        return host::kIdOk;
    });
    EXPECT_FALSE(host::MessageBoxIsUp());
    EXPECT_EQ(host::ShowMessageBox("x", "y", host::kMbOk), host::kIdOk);
    host::SetMessageBoxHandler(nullptr);
    EXPECT_TRUE(upInside);
    EXPECT_FALSE(host::MessageBoxIsUp());
}

// A stop request while a box waits for a user: the caller runs the stop
// handler at once instead of waiting for the box's answer.
TEST_F(HostVideoTest, AStopRequestEndsTheWaitOfABoxOnTheDisplay) {
    if (!testsupport::CommandExists("Xvfb") || !testsupport::CommandExists("xwininfo"))
        GTEST_SKIP() << "Xvfb or xwininfo is not installed";
    testsupport::TestHome home;
    testsupport::XvfbServer server(home);
    ASSERT_TRUE(server.Start()) << "Xvfb did not start";
    const std::string display = server.Display();
    constexpr int kStopped = 5;
    const int result = server.RunOnIt([&] {
        setenv("KORVANTIS_VIDEO", "sdl", 1);
        host::VideoResetBackend();
        if (host::VideoBackendName() != "sdl")
            return kSkipped;
        host::SetMessageBoxStopHandler([] { std::_Exit(kStopped); });
        std::thread watcher([&] {
            for (int i = 0; i < 400 && FindXWindow(display, "Waiting Box").empty(); ++i)
                usleep(50000);
            host::StopMessageBoxes();
        });
        watcher.detach();
        host::ShowMessageBox("Nobody presses a button here.", "Waiting Box", host::kMbOk);
        return 1; // the box returned: the stop was not taken
    });
    if (result == kSkipped)
        GTEST_SKIP() << "SDL could not start on Xvfb";
    EXPECT_EQ(result, kStopped);
}
