// Positional sound, unit speech and the local player's notices.
#include "sound/PositionalSound.h"

#include "draw/MapView.h"
#include "match/MatchStart.h"
#include "match/RuntimeRandom.h"
#include "objects/CSprite.h"
#include "objects/CUnit.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitTypes.h"
#include "orders/UnitQueries.h"
#include "shell/gamedata.h"
#include "shell/options.h"
#include "sound/SoundCache.h"
#include "sound/SoundChannels.h"
#include "state/MatchShared.h"
#include "state/Terrain.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

// Turns requests for sounds on the map, unit speech and notices into SoundPlayVolume calls. A
// request is first tested for owner, visibility and its gate, an option bit that silences it when
// 0; then the volume is worked out, and placed sounds at 10 or less are dropped. Speech functions
// pick a sound id, play it through PlaySoundAtUnit and then start the portrait. Click counts,
// cooldowns and the last pick are shared between them: TickSoundTimers counts the cooldowns down,
// and InitGameSounds resets the selection and alert state at both ends of a match.
uint32_t LastSpeechPick = 0;
uint32_t SelectClickCount = 0;
uint32_t SelectSpeechCooldown = 0;
uint32_t AttackAlertCooldown = 0;
// Only compared with the selected unit, not read through, to tell a repeated click from a new
// selection.
const CUnit* LastSelectedUnit = nullptr;
PortraitTalkFn StartPortraitTalk = nullptr;
uint8_t AlertBlinkColour = 0;
StatusTextFn SoundStatusText = nullptr;

