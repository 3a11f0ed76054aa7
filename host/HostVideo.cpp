// The display device: surfaces in memory, the palette, fault injection for
// tests, and presentation through the chosen backend.
#include "host/HostVideo.h"
#include "host/HostSystem.h"
#include "host/HostVideoBackend.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace host {
namespace {

// Drawing changes bytes in a surface, each an index into the device's 256-colour palette, and the
// colours are applied only when a picture is presented. Every call works on one shared Device:
// VideoOpen sets its mode, VideoCreatePrimary then adds the visible surface, and VideoLock,
// VideoBlt and VideoFlip find surfaces by id. Unlocking or blitting to the primary, flipping, and
// changing the palette all end in VideoPresent, which keeps a snapshot and hands the picture to
// the backend. The backend is chosen on first use and outlives VideoClose, so message boxes and
// desktop queries work without an open display.
std::string gOpenFailure;   // why the last VideoOpen failed
bool gSoftwareOnly = false; // the next open takes the plain software path

struct Surface {
    int32_t width = 0, height = 0;
    // One byte per pixel, rows packed without padding, so the pitch equals the width and pixel (x,
    // y) is at y * width + x.
    std::vector<uint8_t> pixels;
    bool primary = false;
    bool backBuffer = false;
    bool locked = false;
    // Set by an injected fault and cleared by VideoRestore; the pixels themselves are kept.
    bool lost = false;
};

// The headless backend: nothing on screen; the presented picture is kept.
class HeadlessBackend : public VideoBackend {
  public:
    const char* Name() const override { return "headless"; }
    bool Open(const std::string&, int32_t width, int32_t height, bool) override {
        width_ = width;
        height_ = height;
        return true;
    }
    void Close() override { rgb_.clear(); }
    void Present(const uint8_t* pixels, int32_t pitch, int32_t width, int32_t height,
                 const PaletteColor palette[256]) override {
        // Multiplying as size_t from the first factor keeps the byte count out of 32-bit
        // arithmetic; 640x480 gives 921600 bytes.
        rgb_.resize(size_t(width) * height * 3);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                // Rows of the source are `pitch` bytes apart, while the RGB copy is packed, three
                // bytes to a pixel.
                const PaletteColor& c = palette[pixels[size_t(y) * pitch + x]];
                uint8_t* out = &rgb_[(size_t(y) * width + x) * 3];
                out[0] = c.red;
                out[1] = c.green;
                out[2] = c.blue;
            }
        width_ = width;
        height_ = height;
    }
    void PumpEvents() override {}
    void SetTitle(const std::string&) override {}
    bool DesktopSize(int32_t& width, int32_t& height) override {
        width = 640;
        height = 480;
        return true;
    }
    bool ReadPixels(std::vector<uint8_t>& rgb, int32_t& width, int32_t& height) override {
        rgb = rgb_;
        width = width_;
        height = height_;
        // False before the first Present and again after Close, which empties the picture.
        return !rgb_.empty();
    }
    // False means no box was shown; the answer is left untouched.
    bool ShowMessageBox(const std::string&, const std::string&, uint32_t, int32_t&) override { return false; }

  private:
    std::vector<uint8_t> rgb_;
    int32_t width_ = 0, height_ = 0;
};

struct Device {
    std::unique_ptr<VideoBackend> backend;
    WindowHandle window = 0;
    bool open = false;
    int32_t width = 640, height = 480;
    uint32_t bits = 8;
    std::map<SurfaceId, Surface> surfaces;
    // Ids start at 1, so 0 can stand for "no surface" and Find(0) gives null. The counter is not
    // reset by VideoClose, which keeps an id from an earlier session from naming a new surface.
    SurfaceId nextId = 1;
    SurfaceId primary = 0, back = 0;
    PaletteColor palette[256] = {};
    uint32_t lostToInject = 0, stillDrawingToInject = 0;
    bool primaryLockable = true;
    // A copy of the last presented indices, kept apart from the surfaces so that it can still be
    // read after they are released or the device is closed.
    std::vector<uint8_t> presented;
    int32_t presentedWidth = 0, presentedHeight = 0;
    PaletteColor presentedPalette[256] = {};
    uint32_t presentCount = 0;
};

