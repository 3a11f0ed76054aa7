// Under Xvfb (when it, ImageMagick's import and xdotool are installed) the
// program opens its real window: the picture the X server shows is compared
// pixel by pixel with the game's own capture of its display (Print Screen),
// and the main menu is there; a click on "Leave Korvantis" ends it with 0.
#include "kavel/graphics/KBmp.h"
#include "tests/app/ProgramProcess.h"
#include "tests/support/XvfbSupport.h"
#include "tools/Datakit.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>

namespace {

bool Have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The main menu's background picture as the install holds it.
std::vector<uint8_t> MenuBackgroundPixels() {
    tools::DatakitInstall install;
    std::string error;
    std::vector<uint8_t> pixels(640 * 480);
    if (!tools::BuildDatakit(install, error))
        return pixels;
    const std::vector<uint8_t>* pcx = install.Find("glue\\PalMm\\BackGnd.pcx");
    PALETTEENTRY palette[256] = {};
    uint32_t width = 0, height = 0, bits = 0;
    if (pcx)
        KBmpDecodeImage(KBMP_FORMAT_PCX, pcx->data(), uint32_t(pcx->size()), palette, pixels.data(),
                        uint32_t(pixels.size()), &width, &height, &bits);
    return pixels;
}

std::string FindCapture(const std::string& folder) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.path().filename().string().rfind("KVScrnShot_", 0) == 0)
            return entry.path().string();
    return {};
}

// The top 400 rows of an X picture (the map view): how many pixels are lit
// and how many colours they show; the bottom 80 rows (the panel): whether
// they are one colour.
struct MatchPicture {
    size_t lit = 0;
    size_t colours = 0;
    bool consoleRim = false;
    size_t minimapColours = 0;
};

// The minimap panel covers the map view's lower left corner.
bool IsOverTheMinimapPanel(size_t x, size_t y) {
    return x < 140 && y >= 315;
}

MatchPicture LookAtMatch(const std::string& rgb) {
    MatchPicture m;
    if (rgb.size() != size_t(640) * 480 * 3)
        return m;
    const auto* p = reinterpret_cast<const uint8_t*>(rgb.data());
    std::vector<bool> seen(1 << 15, false);
    for (size_t i = 0; i < size_t(640) * 400; ++i) {
        const uint8_t* s = p + i * 3;
        m.lit += s[0] + s[1] + s[2] > 3 * 40;
        const uint32_t key = uint32_t(s[0] >> 3) << 10 | uint32_t(s[1] >> 3) << 5 | uint32_t(s[2] >> 3);
        if (!seen[key]) {
            seen[key] = true;
            ++m.colours;
        }
    }
    // The console's top rim: row 400 one lit colour beside the minimap
    // panel; the minimap picture shows the map.
    const uint8_t* first = p + (size_t(640) * 400 + 140) * 3;
    m.consoleRim = first[0] + first[1] + first[2] > 3 * 40;
    for (size_t x = 140; x < 640; ++x)
        m.consoleRim = m.consoleRim && std::equal(first, first + 3, p + (size_t(640) * 400 + x) * 3);
    std::vector<bool> minimap(1 << 15, false);
    for (size_t y = 348; y < 476; ++y)
        for (size_t x = 6; x < 134; ++x) {
            const uint8_t* s = p + (y * 640 + x) * 3;
            const uint32_t key = uint32_t(s[0] >> 3) << 10 | uint32_t(s[1] >> 3) << 5 | uint32_t(s[2] >> 3);
            if (!minimap[key]) {
                minimap[key] = true;
                ++m.minimapColours;
            }
        }
    return m;
}

struct Point {
    int32_t x = 0, y = 0;
};

// A part of the screen, edges included.
struct Box {
    int32_t left, top, right, bottom;
    size_t Area() const { return size_t(right - left + 1) * size_t(bottom - top + 1); }
};
// Fewer pixels than a blinking caret changes: the screen holds still.
constexpr size_t kCaretPixels = 60;
constexpr Box kWholeScreen = {0, 0, 639, 479};
// Where the match's menus and their confirmations show: the map round them
// goes on animating its colours while the game waits.
constexpr Box kMatchMenus = {230, 80, 410, 240};

// Pixels of `box` that differ between two 640 x 480 RGB pictures, leaving
// out the surroundings of the given pointer positions (the game's cursor is
// animated and may be drawn at either).
size_t ScreenDifference(const std::string& a, const std::string& b, const Box& box,
                        std::initializer_list<Point> pointers) {
    if (a.size() != size_t(640) * 480 * 3 || b.size() != a.size())
        return a.size() == b.size() ? 0 : box.Area();
    const auto nearPointer = [&pointers](int32_t x, int32_t y) {
        for (const Point& p : pointers)
            if (std::abs(x - p.x) <= 64 && std::abs(y - p.y) <= 64)
                return true;
        return false;
    };
    size_t differing = 0;
    for (int32_t y = box.top; y <= box.bottom; ++y)
        for (int32_t x = box.left; x <= box.right; ++x) {
            const size_t i = (size_t(y) * 640 + size_t(x)) * 3;
            differing += !nearPointer(x, y) && a.compare(i, 3, b, i, 3) != 0;
        }
    return differing;
}

// The screenshot kept in the folder that KORV_KEEP_SCREENSHOT_DIR names.
void KeepShot(const std::string& made, const char* name) {
    if (const char* dir = std::getenv("KORV_KEEP_SCREENSHOT_DIR"))
        std::filesystem::copy_file(made, std::string(dir) + "/" + name,
                                   std::filesystem::copy_options::overwrite_existing);
}

