// The service's message boxes over the install's templates and pictures:
// which template and font a text ends up in, the buttons and keys, the
// warning background, the system box for what fits nowhere, and a second
// box replacing the first.
#include "glue/ServiceMessageBoxes.h"

#include "glue/ServiceCanvas.h"
#include "glue/ServicePictures.h"
#include "host/HostControls.h"
#include "host/HostSystem.h"
#include "host/HostThread.h"
#include "host/HostVideo.h"
#include "kavel/graphics/KBmp.h"
#include "kavel/graphics/KDlg.h"
#include "kavel/graphics/KDlgTemplateWriter.h"
#include "kavel/graphics/KDraw.h"
#include "tests/glue/ServiceFixture.h"
#include "tools/ServiceResWriter.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr int32_t kScreenWidth = 640, kScreenHeight = 480;
// The clock the boxes see. It moves only when a modal loop waits, by the time it asked to wait, so
// timed behaviour passes without real delay.
uint32_t gNow = 1000;
// Runs whenever a box's modal loop has nothing to do: the test looks at the
// open box and presses its buttons from here.
std::function<void()> gIdle;
void IdleStep(uint32_t ms) {
    gNow += ms;
    if (gIdle)
        gIdle();
}

// The template KDlgCreateDialog makes a modeless dialog of.
const std::vector<uint8_t>* gTemplate = nullptr;
// The finder answers with gTemplate whatever name is asked for, so "template" is only a
// placeholder. It is first called inside KDlgCreateDialog, so gTemplate may be set after the
// finder is installed, but the bytes have to stay alive through that call.
host::WindowHandle Modeless(const std::vector<uint8_t>& bytes, host::WindowHandle owner, KDlgProc procedure) {
    KDlgSetResourceFinder([](void*, const char*, const void** data, uint32_t* size) {
        *data = gTemplate->data();
        *size = uint32_t(gTemplate->size());
        return true;
    });
    gTemplate = &bytes;
    return KDlgCreateDialog(nullptr, "template", owner, procedure, 0);
}

intptr_t OwnerProc(host::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    return KDlgDefDialogProc(window, message, wparam, lparam);
}

// What AnswerWith noted about a box. The flag open also marks that the box has been answered, so a
// test must reset the record before it opens the next one.
struct Seen {
    bool open = false;
    int32_t width = 0;
    int32_t fontHeight = 0;
    bool hasCancel = false;
    uint8_t background = 0;
};

