// The title screen's dialog, its pictures and the blinking loading text.
#include "shell/dlg/title.h"

#include "host/HostAssert.h"
#include "host/HostError.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KHooks.h"
#include "kavel/core/KMem.h"
#include "kavel/graphics/KBmp.h"
#include "shell/appexi.h"
#include "shell/cinematic.h"
#include "shell/cur.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/redraw.h"
#include "shell/dlg/timer.h"
#include "shell/gamedata.h"
#include "shell/gds/font.h"
#include "shell/gds/palette.h"
#include "shell/gds/picture.h"
#include "shell/window.h"

#include <algorithm>
#include <cstring>

namespace {
// Runs the title screen from a dialog file: ShowTitleScreen builds the dialog and shows it with
// TitleDlgProc, which loads the picture, colours and palette on the opened message and ends the
// screen on the destroy message. The loading text blinks by swapping two pictures prepared in
// advance, one with the text and one with the bare background. A timer on the text control picks
// between them by TitleLoadingPhase. The control only borrows these pictures, so
// TitleFreeLoadingText stops the timer and detaches the control before it frees them.
TitleScreenHooks gTitleHooks = {};
} // namespace

const TitleScreenHooks& TitleHooksInUse() {
    return gTitleHooks;
}

TitleScreenHooks SetTitleHooks(const TitleScreenHooks& hooks) {
    return KReplaceHooks(gTitleHooks, hooks);
}
_CTRL* TitleDialog = nullptr;
_GDSBITMAP TitleLoadingPictures[2] = {};
// Index of the picture the next tick will show, not the one on screen: 0 has the text, 1 the
// background alone.
uint32_t TitleLoadingPhase = 0;
uint8_t TitleTextColours[kTitleTextColourBytes] = {};

namespace {

constexpr const char* kTitleDialogFile = "rez\\titledlg.bin";
constexpr const char* kTitlePictureFile = "glue\\title\\title.pcx";
constexpr const char* kTitleColoursFile = "glue\\title\\tFont.pcx";
constexpr int32_t kFadeSteps = 3;
constexpr uint8_t kLoadingTextFormat = 0x22;
constexpr uint8_t kLoadingTextColours = 2;

PALETTEENTRY gOwnPalette[kPaletteSize] = {};

// LoadTitleScreen passes this array to the picture loader and then sets the palette from it, so
// both calls have to get the same one.
PALETTEENTRY* TitlePalette() {
    return gTitleHooks.palette ? gTitleHooks.palette : gOwnPalette;
}

bool TitleDialogOpen() {
    return TitleDialog != nullptr;
}

// Copies the part of the dialog's picture under the control into a w x h
// block; what lies outside the picture stays 0.
void CopyBackground(const _CTRL* dialog, const _CTRL* control, uint8_t* out, int32_t w, int32_t h) {
    const _GDSBITMAP& from = dialog->picture;
    if (!from.bits)
        return;
    for (int32_t row = 0; row < h; ++row) {
        const int32_t y = control->top + row;
        if (y < 0 || y >= from.height)
            continue;
        // Columns first to last - 1 of the control lie over the picture. With w 20 and a picture
        // 640 wide, a left of -5 copies columns 5 to 19, and a left of 630 copies 0 to 9.
        const int32_t first = std::max<int32_t>(0, -control->left);
        const int32_t last = std::min<int32_t>(w, from.width - control->left);
        if (first < last)
            std::memcpy(out + size_t(row) * w + first,
                        from.bits + size_t(y) * from.width + control->left + first, size_t(last - first));
    }
}

} // namespace

void ShowTitleScreen() {
    uint32_t size = 0;
    void* const file = LoadWholeFile(&size, 0, kTitleDialogFile, nullptr, false, __FILE__, __LINE__);
    if (!file || !size)
        FileErrorDialog(host::kErrFileNotFound, kTitleDialogFile);
    _CTRL* const dialog = DlgInitControls(file, size, LoadPictureBitmap, __FILE__, __LINE__);
    KMEM_FREE(file);
    if (!dialog)
        FileErrorDialog(KErrGetLastError(), kTitleDialogFile);
    dialog->flags |= kCtrlFreeRecord;
    // Set before DlgShow, since TitleDialogOpen answers from this pointer.
    TitleDialog = dialog;
    // Starts from the hooks in use, so that setting the whole structure back changes just this
    // one.
    WindowHooks windowHooks = ShellWindowHooksInUse();
    windowHooks.titleDialogOpen = TitleDialogOpen;
    SetShellWindowHooks(windowHooks);
    DlgShow(TitleDlgProc, dialog);
}

// The title's own work comes before the common handler, so on destroy the text control is looked
// up and detached before DlgDialogProc sees the message.
uint32_t TitleDlgProc(_CTRL* dialog, _EVENT* event) {
    if (event->type == uint16_t(EventType::UserMessage)) {
        if (event->code == kMsgOpened)
            LoadTitleScreen(dialog);
        else if (event->code == kMsgDestroy)
            EndTitleScreen(dialog);
    }
    return DlgDialogProc(dialog, event);
}

