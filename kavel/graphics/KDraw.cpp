// The display module over the host display. The stored palette always carries
// the flags rule (system colours at both ends 0, the rest PC_RESERVED |
// PC_NOCOLLAPSE); a lock of the primary that the device refuses goes to the
// system-memory copy (surface 3), and its unlock copies the changed
// rectangles to the screen.
#include "kavel/graphics/KDraw.h"
#include "host/HostFile.h"
#include "host/HostPath.h"
#include "host/HostSystem.h"
#include "kavel/core/KCore.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KReg.h"
#include "kavel/graphics/KBltRop.h"
#include "kavel/graphics/KBmp.h"
#include "kavel/graphics/KDlg.h"
#include "kavel/graphics/KGdi.h"
#include "kavel/graphics/KMsg.h"
#include "kavel/graphics/KVid.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Keeps one global display state and routes screen access through it. KDrawCreateFrame builds the
// window, host display, surfaces and palette, while KDrawSetObjects adopts existing ones;
// KDrawDestroy ends both arrangements but releases host objects only for the first. Drawing runs
// as lock, write, unlock, and the unlock must follow its lock because a redirected lock leaves
// state that the unlock consumes. Palette changes are stored first and then written to the device,
// so they can wait while the frame is hidden.
constexpr int32_t kSurfaceCount = 4;
constexpr uint32_t kGdiPaletteHandle = 1;
constexpr uint32_t kColourIndex0 = 0x1000000;
constexpr uint32_t kPaletteFlagsReserved = 5; // PC_RESERVED | PC_NOCOLLAPSE
constexpr size_t kMaxNameBytes = 260;
constexpr size_t kMaxSystemPaletteFile = 4 << 20;
constexpr char kSystemPaletteFile[] = "SYSTEMPALETTE.pcx";
constexpr char kNoDisplayText[] = "The display could not be opened: ";

using Palette = std::array<PALETTEENTRY, kPaletteSize>;

// Zero in a field means that object is absent, and the functions below test for it before use.
// Assigning a default-constructed value therefore detaches everything at once.
struct DisplayObjects {
    host::WindowHandle frameWindow = 0;
    uint32_t display = 0;
    std::array<host::SurfaceId, kSurfaceCount> surfaces{};
    uint32_t palette = 0;
    uint32_t gdiPalette = 0;
};

// Shared by all functions here, without any locking in this code. The size and depth describe the
// module's mode, which bounds lock rectangles and sets how much is cleared, copied and captured.
struct DrawState {
    DisplayObjects objects;
    int32_t width = 640, height = 480;
    uint32_t bitsPerPixel = 8;
    // True when KDrawCreateFrame built the objects; KDrawDestroy then releases the surfaces and
    // closes the host display. Adopted objects clear it.
    bool owned = false;
    bool gdiPaletteOwned = false;
    // Set while a message box is up. KDrawFlip and KDrawSelectGdiSurface refuse to work then, so
    // the surface under the box stays visible.
    bool modal = false;
    // True between a lock of surface 0 that was served by surface 3 and its unlock; redirectRect
    // holds the area to copy back.
    bool redirected = false;
    RECT redirectRect{};
    Palette palette{};
    Palette gdiPaletteEntries{}; // the colours of the GDI palette
    bool windowModeRead = false;
    uint32_t windowMode = 0;
    char captureName[kMaxNameBytes] = {}; // plain data: the state outlives static destruction
};
DrawState gDraw;

uint32_t Fail(uint32_t code) {
    KErrSetLastError(code);
    return 0;
}

bool ValidIndex(int32_t index) {
    return index >= 0 && index < kSurfaceCount;
}

// Does no range check, so an index from a caller must pass ValidIndex first.
host::SurfaceId Surface(int32_t index) {
    return gDraw.objects.surfaces[size_t(index)];
}

// Entries 0 to 9 and 246 to 255 get flags 0; the 236 between them get the reserved flags. Run it
// after anything that replaces stored entries, since the incoming flags are overwritten here.
void ApplyFlagsRule(Palette& palette) {
    for (uint32_t i = 0; i < kPaletteSize; ++i)
        palette[i].peFlags = (i < 10 || i >= 246) ? 0 : kPaletteFlagsReserved;
}

