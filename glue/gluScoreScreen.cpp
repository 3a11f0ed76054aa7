// The score screen.
#include "glue/gluScoreScreen.h"

#include "glue/ReplayNameDialog.h"
#include "glue/gluScore.h"
#include "glue/glues.h"
#include "glue/uiSingle.h"
#include "host/HostThread.h"
#include "kavel/core/KMem.h"
#include "kavel/core/KStr.h"
#include "match/GameClock.h"
#include "match/MatchEnd.h"
#include "match/NetHousekeeping.h"
#include "match/NetSession.h"
#include "match/ReplayControls.h"
#include "objects/PlayerColours.h"
#include "objects/SoundHooks.h"
#include "scenario/ScenarioSections.h"
#include "shell/appexi.h"
#include "shell/cur.h"
#include "shell/dlg/button.h"
#include "shell/dlg/ctrldraw.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/timer.h"
#include "shell/gamedata.h"
#include "shell/gds/blit.h"
#include "shell/gds/effects.h"
#include "shell/gds/font.h"
#include "shell/gds/grp.h"
#include "shell/gds/picture.h"
#include "shell/grpfile.h"
#include "shell/modeloop.h"
#include "shell/options.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

namespace {

// Shows the outcome of a match in a modal dialog and then picks the screen that follows. The
// handlers share gScore, and controls keep pointers to its texts and pictures, so it has to
// outlive the dialog. Selecting a tab leads to ScoreShowPage, which fills, sorts and lays out the
// rows and starts a timer; the ticks then advance the numbers and rewrite their texts in place.
// RunScoreScreen depends on its order: results first, then the variant, the pictures and the
// dialog, and the pictures are freed after the dialog has gone.
constexpr const char* kDialogFile = "rez\\gluScore.bin";
// Indexed by variant, as kMusicTracks is: race 1 with a win is variant 3, so it gets
// "glue\scoreOv\" and track 17.
constexpr const char* kFolders[kScoreVariantCount] = {"glue\\scoreRd\\", "glue\\scoreRv\\",
                                                      "glue\\scoreOd\\", "glue\\scoreOv\\",
                                                      "glue\\scoreEd\\", "glue\\scoreEv\\"};
constexpr uint32_t kMusicTracks[kScoreVariantCount] = {13, 16, 14, 17, 15, 18};
// The handler table has one place per control id from 1 up, so this must reach the highest id that
// gets a handler, kScoreSaveReplayId.
constexpr uint32_t kControlCount = 61;
constexpr uint32_t kColourCount = 12;
constexpr uint32_t kCountSound = 168, kCountDoneSound = 169;
constexpr uint32_t kCountTickMs = 20;
constexpr uint32_t kSlideDelayMs = 500;
constexpr uint32_t kCloseWaitMs = 1000;
// The first of three consecutive glue strings for a page; ScoreShowPage adds 0 to 2, so page 1
// takes strings 7, 8 and 9.
constexpr uint32_t kColumnTitles[kScorePages] = {4, 7, 10, 13};
constexpr uint32_t kTimeFormat = 16;
constexpr uint32_t kReplayTitle = 178, kReplaySaved = 177;
constexpr uint32_t kHighlighted = kCtrlPressed; // static text drawn with colour table 6
constexpr int32_t kIconX = 8, kIconY = 5, kNameX = 40;
constexpr uint8_t kRaceIconFirst = 3;
constexpr GluSlideEntryDef kSlides[] = {{uint16_t(kScoreBackgroundId), 0}};

// The value and time texts live here because the controls store pointers to them rather than
// copies. They may be rewritten in place but must not move while the dialog exists.
struct ScoreScreenState {
    uint32_t variant = 0;
    bool victory = false;
    // 1 is a win; SetTitle maps the other values to their titles.
    uint32_t localResult = 0;
    std::array<uint32_t, 8> results{};
    uint32_t page = 0;
    void* grp = nullptr;
    uint32_t grpSize = 0;
    uint32_t grpFrames = 0;
    // Colour indexes for the outlines round the race icons, one per slot, taken from the first
    // twelve pixels of "tminimap.pcx".
    std::array<uint8_t, kColourCount> colours{};
    _GDSBITMAP tab{}, inset{}, box{};
    char timeText[64] = {};
    char timeLine[128] = {};
    // The texts of each row's three value cells and total.
    std::array<std::array<std::array<char, 16>, kScoreValues>, kScoreRowCount> cells{};
};

ScoreScreenState gScore;

// Undoes the id layout used by BuildRow, first id + 6 x row + cell: id 27 is 14 past the first,
// hence row 2 and, in CellOf, cell 2. The result has a meaning for row controls alone.
int32_t RowOf(const _CTRL* c) {
    return (c->id - kScoreFirstRowId) / 6;
}

int32_t CellOf(const _CTRL* c) {
    return (c->id - kScoreFirstRowId) % 6;
}

// Falls back to race 0 when LocalPlayerId names no slot, so the slot array is not read out of
// range.
uint8_t LocalRace() {
    return LocalPlayerId < kPlayerSlotCount ? PlayerSlots[LocalPlayerId].race : 0;
}

void PlaySound(uint32_t id) {
    GamePlaySoundAtUnit(id, nullptr, 1, 0);
}

// A picture with its top-left at (x, y), inside the clip.
void BlitAt(const _GDSBITMAP& picture, int32_t x, int32_t y, const GdsRect& clip, uint32_t flags) {
    if (!picture.bits)
        return;
    // Both edges are inclusive, hence the - 1. What the clip cuts off at the left or top is
    // skipped in the picture too: at x = 10 with a clip that starts at 14, the blit begins at
    // source column 4.
    const GdsRect drawn{int16_t(std::max<int32_t>(clip.left, x)), int16_t(std::max<int32_t>(clip.top, y)),
                        int16_t(std::min<int32_t>(clip.right, x + picture.width - 1)),
                        int16_t(std::min<int32_t>(clip.bottom, y + picture.height - 1))};
    if (drawn.left <= drawn.right && drawn.top <= drawn.bottom)
        BlitWithEffect(drawn, picture, drawn.left - x, drawn.top - y, flags);
}

void DrawFrameAt(uint8_t frame, int32_t x, int32_t y, const GdsRect& clip) {
    _GDSBITMAP bitmap{};
    int16_t fx = 0, fy = 0;
    // The frame's own offsets come back in fx and fy but are not applied: the caller's position is
    // the picture's corner.
    if (gScore.grp && GrpGetFrame(frame, &bitmap, gScore.grp, &fx, &fy, nullptr, nullptr))
        BlitAt(bitmap, x, y, clip, kCtrlFlagTransparent);
}

// A rectangle in the player's colour round the race icon at (x, y),
// inside the clip.
void FrameIcon(uint8_t frame, int32_t x, int32_t y, uint32_t colourIndex, const GdsRect& clip) {
    _GDSBITMAP bitmap{};
    int16_t fx = 0, fy = 0;
    if (!gScore.grp || !GrpGetFrame(frame, &bitmap, gScore.grp, &fx, &fy, nullptr, nullptr) ||
        bitmap.width <= 0)
        return;
    // The modulo keeps a slot past the twelve colours inside the table: slot 13 takes colour 1.
    DrawColour = gScore.colours[colourIndex % kColourCount];
    // The outline lies one pixel outside the picture, which covers x to x + width - 1, so the icon
    // itself is not painted over.
    const int32_t left = x - 1, top = y - 1, right = x + bitmap.width, bottom = y + bitmap.height;
    // The line calls take a length rather than an end, so both ends are cut to the clip first and
    // the length comes from what is left; an empty span draws nothing.
    const auto hline = [&clip](int32_t from, int32_t to, int32_t at) {
        from = std::max<int32_t>(from, clip.left);
        to = std::min<int32_t>(to, clip.right);
        if (at >= clip.top && at <= clip.bottom && from <= to)
            DrawHLine(int16_t(from), int16_t(at), to - from + 1);
    };
    const auto vline = [&clip](int32_t at, int32_t from, int32_t to) {
        from = std::max<int32_t>(from, clip.top);
        to = std::min<int32_t>(to, clip.bottom);
        if (at >= clip.left && at <= clip.right && from <= to)
            DrawVLine(int16_t(at), uint16_t(from), uint16_t(to - from + 1));
    };
    hline(left, right, top);
    hline(left, right, bottom);
    vline(left, top, bottom);
    vline(right, top, bottom);
}

// Tiles of a frame from x over `length` pixels.
void DrawTiles(uint8_t frame, int32_t x, int32_t y, int32_t length, const GdsRect& clip) {
    _GDSBITMAP bitmap{};
    int16_t fx = 0, fy = 0;
    // A frame of width 0 would keep the loop below from advancing, so it is refused here.
    if (length <= 0 || !gScore.grp || !GrpGetFrame(frame, &bitmap, gScore.grp, &fx, &fy, nullptr, nullptr) ||
        bitmap.width <= 0)
        return;
    // Whole tiles are drawn and this narrowed clip cuts the last one: 20 pixels of an 8 pixel tile
    // are drawn at x, x + 8 and x + 16, and the third shows 4 columns.
    const GdsRect bounds{int16_t(std::max<int32_t>(clip.left, x)), clip.top,
                         int16_t(std::min<int32_t>(clip.right, x + length - 1)), clip.bottom};
    for (int32_t at = x; at < x + length; at += bitmap.width)
        DrawFrameAt(frame, at, y, bounds);
}

void DrawText(const GdsRect& clip, _CTRL* c, uint8_t format, int32_t dx, int32_t dy) {
    TextFormat = format;
    DrawControlText(&clip, c, dx, dy);
}

// Draws the full-width track, the bar over it and then the number. The bar follows the counting
// value rather than the final one, so its length changes along with the number. When the colour
// slot has no frames, the number appears alone.
void ScoreBarDraw(_CTRL* c, int32_t, int32_t, const GdsRect& clip) {
    const ScoreRow& row = ScoreRows[uint32_t(RowOf(c)) % kScoreRowCount];
    if (!row.active)
        return;
    const uint32_t column = uint32_t(CellOf(c) - 2) % 3;
    const uint32_t k = ScoreColourSlot(ScoreEntries[row.entry % kScoreEntryCount]);
    uint8_t bar = 0, track = 0;
    if (ScoreColourFrames(k, gScore.grpFrames, bar, track)) {
        const int32_t width = c->right - c->left + 1;
        const uint32_t shown = ShownScoreValue(row.values[column]);
        DrawTiles(track, c->left, c->top, width, clip);
        DrawTiles(bar, c->left, c->top, ScoreBarLength(shown, ScoreColumnMax[column], width), clip);
    }
    DrawText(clip, c, kTextCentre | kTextNoVertical, 0, 2);
}

void ScoreTotalDraw(_CTRL* c, int32_t, int32_t, const GdsRect& clip) {
    BlitAt(gScore.box, c->left, c->top, clip, 0);
    DrawText(clip, c, kTextCentre | kTextNoVertical, 4, 4);
}

void ScoreNameDraw(_CTRL* c, int32_t, int32_t, const GdsRect& clip) {
    const ScoreRow& row = ScoreRows[uint32_t(RowOf(c)) % kScoreRowCount];
    if (!row.active)
        return;
    const ScoreEntry& entry = ScoreEntries[row.entry % kScoreEntryCount];
    // Races 0 to 2 use frames 3 to 5; a higher race number is drawn as race 2.
    const uint8_t icon = uint8_t(kRaceIconFirst + std::min<uint8_t>(entry.race, 2));
    DrawFrameAt(icon, c->left + kIconX, c->top + kIconY, clip);
    FrameIcon(icon, c->left + kIconX, c->top + kIconY, ScoreColourSlot(entry), clip);
    DrawText(clip, c, kTextLeft | kTextNoVertical, kNameX, 2);
    if (entry.groupName[0]) {
        // The group name goes in the small font below the player's name, with the control
        // characters below 32 left out.
        char group[sizeof entry.groupName] = {};
        uint32_t n = 0;
        for (uint32_t i = 0; i < sizeof entry.groupName && entry.groupName[i]; ++i)
            if (uint8_t(entry.groupName[i]) >= 32)
                group[n++] = entry.groupName[i];
        FontSelect(FontSmall);
        FontSetColours(6);
        TextFormat = kTextLeft | kTextNoVertical;
        // A left-aligned text begins at the clip's left edge.
        TextClip = {int16_t(std::max<int32_t>(clip.left, c->left + kNameX)), clip.top, clip.right,
                    clip.bottom};
        FontDrawText(group, c->left + kNameX, c->top + 18);
        FontSelect(nullptr);
    }
}

// The inset refuses to be shown for an inactive row.
uint32_t ScoreRowInsetProc(_CTRL* c, _EVENT* event) {
    // The end of the opening slide sends kMsgShow to the controls it had hidden. Answering 0 keeps
    // the inset of an unused row from coming back after BuildRow has hidden it.
    if (event->type == uint16_t(EventType::UserMessage) && event->code == kMsgShow &&
        !ScoreRows[uint32_t(RowOf(c)) % kScoreRowCount].active)
        return 0;
    return ImageCtrlProc(c, event);
}

// Sixteen characters hold the largest 32-bit value, ten digits and the closing zero. The buffers
// keep their addresses, so a redraw is enough to show new numbers.
void SetCellTexts() {
    for (uint32_t r = 0; r < kScoreRowCount; ++r)
        for (uint32_t v = 0; v < kScoreValues; ++v)
            std::snprintf(gScore.cells[r][v].data(), gScore.cells[r][v].size(), "%u",
                          ShownScoreValue(ScoreRows[r].values[v]));
}

// Puts a shared picture on a control. A picture the control owned is freed first, while a borrowed
// one is left alone because several rows use the same bits. The flag records that the control must
// not free them.
void Borrow(_CTRL* c, const _GDSBITMAP& picture) {
    if (c->picture.bits && !(c->flags & kCtrlBorrowedPicture))
        KMEM_FREE(c->picture.bits);
    c->picture = picture;
    c->flags |= kCtrlBorrowedPicture;
}

// Binds row r's six controls to the row and shows them, or hides them.
void BuildRow(_CTRL* dialog, uint32_t r, bool shown) {
    for (int32_t cell = 0; cell < 6; ++cell) {
        _CTRL* c = DlgFindControl(dialog, int16_t(kScoreFirstRowId + 6 * int32_t(r) + cell));
        if (!c)
            continue;
        if (!shown || !ScoreRows[r].active) {
            CtrlHide(c);
            continue;
        }
        // Cell 0 is the inset, 1 the name, 2 to 4 the value columns and 5 the total.
        switch (cell) {
            case 0:
                Borrow(c, gScore.inset);
                break;
            case 1: {
                const ScoreRow& row = ScoreRows[r];
                c->text = ScoreEntries[row.entry % kScoreEntryCount].name;
                c->draw = ScoreNameDraw;
                // Highlights the local player's own row. The flag is also cleared for the others,
                // because sorting may put a different entry in this row on the next page.
                c->flags =
                    row.entry == uint32_t(LocalPlayerId) ? c->flags | kHighlighted : c->flags & ~kHighlighted;
                break;
            }
            case 5:
                // The total is the fourth value, index 3, though it stands in cell 5; cells 2 to 4
                // use indexes 0 to 2.
                c->text = gScore.cells[r][3].data();
                c->draw = ScoreTotalDraw;
                break;
            default:
                c->text = gScore.cells[r][uint32_t(cell - 2)].data();
                c->draw = ScoreBarDraw;
                break;
        }
        if (!(c->flags & kCtrlVisible))
            CtrlShow(c);
        CtrlMarkRedraw(c);
    }
}

void BuildRows(_CTRL* dialog) {
    // With three entries rows 0 to 2 are shown and the rest hidden; a larger count stops at the
    // rows the dialog has.
    const uint32_t shown = std::min(ScoreEntryCount, kScoreRowCount);
    for (uint32_t r = 0; r < kScoreRowCount; ++r)
        BuildRow(dialog, r, r < shown);
}

void TimerTick(_CTRL* dialog, uint16_t) {
    ScoreScreenTick(dialog);
}

void SelectTab(_CTRL* tab) {
    _CTRL* dialog = CtrlDialogOf(tab);
    // Read before the loop clears it: selecting the shown tab again must not refill the page,
    // which would restart the count-up.
    const bool wasSelected = tab->button.checked == 1;
    for (int16_t id = kScoreFirstTabId; id < kScoreFirstTabId + int16_t(kScorePages); ++id)
        if (_CTRL* other = DlgFindControl(dialog, id)) {
            other->button.checked = 0;
            CtrlMarkRedraw(other);
        }
    tab->button.checked = 1;
    if (!wasSelected)
        ScoreShowPage(dialog, uint32_t(tab->id - kScoreFirstTabId));
}

// A selected tab is drawn without its picture; an unselected one over it.
void ScoreTabDraw(_CTRL* c, int32_t, int32_t, const GdsRect& clip) {
    if (c->button.checked != 1)
        BlitAt(gScore.tab, c->left, c->top, clip, 0);
    // The hover bit is set just for drawing the selected tab's text and then put back, so the
    // control's real state is kept.
    const uint32_t flags = c->flags;
    if (c->button.checked == 1)
        c->flags |= kCtrlHover;
    DrawText(clip, c, kTextCentre | kTextVCentre, 0, 0);
    c->flags = flags;
}

uint32_t ScoreTabProc(_CTRL* tab, _EVENT* event) {
    if (event->type == uint16_t(EventType::UserMessage)) {
        if (event->code == kMsgOpened)
            tab->draw = ScoreTabDraw;
        if (event->code == kMsgClick || (event->code == kMsgSetValue && event->param)) {
            SelectTab(tab);
            return 1;
        }
        // The overall page is the first one shown.
        if (event->code == kMsgShow && tab->id == kScoreFirstTabId) {
            const uint32_t taken = OptionButtonProc(tab, event);
            SelectTab(tab);
            return taken;
        }
    }
    return OptionButtonProc(tab, event);
}

uint32_t ScoreSaveReplayProc(_CTRL* button, _EVENT* event) {
    if (event->type == uint16_t(EventType::UserMessage) && event->code == kMsgOpened) {
        const uint32_t taken = ButtonProc(button, event);
        CtrlSetEnabled(ScoreSaveReplayAllowed(), button);
        return taken;
    }
    if (event->type == uint16_t(EventType::UserMessage) && event->code == kMsgClick) {
        const int32_t kept = ReplayNameDialog(gScore.victory, LocalRace());
        // The closed dialog leaves its place to be drawn again.
        _CTRL* screen = CtrlDialogOf(button);
        CtrlMarkRedraw(screen);
        for (_CTRL* c = screen->dialog.children; c; c = c->next)
            if (c->flags & kCtrlVisible)
                CtrlMarkRedraw(c);
        // A kept replay relabels and disables the button, so it cannot be saved again from here; a
        // result of 0 leaves the button usable.
        if (kept) {
            button->text = const_cast<char*>(GlueString(kReplaySaved));
            CtrlDisable(button);
            CtrlMarkRedraw(button);
        }
        return 1;
    }
    return ButtonProc(button, event);
}

// A playback's title outranks the result. A result above 4 picks no string, and the title keeps
// the text it had.
void SetTitle(_CTRL* dialog) {
    uint32_t string = 0;
    if (LastMatchWasReplay)
        string = kReplayTitle;
    else if (gScore.localResult == 1)
        string = 18;
    else if (gScore.localResult == 2)
        string = 17;
    else if (gScore.localResult == 0 || gScore.localResult == 3)
        string = 19;
    else if (gScore.localResult == 4)
        string = 20;
    _CTRL* title = DlgFindControl(dialog, kScoreTitleId);
    if (string && title) {
        GluSetItemText(dialog, kScoreTitleId, GlueString(string));
        title->flags |= kHighlighted;
    }
    if (_CTRL* heading = DlgFindControl(dialog, 8))
        heading->flags |= kHighlighted;
}

void ShowTime(_CTRL* dialog) {
    // Copied at once, because the string it comes from is a temporary that ends with this
    // statement.
    KStrCopy(gScore.timeText,
             ScoreTimeText(ScoreGameSeconds(LastMatchWasReplay, FrameCount, GameSpeed, ElapsedGameSeconds()))
                 .c_str(),
             sizeof gScore.timeText);
    const char* format = GlueString(kTimeFormat);
    // The string comes from a data file and serves as a printf format, so it must hold "%s" and no
    // other percent sign; otherwise the time is shown by itself.
    if (format && std::strstr(format, "%s") && std::count(format, format + std::strlen(format), '%') == 1)
        std::snprintf(gScore.timeLine, sizeof gScore.timeLine, format, gScore.timeText);
    else
        KStrCopy(gScore.timeLine, gScore.timeText, sizeof gScore.timeLine);
    GluSetItemText(dialog, kScoreTimeId, gScore.timeLine);
}

void ScoreScreenInit(_CTRL* dialog) {
    SetTitle(dialog);
    if (_CTRL* background = DlgFindControl(dialog, kScoreBackgroundId)) {
        const std::string name = std::string(ScoreFolder(gScore.variant)) + "pMain.pcx";
        if (background->picture.bits && !(background->flags & kCtrlBorrowedPicture))
            KMEM_FREE(background->picture.bits);
        // The picture loaded next belongs to this control alone, so the borrowed mark has to go.
        background->flags &= ~kCtrlBorrowedPicture;
        LoadPictureBitmap(name.c_str(), &background->picture, nullptr);
    }
    ShowTime(dialog);
    if (_CTRL* first = DlgFindControl(dialog, kScoreFirstTabId))
        SelectTab(first);
}

const CtrlProc* Handlers() {
    // Built on the first call and kept. The index is the control id less 1, and ids given no
    // handler stay null.
    static const std::array<CtrlProc, kControlCount> handlers = [] {
        std::array<CtrlProc, kControlCount> h{};
        for (int16_t id = kScoreFirstTabId; id < kScoreFirstTabId + int16_t(kScorePages); ++id)
            h[size_t(id - 1)] = ScoreTabProc;
        h[kScoreContinueId - 1] = DlgCloseButtonProc;
        for (uint32_t r = 0; r < kScoreRowCount; ++r) {
            h[kScoreFirstRowId - 1 + 6 * r] = ScoreRowInsetProc;
            for (uint32_t cell = 1; cell < 6; ++cell)
                h[kScoreFirstRowId - 1 + 6 * r + cell] = PassiveCtrlProc;
        }
        h[kScoreSaveReplayId - 1] = ScoreSaveReplayProc;
        return h;
    }();
    return handlers.data();
}

void LoadShared(const char* name, _GDSBITMAP& picture) {
    LoadPictureBitmap((std::string(ScoreFolder(gScore.variant)) + name).c_str(), &picture, nullptr);
}

void FreeShared(_GDSBITMAP& picture) {
    if (picture.bits)
        KMEM_FREE(picture.bits);
    picture = {};
}

// After Continue: the campaign goes on, a melee returns to the main menu and
// a multiplayer game to its provider's screen. Any other end records the
// campaign's progress past the mission.
void ActOnEnd(int32_t result) {
    // Set first, so that the main menu follows unless a call below chooses another screen.
    GlueScreenId = kGlueMainMenu;
    if (result == kScoreContinueId) {
        if (MultiplayerGame)
            GluScreenForProvider(NetProviderId);
        else
            CampaignAfterMatch(gScore.victory);
        return;
    }
    if (!MultiplayerGame && CurrentMission != 0 && !CustomGameMark)
        if (const CampaignStep* step = CurrentCampaignStepLookup(); step && step->mission)
            RecordCampaignProgress(step + 1);
}

} // namespace

