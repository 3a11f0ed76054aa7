// The library's dialogs: building a dialog's windows from a template, the
// modal loop with its timers, and the window procedures of the dialog, of
// its static texts and of its subclassed controls. Painting, bitmaps and the
// software cursor are in KDlgBitmap.cpp.
#include "kavel/graphics/KDlg.h"
#include "host/HostFont.h"
#include "host/HostThread.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KList.h"
#include "kavel/core/KStr.h"
#include "kavel/graphics/KDlgInternal.h"
#include "kavel/graphics/KDlgTemplate.h"
#include "kavel/graphics/KDraw.h"
#include "kavel/graphics/KGdi.h"

#include <algorithm>
#include <clocale>
#include <cstring>
#include <limits>

namespace {

constexpr const char* kDialogClass = "KDlgDialog";
constexpr const char* kStaticClass = "KDlgStatic";
// The end flag and the result live as properties on the dialog window, so KDlgEndDialog can set
// them from any handler and the modal loop can read them afterwards.
constexpr const char* kPropEndDialog = "KDlg_EndDialog";
constexpr const char* kPropEndResult = "KDlg_EndResult";
// Set when the caller's owner is a real window. The paint and show handlers touch the owner's
// enabled state only when they find it.
constexpr const char* kPropModal = "KDlg_Modal";
constexpr const char* kPropFont = "KDlg_Font";
// The procedure a control had before it was subclassed; OwnProcedure passes messages on to it.
constexpr const char* kPropWndProc = "KDlg_WndProc";
constexpr const char* kPropOrigStyle = "KDlg_OrigStyle";
// How many times KDlgScrollWndProc handles one vertical scroll message; a control without the
// property counts as 1.
constexpr const char* kPropScrollMultiplier = "QuelmarnScrollMultiplier";
constexpr uint32_t kWmSysKeyDown = host::kWmSysKeyDown, kWmSysKeyUp = host::kWmSysKeyUp;
// Upper limit for the sleep of an idle modal step, so that the cursor and new messages are looked
// at again after about 20 ms even when no timer is near.
constexpr uint32_t kEmptyStepSleepMs = 20;
constexpr const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// One timer, identified by window and id together. KDlgSetTimer removes an equal pair first, so
// the list holds at most one record for a pair.
struct TIMERREC {
    TKLink link;
    host::WindowHandle window;
    uint32_t id;
    uint32_t interval;
    KDlgTimerProc callback;
    // The tick from which the elapsed time is counted; KDlgCheckTimers moves it on when the timer
    // fires.
    uint32_t lastTick;
};

struct DefaultFont {
    int32_t pointSize = 0, weight = 0, unused = 0, pitchAndFamily = 0;
    char face[32] = {};
};

// Handed to window creation by address. It lies on the stack of KDlgCreateWindows, so the
// kWmNcCreate handler must copy what it needs and not keep the pointer.
struct CreateParams {
    KDlgProc procedure;
};

// Registration is attempted once per process; later calls return the first outcome, a failure
// included.
bool gRegistrationTried = false;
bool gRegistered = false;
TKExplicitList<TIMERREC> gTimers;
bool gHasDefaultFont = false;
DefaultFont gDefaultFont;
uint32_t gUserValue = 0;
// A one-shot switch: the next kWmDrawItem that reaches a dialog clears it, whichever way that item
// is drawn.
bool gRouteDrawItem = false;
// While this is null, the functions that take a resource name fail: KDlgDialogBoxParam with -1,
// KDlgCreateDialog with 0.
KDlgResourceFinder gFinder = nullptr;
void (*gSleep)(uint32_t) = host::Sleep;

bool RegisterClasses() {
    if (gRegistrationTried)
        return gRegistered;
    gRegistrationTried = true;
    host::RegisterStandardControls();
    const bool dialog = host::RegisterWindowClass(kDialogClass, KDlgDialogWndProc, true);
    const bool text = host::RegisterWindowClass(kStaticClass, KDlgStaticWndProc, true);
    if (text)
        host::SetClassBackground(kStaticClass, host::kPaletteFace);
    KDlgInstallPainter();
    gRegistered = dialog && text;
    return gRegistered;
}

bool IsClass(host::WindowHandle window, const char* name) {
    return host::SameClassName(host::GetWindowClassName(window), name);
}

// The template's window class for an item.
std::string ItemClass(const KDLGITEM& item) {
    switch (item.classOrdinal) {
        case KDLG_CLASS_BUTTON:
            return "Button";
        case KDLG_CLASS_EDIT:
            return "Edit";
        case KDLG_CLASS_STATIC:
            return kStaticClass;
        case KDLG_CLASS_LISTBOX:
            return "Listbox";
        case KDLG_CLASS_SCROLLBAR:
            return "Scrollbar";
        case KDLG_CLASS_COMBOBOX:
            return "Combobox";
        default:
            return item.className;
    }
}

// The pixel size that dialog units are scaled by. The 8 by 16 defaults remain when there is no
// font or a measurement fails.
struct BaseUnits {
    int32_t width = 8, height = 16;
};

// The dialog's font: the default font record's face when there is one, else
// the template's; a face that is not scalable is replaced by "Arial".
host::FontHandle MakeDialogFont(const KDLGTEMPLATE& t) {
    // A template without a font gets none, even when a default font is set: the default record
    // replaces a template's font but does not add one.
    if (!t.hasFont || t.face.empty())
        return 0;
    int32_t pointSize = t.pointSize, weight = t.weight;
    bool italic = t.italic;
    std::string face = t.face;
    if (gHasDefaultFont) {
        pointSize = gDefaultFont.pointSize;
        weight = gDefaultFont.weight;
        face = gDefaultFont.face;
        italic = false;
    }
    // Points to pixels at 96 dots per inch, rounded to the nearest: 8 points give (768 + 36) / 72
    // = 11, so -11. By the Win32 convention a negative height means character height, not cell
    // height. The product is formed in 64 bits so that a large point size does not overflow it.
    const int32_t height = -int32_t((int64_t(pointSize) * 96 + 36) / 72);
    host::FontHandle font = host::CreateFont(height, weight, italic, face);
    host::FontMetrics metrics{};
    // The first font is deleted before its handle is overwritten. If the metrics cannot be read,
    // the font is kept as it is.
    if (font && host::GetFontMetrics(font, metrics) && !(metrics.pitchAndFamily & host::kTmpfTrueType)) {
        host::DeleteFont(font);
        font = host::CreateFont(height, weight, italic, "Arial");
    }
    return font;
}

BaseUnits MeasureBaseUnits(host::FontHandle font) {
    BaseUnits units;
    if (!font)
        return units;
    int32_t width = 0, height = 0;
    // The alphabet has 52 letters, so width / 26 is twice the average letter width, and adding 1
    // before halving rounds it: 338 pixels give 13, then 14 / 2 = 7. Width and height fall back to
    // their defaults independently of each other.
    if (host::MeasureText(font, kAlphabet, width, height) && width > 0)
        units.width = (width / 26 + 1) / 2;
    host::FontMetrics metrics{};
    if (host::GetFontMetrics(font, metrics) && metrics.height > 0)
        units.height = metrics.height;
    return units;
}

// Takes one message; false when the queue is empty.
bool TakeMessage(host::Message& message) {
    return host::PeekMessage(message, 0, true);
}

// The loop for a minimised owner: messages are dispatched, not dropped, and
// a quit ends it and stays queued for the loop outside.
void PumpUntilEmpty() {
    for (host::Message message{}; TakeMessage(message);) {
        if (message.message == host::kWmQuit) {
            // Taking the quit removed it from the queue, so it is posted again with the same exit
            // code.
            host::PostQuitMessage(int32_t(message.wparam));
            return;
        }
        host::TranslateMessage(message);
        host::DispatchMessage(message);
    }
}

void DestroyTimer(TIMERREC* timer) {
    gTimers.DeleteNode(timer);
}

bool HasAnyBitmap(host::WindowHandle window) {
    return KDlgFindBitmap(window, 0xFFFF) != nullptr;
}

// Passes a message to the procedure the control had before subclassing. A saved value that is one
// of the two subclass procedures is not called, because that would recurse without end; the
// default window procedure answers instead.
intptr_t OwnProcedure(host::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    const auto own = reinterpret_cast<host::WindowProc>(host::GetProp(window, kPropWndProc));
    if (own && own != KDlgControlWndProc && own != KDlgScrollWndProc)
        return own(window, message, wparam, lparam);
    return host::DefWindowProc(window, message, wparam, lparam);
}

} // namespace