void ToHost(const Palette& from, host::PaletteColor (&to)[256]) {
    for (uint32_t i = 0; i < kPaletteSize; ++i)
        to[i] = host::PaletteColor{from[i].peRed, from[i].peGreen, from[i].peBlue, from[i].peFlags};
}

void FromHost(const host::PaletteColor (&from)[256], Palette& to) {
    for (uint32_t i = 0; i < kPaletteSize; ++i)
        to[i] = PALETTEENTRY{from[i].red, from[i].green, from[i].blue, from[i].flags};
}

// The display palette's entries (GetEntries of the device palette).
void ReadDisplayPalette(Palette& into) {
    host::PaletteColor colours[256];
    host::VideoGetPalette(colours);
    FromHost(colours, into);
}

// The result says whether the host display is open, not whether the colours were accepted.
bool WriteDisplayPalette(const Palette& from) {
    host::PaletteColor colours[256];
    ToHost(from, colours);
    host::VideoSetPalette(0, kPaletteSize, colours);
    return host::VideoIsOpen();
}

bool WindowHiddenOrMinimised(host::WindowHandle window) {
    return !host::IsWindowVisible(window) || host::IsIconic(window);
}

// The setting is read once and cached, so a later change has no effect on this process. A missing
// value counts as 0, which means full screen.
bool Windowed() {
    if (!gDraw.windowModeRead) {
        uint32_t value = 0;
        if (!KRegLoadValue("Internal", "Window Mode", 0, &value))
            value = 0;
        gDraw.windowMode = value;
        gDraw.windowModeRead = true;
    }
    return gDraw.windowMode != 0;
}

// The GDI palette: made from the display palette and owned by the module.
void CreateGdiPalette() {
    // KDrawSetObjects stores the palette object before calling, so the colours already on the
    // adopted display become the stored palette instead of being replaced by stale ones.
    if (gDraw.objects.palette) {
        ReadDisplayPalette(gDraw.palette);
        ApplyFlagsRule(gDraw.palette);
    }
    gDraw.gdiPaletteEntries = gDraw.palette;
    gDraw.objects.gdiPalette = kGdiPaletteHandle;
    gDraw.gdiPaletteOwned = true;
}

void InvalidateFrame() {
    if (gDraw.objects.frameWindow)
        host::InvalidateWindow(gDraw.objects.frameWindow);
}

// Surface 0 back after a loss; the frame repaints what was on it.
bool RestorePrimary() {
    // True tells the lock and flip loops to try again; false makes them give up. The repaint is
    // requested because restoring a surface does not bring its pixels back.
    if (host::VideoRestore(Surface(0)) != host::kVideoOk)
        return false;
    InvalidateFrame();
    return true;
}

// Right and bottom are exclusive and may equal the display size: at 640 by 480, {0, 0, 640, 480}
// passes and {0, 0, 641, 480} fails. Empty rectangles pass, inverted ones do not.
bool RectInsideDisplay(const RECT& r) {
    return r.left >= 0 && r.top >= 0 && r.left <= r.right && r.top <= r.bottom && r.right <= gDraw.width &&
           r.bottom <= gDraw.height;
}

// Bytes of one picture row at the display's depth.
size_t RowBytes() {
    return gDraw.bitsPerPixel == 8 ? size_t(gDraw.width) : size_t(gDraw.width) * gDraw.bitsPerPixel / 8;
}

// Retries until it has pixels, a restore fails or the host reports another error. The outputs are
// written only on success, so callers must clear them beforehand.
uint32_t LockRaw(host::SurfaceId surface, const RECT* rect, uint8_t** pixels, int32_t* pitch) {
    host::Rect hostRect{};
    if (rect)
        hostRect = host::Rect{rect->left, rect->top, rect->right, rect->bottom};
    for (;;) {
        uint8_t* p = nullptr;
        int32_t lockedPitch = 0;
        const uint32_t result = host::VideoLock(surface, rect ? &hostRect : nullptr, &p, &lockedPitch);
        if (result == host::kVideoSurfaceLost) {
            if (!RestorePrimary())
                return 0;
            continue;
        }
        // Success without a pixel pointer is treated like a busy surface and retried, so a return
        // of 1 guarantees a non-null pointer.
        if (result == host::kVideoStillDrawing || (result == host::kVideoOk && !p))
            continue;
        if (result != host::kVideoOk)
            return 0;
        *pixels = p;
        if (pitch)
            *pitch = lockedPitch;
        return 1;
    }
}

