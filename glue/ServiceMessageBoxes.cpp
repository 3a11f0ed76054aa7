// One box is open at a time: a new box ends the open one with 0 first, and
// the open box's window and pictures are kept here so that its procedure and
// a newer call find them.
#include "glue/ServiceMessageBoxes.h"

#include "glue/ServicePictures.h"
#include "host/HostControls.h"
#include "host/HostSystem.h"
#include "kavel/graphics/KBmp.h"
#include "kavel/graphics/KDlg.h"
#include "kavel/graphics/KDraw.h"
#include "objects/SoundHooks.h"

#include <array>
#include <string>
#include <vector>

namespace {

struct MessageBoxFont {
    int32_t points;
    const char* face;
};
// The index is the sizeIndex of CreateMessageBoxFont. ServiceMessageBox begins with the largest,
// 2, and goes down to 0.
constexpr std::array<MessageBoxFont, 3> kMessageBoxFonts = {
    {{8, "Arial"}, {10, "Arial"}, {13, "Times New Roman"}}};

constexpr const char* kPopupFolder = "glue\\gatherhall\\generic\\popups\\";
constexpr const char* kButtonPicture = "glue\\gatherhall\\generic\\icons\\but_sml.pcx";
constexpr uint32_t kClickSound = 167;

struct TemplatePair {
    const char* normal;
    const char* large;
};
constexpr TemplatePair kOkTemplates{"OK_DIALOG", "BIGOK_DIALOG"};
constexpr TemplatePair kOkCancelTemplates{"OKCANCEL_DIALOG", "BIGOKCANCEL_DIALOG"};

// Filled by ServiceMessageBox before a box is opened and read by MessageBoxProc while it is made.
// There is one state because there is one open box.
struct BoxState {
    host::WindowHandle open = 0;
    std::string caption;
    // Tells a null caption, which leaves the template's control alone, from an empty one, which
    // blanks it.
    bool hasCaption = false;
    bool warning = false;
    host::FontHandle font = 0;
    uint32_t templateIndex = 0; // 0 normal, 1 large
    bool fitTest = true;
    std::vector<uint8_t> background;
    std::vector<uint8_t> button;
};
BoxState gBox;

// The system's rounding of a * b / c.
int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    // The product is taken in 64 bits so that it cannot overflow, and half the divisor is added
    // away from zero before the division cuts off the fraction: 13 * 96 / 72 becomes (1248 + 36) /
    // 72 = 17. The divisor must be positive.
    const int64_t product = int64_t(a) * b;
    return int32_t((product + (product >= 0 ? c / 2 : -c / 2)) / c);
}

// Depends on templateIndex and warning, so both must be set before the window is created.
const char* BackgroundFile() {
    if (gBox.templateIndex == 0)
        return gBox.warning ? "srpopup.pcx" : "spopup.pcx";
    return gBox.warning ? "lrpopup.pcx" : "lpopup.pcx";
}

// The empty usage makes LoadServicePicture update the palette as well; "Popup" leaves the palette
// of the screen behind the box alone.
void LoadBackground(host::WindowHandle box) {
    const std::string file = std::string(kPopupFolder) + BackgroundFile();
    const host::WindowHandle parent = host::GetParent(box);
    // A box over the main window brings its palette to the screen.
    if (parent == KDrawGetFrameWindow(nullptr))
        LoadServicePicture(gBox.background, file.c_str(), "", box, 0, -1, 1, nullptr, true);
    else
        LoadServicePicture(gBox.background, file.c_str(), "Popup", box, parent, -1, 1, nullptr, false);
}

void LoadButtons(host::WindowHandle box) {
    // The 0 ends the list.
    const uint32_t ids[] = {kServiceBoxOk, kServiceBoxCancel, 0};
    LoadServiceButtonFaces(gBox.button, kButtonPicture, box, ids);
}

// Returns false when the text or the caption is too large for its control. The caller then ends
// the box with kServiceBoxTooSmall, which makes ServiceMessageBox try the next size.
bool InitialiseBox(host::WindowHandle box, const char* text) {
    LoadBackground(box);
    LoadButtons(box);
    if (const host::WindowHandle control = host::GetDlgItem(box, kServiceBoxText)) {
        // Set before the fit test, because TextFitsControl measures with the font the control
        // reports. Without a made font the control keeps its own.
        if (gBox.font)
            host::SendMessage(control, host::kWmSetFont, gBox.font, 0);
        host::SetWindowTitle(control, text ? text : "");
        if (gBox.fitTest && !TextFitsControl(text, control))
            return false;
    }
    if (gBox.hasCaption) {
        const host::WindowHandle control = host::GetDlgItem(box, kServiceBoxCaption);
        if (gBox.fitTest && !TextFitsControl(gBox.caption.c_str(), control))
            return false;
        // A missing caption control passes the fit test, so it is checked here before it is used.
        if (control)
            host::SetWindowTitle(control, gBox.caption);
    }
    return true;
}

void EndWithClick(host::WindowHandle box, intptr_t result) {
    GamePlaySoundAtUnit(kClickSound, nullptr, 1, 0);
    KDlgEndDialog(box, result);
}

intptr_t OpenBox(const char* name, host::WindowHandle owner, const char* text) {
    // The text travels as the dialog's parameter and arrives as lparam of kWmInitDialog.
    return ServiceDialogBox(name, 0, owner, MessageBoxProc, reinterpret_cast<intptr_t>(text));
}

} // namespace

host::WindowHandle OpenServiceBox() {
    return gBox.open;
}