Device& TheDevice() {
    static Device device;
    return device;
}

// KORVANTIS_VIDEO decides first: "headless" is final, and "sdl" tries SDL even when no display
// variable is set. Unset or empty, it tries SDL only when one of the display variables exists. Any
// other value, or an SDL backend that cannot be created, ends in the headless one, so the result
// is never null.
std::unique_ptr<VideoBackend> ChooseBackend() {
    const char* choice = std::getenv("KORVANTIS_VIDEO");
    const std::string wanted = choice ? choice : "";
    if (wanted == "headless")
        return std::make_unique<HeadlessBackend>();
    const bool displayThere =
        std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("SDL_VIDEODRIVER");
    if (wanted == "sdl" || (wanted.empty() && displayThere))
        if (auto sdl = CreateSdlBackend())
            return sdl;
    return std::make_unique<HeadlessBackend>();
}

// Made once, on the first thread that needs it: message boxes may come from
// any thread, before the window exists and after it is gone.
std::mutex gBackendLock;

VideoBackend& Backend() {
    Device& d = TheDevice();
    // The lock covers the choice of the backend, not the use of the returned reference;
    // VideoResetBackend must not run while another thread still uses it.
    std::lock_guard<std::mutex> guard(gBackendLock);
    if (!d.backend)
        d.backend = ChooseBackend();
    return *d.backend;
}

// The pointer stays good while other surfaces are added or removed, because map entries do not
// move; it ends when this surface is erased.
Surface* Find(SurfaceId id) {
    auto& surfaces = TheDevice().surfaces;
    const auto it = surfaces.find(id);
    return it == surfaces.end() ? nullptr : &it->second;
}

// The faults a test asked for, taken by the next primary operation.
uint32_t TakeInjectedFault(Surface& s) {
    // A lost surface keeps failing without using up the count until VideoRestore clears it. With
    // lostToInject at 2, the first operation fails and leaves 1, repeats fail on the flag alone,
    // and the first operation after the restore takes the second fault. Still-drawing faults leave
    // no flag: a count of 2 fails two operations and lets the third through. System surfaces take
    // no faults.
    Device& d = TheDevice();
    if (!s.primary && !s.backBuffer)
        return kVideoOk;
    if (s.lost)
        return kVideoSurfaceLost;
    if (d.lostToInject) {
        --d.lostToInject;
        s.lost = true;
        // The primary and its back buffer are lost together; without a back buffer, Find(0) gives
        // null and only the primary is marked.
        if (Surface* other = Find(s.primary ? d.back : d.primary))
            other->lost = true;
        return kVideoSurfaceLost;
    }
    if (d.stillDrawingToInject) {
        --d.stillDrawingToInject;
        return kVideoStillDrawing;
    }
    return kVideoOk;
}

// Tests the rectangle rather than trimming it: one that reaches outside the surface is refused.
// Right and bottom are exclusive, so on 640x480 a right edge of 640 passes and 641 fails. An empty
// rectangle passes, and null means the whole surface.
bool ClipRect(const Surface& s, const Rect* rect, Rect& out) {
    out = rect ? *rect : Rect{0, 0, s.width, s.height};
    return out.left >= 0 && out.top >= 0 && out.left <= out.right && out.top <= out.bottom &&
           out.right <= s.width && out.bottom <= s.height;
}

} // namespace

bool VideoBoxesReachADisplay() {
    return std::string(Backend().Name()) != "headless";
}

bool VideoShowMessageBox(const std::string& text, const std::string& caption, uint32_t style,
                         int32_t& answer) {
    return Backend().ShowMessageBox(text, caption, style, answer);
}

std::string VideoOpenFailure() {
    return gOpenFailure;
}