// The frame window's handlers.
void OnFrameDestroy(void*) {
    // The display is torn down before the quit message is posted, so it is already detached when
    // the message loop ends.
    KDrawDestroy();
    host::PostQuitMessage(0);
}

void OnFramePaletteChanged(void* event) {
    const MSGPARAMS* params = KMsgParams(event);
    const host::WindowHandle frame = gDraw.objects.frameWindow;
    // The message's wparam names the window that changed the palette. Skipping the frame's own
    // changes stops it from answering itself endlessly, and a background frame leaves the
    // foreground window's colours alone.
    if (frame && host::GetForegroundWindow() == frame && host::WindowHandle(params->wparam) != frame)
        KDrawRealizePalette();
}

void OnFrameQueryNewPalette(void* event) {
    KDrawRealizePalette();
    MSGPARAMS* params = KMsgParams(event);
    // Marks the message as answered, with the nonzero result that reports a realized palette,
    // whatever KDrawRealizePalette returned.
    params->handled = 1;
    params->result = 1;
}

void OnFramePrintScreen(void*) {
    KDrawCaptureScreen(nullptr);
}

void RegisterFrameHandlers(host::WindowHandle window) {
    KMsgRegisterMessage(window, host::kWmDestroy, OnFrameDestroy);
    KMsgRegisterMessage(window, host::kWmPaletteChanged, OnFramePaletteChanged);
    KMsgRegisterMessage(window, host::kWmQueryNewPalette, OnFrameQueryNewPalette);
    KMsgRegisterKeyUp(window, host::kVkSnapshot, OnFramePrintScreen);
    KMsgPushHandlers(window);
}

// Surfaces are stored in the global state as they are created, so after a failure halfway the
// caller's KDrawDestroy can release those that exist.
bool CreateSurfaces(uint32_t count, int32_t width, int32_t height) {
    auto& surfaces = gDraw.objects.surfaces;
    if (count == 2) {
        surfaces[0] = host::VideoCreatePrimary(true, &surfaces[1]);
        if (!surfaces[0] || !surfaces[1])
            return false;
    } else {
        surfaces[0] = host::VideoCreatePrimary(false, nullptr);
        if (!surfaces[0])
            return false;
        if (count == 3) {
            surfaces[2] = host::VideoCreateSystemSurface(width, height);
            if (!surfaces[2])
                return false;
        }
    }
    // Some primaries cannot be locked: then locks go to a copy in memory.
    uint8_t* pixels = nullptr;
    int32_t pitch = 0;
    // A trial lock of the whole primary decides whether surface 3 is needed; a pixel pointer means
    // direct locks work, and the trial is undone at once.
    const uint32_t result = host::VideoLock(surfaces[0], nullptr, &pixels, &pitch);
    if (pixels) {
        host::VideoUnlock(surfaces[0]);
        return true;
    }
    // Busy and lost are passing conditions that LockRaw handles later, so they do not prove the
    // primary unlockable and create no copy.
    if (result != host::kVideoStillDrawing && result != host::kVideoSurfaceLost)
        surfaces[3] = host::VideoCreateSystemSurface(width, height);
    return true;
}

