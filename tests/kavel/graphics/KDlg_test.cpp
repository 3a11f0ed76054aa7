/*
 * Drives a dialog engine through whole dialogs on a headless 640 x 480 screen of 8-bit pixels and
 * judges it mainly by return values, window state and pixels read back. Template bytes, made by
 * the resource builder or by KDlgWriteTemplate, go in through a modal call or through the
 * fixture's Modeless. Messages then reach TestDialogProc, which passes them to the handler a test
 * has stored in gHandler before creating its dialog. Time is faked by one shared counter that
 * feeds both the tick source and the sleep function, so timers run without real waiting. Modeless
 * tests pump messages with Settle before they read the screen, because painting happens in the
 * message loop.
 */
#include "host/HostControls.h"
#include "host/HostThread.h"
#include "host/HostVideo.h"
#include "host/HostWindow.h"
#include "kavel/core/KByteStream.h"
#include "kavel/core/KErr.h"
#include "kavel/graphics/KDlg.h"
#include "kavel/graphics/KDlgTemplate.h"
#include "kavel/graphics/KDlgTemplateWriter.h"
#include "kavel/graphics/KDraw.h"
#include "tools/ResourceBuilder.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr int32_t kScreenWidth = 640, kScreenHeight = 480;
// Only the address is used, as the instance argument of KDrawCreateFrame.
int gInstance = 0;

// The template of one "template" entry of a resource file made by rescomp.
std::vector<uint8_t> TemplateFromRescomp(const std::string& description) {
    const ResourceBuildResult built = BuildResourceFile(description);
    EXPECT_TRUE(built.ok) << built.error;
    KByteReader in(built.bytes.data(), built.bytes.size());
    // The file opens with 8 bytes: a 4-byte magic, a 2-byte version and a 2-byte entry count.
    // Directory entries of 12 bytes follow: type, id, offset and size.
    uint32_t magic = 0;
    uint16_t version = 0, count = 0;
    in.ReadU32(magic);
    in.ReadU16(version);
    in.ReadU16(count);
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t type = 0, id = 0;
        uint32_t offset = 0, size = 0;
        in.ReadU16(type);
        in.ReadU16(id);
        in.ReadU32(offset);
        in.ReadU32(size);
        // Type 4 marks a template entry, and the first one that fits wins. The reader's state is
        // tested too, because after a failed read the four values would mean nothing. The bytes
        // are copied out since the build result dies with this function.
        if (type == 4 && in.Ok() && offset + size <= built.bytes.size())
            return std::vector<uint8_t>(built.bytes.begin() + offset, built.bytes.begin() + offset + size);
    }
    // This failure does not stop the calling test, which goes on with an empty template.
    ADD_FAILURE() << "no template in the resource file";
    return {};
}

// A picture whose every pixel differs from its neighbours' and from 0.
std::vector<uint8_t> MakePicture(int32_t width, int32_t height) {
    // Values run from 1 to 250. A step right adds 7 and a step down adds 13, modulo 250, so (0,0)
    // is 1, (1,0) is 8 and (0,1) is 14. A picture drawn one pixel off therefore fails a
    // comparison, and 0xFF, the white of text and edges, does not occur in it.
    std::vector<uint8_t> pixels(size_t(width) * height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            pixels[size_t(y) * width + x] = uint8_t(1 + (x * 7 + y * 13) % 250);
    return pixels;
}

// The fake clock in milliseconds. It moves only when a test adds to it or FakeSleep runs.
uint32_t gNow = 1000;
std::vector<uint32_t> gSleeps;
// Moves the clock on by the requested time instead of waiting, so a timer the loop sleeps for is
// due as soon as the sleep returns. The lengths are recorded for the tests that check them.
void FakeSleep(uint32_t ms) {
    gSleeps.push_back(ms);
    gNow += ms;
}

// What a test's dialog procedure does with each message.
std::function<intptr_t(host::WindowHandle, uint32_t, uintptr_t, intptr_t)> gHandler;
// A handler's nonzero answer is final, while 0 means "not handled" and hands the message to the
// default procedure. A handler thus cannot suppress the default by returning 0. The test for an
// empty gHandler matters because calling an empty std::function throws, and messages can still
// arrive after TearDown has cleared it.
intptr_t TestDialogProc(host::WindowHandle dialog, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    const intptr_t answer = gHandler ? gHandler(dialog, message, wparam, lparam) : 0;
    if (answer)
        return answer;
    return KDlgDefDialogProc(dialog, message, wparam, lparam);
}

// A window that paints nothing: its area keeps what the screen had.
intptr_t BlankProc(host::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    // The paint is answered here with an empty BeginPaint and EndPaint pair, so the default
    // procedure gets no chance to fill the area.
    if (message == host::kWmPaint) {
        host::PaintInfo paint{};
        host::BeginPaint(window, paint);
        host::EndPaint(window, paint);
        return 0;
    }
    return host::DefWindowProc(window, message, wparam, lparam);
}

// Gives each test a fresh frame window, video backend, queue and clock, plus helpers to create
// dialogs, pump messages, click and read the screen.
class KDlgTest : public ::testing::Test {
  protected:
    // The environment variable is set before the backend is reset, so that the headless choice is
    // in place for the frame created next. A failed ASSERT leaves this method early and skips the
    // test body, but googletest still runs TearDown.
    void SetUp() override {
        setenv("KORVANTIS_VIDEO", "headless", 1);
        host::VideoResetBackend();
        host::ClearMessageQueue();
        ASSERT_EQ(KDrawCreateFrame(&gInstance, "KDlgTestFrame", "Frame", nullptr, 1, kScreenWidth,
                                   kScreenHeight, 8),
                  1u);
        frame = KDrawGetFrameWindow(nullptr);
        host::RegisterWindowClass("KDlgTestBlank", BlankProc);
        gNow = 1000;
        gSleeps.clear();
        // The tick source and the sleep function must be faked together: with a real clock and a
        // fake sleep, a waiting loop would spin without getting nearer to its timer.
        host::SetTickSource([] { return gNow; });
        KDlgSetSleepFunction(FakeSleep);
        ClearScreen();
        // Cleared a second time to drop whatever creating the frame and clearing the screen left
        // in the queue.
        host::ClearMessageQueue();
    }
    void TearDown() override {
        // This comes first because handlers capture locals of the test body by reference, and
        // those are gone by now. A message sent during the teardown below would otherwise run a
        // handler on dead variables.
        gHandler = nullptr;
        KDlgDestroy();
        KDlgSetSleepFunction(nullptr);
        host::SetTickSource(nullptr);
        KDrawDestroy();
        // The handle is still 0 when SetUp failed before it could fetch the frame.
        if (frame)
            host::DestroyWindow(frame);
        host::VideoClose();
        host::UnregisterWindowClass("KDlgTestFrame");
        host::UnregisterWindowClass("KDlgTestBlank");
        host::ClearMessageQueue();
    }
    void ClearScreen() { KDrawClearSurface(0); }
    // Copies surface 0 into a tightly packed array in which pixel (x, y) is at y * 640 + x. Rows
    // are copied one by one because the pitch of the locked surface need not equal the width.
    std::vector<uint8_t> Screen() {
        uint8_t* pixels = nullptr;
        int32_t pitch = 0;
        std::vector<uint8_t> out(size_t(kScreenWidth) * kScreenHeight);
        EXPECT_EQ(KDrawLockSurface(0, nullptr, &pixels, &pitch, 0), 1u);
        for (int32_t y = 0; y < kScreenHeight; ++y)
            std::copy(pixels + ptrdiff_t(y) * pitch, pixels + ptrdiff_t(y) * pitch + kScreenWidth,
                      out.begin() + ptrdiff_t(y) * kScreenWidth);
        KDrawUnlockSurface(0, pixels, 0, nullptr);
        return out;
    }
    // Runs modal steps until the queue is empty (paints included).
    void Settle(host::WindowHandle dialog) {
        // A step returns 0 once it finds nothing to do, which ends the loop. The limit of 1000
        // keeps a dialog that goes on producing messages from hanging the test.
        for (int i = 0; i < 1000 && KDlgRunModalLoop(dialog); ++i) {
        }
    }
    // Creates a modeless dialog owned by the frame. The resource finder ignores the name it is
    // asked for and hands out the bytes behind gTemplate, so any name would do.
    host::WindowHandle Modeless(const std::vector<uint8_t>& bytes) {
        host::RegisterStandardControls();
        KDlgSetResourceFinder([](void*, const char*, const void** data, uint32_t* size) {
            *data = gTemplate->data();
            *size = uint32_t(gTemplate->size());
            return true;
        });
        // Must be set before the create call, which is when the finder reads it. The finder
        // captures nothing, so the bytes have to reach it through a static.
        gTemplate = &bytes;
        return KDlgCreateDialog(nullptr, "test", frame, TestDialogProc, 0);
    }
    // Presses and releases button 0 at an offset from the control's top-left corner. A negative
    // offset picks the middle of that axis: a control from x 20 to 140 is clicked at x 80. If the
    // control has no screen rectangle, the ASSERT returns before any input is delivered.
    void ClickAt(host::WindowHandle control, int32_t dx = -1, int32_t dy = -1) {
        host::Rect r{};
        ASSERT_TRUE(host::GetScreenRect(control, r));
        const int32_t x = dx < 0 ? (r.left + r.right) / 2 : r.left + dx;
        const int32_t y = dy < 0 ? (r.top + r.bottom) / 2 : r.top + dy;
        host::DeliverMouseButton(0, true, x, y);
        host::DeliverMouseButton(0, false, x, y);
    }
    // Borrowed from the caller of Modeless and not owned, so the vector has to outlive the create
    // call.
    static inline const std::vector<uint8_t>* gTemplate = nullptr;
    host::WindowHandle frame = 0;
};

// Positions are in dialog units, which become two pixels each way here as no font is named: 200 x
// 150 units give a 400 x 300 pixel dialog. The id -1 is stored in 16 bits and is looked up later
// as 0xFFFF. The static's style sets the child bit but not the visible bit 0x10000000.
constexpr const char* kEveryControl = R"(
template 300
  caption "Every control"
  position 10 10 200 150
  defbutton 1 "OK" 10 120 40 14
  button 2 "Cancel" 60 120 40 14
  checkbox 10 "Check" 10 10 60 10
  radio 11 "Radio" 80 10 60 10
  static -1 "Name:" 10 30 30 10 style 0x40000000
  edit 100 "" 50 30 80 12
  listbox 101 "" 10 50 80 40
  combobox 102 "" 100 50 60 12
  scrollbar 103 "" 180 10 10 80
end
)";

} // namespace

