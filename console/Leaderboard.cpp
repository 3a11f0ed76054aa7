// The leaderboard panel: its dialog, the ranking and resources layouts, the
// title and the fold key.
#include "console/Leaderboard.h"

#include "console/ConsoleFrame.h"
#include "console/ConsoleResources.h"
#include "console/ResourcePanel.h"
#include "objects/PlayerColours.h"
#include "objects/UnitCounts.h"
#include "scenario/PlayerTallies.h"
#include "scenario/ScenarioReader.h"
#include "scenario/ScenarioSections.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/timer.h"
#include "shell/gds/font.h"
#include "shell/gds/image.h"
#include "shell/grpfile.h"
#include "state/MatchShared.h"

#include <algorithm>
#include <array>
#include <cstdio>

// Shows a ranking or the players' resources in a dialog whose controls are found by id. A timer
// started when the dialog opens calls RefreshLeaderboard, which picks a layout from the set-up's
// kind; the layout then fills or hides each row. LeaderboardLayout remembers what is showing, so
// that the other layout's controls are hidden only on a switch. The text buffers carry the numbers
// and also tell the title whether the first row is in use. A null LeaderboardDialog means there is
// no panel, and the refresh, hide and destroy calls then do nothing.
_CTRL* LeaderboardDialog = nullptr;
uint8_t LeaderboardLayout = 0;
uint32_t LeaderboardShowAll = 1;

namespace {

constexpr const char* kLeaderboardName = "rez\\statlb.bin";
constexpr uint32_t kRows = 8;
constexpr uint16_t kRefreshTimer = 1;
constexpr uint32_t kRefreshMs = 1000;
constexpr uint32_t kTextBytes = 16;
constexpr uint8_t kTextColourSet = 7;
constexpr int32_t kTitleGap = 4;
// The two bases make one unbroken run of strings: kinds 17 to 21 give 833 to 837, and kinds 33 to
// 37 give 838 to 842.
constexpr uint16_t kRankingTitles = 816;  // + kind 17..21
constexpr uint16_t kCountingTitles = 805; // + kind 33..37

// An empty text marks a hidden row. The longest 32-bit number, -2147483648, takes 12 bytes with
// its ending zero, so 16 are enough.
std::array<std::array<char, kTextBytes>, kRows> gValueTexts{};
std::array<std::array<char, kTextBytes>, kRows> gGasTexts{};

_CTRL* Control(int16_t id) {
    return LeaderboardDialog ? DlgFindControl(LeaderboardDialog, id) : nullptr;
}

bool IsSwatch(int16_t id) {
    // Ids run downwards from the first row, so the eight swatches are those from -10 to -17.
    return id <= kLeaderboardSwatchFirst && id > kLeaderboardSwatchFirst - int16_t(kRows);
}

// A multiplayer game whose options replace the map's rules has no
// leaderboard unless its game type ranks players (option byte 8 = 3 or 6).
bool OptionsLeaveItOut() {
    // Single-player games and replays keep the panel whatever the options say.
    if (!MultiplayerGame || ReplayPlayback)
        return false;
    const uint8_t type = ScenarioSettings.gameOptions[8];
    return type != 3 && type != 6 && GameTypeReplacesMapRules();
}

void DrawPlayerSwatch(_CTRL* c, int32_t, int32_t, const GdsRect& clip) {
    if (!DrawTarget || !DrawTarget->bits)
        return;
    const uint32_t player = uint32_t(c->userValue);
    // A player number beyond the colour table draws in colour 0.
    const uint8_t colour = player < MinimapColours.size() ? MinimapColours[player] : 0;
    // Edges are inclusive, hence the width less 1. A swatch wholly outside the clip gives x1 below
    // x0, and the loops draw nothing.
    const int32_t x0 = std::max<int32_t>({c->left, clip.left, 0}),
                  x1 = std::min<int32_t>({c->right, clip.right, int32_t(DrawTarget->width) - 1});
    const int32_t y0 = std::max<int32_t>({c->top, clip.top, 0}),
                  y1 = std::min<int32_t>({c->bottom, clip.bottom, int32_t(DrawTarget->height) - 1});
    for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x)
            DrawTarget->bits[size_t(y) * DrawTarget->width + size_t(x)] = colour;
}

void DrawLeaderboardIcon(_CTRL* c, int32_t, int32_t, const GdsRect& clip) {
    const void* icons = ResourceIconFrames();
    if (!icons)
        return;
    const FrameRef f = GrpFrameRef(icons, c->frameBase);
    // Centres the frame in the control's height: a control of 16 rows and a frame of 10 leave 3
    // rows above it.
    const int32_t y = c->top + (c->bottom - c->top + 1 - int32_t(f.height)) / 2;
    DrawConsoleFrame(icons, c->frameBase, c->left - f.x, y - f.y, clip, nullptr);
}