void LoadTitleScreen(_CTRL* dialog) {
    if (dialog->picture.bits && !(dialog->flags & kCtrlBorrowedPicture))
        KMEM_FREE(dialog->picture.bits);
    // The picture loaded next belongs to the dialog, so the flag must not keep it from being
    // freed.
    dialog->flags &= ~kCtrlBorrowedPicture;
    LoadPictureBitmap(kTitlePictureFile, &dialog->picture, TitlePalette());

    // An image smaller than the table leaves the remaining bytes 0 instead of old colours.
    std::memset(TitleTextColours, 0, sizeof(TitleTextColours));
    if (!KBmpLoadImage(kTitleColoursFile, nullptr, TitleTextColours, sizeof(TitleTextColours), nullptr,
                       nullptr, nullptr))
        FileErrorDialog(KErrGetLastError(), kTitleColoursFile);
    SetTextColours(TitleTextColours, sizeof(TitleTextColours));

    if (gTitleHooks.playMusicTrack)
        gTitleHooks.playMusicTrack(kTitleMusicTrack);
    CtrlMarkRedraw(dialog);
    CursorFlushDirty();
    PaletteSetEntries(TitlePalette(), kPaletteSize, 0);
    PaletteFadeIn(kFadeSteps);
    // Comes after the picture is loaded, because the text's background is copied out of
    // dialog->picture.
    TitleSetupLoadingText(dialog);
}

void TitleSetupLoadingText(_CTRL* dialog) {
    _CTRL* const control = DlgFindControl(dialog, kTitleLoadingTextId);
    if (!control)
        return;
    // Both edges are inclusive: left 10 and right 109 make 100 pixels.
    const int32_t w = control->right - control->left + 1;
    const int32_t h = control->bottom - control->top + 1;
    KAVEL_ASSERT(w > 0 && h > 0);
    // Expects no pictures to be held from an earlier call, as the pointers are overwritten. The
    // blocks are zeroed because CopyBackground skips pixels outside the dialog's picture.
    for (_GDSBITMAP& picture : TitleLoadingPictures) {
        picture = {uint16_t(w), uint16_t(h),
                   static_cast<uint8_t*>(KMemAlloc(uint32_t(w * h), "title", __LINE__, KMEM_ZERO))};
        CopyBackground(dialog, control, picture.bits, w, h);
    }
    TitleLoadingPhase = 0;

    _GDSBITMAP* const savedTarget = DrawTarget;
    // Redirects the font routines into picture 0, whose corner is the control's corner, so the
    // text goes at 0, 0. The old target must be put back before anything else draws.
    DrawTarget = &TitleLoadingPictures[0];
    FontSelect(FontLarge);
    TextFormat = kLoadingTextFormat;
    FontSetColours(kLoadingTextColours);
    if (const char* text = CtrlDisplayText(control))
        FontDrawText(text, 0, 0);
    FontSelect(nullptr);
    DrawTarget = savedTarget;

    CtrlShow(control);
    DlgSetTimer(kTitleBlinkTimerId, control, kTitleBlinkMs, TitleBlinkTimer);
}

void TitleBlinkTimer(_CTRL* control, uint16_t /*id*/) {
    // While the program is inactive the phase stands still, and the blink resumes with the same
    // picture.
    if (!AppActive)
        return;
    const _GDSBITMAP& shown = TitleLoadingPictures[TitleLoadingPhase];
    TitleLoadingPhase ^= 1;
    // Copies the size and the pointer, not the pixels, so the control shares its bits with
    // TitleLoadingPictures.
    control->picture = shown;
    // The control shows a picture it does not own: the destroy must leave it.
    control->flags |= kCtrlBorrowedPicture;
    control->draw = DrawLoadingText;
    CtrlMarkRedraw(control);
}

void DrawLoadingText(_CTRL* control, int32_t /*originX*/, int32_t /*originY*/, const GdsRect& /*clip*/) {
    const _GDSBITMAP& picture = control->picture;
    if (!picture.bits)
        return;
    // The rectangle's last column and row are inclusive: a 100 x 20 picture gives 99 and 19.
    BlitOpaque(GdsRect{0, 0, int16_t(picture.width - 1), int16_t(picture.height - 1)}, picture, control->left,
               control->top);
}

void TitleFreeLoadingText(_CTRL* dialog) {
    _CTRL* const control = DlgFindControl(dialog, kTitleLoadingTextId);
    if (control) {
        // Stopped first, so that no later tick hands the control a freed picture. The pointer is
        // cleared for the same reason.
        DlgKillTimer(kTitleBlinkTimerId, control);
        control->picture.bits = nullptr;
    }
    for (_GDSBITMAP& picture : TitleLoadingPictures) {
        if (picture.bits)
            KMEM_FREE(picture.bits);
        // Clearing the entry makes a second call find nothing to free.
        picture = {};
    }
}

void EndTitleScreen(_CTRL* dialog) {
    TitleFreeLoadingText(dialog);
    if (TitleDialog == dialog)
        TitleDialog = nullptr;
    if (PaletteFadedOut)
        return;
    // PaletteFade is given just the number of steps, so its ends are set up beforehand: black as
    // the target and the current palette as the start.
    std::memset(PaletteTarget, 0, sizeof(PaletteTarget));
    PaletteFadedOut = 1;
    std::memcpy(FadeFromPalette, Palette, sizeof(FadeFromPalette));
    PaletteFade(kFadeSteps);
    RefreshScreen();
}
