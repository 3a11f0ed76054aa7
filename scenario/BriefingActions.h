// The mission briefing's script: one briefing trigger's actions run in
// order (portraits shown, hidden and talking, texts, sounds, the objectives,
// waits), suspending at a wait and resuming at the same action when the
// briefing room calls again. What the actions show and play goes through the
// briefing room's hooks; a wait runs on the briefing dialog's timer 11.
#pragma once
#include "scenario/Triggers.h"

#include <cstdint>
#include <string>

// Briefing action ids; 10 and above have no handler and count as done.
enum : uint8_t {
    kBriefingEnd = 0,
    kBriefingWait = 1,
    kBriefingPlaySound = 2,
    kBriefingText = 3,
    kBriefingObjectives = 4,
    kBriefingShowPortrait = 5,
    kBriefingHidePortrait = 6,
    kBriefingPortraitTalk = 7,
    kBriefingTransmission = 8,
    kBriefingSkipTutorial = 9,
    kBriefingActionCount = 10,
};

// Bits of TRIGGER::executionFlags and TACTION::flags the script uses.
enum : uint32_t { kBriefingRunning = 0x1 };
enum : uint8_t { kBriefingWaitStarted = 0x1, kBriefingActionDisabled = 0x2 };

struct BriefingHooks {
    void (*playSound)(const char* name) = nullptr;
    void (*showText)(const char* text, uint32_t milliseconds) = nullptr; // text null: none
    void (*showObjectives)(const char* text) = nullptr;
    void (*showPortrait)(uint8_t slot, uint16_t unitType) = nullptr;
    void (*hidePortrait)(uint8_t slot) = nullptr;
    void (*portraitTalk)(uint8_t slot, uint32_t milliseconds) = nullptr;
    void (*revealSkipControls)() = nullptr;
    // Runs timer 11 of the briefing dialog for the time; EndBriefingWait is
    // its callback.
    void (*startWaitTimer)(uint32_t milliseconds) = nullptr;
    void (*reapFinishedSounds)() = nullptr;
};
BriefingHooks SetBriefingHooks(const BriefingHooks& hooks);
const BriefingHooks& BriefingHooksInUse();

// Set while a wait runs; cleared by EndBriefingWait.
extern uint8_t BriefingWaiting;
void EndBriefingWait();

// 1 when the script ran to its end (or the record is no briefing trigger,
// its first condition not id 13), 0 when it waits.
uint32_t RunBriefingActions(TRIGGER& trigger);

// The name a briefing sound is played by: the map archive's own name, or in
// a campaign mission the name inside the mission's folder. Empty for a name
// that is absolute, has a drive or a ".." part, or is too long.
std::string BriefingSoundName(const char* name);
