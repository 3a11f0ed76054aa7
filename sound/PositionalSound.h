// Sounds placed on the map: quieter and panned the farther they are from the
// map view, played only where the local player sees; unit speech when units
// are selected or ordered; advisor notices for the local player. Turns each
// request into SoundPlayVolume with a volume percent and a pan. Main thread.
#pragma once
#include <cstdint>

struct CUnit;

// Pan from a map x in pixels against the view's centre column.
int32_t PanFromTileDistance(int32_t x);
// Volume percent 0..99 of a map position against the view.
uint32_t VolumeFromDistance(int32_t y, int32_t x);
// The final volume: the largest of the distance volume, the sound's least
// volume and the caller's, a fifth of it while ducked.
uint32_t PositionalVolume(uint32_t soundId, uint32_t distanceVolume, uint32_t minimum);

void PlaySoundAtPos(uint32_t soundId, int32_t x, int32_t y, uint32_t gate, uint32_t minimum);
// 1 when the sound started or was queued.
uint32_t PlaySoundAtUnit(uint32_t soundId, CUnit* unit, uint32_t gate, uint32_t minimum);
bool UnitSoundAudible(const CUnit* unit);

// Speech picks: a line of a range, not the one picked last; 0 for a range
// that is missing or runs backwards (last < first) or past the sound ids.
uint32_t PickSpeechNoRepeat(uint32_t last, uint32_t first);
uint32_t PickUnitSpeech(uint16_t unitType, uint32_t clicks);
uint32_t PickAckSpeech(uint16_t unitType);
extern uint32_t LastSpeechPick;
extern uint32_t SelectClickCount;
extern uint32_t SelectSpeechCooldown;
extern uint32_t AttackAlertCooldown;
extern const CUnit* LastSelectedUnit;

void PlayUnitSelectSpeech(CUnit* unit);
void PlayUnitAckSpeech(CUnit* unit);
// The race index of a unit type: 0, 1, 2, or 4 for none.
uint8_t SoundRaceOfType(uint16_t unitType);
// Notices for the local player at the notice volume; this one also shows
// its stat_txt string in the status line.
void PlayLocalSoundAndText(uint8_t player, uint32_t stringIndex, uint32_t soundId);
void ShowErrorAndBeep(const char* text, const CUnit* unit, uint8_t player);
void PlayRaceBeep(uint16_t unitType);
// The volume of a notice played without position.
uint32_t NoticeVolume(uint32_t soundId);
// A sound without position at the notice volume (nothing at 10 or less): the
// text lines' message sounds.
void PlayCentredNotice(uint32_t soundId);

// The notices of the local player's units (nothing in a replay or for
// another player's unit); the text ones then show a stat_txt string.
void PlayUnitFinishedNotice(CUnit* unit);
void PlayUnitReadySound(CUnit* unit);
void PlayRaceNotice123(CUnit* unit);
void PlayRaceNotice131(CUnit* unit);
void PlayRaceNotice141(CUnit* unit);
void PlayRaceNotice144(CUnit* unit);
void PlayRaceNoticeText159(CUnit* unit, uint32_t stringIndex);
void PlayRaceNoticeText162(CUnit* unit, uint32_t stringIndex);
void PlayNotice130(CUnit* unit);
// A unit of the local player was hit: at most one alert per 100 ticks, only
// for units off screen, none again near the last one within 100 ticks.
void PlayUnderAttackAlert(CUnit* unit);
// The minimap blink colour of an alert (the status panel's); settable.
extern uint8_t AlertBlinkColour;
// The status line (null: none) and the player acting on the selection.
using StatusTextFn = void (*)(const char* text);
extern StatusTextFn SoundStatusText;

void TickSoundTimers();
// Match start (load 1: reset and preload `localRace`'s resident sounds) and
// end (load 0: release them).
void InitGameSounds(uint32_t load, uint8_t localRace);
// The preload list of a race 0..2: ids 1..113 and the race's own range, zero-ended.
const uint16_t* RacePreloadList(uint8_t race);
// The talking portrait (set by the status panel); null: none.
using PortraitTalkFn = void (*)(const CUnit* unit, uint8_t colour, uint32_t milliseconds, uint8_t blink,
                                uint32_t soundId);
extern PortraitTalkFn StartPortraitTalk;