// Makes the dialog procedure draw the next owner-drawn item that is not a button. A button item
// uses the request up as well, but KDlgDrawButton draws it.
void KDlgRouteNextDrawItem() {
    gRouteDrawItem = true;
}

void KDlgSetResourceFinder(KDlgResourceFinder finder) {
    gFinder = finder;
}

void KDlgSetSleepFunction(void (*sleep)(uint32_t milliseconds)) {
    // Null brings back the host's sleep, so gSleep can be called without a test.
    gSleep = sleep ? sleep : host::Sleep;
}

// Builds the dialog hidden, then its controls, sends kWmInitDialog and shows the result last, so a
// half-built dialog does not appear. The classes must be registered before this is called. Returns
// 0 when the template cannot be read or the dialog window cannot be created.
host::WindowHandle KDlgCreateWindows(void* module, const void* dialogTemplate, size_t size,
                                     host::WindowHandle owner, KDlgProc procedure, intptr_t initParam) {
    (void)module; // templates come in memory; the module only named where they were found
    KDLGTEMPLATE t;
    if (!KDlgReadTemplate(dialogTemplate, size, t))
        return 0;
    // This replacement is local: KDlgDialogBoxIndirectParam tests the owner its own caller gave,
    // so with a null owner the frame window is not disabled.
    if (!owner)
        owner = KDrawGetFrameWindow(nullptr);

    const host::FontHandle font = MakeDialogFont(t);
    const BaseUnits units = MeasureBaseUnits(font);
    // Horizontal units are quarters of the base width, vertical ones eighths of the base height.
    // With the default 8 by 16, a dialog of 200 by 100 units becomes 400 by 200 pixels.
    const int32_t left = t.x * units.width / 4, top = t.y * units.height / 8;
    const int32_t width = t.cx * units.width / 4, height = t.cy * units.height / 8;
    // Our windows have no frame, so the adjusted rectangle is the dialog's own.
    int32_t screenWidth = 0, screenHeight = 0;
    uint32_t bits = 0;
    KDrawGetScreenSize(&screenWidth, &screenHeight, &bits);
    int32_t x = left, y = top;
    if (t.style & KDLG_DS_CENTER) {
        // Centred on the whole screen, not on the owner: a dialog 400 wide on a screen of 640
        // starts at 120.
        x = (screenWidth - width) >> 1;
        y = (screenHeight - height) >> 1;
    }
    // The outer max decides last, so a dialog larger than the screen starts at 0 and keeps its top
    // left corner visible. At 800 wide on 640, the min gives at most -160 and the max turns that
    // into 0.
    x = std::max(0, std::min(x, screenWidth - width));
    y = std::max(0, std::min(y, screenHeight - height));

    // A minimised owner is restored first, and the messages this causes are dispatched before the
    // dialog exists. Activation and focus are set after that, so the pumped messages cannot undo
    // them.
    if (owner && host::IsIconic(owner)) {
        host::MinimizeWindow(owner, false);
        host::ShowWindow(owner, true);
        PumpUntilEmpty();
        host::SetActiveWindow(owner);
        host::SetFocus(owner);
    }

    const CreateParams params{procedure};
    // The visible bit is taken out of the template's style; the window is shown at the end, when
    // the controls are in place and the dialog procedure has had its kWmInitDialog.
    const host::WindowHandle dialog =
        host::CreateWindowEx(kDialogClass, t.title, t.style & ~host::kWsVisible, t.exStyle, x, y, width,
                             height, 0, owner, 0, &params);
    // No window has been given the font yet, so it is deleted here.
    if (!dialog) {
        if (font)
            host::DeleteFont(font);
        return 0;
    }
    // Cleared before any control is created or kWmInitDialog is sent: a handler may end the dialog
    // during setup, and clearing later would lose that.
    host::SetProp(dialog, kPropEndDialog, 0);
    host::SetProp(dialog, kPropEndResult, 0);

    host::WindowHandle focus = 0;
    for (const KDLGITEM& item : t.items) {
        const std::string className = ItemClass(item);
        const host::WindowHandle control = host::CreateWindowEx(
            className, item.text, item.style | host::kWsChild, item.exStyle, item.x * units.width / 4,
            item.y * units.height / 8, item.cx * units.width / 4, item.cy * units.height / 8, dialog, 0,
            item.id, item.creationData);
        // A control that cannot be created is left out, and the rest of the dialog is still built.
        if (!control)
            continue;
        // The old procedure is saved before the new one is installed. In the other order, a
        // message arriving in between would find no property and go to the default window
        // procedure.
        const host::WindowProc own = host::GetWindowProcedure(control);
        host::SetProp(control, kPropWndProc, reinterpret_cast<intptr_t>(own));
        // The classes that scroll get KDlgScrollWndProc, which adds scroll and wheel handling and
        // then continues in KDlgControlWndProc.
        const bool scrolls = host::SameClassName(className, "Edit") ||
                             host::SameClassName(className, "Listbox") ||
                             host::SameClassName(className, "Combobox");
        host::SetWindowProcedure(control, scrolls ? KDlgScrollWndProc : KDlgControlWndProc);
        if (font)
            host::SendMessage(control, host::kWmSetFont, font, 0);
        host::ShowWindow(control, true);
        // The first enabled control that is not a static text is offered the focus. Both static
        // names are tested because a template may also name its class as text, which ItemClass
        // returns unchanged.
        if (!focus && !(item.style & host::kWsDisabled) && !host::SameClassName(className, "Static") &&
            !host::SameClassName(className, kStaticClass))
            focus = control;
    }

    // Stored by the dialog as a property and returned for kWmGetFont; without a font the stored
    // value is 0.
    host::SendMessage(dialog, host::kWmSetFont, font, 0);
    // A 0 from the dialog procedure means, as in Win32, that the focus is its own business, so
    // none is set below.
    if (host::SendMessage(dialog, host::kWmInitDialog, focus, initParam) == 0)
        focus = 0;

    // This pass comes after kWmInitDialog so that bitmaps attached there are counted too. Controls
    // without a bitmap keep their style.
    for (const host::WindowHandle child : host::GetChildren(dialog)) {
        if (!HasAnyBitmap(child))
            continue;
        const uint32_t style = host::GetWindowStyle(child);
        host::SetProp(child, kPropOrigStyle, intptr_t(style));
        // Only button types 0 and 1, the plain and the default push button in Win32, become
        // owner-drawn here. Radio buttons are changed later, in KDlgControlWndProc.
        if (IsClass(child, "Button") && (style & host::kBsTypeMask) < 2)
            host::SetWindowStyle(child, (style & ~host::kBsTypeMask) | host::kBsOwnerDraw);
        else if (IsClass(child, "ComboBox") || IsClass(child, "ListBox"))
            host::SetWindowStyle(child, style | 0x10);
    }

    // A dialog that was ended during kWmInitDialog stays hidden, and the modal loop then finds the
    // flag and does not run at all.
    if (!host::GetProp(dialog, kPropEndDialog)) {
        host::ShowWindow(dialog, true);
        if (focus)
            host::SetFocus(focus);
    }
    return dialog;
}