uint32_t ScoreVariant(bool replay, uint8_t race, bool victory) {
    if (replay)
        return 1;
    // Race 2 with a win gives 5, the last variant; race 7 is taken as 0, so with a loss it gives
    // 0.
    return uint32_t(race <= 2 ? race : 0) * 2 + (victory ? 1 : 0);
}

const char* ScoreFolder(uint32_t variant) {
    return kFolders[variant < kScoreVariantCount ? variant : 1];
}

uint32_t ScoreColourSlot(const ScoreEntry& entry) {
    // A player's bars and frame are in the colours its units had.
    return entry.group < kScoreRowCount ? PlayerColourSlotOf(entry.group) : entry.group;
}

// Slot 8 uses frames 54 and 57 and needs a file of at least 58; slot 9 would need 64. The test
// runs in 64 bits so that a huge k cannot wrap round to a small frame number. On false the outputs
// are left untouched.
bool ScoreColourFrames(uint32_t k, uint32_t frameCount, uint8_t& bar, uint8_t& track) {
    // Frame numbers are bytes: a k past 41 could not name its frames at all.
    if (uint64_t(6) * k + 9 >= std::min<uint32_t>(frameCount, 256))
        return false;
    bar = uint8_t(6 * k + 6);
    track = uint8_t(6 * k + 9);
    return true;
}