class WindowShotTest : public testsupport::HomeTest {
  protected:
    void SetUp() override {
        if (!Have("Xvfb") || !Have("import") || !Have("xdotool"))
            GTEST_SKIP() << "Xvfb, ImageMagick or xdotool is not installed";
    }
    // A server of the test's own on the first free display, without a window
    // manager. With a screen of the window's size the root window is the
    // game's picture; on a larger one the picture lies at `left`, `top`.
    void StartServer(int32_t width, int32_t height) {
        screenWidth_ = width;
        screenHeight_ = height;
        left_ = (width - 640) / 2;
        top_ = (height - 480) / 2;
        xvfb_ = std::make_unique<testsupport::XvfbServer>(home, std::to_string(width) + "x" +
                                                                    std::to_string(height) + "x24");
        ASSERT_TRUE(xvfb_->Start()) << "Xvfb did not start";
        display_ = xvfb_->Display();
        for (int i = 0; i < 100 && !X("xdotool getmouselocation"); ++i)
            usleep(50000);
    }
    void TearDown() override { xvfb_.reset(); }
    // Writes the install and starts the program in a plain window rather
    // than the full screen (Xvfb has no window manager), through SDL's own
    // software renderer: the same picture without a GL driver. The X and SDL
    // libraries' threads are not ours to check: a ThreadSanitizer build
    // reports nothing here (the headless process tests check the program's
    // own threads).
    std::unique_ptr<apptest::Program> StartInWindow() {
        StartServer(640, 480);
        apptest::WriteInstall(home);
        // No tip dialog over the match these tests look at.
        home.Write("korvantis-user.reg",
                   "[Software\\Quelmarn Entertainment\\Internal]\n\"Window Mode\"=dword:00000001\n"
                   "[Software\\Quelmarn Entertainment\\Korvantis]\n\"tip\"=dword:00000000\n");
        return std::make_unique<apptest::Program>(home, std::vector<std::string>{}, "",
                                                  std::vector<std::string>{"DISPLAY=" + display_,
                                                                           "SDL_RENDER_DRIVER=software",
                                                                           "TSAN_OPTIONS=report_bugs=0"});
    }
    bool X(const std::string& command) const {
        return std::system(("DISPLAY=" + display_ + " " + command + " >/dev/null 2>&1").c_str()) == 0;
    }
    // The root window's picture (raw RGB); empty when it could not be taken.
    std::string Screen() {
        const std::string raw = home.File("settle.rgb");
        return X("import -window root -depth 8 rgb:" + raw) ? apptest::ReadFile(raw) : std::string();
    }
    // Where the pointer is on the screen.
    Point Pointer() const {
        Point at;
        const std::string command = "DISPLAY=" + display_ + " xdotool getmouselocation --shell 2>/dev/null";
        if (FILE* out = popen(command.c_str(), "r")) {
            char line[64];
            while (std::fgets(line, sizeof line, out)) {
                std::sscanf(line, "X=%d", &at.x);
                std::sscanf(line, "Y=%d", &at.y);
            }
            pclose(out);
        }
        return at;
    }
    // Gives an xdotool command that leads to another screen or dialog and
    // waits until the program has answered and its picture (in `box`) holds
    // still. On a loaded machine the program can take many seconds to answer,
    // and a click given to a screen still fading or sliding in is lost: fixed
    // pauses are not enough. The change must be larger than a button's
    // highlight (`change` pixels; 0: a 25th of the box); a screen with
    // nothing moving stays the same (but for its animated cursor) for a
    // second. False when the screen did not change in time.
    bool GoTo(const std::string& command, const Box& box = kWholeScreen, size_t change = 0) {
        const Point from = Pointer();
        const std::string before = Screen();
        if (!X(command))
            return false;
        return AwaitAnswer(command, before, from, box, change);
    }
    // Waits until the screen differs from `before` (taken with the pointer
    // at `from`) and holds still, as `GoTo` after its command.
    bool AwaitAnswer(const std::string& what, const std::string& before, Point from,
                     const Box& box = kWholeScreen, size_t change = 0) {
        const Point to = Pointer();
        const size_t least = change ? change : box.Area() / 25;
        const auto start = std::chrono::steady_clock::now();
        const auto elapsed = [&start] { return std::chrono::steady_clock::now() - start; };
        bool changed = false;
        while (!changed && elapsed() < std::chrono::seconds(90)) {
            usleep(200000);
            changed = ScreenDifference(before, Screen(), box, {from, to}) > least;
        }
        std::string last = Screen();
        for (int still = 0; still < 3 && elapsed() < std::chrono::seconds(150);) {
            usleep(300000);
            std::string now = Screen();
            still = ScreenDifference(last, now, box, {to}) < kCaretPixels ? still + 1 : 0;
            last = std::move(now);
        }
        // Shown with a failure's output: where the program was slow.
        std::fprintf(
            stderr, "%s: the screen %s after %lld ms\n", what.c_str(), changed ? "changed" : "did not change",
            static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed()).count()));
        return changed;
    }
    // Presses Print Screen, decodes the game's capture and compares it with
    // what the X server shows, looking again for a few seconds (the window
    // may show the captured frame a little later on a busy machine).
    void CompareCaptureWithWindow(size_t& differing, size_t& lit, size_t& background) {
        if (menuBackground_.empty())
            menuBackground_ = MenuBackgroundPixels();
        ASSERT_TRUE(X("xdotool key Print"));
        std::string capture;
        // Up to 30 s: an instrumented build on a loaded machine takes a while.
        for (int i = 0; i < 300 && capture.empty(); ++i) {
            usleep(100000);
            capture = FindCapture(home.Path());
        }
        ASSERT_FALSE(capture.empty());
        const std::string pcx = apptest::ReadFile(capture);
        std::vector<uint8_t> pixels(640 * 480);
        PALETTEENTRY palette[256] = {};
        uint32_t width = 0, height = 0, bits = 0;
        ASSERT_EQ(KBmpDecodeImage(KBMP_FORMAT_PCX, pcx.data(), uint32_t(pcx.size()), palette, pixels.data(),
                                  uint32_t(pixels.size()), &width, &height, &bits),
                  1u);
        ASSERT_EQ(width, 640u);
        ASSERT_EQ(height, 480u);
        const std::string raw = home.File("window.rgb");
        for (int attempt = 0; attempt < 25; ++attempt) {
            if (attempt)
                usleep(200000);
            ASSERT_TRUE(X("import -window root -depth 8 rgb:" + raw));
            const std::string shot = apptest::ReadFile(raw);
            ASSERT_EQ(shot.size(), size_t(screenWidth_) * screenHeight_ * 3);
            differing = 0;
            lit = 0;
            background = 0;
            for (size_t i = 0; i < pixels.size(); ++i) {
                const size_t x = i % 640, y = i / 640;
                if (x >= 590 && y < 64)
                    continue; // the cursor, whose animation moves on between the two pictures
                const PALETTEENTRY& c = palette[pixels[i]];
                const size_t onScreen = (y + size_t(top_)) * size_t(screenWidth_) + x + size_t(left_);
                const uint8_t* s = reinterpret_cast<const uint8_t*>(shot.data()) + onScreen * 3;
                differing += s[0] != c.peRed || s[1] != c.peGreen || s[2] != c.peBlue;
                lit += c.peRed + c.peGreen + c.peBlue > 3 * 32; // brighter than the dark background
                background += pixels[i] == menuBackground_[i];  // the menu's background picture
            }
            if (differing == 0)
                return;
        }
    }
    // Runs the program, waits for its window, and checks until the window
    // shows the main menu the game drew: every pixel of the picture, at its
    // place on the screen.
    void ExpectTheMenuOnScreen(apptest::Program& program) {
        // The window may take long to appear on a machine running the whole
        // suite at once (under ThreadSanitizer the start is several times
        // slower): the wait is bounded by time, generously.
        bool shown = false;
        const auto start = std::chrono::steady_clock::now();
        while (!shown && std::chrono::steady_clock::now() - start < std::chrono::seconds(240) &&
               program.Errors().find("ERROR") == std::string::npos) {
            shown = X("xdotool search --name Korvantis");
            usleep(100000);
        }
        ASSERT_TRUE(shown) << program.Errors();
        sleep(2); // the title has faded in
        // The cursor is moved out of the way first and given time to be drawn
        // there: on a busy machine a move sent together with the key can reach
        // the game after its capture, which then shows the cursor elsewhere.
        ASSERT_TRUE(X("xdotool mousemove " + std::to_string(left_ + 600) + " " + std::to_string(top_ + 20)));
        sleep(1);
        size_t differing = 0, lit = 0, background = 0;
        // A fresh capture each round: the game may have drawn a later frame than
        // the one it caught, and the title gives way to the menu after a while.
        for (int round = 0; round < 30; ++round) {
            if (round) {
                std::error_code ignored;
                std::filesystem::remove(FindCapture(home.Path()), ignored);
                sleep(1);
            }
            CompareCaptureWithWindow(differing, lit, background);
            if (HasFatalFailure() || (differing == 0 && lit > 5000 && background > 640 * 480 / 2))
                break;
        }
        // What the game drew is what the window shows.
        EXPECT_EQ(differing, size_t(0));
        EXPECT_GT(lit, size_t(5000)); // texts and buttons, in colours the palette shows
        EXPECT_GT(background, size_t(640 * 480 / 2)) << "the main menu, not the title";
    }
    // A click on the exit item, which lies at 340,200 in the picture, ends the program.
    void ClickLeave(apptest::Program& program) {
        ASSERT_TRUE(X("xdotool mousemove " + std::to_string(left_ + 400) + " " + std::to_string(top_ + 214) +
                      " click 1"));
        EXPECT_EQ(program.Wait(60), 0) << program.Errors();
    }
    // A picture of the screen in the test's folder, kept as KeepShot keeps it.
    void TakeShot(const char* name) {
        X("import -window root " + home.File(name));
        KeepShot(home.File(name), name);
    }
    // From the main menu: the multiplayer item, the online service (the
    // first provider row) and OK; `connection` gets the connection screen.
    void GoToTheServiceScreen(std::string& connection) {
        ASSERT_TRUE(GoTo("xdotool mousemove 470 135 click 1")) << "the connection screen";
        ASSERT_TRUE(X("xdotool mousemove 100 75 click 1")); // the service's row
        connection = Screen();
        ASSERT_TRUE(GoTo("xdotool mousemove 400 454 click 1")) << "the service's screen"; // OK
        TakeShot("service.png");
    }
    std::unique_ptr<apptest::Program> StartAtTheMenu() {
        auto program = StartInWindow();
        ExpectTheMenuOnScreen(*program);
        return program;
    }
    // On the login screen: a new commander's name, then OK to the campaign selection.
    void LogInAsAna() {
        ASSERT_TRUE(X("xdotool type Ana"));
        ASSERT_TRUE(X("xdotool key Return"));
        sleep(2);
        ASSERT_TRUE(GoTo("xdotool mousemove 520 368 click 1")) << "the campaign selection"; // the login's OK
    }
    // From the main menu to a match the way a person goes: the single-player
    // item, a new commander on the login screen, the campaign selection's
    // custom game, and on the create-game screen the first map with the
    // first melee-style game type against one computer, then OK.
    void StartAMeleeFromTheMenus(bool byHotKey = false, const std::function<void()>& beforeOk = {}) {
        ASSERT_TRUE(GoTo(byHotKey ? "xdotool key s" : "xdotool mousemove 170 135 click 1")) << "the login";
        LogInAsAna();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(GoTo("xdotool mousemove 320 374 click 1")) << "the custom game"; // Custom game
        X("import -window root " + home.File("create.png"));
        if (const char* keep = std::getenv("KORV_KEEP_CREATE_SCREENSHOT"))
            std::filesystem::copy_file(home.File("create.png"), keep,
                                       std::filesystem::copy_options::overwrite_existing);
        if (beforeOk)
            beforeOk();
        ASSERT_TRUE(X("xdotool mousemove 100 454 click 1")); // the create screen's OK
        ASSERT_TRUE(X("xdotool mousemove 320 240"));
    }
    // Waits for the match's map view and keeps its screenshot as `name`.
    MatchPicture WaitForTheMatch(const std::string& name) {
        const std::string raw = home.File("match.rgb");
        MatchPicture match;
        // Up to two and a half minutes: under ThreadSanitizer, with every
        // core busy, the match can take more than one to come up.
        for (int round = 0; round < 150 && !(match.consoleRim && match.lit > 640 * 200 &&
                                             match.colours > 16 && match.minimapColours > 4);
             ++round) {
            sleep(1);
            if (!X("import -window root -depth 8 rgb:" + raw))
                break;
            match = LookAtMatch(apptest::ReadFile(raw));
        }
        // A custom game opens with the tips over the map: their OK closes
        // them (without them the click lands on bare ground). On a loaded
        // machine the tips can come up after the map is seen, so the click
        // is given again a little later.
        for (int click = 0; click < 3; ++click) {
            X("xdotool mousemove 430 245 click 1");
            X("xdotool mousemove 320 240");
            sleep(2);
        }
        X("import -window root " + home.File(name));
        if (const char* keep = std::getenv("KORV_KEEP_SCREENSHOT"))
            std::filesystem::copy_file(home.File(name), keep,
                                       std::filesystem::copy_options::overwrite_existing);
        return match;
    }
    static void ExpectAMatch(const MatchPicture& match) {
        EXPECT_TRUE(match.consoleRim) << "the console under the map view";
        EXPECT_GT(match.lit, size_t(640 * 200)) << "terrain in the map view";
        EXPECT_GT(match.colours, size_t(16)) << "terrain, units and fog in many colours";
        EXPECT_GT(match.minimapColours, size_t(4)) << "the minimap's terrain, fog, dots and view box";
    }
    // The game menu's End Mission, Quit Mission and its confirmation end the
    // match; the score screen's Continue (at 440,444) leads on to the menus.
    void LeaveThroughTheGameMenu() {
        QuitTheMatchToTheCampaignSelection();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(GoTo("xdotool mousemove 520 374 click 1")) << "the login"; // Back
        ASSERT_TRUE(X("xdotool mousemove 520 406 click 1"));                   // the login's Cancel
        size_t differing = 0, lit = 0, background = 0;
        for (int round = 0; round < 30 && !(differing == 0 && background > 640 * 480 / 2); ++round) {
            std::error_code ignored;
            std::filesystem::remove(FindCapture(home.Path()), ignored);
            sleep(1);
            CompareCaptureWithWindow(differing, lit, background);
            ASSERT_FALSE(HasFatalFailure());
        }
        EXPECT_GT(background, size_t(640 * 480 / 2)) << "back at the main menu";
    }
    // End Mission, Quit Mission and the score screen's Continue: a custom
    // game returns to the campaign selection.
    void QuitTheMatchToTheCampaignSelection() {
        ASSERT_TRUE(GoTo("xdotool key F10", kMatchMenus)) << "the game menu";
        ASSERT_TRUE(GoTo("xdotool mousemove 320 253 click 1", kMatchMenus)) << "End Mission";
        ASSERT_TRUE(GoTo("xdotool mousemove 320 165 click 1", kMatchMenus)) << "Quit Mission";
        // The confirmation's Quit Mission leads to the score screen, whose
        // Continue returns a custom game to the campaign selection.
        ASSERT_TRUE(GoTo("xdotool mousemove 376 213 click 1")) << "the score screen";
        if (const char* keep = std::getenv("KORV_KEEP_SCORE_SCREENSHOT"))
            X("import -window root " + std::string(keep));
        ASSERT_TRUE(X("xdotool mousemove 520 457"));
        sleep(1);
        ASSERT_TRUE(GoTo("xdotool click 1")) << "the campaign selection";
    }
    // The game menu's Save Game: the name typed into the dialog's field, then
    // Return; true once the save is in the player's folder.
    bool SaveTheMatchAs(const std::string& name, const std::string& player) {
        GoTo("xdotool key F10", kMatchMenus);
        GoTo("xdotool mousemove 320 74 click 1", kMatchMenus); // Save Game
        X("xdotool mousemove 320 281 click 1");                // the name field
        X("xdotool type '" + name + "'");
        X("xdotool key Return");
        const std::string saved = home.File("save/" + player + "/" + name + ".sng");
        for (int round = 0; round < 60 && !std::filesystem::exists(saved); ++round)
            sleep(1);
        return std::filesystem::exists(saved);
    }
    std::string display_;
    std::vector<uint8_t> menuBackground_;
    std::unique_ptr<testsupport::XvfbServer> xvfb_;
    int32_t screenWidth_ = 640, screenHeight_ = 480, left_ = 0, top_ = 0;
};

