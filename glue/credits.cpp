// The text-page player.
#include "glue/credits.h"

#include "glue/glues.h"
#include "glue/uiSingle.h"
#include "host/HostThread.h"
#include "kavel/core/KMem.h"
#include "kavel/core/KStr.h"
#include "objects/SoundHooks.h"
#include "shell/appexi.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/redraw.h"
#include "shell/dlg/timer.h"
#include "shell/gamedata.h"
#include "shell/gds/font.h"
#include "shell/gds/palette.h"
#include "shell/gds/picture.h"
#include "shell/init.h"
#include "shell/modeloop.h"
#include "shell/options.h"
#include "shell/window.h"
#include "state/MatchShared.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kCreditsDialog = "rez\\credits.bin";
constexpr uint32_t kStartDisplayTimeMs = 5000;
constexpr uint32_t kStartFadeSpeed = 1;
constexpr uint32_t kTickMs = 100;
constexpr uint16_t kTickTimer = 1;
constexpr uint32_t kMaxFadeSteps = 10;
constexpr uint8_t kKeyEnter = 13, kKeySpace = 32, kKeyEscape = 27, kKeyBackspace = 8;
constexpr uint32_t kNoIntroCheat = 0x20000000;
// The table entry of mission 63 is "EstR09bx"; kFinaleText is the page file shown for the same
// mission by MissionFinaleText.
constexpr uint16_t kFinaleMission = 63;
constexpr uint32_t kCreditsMusic = 5, kEpilogueMusic = 9;

// The page files of the campaign missions 1..64.
constexpr const char* kMissionTexts[64] = {
    "EstO0t",  "EstO01",  "EstO02",  "EstO03",   "EstO04",   "EstO05",  "EstO06",   "EstO08",
    "EstO09",  "EstO11",  "EstO12",  "EstR01",   "EstR02",   "EstR03",  "EstR04",   "EstR05",
    "EstR06",  "EstR07",  "EstR08",  "EstR09",   "EstR10",   "EstE01",  "EstE02",   "EstE03",
    "EstE04",  "EstE05",  "EstE06",  "EstE07",   "EstE08",   "EstE09",  "EstE10",   "EstE01x",
    "EstE02x", "EstE03x", "EstE04x", "EstE05x",  "EstE06x",  "EstE07x", "EstE08x",  "EstO01x",
    "EstO02x", "EstO03x", "EstO04x", "EstO05ax", "EstO05bx", "EstO06x", "EstO07x",  "EstO08x",
    "EstR01x", "EstR02x", "EstR03x", "EstR04x",  "EstR04x",  "EstR04x", "EstR04x",  "EstR04x",
    "EstR04x", "EstR05x", "EstR06x", "EstR07x",  "EstR08x",  "EstR09x", "EstR09bx", "EstR10x",
};
constexpr const char* kFinaleText = "FinR09bx";

// State of one text file being played. StartCreditsText replaces it as a whole, CreditsNextPage
// advances it page by page, and StopCreditsText resets everything except the aborted flag.
struct Player {
    std::string text;
    // This and the end pointer point into the text member, so that string must not change while
    // pages are being read.
    const char* at = nullptr;
    const char* end = nullptr;
    // Positions count from 1 and equal the ids of the dialog's text controls, so the matching
    // string is at index position - 1.
    int16_t position = 0; // 0: none chosen yet
    // The controls hold bare pointers into these strings, so the strings must outlive the
    // controls' use of them; CreditsProc clears the pointers when the dialog is destroyed.
    std::string positionTexts[kCreditsPositions];
    uint32_t displayTimeMs = kStartDisplayTimeMs;
    uint32_t fadeSpeed = kStartFadeSpeed;
    uint32_t deadline = 0;
    // Set by LoadBackground and used up by ApplyPage, so that only a page with a new picture
    // fades.
    bool backgroundChanged = false;
    bool aborted = false;
    PALETTEENTRY background[kPaletteSize] = {};
};
Player gPlayer;

bool IsBlank(const std::string& run) {
    return std::all_of(run.begin(), run.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0x1A; });
}