// Runs the dialog until it is ended or its window disappears, and returns the value given to
// KDlgEndDialog. A failure to register the classes or to create the dialog gives -1, which a
// caller cannot tell from a dialog ended with -1.
intptr_t KDlgDialogBoxIndirectParam(void* module, const void* dialogTemplate, size_t size,
                                    host::WindowHandle owner, KDlgProc procedure, intptr_t initParam) {
    if (!RegisterClasses())
        return -1;
    const host::WindowHandle dialog =
        KDlgCreateWindows(module, dialogTemplate, size, owner, procedure, initParam);
    if (!dialog)
        return -1;
    // The desktop has no window of its own here: any owner given is a window.
    const bool ownedByWindow = owner != 0 && host::IsWindow(owner);
    // The owner is disabled only after the dialog has been built, so it still accepts input while
    // kWmInitDialog runs.
    if (ownedByWindow) {
        host::SetProp(dialog, kPropModal, 1);
        if (!host::IsIconic(owner))
            host::EnableWindow(owner, false);
    }
    // Each pass handles one message or one idle step, so the end flag is noticed right after the
    // handler that set it returns.
    while (host::IsWindow(dialog) && !host::GetProp(dialog, kPropEndDialog))
        KDlgRunModalLoop(dialog);
    // Read before the properties are removed and the window destroyed.
    const intptr_t result = host::GetProp(dialog, kPropEndResult);
    host::RemoveProp(dialog, kPropEndDialog);
    host::RemoveProp(dialog, kPropEndResult);
    host::RemoveProp(dialog, kPropModal);
    // The windows under the dialog, their controls included, paint its
    // place again: the dialog's pixels stay on the screen until they do
    // (ending it has hidden it already, which repaints nothing under an
    // owned window).
    host::Rect area{};
    // The rectangle has to be fetched while the window still exists, and the area is invalidated
    // after it is gone, so that the windows beneath are the ones that repaint.
    const bool uncovers = host::GetScreenRect(dialog, area);
    host::DestroyWindow(dialog);
    if (uncovers)
        KDlgInvalidateScreenArea(area);
    // Hiding the dialog enables the owner as well, in KDlgDialogWndProc; this call covers a dialog
    // that ended without that.
    if (ownedByWindow)
        host::EnableWindow(owner, true);
    return result;
}

