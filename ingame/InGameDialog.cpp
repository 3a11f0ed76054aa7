// The in-game dialog framework: the modeless slot, the menu chain and the
// tiled look.
#include "ingame/InGameDialog.h"

#include "host/HostAssert.h"
#include "ingame/ContextHelp.h"
#include "ingame/GameMenu.h"
#include "ingame/InputDefaults.h"
#include "ingame/InputMode.h"
#include "ingame/PlacementBox.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KMem.h"
#include "orders/OrderQueue.h"
#include "scenario/Pause.h"
#include "shell/accel.h"
#include "shell/appaddex.h"
#include "shell/appexi.h"
#include "shell/cur.h"
#include "shell/dlg/button.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/gamedata.h"
#include "shell/gds/effects.h"
#include "shell/gds/palette.h"
#include "shell/gds/picture.h"
#include "shell/gds/vidblit.h"
#include "shell/grpfile.h"
#include "shell/modeloop.h"
#include "shell/window.h"
#include "state/MatchShared.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>

// Keeps one modeless dialog over the game screen and switches the game's pause, accelerators and
// command handler around it. Opening a dialog first undoes the hold of the previous one, then
// stops the game screen's modes, saves its input and shows the new dialog; closing or destroying
// it puts the input back. Menus share one procedure: MenuActivateHandler selects the response to a
// click, and MenuDepth decides whether cancelling leads to the game or to a parent menu.
// Backgrounds are built from a cached tile grp, whose centre tile also supplies the key colour for
// the effects layer.
_CTRL* ModelessDialog = nullptr;
MenuButtonHandler MenuActivateHandler = nullptr;
int8_t MenuDepth = 0;
uint8_t DialogInputLock = 0;

namespace {

constexpr uint32_t kMaxTileName = 259;
constexpr uint32_t kCentreTile = 4;

InputProc gSavedCommandProc = nullptr;

// The tiles last loaded and the name they came from, kept between dialogs so that those with the
// same look load the file once.
struct TileCache {
    void* grp = nullptr;
    uint32_t size = 0;
    std::string name;
    bool exitRegistered = false;
};
TileCache gTiles;

bool InMatch() {
    return AppMode == kAppModeInMatch;
}

// Mirrors StopGameScreenModes, which pauses only outside multiplayer.
void ResumeSinglePlayer() {
    if (!MultiplayerGame)
        ResumeGame(true);
}

// Puts the game screen's accelerators and command handler back.
void RestoreGameInput() {
    // StopGameScreenModes saves the pair only in a match, so only there is it read back.
    if (InMatch()) {
        CurrentAccelTable = SavedAccelTable;
        InputProcs[kEventCommand] = gSavedCommandProc;
    }
    DialogInputLock = 0;
}

// The slot is cleared before DlgClose, so a destroy step run by the close no longer finds its
// dialog there and leaves the restoring to this function. An empty slot returns at once, with the
// input untouched.
void EmptySlot(bool close) {
    if (!ModelessDialog)
        return;
    _CTRL* const dialog = ModelessDialog;
    ModelessDialog = nullptr;
    if (close)
        DlgClose(dialog);
    RestoreGameInput();
}

void StopGameScreenModes() {
    // The drag box goes first because CancelDragBox runs SetDefaultInputMode, which sets the
    // accelerator table and command handler; done later, it would overwrite the dialog's own.
    if (DragBox.drawn)
        CancelDragBox();
    if (CursorKind != kCursorArrow) {
        SetCursorKind(kCursorArrow);
        CursorRedraw();
    }
    if (!MultiplayerGame)
        PauseGame();
    if (InMatch()) {
        if (Placement.active)
            CancelPlacement();
        if (OrderTargeting.active)
            EndOrderTargeting();
        DialogInputLock = 1;
        // Both are saved before they are replaced below. In the other order the dialog's table and
        // handler would be saved, and the match would not get its commands back.
        SavedAccelTable = CurrentAccelTable;
        gSavedCommandProc = InputProcs[kEventCommand];
    } else {
        DialogInputLock = 1;
    }
    CurrentAccelTable = MenuAccelTable;
    InputProcs[kEventCommand] = DialogCommandProc;
    HideContextHelp();
}

// Tile n of the cached grp drawn at (x, y) of the draw target, clipped to
// the tile's own rectangle.
void DrawTile(uint32_t tile, int32_t x, int32_t y) {
    if (!gTiles.grp)
        return;
    const FrameRef frame = GrpFrameRef(gTiles.grp, tile);
    if (!frame.data)
        return;
    const int32_t left = x + frame.x, top = y + frame.y;
    FrameClip clip{0, 0, frame.width, frame.height};
    // The tile is cut to the target: a frame one tile across cannot write past it.
    if (left < 0) {
        // The cut-off part is skipped in the frame too: a frame 32 wide at left -10 starts at its
        // column 10 and keeps 22 columns.
        clip.left = -left;
        clip.width += left;
    }
    if (top < 0) {
        clip.top = -top;
        clip.height += top;
    }
    // Cuts the far side as well: a tile starting at 630 on a target 640 wide keeps 10 columns.
    clip.width = std::min<int32_t>(clip.width, int32_t(DrawTarget->width) - std::max(left, 0));
    clip.height = std::min<int32_t>(clip.height, int32_t(DrawTarget->height) - std::max(top, 0));
    if (clip.width <= 0 || clip.height <= 0)
        return;
    DrawRleFrame(std::max(left, 0), std::max(top, 0), frame, clip);
}

// The header stays all zero while no grp is loaded, which BuildDialogFrame takes as its sign to
// stop.
_GRPHEAD TileHead() {
    _GRPHEAD head{};
    if (gTiles.grp)
        GrpReadHeader(gTiles.grp, gTiles.size, head);
    return head;
}

void FreeTilesAtExit(uint8_t) {
    FreeDialogTiles();
}

// The look's flags; the dialog is redrawn whole with them, so that a dialog
// composed into the screen marks its whole rectangle for the display.
uint8_t StoreLook(_CTRL* dialog, uint32_t flags) {
    dialog->flags |= flags;
    dialog->flags &= ~kCtrlRedraw;
    CtrlMarkRedraw(dialog);
    // The first pixel of the centre tile is the key colour; without tiles the answer is 0.
    return GrpFramePixel(kCentreTile, gTiles.grp, gTiles.size, 0, 0);
}

// The slot is emptied by the destroy step of the dialog in it.
void ForgetSlotOf(_CTRL* dialog) {
    if (ModelessDialog && ModelessDialog == dialog) {
        ModelessDialog = nullptr;
        RestoreGameInput();
    } else if (ModelessDialog == nullptr) {
        // Reached when EmptySlot has already cleared the pointer. If another dialog sits in the
        // slot, neither branch runs and that dialog keeps its hold on the input.
        DialogInputLock = 0;
    }
}

} // namespace