// The tag's word, upper-cased, and its argument after the space.
bool TagIs(const std::string& tag, const char* word) {
    // Compares only the beginning of the tag, so a caller that wants an exact tag must check the
    // length as well.
    const uint32_t n = KStrLen(word);
    return tag.size() >= n && KStrCompareNoCaseN(tag.c_str(), word, n) == 0;
}

// For FADESPEED with the argument 5, the word part is 12 characters and the whole tag 14, so
// substr(12, 1) gives "5". The tag must be longer than wordLength, or the unsigned length wraps.
std::string TagArgument(const std::string& tag, uint32_t wordLength) {
    return tag.substr(wordLength, tag.size() - wordLength - 1); // without the closing '>'
}

// An argument that is not a number gives 0, which HandleTag treats as no change.
uint32_t TagNumber(const std::string& tag, uint32_t wordLength) {
    return uint32_t(std::strtoul(TagArgument(tag, wordLength).c_str(), nullptr, 10));
}

void ShowPositionText(_CTRL* dialog, const std::string& run) {
    if (gPlayer.position == 0)
        return; // no position chosen yet: the text is not shown
    _CTRL* control = DlgFindControl(dialog, gPlayer.position);
    std::string& text = gPlayer.positionTexts[gPlayer.position - 1];
    // Another text for the same position replaces the earlier one. The assignment may move the
    // string's buffer, which is why the control gets its pointer anew below.
    text = run;
    if (!control)
        return;
    CtrlHide(control);
    control->text = text.data();
    CtrlShow(control);
    CtrlMarkRedraw(control);
}

// Leaving a position hides its control, so at most one position shows its text at a time. The
// newly chosen one stays hidden until ShowPositionText gives it a text.
void ChoosePosition(_CTRL* dialog, int16_t id) {
    if (gPlayer.position != 0)
        if (_CTRL* previous = DlgFindControl(dialog, gPlayer.position))
            CtrlHide(previous);
    gPlayer.position = id;
}

void LoadBackground(_CTRL* dialog, const std::string& name) {
    // The palette goes into gPlayer.background and is not used until ApplyPage has faded the
    // screen out.
    _GDSBITMAP picture = {};
    LoadPictureBitmap(name.c_str(), &picture, gPlayer.background);
    // The previous pixels are freed only if the dialog owns them; borrowed ones belong to someone
    // else.
    if (dialog->picture.bits && !(dialog->flags & kCtrlBorrowedPicture))
        KMEM_FREE(dialog->picture.bits);
    dialog->picture = picture;
    // The dialog owns the new pixels. With the flag left set, the next background would not free
    // them.
    dialog->flags &= ~kCtrlBorrowedPicture;
    gPlayer.backgroundChanged = true;
}

void LoadFontColours(const std::string& name) {
    _GDSBITMAP picture = {};
    LoadPictureBitmap(name.c_str(), &picture, nullptr);
    // Worked out before the pixels are freed, so that the size can still be tested afterwards. A
    // larger picture is accepted, and only its first kTextColourSets * kTextColourSetSize bytes
    // are used.
    const uint32_t size = uint32_t(picture.width) * picture.height;
    if (size >= kTextColourSets * kTextColourSetSize)
        SetTextColours(picture.bits, kTextColourSets * kTextColourSetSize);
    KMEM_FREE(picture.bits);
    if (size < kTextColourSets * kTextColourSetSize)
        FatalError("%s: the picture is too small for a text colour table", name.c_str());
}

// Caps the speed for the fades: a FADESPEED of 25 gives 10 steps. The stored value itself stays
// uncapped.
uint32_t FadeSteps() {
    return std::min(gPlayer.fadeSpeed, kMaxFadeSteps);
}

// Marks the whole page for drawing. While the screen is faded out a refresh
// draws nothing and drops what was marked, but the marks stay on the
// controls, and a control already marked is not marked again: they are
// cleared first, or the page would stay black after the fade-in.
void MarkWholePage(_CTRL* dialog) {
    dialog->flags &= ~kCtrlRedraw;
    for (_CTRL* c = dialog->dialog.children; c; c = c->next)
        c->flags &= ~kCtrlRedraw;
    CtrlMarkRedraw(dialog);
}

