// The cinematics: the table of movies and the loop that plays one on the
// display with the message pump running.
#include "shell/cinematic.h"

#include "host/HostAssert.h"
#include "host/HostError.h"
#include "host/HostThread.h"
#include "kavel/graphics/KVid.h"
#include "shell/appexi.h"
#include "shell/cur.h"
#include "shell/gds/image.h"
#include "shell/window.h"

const std::array<const char*, kCinematicCount> CinematicFiles = {
    "smk\\quelmarn.smk",    "smk\\korvintr.smk",     "smk\\PreOrvani_1.smk",  "smk\\PreOrvani_2.smk",
    "smk\\PreOrvani_3.smk", "smk\\PreOrvani_4.smk",  "smk\\Orvani1.smk",      "smk\\Orvani2.smk",
    "smk\\Orvani3.smk",     "smk\\Orvani4.smk",      "smk\\PreKril_2.smk",    "smk\\PreKril_3.smk",
    "smk\\PreKril_4.smk",   "smk\\Kril1.smk",        "smk\\Kril2.smk",        "smk\\Kril3.smk",
    "smk\\Kril4.smk",       "smk\\PreElthari_1.smk", "smk\\PreElthari_2.smk", "smk\\PreElthari_3.smk",
    "smk\\Elthari1.smk",    "smk\\Elthari2.smk",     "smk\\Elthari3.smk",     "smk\\Elthari4.smk",
    "smk\\korvXintr.smk",   "smk\\xElthari.smk",     "smk\\xOrvani.smk",      "smk\\xKril.smk",
};

uint32_t CinematicStop = 0;

namespace {

// On the display, doubled and smoothed as the user's video mode says,
// centred vertically, the display cleared at open and palette changes; the
// expansion's race movies (25 to 27) use their palette as two halves.
constexpr uint32_t kCinematicFlags =
    KVID_TO_DISPLAY | KVID_CLEAR_DISPLAY | KVID_CENTRE_VERTICALLY | KVID_USER_DOUBLE | KVID_USER_QUALITY;
constexpr uint32_t kFirstHalfPaletteMovie = 25;

constexpr uint16_t kCharEnter = 13;
constexpr uint16_t kCharEscape = 27;
constexpr uint16_t kCharSpace = 32;

bool MayBeAbsent(uint32_t id) {
    return id == kCinematicOpening || id == kCinematicExpansionOpening;
}

void StopCinematic() {
    CinematicStop = 1;
}

} // namespace

uint32_t CinematicInputProc(_EVENT* event) {
    if (event->type == uint16_t(EventType::Character) && event->key != kCharEnter &&
        event->key != kCharEscape && event->key != kCharSpace)
        return 0;
    CinematicStop = 1;
    return 1;
}

bool PlayCinematic(uint32_t id) {
    KAVEL_ASSERT(id < kCinematicCount);
    CursorFlushDirty();
    ResetInputProcs(0);
    WindowHooks windowHooks = ShellWindowHooksInUse();
    windowHooks.stopCinematic = StopCinematic;
    SetShellWindowHooks(windowHooks);
    InputProcs[uint32_t(EventType::Character)] = CinematicInputProc;
    InputProcs[uint32_t(EventType::LeftUp)] = CinematicInputProc;
    InputProcs[uint32_t(EventType::RightUp)] = CinematicInputProc;
    CinematicStop = 0;

    const uint32_t flags =
        kCinematicFlags | (id >= kFirstHalfPaletteMovie ? uint32_t(KVID_HALF_PALETTES) : 0u);
    HKVIDEO video = nullptr;
    KVidPlayBegin(CinematicFiles[id], nullptr, nullptr, nullptr, nullptr, flags, &video);
    if (!video) {
        if (!MayBeAbsent(id))
            FileErrorDialog(host::kErrFileNotFound, CinematicFiles[id]);
        return CinematicStop != 0;
    }
    if (!CinematicStop) {
        // While the program is inactive the movie waits on its frame; the
        // pump still runs so that activation (or quitting) gets through.
        while (!AppActive || KVidPlayContinueSingle(video, 0, nullptr)) {
            PumpMessages(kPumpTimers | kPumpWait);
            host::Sleep(0);
            if (CinematicStop)
                break;
        }
    }
    KVidPlayEnd(video);
    return CinematicStop != 0;
}