uint32_t ScoreGameSeconds(bool replay, uint32_t frames, uint32_t speed, uint32_t elapsedSeconds) {
    if (!replay)
        return elapsedSeconds;
    // A playback runs at any speed: its game time comes from its frames.
    const uint64_t ms =
        uint64_t(frames) * kBaseFrameTimes[std::min<uint32_t>(speed, kBaseFrameTimes.size() - 1)];
    // At, say, 40 ms a frame, 1500 frames make 60000 ms, thus 60 seconds. The product is 64 bits
    // wide because it can pass the 32-bit range, and the result is held to the largest 32-bit
    // number.
    return uint32_t(std::min<uint64_t>(ms / 1000, UINT32_MAX));
}

// 3725 seconds give "1:02:05" and 125 give "02:05".
std::string ScoreTimeText(uint32_t seconds) {
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
    else
        std::snprintf(text, sizeof text, "%02u:%02u", seconds / 60, seconds % 60);
    return text;
}

bool ScoreSaveReplayAllowed() {
    return LastMatchRecordedReplay && !LastMatchWasReplay && CurrentMission == 0;
}

// A set loaded earlier is freed first. The variant is stored before LoadShared runs, because that
// takes its folder from gScore.
void LoadScoreVariant(uint32_t variant) {
    FreeScoreVariant();
    gScore.variant = variant;
    const std::string folder = ScoreFolder(variant);
    gScore.grp = LoadGameFile((folder + "iScore.grp").c_str(), nullptr, &gScore.grpSize);
    _GRPHEAD head{};
    // An unreadable header counts as no frames, and ScoreColourFrames then refuses every slot.
    gScore.grpFrames = GrpReadHeader(gScore.grp, gScore.grpSize, head) ? head.frameCount : 0;
    _GDSBITMAP colours{};
    LoadPictureBitmap((folder + "tminimap.pcx").c_str(), &colours, nullptr);
    const uint32_t pixels = uint32_t(std::max(0, colours.width * colours.height));
    // The copy below takes twelve bytes, so a smaller picture has to stop the program first.
    if (pixels < kColourCount)
        FatalError("%stminimap.pcx: too small", folder.c_str());
    std::memcpy(gScore.colours.data(), colours.bits, kColourCount);
    FreeShared(colours);
    LoadShared("untab.pcx", gScore.tab);
    LoadShared("pInset.pcx", gScore.inset);
    LoadShared("scorebox.pcx", gScore.box);
}