void ApplyPage(_CTRL* dialog) {
    // A page that keeps its background does not fade; ShowPositionText has already marked its text
    // for drawing.
    if (!gPlayer.backgroundChanged)
        return;
    PaletteFadeOut(int32_t(FadeSteps()));
    // Changed while the screen is black, so that the old picture is not seen in the new colours.
    PaletteSetEntries(gPlayer.background, kPaletteSize, 0);
    // Marked once the screen is black: the fade-in draws the page as it begins.
    MarkWholePage(dialog);
    PaletteFadeIn(int32_t(FadeSteps()));
    gPlayer.backgroundChanged = false;
}

// Handles a tag; true for the end of a page.
bool HandleTag(_CTRL* dialog, const std::string& tag) {
    static constexpr const char* kPositions[kCreditsPositions] = {"</SCREENLEFT>",   "</SCREENRIGHT>",
                                                                  "</SCREENTOP>",    "</SCREENBOTTOM>",
                                                                  "</SCREENCENTER>", "</SCREENLOWERLEFT>"};
    // The length test makes the prefix comparison exact. Index i stands for control i + 1, so
    // SCREENTOP, third in the table, chooses control 3.
    for (uint32_t i = 0; i < kCreditsPositions; ++i)
        if (tag.size() == KStrLen(kPositions[i]) && TagIs(tag, kPositions[i])) {
            ChoosePosition(dialog, int16_t(i + 1));
            return false;
        }
    if (tag.size() == 7 && TagIs(tag, "</PAGE>"))
        return true;
    // The length tests leave room for at least one argument character: the BACKGROUND word part is
    // 13 characters, so with the closing bracket the shortest accepted tag has 15. Unknown or
    // shorter tags are skipped without an error.
    if (tag.size() > 14 && TagIs(tag, "</BACKGROUND "))
        LoadBackground(dialog, TagArgument(tag, 13));
    else if (tag.size() >= 14 && TagIs(tag, "</FONTCOLOR "))
        LoadFontColours(TagArgument(tag, 12));
    else if (tag.size() >= 14 && TagIs(tag, "</FADESPEED ")) {
        // Zero keeps the current speed. A new one holds for the following pages too, until another
        // tag changes it.
        if (const uint32_t speed = TagNumber(tag, 12))
            gPlayer.fadeSpeed = speed;
    } else if (tag.size() > 15 && TagIs(tag, "</DISPLAYTIME ")) {
        // The deadline is set when the PAGE tag is reached, so a time given inside a page already
        // counts for that page.
        if (const uint32_t time = TagNumber(tag, 14))
            gPlayer.displayTimeMs = time;
    }
    return false;
}

void CreditsTick(_CTRL* dialog, uint16_t) {
    if (AppMode == kAppModeQuit) {
        // Marked as aborted so that RunCredits does not start its second file while the program is
        // quitting.
        gPlayer.aborted = true;
        DlgClose(dialog);
        return;
    }
    // The deadline keeps running meanwhile; if it has passed, the page turns on the first tick
    // after the key is released.
    if (KeyStates[kKeyBackspace])
        return; // held down: the page stays
    // The signed difference stays right when the tick count wraps. A page shown at 0xFFFFF000 for
    // 5000 ms has the deadline 0x388; at 0xFFFFF100 the difference is still negative, where a
    // plain comparison would turn the page at once.
    if (int32_t(host::GetTickCount() - gPlayer.deadline) >= 0)
        CreditsNextPage(dialog);
}