// Plays a user's session inside one modal call. Timer 7 runs one step of the script per tick, the
// last step clicks OK, and the resulting command gathers the state of the controls into checks
// before it ends the dialog. The comparison waits until the modal call has returned.
TEST_F(KDlgTest, RescompTemplateRunsModallyWithScriptedInput) {
    const std::vector<uint8_t> bytes = TemplateFromRescomp(kEveryControl);
    const std::vector<uint8_t> art = MakePicture(64, 48);
    // A mask of 0 clears the pixel below and the image puts 0xEE there, so this cursor is a solid
    // 6 x 6 block that is easy to find on the screen.
    const std::vector<uint8_t> cursorMask(36, 0x00), cursorImage(36, 0xEE);
    const SIZE cursorSize{6, 6};
    int32_t step = 0, timerMessages = 0, scrolls = 0, commands = 0;
    host::WindowHandle dialog = 0;
    std::vector<std::string> checks;
    auto item = [&](uint32_t id) { return host::GetDlgItem(dialog, id); };
    // One scripted input per tick of a timer with a callback.
    static std::function<void()> script;
    // The function is static because the timer callback captures nothing. It refers to locals of
    // this test, so it must not run after the test ends; timer 7, its only caller, is killed
    // before the dialog closes.
    script = [&] {
        switch (step++) {
            case 0:
                ClickAt(item(10));
                break;
            case 1: {
                // With rows of 17 pixels, the row at index 2 covers 34 to 50, so y = 37 falls
                // inside it. That gives the "list 2" expected below.
                ClickAt(item(101), 5, 2 * 17 + 3); // the third item (items are one font line high)
                break;
            }
            case 2:
                // The click moves the focus to the edit control, which the characters of the next
                // step depend on.
                ClickAt(item(100));
                break;
            case 3:
                host::DeliverChar('a');
                host::DeliverChar('b');
                host::DeliverChar('c');
                break;
            case 4:
                // Two clicks must leave the second string selected, which is the index 1 in "combo
                // 1".
                ClickAt(item(102));
                ClickAt(item(102));
                break;
            case 5:
                // This also leaves the mouse at (2, 2) in the scroll bar, the place where the
                // cursor is looked for at the end.
                ClickAt(item(103), 2, 2); // the upper arrow
                break;
            case 6:
                ClickAt(item(1));
                break;
            default:
                break;
        }
    };
    gHandler = [&](host::WindowHandle d, uint32_t message, uintptr_t wparam, intptr_t) -> intptr_t {
        switch (message) {
            case host::kWmInitDialog:
                // The modal call does not return until the dialog is over, so the handle has to be
                // taken here. The item helper and the script depend on it.
                dialog = d;
                KDlgSetBitmap(d, 0, nullptr, 0xFFFFFFFF, KDLG_USAGE_BACKGROUND, art.data(), nullptr, 64, 48,
                              -1);
                KDlgSetCursor(cursorMask.data(), cursorImage.data(), &cursorSize, KDLG_CURSOR_ARROW);
                for (const char* text : {"one", "two", "three", "four"}) {
                    host::SendMessage(item(101), host::kLbAddString, 0, reinterpret_cast<intptr_t>(text));
                    host::SendMessage(item(102), host::kCbAddString, 0, reinterpret_cast<intptr_t>(text));
                }
                // A timer with a callback calls it directly, while timer 8 has none and arrives as
                // a timer message with its id in wparam. Using both kinds in one dialog covers
                // both routes.
                KDlgSetTimer(d, 7, 10, [](host::WindowHandle, uint32_t, uint32_t, uint32_t) { script(); });
                KDlgSetTimer(d, 8, 15, nullptr);
                return 1;
            case host::kWmTimer:
                timerMessages += wparam == 8;
                return 1;
            case host::kWmVScroll:
                ++scrolls;
                return 1;
            case host::kWmCommand:
                ++commands;
                // The low 16 bits of wparam hold the control's id. Commands from the other
                // controls are only counted.
                if ((wparam & 0xFFFF) == 1) {
                    // The dialog's art between its controls, and the cursor where it was last placed.
                    const std::vector<uint8_t> screen = Screen();
                    host::Rect at{};
                    host::GetScreenRect(d, at);
                    // Rows 190 to 229 are free of controls. The list box and the scroll bar end at
                    // unit 90, pixel 180, and the buttons begin at unit 120, pixel 240. The art
                    // repeats every 64 x 48 pixels from the dialog's corner, so row 190 shows art
                    // row 46.
                    int32_t wrong = 0;
                    for (int32_t y = 190; y < 230; ++y)
                        for (int32_t x = 0; x < 400; ++x)
                            wrong += screen[size_t(at.top + y) * kScreenWidth + at.left + x] !=
                                     art[size_t(y % 48) * 64 + x % 64];
                    checks.push_back("art wrong " + std::to_string(wrong));
                    host::Rect bar{};
                    host::GetScreenRect(item(103), bar);
                    // The click on OK has already moved the mouse, but the drawn cursor follows
                    // only on an empty step, and this command is handled before one. It therefore
                    // still stands at (2, 2) in the scroll bar.
                    int32_t cursorWrong = 0;
                    for (int32_t y = 0; y < 6; ++y)
                        for (int32_t x = 0; x < 6; ++x)
                            cursorWrong +=
                                screen[size_t(bar.top + 2 + y) * kScreenWidth + bar.left + 2 + x] != 0xEE;
                    checks.push_back("cursor wrong " + std::to_string(cursorWrong));
                    checks.push_back("check " +
                                     std::to_string(host::SendMessage(item(10), host::kBmGetCheck, 0, 0)));
                    checks.push_back("list " +
                                     std::to_string(host::SendMessage(item(101), host::kLbGetCurSel, 0, 0)));
                    checks.push_back("edit " + host::GetWindowTitle(item(100)));
                    checks.push_back("combo " +
                                     std::to_string(host::SendMessage(item(102), host::kCbGetCurSel, 0, 0)));
                    // Both timers are stopped before the dialog ends, so no tick can run the
                    // script against a closing dialog.
                    KDlgKillTimer(d, 7);
                    KDlgKillTimer(d, 8);
                    KDlgEndDialog(d, 77);
                }
                return 1;
            default:
                return 0;
        }
    };
    EXPECT_EQ(KDlgDialogBoxIndirectParam(nullptr, bytes.data(), bytes.size(), frame, TestDialogProc, 5), 77);
    EXPECT_EQ(checks, (std::vector<std::string>{"art wrong 0", "cursor wrong 0", "check 1", "list 2",
                                                "edit abc", "combo 1"}));
    EXPECT_GT(timerMessages, 0);
    // One press and release on the arrow must give exactly one scroll message, with no repeat.
    EXPECT_EQ(scrolls, 1);
    // Only a lower bound, since controls other than OK may send commands of their own.
    EXPECT_GE(commands, 2);
    EXPECT_FALSE(host::IsWindow(dialog));
    // The owner must accept input again once the modal call has returned.
    EXPECT_TRUE(host::IsWindowEnabled(frame));
}