namespace {

constexpr int32_t kViewWidth = 640;
constexpr int32_t kViewHeight = 400;
constexpr int32_t kSilentDistance = 512;
constexpr uint32_t kInaudible = 10;
constexpr uint32_t kDuckedDivisor = 5;
constexpr uint32_t kNoticeVolume = 99;
// 99 / 5 rounded down, so notices are lowered by the same share as placed sounds.
constexpr uint32_t kDuckedNoticeVolume = 19;
constexpr uint32_t kSpeechCooldown = 10;
constexpr uint8_t kSpeechColour = 17;
constexpr uint16_t kTypesWithSpeech = 106; // types 0..105 have ready, annoyed and ack ranges
constexpr uint8_t kNeutralOwner = 11;

constexpr uint8_t kAlertColour = 16;
constexpr uint8_t kAlertBlinkTicks = 20;
constexpr uint8_t kAlertCooldown = 100;
constexpr int32_t kAlertReach = 352;

uint8_t gLocalRace = 0;
// Switches between 0 and 1, so the units' alert timers move on every second tick.
uint32_t gAlertTickPhase = 0;
std::array<std::vector<uint16_t>, 3> gRaceLists;

// Distance outside the view's span along one axis (0 inside).
int32_t OutsideBy(int32_t at, int32_t start, int32_t span) {
    // Both ends count as inside. With start 100 and span 640, 90 gives 10, 740 gives 0 and 750
    // gives 10.
    if (at < start)
        return start - at;
    if (at > start + span)
        return at - start - span;
    return 0;
}

// A position past the tile table counts as hidden. Live play hides the tile if any bit of the
// local mask is set, while a replay hides it only if all bits of its mask are: with mask 3 and
// hidden bits 1, the live game is silent and the replay is not.
bool TileHiddenForLocalPlayer(int32_t x, int32_t y) {
    const uint32_t index = uint32_t(y / 32) * (MapPixelWidth / 32) + uint32_t(x / 32);
    if (index >= TileFlags.size())
        return true;
    const uint32_t hidden = TileFlags[index] & kTileHiddenMask;
    if (ReplayPlayback)
        return !ReplayShowAll && (hidden & ReplayVisionMask & 0xFF) == (ReplayVisionMask & 0xFF);
    return (hidden & LocalVisionMask & 0xFF) != 0;
}

bool SpriteSeenBy(const CUnit* unit, uint32_t mask) {
    return unit->sprite && (unit->sprite->visibility & mask & 0xFF) != 0;
}

// A valid range of speech ids: both ends set, in order and below the id count.
bool RangeUsable(uint32_t first, uint32_t last) {
    return first != 0 && last >= first && last < kSoundIdCount;
}

void TalkFor(const CUnit* unit, uint32_t soundId, uint8_t colour, uint8_t blink) {
    if (!StartPortraitTalk)
        return;
    // Only whole seconds of the sound count: 2700 ms adds 2000 to the portrait time. The sum is
    // signed and held at 0 before it becomes unsigned, so a negative one cannot turn into a huge
    // duration.
    const uint32_t seconds = SoundCacheRecordNow(soundId).durationMs / 1000;
    const int64_t ms = int64_t(SoundPortraitTimeOf(soundId)) + int64_t(seconds) * 1000;
    StartPortraitTalk(unit, colour, uint32_t(std::max<int64_t>(ms, 0)), blink, soundId);
}

// No unit counts as the local player's, so notices without a unit pass outside a replay.
bool IsLocalNoticeTarget(const CUnit* unit) {
    return !ReplayPlayback && (!unit || unit->owner == LocalPlayerId);
}

void PlayDirect(uint32_t soundId) {
    const uint32_t volume = NoticeVolume(soundId);
    if (volume > kInaudible)
        SoundPlayVolume(soundId, volume, 0, -1);
}

// A stat_txt string in the status line when the local player acts (an
// index past the table gives an empty text; 0 gives none).
void ShowStatText(uint32_t stringIndex) {
    if (stringIndex == 0 || !SoundStatusText || ActivePlayerId != LocalPlayerId)
        return;
    const char* text = StatTxtTable ? StringTableEntry(StatTxtTable, stringIndex) : nullptr;
    SoundStatusText(text ? text : "");
}

// A notice at the unit, talking when it played.
bool NoticeAtUnit(uint32_t soundId, CUnit* unit, uint32_t gate) {
    // The minimum of 99 outweighs the distance, so a far unit's notice is not quieter; only the
    // pan still shows its direction.
    if (!IsLocalNoticeTarget(unit) || !PlaySoundAtUnit(soundId, unit, gate, 99))
        return false;
    TalkFor(unit, soundId, kSpeechColour, 1);
    return true;
}

// A notice without position at the notice volume, talking.
void DirectNotice(uint32_t soundId, CUnit* unit) {
    if (!IsLocalNoticeTarget(unit))
        return;
    // The portrait talks here even if the sound was too quiet to play, unlike in NoticeAtUnit.
    PlayDirect(soundId);
    TalkFor(unit, soundId, kSpeechColour, 1);
}

bool BoxesMeet(const CUnit* unit, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (!unit->sprite)
        return false;
    const UnitExtents e = UnitTypeExtentsOf(unit->unitType);
    const int32_t x = unit->sprite->x, y = unit->sprite->y;
    // Touching edges count as meeting. The extents are measured from the sprite's position to each
    // side.
    return x - e.left <= right && x + e.right >= left && y - e.up <= bottom && y + e.down >= top;
}

bool IsBuilding(const CUnit* unit) {
    return UnitTypeFlags[unit->unitType] & kTypeBuilding;
}

} // namespace

int32_t PanFromTileDistance(int32_t x) {
    // The view is 640 pixels or 20 tiles wide, so its centre lies 10 tiles from the left edge.
    // With ViewTileX 20, x 1600 is tile 50 and 20 tiles to the right, which gives 600; inside the
    // view the pan does not go past 300.
    const int32_t d = x / 32 - int32_t(ViewTileX) - 10;
    const int32_t distance = std::abs(d);
    int32_t pan = 0;
    if (distance > 80)
        pan = 10000;
    else if (distance > 40)
        pan = 5000;
    else if (distance > 20)
        pan = 1000;
    else if (distance > 10)
        pan = 600;
    else if (distance > 5)
        pan = 300;
    else if (distance >= 3)
        pan = 100;
    return d < 0 ? -pan : pan;
}

// Takes y before x, unlike the other position functions. The distances outside the view on both
// axes are added: 256 pixels in all give 99 - 49 = 50, and 512 or more give 0.
uint32_t VolumeFromDistance(int32_t y, int32_t x) {
    const int64_t outside = int64_t(OutsideBy(x, ViewX, kViewWidth)) + OutsideBy(y, ViewY, kViewHeight);
    const int64_t volume = 99 - outside * 99 / kSilentDistance;
    return uint32_t(std::max<int64_t>(volume, 0));
}

