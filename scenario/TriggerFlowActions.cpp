// The trigger actions that steer the trigger itself, talk to the local
// player and set the scenario's own state. The presentation acts only when
// the trigger player is the local player and changes nothing the
// simulation reads; the waits are simulation state and run everywhere.
#include "objects/CSprite.h"
#include "objects/SoundHooks.h"
#include "objects/UnitAccessors.h"
#include "scenario/Pause.h"
#include "scenario/PlayerTallies.h"
#include "scenario/RuleTables.h"
#include "scenario/ScenarioReader.h"
#include "scenario/ScenarioSections.h"
#include "scenario/TriggerActions.h"
#include "shell/options.h"
#include "state/GameRandom.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"
#include "state/Terrain.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

std::array<uint32_t, 12> MissionObjectives{};

namespace {

constexpr uint8_t kRandomSwitch = 57; // the game random generator's call-site id of a randomised switch
constexpr uint8_t kBlinkColour = 17;
constexpr uint8_t kSpeakerFlashFrames = 45;
constexpr uint32_t kMsPerCharacter = 50;
constexpr uint32_t kLeastTextMs = 4000;
constexpr uint8_t kModifierSet = 4, kModifierClear = 5, kModifierToggle = 6, kModifierRandomise = 11;
constexpr uint32_t kPathChars = 260;

bool Local() {
    return TriggerPlayer == LocalPlayerId;
}

// Without a current trigger nothing counts as skipped, so an action run on its own still presents.
bool Skipped() {
    return CurrentTrigger && (CurrentTrigger->executionFlags & kTriggerSkipped);
}

// Slot types the map sets (computers and the map's own kinds) get no
// presentation and no waits of the presentation actions.
bool NotPresentedTo(uint32_t player) {
    // This test must come first, as it keeps player numbers from 8 up away from the slot lookup.
    if (player >= 8)
        return true;
    const uint8_t type = PlayerSlots[player].type;
    return type == kSlotComputer || type == 3 || type == 4 || type == 7;
}

// Location numbers are 1-based in the low byte of the field: 1 is Locations[0], and 0 gives null,
// which callers take as no location.
const TLOCATION* LocationOf(const TACTION& a) {
    const uint8_t number = uint8_t(a.location);
    return number == 0 ? nullptr : &Locations[number - 1u];
}

template <typename Op, typename... Args>
void Present(TriggerStandIn standIn, Op TriggerHooks::*op, Args... args) {
    if (const Op hook = TriggerHooksInUse().*op)
        hook(args...);
    else
        RunTriggerStandIn(standIn);
}

void PlaySoundOf(uint32_t soundId) {
    if (ReplayPlayback || !Local() || soundId == 0 || Skipped())
        return;
    // The name is checked before the map folder is put in front, because the joined path would
    // hide a leading slash.
    const char* name = GetScenarioString(soundId);
    if (!name || !*name || !IsSafeArchiveName(name))
        return;
    // A campaign mission's sounds lie in its map folder; a name too long for
    // the path is not played.
    const std::string path =
        CampaignMission != 0 ? std::string(CurrentMapPath) + "\\" + name : std::string(name);
    // The longest path played has 259 characters, which leaves room for the terminator in a buffer
    // of 260.
    if (path.size() >= kPathChars)
        return;
    // The pointer belongs to the local string and is valid only during this call.
    Present(TriggerStandIn::Sound, &TriggerHooks::playStreamedSound, path.c_str());
}

// The modifier combines the action's own time with the operand: for time 3000 and operand 500, set
// gives 500, add 3500 and subtract 2500. Subtracting 4000 from 3000 gives 0 instead of wrapping to
// a huge unsigned wait.
uint32_t TransmissionDuration(const TACTION& a) {
    switch (a.modifier) {
        case kModifierSetTo:
            return a.operand;
        case kModifierAdd:
            return a.time + a.operand;
        case kModifierSubtract:
            return a.operand > a.time ? 0 : a.time - a.operand;
        default:
            return a.time;
    }
}

// The start of the wait protocol: 0 busy, 1 finished or skipped, 2 to start.
uint32_t WaitStage(TACTION& a) {
    // A busy slot may belong to another trigger of the same player, so this action then stays put
    // and tries again later. The range test guards both wait arrays.
    if (TriggerPlayer >= 8 || TriggerWaitActive[TriggerPlayer])
        return 0;
    if (a.flags & kActionStarted) {
        // Clearing the mark lets the action start afresh the next time its trigger runs. It is
        // tested before the skip, so a wait already begun always gives its mark back.
        a.flags &= uint8_t(~kActionStarted);
        return 1;
    }
    if (Skipped())
        return 1;
    return 2;
}

// Mark and slot are set together: WaitStage reads a busy slot as still waiting and a free slot
// with the mark as finished. The caller must have found the slot free and then return 0, or the
// trigger would run on past its own wait.
void TakeWaitSlot(TACTION& a, uint32_t ms) {
    a.flags |= kActionStarted;
    TriggerWaitActive[TriggerPlayer] = 1;
    TriggerWaitTime[TriggerPlayer] = ms;
}

// Music and effects lowered or restored through the sound module.
void PlaySoundHook(void (*SoundHooks::*op)()) {
    if (const auto hook = SoundHooksInUse().*op)
        hook();
    else
        RunTriggerStandIn(TriggerStandIn::Music);
}

// Gives the view's left or top edge for a wanted centre. With half 320 on a map of 2048, centre
// 1900 reaches past the end and gives 2048 - 641 = 1407, while centre 100 gives -220, raised to 0.
// A map of 500 gives -141 in the first branch, also raised to 0.
int32_t ClampedViewOrigin(int32_t centre, int32_t half, uint32_t mapSize) {
    if (centre + half >= int32_t(mapSize))
        return std::max<int32_t>(int32_t(mapSize) - (2 * half + 1), 0);
    return std::max<int32_t>(centre - half, 0);
}

} // namespace