TEST_F(WindowShotTest, TheWindowShowsTheMenuTheGamePresented) {
    StartServer(640, 480);
    apptest::WriteInstall(home);
    // A plain window rather than the full screen.
    home.Write("korvantis-user.reg",
               "[Software\\Quelmarn Entertainment\\Internal]\n\"Window Mode\"=dword:00000001\n");
    // SDL's own software renderer: the same picture without a GL driver. The
    // X and SDL libraries' threads are not ours to check: a ThreadSanitizer
    // build reports nothing here (the headless process tests check the
    // program's own threads).
    apptest::Program program(
        home, {}, "", {"DISPLAY=" + display_, "SDL_RENDER_DRIVER=software", "TSAN_OPTIONS=report_bugs=0"});
    ExpectTheMenuOnScreen(program);
    ClickLeave(program);
}

// Full screen on a server without a window manager: the window covers the
// screen, the whole menu shows in its middle, and clicks land where it shows.
TEST_F(WindowShotTest, FullScreenWithoutAWindowManagerShowsTheWholeMenu) {
    StartServer(1024, 768);
    apptest::WriteInstall(home);
    apptest::Program program(
        home, {}, "", {"DISPLAY=" + display_, "SDL_RENDER_DRIVER=software", "TSAN_OPTIONS=report_bugs=0"});
    ExpectTheMenuOnScreen(program);
    ClickLeave(program);
}