// The row insets point at gScore.inset, so this must wait until the dialog has closed. The
// pointers are cleared, so a second call frees nothing.
void FreeScoreVariant() {
    if (gScore.grp)
        KMEM_FREE(gScore.grp);
    gScore.grp = nullptr;
    gScore.grpSize = gScore.grpFrames = 0;
    FreeShared(gScore.tab);
    FreeShared(gScore.inset);
    FreeShared(gScore.box);
}

uint32_t ScoreGrpFrameCount() {
    return gScore.grpFrames;
}

uint32_t ScorePageShown() {
    return gScore.page;
}

bool ScoreVictoryShown() {
    return gScore.victory;
}

// The old timer is stopped first and a new one starts once the rows are filled, sorted and bound
// to their controls. Sorting has to come before SetCellTexts and BuildRows, since both go by a
// row's final place.
void ScoreShowPage(_CTRL* dialog, uint32_t page) {
    gScore.page = page % kScorePages;
    ScoreColumnMax = {};
    ScoreRows = {};
    DlgKillTimer(kScoreCountTimer, dialog);
    for (uint32_t c = 0; c < 3; ++c)
        GluSetItemText(dialog, int16_t(kScoreColumnTitleId + c), GlueString(kColumnTitles[gScore.page] + c));
    FillScoreRows(gScore.page);
    SortScoreRows(gScore.results, gScore.localResult);
    SetCellTexts();
    BuildRows(dialog);
    DlgSetTimer(kScoreCountTimer, dialog, kCountTickMs, TimerTick);
    // Added in 64 bits, because three 32-bit maxima could wrap to 0 and silence the sound. A page
    // of zeros starts no counting sound.
    if (uint64_t(ScoreColumnMax[0]) + ScoreColumnMax[1] + ScoreColumnMax[2] >= 1)
        PlaySound(kCountSound);
}