// Checks what creation does to the controls: class, visibility, replaced window procedure, the
// switch to owner drawing where bitmaps are given, and the first focus.
TEST_F(KDlgTest, ControlsAreCreatedSubclassedAndShown) {
    const std::vector<uint8_t> bytes = TemplateFromRescomp(kEveryControl);
    // Button 2 is 40 x 14 units, or 80 x 28 pixels, so 140 rows hold exactly five faces.
    std::vector<uint8_t> strip = MakePicture(80, 140);
    gHandler = [&](host::WindowHandle d, uint32_t message, uintptr_t, intptr_t) -> intptr_t {
        if (message != host::kWmInitDialog)
            return 0;
        // The id list carries no count and ends with 0.
        const uint32_t ids[] = {2, 0};
        const SIZE size{80, 140};
        EXPECT_EQ(KDlgSetControlBitmaps(d, ids, nullptr, strip.data(), &size, 1, -1), 1u);
        return 1;
    };
    const host::WindowHandle dialog = Modeless(bytes);
    ASSERT_NE(dialog, 0u);
    EXPECT_EQ(host::GetWindowClassName(dialog), "KDlgDialog");
    // The scrolls member tells which of the two replacement window procedures the control should
    // have received.
    struct Case {
        uint32_t id;
        const char* className;
        bool scrolls;
    };
    const Case kCases[] = {{1, "Button", false},         {10, "Button", false},   {100, "Edit", true},
                           {101, "ListBox", true},       {102, "ComboBox", true}, {103, "ScrollBar", false},
                           {0xFFFF, "KDlgStatic", false}};
    for (const Case& c : kCases) {
        const host::WindowHandle control = host::GetDlgItem(dialog, c.id);
        ASSERT_NE(control, 0u) << c.id;
        EXPECT_TRUE(host::SameClassName(host::GetWindowClassName(control), c.className)) << c.id;
        EXPECT_TRUE(host::IsWindowVisible(control)) << c.id; // the static had no visible style
        EXPECT_EQ(host::GetWindowProcedure(control), c.scrolls ? KDlgScrollWndProc : KDlgControlWndProc)
            << c.id;
        EXPECT_TRUE(host::HasProp(control, "KDlg_WndProc")) << c.id;
    }
    // The push button with bitmaps became owner-drawn, its old style kept.
    const host::WindowHandle cancel = host::GetDlgItem(dialog, 2);
    // The low four bits of a button's style are its type: 0xB is owner-drawn and 0 a plain push
    // button. The property keeps the original type, which can no longer be read from the style
    // itself.
    EXPECT_EQ(host::GetWindowStyle(cancel) & 0xF, 0xBu);
    EXPECT_EQ(uint32_t(host::GetProp(cancel, "KDlg_OrigStyle")) & 0xF, 0u);
    // A strip of faces 28 pixels high (14 units): normal, pressed, focused,
    // pressed-focused and disabled with pressed-disabled.
    const host::WindowHandle ok = host::GetDlgItem(dialog, 1);
    EXPECT_EQ(host::GetWindowStyle(ok) & 0xF, 1u); // no bitmap: left alone
    struct Face {
        uint32_t usage;
        int32_t top;
    };
    // Usage values do not follow the order of the strip: 64 is the second face at row 28, but 32
    // is the third at row 56. Values 256 and 1024 share the fifth face, at 4 * 28 = 112.
    constexpr Face kFaces[] = {{16, 0}, {64, 28}, {32, 56}, {128, 84}, {256, 112}, {1024, 112}};
    for (const Face& f : kFaces)
        EXPECT_EQ(KDlgBitmapSourceRect(KDlgFindBitmap(cancel, f.usage)).top, f.top) << f.usage;
    // The first control that is not static and not disabled has the focus.
    EXPECT_EQ(host::GetFocus(), ok);
    // Destroying the dialog must also drop the bitmap records of its controls. The lookup below
    // uses the dead handle and a mask of 16 usage bits, so a leftover record of any of these
    // usages would be found.
    host::DestroyWindow(dialog);
    EXPECT_EQ(KDlgFindBitmap(cancel, 0xFFFF), nullptr);
}

// Creates one dialog per case and compares its window rectangle with positions worked out by hand.
// Without a font a horizontal unit is 8 / 4 and a vertical one 16 / 8 pixels, so both are 2.
TEST_F(KDlgTest, PlacementFollowsTheBaseUnitsAndTheScreen) {
    struct Case {
        uint32_t style;
        int16_t x, y, cx, cy;
        int32_t left, top;
    };
    // The centred case ignores x and y: (640 - 300) / 2 = 170 and (480 - 60) / 2 = 210. The third
    // is 800 pixels wide and starts at 0. The last would span 600 to 700, so it moves left to 640
    // - 100 = 540, while its bottom at 400 + 60 = 460 still fits and y stays.
    constexpr Case kCases[] = {
        {0x80000000, 10, 20, 50, 30, 20, 40},     // 8 x 16 base units without a font
        {0x80000800, 10, 20, 150, 30, 170, 210},  // centred: 300 x 60 pixels
        {0x80000000, 10, 20, 400, 30, 0, 40},     // wider than the screen
        {0x80000000, 300, 200, 50, 30, 540, 400}, // pushed back on the screen
    };
    for (const Case& c : kCases) {
        KDlgTemplateText t;
        t.style = c.style;
        t.x = c.x;
        t.y = c.y;
        t.cx = c.cx;
        t.cy = c.cy;
        const std::vector<uint8_t> bytes = KDlgWriteTemplate(t);
        const host::WindowHandle dialog = Modeless(bytes);
        ASSERT_NE(dialog, 0u);
        host::Rect r{};
        host::GetWindowRect(dialog, r);
        EXPECT_EQ(r.left, c.left) << c.x << "," << c.cx;
        EXPECT_EQ(r.top, c.top) << c.y;
        // The width is kept even when the dialog is wider than the screen: 400 units stay 800
        // pixels.
        EXPECT_EQ(r.right - r.left, c.cx * 2);
        host::DestroyWindow(dialog);
    }
}