// Returns false without cleaning up; KDrawCreateFrame then destroys what was built.
bool BuildDisplay(host::WindowHandle window, const char* title, uint32_t count, int32_t width, int32_t height,
                  uint32_t bits, bool windowed) {
    // The host display has one 8-bit mode; a request for another depth is
    // kept as the module's mode (as a failed mode switch is) and the device
    // still comes up at 8 bits.
    if (!host::VideoOpen(window, width, height, 8, !windowed)) {
        host::ShowMessageBox(kNoDisplayText + host::VideoOpenFailure() + ".", title,
                             host::kMbIconStop | host::kMbSetForeground);
        return false;
    }
    // The display value, size and depth must be set before the surfaces are cleared:
    // KDrawLockSurface refuses to work without a display, and the clear fills width by height.
    gDraw.objects.display = KDRAW_HOST_DISPLAY;
    gDraw.width = width;
    gDraw.height = height;
    gDraw.bitsPerPixel = bits;
    if (!CreateSurfaces(count, width, height))
        return false;
    // At other depths no palette object is set, so palette updates and realization return 0.
    if (bits == 8) {
        host::PaletteColor system[256];
        host::VideoGetSystemPalette(system);
        FromHost(system, gDraw.palette);
        ApplyFlagsRule(gDraw.palette);
        gDraw.objects.palette = KDRAW_HOST_PALETTE;
        gDraw.gdiPaletteEntries = gDraw.palette;
        gDraw.objects.gdiPalette = kGdiPaletteHandle;
        gDraw.gdiPaletteOwned = true;
    }
    // Clearing goes through the normal lock path, so an unlockable primary is cleared through
    // surface 3, which must exist by now.
    for (int32_t index = 0; index < kSurfaceCount; ++index)
        if (Surface(index))
            KDrawClearSurface(index);
    if (gDraw.objects.palette)
        WriteDisplayPalette(gDraw.palette);
    return true;
}

std::string TimeStampedCaptureName() {
    const host::LocalTime t = host::GetLocalTime();
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "Screenshots\\SCR_%04u%02u%02u_%02u%02u%02u", unsigned(t.year),
                  unsigned(t.month), unsigned(t.day), unsigned(t.hour), unsigned(t.minute),
                  unsigned(t.second));
    // Two captures within one second keep both pictures.
    std::string name = std::string(stamp) + ".pcx";
    // The loop tries the plain name, then "_2", "_3" and so on, moving on while the name resolves
    // to an existing file; numbering stops at "_999".
    for (uint32_t n = 2; host::ResolveForRead(name) && n < 1000; ++n)
        name = std::string(stamp) + "_" + std::to_string(n) + ".pcx";
    return name;
}

// A caller's name, cut to the 259 characters a path buffer holds.
std::string BoundedName(const char* name) {
    size_t length = 0;
    while (length < kMaxNameBytes - 1 && name[length])
        ++length;
    return std::string(name, length);
}

// The palette of the program folder's system-colours picture, if it is there.
bool LoadSystemPalette(Palette& palette) {
    const auto path = host::FindBelow(host::ProgramDir(), kSystemPaletteFile);
    std::string bytes;
    if (!path || !host::ReadWholeFile(*path, bytes) || bytes.empty() || bytes.size() > kMaxSystemPaletteFile)
        return false;
    uint32_t width = 0, height = 0, bits = 0;
    // The decoder gets no pixel buffer, only room for the palette and the dimensions. The depth is
    // checked afterwards, because only an 8-bit picture supplies a full 256-colour table.
    if (!KBmpDecodeImage(KBMP_FORMAT_AUTO, bytes.data(), uint32_t(bytes.size()), palette.data(), nullptr, 0,
                         &width, &height, &bits))
        return false;
    return bits == 8;
}

// Initialising this constant registers KDrawDestroy with the core during static initialisation, so
// no explicit setup call is needed.
const bool gRegistered = [] {
    KCoreRegisterModule(KCoreModule::Display, {nullptr, nullptr, KDrawDestroy, nullptr});
    return true;
}();

} // namespace