intptr_t KDlgDialogBoxParam(void* module, const char* resourceName, host::WindowHandle owner,
                            KDlgProc procedure, intptr_t initParam) {
    const void* data = nullptr;
    uint32_t size = 0;
    if (!gFinder || !gFinder(module, resourceName, &data, &size))
        return -1;
    return KDlgDialogBoxIndirectParam(module, data, size, owner, procedure, initParam);
}

// The modeless form: it returns as soon as the windows stand, does not disable the owner and sets
// no modal mark, so the owner handling in KDlgDialogWndProc leaves such a dialog alone.
host::WindowHandle KDlgCreateDialog(void* module, const char* resourceName, host::WindowHandle owner,
                                    KDlgProc procedure, intptr_t initParam) {
    const void* data = nullptr;
    uint32_t size = 0;
    if (!gFinder || !gFinder(module, resourceName, &data, &size) || !RegisterClasses())
        return 0;
    return KDlgCreateWindows(module, data, size, owner, procedure, initParam);
}

// Marks the dialog as ended and hides it; the window itself is destroyed later by
// KDlgDialogBoxIndirectParam, once its loop has seen the flag. When it is called twice, the later
// result wins. A handle that is not a window gives 0.
uint32_t KDlgEndDialog(host::WindowHandle dialog, intptr_t result) {
    if (!host::IsWindow(dialog))
        return 0;
    host::SetProp(dialog, kPropEndDialog, 1);
    host::SetProp(dialog, kPropEndResult, result);
    return host::EndDialog(dialog, result) ? 1 : 0;
}