// A dialog ended while it is still being initialised must return its result without being painted,
// even though its template asks for visibility.
TEST_F(KDlgTest, EndedDuringInitIsNeverShown) {
    KDlgTemplateText t;
    t.style = 0x90000000; // visible in the template
    t.cx = 40;
    t.cy = 20;
    const std::vector<uint8_t> bytes = KDlgWriteTemplate(t);
    bool shown = false;
    // The paint message serves as the sign that the dialog was shown. The handler returns 0
    // throughout, so the default procedure still answers the messages.
    gHandler = [&](host::WindowHandle d, uint32_t message, uintptr_t, intptr_t) -> intptr_t {
        if (message == host::kWmInitDialog)
            KDlgEndDialog(d, 42);
        if (message == host::kWmPaint)
            shown = true;
        return 0;
    };
    EXPECT_EQ(KDlgDialogBoxIndirectParam(nullptr, bytes.data(), bytes.size(), frame, TestDialogProc, 0), 42);
    EXPECT_FALSE(shown);
    EXPECT_TRUE(host::IsWindowEnabled(frame));
}

// A quit message taken by the modal loop must end the dialog with 0 and go back into the queue,
// because the application's own loop still has to see it.
TEST_F(KDlgTest, QuitEndsTheDialogAndStaysQueuedOnce) {
    KDlgTemplateText t;
    t.cx = 40;
    t.cy = 20;
    const std::vector<uint8_t> bytes = KDlgWriteTemplate(t);
    gHandler = [&](host::WindowHandle, uint32_t message, uintptr_t, intptr_t) -> intptr_t {
        if (message == host::kWmInitDialog)
            host::PostQuitMessage(9);
        return 0;
    };
    EXPECT_EQ(KDlgDialogBoxIndirectParam(nullptr, bytes.data(), bytes.size(), frame, TestDialogProc, 0), 0);
    int quits = 0;
    // The whole queue is drained to count the quits: 0 would mean that the dialog swallowed the
    // message, 2 that it was posted again more than once. The exit code 9 must survive the trip.
    for (host::Message m{}; host::PeekMessage(m, 0, true);)
        if (m.message == host::kWmQuit) {
            ++quits;
            EXPECT_EQ(m.wparam, 9u);
        }
    EXPECT_EQ(quits, 1);
}

// Queues an Escape and then a close request before the loop starts. Escape must arrive as a
// command with id 2, which the handler counts without ending the dialog; the close request then
// ends it.
TEST_F(KDlgTest, CloseEndsWithZeroAndEscapeCancels) {
    const std::vector<uint8_t> bytes = TemplateFromRescomp(kEveryControl);
    int32_t cancels = 0;
    gHandler = [&](host::WindowHandle d, uint32_t message, uintptr_t wparam, intptr_t) -> intptr_t {
        if (message == host::kWmInitDialog) {
            host::SetFocus(host::GetDlgItem(d, 1)); // keys go to the focus
            host::DeliverKey(host::kVkEscape, true, false);
            host::PostMessage(d, host::kWmClose, 0, 0);
        }
        if (message == host::kWmCommand && (wparam & 0xFFFF) == 2) {
            ++cancels;
            if (cancels == 2) // the second cancel (Escape was the first) closes; WM_CLOSE's result stands
                KDlgEndDialog(d, 2);
            return 1;
        }
        return 0;
    };
    // The result 0 with a single cancel shows that the close request ends the dialog directly. Had
    // it been turned into another cancel command, the count would be 2 and the result 2.
    EXPECT_EQ(KDlgDialogBoxIndirectParam(nullptr, bytes.data(), bytes.size(), frame, TestDialogProc, 0), 0);
    EXPECT_EQ(cancels, 1);
}

// Reads one intact template of each form, then cuts and alters them to check that the reader
// refuses the damage instead of running past the data.
TEST_F(KDlgTest, DamagedTemplatesAreRefused) {
    const std::vector<uint8_t> plain = TemplateFromRescomp(kEveryControl);
    KDlgTemplateText ex;
    ex.extended = true;
    ex.face = "DejaVu Sans";
    ex.caption = "Ex";
    // The fields are class ordinal, class name, id, text, x, y, width, height, style, extended
    // style and creation data. Ordinal 0x80 stands for a button; an ordinal of 0, used further
    // down, selects the class by name. The three creation bytes test the variable tail of an item.
    ex.controls.push_back(KDlgTemplateControl{0x80, "", 1, "OK", 1, 2, 3, 4, 0x50000000, 0, {1, 2, 3}});
    const std::vector<uint8_t> extended = KDlgWriteTemplate(ex);
    KDLGTEMPLATE t;
    ASSERT_TRUE(KDlgReadTemplate(extended.data(), extended.size(), t));
    EXPECT_TRUE(t.extended);
    EXPECT_EQ(t.face, "DejaVu Sans");
    ASSERT_EQ(t.items.size(), 1u);
    EXPECT_EQ(t.items[0].text, "OK");
    EXPECT_EQ(t.items[0].creationSize, 3u);
    for (const std::vector<uint8_t>* bytes : {&plain, &extended}) {
        ASSERT_TRUE(KDlgReadTemplate(bytes->data(), bytes->size(), t));
        // Every cut short of the last item's end is refused, never read past.
        for (size_t cut = 0; cut + 1 < bytes->size(); ++cut) {
            // The copy has exactly the shortened length, so a read beyond the cut would leave the
            // vector and not just reach the rest of the good data. Cuts run from 0 to size - 2;
            // the loss of the very last byte alone is not tried.
            const std::vector<uint8_t> shortened(bytes->begin(), bytes->begin() + ptrdiff_t(cut));
            EXPECT_FALSE(KDlgReadTemplate(shortened.data(), shortened.size(), t)) << cut;
        }
    }
    // An item count beyond the data.
    std::vector<uint8_t> counted = plain;
    // Bytes 8 and 9 hold the item count, after two 4-byte style fields. The template now claims
    // 65535 items with the data of a few.
    counted[8] = 0xFF;
    counted[9] = 0xFF;
    EXPECT_FALSE(KDlgReadTemplate(counted.data(), counted.size(), t));
    // The modal call reports a template it cannot read as -1, which keeps it apart from the 0 of a
    // closed dialog.
    EXPECT_EQ(KDlgDialogBoxIndirectParam(nullptr, counted.data(), counted.size(), frame, TestDialogProc, 0),
              -1);
    // A string without its terminator.
    std::vector<uint8_t> open(plain.begin(), plain.begin() + 22);
    // The 18-byte header and the empty 2-byte menu and class fields take 22 bytes, so the caption
    // starts here. These two bytes are one UTF-16 character, and the data ends before a zero
    // character closes the string.
    open.push_back('A');
    open.push_back(0);
    EXPECT_FALSE(KDlgReadTemplate(open.data(), open.size(), t));
}

