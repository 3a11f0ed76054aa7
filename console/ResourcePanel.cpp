// The resource and supply panel: counts in list order, stepping values,
// supply colours and the small icons.
#include "console/ResourcePanel.h"

#include "console/ConsoleFrame.h"
#include "console/ConsoleResources.h"
#include "kavel/core/KMem.h"
#include "kavel/core/KStr.h"
#include "objects/UnitCounts.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/timer.h"
#include "shell/gds/font.h"
#include "shell/gds/image.h"
#include "shell/grpfile.h"
#include "state/MatchShared.h"

#include <array>
#include <cstdio>

// Shows supply, gas and minerals in five numbered text controls that are refilled from the front
// on a timer. InitResourcePanel loads the icons and the dialog; OpenResourcePanel installs the
// control handlers and starts the timer, whose ticks run UpdateResourcePanel. That function picks
// the player, gives the first controls to supply, the next two to gas and minerals, and hides the
// rest. The shown resource counts are kept apart from the real ones and step toward them. The bar
// and the extra text field are driven by separate calls.
_CTRL* ResourcePanelDialog = nullptr;
int32_t ShownMinerals = 0;
int32_t ShownGas = 0;
int32_t ResourcePanelPlayer = -1;

namespace {

constexpr int16_t kCountControls = 5;
constexpr int16_t kBarControl = 6;
constexpr int16_t kTextField = -10;
constexpr uint16_t kTimerCounts = 1;
constexpr uint32_t kCountIntervalMs = 20;
constexpr uint32_t kTextSize = 32;
constexpr uint16_t kIconFirstResource = 0;
constexpr uint16_t kIconSecondResourceFirst = 1;
constexpr uint16_t kIconSupplyFirst = 4;
constexpr uint16_t kIconBar = 10;
constexpr uint16_t kFrameBarFill = 11;
constexpr uint8_t kSupplyCovered = 7;
constexpr uint8_t kSupplyShort = 6;
constexpr uint8_t kTextColourCode = 7;

void* gIcons = nullptr;
// Indexed by control id, so entry 0 stays unused.
std::array<std::array<char, kTextSize>, kCountControls + 1> gTexts{};
std::array<char, kTextSize> gFieldText{};
// False until a count has been written since the panel was built. Without it a first mineral count
// of 0 would match the zeroed values in SetResourceCount, and the text would never be set.
std::array<bool, kCountControls + 1> gHasText{};

uint32_t IconFrameCount() {
    _GRPHEAD head{};
    return gIcons && GrpReadHeader(gIcons, kGrpHeaderSize, head) ? (head.frameCount & kGrpCountMask) : 0;
}

void DrawPanelBar(_CTRL* c, int32_t x, const GdsRect& clip) {
    const uint32_t frame = IconFrameCount() > kFrameBarFill ? kFrameBarFill : 0;
    const FrameRef f = GrpFrameRef(gIcons, frame);
    // userValue is the filled share in 256ths: 128 with a frame 40 pixels wide fills 20.
    const int32_t filled = int32_t(f.width) * int32_t(c->userValue) / 256;
    const int32_t y = c->top + (c->bottom - c->top + 1 - int32_t(f.height)) / 2;
    GdsRect fill = clip;
    // Right edges are inclusive, hence the - 1: 20 filled pixels from x 100 end at column 119.
    fill.right = int16_t(std::min<int32_t>(clip.right, x + filled - 1));
    DrawConsoleFrame(gIcons, frame, x - f.x, y - f.y, fill, nullptr);
}

void DrawPanelEntry(_CTRL* c, int32_t, int32_t, const GdsRect& clip) {
    if (!gIcons)
        return;
    const FrameRef icon = GrpFrameRef(gIcons, c->frameBase);
    const int32_t y = c->top + (c->bottom - c->top + 1 - int32_t(icon.height)) / 2;
    // Taking off the frame's own offset puts its visible part, not its cell, at the control's left
    // edge and centred height.
    DrawConsoleFrame(gIcons, c->frameBase, c->left - icon.x, y - icon.y, clip, nullptr);
    const int32_t x = c->left + int32_t(icon.width) + 2;
    if (c->id == kBarControl) {
        DrawPanelBar(c, x, clip);
        return;
    }
    if (!c->text)
        return;
    // The font in use is put back after drawing, so this control leaves the selection as it found
    // it.
    _FONT* const saved = CurrentFont;
    FontSelect(FontNormal);
    FontSetColours(kTextColourCode);
    TextClip = {int16_t(x), c->top, c->right, c->bottom};
    TextFormat = kTextLeft | kTextVCentre;
    FontDrawText(c->text, x, c->top);
    FontSelect(saved);
}

uint32_t PanelControlProc(_CTRL* c, _EVENT* event) {
    if (event->type == uint16_t(EventType::UserMessage) && event->code == kMsgOpened) {
        c->userValue = 0;
        c->draw = DrawPanelEntry;
        c->frameBase = c->id == kBarControl ? kIconBar : kIconFirstResource;
        // Once opened, the control swaps its handler for one that passes on user messages and
        // answers everything else, mouse and keys included, with 0.
        c->proc = [](_CTRL* control, _EVENT* e) -> uint32_t {
            return e->type == uint16_t(EventType::UserMessage) ? DlgDefaultProc(e, control) : 0;
        };
        return DlgDefaultProc(event, c);
    }
    return 0;
}

void OnTimer(_CTRL*, uint16_t) {
    UpdateResourcePanel();
}

void OpenResourcePanel(_CTRL* dialog) {
    // Composed into the screen bitmap over the map, with colour 0 left clear.
    dialog->flags |= kCtrlNoBackground | kCtrlIntoDialogTarget | kCtrlNoFocusRecord;
    std::array<CtrlProc, kBarControl> procs{};
    procs.fill(PanelControlProc);
    DlgSetControlProcs(dialog, kBarControl, procs.data());
    DlgSetTimer(kTimerCounts, dialog, kCountIntervalMs, OnTimer);
    // The bar starts hidden, with the value 0, until ShowPanelBar is asked for it.
    ShowPanelBar(false);
}

uint32_t ResourcePanelProc(_CTRL* dialog, _EVENT* event) {
    return OverMapPanelProc(dialog, event, OpenResourcePanel, kTimerCounts);
}

void SetText(_CTRL* c, char* text) {
    SetControlTextOnScreen(c, text);
}

void Show(_CTRL* c, bool show) {
    ShowControlOnScreen(c, show);
}

_CTRL* CountControl(int16_t id) {
    return ResourcePanelDialog ? DlgFindControl(ResourcePanelDialog, id) : nullptr;
}

void SetResourceCount(_CTRL* c, uint16_t icon, int32_t& shown, int32_t real, bool jump) {
    Show(c, true);
    const size_t id = size_t(c->id);
    // The control's own value and icon are compared as well as the count, because a control
    // changes its role when a supply row appears or goes: the one that showed gas may now have to
    // show minerals.
    if (gHasText[id] && real == shown && c->userValue == uintptr_t(uint32_t(shown)) && c->frameBase == icon)
        return;
    shown = StepResourceCount(shown, real, jump);
    c->frameBase = icon;
    c->userValue = uintptr_t(uint32_t(shown));
    std::snprintf(gTexts[id].data(), kTextSize, "%d", int(shown));
    gHasText[id] = true;
    SetText(c, gTexts[id].data());
}

void SetSupplyCount(_CTRL* c, uint16_t icon, int32_t used, int32_t available) {
    Show(c, true);
    const size_t id = size_t(c->id);
    // Both numbers are packed into the one user value so that a change of either is seen: used 18
    // and available 20 give 0x00120014.
    const uintptr_t pair =
        uintptr_t(uint32_t(available) & 0xFFFF) | (uintptr_t(uint32_t(used) & 0xFFFF) << 16);
    if (gHasText[id] && c->userValue == pair && c->frameBase == icon)
        return;
    c->frameBase = icon;
    c->userValue = pair;
    FormatSupply(used, available, gTexts[id].data(), kTextSize);
    gHasText[id] = true;
    SetText(c, gTexts[id].data());
}

// ConsoleUnit goes before the first selection slot. With neither, or with owner 11, `none` is set
// and the returned 0 must not be read as a player.
uint8_t ShownPlayerOwner(bool& none) {
    none = false;
    const CUnit* unit = ConsoleUnit ? ConsoleUnit : ConsoleSelection[0];
    if (!unit || unit->owner == 11) {
        none = true;
        return 0;
    }
    return unit->owner;
}

} // namespace

