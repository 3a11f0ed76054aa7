// Trigger records and the per-player trigger lists.
#include "scenario/Triggers.h"

#include "kavel/core/KHooks.h"
#include "scenario/ActivePlayers.h"
#include "scenario/Pause.h"
#include "scenario/PlayerTallies.h"
#include "scenario/ScenarioReader.h"
#include "scenario/ScenarioSections.h"
#include "scenario/TriggerActions.h"
#include "scenario/TriggerConditions.h"
#include "scenario/Victory.h"
#include "state/CompressedBlock.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"

#include <algorithm>
#include <cstring>

// Keeps trigger records, copies them into per-player lists and runs those lists in passes.
// LoadTriggers fills the lists; RunTriggerPass walks them, tests the conditions of idle triggers
// and runs actions until one has to wait. Progress lives in the records themselves, so a later
// pass can resume them and a saved game carries it along. UpdateTriggerTimers ends waits and
// advances the clocks between passes, setting TriggerPassDelay to 1 when a pass should follow
// soon. Saving and loading share one byte layout and must change together.
std::array<std::vector<TRIGGER>, kTriggerListCount> TriggerLists;
std::vector<TRIGGER> BriefingTriggers;

namespace {

// 20 bytes in file order. WriteCondition must keep the same order and widths, or saved records no
// longer read back correctly.
void ReadCondition(KByteReader& r, TCONDITION& c) {
    r.ReadU32(c.location);
    r.ReadU32(c.player);
    r.ReadU32(c.amount);
    r.ReadU16(c.unitType);
    r.ReadU8(c.comparison);
    r.ReadU8(c.id);
    r.ReadU8(c.kind);
    r.ReadU8(c.flags);
    r.ReadU16(c.unused);
}

void ReadAction(KByteReader& r, TACTION& a) {
    r.ReadU32(a.location);
    r.ReadU32(a.text);
    r.ReadU32(a.sound);
    r.ReadU32(a.time);
    r.ReadU32(a.player);
    r.ReadU32(a.operand);
    r.ReadU16(a.unitType);
    r.ReadU8(a.id);
    r.ReadU8(a.modifier);
    r.ReadU8(a.flags);
    r.ReadBytes(a.unused.data(), a.unused.size());
}

void WriteCondition(KByteWriter& w, const TCONDITION& c) {
    w.WriteU32(c.location);
    w.WriteU32(c.player);
    w.WriteU32(c.amount);
    w.WriteU16(c.unitType);
    w.WriteU8(c.comparison);
    w.WriteU8(c.id);
    w.WriteU8(c.kind);
    w.WriteU8(c.flags);
    w.WriteU16(c.unused);
}

void WriteAction(KByteWriter& w, const TACTION& a) {
    w.WriteU32(a.location);
    w.WriteU32(a.text);
    w.WriteU32(a.sound);
    w.WriteU32(a.time);
    w.WriteU32(a.player);
    w.WriteU32(a.operand);
    w.WriteU16(a.unitType);
    w.WriteU8(a.id);
    w.WriteU8(a.modifier);
    w.WriteU8(a.flags);
    w.WriteBytes(a.unused.data(), a.unused.size());
}

} // namespace

// 16 conditions of 20 bytes, 64 actions of 32 and a 32-byte tail make 320 + 2048 + 32 = 2400. The
// record goes into a local copy first, so a failed read leaves `out` unchanged.
bool ReadTriggerRecord(KByteReader& reader, TRIGGER& out) {
    TRIGGER t;
    for (TCONDITION& c : t.conditions)
        ReadCondition(reader, c);
    for (TACTION& a : t.actions)
        ReadAction(reader, a);
    reader.ReadU32(t.executionFlags);
    reader.ReadBytes(t.players.data(), t.players.size());
    reader.ReadU8(t.currentAction);
    if (!reader.Ok())
        return false;
    out = t;
    return true;
}

