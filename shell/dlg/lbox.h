// List boxes (type 12): up to 254 text items in rows of one height, a
// selected item, a highlighted row that follows the mouse while the button
// is held, keyboard movement, a vertical scroll bar of their own and an
// owner-replaceable item draw routine. Combo boxes (type 13) use the same
// record and operations. Screens learn of a new selection through user
// message 11 sent to the list's handler.
#pragma once
#include "shell/dlg/ctrl.h"

#include <cstdint>

constexpr uint32_t kListCapacity = 254;
constexpr uint8_t kListNoSelection = 255;
constexpr uint32_t kListTextSize = 256;

// Flag bits of lists.
enum : uint32_t {
    kListSuspended = 0x80000000,
    kListTracking = 0x40000000,
    kListTallRows = 0x20000000,
    kListKeysToBar = 0x10000000,
};
// listFlags bit of combo boxes: the list opens upward.
constexpr uint8_t kComboOpensUp = 0x01;

// Item flag bits: the list owns a copy of the text; the low four bits are
// the text colour (0: colour 3).
enum : uint8_t {
    kItemOwnsText = 0x10,
    kItemColourMask = 0x0F,
};

// Appends an item (a copy of the text with kItemOwnsText); the new index,
// or -1 when the list is full.
int32_t ListBoxAddString(const char* text, _CTRL* list, uint8_t itemFlags);
// Inserts at the index (at or past the end appends); nothing when full.
void ListBoxInsertItem(const char* text, _CTRL* list, uint32_t index, uint8_t itemFlags);
// Removes an item after telling the handler (user message 12); returns its
// text, or null when the list owned (and has freed) it or the index is bad.
char* ListBoxDeleteItem(uint32_t index, _CTRL* list);
// Deletes every item, last first, with one layout update at the end.
void ListBoxClear(_CTRL* list);
// Selects through the list's handler and scrolls the item into view; an
// index past the items other than 255 is ignored.
void ListBoxSelect(uint32_t index, _CTRL* list);
// Scrolls so that the item is visible; 255 leaves the view.
void ListBoxScrollToItem(uint32_t index, _CTRL* list);
// Selects the first item beginning with the prefix (case ignored), else
// the one sharing the longest beginning with it; returns it or 255.
uint32_t ListBoxSelectByPrefix(_CTRL* list, const char* prefix);
// Recomputes rows, scroll range and selection after the items changed.
void ListBoxUpdateLayout(_CTRL* list);
// The text a row of `width` pixels shows in the current font: the item's
// text bounded to 255 bytes, cut from its end with "..." appended when it
// is wider than the row. Returns its length.
uint32_t ListBoxFitText(const char* text, int32_t width, char (&out)[kListTextSize]);
// The handler and draw handler of type 12, and the default item routine.
uint32_t ListBoxProc(_CTRL* list, _EVENT* event);
void ListBoxDraw(_CTRL* list, int32_t originX, int32_t originY, const GdsRect& clip);
// The clip the default item routine draws within (ListBoxDraw sets it).
void ListBoxSetItemClip(const GdsRect& clip);
void ListBoxDrawItem(_CTRL* list, uint32_t index, const GdsRect& row, int32_t x, int32_t y);