// Shows real boxes on a headless screen. ServiceMessageBox returns only after its modal loop ends,
// so a test installs gIdle first, and the loop calls it to look at the box and answer it.
class ServiceBoxTest : public ServiceFilesTest {
  protected:
    void SetUp() override {
        ServiceFilesTest::SetUp();
        ASSERT_TRUE(display.Open("ServiceBoxFrame", IdleStep));
        frame = display.window;
        host::SetTickSource([] { return gNow; });
        SetServiceResourceFile(tools::ServiceResourceFile());
        // The owner: a dialog with a font, as the provider's screens are.
        KDlgTemplateText owner;
        owner.style = 0x90000000;
        owner.cx = 300;
        owner.cy = 200;
        owner.face = "Arial";
        owner.pointSize = 8;
        // The template is kept in a member, so the bytes gTemplate points to are still there after
        // SetUp returns.
        ownerTemplate = KDlgWriteTemplate(owner);
        ownerWindow = Modeless(ownerTemplate, frame, OwnerProc);
        ASSERT_NE(ownerWindow, 0u);
        systemBoxes = 0;
        // Stands in for the system's own box. Its answer 7 differs from the 0, 1 and 2 that the
        // service's boxes give in these tests, so a result of 7 can only have come from here.
        host::SetMessageBoxHandler([this](const std::string& text, const std::string&, uint32_t) {
            ++systemBoxes;
            systemText = text;
            return 7;
        });
    }
    void TearDown() override {
        // Cleared first, since the function may refer to locals of a test that has already ended
        // and closing the windows could let it run again.
        gIdle = nullptr;
        host::SetMessageBoxHandler(nullptr);
        if (host::IsWindow(ownerWindow))
            host::DestroyWindow(ownerWindow);
        ClearServiceResourceFile();
        host::SetTickSource(nullptr);
        display.Close();
        ServiceFilesTest::TearDown();
    }
    // What the open box looks like, then the command or key that ends it.
    void AnswerWith(uint32_t command, uint32_t key = 0, uint32_t focusId = 0) {
        // The function outlives this call, so the answer's values are copied into it. It does
        // nothing until a box is open, and acts only once for each reset of seen.
        gIdle = [this, command, key, focusId] {
            const host::WindowHandle box = OpenServiceBox();
            if (!box || seen.open)
                return;
            seen.open = true;
            host::Rect r{};
            host::GetWindowRect(box, r);
            seen.width = r.right - r.left;
            const auto font = host::FontHandle(
                host::SendMessage(host::GetDlgItem(box, kServiceBoxText), host::kWmGetFont, 0, 0));
            host::FontMetrics metrics{};
            host::GetFontMetrics(font, metrics);
            seen.fontHeight = metrics.height;
            seen.hasCancel = host::GetDlgItem(box, kServiceBoxCancel) != 0;
            // A point 3 pixels in from the box's lower left corner, taken as a sample of its
            // background.
            seen.background = ScreenAt(r.left + 3, r.bottom - 3);
            // The focus has to move before the key is posted, since the key goes to whichever
            // window holds the focus.
            if (focusId)
                host::SetFocus(host::GetDlgItem(box, focusId));
            // A key, if given, is used in place of the command. Both are posted and not sent, so
            // the box handles them in its own loop after this function has returned.
            if (key)
                host::PostMessage(host::GetFocus(), host::kWmKeyDown, key, 0);
            else
                host::PostMessage(box, host::kWmCommand, command, 0);
        };
    }
    // Reads one palette index from the screen. The pitch, not the screen's width, leads from row
    // to row. The surface is unlocked before returning; if it cannot be locked the result is 0.
    uint8_t ScreenAt(int32_t x, int32_t y) {
        uint8_t* screen = nullptr;
        int32_t pitch = 0;
        if (!KDrawLockSurface(0, nullptr, &screen, &pitch, 0))
            return 0;
        const uint8_t p = screen[size_t(y) * pitch + x];
        KDrawUnlockSurface(0, screen, 0, nullptr);
        return p;
    }
    // The client rectangle of the text control of a template.
    RECT TextArea(const char* name) {
        const std::vector<uint8_t>& file = ServiceResourceFileBytes();
        // Each char is widened to one UTF-16 unit, which is enough for the plain ASCII names of
        // the templates.
        std::u16string wide(name, name + std::char_traits<char>::length(name));
        const ServiceResource t = FindServiceResource(uint32_t(file.size()), file.data(),
                                                      kServiceResourceDialog, ServiceResourceName{0, wide});
        const std::vector<uint8_t> bytes(t.data, t.data + t.size);
        const host::WindowHandle d = Modeless(bytes, frame, OwnerProc);
        // A client rectangle starts at 0, 0, so right and bottom are the control's width and
        // height. The dialog exists only to be measured and is destroyed straight after.
        host::Rect r{};
        host::GetClientRect(host::GetDlgItem(d, kServiceBoxText), r);
        host::DestroyWindow(d);
        return RECT{r.left, r.top, r.right, r.bottom};
    }
    // The height must stay below the area's while the width may equal it: in an area 60 high, text
    // needing 60 does not fit and text needing 59 does.
    static bool Fits(host::FontHandle font, const std::string& text, const RECT& area) {
        const RECT needed = ServiceWrappedTextRect(font, text, area);
        return needed.bottom < area.bottom && needed.right <= area.right;
    }
    // Words added until the text no longer fits the area in the font.
    static std::string Overflowing(host::FontHandle font, const RECT& area) {
        // The text grows by one word at a time, so the result is just past the limit. That keeps
        // it short enough for the next larger box or smaller font, which the tests check before
        // they rely on it.
        std::string text = "Word";
        while (Fits(font, text, area))
            text += " word";
        return text;
    }
    // The height a font reports differs from the height it was asked for, so expected values are
    // measured from a bold font made the same way.
    int32_t HeightOf(int32_t height, const char* face) {
        const host::FontHandle font = host::CreateFont(height, 700, false, face);
        host::FontMetrics m{};
        host::GetFontMetrics(font, m);
        host::DeleteFont(font);
        return m.height;
    }
    HeadlessDialogFrame display;
    host::WindowHandle frame = 0, ownerWindow = 0;
    std::vector<uint8_t> ownerTemplate;
    Seen seen;
    int systemBoxes = 0;
    std::string systemText;
};