// Ducking comes after the minimum, so it lowers even sounds with a minimum of 99, to 19, which is
// still heard. A distance volume of 50 with no higher minimum falls to 10 and is dropped by the
// callers.
uint32_t PositionalVolume(uint32_t soundId, uint32_t distanceVolume, uint32_t minimum) {
    uint32_t volume = std::max({distanceVolume, uint32_t(SoundMinVolumeOf(soundId)), minimum});
    if (SoundsDucked)
        volume /= kDuckedDivisor;
    return volume;
}

void PlaySoundAtPos(uint32_t soundId, int32_t x, int32_t y, uint32_t gate, uint32_t minimum) {
    // Negative values are tested before the unsigned comparisons, and the map test comes before
    // the tile lookup, which divides the position into a tile index.
    if (soundId == 0 || x < 0 || y < 0 || uint32_t(x) >= MapPixelWidth || uint32_t(y) >= MapPixelHeight ||
        gate == 0 || EffectsVolume() == 0)
        return;
    if (TileHiddenForLocalPlayer(x, y))
        return;
    const uint32_t volume = PositionalVolume(soundId, VolumeFromDistance(y, x), minimum);
    if (volume > kInaudible)
        SoundPlayVolume(soundId, volume, PanFromTileDistance(x), -1);
}

// Without a unit the sound plays centred at full distance volume. A unit without a sprite has no
// position and is silent.
uint32_t PlaySoundAtUnit(uint32_t soundId, CUnit* unit, uint32_t gate, uint32_t minimum) {
    if (soundId == 0 || gate == 0 || EffectsVolume() == 0)
        return 0;
    uint32_t distance = 99;
    int32_t pan = 0;
    if (unit) {
        if (!unit->sprite)
            return 0;
        // In live play the local player's own units are heard whatever their visibility bits say;
        // in a replay only the vision mask decides.
        if (ReplayPlayback ? !SpriteSeenBy(unit, ReplayVisionMask)
                           : !IsLocalPlayerUnit(unit) && !SpriteSeenBy(unit, LocalVisionMask))
            return 0;
        const int32_t x = unit->sprite->x;
        const int32_t y = unit->sprite->y;
        pan = PanFromTileDistance(x);
        distance = VolumeFromDistance(y, x);
    }
    const uint32_t volume = PositionalVolume(soundId, distance, minimum);
    if (volume <= kInaudible)
        return 0;
    return SoundPlayVolume(soundId, volume, pan, unit ? int32_t(unit->unitType) : -1);
}

// Decides whether a selected unit answers at all: the local player's units do, and a few types of
// the neutral owner. In a replay none do.
bool UnitSoundAudible(const CUnit* unit) {
    if (ReplayPlayback)
        return false;
    if (IsLocalPlayerUnit(unit))
        return true;
    if (unit->owner != kNeutralOwner)
        return false;
    const uint16_t type = unit->unitType;
    return type == 188 || type == 176 || type == 177 || type == 178 || IsUnitType89_90_93To96(unit);
}

// Takes the last id before the first. The pick is stored even if the sound is not played later, so
// the speech functions save LastSpeechPick and put it back in that case.
uint32_t PickSpeechNoRepeat(uint32_t last, uint32_t first) {
    if (!RangeUsable(first, last))
        return 0;
    uint32_t pick = first;
    if (first != last) {
        pick = first + (RuntimeRandom() >> 8) % (last - first + 1);
        // A repeat moves on to the next line and wraps at the end: in range 10..12, picking 12
        // again gives 10. A range of one line skips this and does repeat.
        if (pick == LastSpeechPick)
            pick = pick + 1 > last ? first : pick + 1;
    }
    LastSpeechPick = pick;
    return pick;
}

uint32_t PickUnitSpeech(uint16_t unitType, uint32_t clicks) {
    if (unitType < kTypesWithSpeech) {
        const uint32_t first = UnitTypeRepeatSoundFirst[unitType];
        const uint32_t last = UnitTypeRepeatSoundLast[unitType];
        if (RangeUsable(first, last)) {
            // Clicks walk the repeat range in order: in 200..203, click 1 gives 200 and click 4
            // gives 203. Click 5 is past the end, so the count starts over and an ordinary line is
            // picked below. With 0 clicks the range is not used.
            if (clicks > last - first + 1)
                SelectClickCount = 0;
            else if (clicks > 0)
                return first + clicks - 1;
        }
    }
    if (unitType >= kUnitTypeCount)
        return 0;
    return PickSpeechNoRepeat(UnitTypeWhatSoundLast[unitType], UnitTypeWhatSoundFirst[unitType]);
}