bool IsSafeArchiveName(const char* name) {
    // A colon is refused anywhere in the name, not only after a drive letter.
    if (!name || !*name || name[0] == '\\' || name[0] == '/' || std::strchr(name, ':'))
        return false;
    // ".." as a whole path element.
    for (const char* p = name; *p; ++p) {
        // The first comparison keeps p[-1] from being read before the string. Only a whole element
        // counts: "a..b" passes, "x\..\y" does not.
        const bool atStart = p == name || p[-1] == '\\' || p[-1] == '/';
        if (atStart && p[0] == '.' && p[1] == '.' && (p[2] == 0 || p[2] == '\\' || p[2] == '/'))
            return false;
    }
    return true;
}

uint32_t TextDisplayTime(const char* text) {
    if (!text || !*text)
        return 0;
    // 20 characters come to 1000 ms and are raised to 4000; 100 characters give 5000.
    return std::max<uint32_t>(uint32_t(std::strlen(text)) * kMsPerCharacter, kLeastTextMs);
}

uint32_t ActPreserveTrigger(TACTION&) {
    if (CurrentTrigger)
        CurrentTrigger->executionFlags |= kTriggerPreserved;
    return 1;
}

uint32_t ActWait(TACTION& a) {
    return TriggerWait(a, a.time);
}

uint32_t ActTransmission(TACTION& a) {
    if (uint8_t(a.location) == 0 || NotPresentedTo(TriggerPlayer))
        return 1;
    const uint32_t stage = WaitStage(a);
    if (stage != 2)
        return stage;
    const uint32_t duration = TransmissionDuration(a);
    // The wait is counted in game time, in single player too: the
    // portrait's talk runs on the wall clock, which a replay of the match
    // cannot reproduce.
    TakeWaitSlot(a, duration);
    // The slot is taken before this test, so the trigger waits equally long on machines where the
    // player is not the local one.
    if (!Local())
        return 0;
    PlaySoundOf(a.sound);
    // The unit that speaks, when one of its type of any player stands in
    // the location: it flashes, the minimap blinks at it and the portrait
    // remembers where it is.
    int32_t x = -1, y = -1;
    if (const TLOCATION* location = LocationOf(a))
        if (const CUnit* speaker = FindUnitAtLocation(*location, a.unitType, kPlayerCodeAll)) {
            x = SpriteX(*speaker);
            y = SpriteY(*speaker);
            if (speaker->sprite)
                speaker->sprite->flashCounter = kSpeakerFlashFrames;
            Present(TriggerStandIn::Minimap, &TriggerHooks::addMinimapBlink, x, y, kBlinkColour);
        }
    Present(TriggerStandIn::Transmission, &TriggerHooks::startTransmission, a.unitType, duration, x, y);
    // The text option does not silence an action flagged to show its text regardless. The line
    // stays at least as long as the transmission: 20 characters with a duration of 6000 show for
    // 6000 ms, not 4000.
    if ((OptionFlags & OPTION_TRIGGER_TEXT) || (a.flags & kActionAlwaysShowText)) {
        const char* text = GetScenarioString(a.text);
        if (text && *text)
            Present(TriggerStandIn::TextLine, &TriggerHooks::addTriggerText, text,
                    std::max(TextDisplayTime(text), duration));
    }
    return 0;
}