TEST_F(ServiceBoxTest, TheStylesButtonSetPicksTheTemplatePair) {
    struct Case {
        uint32_t style;
        bool cancel;
    };
    // The low digit of the style selects the buttons: 0x12 has 2 there and gets Cancel, while 0x40
    // has 0 and gets OK alone. The set 5 shows that a set other than 0 brings the Cancel button.
    constexpr Case kCases[] = {{0, false}, {1, true}, {0x12, true}, {0x40, false}, {5, true}};
    for (const Case& c : kCases) {
        seen = Seen{};
        AnswerWith(kServiceBoxOk);
        EXPECT_EQ(ServiceMessageBox(ownerWindow, "Hello", "Caption", c.style), 1) << c.style;
        EXPECT_TRUE(seen.open) << c.style;
        EXPECT_EQ(seen.hasCancel, c.cancel) << c.style;
        EXPECT_EQ(OpenServiceBox(), 0u);
    }
}

TEST_F(ServiceBoxTest, ButtonsAndKeysGiveTheirResults) {
    struct Case {
        const char* what;
        uint32_t style, command, key, focus;
        int32_t result;
    };
    // OK gives 1 and Cancel 2. Escape gives 2 even in a box without a Cancel button. Command 1
    // stands for the button that has the focus, so it gives 2 while Cancel is focused. Rows with a
    // key leave the command at 0, as AnswerWith would not use it.
    constexpr Case kCases[] = {
        {"OK", 1, kServiceBoxOk, 0, 0, 1},
        {"Cancel", 1, kServiceBoxCancel, 0, 0, 2},
        {"Escape in an OK-only box", 0, 0, 0x1B, 0, 2},
        {"Enter on Cancel", 1, 0, 0x0D, kServiceBoxCancel, 2},
        {"Enter on OK", 1, 0, 0x0D, kServiceBoxOk, 1},
        {"command 1 on Cancel", 1, 1, 0, kServiceBoxCancel, 2},
        {"command 1 on OK", 1, 1, 0, kServiceBoxOk, 1},
    };
    for (const Case& c : kCases) {
        seen = Seen{};
        AnswerWith(c.command, c.key, c.focus);
        EXPECT_EQ(ServiceMessageBox(ownerWindow, "Go on?", nullptr, c.style), c.result) << c.what;
    }
}

// A picture of the install, its pixels and size; empty when it is missing.
struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    // Rows lie one after another without padding. Nothing is checked, so x and y must be inside
    // the picture.
    uint8_t At(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
};
Picture LoadPicture(const char* file) {
    Picture p;
    uint32_t bits = 0;
    // The first call passes no buffer and only asks for the size; the second fills the pixels. If
    // either fails, the caller gets a picture without pixels and can test for that.
    if (!KBmpLoadImage(file, nullptr, nullptr, 0, &p.width, &p.height, &bits))
        return {};
    p.pixels.assign(size_t(p.width) * p.height, 0);
    if (!KBmpLoadImage(file, nullptr, p.pixels.data(), uint32_t(p.pixels.size()), &p.width, &p.height, &bits))
        return {};
    return p;
}

// The boxes' buttons wear the install's button faces: five faces stacked
// (normal, pressed, focused, pressed and focused, disabled), each the size of
// the button, bevelled as the other service dialogs' buttons are.
TEST_F(ServiceBoxTest, TheButtonsWearTheInstallsButtonFacesAtTheirSize) {
    host::Rect ok{}, cancel{};
    // The buttons can be measured only while the box is open, so the rectangles are filled in from
    // the loop before OK is posted.
    gIdle = [&] {
        const host::WindowHandle box = OpenServiceBox();
        if (!box)
            return;
        host::GetClientRect(host::GetDlgItem(box, kServiceBoxOk), ok);
        host::GetClientRect(host::GetDlgItem(box, kServiceBoxCancel), cancel);
        host::PostMessage(box, host::kWmCommand, kServiceBoxOk, 0);
    };
    ASSERT_EQ(ServiceMessageBox(ownerWindow, "Go on?", nullptr, 1), 1);
    const Picture faces = LoadPicture("glue\\gatherhall\\generic\\icons\\but_sml.pcx");
    const Picture dialogFaces = LoadPicture("glue\\gatherhall\\generic\\icons\\but_xsm.pcx");
    ASSERT_FALSE(faces.pixels.empty());
    ASSERT_FALSE(dialogFaces.pixels.empty());
    const uint32_t faceHeight = uint32_t(ok.bottom - ok.top);
    EXPECT_EQ(faces.width, uint32_t(ok.right - ok.left));
    // The faces are stacked, so a button 20 high would need a picture 100 high.
    EXPECT_EQ(faces.height, 5 * faceHeight);
    EXPECT_EQ(cancel.right - cancel.left, ok.right - ok.left);
    // Equal heights are required here because the loop uses one face height to step through both
    // pictures.
    ASSERT_EQ(dialogFaces.height, faces.height);
    // The bevel's corners and the face's middle of every face match.
    for (uint32_t face = 0; face < 5; ++face) {
        // The top row of this face. The points compared are two on the upper left bevel, the lower
        // right corner and the middle. Each picture uses its own width, as the two need not be
        // equally wide.
        const uint32_t top = face * faceHeight;
        EXPECT_EQ(faces.At(0, top), dialogFaces.At(0, top)) << face;
        EXPECT_EQ(faces.At(1, top + 1), dialogFaces.At(1, top + 1)) << face;
        EXPECT_EQ(faces.At(faces.width - 1, top + faceHeight - 1),
                  dialogFaces.At(dialogFaces.width - 1, top + faceHeight - 1))
            << face;
        EXPECT_EQ(faces.At(faces.width / 2, top + faceHeight / 2),
                  dialogFaces.At(dialogFaces.width / 2, top + faceHeight / 2))
            << face;
    }
}