uint32_t PickAckSpeech(uint16_t unitType) {
    if (unitType >= kTypesWithSpeech)
        return 0;
    return PickSpeechNoRepeat(UnitTypeAckSoundLast[unitType], UnitTypeAckSoundFirst[unitType]);
}

uint8_t SoundRaceOfType(uint16_t unitType) {
    return InterfaceRaceOfType(unitType);
}

void PlayUnitSelectSpeech(CUnit* unit) {
    if (SoundsDucked)
        return;
    const uint32_t keptPick = LastSpeechPick;
    if (!unit || !UnitSoundAudible(unit)) {
        LastSelectedUnit = nullptr;
        SelectClickCount = 0;
        return;
    }
    // The cooldown holds back only repeated clicks on one unit; another unit answers at once and
    // starts its own count.
    if (unit == LastSelectedUnit) {
        if (SelectSpeechCooldown)
            return;
        SelectSpeechCooldown = kSpeechCooldown;
    } else {
        LastSelectedUnit = unit;
        SelectSpeechCooldown = kSpeechCooldown;
        SelectClickCount = 0;
    }
    const bool building = IsBuilding(unit);
    uint32_t sound = 0;
    if (building && (unit->statusFlags & kUnitCompleted)) {
        // At least 1, so a type without hit points cannot cause a division by zero; negative hit
        // points count as 0.
        const uint32_t most = std::max<uint32_t>(UnitTypeHitPoints[unit->unitType], 1);
        const uint64_t percent = uint64_t(std::max(unit->hitPoints, 0)) * 100 / most;
        const uint8_t group = UnitTypeGroupFlags[unit->unitType];
        // Damage comes before the disabled state. For group race 1, 25 percent gives sound 403 and
        // 50 percent gives 18; race 2 gets 18 in both cases. Above 66 percent the other choices
        // apply.
        if (percent < 34 && (group & kGroupRace1))
            sound = 403;
        else if ((percent < 34 && (group & kGroupRace2)) ||
                 (percent >= 34 && percent <= 66 && (group & (kGroupRace1 | kGroupRace2))))
            sound = 18;
        else if (IsUnitDisabled(unit))
            sound = 114 + GetUnitRace(unit);
        else
            sound = PickUnitSpeech(unit->unitType, 0);
    } else {
        // The repeated clicks past the third pick the annoyed lines. (Killing a
        // unit from the interface after many clicks is left out: it would act
        // outside the command stream, so a replay would not repeat it.)
        const uint32_t clicks = SelectClickCount > 3 ? SelectClickCount - 3 : 0;
        // The count goes up after a line has played, so the first four selections see 0 to 3 and
        // get ordinary lines. The fifth sees 4, which makes clicks 1 and picks the first line of
        // the repeat range.
        sound = IsUnitDisabled(unit) ? 15 : PickUnitSpeech(unit->unitType, clicks);
    }
    if (sound == 0)
        return;
    const uint32_t gate = OptionFlags & (building ? OPTION_BUILDING_NOISE : OPTION_UNIT_NOISE);
    // A line that did not play must not count as the last pick, or the next choice would avoid a
    // line nobody heard.
    if (!PlaySoundAtUnit(sound, unit, gate, 99)) {
        LastSpeechPick = keptPick;
        return;
    }
    // Buildings do not start the portrait or raise the click count, so repeated clicks do not lead
    // them to the repeat range.
    if (!building) {
        TalkFor(unit, sound, kSpeechColour, 0);
        ++SelectClickCount;
    }
}

void PlayUnitAckSpeech(CUnit* unit) {
    if (SoundsDucked)
        return;
    // An order ends the run of clicks: selecting the same unit again starts from 0 and is not held
    // back by the cooldown.
    LastSelectedUnit = nullptr;
    if (!unit || ReplayPlayback || unit->owner != LocalPlayerId || IsUnitDisabled(unit))
        return;
    const uint32_t keptPick = LastSpeechPick;
    const uint32_t sound = PickAckSpeech(unit->unitType);
    if (sound && PlaySoundAtUnit(sound, unit, OptionFlags & OPTION_UNIT_NOISE, 99)) {
        TalkFor(unit, sound, kSpeechColour, 0);
        return;
    }
    LastSpeechPick = keptPick;
}