int32_t StepResourceCount(int32_t shown, int32_t real, bool jump) {
    if (real == shown)
        return shown;
    if (jump)
        return real;
    const int32_t d = real - shown;
    // The extra 1 keeps the count moving when the difference is under 16, and the step never
    // passes the target. From 100 toward 260 the first step is 160 / 16 + 1 = 11, giving 111; a
    // difference of 1 is closed in one step.
    return shown + (d > 0 ? d / 16 + 1 : d / 16 - 1);
}

void FormatSupply(int32_t used, int32_t available, char* out, uint32_t size) {
    const int32_t u = (used + 1) / 2, a = (available + 1) / 2;
    // The colour compares the unrounded numbers: used 20 and available 19 read 10/10 but still
    // take colour 6.
    const char colour = char(available >= used ? kSupplyCovered : kSupplyShort);
    std::snprintf(out, size, "%c%d\x01/%d", colour, int(u), int(a));
}

void InitResourcePanel() {
    gIcons = GrpLoad("game\\icons.grp", GrpKind::Plain);
    ShownMinerals = ShownGas = 0;
    ResourcePanelPlayer = -1;
    gHasText = {};
    // Set before DlgShow because OpenResourcePanel reaches the bar through this pointer; while it
    // is null, ShowPanelBar finds no control.
    ResourcePanelDialog = LoadConsoleDialog("rez\\statres.bin");
    ResourcePanelDialog->flags |= kCtrlFreeRecord;
    DlgShow(ResourcePanelProc, ResourcePanelDialog);
}