// One step of the loop. A waiting message is handled and gives 1; with an empty queue the step
// sleeps, checks the timers, updates the cursor and gives 0. Timers are therefore served only when
// no message is waiting.
uint32_t KDlgRunModalLoop(host::WindowHandle dialog) {
    host::Message message{};
    if (TakeMessage(message)) {
        if (message.message == host::kWmQuit) {
            // The quit is the outer loop's: end this dialog and leave the
            // quit queued once, so that no loop takes it for ever.
            if (dialog)
                KDlgEndDialog(dialog, 0);
            host::PostQuitMessage(int32_t(message.wparam));
            return 1;
        }
        // A message that the dialog handling has consumed, such as a Tab between controls, must
        // not be dispatched a second time. With a null dialog, everything is dispatched.
        if (!dialog || !host::IsDialogMessage(dialog, message)) {
            host::TranslateMessage(message);
            host::DispatchMessage(message);
        }
        return 1;
    }
    const uint32_t now = host::GetTickCount();
    uint32_t wait = kEmptyStepSleepMs;
    bool due = false;
    for (TIMERREC* t = gTimers.First(); t; t = gTimers.Next(t)) {
        // Unsigned subtraction stays right when the tick counter wraps: a last tick of 0xFFFFFFFB
        // and a current tick of 5 give 10.
        const uint32_t elapsed = now - t->lastTick;
        if (elapsed >= t->interval) {
            due = true;
            break;
        }
        // Shortens the sleep to the nearest timer: an interval of 50 with 45 elapsed leaves 5 ms,
        // while one of 1000 just started leaves the limit of 20.
        wait = std::min(wait, t->interval - elapsed);
    }
    if (!due)
        gSleep(wait);
    // Reads the tick count afresh, so a timer that came due during the sleep fires in this same
    // step.
    KDlgCheckTimers(0);
    KDlgUpdateCursor();
    return 0;
}

