// The briefing room's frame while a portrait talks: the Orvani room of the
// install over its first mission, on the headless display and a test clock,
// the script held, the portrait of slot 0 talking for the whole run (its
// talking movies decoded on the slot's 50-ms timer, a new one opened from
// the archive when one ends) and a transmission's text on show. A frame is
// one pass of the modal loop: the clock moves on 42 ms, the timers and the
// dialogs' frame callbacks run, and the screen is refreshed through the
// redraw region. The reference is the same frame with the whole screen
// redrawn (what a refresh without the region would do). The region's
// picture must equal the whole screen drawn again (checked before timing,
// the benchmark fails otherwise). Times are the process's processor time,
// which a busy machine's other work does not inflate.
// Reported: "overFullRedraw" (our frame's time over the reference's),
// "frameFraction" (our frame over the 42 ms frame of the fastest game
// speed), "refreshShare" (the screen refresh's part of our frame) and
// "regionShare" (the part of the screen a frame's redraw region covers) and
// "presentsPerFrame" (how often a frame hands the whole screen to the
// display).
#include "bench/BenchRatio.h"
#include "bench/BenchScreen.h"
#include "glue/gluBrfPort.h"
#include "glue/gluRdy.h"
#include "glue/gluRdyRooms.h"
#include "glue/glues.h"
#include "glue/uiSingle.h"
#include "host/HostThread.h"
#include "host/HostVideo.h"
#include "kavel/core/KFile.h"
#include "kavel/graphics/KRgn.h"
#include "scenario/MapArchive.h"
#include "scenario/ScenarioReader.h"
#include "scenario/Triggers.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/redraw.h"
#include "shell/dlg/timer.h"
#include "shell/gamedata.h"
#include "shell/gds/effects.h"
#include "shell/gds/font.h"
#include "shell/gds/image.h"
#include "shell/gds/palette.h"
#include "shell/modeloop.h"
#include "state/MatchShared.h"
#include "tools/Datakit.h"
#include "tools/DatakitGraphics.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kFrameMs = 42;
constexpr double kFrameSeconds = 0.042;
constexpr int kFrames = 200;
constexpr uint32_t kTalkMs = 100000000; // longer than the run: the portrait never stops talking

uint32_t gClock = 1000;

// The clock moved on by a frame, the timers (the portrait's movie, the
// text's) and the dialogs' frame callbacks run.
void AdvanceRoom() {
    gClock += kFrameMs;
    DlgRunTimers();
    DlgRunFrameProcs();
}

// One pass of the modal loop; the reference marks the whole screen for its
// refresh.
void Frame(bool wholeScreen) {
    AdvanceRoom();
    if (wholeScreen)
        MarkScreenDirty(0, 0, kScreenWidth - 1, kScreenHeight - 1);
    RefreshScreen();
}

// The share of the screen the redraw region covers.
double RegionShare() {
    uint32_t count = 0;
    if (!RedrawRegion || !KRgnGetRects(RedrawRegion, &count, nullptr) || count == 0)
        return 0;
    std::vector<RECT> rects(count);
    KRgnGetRects(RedrawRegion, &count, rects.data());
    double area = 0;
    for (uint32_t i = 0; i < count; ++i)
        area += double(rects[i].right - rects[i].left) * double(rects[i].bottom - rects[i].top);
    return area / (double(kScreenWidth) * kScreenHeight);
}

void RoomFrame() {
    Frame(false);
}

void FullRedrawFrame() {
    Frame(true);
}