uint32_t NoticeVolume(uint32_t soundId) {
    const uint32_t listed = SoundMinVolumeOf(soundId);
    // A listed volume of 98 or less is raised to 99. A higher one is used as it is, so 100 plays
    // at 100, or at 20 while ducked.
    if (listed <= 98)
        return SoundsDucked ? kDuckedNoticeVolume : kNoticeVolume;
    return SoundsDucked ? listed / kDuckedDivisor : listed;
}

void PlayCentredNotice(uint32_t soundId) {
    PlayDirect(soundId);
}

void PlayLocalSoundAndText(uint8_t player, uint32_t stringIndex, uint32_t soundId) {
    if (player != LocalPlayerId || ReplayPlayback)
        return;
    // The text does not depend on the sound: it can be shown with sound id 0.
    ShowStatText(stringIndex);
    if (soundId != 0)
        PlayDirect(soundId);
}

void ShowErrorAndBeep(const char* /*text*/, const CUnit* unit, uint8_t player) {
    if (player != LocalPlayerId || !IsLocalNoticeTarget(unit))
        return;
    // Without a unit the race given at match start picks the sound.
    const uint8_t race = unit ? GetUnitRace(unit) : gLocalRace;
    SoundPlayVolume(1 + race, NoticeVolume(1 + race), 0, -1);
}

void PlayRaceBeep(uint16_t unitType) {
    if (unitType >= kUnitTypeCount)
        return;
    // This one tests race bit 0x2 before 0x4.
    const uint8_t group = UnitTypeGroupFlags[unitType];
    const uint8_t race = (group & kGroupRace0)   ? 0
                         : (group & kGroupRace1) ? 1
                         : (group & kGroupRace2) ? 2
                                                 : 4;
    // The three races give ids 4, 5 and 6, and a type with none of the bits gives 8. The player
    // and replay mode are not tested here, so the caller decides who hears it.
    SoundPlayVolume(4u + race, NoticeVolume(4u + race), 0, -1);
}

void PlayUnitFinishedNotice(CUnit* unit) {
    if (!unit || !IsLocalNoticeTarget(unit))
        return;
    const uint8_t race = GetUnitRace(unit);
    // For these races only the portrait talks, for the duration of sound 135; no sound is played.
    if (race > 1) {
        TalkFor(unit, 135, kSpeechColour, 1);
        return;
    }
    const uint32_t sound = race == 0 ? 135 : unit->unitType == 7 ? 136 : 126;
    if (PlaySoundAtUnit(sound, unit, OptionFlags & OPTION_UNIT_SPEECH, 99))
        TalkFor(unit, sound, kSpeechColour, 1);
}

void PlayUnitReadySound(CUnit* unit) {
    // The type is tested before the table is read, since ready sounds exist only for the types
    // with speech.
    if (!unit || SoundsDucked || unit->unitType >= kTypesWithSpeech || unit->unitType == 73 ||
        unit->unitType == 85)
        return;
    const uint32_t sound = UnitTypeReadySound[unit->unitType];
    if (sound && sound < kSoundIdCount)
        NoticeAtUnit(sound, unit, OptionFlags & OPTION_UNIT_SPEECH);
}

void PlayRaceNotice123(CUnit* unit) {
    if (unit)
        DirectNotice(123u + GetUnitRace(unit), unit);
}

void PlayRaceNotice131(CUnit* unit) {
    if (unit)
        DirectNotice(131u + GetUnitRace(unit), unit);
}

void PlayRaceNotice141(CUnit* unit) {
    // Gate 1 means that no option switches this notice off.
    if (unit)
        NoticeAtUnit(141u + GetUnitRace(unit), unit, 1);
}

void PlayRaceNotice144(CUnit* unit) {
    if (unit)
        NoticeAtUnit(144u + GetUnitRace(unit), unit, 1);
}