// The texts are refreshed before the timer stops, so the final numbers are shown. The inset and
// the name do not change while counting, so cells 2 to 5 alone are redrawn.
bool ScoreScreenTick(_CTRL* dialog) {
    const bool done = ScoreCountTick();
    SetCellTexts();
    for (uint32_t r = 0; r < kScoreRowCount; ++r)
        for (int32_t cell = 2; cell < 6; ++cell)
            if (_CTRL* c = DlgFindControl(dialog, int16_t(kScoreFirstRowId + 6 * int32_t(r) + cell));
                c && (c->flags & kCtrlVisible))
                CtrlMarkRedraw(c);
    if (done) {
        DlgKillTimer(kScoreCountTimer, dialog);
        PlaySound(kCountDoneSound);
    }
    return done;
}

uint32_t ScoreScreenProc(_CTRL* dialog, _EVENT* event) {
    if (event->type != uint16_t(EventType::UserMessage))
        return DlgDialogProc(dialog, event);
    switch (event->code) {
        case kMsgOpen:
            GluSetupControlSlide(uint32_t(std::size(kSlides)), kSlides, dialog, kSlideDelayMs);
            GluPrepareDialog(Handlers(), dialog, kControlCount);
            return DlgDialogProc(dialog, event);
        case kMsgOpened:
            ScoreScreenInit(dialog);
            GluActivateScreen(dialog);
            return DlgDialogProc(dialog, event);
        case kMsgDestroy:
            DlgKillTimer(kScoreCountTimer, dialog);
            // The screen stays a second before its pictures go.
            host::Sleep(kCloseWaitMs);
            GluReleaseDialog(dialog);
            // Cleared at the end, after the title, the time and the save button have made use of
            // it.
            LastMatchWasReplay = false;
            return DlgDialogProc(dialog, event);
        case kMsgClick:
            DlgKillTimer(kScoreCountTimer, dialog);
            // The click does not close the dialog at once: GluSlideOutTick closes it when the
            // background has left the screen.
            return GluStartControlSlide(dialog);
        default:
            return DlgDialogProc(dialog, event);
    }
}