uint32_t KDrawCreateFrame(void* instance, const char* className, const char* title,
                          host::WindowProc procedure, uint32_t surfaceCount, int32_t width, int32_t height,
                          uint32_t bitsPerPixel) {
    if (surfaceCount < 1 || surfaceCount > 3 || !className || !*className || !title || !instance)
        return Fail(KERR_INVALID_PARAMETER);
    // Set before anything is created, so that KDrawDestroy on the failure paths below releases
    // whatever the build had reached.
    gDraw.owned = true;
    gDraw.modal = false;
    host::RegisterWindowClass(className, procedure ? procedure : KMsgWindowProc);
    const bool windowed = Windowed();
    int32_t windowWidth = width, windowHeight = height;
    // A full-screen window covers the desktop while the display keeps the requested size: asking
    // for 640 by 480 on a 1920 by 1080 desktop gives a 1920 by 1080 window over a 640 by 480
    // picture.
    if (!windowed) {
        uint32_t desktopBits = 0;
        host::VideoGetDesktopMode(windowWidth, windowHeight, desktopBits);
    }
    const host::WindowHandle window = host::CreateWindowOfClass(
        className, title, host::kWsPopup | host::kWsVisible,
        windowed ? uint32_t(0) : uint32_t(host::kWsExTopmost), 0, 0, windowWidth, windowHeight);
    if (!window) {
        KDrawDestroy();
        return 0;
    }
    gDraw.objects.frameWindow = window;
    KMsgSetMainWindow(window);
    RegisterFrameHandlers(window);
    if (BuildDisplay(window, title, surfaceCount, width, height, bitsPerPixel, windowed))
        return 1;
    // The display is released while its window still exists. Destroying the window can run
    // OnFrameDestroy, whose second KDrawDestroy then finds nothing owned and no surfaces left.
    KDrawDestroy();
    host::DestroyWindow(window);
    return 0;
}

uint32_t KDrawSetObjects(host::WindowHandle window, uint32_t display, host::SurfaceId surface0,
                         host::SurfaceId surface1, host::SurfaceId surface2, host::SurfaceId surface3,
                         uint32_t palette, uint32_t gdiPalette) {
    gDraw.objects =
        DisplayObjects{window, display, {surface0, surface1, surface2, surface3}, palette, gdiPalette};
    // Clearing this makes a later KDrawDestroy forget the adopted handles without releasing them
    // or closing the host display.
    gDraw.owned = false;
    gDraw.modal = false;
    gDraw.redirected = false;
    KMsgSetMainWindow(window);
    if (palette && !gdiPalette)
        CreateGdiPalette();
    return 1;
}

uint32_t KDrawGetObjects(uint32_t* display, host::SurfaceId* surface0, host::SurfaceId* surface1,
                         host::SurfaceId* surface2, host::SurfaceId* surface3, uint32_t* palette,
                         uint32_t* gdiPalette) {
    const DisplayObjects& o = gDraw.objects;
    // The order must match the surface indices, since the loop pairs the two arrays. Null outputs
    // are skipped.
    host::SurfaceId* const outs[kSurfaceCount] = {surface0, surface1, surface2, surface3};
    if (display)
        *display = o.display;
    for (int32_t index = 0; index < kSurfaceCount; ++index)
        if (outs[index])
            *outs[index] = o.surfaces[size_t(index)];
    if (palette)
        *palette = o.palette;
    if (gdiPalette)
        *gdiPalette = o.gdiPalette;
    return o.display ? 1 : 0;
}

uint32_t KDrawDestroy() {
    // The single & is deliberate in effect: unlike &&, it runs all three shutdowns even when one
    // returns 0. They run while the display objects are still in place.
    const uint32_t result = KDlgDestroy() & KGdiDestroy() & KVidDestroy();
    if (gDraw.gdiPaletteOwned)
        gDraw.gdiPaletteOwned = false;
    gDraw.width = 640;
    gDraw.height = 480;
    gDraw.bitsPerPixel = 8;
    if (gDraw.owned) {
        gDraw.owned = false;
        // Released from 3 down to 0, so the back buffer and memory copies go before the primary,
        // and the host display closes last.
        for (int32_t index = kSurfaceCount - 1; index >= 0; --index)
            if (Surface(index))
                host::VideoReleaseSurface(Surface(index));
        host::VideoClose();
    }
    gDraw.objects = DisplayObjects{};
    gDraw.redirected = false;
    KMsgSetMainWindow(0);
    return result;
}

