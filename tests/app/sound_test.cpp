// The program heard through SDL2's disk audio driver, which writes what the
// device plays to a file in real time (signed 16-bit stereo at 22,050 Hz):
// the test reads the raw samples itself. The title music (a 330 Hz tone)
// follows a silent start and plays on at the menu; under Xvfb a press on the
// menu's exit item adds the click (a loud noise burst) then and only then.
#include "tests/app/ProgramProcess.h"
#include "tests/support/XvfbSupport.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr size_t kFrameBytes = 4;
constexpr size_t kRate = 22050;
constexpr int kMusicPeakLeast = 1000; // the tone at the default music volume (about 2000)
constexpr int kMusicPeakMost = 4000;
constexpr int kClickLeast = 8000; // the burst at the default effects volume (about 15000)

struct Samples {
    std::vector<int16_t> left; // the channels are alike for these mono sounds
};

Samples ReadRaw(const std::string& path) {
    const std::string bytes = apptest::ReadFile(path);
    Samples s;
    for (size_t i = 0; i + kFrameBytes <= bytes.size(); i += kFrameBytes)
        s.left.push_back(int16_t(uint16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8)));
    return s;
}

int PeakIn(const Samples& s, size_t from, size_t to) {
    int peak = 0;
    for (size_t i = from; i < std::min(to, s.left.size()); ++i)
        peak = std::max(peak, std::abs(int(s.left[i])));
    return peak;
}

// The first frame from `from` whose sample passes `level`; npos when none.
size_t FirstAbove(const Samples& s, size_t from, int level) {
    for (size_t i = from; i < s.left.size(); ++i)
        if (std::abs(int(s.left[i])) > level)
            return i;
    return std::string::npos;
}

// Sign changes per second over a stretch: twice the tone's frequency.
double CrossingsPerSecond(const Samples& s, size_t from, size_t frames) {
    size_t crossings = 0;
    for (size_t i = from + 1; i < from + frames && i < s.left.size(); ++i)
        crossings += (s.left[i - 1] < 0) != (s.left[i] < 0);
    return double(crossings) * kRate / double(frames);
}

// The music's stretch: it starts after a silent beginning and sounds as the tone.
size_t ExpectTitleMusic(const Samples& s) {
    const size_t start = FirstAbove(s, 0, 0);
    EXPECT_NE(start, std::string::npos) << "no music in " << s.left.size() << " frames";
    if (start == std::string::npos)
        return start;
    EXPECT_GT(start, kRate / 20) << "the device opens before the title: its first moments are silent";
    const size_t second = start + kRate / 10;
    EXPECT_GE(PeakIn(s, second, second + kRate), kMusicPeakLeast);
    EXPECT_LE(PeakIn(s, second, second + kRate), kMusicPeakMost);
    EXPECT_NEAR(CrossingsPerSecond(s, second, kRate), 660.0, 15.0);
    return start;
}

class ProgramSoundTest : public testsupport::HomeTest {
  protected:
    std::string AudioFile() const { return home.File("audio.raw"); }
    std::vector<std::string> AudioEnvironment() const {
        return {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + AudioFile(), "TSAN_OPTIONS=report_bugs=0"};
    }
};

TEST_F(ProgramSoundTest, TheTitleMusicPlaysAfterASilentStartAndGoesOnAtTheMenu) {
    apptest::WriteInstall(home);
    std::vector<std::string> env = AudioEnvironment();
    env.push_back("KORVANTIS_SOUND=sdl");
    apptest::Program program(home, {}, "headless", env);
    ASSERT_TRUE(program.WaitForOutput(apptest::kMenuLine)) << program.Errors();
    sleep(2);
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(), 0) << program.Errors();
    const Samples s = ReadRaw(AudioFile());
    const size_t start = ExpectTitleMusic(s);
    ASSERT_NE(start, std::string::npos);
    // No interface sound was asked for: nothing louder than the music.
    EXPECT_LE(PeakIn(s, 0, s.left.size()), kMusicPeakMost);
    // It loops: still there at the end, two seconds into the menu.
    EXPECT_GE(PeakIn(s, s.left.size() - kRate / 2, s.left.size()), kMusicPeakLeast);
}

TEST_F(ProgramSoundTest, APressOnTheMenuPlaysTheClickThenAndOnlyThen) {
    for (const char* tool : {"Xvfb", "xdotool", "import"})
        if (!testsupport::CommandExists(tool))
            GTEST_SKIP() << tool << " is not installed";
    testsupport::XvfbServer xvfb(home, "640x480x24");
    ASSERT_TRUE(xvfb.Start());
    const std::string display = xvfb.Display();
    const auto X = [&display](const std::string& command) {
        return std::system(("DISPLAY=" + display + " " + command + " >/dev/null 2>&1").c_str()) == 0;
    };
    apptest::WriteInstall(home);
    home.Write("korvantis-user.reg",
               "[Software\\Quelmarn Entertainment\\Internal]\n\"Window Mode\"=dword:00000001\n");
    std::vector<std::string> env = AudioEnvironment();
    env.push_back("DISPLAY=" + display);
    env.push_back("SDL_RENDER_DRIVER=software");
    apptest::Program program(home, {}, "", env);
    // The menu is up when its items' plaques show.
    const std::string shot = home.File("screen.rgb");
    bool menu = false;
    for (int i = 0; i < 300 && !menu; ++i) {
        usleep(200000);
        if (X("import -window root -depth 8 rgb:" + shot))
            menu = apptest::ShowsMainMenu(apptest::ReadFile(shot));
    }
    ASSERT_TRUE(menu) << program.Errors();
    ASSERT_TRUE(X("xdotool mousemove 400 214"));
    sleep(1);
    const size_t beforePress = apptest::ReadFile(AudioFile()).size() / kFrameBytes;
    ASSERT_TRUE(X("xdotool mousedown 1"));
    sleep(2);
    const size_t afterPress = apptest::ReadFile(AudioFile()).size() / kFrameBytes;
    ASSERT_TRUE(X("xdotool mouseup 1")); // the click on the exit item ends the program
    EXPECT_EQ(program.Wait(60), 0) << program.Errors();

    const Samples s = ReadRaw(AudioFile());
    ASSERT_NE(ExpectTitleMusic(s), std::string::npos);
    const size_t click = FirstAbove(s, 0, kClickLeast);
    ASSERT_NE(click, std::string::npos) << "no click";
    // Not before the press (the file lags the device by at most a write buffer).
    EXPECT_GE(click + kRate / 10, beforePress);
    EXPECT_LE(click, afterPress);
    EXPECT_LE(PeakIn(s, 0, beforePress > kRate / 10 ? beforePress - kRate / 10 : 0), kMusicPeakMost);
    // A short burst: the music alone again 0.1 s later.
    EXPECT_LE(PeakIn(s, click + kRate / 10, click + kRate / 2), kMusicPeakMost);
}

} // namespace
