// The talking portrait at the right of the status panel: a small movie of
// the console unit's type, idling while nothing happens and talking while
// the unit speaks or a scenario trigger sends a transmission. Movies play
// into a buffer drawn with the race's frame picture over it; a change of
// portrait shows a burst of static that fades as the new movie begins. The
// portrait's dialog also serves the key that moves the view to the place
// of the last speech or transmission.
//
// Every randomness here (variants, static) comes from the portrait's own
// generator, never from the game's: what the portrait shows is not part of
// the simulation.
#pragma once
#include "shell/dlg/ctrl.h"

#include <cstdint>

struct CUnit;

constexpr uint32_t kPortraitCount = 110;
constexpr int32_t kNoPortrait = -1;
constexpr uint32_t kPortraitModeTalking = 2;
constexpr uint32_t kPortraitStaticDone = 80;

// Portrait timers: frames (50 ms), static (30 ms), end of a talk, end of a
// transmission.
enum : uint16_t {
    kPortraitFrameTimer = 1,
    kPortraitStaticTimer = 2,
    kPortraitTalkTimer = 3,
    kPortraitTransmissionTimer = 4,
};

extern _CTRL* PortraitDialog;
extern _CTRL* PortraitControl;
extern uint32_t PortraitTalking;
extern uint32_t TransmissionActive;
extern uint8_t StaticLevel;
extern uint8_t StaticPending;
extern uint8_t LastTalkVariant;
// The view position of the last speech's or transmission's place.
extern int32_t LastEventX, LastEventY;
// The length in ms of a loaded sound, for a talk whose sound was still
// loading when it began (the program sets it; unset: 0).
extern uint32_t (*PortraitSoundDurationMs)(uint32_t soundId);

// The portrait's own generator: three words, never reseeded.
struct PortraitRandomWords {
    uint32_t w0 = 0x10934134, w1 = 0xE9E9E9E9, w2 = 0x12345678;
};
extern PortraitRandomWords PortraitRandomState;
// A value in min..max drawn with the mask powerOfTwo - 1.
uint32_t PortraitRandom(uint32_t max, uint32_t powerOfTwo, uint32_t min);

// A match's console is built: "arr\\portdata.tbl", "arr\\portdata.dat" and
// the dialog "rez\\statport.bin" with the race's frame picture.
void InitPortrait();
void DestroyPortrait();
// The talk, the static and the last event back to their start (the view).
void ResetPortraitState();
// The portrait id of a unit type (campaign missions replace two).
int32_t GetUnitPortrait(uint16_t type);
// The id shown for portrait `id` of `unit`: 82 follows the unit's colour;
// kNoPortrait for an id outside the table.
int32_t PortraitIdFor(int32_t id, const CUnit* unit);
// Shows a portrait idling or talking (mode 2); kNoPortrait hides it.
void ShowPortrait(int32_t id, const CUnit* unit, uint32_t mode);
// Once per drawn frame, before the command card and the data page.
void UpdatePortrait();
// A unit speaks for `ms` (0: the sound's own length); with the blink flag
// its place becomes the last event and blinks on the minimap.
void PortraitTalk(const CUnit* unit, uint8_t blinkColour, uint32_t ms, uint8_t blink, uint32_t soundId);
// A trigger's transmission of a unit type's portrait; x = -1: no place.
uint32_t StartTransmission(int32_t x, uint32_t ms, uint16_t unitType, int32_t y);
// The transmission's end (its timer, or the skip of the trigger wait).
void EndTransmission();
// (max(0, x - 320), max(0, y - 200)).
void SetLastEventPosition(int32_t x, int32_t y);
// The portrait control's timers 1 to 3.
void OnPortraitTimer(_CTRL* control, uint16_t id);

// What the portrait shows: its id, unit, and the movie open (empty: none).
int32_t ShownPortraitId();
const CUnit* ShownPortraitUnit();
const char* OpenPortraitMovie();