// The lines depend on each other in this order: the variant needs the victory flag, and that needs
// the result.
void PrepareScoreScreen() {
    gScore.localResult = ComputeGameResults(gScore.results);
    gScore.victory = gScore.localResult == 1;
    gScore.variant = ScoreVariant(LastMatchWasReplay, LocalRace(), gScore.victory);
}

void RunScoreScreen() {
    PrepareScoreScreen();
    // GluPrepareDialog takes the palette set from GlueScreenId, so the id must name this variant's
    // screen before the dialog opens: variant 3 is screen 17, whose set is 10.
    GlueScreenId = kGlueScoreFirst + gScore.variant;
    if (const auto play = SoundHooksInUse().playMusicTrack)
        play(kMusicTracks[gScore.variant]);
    LoadScoreVariant(gScore.variant);
    _CTRL* dialog = GluLoadScreenDialog(kDialogFile);
    SetCursorKind(kCursorArrow);
    const int32_t result = DlgRunModal(dialog, ScoreScreenProc);
    // The next screen must be chosen before GluLeaveScreen, which compares that screen's palette
    // set with the current one to decide whether to fade out.
    ActOnEnd(result);
    GluLeaveScreen();
    if (const auto fade = SoundHooksInUse().stopMusicWithFade)
        fade();
    FreeScoreVariant();
    ScoresReady = false;
}
