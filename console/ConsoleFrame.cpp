// The console frame: its life with the match, the race's picture and mask,
// the console's selection copy, the dirty flags and the main string table.
#include "console/ConsoleFrame.h"

#include "console/CardTooltips.h"
#include "console/CommandCard.h"
#include "console/ConsoleResources.h"
#include "console/ResourcePanel.h"
#include "draw/HealthBarDraw.h"
#include "draw/TilesetColours.h"
#include "host/HostAssert.h"
#include "ingame/ContextHelp.h"
#include "ingame/MatchScreen.h"
#include "ingame/PlacementBox.h"
#include "ingame/Selection.h"
#include "ingame/TextLines.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KHooks.h"
#include "kavel/core/KMem.h"
#include "kavel/graphics/KBmp.h"
#include "match/TurnBuffer.h"
#include "orders/OrderQueue.h"
#include "orders/RightClick.h"
#include "shell/appexi.h"
#include "shell/cur.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/redraw.h"
#include "shell/gamedata.h"
#include "shell/gds/blit.h"
#include "shell/gds/image.h"
#include "shell/gds/palette.h"
#include "shell/gds/picture.h"
#include "shell/grpfile.h"
#include "state/MatchHooks.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

// The console's own copy of the selection, separate from CurrentSelection. Selection changes set
// SelectionChanged, and RefreshConsole then has SyncConsoleSelection refill these slots, the count
// and ConsoleUnit together, so between a change and the next refresh the copy can still hold the
// old units. The slots are plain pointers that own nothing, and a null slot can lie between filled
// ones.
std::array<CUnit*, kConsoleSlots> ConsoleSelection{};
int8_t ConsoleSelectionCount = 0;
CUnit* ConsoleUnit = nullptr;
// These flags are raised by InitConsole and InvalidateConsole and are not cleared here.
// StatusDataDirty is raised beside them but defined elsewhere.
uint32_t CommandCardDirty = 0;
uint8_t PortraitDirty = 0;
int32_t StatHoverControl = kNoStatHover;
int32_t StatHoverData = kNoStatHover;
uint8_t ConsoleRace = 1;
ConsolePictureSize ConsolePicture;

namespace {

constexpr const char* kStatTxtName = "rez\\stat_txt.tbl";

ConsoleHooks gHooks;
// The picture's pixels while the console is built (and kept for the
// decoration between the dialogs, which is painted onto the screen).
std::vector<uint8_t> gPicturePixels;
// Says whether dialogs may still take backgrounds, not whether the pixels are gone: InitConsole
// sets it while gPicturePixels stays filled for ShowConsolePicture.
bool gPictureFreed = true;
_BLTMASK* gPictureMask = nullptr;
void* gStatTxt = nullptr;
// Set as the last step of InitConsole, so RefreshConsole and DestroyConsole do nothing before the
// console is complete.
bool gBuilt = false;

// Needs ConsoleRace to be set first, since ConsoleLetter picks the file: race 0 gives
// "game\\rconsole.pcx", a replay "game\\nconsole.pcx".
void LoadConsolePicture() {
    char name[64];
    std::snprintf(name, sizeof name, "game\\%c%s", ConsoleLetter(), "console.pcx");
    void* pixels = nullptr;
    uint32_t width = 0, height = 0, bits = 0;
    if (!KBmpAllocLoadImage(name, nullptr, &pixels, &width, &height, &bits, 8, GameAlloc) || !pixels)
        FileErrorDialog(KErrGetLastError(), name);
    // The loader's buffer is copied into the vector and freed at once, so the vector is the sole
    // owner from here on. One byte per pixel, because 8 bits were asked for.
    gPicturePixels.assign(static_cast<uint8_t*>(pixels),
                          static_cast<uint8_t*>(pixels) + size_t(width) * height);
    KMEM_FREE(pixels);
    ConsolePicture = {uint16_t(width), uint16_t(height)};
    gPictureFreed = false;
    const _GDSBITMAP bitmap = {ConsolePicture.width, ConsolePicture.height, gPicturePixels.data()};
    SetConsoleMaskBounds(&bitmap);
    // The mask is placed at the screen's origin, where ShowConsolePicture also draws, so picture
    // and screen coordinates are the same. DestroyConsole removes it.
    gPictureMask = AddBltMask(&bitmap, 0, 0);
}

// The nearest entry of the match's palette to a colour (0x00BBGGRR),
// leaving out entry 0, which frames keep transparent.
uint8_t NearestTilesetColour(const void*, uint32_t, uint32_t rgb) {
    const int32_t r = int32_t(rgb & 0xFF), g = int32_t((rgb >> 8) & 0xFF), b = int32_t((rgb >> 16) & 0xFF);
    uint8_t best = 1;
    int32_t bestDistance = INT32_MAX;
    // Compares squared RGB distances, at most 3 * 255 * 255 = 195075, which fits an int32_t. The
    // strict comparison below keeps the lowest index when two entries are equally near.
    for (uint32_t i = 1; i < kPaletteSize; ++i) {
        const PALETTEENTRY& e = TilesetPalette[i];
        const int32_t dr = e.peRed - r, dg = e.peGreen - g, db = e.peBlue - b;
        const int32_t distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = uint8_t(i);
        }
    }
    return best;
}

