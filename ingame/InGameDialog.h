// The in-game dialog framework: the one slot for the dialog shown over the
// running game screen (opening a new one closes the one in it), the pause it
// holds in single player, the accelerators it swaps for the dialog ones, the
// input rule that keeps the game screen from keys and clicks while a dialog
// is up, the menu chain (one handler for every menu, the shown menu known by
// its button handler, MenuDepth counting the levels) and the in-game look: a
// background built from the nine tiles of a frame grp, drawn through the
// effects layer with the grp's key colour.
#pragma once
#include "shell/dlg/ctrl.h"

#include <cstdint>

// The button handler of the menu now shown; cleared by every handler on entry.
using MenuButtonHandler = void (*)(_CTRL* dialog);

extern _CTRL* ModelessDialog;
extern MenuButtonHandler MenuActivateHandler;
extern int8_t MenuDepth;
// 1 while an in-game dialog holds the input; the view scrolling reads it.
extern uint8_t DialogInputLock;

constexpr const char* kDefaultDialogTiles = "dlgs\\tile.grp";
// The looks of in-game dialogs: A for every in-game dialog, B for message
// boxes that bring their own tiles.
constexpr uint32_t kLookAFlags = 0x10000000 | 0x40000;
constexpr uint32_t kLookBFlags = 0x2000000 | 0x40000;
constexpr uint32_t kLookAPercent = 60;
constexpr uint32_t kLookBPercent = 80;
// The in-game look of buttons (DlgMarkDefaultButton and the like).
constexpr uint32_t kInGameButtonLook = 0x20000000;

// Makes the named dialog resource the in-game dialog with the handler;
// whatever was in the slot is closed first, so the pause stays balanced.
void OpenModelessDialog(const char* fileName, CtrlProc proc);
// Empties the slot (closing the dialog), resumes a single-player game and
// resets MenuDepth.
void CloseModelessDialog();
// As CloseModelessDialog, but closes the dialog only with `close` and leaves
// MenuDepth alone (for handlers of dialogs already being destroyed).
void EndModelessDialog(bool close);
// The destroy step (user message 1) of a modeless in-game dialog.
uint32_t InGameDialogDestroy(_CTRL* dialog, _EVENT* event);
// The handler of every menu of the chain.
uint32_t InGameMenuProc(_CTRL* dialog, _EVENT* event);
void InitInGameMenu(_CTRL* dialog);
// The input rule: keys, mouse movement, left and right clicks and characters
// are taken whatever the dialog answers; everything else gets its answer.
uint32_t InGameInputRule(_CTRL* dialog, _EVENT* event);
// The end of a modeless dialog of choices: a button's click applies them
// (`apply`, when the button was the default one) and closes the dialog; its
// destroy step empties the slot. Everything else follows the input rule.
uint32_t ChoiceDialogRule(_CTRL* dialog, _EVENT* event, void (*apply)(_CTRL* dialog));
// Cancel of a menu: back to the game from the first level, else the parent
// menu (its file and button handler) is opened in place of this one.
void ReturnToParentMenu(_CTRL* dialog, const char* parentFile, MenuButtonHandler parent);

// The in-game look.
void BuildDialogFrame(const char* tileFile, _CTRL* dialog);
void DrawDialogFrameRow(uint32_t firstTile, _CTRL* dialog, int32_t y);
void LoadDialogTiles(const char* fileName);
void FreeDialogTiles();
// The cached tile grp (null until loaded) and its byte size.
const void* DialogTilesGrp(uint32_t* size = nullptr);
// The colour index at (x, y) of a run-length frame; 0 outside it or on a
// transparent run.
uint8_t GrpFramePixel(uint32_t frame, const void* grp, uint32_t grpSize, int32_t y, int32_t x);
void PrepareInGameDialog(_CTRL* dialog);
// Look B: the message boxes with tiles of their own.
void PrepareInGameDialogAlt(_CTRL* dialog);
// The accelerator command handler while an in-game dialog is open: only the
// music and sound mute toggles.
uint32_t DialogCommandProc(_EVENT* event);
// At match start: the effects layer's tables for the in-game look, with the
// tileset's colour-cycling colours left out of the blend.
void InitDialogEffects();

// The button handler of menu buttons: the in-game button style, and a click
// passes its id in DlgResult to the dialog's handler.
uint32_t MenuButtonProc(_CTRL* button, _EVENT* event);
// Loads a dialog resource of the install whole (a missing or damaged one is
// a fatal error naming the file) with flag 4 set.
_CTRL* LoadInGameDialog(const char* fileName);

// Empties the slot and the menu state without closing anything (match start).
void ResetInGameDialogState();