void PlayRaceNoticeText159(CUnit* unit, uint32_t stringIndex) {
    // Tested here as well as in NoticeAtUnit, because the text follows whether or not the sound
    // played and must not appear for another player's unit.
    if (!unit || !IsLocalNoticeTarget(unit))
        return;
    NoticeAtUnit(159u + GetUnitRace(unit), unit, 1);
    ShowStatText(stringIndex);
}

void PlayRaceNoticeText162(CUnit* unit, uint32_t stringIndex) {
    if (!unit || !IsLocalNoticeTarget(unit))
        return;
    NoticeAtUnit(162u + GetUnitRace(unit), unit, 1);
    ShowStatText(stringIndex);
}

void PlayNotice130(CUnit* unit) {
    // A null unit is accepted and plays the notice centred.
    NoticeAtUnit(130, unit, OptionFlags & OPTION_BUILDING_NOISE);
}

void PlayUnderAttackAlert(CUnit* unit) {
    if (!unit || ReplayPlayback || unit->owner != LocalPlayerId)
        return;
    // The blink is renewed on every hit, even when the alert below is held back.
    unit->blinkColor = AlertBlinkColour;
    unit->blinkTimer = kAlertBlinkTicks;
    if (AttackAlertCooldown || !IsUnitOffScreen(unit) || unit->alertTimer || !unit->sprite)
        return;
    const int32_t x = unit->sprite->x, y = unit->sprite->y;
    // Marks every unit whose box comes within 352 pixels on both axes, whoever owns it. A hit on
    // one of them raises no further alert while its timer runs, so one fight does not report each
    // unit in turn.
    for (CUnit* other = ActiveUnitList().head; other; other = other->Next())
        if (BoxesMeet(other, x - kAlertReach, y - kAlertReach, x + kAlertReach, y + kAlertReach))
            other->alertTimer = kAlertCooldown;
    unit->alertTimer = kAlertCooldown;
    AttackAlertCooldown = kAlertCooldown;
    const uint32_t sound = ((unit->statusFlags & kUnitGroundedBuilding) ? 117u : 120u) + gLocalRace;
    // Played without a unit, so it is centred although the fight is off screen. The portrait still
    // gets the unit.
    if (PlaySoundAtUnit(sound, nullptr, OptionFlags & OPTION_UNIT_SPEECH, 99))
        TalkFor(unit, sound, kAlertColour, 1);
}

void TickSoundTimers() {
    if (SelectSpeechCooldown)
        --SelectSpeechCooldown;
    if (AttackAlertCooldown)
        --AttackAlertCooldown;
    // The units' own alert timers run at half the rate.
    if (gAlertTickPhase) {
        // Every second call ends here, so a unit's timer of 100 lasts about 200 calls, while
        // AttackAlertCooldown runs out after 100.
        --gAlertTickPhase;
        return;
    }
    gAlertTickPhase = 1;
    for (CUnit* unit = ActiveUnitList().head; unit; unit = unit->Next())
        if (unit->alertTimer)
            --unit->alertTimer;
}

const uint16_t* RacePreloadList(uint8_t race) {
    static constexpr uint16_t kRanges[3][2] = {{755, 967}, {174, 472}, {473, 754}};
    if (race > 2)
        return nullptr;
    std::vector<uint16_t>& list = gRaceLists[race];
    // Built on the first request and not changed afterwards, so the returned pointer stays valid.
    // Race 1 gets 113 common ids, 299 of its own and the closing 0, 413 entries in all.
    if (list.empty()) {
        for (uint16_t id = 1; id <= 113; ++id)
            list.push_back(id);
        for (uint16_t id = kRanges[race][0]; id <= kRanges[race][1]; ++id)
            list.push_back(id);
        list.push_back(0);
    }
    return list.data();
}

void InitGameSounds(uint32_t load, uint8_t localRace) {
    SelectSpeechCooldown = 0;
    // Dropped at the end of a match too, so a unit of the next one at the same address is not
    // taken for a repeated click.
    LastSelectedUnit = nullptr;
    SelectClickCount = 0;
    AttackAlertCooldown = 0;
    SoundsDucked = 0;
    gLocalRace = localRace;
    if (load)
        SoundPreloadList(RacePreloadList(std::min<uint8_t>(localRace, 2)));
    else
        SoundPreloadList(nullptr);
}
