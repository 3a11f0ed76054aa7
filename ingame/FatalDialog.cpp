// The network error dialog of a match.
#include "ingame/FatalDialog.h"

#include "ingame/ContextHelp.h"
#include "ingame/InGameDialog.h"
#include "ingame/PlacementBox.h"
#include "kavel/core/KMem.h"
#include "match/NetError.h"
#include "orders/OrderQueue.h"
#include "scenario/Pause.h"
#include "shell/accel.h"
#include "shell/cur.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/gds/image.h"
#include "shell/gds/palette.h"
#include "shell/modeloop.h"
#include "shell/window.h"
#include "state/MatchShared.h"

#include <optional>
#include <string>

// Shows a modal error box and gives the input state back once it closes. ShowFatalDialog ends
// competing modes and dialogs, stores the two texts and runs the modal loop; FatalDialogProc then
// takes over the cursor, accelerators and command handler when the dialog opens and returns them
// when it is destroyed. The texts, the saved input state and the pointer to the current dialog are
// shared by these steps. InstallFatalDialog registers the box as the network error display and
// keeps the former display for use outside a match.
_CTRL* FatalDialog = nullptr;

namespace {

enum : int16_t { kMessageLabel = -10, kDetailLabel = -20 };
constexpr uint32_t kFillColour = 15;
constexpr uint32_t kOutlineColour = 16;

// The labels point straight into these strings, so they must stay unchanged while a dialog shows
// them. An empty optional leaves the label's own text in place.
std::optional<std::string> gMessage;
std::optional<std::string> gDetail;
// The game's accelerators, kept by the outermost fatal dialog: a dialog that
// replaces another one must not keep the dialog table as the game's.
uint32_t gShownCount = 0;
const AccelTable* gSavedAccel = nullptr;
InputProc gSavedCommandProc = nullptr;
NetErrorDisplay gPreviousDisplay;

bool IsUserMessage(const _EVENT* event, uint32_t code) {
    return event->type == uint16_t(EventType::UserMessage) && event->code == code;
}

// Draws a rectangle one pixel thick, inset pixels from the edge: 0 is the outermost ring, 1 the
// next one in. Rows are width bytes apart without padding.
void Outline(uint8_t* bits, int32_t width, int32_t height, int32_t inset, uint8_t colour) {
    for (int32_t x = inset; x < width - inset; ++x) {
        bits[inset * width + x] = colour;
        bits[(height - 1 - inset) * width + x] = colour;
    }
    for (int32_t y = inset; y < height - inset; ++y) {
        bits[y * width + inset] = colour;
        bits[y * width + width - 1 - inset] = colour;
    }
}

// The dialog's own picture: filled with interface colour 15, two outlines in 16.
void PaintFatalBackground(_CTRL* dialog) {
    // The dialog's edges are inclusive, hence the + 1: left 10 and right 19 make a width of 10.
    const int32_t width = dialog->right - dialog->left + 1, height = dialog->bottom - dialog->top + 1;
    if (width < 4 || height < 4)
        return;
    // Only a picture the dialog owns is freed; a borrowed one belongs to someone else. The flag is
    // then cleared because the new buffer is the dialog's own.
    if (dialog->picture.bits && !(dialog->flags & kCtrlBorrowedPicture))
        KMEM_FREE(dialog->picture.bits);
    dialog->flags &= ~kCtrlBorrowedPicture;
    auto* bits = static_cast<uint8_t*>(KMEM_ALLOC(uint32_t(width * height), 0));
    std::fill(bits, bits + width * height, UiColours[kFillColour]);
    Outline(bits, width, height, 0, UiColours[kOutlineColour]);
    Outline(bits, width, height, 1, UiColours[kOutlineColour]);
    dialog->picture = {uint16_t(width), uint16_t(height), bits};
}

void SetLabel(_CTRL* dialog, int16_t id, const std::optional<std::string>& text) {
    if (!text)
        return;
    if (_CTRL* label = DlgFindControl(dialog, id))
        label->text = const_cast<char*>(text->c_str()); // the dialog's copy
}

void InitFatalDialog(_CTRL* dialog) {
    if (AppMode == kAppModeInMatch)
        dialog->flags |= kLookAFlags & 0x10000000;
    PaintFatalBackground(dialog);
    SetLabel(dialog, kMessageLabel, gMessage);
    SetLabel(dialog, kDetailLabel, gDetail);
    if (CursorKind != kCursorArrow) {
        SetCursorKind(kCursorArrow);
        CursorRedraw();
    }
    DialogInputLock = 1;
    ScreenLayers[kLayerCursor].used = 1;
    CursorMarkDirty();
    // Only the step from 0 to 1 saves the game's state. This has to come before the two
    // assignments below, which overwrite what is being saved.
    if (gShownCount++ == 0) {
        gSavedAccel = CurrentAccelTable;
        gSavedCommandProc = InputProcs[kEventCommand];
    }
    CurrentAccelTable = MenuAccelTable;
    InputProcs[kEventCommand] = DialogCommandProc;
    HideContextHelp();
    CtrlMarkRedraw(dialog);
}

void ClipCursorToDialog(const _CTRL* dialog) {
    const host::Rect rect{dialog->left, dialog->top, dialog->right, dialog->bottom};
    SetCursorClip(&rect);
}

void FatalDialogDestroy(_CTRL* dialog) {
    SetCursorClip(nullptr);
    // The strings are about to be reset, so labels that point into them are cleared first; the
    // default destroy handling runs after this. Comparing pointers, not contents, leaves a label
    // with its own resource text alone.
    for (const int16_t id : {kMessageLabel, kDetailLabel})
        if (_CTRL* label = DlgFindControl(dialog, id);
            label &&
            ((gMessage && label->text == gMessage->c_str()) || (gDetail && label->text == gDetail->c_str())))
            label->text = nullptr;
    // Without the reset, a later error passed with a null text would show this one's text again.
    gMessage.reset();
    gDetail.reset();
    DialogInputLock = 0;
    // The count is tested before it is lowered, so a destroy without a matching open cannot wrap
    // it below zero.
    if (gShownCount && --gShownCount == 0) {
        CurrentAccelTable = gSavedAccel;
        InputProcs[kEventCommand] = gSavedCommandProc;
    }
    // A replacement may already have its own pointer here, which must survive the end of the old
    // dialog.
    if (FatalDialog == dialog)
        FatalDialog = nullptr;
}

// In a match the dialog can show unless the screen is faded out; elsewhere
// the display it took over decides, so the error path keeps a message until
// it can be seen.
bool NetErrorCanShow() {
    if (AppMode == kAppModeInMatch)
        return !PaletteFadedOut;
    return !gPreviousDisplay.canShow || gPreviousDisplay.canShow();
}

void ShowNetErrorInMatch(uint32_t messageId, const char* message, const char* detail) {
    if (AppMode == kAppModeInMatch) {
        // ShowFatalDialog takes the detail first, the reverse of this function's order. An empty
        // detail is passed as null so that the label keeps the resource's text.
        ShowFatalDialog(detail && *detail ? detail : nullptr, message);
        return;
    }
    if (gPreviousDisplay.show)
        gPreviousDisplay.show(messageId, message, detail);
    else
        std::fprintf(stderr, "Korvantis: %s %s\n", message, detail ? detail : "");
}

} // namespace