bool WriteTriggerRecord(KByteWriter& writer, const TRIGGER& trigger) {
    for (const TCONDITION& c : trigger.conditions)
        WriteCondition(writer, c);
    for (const TACTION& a : trigger.actions)
        WriteAction(writer, a);
    writer.WriteU32(trigger.executionFlags);
    writer.WriteBytes(trigger.players.data(), trigger.players.size());
    writer.WriteU8(trigger.currentAction);
    return writer.Ok();
}

// Makes one copy per matching code: a trigger naming both player 2 and "all players" enters that
// list twice, each copy with its own progress. The active players must be known before this call.
uint32_t LoadTriggers(const TRIGGER& trigger) {
    for (uint32_t code = 0; code < kTriggerPlayerCodes; ++code) {
        if (trigger.players[code] == 0)
            continue;
        for (uint32_t player = 0; player < kTriggerListCount; ++player) {
            if (!IsActivePlayer(player))
                continue;
            // Force codes 18..21 less 17 give forces 1..4, so code 19 matches a slot with force 2.
            // Force 0 matches no force code.
            const bool named = code == player || code == kPlayerCodeAll ||
                               (code >= kPlayerCodeForce1 && code <= kPlayerCodeForce4 &&
                                PlayerSlots[player].force == code - kPlayerCodeAll);
            if (named)
                TriggerLists[player].push_back(trigger);
        }
    }
    return 1;
}

uint32_t AddBriefingTrigger(const TRIGGER& trigger) {
    // One copy for every code that names the local player: its own, "all
    // players" and its force; a trigger named twice runs twice.
    const uint32_t local = LocalPlayerId;
    const uint32_t force = local < kPlayerSlotCount ? PlayerSlots[local].force : 0;
    for (uint32_t code = 0; code < kTriggerPlayerCodes; ++code) {
        if (trigger.players[code] == 0)
            continue;
        const bool named =
            code == local || code == kPlayerCodeAll ||
            (code >= kPlayerCodeForce1 && code <= kPlayerCodeForce4 && force == code - kPlayerCodeAll);
        if (named)
            BriefingTriggers.push_back(trigger);
    }
    return 1;
}

void ClearTriggerLists() {
    for (std::vector<TRIGGER>& list : TriggerLists)
        list.clear();
    BriefingTriggers.clear();
}

uint32_t ElapsedGameTime = 0;
uint16_t SecondTicker = kSecondTickerStart;
uint32_t TriggerPlayer = 0;
TRIGGER* CurrentTrigger = nullptr;
// Steps that CheckVictoryConditions still lets go by: it counts this down while nonzero and runs
// the pass on the step that finds 0.
uint16_t TriggerPassDelay = 1;
std::array<uint8_t, kTriggerListCount> TriggerWaitActive{};
std::array<uint32_t, kTriggerListCount> TriggerWaitTime{};
uint32_t CountdownTimer = 0;
uint32_t CountdownPaused = 0;
std::array<uint32_t, 8> Switches{};
uint16_t LeaderboardTicker = kSecondTickerStart;
std::array<uint8_t, kTriggerListCount> StartPlayers{};