uint32_t CreditsProc(_CTRL* dialog, _EVENT* event) {
    switch (EventType(event->type)) {
        case EventType::KeyDown:
            if (event->key == kKeyEnter || event->key == kKeySpace) {
                CreditsNextPage(dialog);
                return 1;
            }
            if (event->key == kKeyEscape) {
                gPlayer.aborted = true;
                DlgClose(dialog);
                return 1;
            }
            break;
        case EventType::LeftDown:
        case EventType::RightDown:
            CreditsNextPage(dialog);
            return 1;
        case EventType::UserMessage:
            if (event->code == kMsgOpened) {
                // The default handling comes first, then the timer, then the first page.
                // StartCreditsText only prepares the text, so nothing is read from it before this
                // point.
                const uint32_t taken = DlgDialogProc(dialog, event);
                DlgSetTimer(kTickTimer, dialog, kTickMs, CreditsTick);
                CreditsNextPage(dialog);
                return taken;
            }
            if (event->code == kMsgDestroy) {
                DlgKillTimer(kTickTimer, dialog);
                // The texts belong to gPlayer, which StopCreditsText resets after the dialog; no
                // control may keep a pointer into them. The message then still goes on to
                // DlgDialogProc.
                for (int16_t id = 1; id <= int16_t(kCreditsPositions); ++id)
                    if (_CTRL* c = DlgFindControl(dialog, id))
                        c->text = nullptr;
                // To black, marked as faded so that the next screen fades in.
                if (!PaletteFadedOut) {
                    PaletteFadeOut(int32_t(FadeSteps()));
                    RefreshScreen();
                }
            }
            break;
        default:
            break;
    }
    return DlgDialogProc(dialog, event);
}

// The music of the credits and the epilogue. With the music option off but
// sound effects on, the pages play their music at half volume for their
// time; the option gets its value back afterwards.
class PagesMusic {
  public:
    // The volume is saved before the body may change it. Each sound hook may be missing and is
    // tested before its call. With music and effects both off, the volume stays 0.
    explicit PagesMusic(uint32_t track) : savedVolume_(MusicVolume) {
        const SoundHooks& sound = SoundHooksInUse();
        if (MusicVolume == 0 && SfxVolume != 0) {
            if (sound.stopMusicWithFade)
                sound.stopMusicWithFade();
            MusicVolume = kPagesMusicVolume;
        }
        if (sound.playMusicTrack)
            sound.playMusicTrack(track);
    }
    // The music is stopped before the volume is put back. As a destructor this runs however the
    // pages ended.
    ~PagesMusic() {
        if (const auto stop = SoundHooksInUse().stopMusicWithFade)
            stop();
        MusicVolume = savedVolume_;
    }
    // A copy would stop the music and restore the volume a second time.
    PagesMusic(const PagesMusic&) = delete;
    PagesMusic& operator=(const PagesMusic&) = delete;

  private:
    static constexpr uint32_t kPagesMusicVolume = 50;
    uint32_t savedVolume_;
};

} // namespace

// Returns the next tag or text run and moves the position past it. A SCREENTOP tag, "Hello" and a
// PAGE tag give a tag, a text, a tag and then the end. A null position gives the end at once.
CreditsToken NextCreditsToken(const char*& at, const char* end) {
    while (at && at < end) {
        // A stray closing bracket ends the text. The position is not moved, so later calls give
        // the end again.
        if (*at == '>')
            return {};
        if (*at == '<') {
            const char* close = at + 1;
            while (close < end && *close != '>' && *close != '<')
                ++close;
            // A tag that is not closed, or that meets another opening bracket first, ends the text
            // in the same way.
            if (close >= end || *close == '<')
                return {};
            CreditsToken tag{CreditsToken::Kind::Tag, std::string(at, close + 1)};
            at = close + 1;
            return tag;
        }
        const char* next = at;
        while (next < end && *next != '<' && *next != '>')
            ++next;
        std::string run(at, next);
        at = next;
        // Blank runs, such as the line breaks between tags, are skipped; otherwise they would
        // replace the text a position already shows.
        if (!IsBlank(run))
            return {CreditsToken::Kind::Text, std::move(run)};
    }
    return {};
}

void StartCreditsText(_CTRL* dialog, const char* text, uint32_t size) {
    gPlayer = Player{};
    // Copied because RunTextPages frees the loaded file right after this call. The two pointers
    // are taken only once the copy is in place.
    gPlayer.text.assign(text, size);
    gPlayer.at = gPlayer.text.data();
    gPlayer.end = gPlayer.at + gPlayer.text.size();
    for (int16_t id = 1; id <= int16_t(kCreditsPositions); ++id)
        if (_CTRL* c = DlgFindControl(dialog, id)) {
            // Clears whatever text the dialog file gave these controls, so that nothing shows
            // before the first page sets it.
            c->text = nullptr;
            CtrlHide(c);
        }
}