// Setting an existing window and id again replaces the timer and restarts its time from now. With
// a null callback, a kWmTimer message is posted instead of a call. An interval of 0 is due at
// every check and keeps the modal step from sleeping.
uint32_t KDlgSetTimer(host::WindowHandle window, uint32_t id, uint32_t intervalMs, KDlgTimerProc callback) {
    KDlgKillTimer(window, id);
    TIMERREC* timer = gTimers.NewNode(0, TKLIST_BEFORE, 0);
    timer->window = window;
    timer->id = id;
    timer->interval = intervalMs;
    timer->callback = callback;
    timer->lastTick = host::GetTickCount();
    return id;
}

uint32_t KDlgKillTimer(host::WindowHandle window, uint32_t id) {
    uint32_t removed = 0;
    for (TIMERREC* t = gTimers.First(); t;) {
        // The next record is fetched first because DestroyTimer removes the current one from the
        // list.
        TIMERREC* next = gTimers.Next(t);
        if (t->window == window && t->id == id) {
            DestroyTimer(t);
            removed = 1;
        }
        t = next;
    }
    return removed;
}

// Due timers without a callback each get a message posted, and the walk goes on; the first due
// timer with a callback ends it. At most one callback runs per call, and later timers wait for the
// next one.
uint32_t KDlgCheckTimers(uint32_t) {
    const uint32_t now = host::GetTickCount();
    for (TIMERREC* t = gTimers.First(); t; t = gTimers.Next(t)) {
        const uint32_t elapsed = now - t->lastTick;
        if (elapsed < t->interval)
            continue;
        // A slightly late timer keeps its beat: interval 100 with 130 elapsed moves the base by
        // 100, so it is due again in 70 ms. With 250 elapsed, more than twice the interval, the
        // missed beats are dropped and counting restarts now. The base is moved before the
        // callback runs, because the callback may delete this record.
        t->lastTick = elapsed > 2 * uint64_t(t->interval) ? now : t->lastTick + t->interval;
        if (!t->callback) {
            host::PostMessage(t->window, host::kWmTimer, t->id, 0);
            continue;
        }
        // The callback may kill timers: the walk ends here either way.
        t->callback(t->window, host::kWmTimer, t->id, now);
        break;
    }
    return 1;
}

// A zero size, a zero weight or an empty face is refused with 0, and the earlier default stays in
// force. Dialogs that are already open keep their font, since the record is read when a dialog is
// created.
uint32_t KDlgSetDefaultFont(int32_t pointSize, int32_t weight, int32_t unused, int32_t pitchAndFamily,
                            const char* face) {
    if (pointSize == 0 || weight == 0 || !face || !*face)
        return 0;
    gDefaultFont.pointSize = pointSize;
    gDefaultFont.weight = weight;
    gDefaultFont.unused = unused;
    gDefaultFont.pitchAndFamily = pitchAndFamily;
    KStrCopy(gDefaultFont.face, face, sizeof(gDefaultFont.face));
    gHasDefaultFont = true;
    return 1;
}

uint32_t KDlgSetControlCursor(host::WindowHandle window, uintptr_t cursor, uint32_t cursorId,
                              uintptr_t* previous) {
    const std::string ownClass = host::GetWindowClassName(window);
    // One child per class is enough, because the cursor belongs to the window class and changing
    // it reaches the other windows of that class too.
    auto firstChildOf = [&](const char* className) -> host::WindowHandle {
        for (const host::WindowHandle child : host::GetChildren(window))
            if (IsClass(child, className))
                return child;
        return 0;
    };
    if (cursorId == KDLG_CURSOR_ARROW) {
        const uintptr_t old = host::SetClassCursor(ownClass, cursor);
        if (previous)
            *previous = old;
        for (const char* className : {"Button", kStaticClass, "ListBox", "Scrollbar", "ComboBox"})
            if (const host::WindowHandle child = firstChildOf(className))
                host::SetClassCursor(host::GetWindowClassName(child), cursor);
        return 1;
    }
    if (cursorId == KDLG_CURSOR_IBEAM) {
        if (previous)
            *previous = host::GetClassCursor(ownClass);
        if (const host::WindowHandle edit = firstChildOf("Edit"))
            host::SetClassCursor(host::GetWindowClassName(edit), cursor);
        return 1;
    }
    return 0;
}