uint32_t ActPlaySound(TACTION& a) {
    PlaySoundOf(a.sound);
    return 1;
}

uint32_t ActDisplayText(TACTION& a) {
    if (!Local() || Skipped() || a.text == 0)
        return 1;
    if (!(OptionFlags & OPTION_TRIGGER_TEXT) && !(a.flags & kActionAlwaysShowText))
        return 1;
    const char* text = GetScenarioString(a.text);
    if (text && *text)
        Present(TriggerStandIn::TextLine, &TriggerHooks::addTriggerText, text, TextDisplayTime(text));
    return 1;
}

uint32_t ActCenterView(TACTION& a) {
    const TLOCATION* location = LocationOf(a);
    if (!location || IsGamePaused() || NotPresentedTo(TriggerPlayer))
        return 1;
    const LocationPoint c = LocationCentre(*location);
    // In multiplayer the view jumps and the trigger goes on at once; only single player takes the
    // wait slot for a glide.
    if (MultiplayerGame) {
        if (Local())
            Present(TriggerStandIn::View, &TriggerHooks::setViewPosition, c.x - kMapViewWidth / 2,
                    c.y - kMapViewHeight / 2);
        return 1;
    }
    // The same order of tests as in WaitStage, written out because finishing must also end the
    // glide. NotPresentedTo has already ruled out player numbers from 8 up, so the index is in
    // range.
    if (TriggerWaitActive[TriggerPlayer])
        return 0;
    if (a.flags & kActionStarted) {
        a.flags &= uint8_t(~kActionStarted);
        Present(TriggerStandIn::View, &TriggerHooks::endViewGlide);
        return 1;
    }
    if (Skipped())
        return 1;
    if (Local()) {
        // Small maps: the upper clamp first, then 0.
        const int32_t x = ClampedViewOrigin(c.x, kMapViewWidth / 2, MapPixelWidth);
        const int32_t y = ClampedViewOrigin(c.y, kMapViewHeight / 2, MapPixelHeight);
        if (const auto glide = TriggerHooksInUse().beginViewGlide)
            glide(x, y);
        else {
            RunTriggerStandIn(TriggerStandIn::View);
            // The slot has to be taken before it is released. The mark stays set, so a later pass
            // with the slot free ends the action through the branch above.
            TakeWaitSlot(a, kWaitUntilReleased);
            ReleaseTriggerWait(); // no glide to wait for
            return 0;
        }
    }
    TakeWaitSlot(a, kWaitUntilReleased);
    return 0;
}

uint32_t ActSetObjectives(TACTION& a) {
    // What is stored is the string id, not the text; players past the twelve entries are ignored.
    if (TriggerPlayer < MissionObjectives.size())
        MissionObjectives[TriggerPlayer] = a.text;
    return 1;
}

uint32_t ActSetSwitch(TACTION& a) {
    if (a.operand > 255)
        return 1;
    switch (a.modifier) {
        case kModifierSet:
            SetSwitch(a.operand, true);
            break;
        case kModifierClear:
            SetSwitch(a.operand, false);
            break;
        case kModifierToggle:
            SetSwitch(a.operand, !SwitchIsSet(a.operand));
            break;
        case kModifierRandomise:
            // Bit 7 of the draw decides. The draw uses up a number of the game's random sequence,
            // so it must not depend on anything local to one machine.
            SetSwitch(a.operand, (GameRandom(kRandomSwitch) & 0x80) != 0);
            break;
        default:
            break;
    }
    return 1;
}