namespace {

TriggerHooks gHooks;
std::array<uint32_t, size_t(TriggerStandIn::Count)> gStandInCalls{};

constexpr uint32_t kLastActionIndex = 63;
constexpr uint8_t kResumeAction = 6;
constexpr uint32_t kCountdownTextChars = 32;
// 8 start-player bytes and eight u16 list counts: 8 + 16.
constexpr uint32_t kStateHeaderBytes = 24;
constexpr uint32_t kPropertySlotBytes = 20;

void ShowCountdown() {
    char text[kCountdownTextChars];
    FormatCountdown(CountdownTimer, text, sizeof text);
    if (gHooks.setCountdownText)
        gHooks.setCountdownText(text);
    else
        RunTriggerStandIn(TriggerStandIn::Countdown);
}

void HideCountdown() {
    if (gHooks.setCountdownText)
        gHooks.setCountdownText(nullptr);
    else
        RunTriggerStandIn(TriggerStandIn::Countdown);
}

void CountWaits(uint32_t frameTimeMs) {
    for (uint32_t p = 0; p < kTriggerListCount; ++p) {
        // An open-ended wait is left for ReleaseTriggerWait. With 42 ms frames a 100 ms wait goes
        // to 58, then 16, and ends on the third step. Comparing before subtracting keeps the
        // unsigned time from wrapping.
        if (!TriggerWaitActive[p] || TriggerWaitTime[p] == kWaitUntilReleased)
            continue;
        if (frameTimeMs >= TriggerWaitTime[p]) {
            TriggerWaitActive[p] = 0;
            TriggerWaitTime[p] = 0;
            TriggerPassDelay = 1;
        } else {
            TriggerWaitTime[p] -= frameTimeMs;
        }
    }
}

void GameSecond() {
    ++ElapsedGameTime;
    if (CountdownTimer == 0) {
        HideCountdown();
        return;
    }
    // Reaching 0 asks for an early pass. The text then shows "0:00" until the next game second
    // finds 0 and hides it. A paused countdown stays on display.
    if (!CountdownPaused && --CountdownTimer == 0)
        TriggerPassDelay = 1;
    ShowCountdown();
}

// The end of a trigger's actions: a pause it made ends with it.
void FinishActions(TRIGGER& trigger) {
    if (trigger.executionFlags & kTriggerPausedGame) {
        TACTION resume;
        resume.id = kResumeAction;
        ActUnpauseGame(resume);
        trigger.executionFlags &= ~kTriggerPausedGame;
    }
    // A preserved trigger becomes idle again, so the next pass tests its conditions anew and a
    // skip lasts for one run. Others stay done until ResetTriggerState clears the mark.
    if (trigger.executionFlags & kTriggerPreserved) {
        trigger.executionFlags &= ~(kTriggerInProgress | kTriggerSkipped | kTriggerNoSkip);
        trigger.currentAction = 0;
    } else {
        trigger.executionFlags |= kTriggerDone;
    }
}

void WriteUnitProps(KByteWriter& w, const TUNITPROPS& p) {
    w.WriteU16(p.validStates);
    w.WriteU16(p.validProperties);
    w.WriteU8(p.owner);
    w.WriteU8(p.hitPointPercent);
    w.WriteU8(p.shieldPercent);
    w.WriteU8(p.energyPercent);
    w.WriteU32(p.resources);
    w.WriteU16(p.hangar);
    w.WriteU16(p.states);
    w.WriteU32(p.unused);
}

uint32_t TriggerCount() {
    size_t n = 0;
    for (const std::vector<TRIGGER>& list : TriggerLists)
        n += list.size();
    return uint32_t(n);
}

// The staged lists of a load: every count checked before a list changes.
bool ParseStateBlock(const std::vector<uint8_t>& block, uint32_t n,
                     std::array<uint8_t, kTriggerListCount>& starts,
                     std::array<std::vector<TRIGGER>, kTriggerListCount>& lists) {
    KByteReader r(block.data(), block.size());
    r.ReadBytes(starts.data(), starts.size());
    std::array<uint16_t, kTriggerListCount> counts{};
    uint32_t sum = 0;
    for (uint16_t& count : counts) {
        r.ReadU16(count);
        // Together with the sum test below, this makes the lists hold exactly the records the
        // block was sized for: n = 5 accepts 3 + 2 and refuses 3 + 3.
        if (count > n)
            return false;
        sum += count;
    }
    if (!r.Ok() || sum != n)
        return false;
    // Records do not name their list; only the counts separate one player's from the next, in the
    // order SaveTriggerState wrote them.
    for (uint32_t list = 0; list < kTriggerListCount; ++list) {
        lists[list].resize(counts[list]);
        for (TRIGGER& t : lists[list])
            if (!ReadTriggerRecord(r, t))
                return false;
    }
    return r.Ok();
}

} // namespace

TriggerHooks SetTriggerHooks(const TriggerHooks& hooks) {
    return KReplaceHooks(gHooks, hooks);
}