uint32_t KDrawLockSurface(int32_t index, const RECT* rect, uint8_t** pixels, int32_t* pitch, uint32_t flags) {
    // Outputs are cleared before any check, so a failed lock leaves a null pointer and a pitch of
    // 0.
    if (pixels)
        *pixels = nullptr;
    if (pitch)
        *pitch = 0;
    if (!ValidIndex(index) || !pixels)
        return Fail(KERR_INVALID_PARAMETER);
    if (!gDraw.objects.display || !Surface(index))
        return 0;
    // A rectangle outside the display would hand out memory beside the surface.
    if (rect && !RectInsideDisplay(*rect))
        return Fail(KERR_INVALID_PARAMETER);
    if (LockRaw(Surface(index), rect, pixels, pitch))
        return 1;
    // Only the primary falls back, and only one redirected lock can be open: a second failing lock
    // would overwrite redirectRect before the first was copied back.
    if (index != 0 || !Surface(3) || gDraw.redirected)
        return 0;
    gDraw.redirectRect = rect ? *rect : RECT{0, 0, gDraw.width, gDraw.height};
    // The recursion ends after one level, because index 3 fails the test above.
    const uint32_t result = KDrawLockSurface(3, rect, pixels, pitch, flags);
    gDraw.redirected = result != 0;
    return result;
}

uint32_t KDrawUnlockSurface(int32_t index, void* pixels, uint32_t count, const RECT* rects) {
    (void)pixels; // the host unlocks a surface by its id
    if (!ValidIndex(index))
        return Fail(KERR_INVALID_PARAMETER);
    if (!gDraw.objects.display || !Surface(index))
        return 0;
    // What passes this test is surface 3 itself or a redirected primary, and both hold their lock
    // on surface 3.
    if (index == 1 || index == 2 || (index == 0 && !gDraw.redirected))
        return host::VideoUnlock(Surface(index)) == host::kVideoOk ? 1 : 0;
    if (host::VideoUnlock(Surface(3)) != host::kVideoOk) {
        gDraw.redirected = false;
        return 0;
    }
    // Surface 3 was locked for its own sake, so nothing is copied to the screen.
    if (!gDraw.redirected)
        return 1;
    gDraw.redirected = false;
    if (!Surface(0))
        return 1;
    const auto copy = [](const RECT& r) {
        const host::Rect area{r.left, r.top, r.right, r.bottom};
        host::VideoBlt(Surface(0), &area, Surface(3), &area);
    };
    // Without a list the whole locked area is copied: a redirected lock of {0, 0, 100, 50}
    // refreshes exactly that rectangle. A list limits the copy to the parts named in it.
    if (count == 0 || !rects) {
        copy(gDraw.redirectRect);
        return 1;
    }
    for (uint32_t i = 0; i < count; ++i)
        copy(rects[i]);
    return 1;
}

uint32_t KDrawClearSurface(int32_t index) {
    if (!ValidIndex(index))
        return Fail(KERR_INVALID_PARAMETER);
    uint8_t* pixels = nullptr;
    int32_t pitch = 0;
    if (!KDrawLockSurface(index, nullptr, &pixels, &pitch, 0))
        return 1;
    // The drawing code needs the pitch of this lock before it fills, because rows may be further
    // apart than the display width.
    KGdiSetTargetSurface(pitch);
    KGdiRectangle(pixels, 0, 0, gDraw.width, gDraw.height, kColourIndex0);
    KDrawUnlockSurface(index, pixels, 0, nullptr);
    return 1;
}

uint32_t KDrawUpdatePalette(uint32_t first, uint32_t count, const PALETTEENTRY* entries, uint32_t all) {
    // The sum is taken in 64 bits. With first 0xFFFFFFFF and count 2, a 32-bit sum would wrap to 1
    // and pass the check.
    if (!entries || uint64_t(first) + count > kPaletteSize)
        return Fail(KERR_INVALID_PARAMETER);
    if (!gDraw.objects.display || !gDraw.objects.palette)
        return 0;
    const PALETTEENTRY* source = entries;
    uint32_t destination = first;
    uint32_t copied = count;
    // Each end is trimmed separately, and the second test relies on the values the first one
    // changed. For first 0 and count 256, the start moves to 1 with 255 left, then 1 + 255 = 256
    // drops one more, so entries 1 to 254 are copied.
    if (!all && copied) {
        // Entries 0 and 255 (black and white of the system colours) stay.
        if (destination == 0) {
            ++source;
            destination = 1;
            --copied;
        }
        if (copied && destination + copied == kPaletteSize)
            --copied;
    }
    std::copy(source, source + copied, gDraw.palette.begin() + destination);
    ApplyFlagsRule(gDraw.palette);
    const host::WindowHandle frame = gDraw.objects.frameWindow;
    if (frame && WindowHiddenOrMinimised(frame))
        return 1; // applied by the next KDrawRealizePalette
    return KDrawRealizePalette();
}