// On the service's screen: Create game opens the game's create dialog; the
// name typed, Browse lists the maps folder, its first map goes back to the
// create dialog, and OK creates the game and leads to the lobby.
TEST_F(WindowShotTest, AGameCreatedOnTheOnlineServiceLeadsToTheLobby) {
    const auto program = StartAtTheMenu();
    ASSERT_FALSE(HasFatalFailure());
    std::string connection;
    GoToTheServiceScreen(connection);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(GoTo("xdotool mousemove 80 434 click 1")) << "the create dialog"; // Create game
    TakeShot("service-create.png");
    // The service's own ladder type, the last of the type list, brings its
    // help button; the first type again hides it.
    ASSERT_TRUE(GoTo("xdotool mousemove 180 276 click 1 key --repeat 30 --delay 20 Down", kWholeScreen, 300))
        << "the service's ladder type";
    TakeShot("service-create-help.png");
    ASSERT_TRUE(GoTo("xdotool key --repeat 30 --delay 20 Up", kWholeScreen, 300)) << "the first type again";
    // OK without a name: the service's box says so, over the create dialog,
    // and Enter closes it.
    const std::string withoutBox = Screen();
    ASSERT_TRUE(GoTo("xdotool mousemove 427 409 click 1", kWholeScreen, 2000)) << "the box for the name";
    TakeShot("service-create-noname.png");
    ASSERT_TRUE(GoTo("xdotool key Return", kWholeScreen, 2000)) << "the create dialog again";
    EXPECT_LT(ScreenDifference(withoutBox, Screen(), kWholeScreen, {{427, 409}, {180, 276}}), size_t(2000))
        << "the box leaves nothing behind";
    ASSERT_TRUE(X("xdotool mousemove 180 109 click 1")); // the name again
    ASSERT_TRUE(X("xdotool mousemove 320 2"));
    ASSERT_TRUE(X("xdotool type Evening"));
    ASSERT_TRUE(GoTo("xdotool key Tab Tab Tab Return")) << "the browse dialog"; // Browse
    TakeShot("service-browse.png");
    ASSERT_TRUE(GoTo("xdotool key Return")) << "the create dialog with the map"; // the first map
    TakeShot("service-map.png");
    ASSERT_TRUE(GoTo("xdotool key Return")) << "the lobby"; // OK
    TakeShot("service-lobby.png");
}

// The multiplayer item, the online service on the connection screen (the
// first provider row) and OK lead to the service's own screen, drawn over
// the game's artwork by the stand-in provider; its Leave button returns to
// the connection screen.
TEST_F(WindowShotTest, TheOnlineServiceOnTheConnectionScreenOpensTheServiceScreen) {
    const auto program = StartAtTheMenu();
    ASSERT_FALSE(HasFatalFailure());
    std::string connection;
    GoToTheServiceScreen(connection);
    ASSERT_FALSE(HasFatalFailure());
    const std::string service = Screen();
    EXPECT_GT(ScreenDifference(connection, service, kWholeScreen, {}), kWholeScreen.Area() / 10);
    // The player's own profile opens over the screen and closes again.
    ASSERT_TRUE(GoTo("xdotool mousemove 120 409 click 1")) << "the profile dialog"; // My profile
    TakeShot("service-profile.png");
    // The dialog stands on the same dark ground as the service's screen: its
    // closing changes its labels, buttons and frame only.
    ASSERT_TRUE(GoTo("xdotool mousemove 523 408 click 1", kWholeScreen, 2000))
        << "the service's screen again";
    TakeShot("service-profile-closed.png");
    // Nothing of the dialog stays: the screen's lists, labels and buttons are
    // drawn again where it stood (the pointers' surroundings left out). Left
    // standing, the dialog differs in some 99000 pixels; the filter's box
    // draws its two lowest rows on its first paint only (some 400 pixels).
    EXPECT_LT(ScreenDifference(service, Screen(), kWholeScreen, {{400, 454}, {120, 409}, {523, 408}}),
              kWholeScreen.Area() / 200);
    ASSERT_TRUE(GoTo("xdotool mousemove 560 434 click 1")) << "the connection screen again"; // Leave
    EXPECT_LT(ScreenDifference(connection, Screen(), kWholeScreen, {{100, 75}, {560, 434}}),
              kWholeScreen.Area() / 10);
    ASSERT_TRUE(GoTo("xdotool mousemove 550 454 click 1")) << "the main menu"; // Cancel
    ClickLeave(*program);
}