const TriggerHooks& TriggerHooksInUse() {
    return gHooks;
}

void RunTriggerStandIn(TriggerStandIn which) {
    ++gStandInCalls[size_t(which)];
}

uint32_t TriggerStandInCalls(TriggerStandIn which) {
    return gStandInCalls[size_t(which)];
}

bool SwitchIsSet(uint32_t n) {
    // Switch 37 is bit 5 of word 1. Numbers from 256 on read as off, and SetSwitch ignores them.
    return n < 256 && (Switches[n / 32] >> (n % 32) & 1u) != 0;
}

void SetSwitch(uint32_t n, bool on) {
    if (n >= 256)
        return;
    const uint32_t bit = 1u << (n % 32);
    Switches[n / 32] = on ? Switches[n / 32] | bit : Switches[n / 32] & ~bit;
}

void ResetTriggerClocks(bool newMatch) {
    if (newMatch)
        ElapsedGameTime = 0;
    SecondTicker = kSecondTickerStart;
}

void UpdateTriggerTimers(uint32_t frameTimeMs) {
    // Comes before the pause test: a trigger that paused the game must get through its waits to
    // reach FinishActions, which lifts the pause.
    CountWaits(frameTimeMs);
    if (IsGamePaused())
        return;
    // Values 15 down to 0 make 16 steps. At 0 the unsigned ticker wraps, but it is set again at
    // once.
    if (LeaderboardTicker-- == 0) {
        LeaderboardTicker = kSecondTickerStart;
        LeaderboardRanking();
    }
    if (SecondTicker-- != 0)
        return;
    SecondTicker = kSecondTickerStart;
    GameSecond();
}

void FormatCountdown(uint32_t s, char* out, size_t size) {
    // 3661 gives "1:01:01" and 125 gives "2:05"; longer text is cut to `size`.
    if (s >= 3600)
        std::snprintf(out, size, "%u:%02u:%02u", unsigned(s / 3600), unsigned(s % 3600 / 60),
                      unsigned(s % 60));
    else
        std::snprintf(out, size, "%u:%02u", unsigned(s / 60), unsigned(s % 60));
}

bool CheckTriggerConditions(const TRIGGER& trigger) {
    for (const TCONDITION& c : trigger.conditions) {
        // Tested before the id, so a disabled record with id 0 does not end the list. A trigger
        // with no enabled conditions passes.
        if (c.flags & kConditionDisabled)
            continue;
        if (c.id == 0)
            return true;
        if (!CheckTriggerCondition(c))
            return false;
    }
    return true;
}

uint32_t RunTriggerActions(TRIGGER& trigger) {
    // RunTriggerPass clears the pending results, so a trigger resumed in a later pass has to post
    // its result again here.
    if (trigger.executionFlags & kTriggerPostsResult && TriggerPlayer < PendingGameResults.size())
        PendingGameResults[TriggerPlayer] = kGameResultPosted;
    trigger.executionFlags |= kTriggerInProgress;
    uint32_t result = 1;
    while (trigger.currentAction <= kLastActionIndex) {
        TACTION& action = trigger.actions[trigger.currentAction];
        if (action.flags & kActionDisabled) {
            ++trigger.currentAction;
            continue;
        }
        if (action.id == 0) {
            trigger.currentAction = kActionsPerTrigger;
            break;
        }
        result = RunTriggerAction(action);
        // currentAction stays on the waiting action, so the next pass calls it again. Actions must
        // cope with repeated calls, as TriggerWait does.
        if (result == 0)
            return 0;
        ++trigger.currentAction;
    }
    FinishActions(trigger);
    return result;
}

void RunTriggers(std::vector<TRIGGER>& list) {
    // Actions never add triggers to a list, so its records stay in place.
    for (TRIGGER& trigger : list) {
        // Tested before the in-progress flag, because a finished trigger that is not preserved
        // still carries that flag.
        if (trigger.executionFlags & kTriggerDone)
            continue;
        CurrentTrigger = &trigger;
        if (trigger.executionFlags & kTriggerInProgress) {
            RunTriggerActions(trigger);
        } else if (CheckTriggerConditions(trigger)) {
            trigger.currentAction = 0;
            RunTriggerActions(trigger);
        }
    }
    CurrentTrigger = nullptr;
}