_CTRL* LoadInGameDialog(const char* fileName) {
    uint32_t size = 0;
    void* block = LoadDataFile(fileName, &size, __FILE__, __LINE__);
    _CTRL* dialog = DlgInitControls(block, size, LoadPictureBitmap, __FILE__, __LINE__);
    // Freed ahead of the null test, so a resource that gives no dialog returns its block too.
    KMEM_FREE(block);
    if (!dialog)
        FileErrorDialog(KErrGetLastError(), fileName);
    return dialog; // freed with its dialog (DlgInitControls gives it flag 4)
}

// The order matters. The old dialog's pause and input swap are undone first, so that
// StopGameScreenModes saves the game's own handler and not the one the old dialog installed. The
// slot is filled before DlgShow, so that messages handled during the showing already find the
// dialog in it.
void OpenModelessDialog(const char* fileName, CtrlProc proc) {
    KAVEL_ASSERT(fileName && proc);
    ResumeSinglePlayer();
    EmptySlot(true);
    CtrlReleaseAllCaptures();
    StopGameScreenModes();
    _CTRL* const dialog = LoadInGameDialog(fileName);
    ModelessDialog = dialog;
    DlgShow(proc, dialog);
}

void CloseModelessDialog() {
    ResumeSinglePlayer();
    EmptySlot(true);
    // Needed as well as EmptySlot, which returns early on an empty slot and then leaves the lock
    // as it was.
    DialogInputLock = 0;
    MenuDepth = 0;
}

void EndModelessDialog(bool close) {
    ResumeSinglePlayer();
    EmptySlot(close);
    DialogInputLock = 0;
}