// An open device is closed first, so its surfaces are gone even when the new mode is then refused.
// On failure the device stays closed and VideoOpenFailure has the reason.
bool VideoOpen(WindowHandle window, int32_t width, int32_t height, uint32_t bitsPerPixel, bool fullscreen) {
    Device& d = TheDevice();
    if (d.open)
        VideoClose();
    gOpenFailure.clear();
    if (width <= 0 || height <= 0 || bitsPerPixel != 8) {
        gOpenFailure = "the display mode " + std::to_string(width) + "x" + std::to_string(height) + " at " +
                       std::to_string(bitsPerPixel) + " bits per pixel is not supported";
        return false;
    }
    if (!Backend().Open(GetWindowTitle(window), width, height, fullscreen)) {
        // The backend's own reason is preferred; the general sentence fills in when it gives none.
        gOpenFailure = Backend().OpenFailure();
        if (gOpenFailure.empty())
            gOpenFailure = std::string("the ") + Backend().Name() + " display could not be opened";
        return false;
    }
    d.open = true;
    d.window = window;
    d.width = width;
    d.height = height;
    d.bits = bitsPerPixel;
    // Each open starts from the system palette, so colours set earlier must be set again.
    VideoGetSystemPalette(d.palette);
    SetInputWindow(window);
    return true;
}

void VideoClose() {
    Device& d = TheDevice();
    if (!d.open)
        return;
    // Only the backend's display is closed; the object stays for later message boxes and the next
    // open. The mode, the last presented picture and the present count also remain readable.
    Backend().Close();
    d.surfaces.clear();
    d.primary = d.back = 0;
    d.open = false;
    d.window = 0;
    // Faults a test left unused must not strike the next session.
    d.lostToInject = d.stillDrawingToInject = 0;
    d.primaryLockable = true;
}

bool VideoIsOpen() {
    return TheDevice().open;
}
std::string VideoBackendName() {
    return Backend().Name();
}

void VideoSetSoftwareOnly(bool softwareOnly) {
    gSoftwareOnly = softwareOnly;
}
bool VideoSoftwareOnly() {
    return gSoftwareOnly;
}
std::string VideoRendererName() {
    // The check on `open` also keeps this query from creating a backend.
    return TheDevice().open ? Backend().RendererName() : std::string();
}

void VideoGetDesktopMode(int32_t& width, int32_t& height, uint32_t& bitsPerPixel) {
    if (!Backend().DesktopSize(width, height)) {
        width = 640;
        height = 480;
    }
    bitsPerPixel = 32;
}

void VideoGetMode(int32_t& width, int32_t& height, uint32_t& bitsPerPixel) {
    const Device& d = TheDevice();
    width = d.width;
    height = d.height;
    bitsPerPixel = d.bits;
}

// Returns 0 when the device is closed or a primary already exists. On a fresh device the primary
// gets id 1 and the back buffer id 2, both in the size of the open mode and filled with index 0.
SurfaceId VideoCreatePrimary(bool withBackBuffer, SurfaceId* backBuffer) {
    Device& d = TheDevice();
    if (backBuffer)
        *backBuffer = 0;
    if (!d.open || d.primary)
        return 0;
    Surface primary;
    primary.width = d.width;
    primary.height = d.height;
    primary.pixels.assign(size_t(d.width) * d.height, 0);
    primary.primary = true;
    d.primary = d.nextId++;
    d.surfaces[d.primary] = primary;
    if (withBackBuffer) {
        Surface back = primary;
        back.primary = false;
        back.backBuffer = true;
        d.back = d.nextId++;
        d.surfaces[d.back] = back;
        if (backBuffer)
            *backBuffer = d.back;
    }
    return d.primary;
}

SurfaceId VideoCreateSystemSurface(int32_t width, int32_t height) {
    Device& d = TheDevice();
    // The product is taken in 64 bits so that it cannot overflow before the test. The limit is
    // 2^28 pixels: 16384x16384 just passes.
    if (width <= 0 || height <= 0 || int64_t(width) * height > (int64_t(1) << 28))
        return 0;
    Surface s;
    s.width = width;
    s.height = height;
    s.pixels.assign(size_t(width) * height, 0);
    const SurfaceId id = d.nextId++;
    d.surfaces[id] = s;
    return id;
}