uint32_t KDrawRealizePalette() {
    if (!gDraw.objects.display || !gDraw.objects.palette)
        return 0;
    const bool applied = WriteDisplayPalette(gDraw.palette);
    // The GDI palette's colours follow the stored palette even when the display write reports
    // failure.
    if (gDraw.objects.gdiPalette)
        gDraw.gdiPaletteEntries = gDraw.palette;
    return applied ? 1 : 0;
}

uint32_t KDrawFlip() {
    if (gDraw.modal || !Surface(0) || !Surface(1))
        return 0;
    // Loops while the flip is busy or a lost primary can be restored; other results end it.
    for (;;) {
        const uint32_t result = host::VideoFlip();
        if (result == host::kVideoSurfaceLost) {
            if (!RestorePrimary())
                return 0;
            continue;
        }
        if (result == host::kVideoStillDrawing)
            continue;
        return result == host::kVideoOk ? 1 : 0;
    }
}

uint32_t KDrawSelectGdiSurface(uint32_t makeGdiVisible, uint32_t copy) {
    if (gDraw.modal || !gDraw.objects.display || !Surface(0) || !Surface(1))
        return 0;
    const bool primaryIsGdi = host::VideoGetGdiSurface() == Surface(0);
    // With two buffers one flip exchanges them, so a flip is needed only when the current state
    // differs from the wanted one.
    if (primaryIsGdi == (makeGdiVisible != 0))
        return 1;
    // Copying the visible picture to the back buffer first means the flip shows the same image.
    if (copy)
        host::VideoBlt(Surface(1), nullptr, Surface(0), nullptr);
    return KDrawFlip();
}

uint32_t KDrawUpdateScreen(const RECT* rect) {
    (void)rect; // the copy always presents the whole picture
    if (!gDraw.objects.display || !Surface(0) || !Surface(2))
        return 0;
    const host::WindowHandle frame = gDraw.objects.frameWindow;
    if (frame && WindowHiddenOrMinimised(frame))
        return 0;
    uint8_t* screen = nullptr;
    uint8_t* composed = nullptr;
    int32_t screenPitch = 0, composedPitch = 0;
    if (!KDrawLockSurface(0, nullptr, &screen, &screenPitch, 0))
        return 0;
    // The primary is already locked here, so failure must unlock it before returning or it would
    // stay locked.
    if (!KDrawLockSurface(2, nullptr, &composed, &composedPitch, 0)) {
        KDrawUnlockSurface(0, screen, 0, nullptr);
        return 0;
    }
    // Rows never wider than either surface's pitch.
    const size_t rowBytes = std::min({RowBytes(), size_t(screenPitch), size_t(composedPitch)});
    // The row limit matters when the module's depth exceeds the device's: 640 pixels at 16 bits
    // make 1280 bytes, but a surface pitch of 640 cuts the copy to 640.
    const uint32_t copied = KBltRop(screen, composed, int32_t(rowBytes), gDraw.height, screenPitch,
                                    composedPitch, 0, KBLT_SRCCOPY);
    host::VideoUnlock(Surface(2));
    // The primary goes through KDrawUnlockSurface because its lock may have been redirected, and
    // only that path copies surface 3 to the screen.
    KDrawUnlockSurface(0, screen, 0, nullptr);
    return copied;
}

uint32_t KDrawWaitForVerticalBlank() {
    // The host display presents whole pictures; there is no beam to wait for.
    return gDraw.objects.display ? 1 : 0;
}

uint32_t KDrawGetScreenSize(int32_t* width, int32_t* height, uint32_t* bitsPerPixel) {
    int32_t w = gDraw.width, h = gDraw.height;
    uint32_t bits = gDraw.bitsPerPixel;
    if (!gDraw.objects.display)
        host::VideoGetDesktopMode(w, h, bits);
    if (width)
        *width = w;
    if (height)
        *height = h;
    if (bitsPerPixel)
        *bitsPerPixel = bits;
    return (width || height || bitsPerPixel) ? 1 : 0;
}

