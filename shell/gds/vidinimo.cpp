// The video mode start-up and its shutdown.
#include "shell/gds/vidinimo.h"

#include "kavel/core/KCore.h"
#include "kavel/core/KHooks.h"
#include "kavel/core/KMem.h"
#include "kavel/graphics/KDraw.h"
#include "shell/appaddex.h"
#include "shell/appexi.h"
#include "shell/gamedata.h"
#include "shell/gds/image.h"
#include "shell/gds/palette.h"
#include "shell/init.h"
#include "shell/window.h"

#include <cstdlib>
#include <cstring>
#include <string>

// Brings up the display, the screen bitmap and sound in a fixed order, and takes them down again.
// InitVideoAndSound prepares the bitmap, has VidInitDirectDraw open the display and hand its
// surfaces to the drawing library, then loads the sound tables and starts sound, registering the
// matching exit callbacks along the way. VideoShutdown serves both the exit path and the
// fatal-error path, so the surface ids and gDisplayOpen record what is still held. gVideoHooks
// supplies the calls into higher layers, and a null entry skips its step.
uint32_t SoundFileIndex[kSoundTableCount] = {};
const char* SoundFileNames[kSoundTableCount] = {};
uint8_t SoundPriority[kSoundTableCount] = {};
uint8_t SoundFlags[kSoundTableCount] = {};
int16_t SoundPortraitTime[kSoundTableCount] = {};
uint8_t SoundMinVolume[kSoundTableCount] = {};
void* SoundNameTable = nullptr;

uint32_t VideoReady = 0;
host::SurfaceId PrimarySurface = 0;
host::SurfaceId BackSurface = 0;
int32_t DisplayWidth = 0, DisplayHeight = 0;
namespace {
VideoStartHooks gVideoHooks = {};
} // namespace

const VideoStartHooks& ShellVideoHooksInUse() {
    return gVideoHooks;
}

VideoStartHooks SetShellVideoHooks(const VideoStartHooks& hooks) {
    return KReplaceHooks(gVideoHooks, hooks);
}

namespace {

constexpr const char* kSource = "vidinimo_PC";
constexpr uint32_t kNoDisplayCode = 0x887600DE; // no display hardware to draw on
constexpr uint32_t kScreenBytes = uint32_t(kScreenWidth) * kScreenHeight;

bool gDisplayOpen = false;
bool gPaletteMade = false;

// Without a display the host quietly falls back to drawing nowhere; the game
// says so instead, unless a run without a window was asked for.
bool HeadlessWanted() {
    // The match is exact and case-sensitive; an unset variable counts as not asked for.
    const char* choice = std::getenv("KORVANTIS_VIDEO");
    return choice && std::strcmp(choice, "headless") == 0;
}

// Asks for 8 bits per pixel whatever the size. DisplayWidth and DisplayHeight change only on
// success, so a refused mode leaves the earlier values in place.
bool OpenMode(int32_t width, int32_t height, bool fullscreen) {
    if (!host::VideoOpen(MainWindow, width, height, 8, fullscreen))
        return false;
    DisplayWidth = width;
    DisplayHeight = height;
    return true;
}

// Releases the display alone; unlike VideoExit it leaves the screen bitmap's pixels allocated.
void ShutdownForFatal() {
    VideoShutdown();
}

} // namespace

void VidInitDirectDraw() {
    host::ShowWindow(MainWindow, true);
    const bool fullscreen = KCoreReadInternalSwitch("Window Mode") == 0;
    // "ddemulate" asks for the display without hardware acceleration.
    host::VideoSetSoftwareOnly(DirectDrawEmulation != 0);
    // A refused mode is retried at the desktop's size. On a 1920 x 1080 desktop DisplayWidth
    // becomes 1920 while the screen bitmap stays 640 x 480. The desktop's depth is fetched but not
    // used.
    if (!OpenMode(kScreenWidth, kScreenHeight, fullscreen)) {
        int32_t width = 0, height = 0;
        uint32_t bits = 0;
        host::VideoGetDesktopMode(width, height, bits);
        if (!OpenMode(width, height, fullscreen))
            ErrorDialog(kSource, ("SetDisplayMode: " + host::VideoOpenFailure()).c_str(), kNoDisplayCode, 103,
                        160);
    }
    // Set before the steps below that can end the program, so that VideoShutdown closes the
    // display on those paths too.
    gDisplayOpen = true;
    // The full-screen window covers the screen in its new mode, as it does
    // when a mode switch shrinks the desktop under it.
    host::MoveWindow(MainWindow, 0, 0, DisplayWidth, DisplayHeight);
    if (host::VideoBackendName() == std::string("headless") && !HeadlessWanted())
        FatalError("Korvantis found no display to open its window on.\n"
                   "Start it from a desktop session, or set KORVANTIS_VIDEO=headless to run it without a "
                   "window.");
    // The palette starts black: 256 zeroed entries.
    const host::PaletteColor black[256] = {};
    host::VideoSetPalette(0, 256, black);
    gPaletteMade = true;
    PrimarySurface = host::VideoCreatePrimary(false, nullptr);
    if (!PrimarySurface)
        ErrorDialog(kSource, "CreatePrimarySurface", host::kVideoNoSurface, 102, 193);
    uint8_t* pixels = nullptr;
    int32_t pitch = 0;
    // A trial lock: the pixels and pitch it returns are dropped, and only success matters. If the
    // primary surface cannot be locked, a system-memory surface of the game's screen size is
    // created for the library to use as well.
    if (host::VideoLock(PrimarySurface, nullptr, &pixels, &pitch) == host::kVideoOk) {
        host::VideoUnlock(PrimarySurface);
    } else {
        BackSurface = host::VideoCreateSystemSurface(kScreenWidth, kScreenHeight);
        if (!BackSurface)
            ErrorDialog(kSource, "CreateBackSurface", host::kVideoNoSurface, 102, 220);
    }
    KDrawSetObjects(MainWindow, KDRAW_HOST_DISPLAY, PrimarySurface, 0, 0, BackSurface, KDRAW_HOST_PALETTE, 0);
}