// Tries up to four boxes until one does not answer kServiceBoxTooSmall: the normal template with
// font 2, then the large one with fonts 2, 1 and 0. After that the system's box shows the text.
int32_t ServiceMessageBox(host::WindowHandle owner, const char* text, const char* caption, uint32_t style) {
    if (const host::WindowHandle older = gBox.open) {
        // The older box's caller sees 0; its pictures go with its window.
        KDlgEndDialog(older, 0);
        // Destroying the window now runs its kWmDestroy, which empties gBox.open and the pictures
        // before the new box fills them.
        host::DestroyWindow(older);
    }
    gBox.hasCaption = caption != nullptr;
    gBox.caption = caption ? caption : "";
    // The second hex digit of the style selects the icon and the last one the buttons. Style 0x31
    // gives the warning picture and the OK-Cancel templates.
    gBox.warning = (style & 0xF0) == 0x10 || (style & 0xF0) == 0x30;
    gBox.fitTest = true;
    const TemplatePair& pair = (style & 0xF) ? kOkCancelTemplates : kOkTemplates;
    host::FontHandle font = CreateMessageBoxFont(owner, 2);
    intptr_t result = kServiceBoxTooSmall;
    for (uint32_t index = 0; index < 2 && result == kServiceBoxTooSmall; ++index) {
        gBox.templateIndex = index;
        gBox.font = font;
        result = OpenBox(index == 0 ? pair.normal : pair.large, owner, text);
    }
    for (const uint32_t size : {1u, 0u}) {
        if (result != kServiceBoxTooSmall)
            break;
        // A font is deleted only after the box that used it has ended.
        if (font)
            host::DeleteFont(font);
        font = CreateMessageBoxFont(owner, size);
        gBox.templateIndex = 1;
        gBox.font = font;
        result = OpenBox(pair.large, owner, text);
    }
    if (font)
        host::DeleteFont(font);
    gBox.font = 0;
    if (result == kServiceBoxTooSmall)
        return host::ShowMessageBox(text ? text : "", caption ? caption : "", style);
    return int32_t(result);
}

intptr_t MessageBoxProc(host::WindowHandle box, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
        case host::kWmInitDialog:
            if (!InitialiseBox(box, reinterpret_cast<const char*>(lparam)))
                KDlgEndDialog(box, kServiceBoxTooSmall);
            gBox.open = box;
            return 1;
        case host::kWmDestroy:
            // Swapping with an empty vector gives the memory back, which clear() would not.
            std::vector<uint8_t>().swap(gBox.background);
            std::vector<uint8_t>().swap(gBox.button);
            // Cleared only by the box it names, so the end of another box cannot hide the one that
            // is open.
            if (gBox.open == box)
                gBox.open = 0;
            break;
        case host::kWmSysKeyDown:
        case host::kWmSysKeyUp:
            // The main window also sees the system keys while the box has the input; the default
            // handling still follows.
            host::SendMessage(KDrawGetFrameWindow(nullptr), message, wparam, lparam);
            break;
        case host::kWmCommand:
            switch (wparam & 0xFFFF) {
                case host::kIdOk:
                    // The template's own OK button has the id kServiceBoxOk, so kIdOk stands for
                    // the Enter key. The focus then decides: 1 on the OK button, 2 anywhere else.
                    EndWithClick(box, host::GetFocus() == host::GetDlgItem(box, kServiceBoxOk) ? 1 : 2);
                    return 1;
                // The value 2 is also the id a Win32 dialog sends for Escape.
                case kServiceBoxCancel:
                    EndWithClick(box, 2);
                    return 1;
                case kServiceBoxOk:
                    EndWithClick(box, 1);
                    return 1;
                default:
                    break;
            }
            break;
        case host::kWmCtlColorStatic:
            // The caption is drawn over the background picture.
            if (host::GetWindowId(host::WindowHandle(lparam)) == kServiceBoxCaption)
                return KDLG_BRUSH_NULL;
            break;
        default:
            break;
    }
    return KDlgDefDialogProc(box, message, wparam, lparam);
}

bool TextFitsControl(const char* text, host::WindowHandle control) {
    if (!control || !text || !*text)
        return true;
    host::Rect client{};
    host::GetClientRect(control, client);
    const auto font = host::FontHandle(host::SendMessage(control, host::kWmGetFont, 0, 0));
    // A control without a usable font counts as too small, so such a box moves on to the next
    // attempt and at last to the system's box.
    if (!font || !host::IsFont(font))
        return false;
    const RECT area{client.left, client.top, client.right, client.bottom};
    const RECT needed = ServiceWrappedTextRect(font, text, area);
    // The height must stay below the area while the width may fill it: in a control 40 high, a
    // text 39 high fits and one 40 high does not.
    return needed.bottom < area.bottom && needed.right <= area.right;
}

host::FontHandle CreateMessageBoxFont(host::WindowHandle window, uint32_t sizeIndex) {
    if (sizeIndex >= kMessageBoxFonts.size())
        return 0;
    if (!window)
        window = host::GetActiveWindow();
    if (!window)
        return 0;
    const auto font = host::FontHandle(host::SendMessage(window, host::kWmGetFont, 0, 0));
    // The window's font is only checked for being there; size and face come from the table.
    if (!font || !host::IsFont(font))
        return 0;
    const MessageBoxFont& f = kMessageBoxFonts[sizeIndex];
    // A negative height asks for the character height in pixels, here at 96 dots per inch: 8
    // points give -11, 10 points -13 and 13 points -17.
    return host::CreateFont(-MulDiv(f.points, 96, 72), 700, false, f.face);
}
