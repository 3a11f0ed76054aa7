// The control record of every dialog and control, the binary dialog
// resources (".bin") it is loaded from, the per-type handler tables and the
// small lookups and walks the rest of the toolkit uses.
//
// Resource layout (little-endian): the dialog record at offset 0, its
// children chained through `next`, every link an offset from the beginning of
// the file (0 = none). Every record begins with a 54-byte header:
//   0 u32 next, 4 i16 left, top, right, bottom (inclusive; the dialog holds
//   width - 1 and height - 1), 12 u16 picture width, height, u32 picture bits
//   (0 none, negative: borrowed, its negation the offset of the lending
//   record), 20 u32 text offset, 24 u32 flags, 28 u16 reserved, 30 u16 show
//   delay, 32 i16 id, 34 u16 type, 36 u16 frame base, 38 u32 user value,
//   42 u32 x 3 handler, draw handler and parent (run time, not read).
// The fields of each type follow (see kCtrlRecordSize for their lengths).
// The loaded form is a widened record: links are addresses, checked against
// the file before they are made.
#pragma once
#include "kavel/graphics/KPalette.h"
#include "shell/gds/blit.h"
#include "shell/gds/image.h"
#include "shell/input.h"

#include <array>
#include <cstdint>

struct _CTRL;

// Control types: `type` indexes the handler tables.
enum class CtrlType : uint16_t {
    Dialog = 0,
    DefaultButton = 1,
    Button = 2,
    OptionButton = 3,
    CheckBox = 4,
    Picture = 5,
    HScrollBar = 6,
    VScrollBar = 7,
    Edit = 8,
    LeftText = 9,
    CentredText = 10,
    RightText = 11,
    ListBox = 12,
    ComboBox = 13,
    Animated = 14,
    Count = 15,
};
constexpr uint32_t kCtrlTypeCount = uint32_t(CtrlType::Count);

// Flag bits; where a bit means different things by type, the name says which.
enum : uint32_t {
    kCtrlRedraw = 0x00000001,
    kCtrlDisabled = 0x00000002,
    kCtrlFreeRecord = 0x00000004,
    kCtrlVisible = 0x00000008,
    kCtrlInteractive = 0x00000010,
    kCtrlBorrowedPicture = 0x00000020,
    kCtrlEscapeTarget = 0x00000040,
    kCtrlHover = 0x00000080,
    kCtrlKeyHotkey = 0x00000100,
    kCtrlCharHotkey = 0x00000200,
    kCtrlFontSmall = 0x00000400,
    kCtrlFontLarge = 0x00000800,
    kCtrlFocusMark = 0x00001000,
    kCtrlNoBackground = 0x00002000, // dialog: colour 0 background; animated item: first video 0x10
    kCtrlFontHuge = 0x00004000,
    kCtrlFontMask = kCtrlFontSmall | kCtrlFontLarge | kCtrlFontHuge,
    kCtrlNoCharSpacing = 0x00010000,
    kCtrlNoFocusOutline = 0x00020000, // push button: no skin frame
    kCtrlKeyBlend = 0x00040000,
    kCtrlEnterTarget = 0x00080000,
    kCtrlDrawnLast = 0x00100000, // combo box: the list is open
    kCtrlAnimTextFormatShift = 20,
    kCtrlKeyBlendAlt = 0x02000000,      // scroll bar: slider style
    kCtrlBeingShown = 0x04000000,       // dialog
    kCtrlIntoBaseDialog = 0x08000000,   // dialog: composed into the base dialog's canvas
    kCtrlIntoDialogTarget = 0x10000000, // dialog: composed into DialogTarget; check box: box right
    kCtrlBoxOnRight = 0x10000000,
    kCtrlSkinButton = 0x20000000, // push button; dialog: focus not recorded; static text: colour 3
    kCtrlNoFocusRecord = 0x20000000,
    kCtrlPressed = 0x40000000, // push button, animated item; static text: colour 6
    kCtrlModal = 0x80000000,   // dialog; edit field: focus outline; static text: colour 4
    kCtrlEditOutline = 0x80000000,
};

// Ids with a meaning of their own.
enum : int16_t {
    kCtrlIdNever = -1,
    kCtrlIdDefault = -2,
    kCtrlIdCancel = -3,
};

// Handlers: an event handler answers nonzero when it took the event; a draw
// handler draws into DrawTarget (the dialog's canvas) in the dialog's
// coordinates, within the clip rectangle, with the origin of the clip inside
// the control.
using CtrlProc = uint32_t (*)(_CTRL* control, _EVENT* event);
using CtrlDrawProc = void (*)(_CTRL* control, int32_t originX, int32_t originY, const GdsRect& clip);
using ScrollChangeFn = void (*)(uintptr_t userValue, _CTRL* scrollBar);
using ListDrawItemFn = void (*)(_CTRL* list, uint32_t index, const GdsRect& row, int32_t x, int32_t y);
using DialogFrameFn = void (*)(_CTRL* dialog);

// A video of an animated item.
struct _CTRLVIDEO {
    _CTRLVIDEO* next;
    uint32_t videoFlags;
    uint16_t blendLevel;
    const char* fileName; // null: no video
    void* video;          // open video (run time)
    int16_t x, y, width, height;
    uint8_t* frameBuffer; // run time
};

struct CtrlDialogFields {
    _GDSBITMAP canvas; // width and height from the file; bits allocated when shown
    _CTRL* focus;
    _CTRL* children;
    _CTRL* hover;
    DialogFrameFn frameProc;
};

