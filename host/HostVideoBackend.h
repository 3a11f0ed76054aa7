// What a display backend does for the device in HostVideo.cpp: open and
// close its window, show an 8-bit picture through a palette, deliver its
// input, and read back what it showed. Private to the host layer.
#pragma once
#include "host/HostVideo.h"

#include <memory>

namespace host {

class VideoBackend {
  public:
    virtual ~VideoBackend() = default;
    virtual const char* Name() const = 0;
    virtual bool Open(const std::string& title, int32_t width, int32_t height, bool fullscreen) = 0;
    // Why the last Open failed, in words for the user; empty when unknown.
    virtual std::string OpenFailure() const { return {}; }
    // The renderer the open window draws with; empty when it has none.
    virtual std::string RendererName() const { return {}; }
    virtual void Close() = 0;
    virtual void Present(const uint8_t* pixels, int32_t pitch, int32_t width, int32_t height,
                         const PaletteColor palette[256]) = 0;
    virtual void PumpEvents() = 0;
    virtual void SetTitle(const std::string& title) = 0;
    virtual bool DesktopSize(int32_t& width, int32_t& height) = 0;
    virtual bool ReadPixels(std::vector<uint8_t>& rgb, int32_t& width, int32_t& height) = 0;
    // A message box over the backend's window; false when it cannot show one.
    virtual bool ShowMessageBox(const std::string& text, const std::string& caption, uint32_t style,
                                int32_t& answer) = 0;
};

// The SDL2 backend, or null when the build has no SDL2 or it cannot start.
std::unique_ptr<VideoBackend> CreateSdlBackend();

// Whether message boxes can show on a display (the backend is not headless).
bool VideoBoxesReachADisplay();
// Shows a box through the display backend from any thread: over the game's
// window while it is open, else with no parent on the desktop. False when no
// display can be reached (the headless backend, no display server).
bool VideoShowMessageBox(const std::string& text, const std::string& caption, uint32_t style,
                         int32_t& answer);

} // namespace host