void DrawLeaderboardText(_CTRL* c, int32_t, int32_t, const GdsRect& clip) {
    if (!c->text || !c->text[0])
        return;
    // The current font is shared by all drawing, so it is put back afterwards.
    _FONT* const saved = CurrentFont;
    FontSelect(FontNormal);
    FontSetColours(kTextColourSet);
    TextClip = {std::max(clip.left, c->left), std::max(clip.top, c->top), std::min(clip.right, c->right),
                std::min(clip.bottom, c->bottom)};
    TextFormat = kTextLeft | kTextVCentre;
    FontDrawText(c->text, c->left, c->top);
    FontSelect(saved);
}

void Show(_CTRL* c, bool show) {
    ShowControlOnScreen(c, show);
}

void SetText(_CTRL* c, char* text) {
    SetControlTextOnScreen(c, text);
}

// Ids are negative and the loop counts up, so `from` must be the lower one: -28 to -20 covers the
// title and the eight ranking numbers. Ids without a control are skipped, as Show accepts null.
void HideRange(int16_t from, int16_t to) {
    for (int16_t id = from; id <= to; ++id)
        Show(Control(id), false);
}

bool RowHidden(uint32_t row) {
    // Folding spares row 0, but an entry with a negative player is hidden in either state.
    return (row != 0 && LeaderboardShowAll == 0) || LeaderboardEntries[row].player < 0;
}

void ShowSwatch(uint32_t row) {
    _CTRL* swatch = Control(int16_t(kLeaderboardSwatchFirst - int16_t(row)));
    if (!swatch)
        return;
    const uintptr_t player = uintptr_t(uint32_t(LeaderboardEntries[row].player));
    Show(swatch, true);
    // Show marks the screen only when visibility changes, so a swatch already showing that passes
    // to another player must be marked here.
    if (swatch->userValue != player) {
        swatch->userValue = player;
        MarkControlOnScreen(swatch);
    }
}

void HideRow(uint32_t row, std::initializer_list<int16_t> firsts) {
    Show(Control(int16_t(kLeaderboardSwatchFirst - int16_t(row))), false);
    for (int16_t first : firsts)
        Show(Control(int16_t(first - int16_t(row))), false);
    // The emptied text of row 0 is what makes SetLeaderboardTitle hide the title.
    gValueTexts[row][0] = 0;
    gGasTexts[row][0] = 0;
}

void ShowNumber(int16_t id, std::array<char, kTextBytes>& buffer, int32_t value) {
    std::snprintf(buffer.data(), kTextBytes, "%d", int(value));
    _CTRL* c = Control(id);
    SetText(c, buffer.data());
    Show(c, true);
}

const char* TitleText() {
    const LeaderboardSetupRecord& s = LeaderboardSetup;
    // A scenario string wins over the kind's title. A label without a string falls through to the
    // kind, and a kind outside both ranges gives null.
    if (s.label != 0)
        if (const char* scenario = GetScenarioString(s.label))
            return scenario;
    if (s.kind >= 17 && s.kind <= 21)
        return StatTxtString(uint16_t(kRankingTitles + s.kind));
    if (s.kind >= 33 && s.kind <= 37)
        return StatTxtString(uint16_t(kCountingTitles + s.kind));
    return nullptr;
}

// The title sits just right of the first row's number, at most 4 pixels
// right of the number's control.
void SetLeaderboardTitle() {
    _CTRL* title = Control(kLeaderboardTitle);
    const _CTRL* first = Control(kLeaderboardValueFirst);
    if (!title || !first)
        return;
    // Taken before the title moves, so that its right edge can follow at the same distance.
    const int16_t width = int16_t(title->right - title->left);
    Show(title, true);
    if (!gValueTexts[0][0]) {
        title->left = int16_t(first->right + kTitleGap);
        Show(title, false);
    } else {
        _FONT* const saved = CurrentFont;
        FontSelect(FontNormal);
        const int32_t measured = FontTextWidth(gValueTexts[0].data());
        FontSelect(saved);
        // With the number's control from 20 to 60, a text 25 wide puts the title at 20 + 25 + 4 =
        // 49; a text 70 wide would give 94 and is held to 64.
        title->left =
            int16_t(std::min<int32_t>(first->left + measured + kTitleGap, first->right + kTitleGap));
    }
    title->right = int16_t(title->left + width);
    SetText(title, const_cast<char*>(TitleText()));
}

void CloseWhenOptionsLeaveItOut() {
    if (OptionsLeaveItOut())
        DestroyLeaderboard();
}

void ShowRankingLayout() {
    // Runs only on a switch. The range hides both icons and both resource columns but not the
    // swatches, which the two layouts share.
    if (LeaderboardLayout != 1) {
        LeaderboardLayout = 1;
        HideRange(kLeaderboardGasIcon, kLeaderboardMineralsFirst);
    }
    for (uint32_t row = 0; row < kRows; ++row) {
        if (RowHidden(row)) {
            HideRow(row, {kLeaderboardValueFirst});
            continue;
        }
        ShowSwatch(row);
        ShowNumber(int16_t(kLeaderboardValueFirst - int16_t(row)), gValueTexts[row],
                   int32_t(LeaderboardEntries[row].value));
    }
    // Must follow the rows, since the title is placed by the text just written for row 0.
    SetLeaderboardTitle();
    // Kept last because it may close the dialog the steps above work on.
    CloseWhenOptionsLeaveItOut();
}