void ForgetHover() {
    StatHoverControl = kNoStatHover;
    StatHoverData = kNoStatHover;
}

void ChooseConsoleRace() {
    // A replay or a player id of 8 and up has no slot to read here, so race 1 stands in; the id
    // test must come before the PlayerSlots access. The remainder keeps the result within
    // RaceLetters, so a race of 5 becomes 2.
    ConsoleRace = ReplayPlayback || LocalPlayerId >= 8 ? 1 : uint8_t(PlayerSlots[LocalPlayerId].race % 3);
}

} // namespace

// Each hook table is read, changed in a few entries and written back, so entries that other owners
// have filled survive.
void InstallConsoleCalls() {
    SelectionHooks selection = SelectionHooksInUse();
    selection.invalidateConsole = InvalidateConsole;
    SetSelectionHooks(selection);
    OrderQueueHooks queue = OrderQueueHooksInUse();
    // Stores the set without refreshing, as this table has a separate refresh entry. The placement
    // hook below goes through SetModeButtonSet, which also refreshes.
    queue.setModeButtonSet = [](uint16_t set) { ModeButtonSet = set; };
    queue.refreshCommandCard = [](uint16_t) { RefreshCommandCard(); };
    SetOrderQueueHooks(queue);
    PlacementBoxHooks placement = PlacementBoxHooksInUse();
    placement.setModeButtonSet = [](uint16_t set) { SetModeButtonSet(set); };
    SetPlacementBoxHooks(placement);
    // A right click answers for the console's selection: the first unit
    // that can act acknowledges, else the reason shows in the status line.
    RightClickHooks rightClick = RightClickHooksInUse();
    rightClick.consoleSelectionSlot = [](uint32_t slot) {
        return slot < ConsoleSelection.size() ? ConsoleSelection[slot] : nullptr;
    };
    rightClick.consoleUnit = [] { return ConsoleUnit; };
    rightClick.showStatusLine = SetStatusText;
    SetRightClickHooks(rightClick);
}

char ConsoleLetter() {
    // The replay letter is chosen before the race is looked at, so in a replay it differs from
    // RaceLetters[ConsoleRace], which would give 'o'.
    return ReplayPlayback ? kReplayLetter : RaceLetters[ConsoleRace % 3];
}

ConsoleHooks SetConsoleHooks(const ConsoleHooks& hooks) {
    return KReplaceHooks(gHooks, hooks);
}

const ConsoleHooks& ConsoleHooksInUse() {
    return gHooks;
}

void DrawConsoleFrame(const void* grp, uint32_t number, int32_t x, int32_t y, const GdsRect& clip,
                      const uint8_t* remap) {
    if (!grp || !DrawTarget || !DrawTarget->bits)
        return;
    const FrameRef f = GrpFrameRef(grp, number);
    if (!f.data)
        return;
    const int32_t left = x + f.x, top = y + f.y;
    // The edges are inclusive, hence the -1 on the far sides and <= in the loops. A frame 20 wide
    // at left = -5 covers -5..14 and is drawn from x0 = 0, starting at source column 5. When
    // nothing overlaps, x1 < x0 or y1 < y0 and the loops do not run.
    const int32_t x0 = std::max<int32_t>({left, clip.left, 0});
    const int32_t y0 = std::max<int32_t>({top, clip.top, 0});
    const int32_t x1 =
        std::min<int32_t>({left + int32_t(f.width) - 1, clip.right, int32_t(DrawTarget->width) - 1});
    const int32_t y1 =
        std::min<int32_t>({top + int32_t(f.height) - 1, clip.bottom, int32_t(DrawTarget->height) - 1});
    for (int32_t py = y0; py <= y1; ++py) {
        const uint8_t* source = f.data + size_t(py - top) * f.width;
        uint8_t* dest = DrawTarget->bits + size_t(py) * DrawTarget->width;
        for (int32_t px = x0; px <= x1; ++px) {
            const uint8_t c = source[px - left];
            if (c != 0)
                dest[px] = remap && c < 16 ? remap[c] : c;
        }
    }
}