uint32_t InGameDialogDestroy(_CTRL* dialog, _EVENT* event) {
    ResumeSinglePlayer();
    // The slot lets go before the base procedure handles the destruction, so ModelessDialog does
    // not go on pointing at a destroyed dialog.
    ForgetSlotOf(dialog);
    return DlgDialogProc(dialog, event);
}

uint32_t InGameInputRule(_CTRL* dialog, _EVENT* event) {
    // The dialog handles every event first and its controls react as usual; only the answer is
    // replaced afterwards, so a key that no control wanted still counts as taken.
    const uint32_t answer = DlgDialogProc(dialog, event);
    switch (EventType(event->type)) {
        case EventType::KeyDown:
        case EventType::KeyRepeat:
        case EventType::MouseMove:
        case EventType::LeftDown:
        case EventType::LeftUp:
        case EventType::LeftDoubleClick:
        case EventType::RightDown:
        case EventType::RightUp:
        case EventType::RightDoubleClick:
        case EventType::Character:
            return 1;
        default:
            return answer;
    }
}

uint32_t ChoiceDialogRule(_CTRL* dialog, _EVENT* event, void (*apply)(_CTRL* dialog)) {
    if (event->type == uint16_t(EventType::UserMessage) && event->code == kMsgClick) {
        // The choices are applied before DlgClose, while the controls that hold them still exist.
        // Other buttons close the dialog without applying.
        if (DlgResult == kCtrlIdDefault)
            apply(dialog);
        DlgClose(dialog);
        return 1;
    }
    if (event->type == uint16_t(EventType::UserMessage) && event->code == kMsgDestroy) {
        // This dialog is already being destroyed, so the slot is emptied without another close.
        EndModelessDialog(false);
        DlgDialogProc(dialog, event);
        return 1;
    }
    return InGameInputRule(dialog, event);
}

void InitInGameMenu(_CTRL* dialog) {
    BuildDialogFrame(nullptr, dialog);
    PrepareInGameDialog(dialog);
    // Ids without a control are skipped, so a menu may have fewer than eight buttons.
    for (int16_t id = 1; id <= 8; ++id)
        if (_CTRL* button = DlgFindControl(dialog, id))
            button->proc = MenuButtonProc;
    DlgMarkDefaultButton(dialog, 4, kInGameButtonLook);
    DlgMarkCancelButton(dialog, 4, kInGameButtonLook);
    SetUpMenuByHandler(dialog);
    ++MenuDepth;
}

uint32_t InGameMenuProc(_CTRL* dialog, _EVENT* event) {
    if (event->type == uint16_t(EventType::UserMessage)) {
        switch (event->code) {
            case kMsgOpened:
                InitInGameMenu(dialog);
                return DlgDialogProc(dialog, event);
            case kMsgDestroy:
                InGameDialogDestroy(dialog, event);
                return 1;
            case kMsgClick:
                if (MenuActivateHandler)
                    MenuActivateHandler(dialog);
                return 1;
            default:
                break;
        }
    }
    return InGameInputRule(dialog, event);
}

// MenuDepth counts this menu too. From depth 1 it falls to 0 and the dialog just closes. From
// depth 2 it also falls to 0, and InitInGameMenu raises it to 1 for the reopened parent.
void ReturnToParentMenu(_CTRL* dialog, const char* parentFile, MenuButtonHandler parent) {
    const int8_t depth = MenuDepth;
    --MenuDepth;
    if (depth == 1) {
        DlgClose(dialog);
        return;
    }
    --MenuDepth; // the parent's set-up adds it back
    // Set before the opening, because InGameMenuProc is shared by the menus and calls whatever
    // handler is stored here.
    MenuActivateHandler = parent;
    OpenModelessDialog(parentFile, InGameMenuProc);
}

void LoadDialogTiles(const char* fileName) {
    // Registered once, however many times tiles are loaded.
    if (!gTiles.exitRegistered) {
        RegisterExitCallback(FreeTilesAtExit);
        gTiles.exitRegistered = true;
    }
    // The same file name, in upper or lower case, keeps the cached grp; another name replaces it.
    if (gTiles.grp && strcasecmp(gTiles.name.c_str(), fileName) == 0)
        return;
    FreeDialogTiles();
    gTiles.grp = GrpLoad(fileName, GrpKind::RunLength, &gTiles.size);
    gTiles.name.assign(fileName, std::min<size_t>(std::strlen(fileName), kMaxTileName));
}