void ShowResourcesLayout() {
    if (LeaderboardLayout != 2) {
        LeaderboardLayout = 2;
        HideRange(kLeaderboardTitle, kLeaderboardValueFirst);
    }
    Show(Control(kLeaderboardMineralsIcon), true);
    Show(Control(kLeaderboardGasIcon), true);
    for (uint32_t row = 0; row < kRows; ++row) {
        if (RowHidden(row)) {
            HideRow(row, {kLeaderboardMineralsFirst, kLeaderboardGasFirst});
            continue;
        }
        ShowSwatch(row);
        // RowHidden has already ruled out negative players; the remainder keeps the index within
        // the resource tables.
        const uint32_t player = uint32_t(LeaderboardEntries[row].player) % kPlayerCount;
        ShowNumber(int16_t(kLeaderboardMineralsFirst - int16_t(row)), gValueTexts[row],
                   int32_t(PlayerMinerals[player]));
        ShowNumber(int16_t(kLeaderboardGasFirst - int16_t(row)), gGasTexts[row], int32_t(PlayerGas[player]));
    }
    CloseWhenOptionsLeaveItOut();
}

void OnTimer(_CTRL*, uint16_t) {
    RefreshLeaderboard();
}

void OpenLeaderboard(_CTRL* dialog) {
    // Composed into the screen bitmap over the map, with colour 0 left clear.
    dialog->flags |= kCtrlNoBackground | kCtrlIntoDialogTarget | kCtrlNoFocusRecord;
    // Gives each control its drawing routine by id; whatever is neither swatch nor icon is drawn
    // as text.
    for (_CTRL* c = dialog->dialog.children; c; c = c->next) {
        if (IsSwatch(c->id)) {
            c->userValue = 0;
            c->draw = DrawPlayerSwatch;
        } else if (c->id == kLeaderboardMineralsIcon || c->id == kLeaderboardGasIcon) {
            // Minerals use frame 0 and gas the frame after it for the race: race 2 gives frame 3.
            c->frameBase = c->id == kLeaderboardMineralsIcon ? 0 : uint16_t(1 + ConsoleRace);
            c->draw = DrawLeaderboardIcon;
        } else {
            c->draw = DrawLeaderboardText;
        }
    }
    DlgSetTimer(kRefreshTimer, dialog, kRefreshMs, OnTimer);
}

uint32_t LeaderboardProc(_CTRL* dialog, _EVENT* event) {
    return OverMapPanelProc(dialog, event, OpenLeaderboard, kRefreshTimer);
}

} // namespace

void InitLeaderboard() {
    if (OptionsLeaveItOut())
        return;
    // Each new panel starts unfolded and with no layout, so its first refresh goes through the
    // layout switch.
    LeaderboardLayout = 0;
    LeaderboardShowAll = 1;
    gValueTexts = {};
    gGasTexts = {};
    LeaderboardDialog = LoadConsoleDialog(kLeaderboardName);
    LeaderboardDialog->flags |= kCtrlFreeRecord;
    DlgShow(LeaderboardProc, LeaderboardDialog);
}

void DestroyLeaderboard() {
    // Makes a second call harmless, as when the refresh has already closed the panel and the
    // console is then destroyed.
    if (!LeaderboardDialog)
        return;
    DlgKillTimer(kRefreshTimer, LeaderboardDialog);
    DlgClose(LeaderboardDialog);
    LeaderboardDialog = nullptr;
    LeaderboardLayout = 0;
}

void RefreshLeaderboard() {
    if (!LeaderboardDialog)
        return;
    // Any kind other than 0 and the resources kind ranks players, even one that has no title of
    // its own.
    if (LeaderboardSetup.kind == 0)
        HideLeaderboard();
    else if (LeaderboardSetup.kind == kLeaderboardResourcesKind)
        ShowResourcesLayout();
    else
        ShowRankingLayout();
}

void ToggleLeaderboardRows() {
    // Flips between 1 and 0 even without a panel, but InitLeaderboard sets it back to 1.
    LeaderboardShowAll ^= 1;
    RefreshLeaderboard();
}

void HideLeaderboard() {
    // Once hidden, later refreshes with kind 0 stop here instead of walking the controls again.
    if (LeaderboardLayout == 0 || !LeaderboardDialog)
        return;
    LeaderboardLayout = 0;
    for (_CTRL* c = LeaderboardDialog->dialog.children; c; c = c->next)
        Show(c, false);
}

const char* LeaderboardText(int16_t id) {
    const _CTRL* c = Control(id);
    return c && (c->flags & kCtrlVisible) ? c->text : nullptr;
}