uint32_t KDrawGetSurfaceCount(uint32_t* count) {
    if (!count)
        return Fail(KERR_INVALID_PARAMETER);
    *count = 0;
    if (!Surface(0))
        return 0;
    *count = Surface(2) ? 3 : (Surface(1) ? 2 : 1);
    return 1;
}

host::WindowHandle KDrawGetFrameWindow(host::WindowHandle* window) {
    if (window)
        *window = gDraw.objects.frameWindow;
    return gDraw.objects.frameWindow;
}

uint32_t KDrawPostClose() {
    const host::WindowHandle frame = gDraw.objects.frameWindow;
    if (!frame)
        return 0;
    // The message is posted, not sent, so this returns before the window handles the close.
    return host::PostMessage(frame, host::kWmClose, 0, 0) ? 1 : 0;
}

int32_t KDrawMessageBox(const char* text, const char* caption, uint32_t type) {
    const DisplayObjects& o = gDraw.objects;
    // The box is drawn on the system's surface: show the current picture there.
    if (!gDraw.modal && o.display && Surface(0) && Surface(1) && host::VideoGetGdiSurface() != Surface(0)) {
        host::VideoBlt(Surface(1), nullptr, Surface(0), nullptr);
        KDrawFlip();
    }
    Palette saved{};
    const bool hasPalette = o.display && o.palette;
    if (hasPalette) {
        // Saved from the device and not from the stored palette, so the colours actually on screen
        // return after the box.
        ReadDisplayPalette(saved);
        Palette system{};
        if (LoadSystemPalette(system))
            WriteDisplayPalette(system);
    }
    gDraw.modal = true;
    const int32_t answer = host::ShowMessageBox(text ? text : "", caption ? caption : "", type);
    gDraw.modal = false;
    if (hasPalette)
        WriteDisplayPalette(saved);
    return answer;
}

uint32_t KDrawCaptureScreen(const char* fileName) {
    const DisplayObjects& o = gDraw.objects;
    if (!o.display || !o.frameWindow || !Surface(0) || gDraw.bitsPerPixel != 8)
        return 0;
    // The result is ignored on purpose of flow: with a single surface it returns 0 and the capture
    // continues from the primary.
    KDrawSelectGdiSurface(1, 1);
    // Zero-filled, so if the screen cannot be locked the saved picture consists of colour index 0.
    std::vector<uint8_t> picture(size_t(gDraw.width) * gDraw.height, 0);
    if (o.palette) {
        // The file needs the colours in effect on the display, so the stored palette is replaced
        // by them before saving.
        ReadDisplayPalette(gDraw.palette);
        ApplyFlagsRule(gDraw.palette);
    }
    uint8_t* screen = nullptr;
    int32_t pitch = 0;
    if (KDrawLockSurface(0, nullptr, &screen, &pitch, 0)) {
        // Rows are packed in the picture at the display width, dropping the padding that the
        // screen's pitch may add.
        KBltRop(picture.data(), screen, std::min(gDraw.width, pitch), gDraw.height, gDraw.width, pitch, 0,
                KBLT_SRCCOPY);
        KDrawUnlockSurface(0, screen, 0, nullptr);
    }
    const std::string name = (fileName && *fileName) ? BoundedName(fileName) : TimeStampedCaptureName();
    // The "%s" format keeps percent signs in a name literal. The name is stored before the save
    // runs, whatever the save returns.
    std::snprintf(gDraw.captureName, sizeof gDraw.captureName, "%s", name.c_str());
    return KBmpSaveImage(name.c_str(), gDraw.palette.data(), picture.data(), uint32_t(gDraw.width),
                         uint32_t(gDraw.height), gDraw.bitsPerPixel)
               ? 1
               : 0;
}

const char* KDrawGetCaptureName() {
    // Points into the module's own buffer, so the next capture changes the text; copy it to keep
    // it.
    return gDraw.captureName;
}