uint32_t ShowFatalDialog(const char* detail, const char* message) {
    if (PaletteFadedOut)
        return 0;
    if (Placement.active)
        CancelPlacement();
    if (OrderTargeting.active)
        EndOrderTargeting();
    if (!MultiplayerGame)
        ResumeGame(true);
    if (ModelessDialog) {
        // The menu level is put back after the close, whatever the close does to it.
        const int8_t depth = MenuDepth;
        CloseModelessDialog();
        MenuDepth = depth;
    }
    if (FatalDialog) {
        // The new error replaces the one shown; its modal loop ends with it.
        _CTRL* const shown = FatalDialog;
        // Cleared before the close, so that neither the old dialog's destroy nor its ending
        // ShowFatalDialog call finds itself as the current dialog.
        FatalDialog = nullptr;
        DlgClose(shown);
    }
    // The texts must be stored before the dialog runs, since InitFatalDialog reads them when it
    // opens.
    if (message)
        gMessage = message;
    if (detail)
        gDetail = detail;
    _CTRL* const dialog = LoadInGameDialog("rez\\dlgFatal.bin");
    FatalDialog = dialog;
    const int32_t result = DlgRunModal(dialog, FatalDialogProc);
    if (FatalDialog == dialog)
        FatalDialog = nullptr;
    // A negative result comes back as its low byte: -2 gives 254.
    return uint32_t(result) & 0xFF;
}

uint32_t FatalDialogProc(_CTRL* dialog, _EVENT* event) {
    if (IsUserMessage(event, kMsgOpened)) {
        InitFatalDialog(dialog);
        return DlgDialogProc(dialog, event);
    }
    if (IsUserMessage(event, kMsgDestroy)) {
        FatalDialogDestroy(dialog);
        DlgDialogProc(dialog, event);
        return 1;
    }
    if (IsUserMessage(event, kMsgClick)) {
        DlgClose(dialog);
        return 1;
    }
    if (IsUserMessage(event, kMsgOpen))
        ClipCursorToDialog(dialog);
    return DlgDialogProc(dialog, event);
}

void InstallFatalDialog() {
    NetErrorDisplay display;
    display.canShow = NetErrorCanShow;
    display.show = ShowNetErrorInMatch;
    gPreviousDisplay = SetNetErrorDisplay(display);
    // A second install gets this file's own entry back. Keeping it would make ShowNetErrorInMatch
    // call itself without end outside a match, so the kept display is emptied.
    if (gPreviousDisplay.show == ShowNetErrorInMatch)
        gPreviousDisplay = {};
}