TEST_F(WindowShotTest, TheMenuStartsAMeleeAndTheGameMenuReturnsToTheMenu) {
    const auto program = StartAtTheMenu();
    ASSERT_FALSE(HasFatalFailure());
    StartAMeleeFromTheMenus();
    ASSERT_FALSE(HasFatalFailure());
    ExpectAMatch(WaitForTheMatch("match.png"));
    LeaveThroughTheGameMenu();
    ASSERT_TRUE(X("xdotool mousemove 400 214 click 1"));
    EXPECT_EQ(program->Wait(60), 0) << program->Errors();
}

// The single-player item's hot key leads the same way as a click.
TEST_F(WindowShotTest, TheHotKeySLeadsToTheCreateScreenAndItsMelee) {
    const auto program = StartAtTheMenu();
    ASSERT_FALSE(HasFatalFailure());
    StartAMeleeFromTheMenus(true);
    ASSERT_FALSE(HasFatalFailure());
    ExpectAMatch(WaitForTheMatch("match-s.png"));
    LeaveThroughTheGameMenu();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(X("xdotool key q"));
    EXPECT_EQ(program->Wait(60), 0) << program->Errors();
}

// The own units' selection circles are green: where the map view shows
// them, how many pixels and their mean position.
struct GreenPixels {
    size_t count = 0;
    int64_t x = 0, y = 0; // mean
};

GreenPixels FindGreen(const std::string& rgb) {
    GreenPixels g;
    if (rgb.size() != size_t(640) * 480 * 3)
        return g;
    const auto* p = reinterpret_cast<const uint8_t*>(rgb.data());
    int64_t sx = 0, sy = 0;
    for (size_t i = 0; i < size_t(640) * 400; ++i) {
        const uint8_t* s = p + i * 3;
        if (IsOverTheMinimapPanel(i % 640, i / 640))
            continue; // its dots are green too
        if (s[1] > 120 && s[1] > s[0] + 60 && s[1] > s[2] + 60) {
            ++g.count;
            sx += int64_t(i % 640);
            sy += int64_t(i / 640);
        }
    }
    if (g.count) {
        g.x = sx / int64_t(g.count);
        g.y = sy / int64_t(g.count);
    }
    return g;
}

// A person saves the match from the game menu, quits it, and on the
// campaign selection's load screen picks the save and loads it: the match
// is there again. (The clicks that close the tips may have selected a unit:
// the save is made with its circle and bar on.)
TEST_F(WindowShotTest, AGameSavedInAMatchIsLoadedFromTheLoadScreen) {
    const auto program = StartAtTheMenu();
    ASSERT_FALSE(HasFatalFailure());
    StartAMeleeFromTheMenus();
    ASSERT_FALSE(HasFatalFailure());
    ExpectAMatch(WaitForTheMatch("before-save.png"));
    ASSERT_TRUE(SaveTheMatchAs("Evening", "Ana")) << program->Errors();
    sleep(2);
    QuitTheMatchToTheCampaignSelection();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(GoTo("xdotool mousemove 120 374 click 1")) << "the load screen"; // Load a saved game
    ASSERT_TRUE(X("xdotool mousemove 70 112 click 1"));                          // the save's row
    sleep(1);
    X("import -window root " + home.File("load.png"));
    if (const char* shots = std::getenv("KORV_SHOT_FOLDER"))
        X("import -window root " + std::string(shots) + "/load.png");
    ASSERT_TRUE(X("xdotool mousemove 120 434 click 1")); // Load
    ASSERT_TRUE(X("xdotool mousemove 320 240"));
    const MatchPicture loaded = WaitForTheMatch("loaded.png");
    if (const char* shots = std::getenv("KORV_SHOT_FOLDER"))
        X("import -window root " + std::string(shots) + "/loaded.png");
    ExpectAMatch(loaded);
    LeaveThroughTheGameMenu();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(X("xdotool mousemove 400 214 click 1"));
    EXPECT_EQ(program->Wait(60), 0) << program->Errors();
}

// After a match, the campaign selection's Replays lead to the create screen
// listing the replays: the match just played ("LastReplay") is chosen, OK
// plays it back, and quitting the playback returns to the campaign selection.
TEST_F(WindowShotTest, TheLastMatchIsPlayedBackFromTheReplayList) {
    const auto program = StartAtTheMenu();
    ASSERT_FALSE(HasFatalFailure());
    StartAMeleeFromTheMenus();
    ASSERT_FALSE(HasFatalFailure());
    ExpectAMatch(WaitForTheMatch("recorded.png"));
    QuitTheMatchToTheCampaignSelection();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(std::filesystem::exists(home.File("maps/replays/LastReplay.rep")));
    ASSERT_TRUE(GoTo("xdotool mousemove 320 410 click 1")) << "the replay list"; // Replays
    X("import -window root " + home.File("replays.png"));
    if (const char* shots = std::getenv("KORV_SHOT_FOLDER"))
        X("import -window root " + std::string(shots) + "/replays.png");
    ASSERT_TRUE(X("xdotool mousemove 100 454 click 1")); // OK
    ASSERT_TRUE(X("xdotool mousemove 320 240"));
    const MatchPicture playback = WaitForTheMatch("playback.png");
    if (const char* shots = std::getenv("KORV_SHOT_FOLDER"))
        X("import -window root " + std::string(shots) + "/playback.png");
    ExpectAMatch(playback);
    LeaveThroughTheGameMenu();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(X("xdotool mousemove 400 214 click 1"));
    EXPECT_EQ(program->Wait(60), 0) << program->Errors();
}