// Leaves the cache empty, so a further call, such as the one at exit, finds nothing to free.
void FreeDialogTiles() {
    if (gTiles.grp)
        KMEM_FREE(gTiles.grp);
    gTiles.grp = nullptr;
    gTiles.size = 0;
    gTiles.name.clear();
}

const void* DialogTilesGrp(uint32_t* size) {
    if (size)
        *size = gTiles.size;
    return gTiles.grp;
}

// Walks the run-length codes of row y until it meets the run that covers column x. The position is
// given for the whole picture and is first moved into the frame's own rectangle, which may be
// smaller. In the parameters y comes before x.
uint8_t GrpFramePixel(uint32_t frame, const void* grp, uint32_t grpSize, int32_t y, int32_t x) {
    _GRPHEAD head{};
    if (!grp || !GrpReadHeader(grp, grpSize, head) || (head.frameCount & kGrpCountMask) == 0)
        return 0;
    const FrameRef ref = GrpFrameRef(grp, frame);
    x -= ref.x;
    y -= ref.y;
    if (x < 0 || y < 0 || x >= ref.width || y >= ref.height)
        return 0;
    // The row table and codes were checked when the grp was loaded.
    const uint8_t* data = ref.data;
    // The data opens with a two-byte offset for each row, low byte first, counted from the start
    // of the data: row 3 uses bytes 6 and 7.
    const uint16_t rowOffset = uint16_t(data[2 * y] | data[2 * y + 1] << 8);
    const uint8_t* code = data + rowOffset;
    int32_t column = 0;
    while (column < ref.width) {
        const uint8_t control = *code++;
        if (control & kGrpRunTransparent) {
            // A transparent run has no colour bytes after it, so only the column advances.
            column += control & kGrpTransparentLengthMask;
            if (x < column)
                return 0;
        } else if (control & kGrpRunColour) {
            // One colour byte stands for the whole run.
            const uint8_t colour = *code++;
            column += control & kGrpRunLengthMask;
            if (x < column)
                return colour;
        } else {
            // Here the control byte is the plain length, followed by one byte for each pixel. With
            // column 4 and control 3, x = 5 reads code[1].
            if (x < column + control)
                return code[x - column];
            code += control;
            column += control;
        }
    }
    return 0;
}

void DrawDialogFrameRow(uint32_t firstTile, _CTRL* dialog, int32_t y) {
    const _GRPHEAD head = TileHead();
    const int32_t width = dialog->picture.width;
    const uint32_t count = head.frameCount & kGrpCountMask;
    // A grp with fewer tiles than the frame asks for shows tile 0 in place of the absent ones.
    const auto tile = [count](uint32_t n) { return n < count ? n : 0; };
    DrawTile(tile(firstTile), 0, y);
    int32_t x = head.width;
    // The middle tile repeats up to one tile before the right edge. With width 96 and tiles of 32
    // it is drawn at 32, and the right-hand tile at 64.
    while (x < width - int32_t(head.width)) {
        DrawTile(tile(firstTile + 1), x, y);
        x += head.width;
    }
    DrawTile(tile(firstTile + 2), x, y);
}