// The library is made to forget the surfaces first, so it holds no id that is about to be
// released.
void VideoShutdown() {
    KDrawSetObjects(0, 0, 0, 0, 0, 0, 0, 0);
    gPaletteMade = false;
    // The global is cleared before the release, so a repeated or nested call finds zero and does
    // not release the surface twice. The back surface and gDisplayOpen follow the same pattern.
    if (const host::SurfaceId primary = PrimarySurface) {
        PrimarySurface = 0;
        host::VideoReleaseSurface(primary);
    }
    if (const host::SurfaceId back = BackSurface) {
        BackSurface = 0;
        host::VideoReleaseSurface(back);
    }
    if (gDisplayOpen) {
        gDisplayOpen = false;
        host::VideoClose();
    }
    // The window may already be gone when shutdown runs late, hence the check that the handle
    // still names one.
    if (MainWindow && host::IsWindow(MainWindow))
        host::MinimizeWindow(MainWindow, true);
}

// Colour cycling and VideoReady go off before the display does. The bitmap's pixels are freed
// last, and the null pointer left behind makes a second call harmless.
void VideoExit(uint8_t /*fatal*/) {
    ClearColourCycles();
    VideoReady = 0;
    VideoShutdown();
    if (ScreenBitmap.bits)
        KMEM_FREE(ScreenBitmap.bits);
    ScreenBitmap.bits = nullptr;
}

void SoundExit(uint8_t /*fatal*/) {
    if (gVideoHooks.soundShutdown)
        gVideoHooks.soundShutdown();
}

void FreeSoundTables(uint8_t /*fatal*/) {
    if (SoundNameTable)
        KMEM_FREE(SoundNameTable);
    SoundNameTable = nullptr;
    // The names are cleared together with the string table they were loaded with, so no entry is
    // left pointing at freed text.
    std::memset(SoundFileNames, 0, sizeof SoundFileNames);
}

void InitVideoAndSound() {
    if (gVideoHooks.loadVideoOptions)
        gVideoHooks.loadVideoOptions();
    ScreenBitmap.width = uint16_t(kScreenWidth);
    ScreenBitmap.height = uint16_t(kScreenHeight);
    // One byte per pixel: 640 x 480 gives 307200 bytes.
    ScreenBitmap.bits = static_cast<uint8_t*>(KMEM_ALLOC(kScreenBytes, 0));
    std::memset(ScreenBitmap.bits, 0, kScreenBytes);
    // Registered before the display is opened, so a fatal error halfway through VidInitDirectDraw
    // still releases what was already made.
    RegisterFatalShutdown(ShutdownForFatal);
    VidInitDirectDraw();
    VideoReady = 1;
    RegisterExitCallback(VideoExit);
    if (gVideoHooks.tilesetPalette)
        std::memcpy(PaletteTarget, gVideoHooks.tilesetPalette(), sizeof PaletteTarget);
    RefreshScreenNow();

    // Each column gives its array, the element size in bytes and the row count, and a null array
    // ends the list. The sizes must match the array types, and the order must match the file's
    // columns.
    const _DATCOLUMN columns[] = {
        {SoundFileIndex, 4, kSoundTableCount}, {SoundPriority, 1, kSoundTableCount},
        {SoundFlags, 1, kSoundTableCount},     {SoundPortraitTime, 2, kSoundTableCount},
        {SoundMinVolume, 1, kSoundTableCount}, {nullptr, 0, 0}};
    LoadDatTable(columns, "arr\\sfxdata.dat");
    // Needs SoundFileIndex already filled by LoadDatTable, since the names are looked up through
    // it.
    SoundNameTable = LoadStringTable(__LINE__, kSoundTableCount, "vidinimo", "arr\\sfxdata.tbl",
                                     SoundFileIndex, SoundFileNames, LoadGameFile);
    // Registered before the NoSound return, because the tables are loaded even when sound is off.
    RegisterExitCallback(FreeSoundTables);
    if (NoSound)
        return;
    // SoundExit is registered only when sound really started, so the shutdown hook is not called
    // for a failed or absent start.
    if (gVideoHooks.soundInit && gVideoHooks.soundInit(MainWindow))
        RegisterExitCallback(SoundExit);
}

void ResetVideoStartForTesting() {
    VideoShutdown();
    VideoReady = 0;
    DisplayWidth = DisplayHeight = 0;
    gVideoHooks = {};
}