void DestroyResourcePanel() {
    if (ResourcePanelDialog) {
        DlgKillTimer(kTimerCounts, ResourcePanelDialog);
        DlgClose(ResourcePanelDialog);
        ResourcePanelDialog = nullptr;
    }
    if (gIcons)
        KMEM_FREE(gIcons);
    gIcons = nullptr;
}

const void* ResourceIconFrames() {
    return gIcons;
}

void UpdateResourcePanel() {
    if (!ResourcePanelDialog)
        return;
    uint8_t p = LocalPlayerId;
    bool jump = false;
    // In playback LocalPlayerId is swapped for the watched player during the update and put back
    // at the end. The early return below comes before the swap; a return added after it would have
    // to restore the value.
    const uint8_t savedLocal = LocalPlayerId;
    if (ReplayPlayback) {
        bool none = false;
        p = ShownPlayerOwner(none);
        if (none) {
            // Forgetting the player makes the next one found count as new, so its counts jump
            // instead of running up from old values.
            ResourcePanelPlayer = -1;
            for (int16_t id = 1; id <= kCountControls; ++id)
                if (_CTRL* c = CountControl(id))
                    Show(c, false);
            return;
        }
        LocalPlayerId = p;
        jump = int32_t(p) != ResourcePanelPlayer;
        ResourcePanelPlayer = p;
    }
    int16_t id = 1;
    // `id` moves on only for a race with available supply. A player with supply in race 1 alone
    // gets supply in control 1, gas in 2 and minerals in 3, and controls 4 and 5 are hidden.
    for (uint8_t race = 0; race < 3 && id <= kCountControls; ++race) {
        const int32_t available = GetSupplyAvailable(p, race);
        if (available == 0)
            continue;
        if (_CTRL* c = CountControl(id++))
            SetSupplyCount(c, uint16_t(kIconSupplyFirst + race), GetSupplyUsed(race, p), available);
    }
    if (_CTRL* c = id <= kCountControls ? CountControl(id++) : nullptr)
        SetResourceCount(c, uint16_t(kIconSecondResourceFirst + ConsoleRace % 3), ShownGas, PlayerGas[p],
                         jump);
    if (_CTRL* c = id <= kCountControls ? CountControl(id++) : nullptr)
        SetResourceCount(c, kIconFirstResource, ShownMinerals, PlayerMinerals[p], jump);
    for (; id <= kCountControls; ++id)
        if (_CTRL* c = CountControl(id))
            Show(c, false);
    LocalPlayerId = savedLocal;
}

void SetResourcePanelText(const char* text) {
    _CTRL* c = CountControl(kTextField);
    if (!c)
        return;
    // The text is cut to the 32-byte buffer, and null counts as empty.
    KStrCopy(gFieldText.data(), text ? text : "", kTextSize);
    Show(c, true);
    SetText(c, gFieldText.data());
}

void HideResourcePanelText() {
    if (_CTRL* c = CountControl(kTextField))
        Show(c, false);
}

bool ShowPanelBar(bool show) {
    _CTRL* c = CountControl(kBarControl);
    if (!c)
        return false;
    // Read before Show changes the flag, so that the caller learns the earlier state and can
    // restore it.
    const bool was = (c->flags & kCtrlVisible) != 0;
    Show(c, show);
    c->userValue = 0;
    return was;
}

const char* ResourcePanelText(int16_t id) {
    return id >= 1 && id <= kCountControls && gHasText[size_t(id)] ? gTexts[size_t(id)].data() : nullptr;
}