// Releasing the primary leaves its back buffer in place, under its own id. An unknown id changes
// nothing.
void VideoReleaseSurface(SurfaceId surface) {
    Device& d = TheDevice();
    d.surfaces.erase(surface);
    if (surface == d.primary)
        d.primary = 0;
    if (surface == d.back)
        d.back = 0;
}

bool VideoSurfaceExists(SurfaceId surface) {
    return Find(surface) != nullptr;
}

// Faults are reported before the lockable and rectangle checks, and the pitch is written only on
// success. The pointer goes to the rectangle's first pixel: left 10, top 2 on a 640-wide surface
// is offset 1290. It refers to the surface's own memory, so it must not be used after the surface
// is released.
uint32_t VideoLock(SurfaceId surface, const Rect* rect, uint8_t** pixels, int32_t* pitch) {
    if (pixels)
        *pixels = nullptr;
    Surface* s = Find(surface);
    if (!s || !pixels)
        return kVideoInvalidParams;
    // This test relies on kVideoOk being zero.
    if (const uint32_t fault = TakeInjectedFault(*s))
        return fault;
    if (s->primary && !TheDevice().primaryLockable)
        return kVideoNotLockable;
    Rect r;
    if (!ClipRect(*s, rect, r))
        return kVideoInvalidParams;
    s->locked = true;
    *pixels = s->pixels.data() + size_t(r.top) * s->width + r.left;
    if (pitch)
        *pitch = s->width;
    return kVideoOk;
}

uint32_t VideoUnlock(SurfaceId surface) {
    Surface* s = Find(surface);
    if (!s)
        return kVideoInvalidParams;
    s->locked = false;
    // This is what brings pixels written through a lock to the screen. A back buffer shows nothing
    // until it is flipped or blitted to the primary.
    if (s->primary)
        VideoPresent();
    return kVideoOk;
}

uint32_t VideoRestore(SurfaceId surface) {
    Surface* s = Find(surface);
    if (!s)
        return kVideoInvalidParams;
    s->lost = false;
    // Restoring the primary restores its flip chain with it, as a complex
    // surface does: a lost back buffer is otherwise never given back.
    Device& d = TheDevice();
    if (surface == d.primary)
        if (Surface* back = Find(d.back))
            back->lost = false;
    return kVideoOk;
}

uint32_t VideoFlip() {
    Device& d = TheDevice();
    Surface* front = Find(d.primary);
    Surface* back = Find(d.back);
    if (!front || !back)
        return kVideoNoSurface;
    if (const uint32_t fault = TakeInjectedFault(*front))
        return fault;
    // Swaps the buffers, not the ids: the primary stays the primary, and the back buffer now holds
    // the previous picture. A pixel pointer taken before the flip follows its buffer to the other
    // surface.
    std::swap(front->pixels, back->pixels);
    VideoPresent();
    return kVideoOk;
}

uint32_t VideoBlt(SurfaceId destination, const Rect* destinationRect, SurfaceId source,
                  const Rect* sourceRect) {
    Surface* dst = Find(destination);
    Surface* src = Find(source);
    if (!dst || !src)
        return kVideoInvalidParams;
    // Only the destination takes a fault, so one operation uses up at most one.
    if (const uint32_t fault = TakeInjectedFault(*dst))
        return fault;
    Rect d, s;
    if (!ClipRect(*dst, destinationRect, d) || !ClipRect(*src, sourceRect, s))
        return kVideoInvalidParams;
    // Nothing is scaled: the copy covers the size common to both rectangles, from their top-left
    // corners. A 100x50 source into an 80x60 destination copies 80x50.
    const int32_t w = std::min(d.right - d.left, s.right - s.left);
    const int32_t h = std::min(d.bottom - d.top, s.bottom - s.top);
    for (int32_t y = 0; y < h; ++y)
        std::memmove(dst->pixels.data() + size_t(d.top + y) * dst->width + d.left,
                     src->pixels.data() + size_t(s.top + y) * src->width + s.left, size_t(w));
    if (dst->primary)
        VideoPresent();
    return kVideoOk;
}

SurfaceId VideoGetGdiSurface() {
    return TheDevice().primary;
}