// The texts are built to fall between the steps. The medium one is too much for the normal box but
// fits the large box in the same font, so the box grows before the font shrinks. The long one is
// too much for Arial at 10 points in the large box but fits at 8. The huge one does not fit even
// then.
TEST_F(ServiceBoxTest, TextsGoToTheFirstBoxAndFontThatFitThem) {
    const host::FontHandle serif13 = host::CreateFont(-17, 700, false, "Times New Roman");
    const host::FontHandle arial10 = host::CreateFont(-13, 700, false, "Arial");
    const host::FontHandle arial8 = host::CreateFont(-11, 700, false, "Arial");
    const RECT normal = TextArea("OK_DIALOG"), large = TextArea("BIGOK_DIALOG");
    ASSERT_GT(large.right, normal.right);
    const std::string medium = Overflowing(serif13, normal);
    ASSERT_TRUE(Fits(serif13, medium, large));
    const std::string longText = Overflowing(arial10, large);
    ASSERT_TRUE(Fits(arial8, longText, large));
    const std::string huge = Overflowing(arial8, large);
    seen = Seen{};
    AnswerWith(kServiceBoxOk);
    EXPECT_EQ(ServiceMessageBox(ownerWindow, "Short", nullptr, 0), 1);
    // The width of the box for a short text is the yardstick for telling the large box from the
    // normal one.
    const int32_t normalWidth = seen.width;
    EXPECT_EQ(seen.fontHeight, HeightOf(-17, "Times New Roman"));
    struct Case {
        const char* what;
        const std::string* text;
        bool large;
        int32_t fontHeight;
    };
    const Case kCases[] = {
        {"too long for the normal box", &medium, true, HeightOf(-17, "Times New Roman")},
        {"needs 8 points", &longText, true, HeightOf(-11, "Arial")},
    };
    for (const Case& c : kCases) {
        seen = Seen{};
        AnswerWith(kServiceBoxOk);
        EXPECT_EQ(ServiceMessageBox(ownerWindow, c.text->c_str(), nullptr, 0), 1) << c.what;
        EXPECT_EQ(seen.width > normalWidth, c.large) << c.what;
        EXPECT_EQ(seen.fontHeight, c.fontHeight) << c.what;
    }
    // Fitting nowhere: the system's box, with its answer.
    seen = Seen{};
    AnswerWith(kServiceBoxOk);
    // The result is the handler's 7, passed through unchanged, and no service box was open at any
    // time.
    EXPECT_EQ(ServiceMessageBox(ownerWindow, huge.c_str(), "Caption", 4), 7);
    EXPECT_EQ(systemBoxes, 1);
    EXPECT_EQ(systemText, huge);
    EXPECT_FALSE(seen.open);
    host::DeleteFont(serif13);
    host::DeleteFont(arial10);
    host::DeleteFont(arial8);
}