// A person drags a box over the start units: the workers are selected (green
// circles under them, the main building left out), and a right click
// elsewhere sends them there.
TEST_F(WindowShotTest, AMeleeSelectsTheWorkersWithABoxAndARightClickMovesThem) {
    const auto program = StartAtTheMenu();
    ASSERT_FALSE(HasFatalFailure());
    StartAMeleeFromTheMenus();
    ASSERT_FALSE(HasFatalFailure());
    const std::string raw = home.File("select.rgb");
    const auto shoot = [&](const char* name) {
        X("import -window root " + home.File(std::string(name) + ".png"));
        if (const char* keep = std::getenv("KORV_KEEP_SCREENSHOTS"))
            std::filesystem::copy_file(home.File(std::string(name) + ".png"),
                                       std::string(keep) + "/" + name + ".png",
                                       std::filesystem::copy_options::overwrite_existing);
        X("import -window root -depth 8 rgb:" + raw);
        return apptest::ReadFile(raw);
    };
    const MatchPicture match = WaitForTheMatch("match.png");
    ASSERT_TRUE(match.consoleRim) << "the match did not start";
    sleep(2);
    const GreenPixels before = FindGreen(shoot("before"));
    // The start units stand round the view's centre: a box over the middle
    // of the view takes them.
    ASSERT_TRUE(X("xdotool mousemove 130 120 mousedown 1"));
    usleep(300000);
    ASSERT_TRUE(X("xdotool mousemove 250 200"));
    usleep(300000);
    ASSERT_TRUE(X("xdotool mousemove 390 300"));
    usleep(500000);
    ASSERT_TRUE(X("xdotool mouseup 1"));
    // The clicks that close the tips may have selected the building under
    // their OK button: the box then puts the workers' circles in place of
    // its one large circle, so the count changes either way.
    const auto boxTookUnits = [&](const GreenPixels& g) {
        return g.count > 60 && (g.count > before.count + 60 || g.count + 60 < before.count);
    };
    GreenPixels selected;
    for (int i = 0; i < 20 && !boxTookUnits(selected); ++i) {
        usleep(300000);
        selected = FindGreen(shoot("selected"));
    }
    EXPECT_TRUE(boxTookUnits(selected))
        << "circles under the selected units: " << selected.count << " after " << before.count;
    // A right click far to one side of them and towards the map's middle
    // (the view shows a base at the map's top low on the screen, one at its
    // bottom high, and a base's mineral fields lie in a row towards its
    // edge): the circles travel there with the units. The point stays above
    // the console, whose minimap panel rises to y 318 on the left.
    const int32_t targetX = selected.x < 320 ? 560 : 80, targetY = selected.y < 200 ? 60 : 290;
    ASSERT_TRUE(
        X("xdotool mousemove " + std::to_string(targetX) + " " + std::to_string(targetY) + " click 3"));
    GreenPixels moved = selected;
    const auto distance = [&](const GreenPixels& g) {
        return std::abs(g.x - targetX) + std::abs(g.y - targetY);
    };
    for (int i = 0; i < 40 && distance(moved) > 80; ++i) {
        usleep(500000);
        moved = FindGreen(shoot("moved"));
    }
    EXPECT_GT(moved.count, size_t(40)) << "still selected";
    // They cover most of the way at least: a base's row of mineral fields
    // may stand between them and the point, and the group then stops short.
    EXPECT_LE(distance(moved) * 2, distance(selected))
        << "the units went towards " << targetX << "," << targetY << " from " << selected.x << ","
        << selected.y << " and stopped at " << moved.x << "," << moved.y;
    LeaveThroughTheGameMenu();
    ASSERT_TRUE(X("xdotool mousemove 400 214 click 1"));
    EXPECT_EQ(program->Wait(60), 0) << program->Errors();
}

// Where a screen's parts lie, as a player sees them: boxes that must hold
// text (bright letters on the dark plaques and grounds) and bands beside
// them that must not. Compared by layout, never pixel for pixel.
struct LayoutBox {
    const char* what;
    int32_t left, top, right, bottom;
    uint32_t minimumLit; // bright pixels the box holds at least
};

// A screenshot of the root window (640 x 480, 8-bit RGB).
struct Shot {
    std::string rgb;
    const uint8_t* At(int32_t x, int32_t y) const {
        return reinterpret_cast<const uint8_t*>(rgb.data()) + (size_t(y) * 640 + size_t(x)) * 3;
    }
    // Letters: bright, as the labels and texts of the scheme are.
    bool Lit(int32_t x, int32_t y) const {
        const uint8_t* p = At(x, y);
        return p[0] + p[1] + p[2] > 3 * 150;
    }
    // The game's name: the gold of its letters (also while it fades in).
    bool Gold(int32_t x, int32_t y) const {
        const uint8_t* p = At(x, y);
        return p[0] > 90 && p[0] >= p[1] && p[0] > p[2] + 50;
    }
    uint32_t Count(const LayoutBox& b, bool gold) const {
        uint32_t n = 0;
        for (int32_t y = b.top; y <= b.bottom; ++y)
            for (int32_t x = b.left; x <= b.right; ++x)
                n += gold ? Gold(x, y) : Lit(x, y);
        return n;
    }
};

// The main menu: the four items on their plaques, the realm item, the two
// frame buttons, the title and the two lines of text; the bands between the
// rows of items hold no letters.
constexpr LayoutBox kMenuTexts[] = {
    {"Campaigns and skirmishes", 50, 120, 289, 149, 60},
    {"Meet other commanders", 350, 120, 589, 149, 60},
    {"Draw a new map", 50, 210, 289, 239, 60},
    {"Leave Korvantis", 350, 210, 589, 239, 60},
    {"The realm", 450, 400, 589, 429, 30},
    {"Opening films", 44, 404, 195, 423, 30},
    {"Credits", 224, 404, 375, 423, 20},
    {"Korvantis", 120, 20, 519, 59, 40},
    {"the two lines", 40, 290, 599, 329, 300},
};
constexpr LayoutBox kMenuGaps[] = {
    {"between the item rows", 40, 166, 599, 192, 0},
    {"between the items", 302, 112, 337, 247, 0},
    {"below the lines", 210, 340, 430, 385, 0},
    {"where the stand-in melee item was", 44, 354, 195, 373, 0},
};

