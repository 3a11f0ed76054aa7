// Trigger records and the per-player trigger lists.
#include "scenario/Triggers.h"

#include "state/MatchHooks.h"
#include "state/PlayerSlot.h"

std::array<std::vector<TRIGGER>, kTriggerListCount> TriggerLists;
std::vector<TRIGGER> BriefingTriggers;

namespace {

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

// Players 0..7 whose slot takes part in the match, in slot order.
bool IsActivePlayer(uint32_t player) {
    if (player >= kTriggerListCount)
        return false;
    const uint8_t type = PlayerSlots[player].type;
    return type == kSlotComputer || type == kSlotHuman || type == 3 || type == 4 || type == 7;
}

} // namespace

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

uint32_t LoadTriggers(const TRIGGER& trigger) {
    for (uint32_t code = 0; code < kTriggerPlayerCodes; ++code) {
        if (trigger.players[code] == 0)
            continue;
        for (uint32_t player = 0; player < kTriggerListCount; ++player) {
            if (!IsActivePlayer(player))
                continue;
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
    BriefingTriggers.push_back(trigger);
    return 1;
}

void ClearTriggerLists() {
    for (std::vector<TRIGGER>& list : TriggerLists)
        list.clear();
    BriefingTriggers.clear();
}

uint32_t ElapsedGameTime = 0;
uint16_t SecondTicker = kSecondTickerStart;

void ResetTriggerClocks(bool newMatch) {
    if (newMatch)
        ElapsedGameTime = 0;
    SecondTicker = kSecondTickerStart;
}

void UpdateTriggerTimers(uint32_t frameTimeMs) {
    (void)frameTimeMs; // the per-player trigger waits count it once the runner is built
    if (AskHook(MatchHooksInUse().isGamePaused, false))
        return;
    if (SecondTicker-- != 0)
        return;
    SecondTicker = kSecondTickerStart;
    ++ElapsedGameTime;
}