TEST_F(ServiceBoxTest, ACaptionTooLongForItsLineTakesTheLargeBox) {
    seen = Seen{};
    AnswerWith(kServiceBoxOk);
    ASSERT_EQ(ServiceMessageBox(ownerWindow, "Short", nullptr, 0), 1);
    // The text is the same in both boxes, so only the caption can account for the difference in
    // width.
    const int32_t normalWidth = seen.width;
    const std::string caption = "A caption far wider than the line of the normal box can hold";
    seen = Seen{};
    AnswerWith(kServiceBoxOk);
    EXPECT_EQ(ServiceMessageBox(ownerWindow, "Short", caption.c_str(), 0), 1);
    EXPECT_GT(seen.width, normalWidth);
}

TEST_F(ServiceBoxTest, WarningsHaveTheRedBackground) {
    struct Case {
        uint32_t style;
        bool red;
    };
    constexpr Case kCases[] = {{0x30, true}, {0x10, true}, {0x40, false}, {0, false}};
    for (const Case& c : kCases) {
        seen = Seen{};
        AnswerWith(kServiceBoxOk);
        ASSERT_EQ(ServiceMessageBox(ownerWindow, "Careful", nullptr, c.style), 1);
        // The check goes both ways: styles 0x10 and 0x30 must show the warning index, and 0x40 and
        // 0 must not.
        EXPECT_EQ(seen.background == tools::kServiceWarningIndex, c.red) << c.style;
    }
}

TEST_F(ServiceBoxTest, ANewBoxEndsTheOpenOneWithZero) {
    host::WindowHandle first = 0;
    bool pressed = false;
    int32_t inner = -1;
    // This function is entered again while it is still running: it opens the second box from the
    // first one's loop, and the second box's loop calls it in turn. That inner call sees a box
    // other than the first and presses its OK once.
    gIdle = [&] {
        const host::WindowHandle box = OpenServiceBox();
        if (!box)
            return;
        if (!first) {
            // Set before the nested call; otherwise the inner loop would find first still empty
            // and open yet another box.
            first = box;
            inner = ServiceMessageBox(ownerWindow, "Second", nullptr, 0);
        } else if (box != first && !pressed) {
            pressed = true;
            host::PostMessage(box, host::kWmCommand, kServiceBoxOk, 0);
        }
    };
    // The first box was replaced and not answered, so it gives 0, while the second gives its own
    // 1. Afterwards neither is open.
    EXPECT_EQ(ServiceMessageBox(ownerWindow, "First", nullptr, 1), 0);
    EXPECT_EQ(inner, 1);
    EXPECT_FALSE(host::IsWindow(first));
    EXPECT_EQ(OpenServiceBox(), 0u);
}

TEST_F(ServiceBoxTest, AMissingTemplateGivesZeroAtOnce) {
    SetServiceResourceFile(WriteServiceResFile({}));
    // The idle function runs only if a modal loop is waiting, so a call to it means that a box
    // opened after all.
    gIdle = [] { ADD_FAILURE() << "a box opened"; };
    EXPECT_EQ(ServiceMessageBox(ownerWindow, "Hello", nullptr, 0), 0);
    // A missing template is not the same as a text that fits nowhere: the system's box does not
    // step in.
    EXPECT_EQ(systemBoxes, 0);
    EXPECT_EQ(ServiceDialogBox("OK_DIALOG", 0, ownerWindow, OwnerProc, 0), 0);
}

TEST_F(ServiceBoxTest, BoxFontsAreBoldAtTheirPointSizes) {
    struct Case {
        uint32_t index;
        int32_t height;
        const char* face;
    };
    // The heights are 8, 10 and 13 points at 96 dots per inch: 8 * 96 / 72 is 10.7, rounded to 11,
    // and likewise 13.3 gives 13 and 17.3 gives 17.
    const Case kCases[] = {{0, -11, "Arial"}, {1, -13, "Arial"}, {2, -17, "Times New Roman"}};
    for (const Case& c : kCases) {
        const host::FontHandle font = CreateMessageBoxFont(ownerWindow, c.index);
        ASSERT_NE(font, 0u) << c.index;
        host::FontMetrics m{};
        host::GetFontMetrics(font, m);
        EXPECT_EQ(m.height, HeightOf(c.height, c.face)) << c.index;
        // The file's name is checked as well, because the height alone does not tell a bold font
        // from a regular one.
        EXPECT_NE(host::FontFileName(font).find("Bold"), std::string::npos) << c.index;
        host::DeleteFont(font);
    }
    EXPECT_EQ(CreateMessageBoxFont(frame, 2), 0u); // a window without a font
    // There are three fonts, 0 to 2, so index 3 gives no font.
    EXPECT_EQ(CreateMessageBoxFont(ownerWindow, 3), 0u);
}

} // namespace