TEST_F(WindowShotTest, TheTitleAndTheMainMenuKeepTheirLayout) {
    const std::unique_ptr<apptest::Program> started = StartInWindow();
    apptest::Program& program = *started;
    ASSERT_TRUE(X("xdotool mousemove 630 470"));
    const std::string raw = home.File("layout.rgb");
    const LayoutBox name = {"the game's name", 40, 90, 599, 200, 0};
    const LayoutBox plaque = {"the loading plaque", 184, 394, 455, 429, 0};
    const LayoutBox rule = {"the plaque's top rule", 180, 392, 459, 392, 0};
    const LayoutBox tagline = {"the tagline", 172, 296, 467, 319, 0};
    Shot title, menu;
    // The opening movies play first, then the title, then the menu.
    // The menu fades in too: a few shots after it first shows, the brightest is kept.
    int menuShots = 0;
    for (int i = 0; i < 600 && menuShots < 6 && program.Errors().find("ERROR") == std::string::npos; ++i) {
        usleep(150000);
        if (!X("import -window root -depth 8 rgb:" + raw))
            continue;
        Shot shot{apptest::ReadFile(raw)};
        if (shot.rgb.size() != size_t(640) * 480 * 3)
            continue;
        // The title is the picture with the loading plaque's gold rules.
        const bool nameShown = shot.Count(name, true) > 8000 && shot.Count(rule, true) > 200;
        const bool plaquesShown = apptest::ShowsMainMenu(shot.rgb);
        // The title fades in: the brightest shot of it is kept.
        if (nameShown && (title.rgb.empty() || shot.Count(tagline, false) > title.Count(tagline, false)))
            title = shot;
        if (plaquesShown && !nameShown) {
            ++menuShots;
            if (menu.rgb.empty() || shot.Count(kMenuTexts[0], false) > menu.Count(kMenuTexts[0], false))
                menu = shot;
        }
    }
    ASSERT_FALSE(title.rgb.empty()) << "the title was not seen " << program.Errors();
    ASSERT_FALSE(menu.rgb.empty()) << "the main menu was not seen " << program.Errors();
    // The title: the name in gold across the sky, the tagline on its ground,
    // no letters elsewhere on the plain, the plaque dark where the loading
    // text blinks.
    EXPECT_GT(title.Count(name, true), 8000u);
    EXPECT_GT(title.Count({"the plaque's bottom rule", 180, 431, 459, 431, 0}, true), 200u);
    EXPECT_GT(title.Count(tagline, false), 150u);
    EXPECT_LT(title.Count({"the plain", 0, 330, 639, 385, 0}, false), 20u);
    EXPECT_LT(title.Count({"beside the tagline", 0, 296, 160, 319, 0}, false), 20u);
    uint32_t dark = 0;
    for (int32_t y = plaque.top; y <= plaque.bottom; ++y)
        for (int32_t x = plaque.left; x <= plaque.right; ++x)
            dark += title.At(x, y)[0] + title.At(x, y)[1] + title.At(x, y)[2] < 3 * 60 || title.Lit(x, y);
    EXPECT_GT(dark, uint32_t((plaque.right - plaque.left + 1) * (plaque.bottom - plaque.top + 1)) * 9 / 10);
    // The menu: every label where it belongs, none in the gaps (where a few
    // stars may shine).
    for (const LayoutBox& b : kMenuTexts)
        EXPECT_GE(menu.Count(b, false), b.minimumLit) << b.what;
    for (const LayoutBox& b : kMenuGaps)
        EXPECT_LT(menu.Count(b, false), 60u) << b.what;
    ASSERT_TRUE(X("xdotool mousemove 400 214 click 1"));
    EXPECT_EQ(program.Wait(60), 0) << program.Errors();
}

} // namespace

namespace {

// A start-up failure before the window exists shows its box on the desktop,
// with its line on standard error; Ctrl+C or SIGTERM while the box waits for
// a user ends the program at once.
TEST_F(WindowShotTest, AFatalErrorBeforeTheWindowShowsOnTheDesktopAndAStopEndsIt) {
    if (!Have("xwininfo"))
        GTEST_SKIP() << "xwininfo is not installed";
    StartServer(640, 480);
    home.Write("local.res", apptest::ReadFile(KORV_LOCAL_RES)); // no Korvdat.grv
    for (const int signal : {SIGTERM, SIGINT}) {
        apptest::Program program(home, {}, "", {"DISPLAY=" + display_, "TSAN_OPTIONS=report_bugs=0"});
        bool shown = false;
        for (int i = 0; i < 600 && !shown; ++i) {
            shown = X("xwininfo -name 'Korvantis - file error'");
            usleep(100000);
        }
        ASSERT_TRUE(shown) << program.Errors();
        if (const char* shots = std::getenv("KORV_SHOT_FOLDER"))
            X("import -window root " + std::string(shots) + "/fatal-box.png");
        EXPECT_EQ(program.Wait(1), -1) << "the box waits for a user";
        EXPECT_NE(program.Errors().find("Korvdat.grv"), std::string::npos) << program.Errors();
        program.Signal(signal);
        EXPECT_EQ(program.Wait(10), 1) << program.Errors();
        // The box goes with the program.
        bool gone = false;
        for (int i = 0; i < 100 && !gone; ++i) {
            gone = !X("xwininfo -name 'Korvantis - file error'");
            usleep(100000);
        }
        EXPECT_TRUE(gone) << "the box stayed after the program ended";
    }
}

} // namespace

namespace {

// Pixels of the popup's place (320 x 150 at 160,165) that differ between two
// 640 x 480 RGB pictures.
size_t PopupAreaDifference(const std::string& a, const std::string& b) {
    if (a.size() != size_t(640) * 480 * 3 || b.size() != a.size())
        return 0;
    return ScreenDifference(a, b, {160, 165, 479, 314}, {});
}

// Whether the rows above the popup show the same picture. Left out: the
// cursor's corner (its animation moves on) and the create screen's map list,
// whose frame shows the focus it lost to the OK button.
bool SameAbovePopup(const std::string& a, const std::string& b) {
    if (a.size() != size_t(640) * 480 * 3 || b.size() != a.size())
        return false;
    for (size_t y = 0; y < 160; ++y)
        for (size_t x = 0; x < 640; ++x) {
            const size_t i = (y * 640 + x) * 3;
            const bool mapList = x >= 16 && x <= 303 && y >= 62;
            if (!(x >= 560 && y < 64) && !mapList && a.compare(i, 3, b, i, 3) != 0)
                return false;
        }
    return true;
}

// A melee whose map cannot be opened tells the player why: the start's
// message comes back with the menu in an OK popup, Return closes it, and the
// menu goes on.
TEST_F(WindowShotTest, ADamagedMapIsRefusedOnTheCreateScreenWithAPopup) {
    auto program = StartInWindow();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.File("maps")))
        if (entry.is_regular_file())
            std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << "damaged";
    ExpectTheMenuOnScreen(*program);
    ASSERT_FALSE(HasFatalFailure());
    const std::string raw = home.File("menu.rgb");
    std::string menu;
    StartAMeleeFromTheMenus(false, [&] {
        ASSERT_TRUE(X("xdotool mousemove 600 20"));
        sleep(1);
        ASSERT_TRUE(X("import -window root -depth 8 rgb:" + raw));
        menu = apptest::ReadFile(raw); // the create screen before OK
    });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(X("xdotool mousemove 600 20"));
    std::string shot;
    bool popup = false;
    for (int round = 0; round < 120 && !popup; ++round) {
        sleep(1);
        ASSERT_TRUE(X("import -window root -depth 8 rgb:" + raw));
        shot = apptest::ReadFile(raw);
        // The popup's frame, text and button over the dark panel: a good part
        // of its place changes, not most of it.
        popup = SameAbovePopup(menu, shot) && PopupAreaDifference(menu, shot) > 320 * 150 / 8;
    }
    X("import -window root " + home.File("start-failure.png"));
    if (const char* shots = std::getenv("KORV_SHOT_FOLDER"))
        X("import -window root " + std::string(shots) + "/start-failure.png");
    ASSERT_TRUE(popup) << "the popup over the menu; " << program->Errors();
    ASSERT_TRUE(X("xdotool key Return"));
    bool closed = false;
    for (int round = 0; round < 60 && !closed; ++round) {
        sleep(1);
        ASSERT_TRUE(X("import -window root -depth 8 rgb:" + raw));
        closed = PopupAreaDifference(menu, apptest::ReadFile(raw)) < 320 * 150 / 50;
    }
    EXPECT_TRUE(closed) << "Return closes the popup and the create screen stays";
    // Cancel, Back and Cancel lead back to the main menu, which ends the program.
    for (const char* at : {"540 454", "520 374", "520 406"})
        ASSERT_TRUE(GoTo(std::string("xdotool mousemove ") + at + " click 1")) << at;
    ASSERT_TRUE(X("xdotool mousemove 400 214 click 1"));
    EXPECT_EQ(program->Wait(60), 0) << program->Errors();
}

} // namespace