struct CtrlButtonFields {
    uint32_t checked;
};

struct CtrlScrollFields {
    ScrollChangeFn onChange;
    int16_t value, minimum, maximum, step;
    uint32_t pressedPart;
    uint8_t page, repeatCountdown, thumbFrame, tickStep;
    int16_t dragPosition;
};

struct CtrlEditFields {
    uint8_t editFlags;
    uint8_t firstVisible;
    uint8_t marginX, marginY;
    int16_t textWidth;
    uint8_t typing;
    uint8_t caret;
};

struct CtrlListFields {
    _CTRL* scrollBar;
    char** itemTexts;
    uint8_t* itemFlags;
    uintptr_t* itemData;
    uint8_t count, capacity, selection, rowHeight, visibleRows, scrollMax, listFlags, firstVisible, hotRow;
    int16_t closedTop;
    ListDrawItemFn drawItem;
};

struct CtrlAnimatedFields {
    int16_t hotRect[4]; // left, top, right, bottom
    int16_t glow;
    int16_t pan;
    _CTRLVIDEO* videos;
    int16_t textRect[4];
    uint8_t textFormat;
};

struct _CTRL {
    _CTRL* next; // next sibling; for an open dialog, the next open dialog
    int16_t left, top, right, bottom;
    _GDSBITMAP picture;
    char* text;
    uint32_t flags;
    uint16_t reserved;
    uint16_t showDelay;
    int16_t id;
    uint16_t type;
    uint16_t frameBase;
    uintptr_t userValue;
    CtrlProc proc;
    CtrlDrawProc draw;
    _CTRL* parent; // the owning dialog; null in a dialog
    union {
        CtrlDialogFields dialog;
        CtrlButtonFields button;
        CtrlScrollFields scroll;
        CtrlEditFields edit;
        CtrlListFields list;
        CtrlAnimatedFields animated;
    };
};

// Sizes of the resource format.
constexpr uint32_t kCtrlHeaderSize = 54;
constexpr uint32_t kCtrlVideoEntrySize = 30;
// The bytes a record of each type occupies in a file.
constexpr std::array<uint32_t, kCtrlTypeCount> kCtrlRecordSize = {
    78, 58, 58, 58, 58, 54, 86, 86, 63, 54, 54, 54, 86, 86, 79,
};

// The type tables: one event handler and one draw handler per type.
extern const std::array<CtrlProc, kCtrlTypeCount> CtrlProcs;
extern const std::array<CtrlDrawProc, kCtrlTypeCount> CtrlDrawProcs;
// 1 for the types that take keys typed while they do not have the focus.
extern const std::array<uint8_t, kCtrlTypeCount> KeyTakerTypes;
// The control at which the last DlgForEachControl stopped.
extern _CTRL* FoundControl;
// The entry count given to the last DlgSetControlProcs.
extern uint32_t InteractProcCount;

// Loads a picture file into a bitmap (LoadPictureBitmap); fatal on failure.
using DlgPictureLoader = void (*)(const char* fileName, _GDSBITMAP* picture, PALETTEENTRY* palette);

// Turns a dialog resource into a live dialog: one block (tagged with the
// caller's source file and line) holds the records, their video entries and
// a copy of the file for their texts; the dialog is its beginning and has
// flag 0x04, so that destroying the dialog frees it all. Picture controls
// with a text load their picture through `loadPicture`. Null for a damaged
// resource (last error KERR_INVALID_DATA; `why` says what is wrong); nothing
// is loaded then.
_CTRL* DlgInitControls(const void* resource, uint32_t size, DlgPictureLoader loadPicture,
                       const char* sourceFile, int32_t line, const char** why = nullptr);
// Frees what DlgInitControls made: every picture that is not borrowed, then
// the block. The dialog must not be open.
void DlgFreeControls(_CTRL* dialog);

// Replaces the handler of each child whose id n lies in 1..count and whose
// entry n - 1 is not null.
void DlgSetControlProcs(_CTRL* dialog, uint32_t count, const CtrlProc* procs);
// The first child with that id of the dialog (of the control's dialog when
// given a control); null when none.
_CTRL* DlgFindControl(_CTRL* control, int16_t id);
// The dialog a control belongs to (the control itself for a dialog).
_CTRL* CtrlDialogOf(_CTRL* control);

using CtrlVisitFn = uint32_t (*)(_CTRL* control, uintptr_t argument);
// Walks from `first` (a dialog first, then its children; a child: it and the
// siblings after it) until fn answers nonzero; remembers that control in
// FoundControl and returns the answer, 0 when none answered.
uint32_t DlgForEachControl(_CTRL* first, CtrlVisitFn fn, uintptr_t argument);
// The same walk without stopping.
void DlgForAllControls(_CTRL* first, uintptr_t argument, CtrlVisitFn fn);
// Calls the control's handler with the event.
uint32_t CtrlForwardEvent(_CTRL* control, _EVENT* event);
// Selects the control's font by its flags (small, large, huge or normal).
void CtrlSelectFont(const _CTRL* control);
// The text a control shows: past the hotkey byte with flag 0x100 or 0x200
// when there is one; null without a text.
const char* CtrlDisplayText(const _CTRL* control);

// A handler for the types whose behaviour is built elsewhere: takes nothing.
uint32_t CtrlIgnoreEvent(_CTRL* control, _EVENT* event);