// The order matters: the race picks the picture's name, and the picture must be loaded before the
// dialogs are created, because CopyConsoleBackground cuts their backgrounds from it.
uint32_t InitConsole() {
    ChooseConsoleRace();
    LoadConsolePicture();
    LoadHealthBarPalette();
    KCallHook(gHooks, &ConsoleHooks::createStatusPanel);
    InitResourcePanel();
    InitCommandCard();
    KCallHook(gHooks, &ConsoleHooks::createInGameDialogs);
    gPictureFreed = true; // the dialogs have their backgrounds; later ones get none
    ConsoleSelection.fill(nullptr);
    ConsoleSelectionCount = 0;
    ConsoleUnit = nullptr;
    ForgetHover();
    CommandCardDirty = 1;
    PortraitDirty = StatusDataDirty = 1;
    gBuilt = true;
    return 1;
}

void DestroyConsole() {
    // Makes a second call, or one without a built console, do nothing.
    if (!gBuilt)
        return;
    KCallHook(gHooks, &ConsoleHooks::destroyInGameDialogs);
    DestroyResourcePanel();
    KCallHook(gHooks, &ConsoleHooks::destroyStatusPanel);
    DestroyCommandCard();
    HideContextHelp();
    FreeStatTxt();
    if (gPictureMask) {
        RemoveBltMask(gPictureMask);
        gPictureMask = nullptr;
    }
    gPicturePixels.clear();
    gPicturePixels.shrink_to_fit();
    ConsoleUnit = nullptr;
    ConsoleSelection.fill(nullptr);
    ConsoleSelectionCount = 0;
    gBuilt = false;
}

bool ConsoleBuilt() {
    return gBuilt;
}

void InvalidateConsole() {
    CommandCardDirty = 1;
    PortraitDirty = 1;
    StatusDataDirty = 1;
    ForgetHover();
}

void CopyConsoleBackground(_CTRL* dialog) {
    KAVEL_ASSERT(dialog && dialog->type == uint16_t(CtrlType::Dialog));
    if (gPictureFreed || gPicturePixels.empty())
        return;
    // Dialog edges are inclusive, so left 10 and right 19 give a width of 10.
    const int32_t width = dialog->right - dialog->left + 1, height = dialog->bottom - dialog->top + 1;
    if (width <= 0 || height <= 0)
        return;
    // A picture the dialog owns is freed before it is replaced; a borrowed one belongs to someone
    // else and is left alone.
    if (dialog->picture.bits && !(dialog->flags & kCtrlBorrowedPicture))
        KMEM_FREE(dialog->picture.bits);
    // Zeroed because the parts of a dialog outside the picture are skipped below and stay colour
    // 0.
    auto* bits = static_cast<uint8_t*>(KMEM_ALLOC(uint32_t(width * height), KMEM_ZERO));
    for (int32_t y = 0; y < height; ++y) {
        const int32_t sy = dialog->top + y;
        if (sy < 0 || sy >= ConsolePicture.height)
            continue;
        for (int32_t x = 0; x < width; ++x) {
            const int32_t sx = dialog->left + x;
            if (sx >= 0 && sx < ConsolePicture.width)
                bits[size_t(y) * width + x] = gPicturePixels[size_t(sy) * ConsolePicture.width + sx];
        }
    }
    dialog->picture = {uint16_t(width), uint16_t(height), bits};
    // The dialog now owns its canvas, so the flag must go, or the next call would not free it.
    dialog->flags &= ~kCtrlBorrowedPicture;
}

void LoadStatTxt() {
    FreeStatTxt();
    uint32_t size = 0;
    gStatTxt = LoadDataFile(kStatTxtName, &size, __FILE__, __LINE__);
    // The table is checked before StatTxtTable points to it, so readers never see a table that
    // failed the check.
    if (!IsValidStringTable(gStatTxt, size)) {
        KMEM_FREE(gStatTxt);
        gStatTxt = nullptr;
        FileErrorDialog(KERR_INVALID_DATA, kStatTxtName);
    }
    StatTxtTable = gStatTxt;
}

void FreeStatTxt() {
    if (gStatTxt) {
        // StatTxtTable is shared, so it is cleared only while it still points to this table, and
        // before the memory is freed.
        if (StatTxtTable == gStatTxt)
            StatTxtTable = nullptr;
        KMEM_FREE(gStatTxt);
        gStatTxt = nullptr;
    }
}

