// The briefing script's actions (see the header).
#include "scenario/BriefingActions.h"

#include "host/HostPath.h"
#include "scenario/ScenarioReader.h"
#include "scenario/ScenarioSections.h"
#include "scenario/TriggerActions.h"
#include "state/MatchShared.h"

#include <algorithm>
#include <cstring>

// Runs one briefing trigger's actions as a script that can stop and resume. RunBriefingActions
// steps through them and RunAction carries each out, answering non-zero once it is done. Wait and
// Transmission answer 0 while time runs, which leaves currentAction on the waiting action. The
// caller has to call again after EndBriefingWait has cleared BriefingWaiting; the started bit in
// the action's flags then tells a wait that ran out from a new one.
uint8_t BriefingWaiting = 0;

namespace {

constexpr uint8_t kBriefingConditionId = 13;
constexpr uint32_t kMaxSoundNameChars = 259;
// Transmission modifiers that change the talking and waiting time.
constexpr uint8_t kSetToAmount = 7;
constexpr uint8_t kAddAmount = 8;
constexpr uint8_t kSubtractAmount = 9;

BriefingHooks gHooks;

template <typename Op, typename... Args>
void Call(Op BriefingHooks::*op, Args... args) {
    // An unset hook is skipped; a wait without startWaitTimer still sets BriefingWaiting and lasts
    // until EndBriefingWait is called.
    if (gHooks.*op)
        (gHooks.*op)(args...);
}

constexpr uint32_t kPortraitSlots = 4;

// The portrait slot an action names comes from the map: a slot past the
// room's four is refused whole, never cut to a byte (256 is not slot 0).
bool HasSlot(const TACTION& a) {
    return a.player < kPortraitSlots;
}

uint8_t Slot(const TACTION& a) {
    return uint8_t(a.player);
}

template <typename Op, typename... Args>
void CallForSlot(const TACTION& a, Op BriefingHooks::*op, Args... args) {
    if (HasSlot(a))
        Call(op, Slot(a), args...);
}

// Compares whole parts between separators, so "a/../b" is caught and "a..b" is not. After the last
// part start becomes size + 1, which ends the loop.
bool HasParentPart(const std::string& name) {
    size_t start = 0;
    while (start <= name.size()) {
        const size_t end = std::min(name.find_first_of("\\/", start), name.size());
        if (name.compare(start, end - start, "..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

void PlaySound(uint32_t soundId) {
    if (soundId == 0)
        return;
    const std::string name = BriefingSoundName(GetScenarioString(soundId));
    if (!name.empty())
        Call(&BriefingHooks::playSound, name.c_str());
}

// A wait of `milliseconds`: 0 while it runs (or was just started), 1 once it
// has run out.
uint32_t Wait(TACTION& a, uint32_t milliseconds) {
    if (BriefingWaiting)
        return 0;
    if (a.flags & kBriefingWaitStarted) {
        // Cleared so that the action waits afresh when the script is run again.
        a.flags &= uint8_t(~kBriefingWaitStarted);
        return 1;
    }
    a.flags |= kBriefingWaitStarted;
    BriefingWaiting = 1;
    Call(&BriefingHooks::startWaitTimer, milliseconds);
    return 0;
}

uint32_t TransmissionLength(const TACTION& a) {
    switch (a.modifier) {
        case kSetToAmount:
            return a.operand;
        case kAddAmount:
            return a.time + a.operand;
        case kSubtractAmount:
            // Stops at 0 instead of wrapping round: 2000 less 3000 gives 0.
            return a.time < a.operand ? 0 : a.time - a.operand;
        default:
            return a.time;
    }
}

uint32_t Transmission(TACTION& a) {
    // Sound, text and portrait start on the first call alone; later calls for the same action go
    // straight to Wait.
    if (!BriefingWaiting && !(a.flags & kBriefingWaitStarted)) {
        const uint32_t length = TransmissionLength(a);
        PlaySound(a.sound);
        // The text gets the plain time, portrait and wait the adjusted one: time 4000 with 1000
        // added shows the text for 4000 and waits 5000.
        Call(&BriefingHooks::showText, GetScenarioString(a.text), a.time);
        CallForSlot(a, &BriefingHooks::portraitTalk, length);
        const uint32_t done = Wait(a, length);
        Call(&BriefingHooks::reapFinishedSounds);
        return done;
    }
    // The 0 is not used as a length: a wait is running or was started here, so Wait returns before
    // it reaches the timer.
    return Wait(a, 0);
}

// One action; non-zero when it is done.
uint32_t RunAction(TACTION& a) {
    switch (a.id) {
        case kBriefingWait:
            return Wait(a, a.time);
        case kBriefingPlaySound:
            PlaySound(a.sound);
            return 1;
        case kBriefingText:
            Call(&BriefingHooks::showText, GetScenarioString(a.text), a.time);
            return 1;
        case kBriefingObjectives:
            if (LocalPlayerId < MissionObjectives.size())
                MissionObjectives[LocalPlayerId] = a.text;
            Call(&BriefingHooks::showObjectives, GetScenarioString(a.text));
            return 1;
        case kBriefingShowPortrait:
            CallForSlot(a, &BriefingHooks::showPortrait, a.unitType);
            return 1;
        case kBriefingHidePortrait:
            CallForSlot(a, &BriefingHooks::hidePortrait);
            return 1;
        case kBriefingPortraitTalk:
            CallForSlot(a, &BriefingHooks::portraitTalk, a.time);
            return 1;
        case kBriefingTransmission:
            return Transmission(a);
        case kBriefingSkipTutorial:
            if (!ScenarioSettings.replayPlayback && CampaignMission != 0)
                Call(&BriefingHooks::revealSkipControls);
            return 1;
        default:
            return 1; // no handler: done
    }
}

} // namespace

BriefingHooks SetBriefingHooks(const BriefingHooks& hooks) {
    const BriefingHooks previous = gHooks;
    gHooks = hooks;
    return previous;
}

const BriefingHooks& BriefingHooksInUse() {
    return gHooks;
}

void EndBriefingWait() {
    BriefingWaiting = 0;
}

std::string BriefingSoundName(const char* name) {
    if (!name || !*name)
        return {};
    const std::string own = name;
    if (host::IsRootedGameName(own) || HasParentPart(own))
        return {};
    std::string full = own;
    // The name is put beside the map: map "camp\m1\map" and sound "a.wav" give "camp\m1\a.wav". A
    // map path without a separator leaves the name as it is.
    if (CampaignMission != 0) {
        const std::string map = CurrentMapPath;
        const size_t slash = map.find_last_of("\\/");
        if (slash != std::string::npos)
            full = map.substr(0, slash) + "\\" + own;
    }
    return full.size() <= kMaxSoundNameChars ? full : std::string();
}

uint32_t RunBriefingActions(TRIGGER& trigger) {
    if (trigger.conditions[0].id != kBriefingConditionId)
        return 1;
    trigger.executionFlags |= kBriefingRunning;
    while (trigger.currentAction < trigger.actions.size()) {
        TACTION& a = trigger.actions[trigger.currentAction];
        if (a.flags & kBriefingActionDisabled) {
            ++trigger.currentAction;
            continue;
        }
        if (a.id == kBriefingEnd) {
            trigger.currentAction = uint8_t(trigger.actions.size());
            break;
        }
        if (!RunAction(a))
            return 0;
        ++trigger.currentAction;
    }
    // Rewound so that the next run begins at the first action again.
    trigger.currentAction = 0;
    trigger.executionFlags &= ~uint32_t(kBriefingRunning);
    return 1;
}