// Reads tokens until a PAGE tag completes a page, and returns false when the text ran out and the
// dialog was closed. Keys, clicks and the timer all turn pages through here.
bool CreditsNextPage(_CTRL* dialog) {
    for (;;) {
        CreditsToken token = NextCreditsToken(gPlayer.at, gPlayer.end);
        // Anything after the last PAGE tag gets no display time of its own, because reaching the
        // end closes the dialog.
        if (token.kind == CreditsToken::Kind::End) {
            DlgClose(dialog);
            return false;
        }
        if (token.kind == CreditsToken::Kind::Text) {
            ShowPositionText(dialog, token.text);
            continue;
        }
        if (HandleTag(dialog, token.text)) {
            ApplyPage(dialog);
            // Taken after ApplyPage, so the time spent fading does not shorten the page's display
            // time.
            gPlayer.deadline = host::GetTickCount() + gPlayer.displayTimeMs;
            return true;
        }
    }
}

void StopCreditsText() {
    // Carried over the reset, because RunCredits asks about it after the dialog has gone.
    const bool aborted = gPlayer.aborted;
    gPlayer = Player{};
    gPlayer.aborted = aborted;
}

uint32_t CreditsDisplayTimeMs() {
    return gPlayer.displayTimeMs;
}

// The speed as the tags gave it, without the cap FadeSteps applies.
uint32_t CreditsFadeSpeedSteps() {
    return gPlayer.fadeSpeed;
}

bool CreditsWereAborted() {
    return gPlayer.aborted;
}

void RunTextPages(const char* name) {
    char path[kPathSize] = {};
    std::snprintf(path, sizeof path, "rez\\%s.txt", name);
    uint32_t size = 0;
    void* text = LoadDataFile(path, &size, __FILE__, __LINE__);
    if (!text || size == 0)
        FatalError("%s: the text pages are empty", path);
    _CTRL* dialog = GluLoadScreenDialog(kCreditsDialog);
    StartCreditsText(dialog, static_cast<const char*>(text), size);
    KMEM_FREE(text);
    DlgRunModal(dialog, CreditsProc);
    // Only after the modal run, since until then the controls may point into the player's strings.
    StopCreditsText();
}

void RunCredits() {
    // A named local, so that the track and the changed volume last over both files and not just
    // one statement.
    const PagesMusic music(kCreditsMusic);
    if (ExpansionInstalled) {
        RunTextPages("crdt_exp");
        // Leaving the first file with Escape, or by quitting, skips the second as well.
        if (!CreditsWereAborted())
            RunTextPages("crdt_lst");
    } else {
        RunTextPages("crdt_lst");
    }
}

void RunEpilogue() {
    const PagesMusic music(kEpilogueMusic);
    RunTextPages(ExpansionGame ? "epilogX" : "epilog");
    // The credits follow only if the mode is still the epilogue's after the pages, so quitting
    // during them skips the credits. The aborted flag is not consulted here.
    if (AppMode == kAppModeEpilogue)
        RunTextPages(ExpansionGame ? "crdt_exp" : "crdt_lst");
}

// Missions count from 1: mission 1 is entry 0 and mission 64 entry 63. Others, such as 0 or 65,
// give null, and MissionIntroText then shows nothing.
const char* MissionTextName(uint32_t mission) {
    return mission >= 1 && mission <= 64 ? kMissionTexts[mission - 1] : nullptr;
}

void MissionIntroText() {
    if (MultiplayerGame || (CheatFlags & kNoIntroCheat) || CurrentMission == 0)
        return;
    if (const char* name = MissionTextName(CurrentMission))
        RunTextPages(name);
}

void MissionFinaleText() {
    // The same conditions as for the intro apply, so the cheat that skips the intro also skips the
    // finale.
    if (MultiplayerGame || (CheatFlags & kNoIntroCheat) || CurrentMission != kFinaleMission)
        return;
    RunTextPages(kFinaleText);
}
