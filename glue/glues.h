// The glue screens' framework: the screen table and its palette sets, the
// dispatcher that runs one screen after another while the program is in its
// menus, and what every screen shares: the palette sets' resources, the
// preparation, activation and leaving of a screen with the fades that belong
// to a change of palette set, the control slides, the glue string table and
// the paths relative to the program's folder.
//
// A screen's life: its runner loads its dialog and runs it modally; on the
// set-up message its handler calls GluSetupControlSlide (when it slides) and
// GluPrepareDialog, on the opened message GluActivateScreen; to leave it calls
// GluStartControlSlide, whose end closes the dialog; the runner then sets
// GlueScreenId (and AppMode to leave the menus) and calls GluLeaveScreen.
#pragma once
#include "kavel/graphics/KPalette.h"
#include "shell/cur.h"
#include "shell/dlg/ctrl.h"
#include "shell/dlg/skin.h"
#include "shell/modeloop.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

enum : uint32_t {
    kGlueScreenCount = 25,     // ids with a record: 0..24
    kGlueScreenCloseAll = 25,  // the request to close every menu dialog
    kGluePaletteSetCount = 13, // set 12 (the online service's) has no resources
    kGlueMenuSetCount = 12,    // sets with menu resources
    kGlueEffectRowSize = 16,
    kGlueTextColourRowSize = 192,
    kGlueSlideMax = 20,
    kGluePathSize = 260,
};

// Screen ids the framework and its screens name.
enum : uint32_t {
    kGlueMainMenu = 0,
    kGlueConnection = 2,
    kGlueLobby = 3,
    kGlueService = 4,
    kGlueLogin = 5,
    kGlueCampaign = 6,
    kGlueBriefingOrvani = 7,
    kGlueBriefingKril = 8,
    kGlueBriefingElthari = 9,
    kGlueJoin = 10,
    kGlueCreate = 11,
    kGlueReplays = 12, // the create-game screen listing the replays
    kGlueLoad = 13,
    kGlueScoreFirst = 14,
    kGlueScoreEnd = 17, // the id the dispatcher enters after a match
    kGlueModem = 20,
    kGlueDirect = 21,
    kGlueExpCampaign = 22,
};

// Whether a screen id is one of the three races' briefing rooms.
constexpr bool IsBriefingRoomScreen(uint32_t id) {
    return id == kGlueBriefingOrvani || id == kGlueBriefingKril || id == kGlueBriefingElthari;
}

// Timer ids of a screen dialog, and the message an inward slide's end sends.
enum : uint16_t { kGluTimerSlide = 7, kGluTimerCursor = 24, kGluTimerActivate = 46 };
constexpr uint32_t kMsgSlideDone = 0x405;

struct TGLUESCREEN {
    uint32_t paletteSet;
    const char* folder;
    uint32_t idPlusOne;
};

struct TGLUEPALETTESET {
    const char* folder; // the stem of "\\BackGnd.pcx", "\\tFont.pcx" and the others
    CursorGrpT* cursor; // the set's "arrow.grp", while the menus run
    uint8_t effectColourIndex;
    uint16_t drawValues[3]; // blend levels of pictures, combo boxes and blended dialogs
    uint32_t keep;
};

// One entry of a screen's slide table: a control and the screen edge it
// leaves through and comes back from (0 left, 1 top, 2 right, 3 bottom; any
// other value stands still).
struct GluSlideEntryDef {
    uint16_t id;
    uint16_t direction;
};

extern const TGLUESCREEN GlueScreenTable[kGlueScreenCount];
extern TGLUEPALETTESET GluePaletteSets[kGluePaletteSetCount];
extern int32_t GluCurrentPaletteSet;
// The background picture of the current palette set and its palette; kept
// across screens of one set.
extern _GDSBITMAP GluBackground;
extern PALETTEENTRY GluBackgroundPalette[kPaletteSize];
// The palette the menus show (the picture's own).
extern PALETTEENTRY GluWorkingPalette[kPaletteSize];
extern _CTRL* GluScreenDialog;
extern int32_t GluNestingLevel;

