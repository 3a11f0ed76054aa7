// The SDL2 backend: a real window showing the 8-bit primary through the
// palette, scaled by whole multiples, and SDL's input turned into window
// messages.
#include "host/HostSystem.h"
#include "host/HostVideoBackend.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <sys/prctl.h>

namespace host {
namespace {

// SDL shows a box over X from a child process it forks, while the thread
// that asked waits for it. The child ends with that thread: when a stop
// request ends the program while the box waits, the box goes with it
// instead of staying on the desktop without its owner.
void EndForkedChildrenWithTheirThread() {
    // The static registers the handler once, however many boxes are shown; a fork handler cannot
    // be taken back, so registering one per box would pile them up. The third argument runs in the
    // child alone, where prctl sets the child's own death signal.
    static const bool installed = pthread_atfork(
                                      nullptr, nullptr, +[] { prctl(PR_SET_PDEATHSIG, SIGKILL); }) == 0;
    (void)installed;
}

// Gives the virtual-key code that window messages carry, or 0 for a key without one, which
// PumpEvents then drops. Letters, digits, function keys and keypad digits are consecutive in SDL's
// numbering and go by offset: SDLK_c lies two past SDLK_a and gives 'C'.
uint32_t VirtualKeyOf(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z)
        return uint32_t('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9)
        return uint32_t('0' + (key - SDLK_0));
    if (key >= SDLK_F1 && key <= SDLK_F12)
        return kVkF1 + uint32_t(key - SDLK_F1);
    // SDL numbers the keypad zero after the nine, so it cannot join this run and has its own case
    // below. Keypad 5 gives kVkNumpad0 + 1 + 4.
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9)
        return kVkNumpad0 + 1 + uint32_t(key - SDLK_KP_1);
    switch (key) {
        case SDLK_BACKSPACE:
            return kVkBack;
        case SDLK_TAB:
            return kVkTab;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return kVkReturn;
        // Left and right modifiers fold into one code; which side was pressed is not passed on.
        case SDLK_LSHIFT:
        case SDLK_RSHIFT:
            return kVkShift;
        case SDLK_LCTRL:
        case SDLK_RCTRL:
            return kVkControl;
        case SDLK_LALT:
        case SDLK_RALT:
            return kVkMenu;
        case SDLK_PAUSE:
            return kVkPause;
        case SDLK_CAPSLOCK:
            return kVkCapital;
        case SDLK_ESCAPE:
            return kVkEscape;
        case SDLK_SPACE:
            return kVkSpace;
        case SDLK_PAGEUP:
            return kVkPrior;
        case SDLK_PAGEDOWN:
            return kVkNext;
        case SDLK_END:
            return kVkEnd;
        case SDLK_HOME:
            return kVkHome;
        case SDLK_LEFT:
            return kVkLeft;
        case SDLK_UP:
            return kVkUp;
        case SDLK_RIGHT:
            return kVkRight;
        case SDLK_DOWN:
            return kVkDown;
        case SDLK_PRINTSCREEN:
            return kVkSnapshot;
        case SDLK_INSERT:
            return kVkInsert;
        case SDLK_DELETE:
            return kVkDelete;
        case SDLK_KP_0:
            return kVkNumpad0;
        case SDLK_KP_MULTIPLY:
            return kVkMultiply;
        case SDLK_KP_PLUS:
            return kVkAdd;
        case SDLK_KP_MINUS:
            return kVkSubtract;
        case SDLK_KP_PERIOD:
            return kVkDecimal;
        case SDLK_KP_DIVIDE:
            return kVkDivide;
        case SDLK_NUMLOCKCLEAR:
            return kVkNumLock;
        case SDLK_SCROLLLOCK:
            return kVkScroll;
        // The punctuation cases go by the symbol the keyboard layout gives the key, not by the
        // key's place on the board.
        case SDLK_SEMICOLON:
            return kVkOem1;
        case SDLK_EQUALS:
            return kVkOemPlus;
        case SDLK_COMMA:
            return kVkOemComma;
        case SDLK_MINUS:
            return kVkOemMinus;
        case SDLK_PERIOD:
            return kVkOemPeriod;
        case SDLK_SLASH:
            return kVkOem2;
        case SDLK_BACKQUOTE:
            return kVkOem3;
        case SDLK_LEFTBRACKET:
            return kVkOem4;
        case SDLK_BACKSLASH:
            return kVkOem5;
        case SDLK_RIGHTBRACKET:
            return kVkOem6;
        case SDLK_QUOTE:
            return kVkOem7;
        default:
            return 0;
    }
}

// The window's size as the display server has it. SDL's own idea can be
// wrong: without a window manager a full-screen window keeps the size it was
// made with, while SDL takes it for the size of the desktop.
bool ServerWindowSize(SDL_Window* window, int32_t& width, int32_t& height) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    // SDL reads the version from the struct to know its layout, so it must be filled in before the
    // call.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        // Asked of the X library SDL has loaded, so the program links no X library itself.
        using GetGeometry =
            int (*)(Display*, Drawable, Window*, int*, int*, unsigned*, unsigned*, unsigned*, unsigned*);
        // Both statics are looked up once and the library is never unloaded, so the function
        // pointer stays valid. If either lookup fails the pointer is null and SDL's own size is
        // used below.
        static void* const library = SDL_LoadObject("libX11.so.6");
        static const auto getGeometry =
            library ? reinterpret_cast<GetGeometry>(SDL_LoadFunction(library, "XGetGeometry")) : nullptr;
        Window root = 0;
        int x = 0, y = 0;
        unsigned w = 0, h = 0, border = 0, depth = 0;
        // XGetGeometry returns zero on failure. The size is stored only when it is positive, so a
        // failed query leaves the outputs to the fallback.
        if (getGeometry &&
            getGeometry(info.info.x11.display, info.info.x11.window, &root, &x, &y, &w, &h, &border,
                        &depth) &&
            w > 0 && h > 0) {
            width = int32_t(w);
            height = int32_t(h);
            return true;
        }
    }