namespace {

// Whether a screenshot shows a briefing room with the first portrait up:
// the well's frame at 20,60 of 130 by 124 pixels has its lit rim along
// the top, in one colour (its last three pixels are the shadow of the
// right edge), and a movie inside it.
bool ShowsTheFirstPortrait(const std::string& rgb) {
    if (rgb.size() != size_t(640) * 480 * 3)
        return false;
    const auto* p = reinterpret_cast<const uint8_t*>(rgb.data());
    const auto at = [p](size_t x, size_t y) { return p + (y * 640 + x) * 3; };
    const uint8_t* rim = at(20, 60);
    if (rim[0] + rim[1] + rim[2] <= 3 * 40)
        return false;
    for (size_t x = 20; x < 147; ++x) // the right edge is the rim's shadow
        if (!std::equal(rim, rim + 3, at(x, 61)))
            return false;
    size_t lit = 0;
    for (size_t y = 70; y < 120; ++y)
        for (size_t x = 30; x < 80; ++x)
            lit += at(x, y)[0] + at(x, y)[1] + at(x, y)[2] > 3 * 60;
    return lit > 200;
}

} // namespace

// A campaign goes from the selection through its mission's briefing into
// the mission: the single-player item, a new commander, the Orvani
// campaign, its first mission's introduction page, the briefing room with
// the commander's portrait, and its Start.
TEST_F(WindowShotTest, TheCampaignGoesThroughTheBriefingRoomIntoTheMission) {
    const auto program = StartAtTheMenu();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(GoTo("xdotool mousemove 170 135 click 1")) << "the login";
    LogInAsAna();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(GoTo("xdotool mousemove 120 173 click 1")) << "the introduction page"; // the Orvani campaign
    ASSERT_TRUE(X("xdotool mousemove 320 240 click 1")); // past the introduction page
    const std::string raw = home.File("room.rgb");
    bool room = false;
    for (int round = 0; round < 60 && !room; ++round) {
        sleep(1);
        ASSERT_TRUE(X("import -window root -depth 8 rgb:" + raw));
        room = ShowsTheFirstPortrait(apptest::ReadFile(raw));
    }
    X("import -window root " + home.File("briefing.png"));
    if (const char* keep = std::getenv("KORV_KEEP_BRIEFING_SCREENSHOT"))
        std::filesystem::copy_file(home.File("briefing.png"), keep,
                                   std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(room) << "the briefing room with its first portrait";
    EXPECT_FALSE(LookAtMatch(apptest::ReadFile(raw)).consoleRim) << "no match before Start";
    ASSERT_TRUE(X("xdotool mousemove 540 450 click 1")); // Start
    ASSERT_TRUE(X("xdotool mousemove 320 240"));
    ExpectAMatch(WaitForTheMatch("mission.png"));
}

// A custom game on the map's own rules is briefed first: on the create
// screen the map with a computer player ("Outpost", the last row), a look
// at the Greed type's amounts, then the game-type list's first row ("Use
// Map Settings"), OK, the briefing room of the player's race (the map's
// player is Kril) with its note that the map has no briefing, and its Start
// into the mission.
TEST_F(WindowShotTest, ACustomGameOnTheMapsOwnRulesGoesThroughTheBriefingRoom) {
    const auto program = StartAtTheMenu();
    ASSERT_FALSE(HasFatalFailure());
    std::string createScreen;
    StartAMeleeFromTheMenus(false, [this, &createScreen] {
        // The details of the map show beside the list.
        ASSERT_TRUE(GoTo("xdotool mousemove 150 206 click 1", kWholeScreen, 1000)) << "Outpost";
        // A list opens while the button is held and takes the row the
        // pointer is over when it is let go.
        const auto choose = [this](int32_t listY, int32_t rowY, const char* shot) {
            ASSERT_TRUE(X("xdotool mousemove 215 " + std::to_string(listY)));
            sleep(1);
            ASSERT_TRUE(GoTo("xdotool mousedown 1", kWholeScreen, 1000)) << shot;
            X("import -window root " + home.File(shot));
            KeepShot(home.File(shot), shot);
            ASSERT_TRUE(X("xdotool mousemove 215 " + std::to_string(rowY)));
            sleep(1);
            ASSERT_TRUE(GoTo("xdotool mouseup 1", kWholeScreen, 1000)) << shot;
        };
        choose(285, 372, "types.png");   // Greed
        choose(311, 311, "amounts.png"); // its amounts, the choice kept
        choose(285, 306, "types-2.png"); // Use Map Settings
        X("import -window root " + home.File("map-rules.png"));
        KeepShot(home.File("map-rules.png"), "map-rules.png");
        ASSERT_TRUE(X("xdotool mousemove 100 454"));
        sleep(1);
        createScreen = Screen();
    });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(AwaitAnswer("OK", createScreen, {100, 454})) << "the briefing room";
    const std::string raw = home.File("room.rgb");
    ASSERT_TRUE(X("import -window root -depth 8 rgb:" + raw));
    X("import -window root " + home.File("room.png"));
    KeepShot(home.File("room.png"), "room.png");
    EXPECT_FALSE(LookAtMatch(apptest::ReadFile(raw)).consoleRim) << "no match before Start";
    ASSERT_TRUE(X("xdotool mousemove 540 450 click 1")); // Start
    ASSERT_TRUE(X("xdotool mousemove 320 240"));
    const MatchPicture match = WaitForTheMatch("custom-mission.png");
    KeepShot(home.File("custom-mission.png"), "custom-mission.png");
    ExpectAMatch(match);
}