// Steps the fake clock by hand, which starts at 1000, and records which callbacks run at each
// check. The second half measures how long an idle loop step sleeps.
TEST_F(KDlgTest, TimersRunByTheirIntervals) {
    // Static because the callbacks capture nothing, and cleared at the start because a static
    // keeps its contents when the test is repeated in one process.
    static std::vector<uint32_t> fired;
    fired.clear();
    KDlgSetTimer(frame, 1, 100,
                 [](host::WindowHandle, uint32_t, uint32_t id, uint32_t) { fired.push_back(id); });
    KDlgSetTimer(frame, 2, 100,
                 [](host::WindowHandle, uint32_t, uint32_t id, uint32_t) { fired.push_back(id); });
    // Both timers are due at 1100. The first check runs timer 1 and stops; the next one finds
    // timer 1 restarted and reaches timer 2.
    gNow += 100;
    KDlgCheckTimers(0);
    EXPECT_EQ(fired, (std::vector<uint32_t>{1})); // the walk ends at a callback
    KDlgCheckTimers(0);
    EXPECT_EQ(fired, (std::vector<uint32_t>{1, 2}));
    KDlgKillTimer(frame, 2);
    // 250 ms late: the interval restarts now; 150 ms: it keeps its phase.
    gNow += 250;
    // The clock is at 1350 and timer 1 was due at 1200. It is late by more than its interval, so
    // it fires once and its next time is 1350 + 100 = 1450, with no extra calls to catch up.
    KDlgCheckTimers(0);
    gNow += 99;
    KDlgCheckTimers(0);
    EXPECT_EQ(fired.size(), 3u);
    // At 1449 nothing fired; at 1450 the fourth call comes.
    gNow += 1;
    KDlgCheckTimers(0);
    EXPECT_EQ(fired.size(), 4u);
    gNow += 150;
    // At 1600 the timer is only 50 ms behind its due time of 1550. It fires and stays on its grid,
    // so the next call is due at 1650, not 1700, and the step of 50 below is enough.
    KDlgCheckTimers(0);
    gNow += 50;
    KDlgCheckTimers(0);
    EXPECT_EQ(fired.size(), 6u);
    EXPECT_EQ(KDlgKillTimer(frame, 1), 1u);
    // Killing a timer that no longer exists returns 0 and does nothing else.
    EXPECT_EQ(KDlgKillTimer(frame, 1), 0u);
    // An empty step sleeps 20 ms without timers, else until the next is due.
    host::ClearMessageQueue();
    gSleeps.clear();
    EXPECT_EQ(KDlgRunModalLoop(0), 0u);
    // Timer 3 is due in 7 ms, so the step sleeps 7 and not the usual 20.
    KDlgSetTimer(frame, 3, 7, nullptr);
    EXPECT_EQ(KDlgRunModalLoop(0), 0u);
    EXPECT_EQ(gSleeps, (std::vector<uint32_t>{20, 7}));
    host::Message m{};
    // The timer message is already queued although no further check was made, so the step looks at
    // the timers again after its sleep.
    ASSERT_TRUE(host::PeekMessage(m, 0, true));
    EXPECT_EQ(m.message, uint32_t(host::kWmTimer));
    EXPECT_EQ(m.wparam, 3u);
}

// Covers refused arguments and the default procedure's answers.
TEST_F(KDlgTest, SettingsAndDefaults) {
    EXPECT_EQ(KDlgSetDefaultFont(0, 400, 0, 0, "Arial"), 0u);
    EXPECT_EQ(KDlgSetDefaultFont(9, 400, 0, 0, ""), 0u);
    EXPECT_EQ(KDlgSetDefaultFont(9, 700, 0, 0x20, "DejaVu Sans"), 1u);
    EXPECT_EQ(KDlgSetUserValue(1234), 1234u);
    // The default answers initialisation with 1, so a test handler may return 0 there and lose
    // nothing.
    EXPECT_EQ(KDlgDefDialogProc(frame, host::kWmInitDialog, 0, 0), 1);
    EXPECT_EQ(KDlgDefDialogProc(frame, host::kWmCtlColorEdit, 0, 0), KDLG_BRUSH_BLACK);
    EXPECT_EQ(KDlgDefDialogProc(frame, 0x9999, 0, 0), 0);
    uintptr_t previous = 7;
    // The refused call must leave the output variable alone, hence the 7 placed in it beforehand.
    EXPECT_EQ(KDlgSetControlCursor(frame, 5, 0x7F02, &previous), 0u);
    EXPECT_EQ(previous, 7u);
}

// ---- Bitmaps, painting and the software cursor ----

namespace {

constexpr int32_t kArtWidth = 64, kArtHeight = 48;

// The dialog art tiled from the dialog's top-left corner.
uint8_t ArtAt(const std::vector<uint8_t>& art, int32_t x, int32_t y) {
    // The remainder is taken twice because C++ gives a negative one for negative input: x = -1
    // yields -1, then 63, the last column of the tile to the left.
    return art[size_t(((y % kArtHeight) + kArtHeight) % kArtHeight) * kArtWidth +
               ((x % kArtWidth) + kArtWidth) % kArtWidth];
}

} // namespace

// Compares the screen pixel by pixel with a model built from lambdas: first the background alone,
// then with the software cursor over it, then after the cursor has moved.
TEST_F(KDlgTest, BackgroundIsDrawnThroughTheVisibleRegionWithTheCursor) {
    const std::vector<uint8_t> art = MakePicture(kArtWidth, kArtHeight);
    KDlgTemplateText t;
    t.x = 20; // 40 pixels
    t.y = 10; // 20 pixels
    t.cx = 100;
    t.cy = 10;
    // An opaque child that paints nothing and a transparent one.
    t.controls.push_back(KDlgTemplateControl{0, "KDlgTestBlank", 5, "", 10, 1, 20, 5, 0x50000000, 0, {}});
    // The extended style 0x20 makes this child transparent, so the dialog's art has to be drawn
    // under it. The opaque child before it is cut out of the drawing.
    t.controls.push_back(KDlgTemplateControl{0, "KDlgTestBlank", 6, "", 50, 1, 20, 5, 0x50000000, 0x20, {}});
    const std::vector<uint8_t> bytes = KDlgWriteTemplate(t);
    gHandler = [&](host::WindowHandle d, uint32_t message, uintptr_t, intptr_t) -> intptr_t {
        if (message == host::kWmInitDialog) {
            EXPECT_EQ(KDlgSetBitmap(d, 0, nullptr, 0xFFFFFFFF, KDLG_USAGE_BACKGROUND, art.data(), nullptr,
                                    kArtWidth, kArtHeight, -1),
                      1u);
        }
        return 0;
    };
    const host::WindowHandle dialog = Modeless(bytes);
    ASSERT_NE(dialog, 0u);
    Settle(dialog);
    // The template's units doubled: the dialog covers (40, 20) to (240, 40), and the opaque child
    // at units (10, 1) with size 20 x 5 covers (60, 22) to (100, 32).
    const int32_t dx = 40, dy = 20, dw = 200, dh = 20;
    const host::Rect opaque{dx + 20, dy + 2, dx + 60, dy + 12};
    // Pixels outside the dialog and under the opaque child keep the 0 of the cleared screen. The
    // transparent child needs no case of its own, as the art shows through it.
    auto expected = [&](int32_t x, int32_t y) -> uint8_t {
        if (x < dx || y < dy || x >= dx + dw || y >= dy + dh)
            return 0;
        if (x >= opaque.left && x < opaque.right && y >= opaque.top && y < opaque.bottom)
            return 0;
        return ArtAt(art, x - dx, y - dy);
    };
    std::vector<uint8_t> screen = Screen();
    // The area extends 20 pixels beyond the right and bottom edges of the dialog, so drawing
    // outside it is caught as well.
    for (int32_t y = 0; y < 60; ++y)
        for (int32_t x = 0; x < 260; ++x)
            ASSERT_EQ(screen[size_t(y) * kScreenWidth + x], expected(x, y)) << x << "," << y;

    // The software cursor: composited where it is, and moved on the next empty step.
    std::vector<uint8_t> mask(8 * 6), image(8 * 6);
    // Every third pixel is solid, with mask 0 and its own value from 0xC0 up to 0xED; the others
    // have mask 0xFF and image 0 and let the background through. A shifted or mixed-up cursor
    // therefore shows.
    for (size_t i = 0; i < mask.size(); ++i) {
        mask[i] = (i % 3) ? 0xFF : 0x00;
        image[i] = (i % 3) ? 0x00 : uint8_t(0xC0 + i);
    }
    const SIZE size{8, 6};
    host::DeliverMouseMove(dx + 5, dy + 3);
    EXPECT_EQ(KDlgSetCursor(mask.data(), image.data(), &size, KDLG_CURSOR_ARROW), 1u);
    Settle(dialog);
    // The cursor is expected only inside the dialog's rectangle. For the cursor at (45, 23), pixel
    // (46, 24) has index 8 + 1 = 9, which is solid, so the result is 0xC9.
    auto withCursor = [&](int32_t cx, int32_t cy, int32_t x, int32_t y) -> uint8_t {
        const uint8_t under = expected(x, y);
        if (x < cx || y < cy || x >= cx + 8 || y >= cy + 6 ||
            !(x >= dx && y >= dy && x < dx + dw && y < dy + dh))
            return under;
        const size_t i = size_t(y - cy) * 8 + (x - cx);
        return uint8_t((under & mask[i]) | image[i]);
    };
    screen = Screen();
    for (int32_t y = 0; y < 60; ++y)
        for (int32_t x = 0; x < 260; ++x)
            ASSERT_EQ(screen[size_t(y) * kScreenWidth + x], withCursor(dx + 5, dy + 3, x, y))
                << x << "," << y;
    host::DeliverMouseMove(dx + 30, dy + 8); // half over the opaque child
    Settle(dialog);                          // its last, empty step moves the cursor
    Settle(dialog);
    // The model has the cursor at its new place only, so this pass also proves that the art under
    // the old place was put back.
    screen = Screen();
    for (int32_t y = 0; y < 60; ++y)
        for (int32_t x = 0; x < 260; ++x) {
            const bool overChild =
                x >= opaque.left && x < opaque.right && y >= opaque.top && y < opaque.bottom;
            if (overChild)
                continue; // the child draws nothing of its own
            ASSERT_EQ(screen[size_t(y) * kScreenWidth + x], withCursor(dx + 30, dy + 8, x, y))
                << x << "," << y;
        }
    host::DestroyWindow(dialog);
}