bool RunTriggerPass() {
    // Cleared once for the whole pass, not per player, so results posted from one list remain
    // while later lists run.
    PendingGameResults.fill(kGameResultNone);
    SnapshotState = kSnapshotStale;
    bool ran = false;
    int32_t it = kActivePlayersStart;
    for (uint32_t p = NextActivePlayer(it); p != kNoActivePlayer; p = NextActivePlayer(it)) {
        TriggerPlayer = p;
        if (TriggerLists[p].empty())
            continue;
        RunTriggers(TriggerLists[p]);
        // Stays false when no active player has triggers; CheckVictoryConditions then skips the
        // evaluation of results.
        ran = true;
    }
    return ran;
}

uint32_t TriggerWait(TACTION& action, uint32_t durationMs) {
    // The first call starts the wait and returns 0, as do calls while it is active; once it has
    // ended, the started flag makes the next call return 1. A player has one wait at a time: a
    // second waiting trigger gets 0 here, and its own duration begins only when the first is over.
    if (TriggerPlayer >= kTriggerListCount || TriggerWaitActive[TriggerPlayer])
        return 0;
    if (action.flags & kActionStarted) {
        // Cleared so that a preserved trigger waits again on its next run.
        action.flags &= uint8_t(~kActionStarted);
        return 1;
    }
    // A skipped trigger starts no further waits. The started test comes first so that the wait
    // already under way clears its flag.
    if (CurrentTrigger && (CurrentTrigger->executionFlags & kTriggerSkipped))
        return 1;
    TriggerWaitActive[TriggerPlayer] = 1;
    TriggerWaitTime[TriggerPlayer] = durationMs;
    action.flags |= kActionStarted;
    return 0;
}

void ReleaseTriggerWait() {
    if (LocalPlayerId >= kTriggerListCount)
        return;
    TriggerWaitActive[LocalPlayerId] = 0;
    TriggerWaitTime[LocalPlayerId] = 0;
    TriggerPassDelay = 1;
}

namespace {

bool SkipAllowedHere() {
    // The bound on LocalPlayerId protects the list index in both callers, so they call this before
    // touching TriggerLists.
    return !MultiplayerGame && CampaignMission < 32 && LocalPlayerId < kTriggerListCount;
}

bool Skippable(const TRIGGER& t) {
    return (t.executionFlags & kTriggerInProgress) && !(t.executionFlags & kTriggerNoSkip);
}

} // namespace

bool TriggerWaitSkippable() {
    return SkipAllowedHere() &&
           std::any_of(TriggerLists[LocalPlayerId].begin(), TriggerLists[LocalPlayerId].end(), Skippable);
}

void SkipTriggerWait() {
    if (!SkipAllowedHere())
        return;
    for (TRIGGER& t : TriggerLists[LocalPlayerId]) {
        if (!Skippable(t))
            continue;
        // Ending the current wait alone would let the trigger's next waiting action start another;
        // the mark makes TriggerWait pass those at once.
        t.executionFlags |= kTriggerSkipped;
        ReleaseTriggerWait();
        KCallHook(gHooks, &TriggerHooks::stopStreamedSounds);
        KCallHook(gHooks, &TriggerHooks::endTransmission);
        KCallHook(gHooks, &TriggerHooks::clearTriggerText);
    }
}