const char* StatTxtString(uint16_t index) {
    // Index 0 means no text and gives null, while a missing table gives an empty string, so
    // callers must be ready for both.
    if (index == 0)
        return nullptr;
    if (!StatTxtTable)
        return "";
    return StringTableEntry(StatTxtTable, index);
}

void SyncConsoleSelection() {
    ConsoleSelectionCount = 0;
    CUnit* lead = nullptr;
    for (uint32_t i = 0; i < kConsoleSlots; ++i) {
        CUnit* u = CurrentSelection[i];
        ConsoleSelection[i] = u;
        if (!u)
            continue;
        ++ConsoleSelectionCount;
        // The lead is found in a single pass, each unit being compared with the best so far; lead
        // is null for the first one.
        if (IsBetterLeadUnit(u, lead))
            lead = u;
    }
    ConsoleUnit = lead;
    // A lone unit is moved to slot 0 wherever it stood, so one found in slot 4 ends up in
    // ConsoleSelection[0]. With two or more units the slots stay as they are in CurrentSelection.
    if (ConsoleSelectionCount == 1) {
        ConsoleSelection.fill(nullptr);
        ConsoleSelection[0] = lead;
    }
    // Comes last because the button set is chosen from the selection and lead unit just stored.
    ChooseButtonSet();
}

uint32_t RemoveFromSelection(CUnit* unit) {
    std::array<CUnit*, kConsoleSlots> list{};
    std::array<uint16_t, kConsoleSlots> ids{};
    uint32_t n = 0;
    for (CUnit* u : CurrentSelection) {
        // The list is read up to its first empty slot. Removing B from A, B, C packs A, C into the
        // first two places with n = 2; a unit that is not in the list leaves the same selection to
        // be sent again.
        if (!u)
            break;
        if (u != unit) {
            ids[n] = UnitToId(u);
            list[n++] = u;
        }
    }
    SetSelection(list.data(), n);
    QueueSelectCommands(n, ids.data());
    // The console's copy is not touched here; this flag makes the next RefreshConsole take it
    // over.
    SelectionChanged = 1;
    InvalidateConsole();
    return 1;
}

void RefreshConsole() {
    if (!gBuilt)
        return;
    // The sync runs before the portrait, card and data page are updated, so they work from the new
    // selection in the same frame.
    if (SelectionChanged) {
        SyncConsoleSelection();
        SelectionChanged = 0;
    }
    KCallHook(gHooks, &ConsoleHooks::updatePortrait);
    RefreshCommandCard();
    KCallHook(gHooks, &ConsoleHooks::refreshStatusData);
}

void ShowConsolePicture() {
    // The interface colours (the tooltip's frame, the placement cells) are
    // the match palette's nearest to their fixed colours, not the menus'.
    MatchUiColours(NearestTilesetColour, nullptr);
    if (gPicturePixels.empty() || !ScreenBitmap.bits)
        return;
    // Limited to the smaller of picture and screen, so neither buffer is overrun. The rows below
    // still step by each bitmap's own full width.
    const uint32_t width = std::min<uint32_t>(ConsolePicture.width, ScreenBitmap.width);
    const uint32_t height = std::min<uint32_t>(ConsolePicture.height, ScreenBitmap.height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            if (const uint8_t c = gPicturePixels[size_t(y) * ConsolePicture.width + x])
                ScreenBitmap.bits[size_t(y) * ScreenBitmap.width + x] = c;
    CopyRectToSurface(0, 0, int32_t(width), int32_t(height));
    // This call takes the last pixel's coordinates, whereas the copy above takes the size: 640 by
    // 480 is passed there as 640, 480 and here as 639, 479.
    MarkScreenDirty(0, 0, int32_t(width) - 1, int32_t(height) - 1);
    // The picture has just been painted over the dialogs' areas as well, so they must be drawn
    // again on top.
    InvalidateAllDialogs();
}

void InstallConsole() {
    MatchHooks hooks = MatchHooksInUse();
    hooks.loadStatTxt = LoadStatTxt;
    // Wrapped in a lambda to drop InitConsole's result.
    hooks.initConsole = [] { InitConsole(); };
    hooks.destroyConsole = DestroyConsole;
    SetMatchHooks(hooks);
    MatchScreenHooks screen = MatchScreenHooksInUse();
    screen.showConsole = ShowConsolePicture;
    screen.refreshConsole = RefreshConsole;
    SetMatchScreenHooks(screen);
    InstallConsoleCalls();
}