uint32_t ActSetCountdown(TACTION& a) {
    int64_t value = CountdownTimer;
    if (a.modifier == kModifierSetTo)
        value = int32_t(a.time);
    else if (a.modifier == kModifierAdd)
        value = int32_t(CountdownTimer + a.time);
    else if (a.modifier == kModifierSubtract)
        value = int32_t(CountdownTimer - a.time);
    // The signed casts turn an unsigned wrap into a negative number: 10 minus 15 becomes -5 and is
    // clamped to 0. An unknown modifier keeps the current value, though it too passes through the
    // clamp.
    CountdownTimer = uint32_t(std::clamp<int64_t>(value, 0, kCountdownLimit));
    return 1;
}

uint32_t ActRunAiScript(TACTION& a) {
    if (TriggerPlayer >= 8)
        return 1;
    if (const auto run = TriggerHooksInUse().runAiScript)
        run(uint8_t(TriggerPlayer), a.operand, nullptr);
    else
        RunTriggerStandIn(TriggerStandIn::AiScript);
    return 1;
}

uint32_t ActRunAiScriptAt(TACTION& a) {
    const TLOCATION* location = LocationOf(a);
    if (!location || TriggerPlayer >= 8)
        return 1;
    if (const auto run = TriggerHooksInUse().runAiScript)
        run(uint8_t(TriggerPlayer), a.operand, location);
    else
        RunTriggerStandIn(TriggerStandIn::AiScript);
    return 1;
}

uint32_t ActMinimapPing(TACTION& a) {
    const TLOCATION* location = LocationOf(a);
    if (!location || !Local() || Skipped())
        return 1;
    const LocationPoint c = LocationCentre(*location);
    Present(TriggerStandIn::Minimap, &TriggerHooks::addMinimapBlink, c.x, c.y, kBlinkColour);
    return 1;
}

uint32_t ActTalkingPortrait(TACTION& a) {
    if (Local() && !Skipped())
        Present(TriggerStandIn::Transmission, &TriggerHooks::startTransmission, a.unitType, a.time, -1, -1);
    return 1;
}

uint32_t ActMuteUnitSpeech(TACTION&) {
    if (Local() && !Skipped())
        PlaySoundHook(&SoundHooks::duckMusic);
    return 1;
}

uint32_t ActUnmuteUnitSpeech(TACTION&) {
    // Unlike muting, this does not look at the skip, so music lowered before the player skipped is
    // still restored.
    if (Local())
        PlaySoundHook(&SoundHooks::unduckMusic);
    return 1;
}

uint32_t ActLeaderboardComputers(TACTION& a) {
    if (a.modifier == kModifierSet)
        LeaderboardShowsComputers = 1;
    else if (a.modifier == kModifierClear)
        LeaderboardShowsComputers = 0;
    else if (a.modifier == kModifierToggle)
        LeaderboardShowsComputers = LeaderboardShowsComputers ? 0 : 1;
    return 1;
}

uint32_t ActSetNextScenario(TACTION& a) {
    if (a.text == 0)
        return 1;
    const char* name = GetScenarioString(a.text);
    // A string id that gives no name clears the stored one, while id 0 above leaves it as it was.
    // A name too long for the buffer is cut and still terminated.
    std::snprintf(NextScenarioName, sizeof NextScenarioName, "%s", name ? name : "");
    return 1;
}

uint32_t ActPauseTimer(TACTION&) {
    CountdownPaused = 1;
    return 1;
}

uint32_t ActUnpauseTimer(TACTION&) {
    CountdownPaused = 0;
    return 1;
}

uint32_t ActSetNoSkip(TACTION&) {
    if (CurrentTrigger)
        CurrentTrigger->executionFlags |= kTriggerNoSkip;
    return 1;
}

uint32_t ActClearNoSkip(TACTION&) {
    if (CurrentTrigger)
        CurrentTrigger->executionFlags &= ~kTriggerNoSkip;
    return 1;
}