const char* KDlgSetLocale(int32_t category, const char* locale) {
    // The locale holds for the whole process. A null locale only queries it, and a later call may
    // overwrite the returned string.
    return std::setlocale(category, locale);
}

uint32_t KDlgSetUserValue(uint32_t value) {
    gUserValue = value;
    return gUserValue;
}

intptr_t KDlgDefDialogProc(host::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    (void)wparam;
    switch (message) {
        case host::kWmClose:
            KDlgEndDialog(window, 0);
            return 0;
        case host::kWmInitDialog:
            // Nonzero lets KDlgCreateWindows put the focus on the first suitable control.
            return 1;
        case host::kWmCtlColorEdit:
        case host::kWmCtlColorListBox:
            return KDLG_BRUSH_BLACK; // white text on black
        case host::kWmCtlColorStatic:
            return IsClass(host::WindowHandle(lparam), kStaticClass) ? KDLG_BRUSH_NULL : KDLG_BRUSH_BLACK;
        default:
            return 0;
    }
}

// Handles the library's share of a dialog's messages. Cases that break go on to the host's dialog
// handling, while cases that return keep the message from it.
intptr_t KDlgDialogWndProc(host::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
        case host::kWmNcCreate: {
            // Here lparam is the creation parameter itself. The procedure is stored at this early
            // point so that messages sent later during creation can reach it.
            const auto* params = reinterpret_cast<const CreateParams*>(lparam);
            if (params)
                host::SetDialogProc(window, params->procedure);
            return 1;
        }
        case host::kWmDestroy:
            host::RemoveProp(window, kPropFont);
            KDlgRemoveBitmapsBelow(window);
            break;
        case host::kWmPaint: {
            host::PaintInfo paint{};
            KDlgBeginPaint(window, &paint);
            KDlgEndPaint(window, &paint);
            // If something has enabled the owner while the modal dialog is up, painting the dialog
            // disables it again and takes the activation back.
            const host::WindowHandle owner = host::GetOwner(window);
            if (host::GetProp(window, kPropModal) && owner && host::IsWindowEnabled(owner)) {
                host::EnableWindow(owner, false);
                if (host::GetActiveWindow() == owner)
                    host::SetActiveWindow(window);
            }
            return 0;
        }
        case host::kWmEraseBkgnd:
            // Skips the background fill, which would otherwise cover what shows through a
            // transparent window or flash before the bitmap is drawn.
            if ((host::GetWindowExStyle(window) & host::kWsExTransparent) || HasAnyBitmap(window))
                return 0;
            break;
        case host::kWmShowWindow:
            // Hiding is wparam 0; in Win32 an lparam of 0 is a direct call and 1 an owner being
            // minimised. The owner is enabled at this moment so that it can take the activation
            // the dialog gives up.
            if (wparam == 0 && lparam < 2 && host::GetProp(window, kPropModal))
                host::EnableWindow(host::GetOwner(window), true);
            break;
        case host::kWmDrawItem: {
            const auto* item = reinterpret_cast<const host::DrawItem*>(lparam);
            if (item && item->controlType == host::kOdtButton) {
                gRouteDrawItem = false;
                return KDlgDrawButton(item);
            }
            break;
        }
        case host::kWmSetFont:
            host::SetProp(window, kPropFont, intptr_t(wparam));
            break;
        case host::kWmGetFont:
            return host::GetProp(window, kPropFont);
        case host::kWmNcDestroy: {
            const auto font = host::FontHandle(host::SendMessage(window, host::kWmGetFont, 0, 0));
            if (font) {
                KDlgForgetFont(font);
                host::DeleteFont(font);
            }
            break;
        }
        default:
            break;
    }
    // Button items have returned above. The dialog procedure is called directly, and its result
    // becomes the answer to the message.
    if (gRouteDrawItem && message == host::kWmDrawItem) {
        gRouteDrawItem = false;
        const KDlgProc procedure = host::GetDialogProc(window);
        return procedure ? procedure(window, message, wparam, lparam) : 0;
    }
    return host::DefDlgProc(window, message, wparam, lparam);
}