// The palette set of a screen id (that of screen 0 for ids without a record).
uint32_t GluPaletteSetOfScreen(uint32_t screenId);

// Runs the menu screens while AppMode is 4, 6 or 7 (6 and 7 become 4).
void GlueDispatcher();
// Aborts to the main menu from anywhere: the running modal loop closes its
// dialogs on its next pass.
void GluCloseAllScreens();
// The modal loops' idle step while the menus run.
void GluIdleHook();
// Closes the open popup, error dialog and screen dialog; the main menu follows.
void GluCloseOpenDialogs();
// The screen to return to after a multiplayer game, by the network provider's code.
void GluScreenForProvider(uint32_t providerCode);
// Set once the main menu is up (headless runs print a line then).
extern uint32_t MainMenuShownCount;

// The menu resources of every palette set, loaded on dispatcher entry and
// freed on its exit.
void GluLoadMenuResources();
void GluFreeMenuResources();
// Reads a whole dialog resource (the patch archive first); fatal when missing.
void* GluLoadDialog(const char* name, uint32_t* size, const char* sourceFile, int32_t line);
// Reads a dialog resource and relocates it (its pictures through the
// picture loader); fatal when it is missing, empty or damaged.
_CTRL* GluLoadScreenDialog(const char* name);
// Set-up of a screen or popup dialog (user message 10): handlers from a table
// by id - 1, the palette set's background, colours, frame and cursor.
void GluPrepareDialog(const CtrlProc* handlers, _CTRL* dialog, uint32_t handlerCount);
// The screen is shown (user message 0): the cursor, and the fade in when the
// palette set changed.
void GluActivateScreen(_CTRL* dialog);
void GluReleaseDialog(_CTRL* dialog);
// After a runner has chosen the next screen: fades out when that screen has
// another palette set, and clears the slide state.
void GluLeaveScreen();
void GluFadeOut();

void GluSetupControlSlide(uint32_t count, const GluSlideEntryDef* table, _CTRL* dialog, uint32_t delayMs);
// Starts the outward slide; its end releases and closes the dialog. 1.
uint32_t GluStartControlSlide(_CTRL* dialog);
void GluSlideEntry(uint32_t entry, _CTRL* dialog, bool inward);
// The slide ticks (the slide timer's callbacks).
void GluSlideInTick(_CTRL* dialog, uint16_t id);
void GluSlideOutTick(_CTRL* dialog, uint16_t id);
// Whether a slide is running (the slide timer is set).
bool GluSlideRunning();

// Sets a control's text: an edit field copies it (bounded), any other
// control keeps the pointer.
void GluSetItemText(_CTRL* dialogOrControl, int16_t id, const char* text);
// String n of "rez\\gluAll.tbl": null for 0, empty past the table.
const char* GlueString(uint32_t n);
// Frees the glue strings (an exit callback).
void GlueStringFree(uint8_t fatal);
// Whether a glue string used as a format takes exactly the arguments named,
// in order ('n' a number: "%u" or "%d"; 's' a text: "%s"; each with an
// optional zero fill and width); "%%" is a percent sign. Strings 140, 153 and
// 162 are checked so when the table is loaded, and one that does not fit is
// replaced by a format showing its arguments alone.
bool GlueFormatTakes(std::string_view format, std::string_view arguments);
// A checked glue format with its places filled in order: numbers and texts
// alike come as text; a zero fill pads numbers with "0", widths pad on the
// left (at most 16).
std::string FillGlueFormat(std::string_view format, std::initializer_list<std::string_view> arguments);

// The program's folder (the program's path without its file name).
const char* GluProgramFolder();
void GluSetProgramFolder(const char* folder);
// A path made relative to the program's folder; empty when it lies
// elsewhere or the result does not fit. The buffer holds kGluePathSize bytes.
void GluMakeRelativePath(char* out, const char* in);
// A relative path made absolute under the program's folder; empty when it
// does not fit.
void GluMakeAbsolutePath(char* out, const char* in);

// Tests: forget the framework's state (without freeing what it holds).
void ResetGlueFrameworkForTesting();
