// The same kind of dialog in a real window: an Xvfb server is started for the
// test, the SDL2 backend opens the main window on it, the dialog is shown
// there, and a click on its default button closes it. The run happens in a
// child process (SDL's libraries keep memory to the end of the process).
// Skipped where Xvfb or SDL's X11 driver is missing.
#include "host/HostSystem.h"
#include "tests/shell/dlg/DialogRunSupport.h"
#include "tests/support/XvfbSupport.h"

#include <cstdlib>
#include <string>

namespace {

// 0 when the dialog showed and the click ended it with the default button's id.
int RunDialogInRealWindow() {
    dlgrun::DialogRun run;
    if (!run.Start("sdl") || host::VideoBackendName() != "sdl")
        return testsupport::kRunSkipped;
    _CTRL* dialog = dlgrun::Load(R"(dialog pos 170,140 size 300,200 flags visible
defbutton id -2 rect 20,150,119,179 text "OK" flags visible|interactive
button id -3 rect 180,150,279,179 text "Cancel" flags visible|interactive
)");
    if (!dialog)
        return 1;
    size_t lit = 0;
    dlgrun::gScript = {[] { dlgrun::gNow += 1; },
                       [&] {
                           std::vector<uint8_t> rgb;
                           int32_t w = 0, h = 0;
                           if (host::VideoReadBackendPixels(rgb, w, h) && w == 640 && h == 480)
                               for (int32_t y = 140; y < 340; ++y)
                                   for (int32_t x = 170; x < 470; ++x) {
                                       const uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
                                       lit += (p[0] | p[1] | p[2]) != 0;
                                   }
                           dlgrun::Click(170 + 70, 140 + 165);
                       }};
    const int32_t result = DlgRunModal(dialog, nullptr);
    run.Stop();
    if (result != kCtrlIdDefault)
        return 2;
    return lit > size_t(300 * 200 / 2) ? 0 : 3;
}

TEST(SdlDialogTest, TheDialogOpensInARealWindowAndAClickClosesIt) {
    if (!testsupport::CommandExists("Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed";
    testsupport::TestHome home;
    testsupport::XvfbServer server(home);
    ASSERT_TRUE(server.Start()) << "Xvfb did not start";
    const int result = server.RunOnIt(RunDialogInRealWindow);
    server.Stop();
    if (result == testsupport::kRunSkipped)
        GTEST_SKIP() << "SDL could not open a window on Xvfb";
    EXPECT_EQ(result, 0)
        << "1: not loaded, 2: the click did not end it with OK, 3: not shown in the window, 70: hung";
}

} // namespace