// A modal dialog that closed over a screen leaves nothing of itself: the
// screen and its labels paint its place again.
TEST_F(KDlgTest, ClosedModalDialogsPlaceIsPaintedAgainWithTheControlsUnder) {
    // The upper dialog is filled with one flat value instead of the art, so that what it might
    // leave behind differs from most of the picture below.
    const std::vector<uint8_t> art = MakePicture(kArtWidth, kArtHeight);
    const std::vector<uint8_t> plain(size_t(kArtWidth) * kArtHeight, 0xEE);
    KDlgTemplateText under;
    under.cx = 150;
    under.cy = 60;
    under.controls.push_back(
        KDlgTemplateControl{0x82, "", 5, "Games and users", 10, 10, 100, 10, 0x50000000, 0, {}});
    KDlgTemplateText over = under;
    over.controls = {
        KDlgTemplateControl{0x82, "", 6, "Profile of a player", 5, 8, 100, 10, 0x50000000, 0, {}}};
    // In pixels this dialog covers (10, 10) to (250, 90), wholly within the 300 x 120 dialog
    // below, so what it uncovers belongs to that dialog and its label.
    over.x = 5;
    over.y = 5;
    over.cx = 120;
    over.cy = 40;
    const std::vector<uint8_t> underBytes = KDlgWriteTemplate(under), overBytes = KDlgWriteTemplate(over);
    host::WindowHandle screenDialog = 0;
    gHandler = [&](host::WindowHandle d, uint32_t message, uintptr_t wparam, intptr_t) -> intptr_t {
        // The handle is still 0 while the first dialog is being created, so its own messages count
        // as the lower dialog's.
        const bool isOver = screenDialog && d != screenDialog;
        if (message == host::kWmInitDialog) {
            EXPECT_EQ(KDlgSetBitmap(d, 0, nullptr, 0xFFFFFFFF, KDLG_USAGE_BACKGROUND,
                                    (isOver ? plain : art).data(), nullptr, kArtWidth, kArtHeight, -1),
                      1u);
        }
        // Its label asks how to draw itself once the dialog stands on the
        // screen: the dialog is closed after that.
        if (isOver && message == host::kWmDrawItem)
            host::PostMessage(d, host::kWmCommand, 77, 0);
        // The closing command was posted and not sent, so the paint that asked for the label is
        // finished before the dialog ends. Extra copies from further draw requests do no harm.
        if (isOver && message == host::kWmCommand && wparam == 77) {
            KDlgEndDialog(d, 1);
            return 1;
        }
        return 0;
    };
    screenDialog = Modeless(underBytes);
    ASSERT_NE(screenDialog, 0u);
    Settle(screenDialog);
    const std::vector<uint8_t> before = Screen();
    EXPECT_EQ(KDlgDialogBoxIndirectParam(nullptr, overBytes.data(), overBytes.size(), screenDialog,
                                         TestDialogProc, 0),
              1);
    // The modal call returns with repaints possibly still waiting, so the queue is emptied before
    // the screen is compared.
    Settle(screenDialog);
    const std::vector<uint8_t> after = Screen();
    size_t differing = 0;
    for (size_t i = 0; i < before.size(); ++i)
        differing += before[i] != after[i];
    EXPECT_EQ(differing, 0u);
    host::DestroyWindow(screenDialog);
}

// Steps an owner-drawn button through its states and compares its whole area with the matching
// face of the strip.
TEST_F(KDlgTest, OwnerDrawnButtonShowsItsStateFace) {
    // The 100 rows do not divide into five faces of 14. The face height comes from the button, 7
    // units or 14 pixels, and the rows left over are not used.
    const std::vector<uint8_t> strip = MakePicture(40, 100);
    KDlgTemplateText t;
    t.cx = 100;
    t.cy = 40;
    t.controls.push_back(KDlgTemplateControl{0x80, "", 1, "", 4, 2, 20, 7, 0x50010000, 0, {}}); // 40 x 14
    const std::vector<uint8_t> bytes = KDlgWriteTemplate(t);
    gHandler = [&](host::WindowHandle d, uint32_t message, uintptr_t, intptr_t) -> intptr_t {
        if (message == host::kWmInitDialog) {
            const uint32_t ids[] = {1, 0};
            const SIZE size{40, 100};
            KDlgSetControlBitmaps(d, ids, nullptr, strip.data(), &size, 1, -1);
        }
        return 0;
    };
    const host::WindowHandle dialog = Modeless(bytes);
    ASSERT_NE(dialog, 0u);
    const host::WindowHandle button = host::GetDlgItem(dialog, 1);
    Settle(dialog);
    host::Rect r{};
    host::GetScreenRect(button, r);
    // The face starts at the given strip row, and the comparison covers all 40 x 14 pixels of the
    // button.
    auto faceShown = [&](int32_t faceTop) {
        const std::vector<uint8_t> screen = Screen();
        for (int32_t y = 0; y < 14; ++y)
            for (int32_t x = 0; x < 40; ++x)
                if (screen[size_t(r.top + y) * kScreenWidth + r.left + x] !=
                    strip[size_t(faceTop + y) * 40 + x])
                    return false;
        return true;
    };
    EXPECT_TRUE(faceShown(28)); // focused: the third face (faces are 14 rows)
    host::SendMessage(button, host::kBmSetState, 1, 0);
    Settle(dialog);
    EXPECT_TRUE(faceShown(42)); // pressed and focused
    // The focus is taken away before the release, since otherwise the focused face at row 28 would
    // be the right one.
    host::SetFocus(0);
    host::SendMessage(button, host::kBmSetState, 0, 0);
    Settle(dialog);
    EXPECT_TRUE(faceShown(0)); // normal

    // With the software cursor over it, a redrawn button keeps the cursor on top.
    const std::vector<uint8_t> mask(16, 0x00), image(16, 0xEE);
    const SIZE size{4, 4};
    host::DeliverMouseMove(r.left + 10, r.top + 5);
    KDlgSetCursor(mask.data(), image.data(), &size, KDLG_CURSOR_ARROW);
    host::SendMessage(button, host::kBmSetState, 1, 0);
    Settle(dialog);
    const std::vector<uint8_t> screen = Screen();
    for (int32_t y = 0; y < 14; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            // The solid 4 x 4 cursor stands at (10, 5) in the button. The button is pressed but
            // has no focus, so the second face, from row 14, is expected around it.
            const bool underCursor = x >= 10 && x < 14 && y >= 5 && y < 9;
            const uint8_t face = strip[size_t(14 + y) * 40 + x]; // pressed
            ASSERT_EQ(screen[size_t(r.top + y) * kScreenWidth + r.left + x], underCursor ? 0xEE : face)
                << x << "," << y;
        }
    host::DestroyWindow(dialog);
}