void VideoSetPalette(uint32_t first, uint32_t count, const PaletteColor* colors) {
    Device& d = TheDevice();
    if (!colors || first >= 256)
        return;
    // `first` is below 256 here, so the subtraction cannot wrap; first 250 with count 20 sets 6
    // colours.
    count = std::min<uint32_t>(count, 256 - first);
    std::copy(colors, colors + count, d.palette + first);
    // The same indices now mean other colours, so the picture has to be shown again.
    if (d.primary)
        VideoPresent();
}

void VideoGetPalette(PaletteColor colors[256]) {
    std::copy(TheDevice().palette, TheDevice().palette + 256, colors);
}

void VideoGetSystemPalette(PaletteColor colors[256]) {
    // The twenty colours a palette display reserves for the system.
    static constexpr PaletteColor kLow[10] = {
        {0, 0, 0, 0},     {128, 0, 0, 0},   {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
        {128, 0, 128, 0}, {0, 128, 128, 0}, {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0}};
    static constexpr PaletteColor kHigh[10] = {
        {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},   {0, 255, 0, 0},
        {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0}, {255, 255, 255, 0}};
    for (uint32_t i = 0; i < 256; ++i)
        colors[i] = PaletteColor{0, 0, 0, 0};
    std::copy(kLow, kLow + 10, colors);
    // The high ten fill 246 to 255; entries 10 to 245 stay black.
    std::copy(kHigh, kHigh + 10, colors + 246);
}

void VideoPresent() {
    Device& d = TheDevice();
    const Surface* front = Find(d.primary);
    if (!d.open || !front)
        return;
    // Indices and palette are copied together, so VideoReadPresented gives the colours in force at
    // this present even if the palette changes later.
    d.presented = front->pixels;
    d.presentedWidth = front->width;
    d.presentedHeight = front->height;
    std::copy(d.palette, d.palette + 256, d.presentedPalette);
    ++d.presentCount;
    Backend().Present(front->pixels.data(), front->width, front->width, front->height, d.palette);
}

void VideoPumpEvents() {
    Device& d = TheDevice();
    if (d.open)
        Backend().PumpEvents();
}

void VideoSetTitle(WindowHandle window, const std::string& title) {
    Device& d = TheDevice();
    // Titles of windows other than the one the display was opened for are ignored here.
    if (d.open && window == d.window)
        Backend().SetTitle(title);
}

void VideoInjectSurfaceLost(uint32_t count) {
    // Replaces the remaining count instead of adding to it; 0 cancels pending faults but does not
    // restore a surface already lost.
    TheDevice().lostToInject = count;
}
void VideoInjectStillDrawing(uint32_t count) {
    TheDevice().stillDrawingToInject = count;
}
void VideoSetPrimaryLockable(bool lockable) {
    // Affects VideoLock on the primary alone; blits and flips still work. VideoClose turns it back
    // on.
    TheDevice().primaryLockable = lockable;
}

bool VideoReadPresented(std::vector<uint8_t>& pixels, int32_t& width, int32_t& height,
                        PaletteColor palette[256]) {
    const Device& d = TheDevice();
    if (d.presented.empty())
        return false;
    pixels = d.presented;
    width = d.presentedWidth;
    height = d.presentedHeight;
    if (palette)
        std::copy(d.presentedPalette, d.presentedPalette + 256, palette);
    return true;
}

void VideoResetBackend() {
    // Must come before the lock is taken: VideoClose calls Backend, which takes the same
    // non-recursive mutex and would deadlock. The next use chooses a backend afresh and reads
    // KORVANTIS_VIDEO again.
    VideoClose();
    std::lock_guard<std::mutex> guard(gBackendLock);
    TheDevice().backend.reset();
}

uint32_t VideoPresentCount() {
    return TheDevice().presentCount;
}

bool VideoReadBackendPixels(std::vector<uint8_t>& rgb, int32_t& width, int32_t& height) {
    // Gives RGB bytes as the backend holds them, unlike VideoReadPresented, which gives indices
    // and a palette.
    return Backend().ReadPixels(rgb, width, height);
}

} // namespace host