// Grows the dialog to whole tiles, matches its canvas to the new size and paints the frame into a
// picture the dialog owns. A null tileFile means the default tiles.
void BuildDialogFrame(const char* tileFile, _CTRL* dialog) {
    LoadDialogTiles(tileFile ? tileFile : kDefaultDialogTiles);
    const _GRPHEAD head = TileHead();
    // Without tiles the dialog keeps its size and picture, and the divisions below never meet a
    // zero.
    if (head.width == 0 || head.height == 0)
        return;
    const int32_t shownWidth = dialog->right - dialog->left + 1;
    const int32_t shownHeight = dialog->bottom - dialog->top + 1;
    // Rounds up to whole tiles: 100 pixels with tiles 32 wide become 128.
    const int32_t width = (shownWidth + head.width - 1) / head.width * head.width;
    const int32_t height = (shownHeight + head.height - 1) / head.height * head.height;
    // The edges are inclusive, hence the 1 taken off.
    dialog->right = int16_t(dialog->left + width - 1);
    dialog->bottom = int16_t(dialog->top + height - 1);
    _GDSBITMAP& canvas = dialog->dialog.canvas;
    if (canvas.width != width || canvas.height != height) {
        // The canvas follows the grown dialog.
        if (canvas.bits)
            KMEM_FREE(canvas.bits);
        canvas.width = uint16_t(width);
        canvas.height = uint16_t(height);
        canvas.bits = static_cast<uint8_t*>(KMEM_ALLOC(uint32_t(width * height), KMEM_ZERO));
    }
    // A borrowed picture is not the dialog's to free. The flag is cleared afterwards because the
    // new picture is its own.
    if (dialog->picture.bits && !(dialog->flags & kCtrlBorrowedPicture))
        KMEM_FREE(dialog->picture.bits);
    dialog->flags &= ~kCtrlBorrowedPicture;
    dialog->picture.width = uint16_t(width);
    dialog->picture.height = uint16_t(height);
    dialog->picture.bits = static_cast<uint8_t*>(KMEM_ALLOC(uint32_t(width * height), KMEM_ZERO));
    // The tiles are drawn through the global target, which is put back at the end for whoever
    // draws next.
    _GDSBITMAP* const saved = DrawTarget;
    DrawTarget = &dialog->picture;
    int32_t y = 0;
    // Tiles 0 to 2 form the top row, 3 to 5 the repeated middle rows and 6 to 8 the bottom.
    DrawDialogFrameRow(0, dialog, y);
    y += head.height;
    while (y < height - int32_t(head.height)) {
        DrawDialogFrameRow(3, dialog, y);
        y += head.height;
    }
    DrawDialogFrameRow(6, dialog, y);
    DrawTarget = saved;
    CtrlMarkRedraw(dialog);
}

namespace {

// The look's key colour and level go to its slot of the effects layer; the
// layer rebuilds its key table only when either changed.
void PrepareLook(_CTRL* dialog, uint32_t flags, uint32_t percent, int32_t& keyColour, uint8_t& keyLevel) {
    const uint8_t key = StoreLook(dialog, flags);
    const uint8_t level = uint8_t(LevelTable[percent]);
    if (keyColour != key || keyLevel != level) {
        keyColour = key;
        keyLevel = level;
        KeyTableStale = 1;
    }
}

} // namespace

void PrepareInGameDialog(_CTRL* dialog) {
    PrepareLook(dialog, kLookAFlags, kLookAPercent, KeyColour, KeyLevel);
}

void PrepareInGameDialogAlt(_CTRL* dialog) {
    PrepareLook(dialog, kLookBFlags, kLookBPercent, KeyColourAlt, KeyLevelAlt);
}

// Commands other than the two toggles are answered as taken but not run, so the game's shortcuts
// do nothing behind the dialog.
uint32_t DialogCommandProc(_EVENT* event) {
    if (event->key == kCommandToggleMusic || event->key == kCommandToggleSound)
        return DefaultCommandProc(event);
    return 1;
}

void InitDialogEffects() {
    EffectsRecord record{};
    record.flags = kEffectsBuildTransparent | kEffectsBuildKeyBlend;
    // Cycling colours are first marked in a table, so a colour in two overlapping ranges enters
    // the excluded list once.
    bool cycling[256] = {};
    for (const ColourCycle& cycle : ColourCycles) {
        // A period of 0 ends the list, while a disabled cycle is merely passed over.
        if (cycle.period == 0)
            break;
        if (!cycle.enabled)
            continue;
        for (uint32_t c = cycle.first; c <= cycle.last && c < 256; ++c)
            cycling[c] = true;
    }
    for (uint32_t c = 0; c < 256; ++c)
        if (cycling[c])
            record.excluded[record.excludedCount++] = uint8_t(c);
    record.levelCount = 2;
    record.percentages[0] = uint8_t(kLookAPercent);
    record.percentages[1] = uint8_t(kLookBPercent);
    EffectsInit(&record, Palette);
    ImageEffectPercent = kLookAPercent;
    ComboEffectPercent = kLookAPercent;
    DialogEffectPercent = kLookAPercent;
}

uint32_t MenuButtonProc(_CTRL* button, _EVENT* event) {
    return DlgCloseButtonSetupProc(button, event);
}

// The tile cache is left alone, so the next dialog can use it again.
void ResetInGameDialogState() {
    ModelessDialog = nullptr;
    MenuActivateHandler = nullptr;
    MenuDepth = 0;
    DialogInputLock = 0;
    gSavedCommandProc = nullptr;
}