// Checks how the source rectangle of a bitmap is put right, how a record is removed, which
// arguments are refused and how far a record for a class reaches.
TEST_F(KDlgTest, BitmapRecordsAndTheirRectangles) {
    const std::vector<uint8_t> art = MakePicture(640, 480);
    // The rectangle lies wholly to the right of the 640-pixel bitmap and is moved back by one
    // width: 700 - 640 = 60 and 760 - 640 = 120.
    const RECT moved{700, 20, 760, 40};
    ASSERT_EQ(KDlgSetBitmap(frame, 0, nullptr, 0xFFFFFFFF, 1, art.data(), &moved, 640, 480, -1), 1u);
    const RECT m = KDlgBitmapSourceRect(KDlgFindBitmap(frame, 1));
    EXPECT_EQ((std::vector<int32_t>{m.left, m.top, m.right, m.bottom}),
              (std::vector<int32_t>{60, 20, 120, 40}));
    // This one crosses the right edge, from 620 to 680, and no shift is applied; the whole bitmap
    // is used instead.
    const RECT tooWide{620, 0, 680, 20};
    ASSERT_EQ(KDlgSetBitmap(frame, 0, nullptr, 0xFFFFFFFF, 1, art.data(), &tooWide, 640, 480, -1), 1u);
    const RECT w = KDlgBitmapSourceRect(KDlgFindBitmap(frame, 1));
    EXPECT_EQ((std::vector<int32_t>{w.left, w.top, w.right, w.bottom}),
              (std::vector<int32_t>{0, 0, 640, 480}));
    // Null pixels remove the record for this usage, and the call still reports success.
    EXPECT_EQ(KDlgSetBitmap(frame, 0, nullptr, 0xFFFFFFFF, 1, nullptr, nullptr, 0, 0, -1), 1u);
    EXPECT_EQ(KDlgFindBitmap(frame, 1), nullptr);
    // Bad arguments and colours.
    KErrSetLastError(0);
    // Neither a window nor a class says what the bitmap is for. The error 87 is the Windows code
    // for an invalid parameter.
    EXPECT_EQ(KDlgSetBitmap(0, 0, "", 0, 1, art.data(), nullptr, 640, 480, -1), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);
    // Usages must fit in 16 bits, and 0x10000 is the first value beyond them.
    EXPECT_EQ(KDlgSetBitmap(frame, 0, nullptr, 0, 0x10000, art.data(), nullptr, 640, 480, -1), 0u);
    EXPECT_EQ(KDlgSetBitmap(frame, 0, nullptr, 0, 1, art.data(), nullptr, 640, 480, 5), 0u);

    // A class record for "Static" with filter -1 applies to every KDlgStatic of any parent.
    KDlgTemplateText t;
    t.cx = 50;
    t.cy = 20;
    t.controls.push_back(KDlgTemplateControl{0x82, "", 9, "x", 0, 0, 10, 5, 0x50000001, 0, {}});
    const std::vector<uint8_t> bytes = KDlgWriteTemplate(t);
    // The record is made before the dialog exists and must still apply to controls created later.
    ASSERT_EQ(KDlgSetBitmap(0, 0, "Static", 0xFFFFFFFF, 1, art.data(), nullptr, 640, 480, -1), 1u);
    ASSERT_EQ(KDlgSetBitmap(0, 0, "Button", 0x2, 1, art.data(), nullptr, 640, 480, -1), 1u);
    const host::WindowHandle dialog = Modeless(bytes);
    ASSERT_NE(dialog, 0u);
    EXPECT_NE(KDlgFindBitmap(host::GetDlgItem(dialog, 9), 1), nullptr);
    // The class record must not reach the dialog itself.
    EXPECT_EQ(KDlgFindBitmap(dialog, 1), nullptr);
    host::DestroyWindow(dialog);
}

// Runs the same dialog twice. When the handler answers the draw request with 1 the label counts as
// drawn, and with 0 the control has to draw its own text.
TEST_F(KDlgTest, StaticWhoseDialogDrawsItDrawsNoText) {
    KDlgTemplateText t;
    t.cx = 100;
    t.cy = 20;
    t.face = "DejaVu Sans";
    t.controls.push_back(KDlgTemplateControl{0x82, "", 9, "Hello", 0, 0, 40, 10, 0x50000000, 0, {}});
    const std::vector<uint8_t> bytes = KDlgWriteTemplate(t);
    // The background is the single value 0x21, so white and black pixels within the label can come
    // only from the text and its shadow.
    const std::vector<uint8_t> art(size_t(kArtWidth) * kArtHeight, 0x21);
    for (const intptr_t answer : {1, 0}) {
        ClearScreen();
        gHandler = [&](host::WindowHandle d, uint32_t message, uintptr_t, intptr_t) -> intptr_t {
            if (message == host::kWmInitDialog)
                KDlgSetBitmap(d, 0, nullptr, 0xFFFFFFFF, 1, art.data(), nullptr, kArtWidth, kArtHeight, -1);
            if (message == host::kWmDrawItem)
                return answer;
            return 0;
        };
        const host::WindowHandle dialog = Modeless(bytes);
        ASSERT_NE(dialog, 0u);
        KDlgSetBitmap(0, dialog, "Static", 0xFFFFFFFF, 1, art.data(), nullptr, kArtWidth, kArtHeight, -1);
        // The record was added after the label existed, so the label has to be asked to paint
        // again.
        host::InvalidateRect(host::GetDlgItem(dialog, 9), nullptr, true);
        Settle(dialog);
        const std::vector<uint8_t> screen = Screen();
        int32_t white = 0, black = 0;
        // The label's 40 x 10 units are 80 x 20 pixels, and the dialog stands at the screen's
        // origin.
        for (int32_t y = 0; y < 20; ++y)
            for (int32_t x = 0; x < 80; ++x) {
                white += screen[size_t(y) * kScreenWidth + x] == 0xFF;
                black += screen[size_t(y) * kScreenWidth + x] == 0x00;
            }
        if (answer) {
            EXPECT_EQ(white, 0);
            EXPECT_EQ(black, 0);
        } else {
            // The threshold is low on purpose: the exact number of pixels depends on the font's
            // rendering.
            EXPECT_GT(white, 10); // the text and its black shadow
            EXPECT_GT(black, 10);
        }
        host::DestroyWindow(dialog);
    }
}