intptr_t KDlgControlWndProc(host::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    const bool button = IsClass(window, "Button");
    switch (message) {
        case host::kWmPaint:
        case host::kBmSetState:
        case host::kBmSetCheck:
            // Radio buttons become owner-drawn before their own procedure paints or changes state.
            // Setting the check with wparam 1 is left out, so that the control still treats that
            // message as a radio button if it is one at that time.
            if (message != host::kBmSetCheck || wparam != 1) {
                const uint32_t style = host::GetWindowStyle(window);
                const uint32_t type = style & host::kBsTypeMask;
                if (button && (type == host::kBsRadioButton || type == host::kBsAutoRadioButton))
                    host::SetWindowStyle(window, (style & ~host::kBsTypeMask) | host::kBsOwnerDraw);
            }
            break;
        case host::kWmEraseBkgnd:
            if ((host::GetWindowExStyle(window) & host::kWsExTransparent) || HasAnyBitmap(window))
                return 0;
            break;
        case host::kWmStyleChanging:
        case host::kWmStyleChanged:
            // Keeps the control's own procedure from reacting to the style changes made in this
            // code.
            return 0;
        case host::kWmNcDestroy: {
            host::RemoveProp(window, kPropOrigStyle);
            // Removing the property hands back the saved procedure, which is called directly
            // because OwnProcedure would no longer find it.
            const auto own = reinterpret_cast<host::WindowProc>(host::RemoveProp(window, kPropWndProc));
            // The control's own records go with its own procedure's kWmNcDestroy.
            if (own && own != KDlgControlWndProc && own != KDlgScrollWndProc)
                own(window, message, wparam, lparam);
            return host::DefWindowProc(window, message, wparam, lparam);
        }
        case host::kWmGetDlgCode:
            // The answer depends on the focus and not on the button type, so an owner-drawn button
            // can still count as the default one.
            if (button)
                return host::kDlgcButton |
                       (host::GetFocus() == window ? host::kDlgcDefPushButton : host::kDlgcUndefPushButton);
            break;
        case host::kBmSetStyle:
            // In Win32 the dialog handling sends this message to move the default-button look.
            // Letting it through would replace the owner-drawn type, and the button would lose its
            // bitmap drawing.
            if (button && (host::GetWindowStyle(window) & host::kBsTypeMask) == host::kBsOwnerDraw &&
                (wparam & host::kBsTypeMask) != host::kBsOwnerDraw)
                return 0;
            break;
        case host::kWmKeyUp:
            // Handled on key-up because Win32 sends no key-down for Print Screen. The focus is put
            // back on this control after the capture.
            if (wparam == host::kVkSnapshot) {
                KDrawCaptureScreen(nullptr);
                host::SetFocus(window);
            }
            break;
        case kWmSysKeyDown:
        case kWmSysKeyUp:
            // The parent gets the key as well as the control's own procedure, which still runs
            // below.
            host::SendMessage(host::GetParent(window), message, wparam, lparam);
            break;
        default:
            break;
    }
    return OwnProcedure(window, message, wparam, lparam);
}

intptr_t KDlgScrollWndProc(host::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
        case host::kWmVScroll: {
            // With a multiplier of 3, one message scrolls three times; 0 or a negative value drops
            // the message.
            const int64_t times = host::HasProp(window, kPropScrollMultiplier)
                                      ? host::GetProp(window, kPropScrollMultiplier)
                                      : 1;
            for (int64_t i = 0; i < times; ++i)
                KDlgControlWndProc(window, message, wparam, lparam);
            return 0;
        }
        case host::kWmMouseWheel:
            // The wheel does not scroll the control: the parent decides, and its answer is
            // returned.
            return host::SendMessage(host::GetParent(window), message, wparam, lparam);
        case host::kWmDestroy:
            host::RemoveProp(window, kPropScrollMultiplier);
            break;
        default:
            break;
    }
    return KDlgControlWndProc(window, message, wparam, lparam);
}

// Drops timers, painting data and the default font. The registration flags, the resource finder
// and the sleep function are kept, so later dialogs do not register the classes again.
uint32_t KDlgDestroy() {
    KDlgReleasePainting();
    gTimers.Clear();
    gHasDefaultFont = false;
    gDefaultFont = DefaultFont{};
    return 1;
}