void ResetTriggerState(bool newMatch) {
    ResetVictoryFlags();
    // StartPlayers records who is active at the start; EvaluateGameResults still counts these
    // players after they have left the active list.
    if (newMatch) {
        Switches.fill(0);
        PlayerGameResults.fill(kGameResultNone);
        ElapsedGameTime = 0;
        CountdownTimer = 0;
        CountdownPaused = 0;
        LeaderboardShowsComputers = 1;
        LeaderboardSetup = {};
        CustomScores.fill(0);
        MissionObjectives.fill(0);
        StartPlayers.fill(0);
        int32_t it = kActivePlayersStart;
        for (uint32_t p = NextActivePlayer(it); p != kNoActivePlayer; p = NextActivePlayer(it))
            StartPlayers[p] = 1;
    }
    TriggerWaitTime.fill(0);
    TriggerWaitActive.fill(0);
    TriggerPause = 0;
    LeaderboardEntries.fill({});
    SecondTicker = kSecondTickerStart;
    LeaderboardTicker = kSecondTickerStart;
    for (std::vector<TRIGGER>& list : TriggerLists)
        for (TRIGGER& t : list) {
            // Only progress is wiped; flags such as preserved and posts-result stay with the
            // record.
            t.currentAction = 0;
            t.executionFlags &= ~(kTriggerInProgress | kTriggerDone);
        }
    TriggerPassDelay = 1;
    PendingGameResults.fill(kGameResultNone);
    GameEndDelay = 0;
}

uint32_t SaveTriggerState(FILE* file) {
    const uint32_t n = TriggerCount();
    // Keeps the total within the raw u16, and with it each list count inside the block.
    if (!file || n > 0xFFFF)
        return 0;
    const uint16_t raw = uint16_t(n);
    // Low byte first on any machine: 300 is stored as 0x2C, 0x01.
    const uint8_t count[2] = {uint8_t(raw), uint8_t(raw >> 8)};
    if (std::fwrite(count, 1, 2, file) != 2)
        return 0;
    std::vector<uint8_t> block(kStateHeaderBytes + size_t(kTriggerBytes) * n);
    KByteWriter w(block.data(), block.size());
    w.WriteBytes(StartPlayers.data(), StartPlayers.size());
    for (const std::vector<TRIGGER>& list : TriggerLists)
        w.WriteU16(uint16_t(list.size()));
    for (const std::vector<TRIGGER>& list : TriggerLists)
        for (const TRIGGER& t : list)
            WriteTriggerRecord(w, t);
    if (!w.Ok() || WriteCompressedBlock(block.data(), uint32_t(block.size()), file) == 0)
        return 0;
    std::vector<uint8_t> props(size_t(kPropertySlotBytes) * UnitPropertySlots.size());
    KByteWriter pw(props.data(), props.size());
    for (const TUNITPROPS& p : UnitPropertySlots)
        WriteUnitProps(pw, p);
    return pw.Ok() && WriteCompressedBlock(props.data(), uint32_t(props.size()), file) != 0 ? 1 : 0;
}

uint32_t LoadTriggerState(FILE* file) {
    uint8_t count[2] = {};
    if (!file || std::fread(count, 1, 2, file) != 2)
        return 0;
    const uint32_t n = uint32_t(count[0] | count[1] << 8);
    std::vector<uint8_t> block(kStateHeaderBytes + size_t(kTriggerBytes) * n);
    if (!ReadCompressedBlock(block.data(), uint32_t(block.size()), file))
        return 0;
    std::array<uint8_t, kTriggerListCount> starts{};
    std::array<std::vector<TRIGGER>, kTriggerListCount> lists;
    if (!ParseStateBlock(block, n, starts, lists))
        return 0;
    std::vector<uint8_t> props(size_t(kPropertySlotBytes) * UnitPropertySlots.size());
    if (!ReadCompressedBlock(props.data(), uint32_t(props.size()), file))
        return 0;
    std::array<TUNITPROPS, kUnitPropertySlotCount> slots{};
    KByteReader pr(props.data(), props.size());
    for (TUNITPROPS& p : slots)
        ReadUnitProps(pr, p);
    if (!pr.Ok())
        return 0;
    // Only a whole, checked state replaces the live one.
    StartPlayers = starts;
    // This replaces the record storage, so a pointer to an old record, such as CurrentTrigger,
    // must not be used across a load.
    TriggerLists = std::move(lists);
    UnitPropertySlots = slots;
    return 1;
}
