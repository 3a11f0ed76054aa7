// The game's own mouse cursor: an animated frame of one of nineteen cursor
// frame files, drawn as screen layer 0 on top of everything with its hot
// spot at the mouse. In a match the kind follows what lies under the mouse
// (console, minimap, map, a unit and whose it is, a map edge that scrolls);
// in the menus the screens choose it. Also the question whether a point lies
// on the opaque part of the console picture.
#pragma once
#include "shell/gds/grp.h"
#include "shell/gds/image.h"

#include <array>
#include <cstdint>

enum : uint32_t {
    kCursorArrow = 0,
    kCursorIllegal = 1,
    kCursorTargetNeutral = 2,
    kCursorTargetEnemy = 3,
    kCursorTargetOwn = 4,
    kCursorTargetNone = 5,
    kCursorMagnifierOwn = 6,
    kCursorMagnifierEnemy = 7,
    kCursorMagnifierNeutral = 8,
    kCursorDrag = 9,
    kCursorBusy = 10,
    kCursorScrollUp = 11,
    kCursorKindCount = 19,
};

constexpr uint32_t kCursorAnimationMs = 100;
// The hot spot is this point of the frame area.
constexpr int32_t kCursorHotSpot = 63;
constexpr uint8_t kCursorNeutralOwner = 11; // the neutral player

// A loaded cursor file with its frames ready for the blitter.
struct CursorGrpT {
    void* file;
    uint32_t size;
    uint16_t frameCount; // bit 15 masked off
    std::array<FrameRef, 256> frames;
};

extern const std::array<const char*, kCursorKindCount> CursorFileNames;
// Kinds by (dy + 1) * 3 + (dx + 1).
extern const std::array<uint16_t, 9> EdgeScrollCursors;

extern CursorGrpT* CursorGrps[kCursorKindCount];
extern uint32_t CursorKind;
extern const CursorGrpT* CursorGrp;
extern uint32_t CursorFrame;
extern uint32_t CursorNextTick;
extern uint8_t CursorLocked;
extern uint32_t EdgeScrollWait;
extern int32_t ConsoleMaskTop;
extern int32_t ConsoleMaskBottom;

// What the cursor asks of the match (map view, minimap, input modes, units);
// every hook may be null (then: no map, nothing under the mouse).
struct CursorGameHooks {
    // The view's left and top edge and their largest values.
    void (*viewPosition)(int32_t* x, int32_t* y, int32_t* maxX, int32_t* maxY);
    // The map view's rectangle (right and bottom exclusive) and the minimap's.
    bool (*mapViewRect)(int32_t rect[4]);
    bool (*minimapRect)(int32_t rect[4]);
    uint16_t (*minimapCursorKind)();
    bool (*dragBoxActive)();
    bool (*placementActive)();
    bool (*orderTargeting)();
    // The selectable unit at a map point: its owner, or -1 when none.
    int32_t (*ownerOfUnitAt)(int32_t mapX, int32_t mapY);
    // Whether the local player counts `owner` as an enemy (alliance table and replay state).
    bool (*isEnemyOwner)(uint8_t owner);
};
// The table in use, and the setter that puts a whole one in and returns the
// one it replaced (tests: KScopedHooks).
const CursorGameHooks& ShellCursorHooksInUse();
CursorGameHooks SetShellCursorHooks(const CursorGameHooks& hooks);

// Loads a cursor frame file by its full name (fatal when missing or
// damaged), and frees one. A freed file that is the cursor in use gives way
// to the file of the current kind.
CursorGrpT* LoadCursorGrpFile(const char* path);
void FreeCursorGrpFile(CursorGrpT* grp);

// Loads the nineteen files ("cursor\\<name>", damaged ones are fatal),
// registers FreeCursors, installs the hidden cursor layer.
void LoadCursors();
// Exit callback: hides the layer and frees the files.
void FreeCursors(uint8_t fatal);
void SetCursorKind(uint32_t kind);
// The per-frame update of a match: kind from the edges or what is under the
// mouse, one animation step every 100 ms.
void AnimateCursor();
uint32_t GetGameCursorKind();
// The animation alone (the menus run it): one frame on every 100 ms.
void StepCursorAnimation();
// Edge scrolling from the cursor's position in window coordinates; the kind
// of its scroll cursor, or 0 (dx and dy untouched when the mouse has not
// moved since EdgeScrollWait was set).
uint32_t GetEdgeScroll(int32_t* dx, int32_t* dy);
// The position edge scrolling reads: the cursor in the main window's client
// coordinates and the client area's size (the real screen, which a fallback
// display mode makes larger than 640 x 480). Tests may replace it.
using CursorPositionFn = void (*)(int32_t* x, int32_t* y, int32_t* width, int32_t* height);
void SetCursorPositionSource(CursorPositionFn source);
bool IsEnemyUnitOwner(uint8_t owner);
// Row first: whether (x, y) lies on the opaque part of the console.
bool PointOnConsole(int32_t y, int32_t x);
void SetConsoleMaskBounds(const _GDSBITMAP* picture);
// Puts the cursor layer at the mouse for the current frame.
void CursorRedraw();
// Shows and hides the software cursor.
void CursorMarkDirty();
void CursorFlushDirty();
// The layer's draw callback, and the drawing into another bitmap at an origin.
void DrawCursor(int32_t originX, int32_t originY, uint32_t user, const LayerView* view);
void DrawCursorInto(int32_t originX, int32_t originY, _GDSBITMAP* bitmap);
// The same in the argument order of the dialog presentation's cursor hook.
void DrawCursorIntoTarget(_GDSBITMAP* target, int32_t originX, int32_t originY);

// Tests: forget every cursor global (without freeing).
void ResetCursorsForTesting();