// Creating a dialog for a minimised owner restores the owner and pumps messages meanwhile. The
// queue is filled with a user message, a quit and another user message to see what that pumping
// does to each.
TEST_F(KDlgTest, MinimisedOwnerIsRestoredAndItsMessagesKept) {
    static int userMessages = 0;
    userMessages = 0;
    host::RegisterWindowClass("KDlgTestRecorder",
                              [](host::WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) -> intptr_t {
                                  if (m == host::kWmUser)
                                      ++userMessages;
                                  return host::DefWindowProc(w, m, wp, lp);
                              });
    const host::WindowHandle recorder =
        host::CreateWindowOfClass("KDlgTestRecorder", "r", 0, 0, 0, 0, 10, 10);
    KDlgTemplateText t;
    t.cx = 40;
    t.cy = 20;
    const std::vector<uint8_t> bytes = KDlgWriteTemplate(t);
    host::MinimizeWindow(frame, true);
    host::PostMessage(recorder, host::kWmUser, 0, 0);
    host::PostQuitMessage(4);
    host::PostMessage(recorder, host::kWmUser, 0, 0);
    const host::WindowHandle dialog = Modeless(bytes);
    ASSERT_NE(dialog, 0u);
    EXPECT_FALSE(host::IsIconic(frame));
    // Only the message ahead of the quit was dispatched. The second one must still be waiting
    // behind it.
    EXPECT_EQ(userMessages, 1); // dispatched, not dropped; the quit ended the loop
    int quits = 0;
    // This loop removes messages without dispatching them, so the recorder's count does not
    // change. It finds the quit exactly once.
    for (host::Message m{}; host::PeekMessage(m, 0, true);)
        quits += m.message == host::kWmQuit;
    EXPECT_EQ(quits, 1);
    host::DestroyWindow(dialog);
    host::DestroyWindow(recorder);
    host::UnregisterWindowClass("KDlgTestRecorder");
}

TEST_F(KDlgTest, BitmapsDrawnIntoAWindow) {
    KDlgTemplateText t;
    t.x = 10; // 20 pixels
    t.y = 5;  // 10 pixels
    t.cx = 50;
    t.cy = 20; // 100 x 40 pixels
    const std::vector<uint8_t> bytes = KDlgWriteTemplate(t);
    // Answering the erase request leaves the window's area at 0, so anything else found there was
    // drawn by the calls under test.
    gHandler = [&](host::WindowHandle, uint32_t message, uintptr_t, intptr_t) -> intptr_t {
        return message == host::kWmEraseBkgnd ? 1 : 0; // no background of its own
    };
    const host::WindowHandle dialog = Modeless(bytes);
    ASSERT_NE(dialog, 0u);
    Settle(dialog);
    const std::vector<uint8_t> picture = MakePicture(30, 20);
    const SIZE size{30, 20};
    const RECT source{4, 2, 14, 10}; // 10 x 8
    const RECT clip{0, 0, 100, 14};  // cuts the last two rows
    // The source is 10 x 8 and would fill rows 8 to 15, but the clip ends at row 14, so six rows
    // remain. Window pixel (5, 8) shows picture column 4, row 2.
    ASSERT_EQ(KDlgDrawBitmap(dialog, &clip, 5, 8, picture.data(), &source, &size, -1, 0, KBLT_SRCCOPY), 1u);
    std::vector<uint8_t> screen = Screen();
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 100; ++x) {
            const bool drawn = x >= 5 && x < 15 && y >= 8 && y < 14;
            const uint8_t want = drawn ? picture[size_t(2 + y - 8) * 30 + 4 + x - 5] : 0;
            ASSERT_EQ(screen[size_t(10 + y) * kScreenWidth + 20 + x], want) << x << "," << y;
        }
    EXPECT_EQ(KDlgDrawBitmap(dialog, nullptr, 0, 0, picture.data(), &source, &size, 3, 0, KBLT_SRCCOPY), 0u);
    KErrSetLastError(0);
    EXPECT_EQ(KDlgDrawBitmap(0, nullptr, 0, 0, picture.data(), &source, &size, -1, 0, KBLT_SRCCOPY), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);

    // A window bitmap centred vertically within insets, not tiled.
    ClearScreen();
    ASSERT_EQ(
        KDlgSetBitmap(dialog, 0, nullptr, 0xFFFFFFFF, KDLG_USAGE_NORMAL, picture.data(), nullptr, 30, 20, -1),
        1u);
    // Insets are added to the window's edges, so the bottom needs a negative value to move
    // inwards: 40 - 6 = 34. The area is 30 rows high and the picture 20, which leaves 5 above it
    // and a first row of 4 + 5 = 9.
    const RECT insets{2, 4, 0, -6};
    ASSERT_EQ(KDlgDrawWindowBitmap(dialog, KDLG_USAGE_NORMAL, nullptr, 0, 0, &insets, 2), 1u);
    screen = Screen();
    // The area is (2, 4)-(100, 34): 30 pixels wide, the 20 rows centred in its 30.
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 100; ++x) {
            const bool drawn = x >= 2 && x < 32 && y >= 9 && y < 29;
            const uint8_t want = drawn ? picture[size_t(y - 9) * 30 + x - 2] : 0;
            ASSERT_EQ(screen[size_t(10 + y) * kScreenWidth + 20 + x], want) << x << "," << y;
        }
    // No bitmap is set for the pressed state, and the normal one is not used in its place.
    EXPECT_EQ(KDlgDrawWindowBitmap(dialog, KDLG_USAGE_PRESSED, nullptr, 0, 0, nullptr, 0), 0u);
    host::DestroyWindow(dialog);
}

// A push button with only a background bitmap has no face for its state, so the engine must draw
// the edge and the text itself.
TEST_F(KDlgTest, DisabledPushButtonWithoutStateFaces) {
    const std::vector<uint8_t> art = MakePicture(kArtWidth, kArtHeight);
    KDlgTemplateText t;
    t.cx = 100;
    t.cy = 40;
    t.face = "DejaVu Sans";
    t.controls.push_back(
        KDlgTemplateControl{0x80, "", 1, "Join", 4, 2, 30, 10, 0x58010000, 0, {}}); // disabled
    const std::vector<uint8_t> bytes = KDlgWriteTemplate(t);
    gHandler = [&](host::WindowHandle d, uint32_t message, uintptr_t, intptr_t) -> intptr_t {
        // The bitmap is given to the button itself, not to the dialog, and for the background
        // usage only.
        if (message == host::kWmInitDialog)
            KDlgSetBitmap(host::GetDlgItem(d, 1), 0, nullptr, 0xFFFFFFFF, KDLG_USAGE_BACKGROUND, art.data(),
                          nullptr, kArtWidth, kArtHeight, -1);
        return 0;
    };
    const host::WindowHandle dialog = Modeless(bytes);
    ASSERT_NE(dialog, 0u);
    Settle(dialog);
    const host::WindowHandle button = host::GetDlgItem(dialog, 1);
    EXPECT_EQ(host::GetWindowStyle(button) & 0xF, 0xBu);
    host::Rect r{};
    host::GetScreenRect(button, r);
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    const std::vector<uint8_t> screen = Screen();
    auto at = [&](int32_t x, int32_t y) { return screen[size_t(r.top + y) * kScreenWidth + r.left + x]; };
    // A raised edge: light above and left, dark below and right.
    for (int32_t x = 0; x < w - 1; ++x) {
        // The loop leaves out the top-right and bottom-left corners, where the light and dark
        // edges meet.
        ASSERT_EQ(at(x, 0), 0xFF) << x;
        ASSERT_EQ(at(x + 1, h - 1), host::kPaletteShadow) << x;
    }
    // Inside: the art moved one pixel (not pressed), grey text over its black shadow.
    int32_t art_ = 0, grey = 0, black = 0;
    // The edge of one pixel is left out. An unpressed button shows the art shifted by one, so the
    // pixel at (1, 1) comes from art pixel (2, 2).
    for (int32_t y = 1; y < h - 1; ++y)
        for (int32_t x = 1; x < w - 1; ++x) {
            const uint8_t p = at(x, y);
            art_ += p == ArtAt(art, x + 1, y + 1);
            grey += p == host::kPaletteShadow;
            black += p == 0;
        }
    // More than half of the 58 x 18 inner pixels must match the art; the text and its shadow cover
    // some of the rest. The art has no 0, so the black pixels counted here are not part of it.
    EXPECT_GT(art_, (w - 2) * (h - 2) / 2);
    EXPECT_GT(grey, 10);
    EXPECT_GT(black, 10);
    host::DestroyWindow(dialog);
}