#endif
    // Reached with other video drivers and after a failed query. A size of zero counts as failure,
    // and Place then falls back on the picture's own size.
    SDL_GetWindowSize(window, &width, &height);
    return width > 0 && height > 0;
}

// Owns the window, its renderer and one streaming texture of the picture's size. Open builds them,
// Present fills the texture and draws it where place_ says, and PumpEvents maps the mouse back
// through the same place_. While nothing is open the pointers are null, and Present, SetTitle and
// ReadPixels do nothing.
class SdlBackend : public VideoBackend {
  public:
    // SDL's video stays initialised until the process ends: quitting it
    // unloads driver libraries that keep allocations of their own.
    ~SdlBackend() override { Close(); }
    // Video that is already initialised counts as success, so a later backend in the same process
    // can start too.
    bool Start() { return SDL_WasInit(SDL_INIT_VIDEO) || SDL_InitSubSystem(SDL_INIT_VIDEO) == 0; }
    const char* Name() const override { return "sdl"; }
    std::string RendererName() const override { return rendererName_; }

    // Replaces any window that is still open. A creation step that fails returns through Fail,
    // which keeps SDL's error text and tears down what was built so far. Width and height must be
    // positive, since the scale is found by dividing by them.
    bool Open(const std::string& title, int32_t width, int32_t height, bool fullscreen) override {
        Close();
        int32_t desktopW = 0, desktopH = 0;
        // The largest whole multiple that stays within nine tenths of the desktop, but at least 1.
        // For a 640 by 480 picture on a 1920 by 1080 desktop, 1728 / 640 and 972 / 480 both give
        // 2, so the window is made 1280 by 960.
        const int32_t scale =
            DesktopSize(desktopW, desktopH)
                ? std::max(1, std::min((desktopW * 9 / 10) / width, (desktopH * 9 / 10) / height))
                : 1;
        const uint32_t flags = SDL_WINDOW_RESIZABLE | (fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   width * scale, height * scale, flags);
        if (!window_)
            return Fail("window");
        // The index -1 lets SDL pick the first render driver that suits the flags.
        renderer_ = SDL_CreateRenderer(window_, -1, VideoSoftwareOnly() ? SDL_RENDERER_SOFTWARE : 0);
        if (!renderer_)
            return Fail("renderer");
        SDL_RendererInfo info{};
        rendererName_ = SDL_GetRendererInfo(renderer_, &info) == 0 && info.name ? info.name : "";
        // The texture has the picture's size, not the window's; scaling is left to SDL_RenderCopy
        // in Present.
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width,
                                     height);
        if (!texture_)
            return Fail("texture");
        SDL_ShowCursor(SDL_DISABLE);
        // SDL sends the SDL_TEXTINPUT events that PumpEvents passes on only while text input is
        // started.
        SDL_StartTextInput();
        // Place divides the window's size by these, so they must be stored before it runs.
        width_ = width;
        height_ = height;
        converted_.assign(size_t(width) * height, 0);
        // This may change the window's size, so Place has to come after it.
        if (fullscreen)
            CoverTheScreen();
        Place();
        return true;
    }

    // Destroys in the reverse order of creation, as the texture belongs to the renderer and the
    // renderer to the window. Nulling the pointers lets Open, Fail and the destructor call this at
    // any stage. The text in failure_ is kept, so OpenFailure still has an answer after Fail has
    // closed everything.
    void Close() override {
        if (texture_)
            SDL_DestroyTexture(texture_);
        if (renderer_)
            SDL_DestroyRenderer(renderer_);
        if (window_)
            SDL_DestroyWindow(window_);
        texture_ = nullptr;
        renderer_ = nullptr;
        rendererName_.clear();
        window_ = nullptr;
    }

    void Present(const uint8_t* pixels, int32_t pitch, int32_t width, int32_t height,
                 const PaletteColor palette[256]) override {
        // The texture and converted_ were sized for the open mode, so a frame of another size is
        // dropped; a larger one would be written past the end of converted_.
        if (!texture_ || width != width_ || height != height_)
            return;
        // The palette becomes ARGB words once per frame, which leaves one table lookup per pixel.
        // Red 255, green 128 and blue 0 give 0xFFFF8000.
        uint32_t colours[256];
        for (int i = 0; i < 256; ++i)
            colours[i] = 0xFF000000u | uint32_t(palette[i].red) << 16 | uint32_t(palette[i].green) << 8 |
                         palette[i].blue;
        for (int32_t y = 0; y < height; ++y) {
            // Source rows are pitch bytes apart, which may be more than width; the padding is not
            // read. The rows in converted_ are packed.
            const uint8_t* row = pixels + size_t(y) * pitch;
            uint32_t* out = &converted_[size_t(y) * width];
            for (int32_t x = 0; x < width; ++x)
                out[x] = colours[row[x]];
        }
        // The pitch is in bytes, four for each ARGB pixel.
        SDL_UpdateTexture(texture_, nullptr, converted_.data(), width * 4);
        // The clear paints the margins around the picture black, since the copy below touches only
        // the picture's rectangle.
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        const SDL_Rect shown{place_.left, place_.top, width_ * place_.scale, height_ * place_.scale};
        SDL_RenderCopy(renderer_, texture_, nullptr, &shown);
        SDL_RenderPresent(renderer_);
    }

    // Empties SDL's queue and hands each event of interest to the Deliver functions, with mouse
    // positions already turned into picture pixels.
    void PumpEvents() override {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            switch (e.type) {
                case SDL_QUIT:
                    DeliverClose();
                    break;
                case SDL_WINDOWEVENT:
                    // SDL sends this event for resizes by the user and for those made through its
                    // own calls, so place_ follows both.
                    if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                        Place();
                    else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
                        DeliverActivation(true);
                    else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
                        DeliverActivation(false);
                    break;
                case SDL_MOUSEMOTION:
                    DeliverMouseMove(PictureX(e.motion.x), PictureY(e.motion.y));
                    break;
                case SDL_MOUSEBUTTONDOWN:
                case SDL_MOUSEBUTTONUP: {
                    // Left is 0 and right is 1; the middle button and any extra ones all become 2.
                    const uint32_t button = e.button.button == SDL_BUTTON_LEFT    ? 0
                                            : e.button.button == SDL_BUTTON_RIGHT ? 1
                                                                                  : 2;
                    DeliverMouseButton(button, e.type == SDL_MOUSEBUTTONDOWN, PictureX(e.button.x),
                                       PictureY(e.button.y));
                    break;
                }
                case SDL_MOUSEWHEEL: {
                    // The position comes from GetCursorPosition, not from the wheel event.
                    int32_t x = 0, y = 0;
                    GetCursorPosition(x, y);
                    // Window messages count 120 for one notch of the wheel, so a y of -2 is
                    // delivered as -240.
                    DeliverMouseWheel(e.wheel.y * 120, x, y);
                    break;
                }
                case SDL_KEYDOWN:
                case SDL_KEYUP:
                    // The last argument marks a key used together with Alt. Alt's own event may
                    // carry the Alt modifier too, so kVkMenu is left out of it.
                    if (const uint32_t vk = VirtualKeyOf(e.key.keysym.sym))
                        DeliverKey(vk, e.type == SDL_KEYDOWN, (e.key.keysym.mod & KMOD_ALT) && vk != kVkMenu);
                    break;
                case SDL_TEXTINPUT:
                    // Typed characters arrive here as UTF-8, apart from the key events, with
                    // layout and dead keys already applied.
                    DeliverText(e.text.text);
                    break;
                default:
                    break;
            }
        }
    }

    void SetTitle(const std::string& title) override {
        if (window_)
            SDL_SetWindowTitle(window_, title.c_str());
    }

    // Asks for the first display only. On failure the outputs stay as they were, and Open then
    // settles for a scale of 1.
    bool DesktopSize(int32_t& width, int32_t& height) override {
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) != 0 || mode.w <= 0 || mode.h <= 0)
            return false;
        width = mode.w;
        height = mode.h;
        return true;
    }

    // Reads the renderer's output and takes one pixel per scaled pixel, so
    // the result has the mode's size whatever the window's scale.
    bool ReadPixels(std::vector<uint8_t>& rgb, int32_t& width, int32_t& height) override {
        if (!renderer_)
            return false;
        int32_t outW = 0, outH = 0;
        // The whole scaled picture must lie inside the output, or the copy below would read
        // outside the buffer. At scale 2, a picture 640 wide with a left margin of 10 needs an
        // output at least 1290 wide.
        if (SDL_GetRendererOutputSize(renderer_, &outW, &outH) != 0 ||
            outW < place_.left + width_ * place_.scale || outH < place_.top + height_ * place_.scale)
            return false;
        std::vector<uint8_t> full(size_t(outW) * outH * 3);
        if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, full.data(), outW * 3) != 0)
            return false;
        rgb.resize(size_t(width_) * height_ * 3);
        // Takes the top left pixel of each scaled block. At scale 2 with left 10 and top 5,
        // picture pixel (3, 1) is read from output pixel (16, 7).
        for (int32_t y = 0; y < height_; ++y)
            for (int32_t x = 0; x < width_; ++x)
                std::copy_n(&full[(size_t(place_.top + y * place_.scale) * outW +
                                   size_t(place_.left + x * place_.scale)) *
                                  3],
                            3, &rgb[(size_t(y) * width_ + x) * 3]);
        width = width_;
        height = height_;
        return true;
    }

    // Waits until the box is answered. False means that SDL could not show it, and answer is then
    // left untouched.
    bool ShowMessageBox(const std::string& text, const std::string& caption, uint32_t style,
                        int32_t& answer) override {
        SDL_MessageBoxButtonData buttons[3];
        int count = 0;
        // The button ids are the answer codes themselves, so what SDL reports needs no
        // translation. The array holds three, the most a style below adds.
        const auto add = [&](int32_t id, const char* label) {
            buttons[count++] = SDL_MessageBoxButtonData{0, id, label};
        };
        switch (style & kMbButtonMask) {
            case kMbOkCancel:
                add(kIdOk, "OK"), add(kIdCancel, "Cancel");
                break;
            case kMbYesNo:
                add(kIdYes, "Yes"), add(kIdNo, "No");
                break;
            case kMbYesNoCancel:
                add(kIdYes, "Yes"), add(kIdNo, "No"), add(kIdCancel, "Cancel");
                break;
            default:
                add(kIdOk, "OK");
                break;
        }
        // Serves twice: the button with this id answers to the Return key, and the same id is the
        // answer when the box is closed without a button.
        const int32_t fallback = DefaultAnswer(style);
        for (int i = 0; i < count; ++i)
            if (buttons[i].buttonid == fallback)
                buttons[i].flags = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        // The icon is a value in bits 4 to 7 of the style, so it is compared as a whole and not
        // tested bit by bit.
        const uint32_t kind = (style & 0xF0) == kMbIconStop          ? SDL_MESSAGEBOX_ERROR
                              : (style & 0xF0) == kMbIconExclamation ? SDL_MESSAGEBOX_WARNING
                                                                     : SDL_MESSAGEBOX_INFORMATION;
        // SDL's boxes draw a tab as a glyph of its own: the columns are spaces.
        const std::string shown = ExpandTabs(text);
        // The struct only points at the caption, the text and the buttons, so they must all live
        // until SDL_ShowMessageBox returns. Before Open the window is null and the box has no
        // parent.
        const SDL_MessageBoxData data{kind, window_, caption.c_str(), shown.c_str(), count, buttons, nullptr};
        int pressed = -1;
        // Must come before the box is shown, as the handler acts only on forks made after it was
        // registered.
        EndForkedChildrenWithTheirThread();
        if (SDL_ShowMessageBox(&data, &pressed) != 0)
            return false;
        // SDL reports -1 when the box was closed without pressing a button.
        answer = pressed < 0 ? fallback : pressed;
        return true;
    }

  private:
    // Reads SDL's error before calling Close, whose own SDL calls could replace it. The result is
    // always false, so that Open can return it directly.
    bool Fail(const char* what) {
        failure_ = std::string("SDL could not create its ") + what + ": " + SDL_GetError();
        std::fprintf(stderr, "%s\n", failure_.c_str());
        Close();
        return false;
    }
    std::string OpenFailure() const override { return failure_; }

    // Where the picture lies in the window: the largest whole scale that
    // fits, centred. The picture is drawn there and the mouse is mapped back
    // through the same numbers, so that a click lands on what it shows.
    struct Placement {
        // The scale is never below 1, here or in Place, so PictureX and PictureY can divide by it
        // even before a window exists.
        int32_t scale = 1, left = 0, top = 0;
    };
    // Must run again whenever the window's or the picture's size changes. A 1920 by 1080 window
    // with a 640 by 480 picture gets the smaller of 3 and 2 as its scale, so left is (1920 - 1280)
    // / 2 = 320 and top is (1080 - 960) / 2 = 60. In a window smaller than the picture the scale
    // stays 1 and the margins 0, and the right and bottom edges are cut off.
    void Place() {
        int32_t windowW = width_, windowH = height_;
        if (!window_ || !ServerWindowSize(window_, windowW, windowH)) {
            windowW = width_;
            windowH = height_;
        }
        place_.scale = std::max(1, std::min(windowW / std::max(1, width_), windowH / std::max(1, height_)));
        place_.left = std::max(0, (windowW - width_ * place_.scale) / 2);
        place_.top = std::max(0, (windowH - height_ * place_.scale) / 2);
    }
    // With left 320 and scale 2, window column 330 gives picture column 5. Positions in the
    // margins are clamped to the nearest edge column.
    int32_t PictureX(int32_t x) const {
        return std::clamp((x - place_.left) / place_.scale, 0, std::max(0, width_ - 1));
    }
    int32_t PictureY(int32_t y) const {
        return std::clamp((y - place_.top) / place_.scale, 0, std::max(0, height_ - 1));
    }

    // A full-screen window that no window manager made as large as the
    // screen (the server kept the size it was made with) becomes a window
    // without borders covering the screen instead.
    void CoverTheScreen() {
        SDL_Rect screen{};
        // A negative display index reports an error, and display 0 is taken instead.
        if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &screen) != 0)
            return;
        int32_t w = 0, h = 0;
        // A window manager may take a moment to answer the request.
        for (int attempt = 0; attempt < 10; ++attempt) {
            // Ten tries 20 ms apart give a window manager about a fifth of a second before the
            // borderless window takes over.
            if (ServerWindowSize(window_, w, h) && w == screen.w && h == screen.h)
                return;
            // Collects the server's answers without taking them off SDL's queue, so PumpEvents
            // still sees them later.
            SDL_PumpEvents();
            SDL_Delay(20);
        }
        // Full-screen mode has to be left first, because SDL does not move, resize or unframe a
        // window while it is full-screen.
        SDL_SetWindowFullscreen(window_, 0);
        SDL_SetWindowBordered(window_, SDL_FALSE);
        SDL_SetWindowPosition(window_, screen.x, screen.y);
        SDL_SetWindowSize(window_, screen.w, screen.h);
        SDL_PumpEvents();
    }

    std::string failure_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::string rendererName_;
    SDL_Texture* texture_ = nullptr;
    // The picture's size in its own pixels, set by Open. The window's size is not stored; Place
    // asks for it each time.
    int32_t width_ = 0, height_ = 0;
    Placement place_;
    // The last frame as packed ARGB rows, kept between frames so that Present need not allocate.
    std::vector<uint32_t> converted_;
};

} // namespace

// Returns null when SDL's video cannot start. No window exists yet at this point; Open makes it.
std::unique_ptr<VideoBackend> CreateSdlBackend() {
    auto backend = std::make_unique<SdlBackend>();
    if (!backend->Start()) {
        std::fprintf(stderr, "SDL video could not start: %s\n", SDL_GetError());
        return nullptr;
    }
    return backend;
}

} // namespace host