class Room {
  public:
    explicit Room(benchmark::State& state) : state_(state) {
        std::error_code ec;
        folder_ = std::filesystem::temp_directory_path(ec) /
                  ("briefing_bench." + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder_, ec);
        setenv("KORVANTIS_HOME", (folder_.string() + "/").c_str(), 1);
    }
    ~Room() {
        while (OpenDialogs)
            DlgClose(OpenDialogs);
        DlgClosePending();
        CloseMapArchive();
        CampaignMission = 0;
        CurrentMission = 0;
        DlgShutdown();
        DialogTarget = nullptr;
        EffectsFree();
        FreeFontSet();
        if (archive_)
            KFileCloseArchive(archive_);
        KFileDestroy();
        screen_.reset();
        host::SetTickSource({});
        host::SetSleepHook({});
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    // The room open, its controls slid in, portrait 0 talking; false (with
    // the benchmark's error set) when something is missing.
    bool Open() {
        std::string why;
        if (!tools::WriteDatakit(folder_.string() + "/", why))
            return Fail(why.c_str());
        if (KFileOpenArchive((folder_ / "Korvdat.grv").c_str(), 2000, 0, &archive_) != 1)
            return Fail("the install's archive did not open");
        host::SetTickSource([] { return gClock; });
        host::SetSleepHook([](uint32_t ms) { gClock += std::max<uint32_t>(ms, 1); });
        screen_ = std::make_unique<BenchScreen>("BriefingBench");
        if (!screen_->Opened())
            return Fail("no display");
        LoadFontSet(FontSetKind::Menus, LoadGameFile);
        const std::vector<uint8_t> colours = tools::DatakitTextColours();
        SetTextColours(colours.data(), uint32_t(colours.size()));
        EffectsInit(nullptr, tools::DatakitGamePalette().data());
        DlgInit();
        DialogTarget = &ScreenBitmap;
        MultiplayerGame = false;
        LocalPlayerId = 0;
        AppMode = kAppModeMenus;
        InstallBriefingRoom();
        CampaignMission = 1; // the first Orvani mission, read from the archives
        CurrentMission = 1;
        ScenarioInfo info;
        if (ReadScenarioHeader(tools::DatakitMapDataNames()[1].c_str(), &info, true) != 1)
            return Fail("the first mission's map did not read");
        GlueScreenId = BriefingRoomOrvani.screen;
        _CTRL* dialog = GluLoadScreenDialog(BriefingRoomOrvani.dialog);
        if (!dialog)
            return Fail("the room's dialog did not load");
        DlgShow(BriefingRoomProcO, dialog);
        for (int frame = 0; frame < 1000 && BriefingDialog != dialog; ++frame)
            RoomFrame();
        if (BriefingDialog != dialog)
            return Fail("the briefing did not start");
        // The script is held: the frame is the portrait's and the text's.
        BriefingTriggers.clear();
        BriefingShowPortrait(0, 7);
        BriefingPortraitTalk(0, kTalkMs);
        BriefingShowText("Commander, the colony on the ridge has gone silent.\n"
                         "Take your workers north and find out why.",
                         kTalkMs);
        for (int frame = 0; frame < 100; ++frame)
            RoomFrame();
        const BriefingPortraitView view = BriefingPortraitOf(0);
        if (!view.videoOpen || !(view.flags & kPortraitTalking) || view.lastTalk < 0)
            return Fail("the portrait does not talk");
        return true;
    }
    // After a frame of ours, the whole screen drawn again shows the same.
    bool RegionMatchesFullRedraw() {
        RoomFrame();
        const std::vector<uint8_t> region = screen_->pixels;
        MarkScreenDirty(0, 0, kScreenWidth - 1, kScreenHeight - 1);
        RefreshScreen();
        if (region != screen_->pixels)
            return Fail("the redraw region's picture differs from the whole screen drawn again");
        return true;
    }

  private:
    bool Fail(const char* why) {
        state_.SkipWithError(why);
        return false;
    }
    benchmark::State& state_;
    std::filesystem::path folder_;
    HKARCHIVE archive_ = nullptr;
    std::unique_ptr<BenchScreen> screen_;
};

void BM_BriefingRoomFrameWithATalkingPortrait(benchmark::State& state) {
    double ratio = 0, perFrame = 0, talks = 0, region = 0, refreshShare = 0, presents = 0;
    {
        Room room(state);
        if (!room.Open() || !room.RegionMatchesFullRedraw())
            return;
        const int8_t firstTalk = BriefingPortraitOf(0).lastTalk;
        ReportProcessorTimeRatio(state, RoomFrame, FullRedrawFrame, kFrames, "overFullRedraw");
        ratio = state.counters["overFullRedraw"];
        const double start = ProcessorSeconds();
        for (int frame = 0; frame < kFrames; ++frame)
            RoomFrame();
        perFrame = (ProcessorSeconds() - start) / kFrames;
        // Where our frame's time goes: the refresh's share, and how much of
        // the screen the region gives it to draw.
        double advancing = 0, refreshing = 0;
        const uint32_t presentsBefore = host::VideoPresentCount();
        for (int frame = 0; frame < kFrames; ++frame) {
            const double begin = WallSeconds();
            AdvanceRoom();
            region += RegionShare() / kFrames;
            const double advanced = WallSeconds();
            RefreshScreen();
            refreshing += WallSeconds() - advanced;
            advancing += advanced - begin;
        }
        refreshShare = refreshing / (advancing + refreshing);
        presents = double(host::VideoPresentCount() - presentsBefore) / kFrames;
        // The portrait went on talking through the run.
        if (!(BriefingPortraitOf(0).flags & kPortraitTalking)) {
            state.SkipWithError("the portrait stopped talking");
            return;
        }
        talks = BriefingPortraitOf(0).lastTalk != firstTalk ? 1 : 0;
    }
    state.counters["overFullRedraw"] = ratio;
    state.counters["frameFraction"] = perFrame / kFrameSeconds;
    state.counters["talkMoviesChanged"] = talks;
    state.counters["refreshShare"] = refreshShare;
    state.counters["regionShare"] = region;
    state.counters["presentsPerFrame"] = presents;
}
BENCHMARK(BM_BriefingRoomFrameWithATalkingPortrait)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
