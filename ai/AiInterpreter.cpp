/*
 * Runs the computer player's byte-code scripts, one thread at a time. RunAiScript fetches an
 * opcode, looks up its handler in a table built at compile time, and repeats until a handler
 * yields, the thread ends or the instruction limit is reached. Handlers read their operands from
 * the thread's image through Run, which advances codeOffset, and then act on the player's record,
 * its towns, regions and attack list. A handler that has to wait rewinds to its own opcode, so the
 * whole instruction runs again later. The expansion starters at the end create new threads at
 * other base locations.
 */
#include "ai/AiInterpreter.h"

#include "ai/AiAbilityTargets.h"
#include "ai/AiAttackDecisions.h"
#include "ai/AiAttackWaves.h"
#include "ai/AiBanker.h"
#include "ai/AiBaseLocations.h"
#include "ai/AiDefendedArea.h"
#include "ai/AiGameHooks.h"
#include "ai/AiGuards.h"
#include "ai/AiHooks.h"
#include "ai/AiRegions.h"
#include "ai/AiScripts.h"
#include "ai/AiSpellCasting.h"
#include "ai/AiTactics.h"
#include "ai/AiTownWorkers.h"
#include "ai/AiTowns.h"
#include "host/HostAssert.h"
#include "kavel/core/KByteStream.h"
#include "match/MatchStart.h"
#include "objects/CUnit.h"
#include "objects/UnitAccessors.h"
#include "objects/UnitCounts.h"
#include "objects/UnitCreate.h"
#include "objects/UnitServices.h"
#include "orders/AddonPlacement.h"
#include "orders/HiddenUnits.h"
#include "orders/OrderQueue.h"
#include "orders/UnitEnergy.h"
#include "pathing/PathData.h"
#include "state/GameRandom.h"
#include "state/MatchShared.h"
#include "state/OrderIds.h"

#include <algorithm>
#include <span>

namespace {

// What a handler tells the run loop: go on with the next instruction, stop until the thread's wait
// is over, or free the thread.
enum class Step : uint8_t { Continue, Yield, End };

// The state of one instruction. opStart is the offset of its opcode, kept so that it can be
// repeated or its opcode read again. ok turns false at the first read past the image and stays so,
// which lets a handler read all its operands first and check once.
struct Run {
    AiScriptThread& thread;
    uint32_t opStart;
    bool ok = true;

    uint8_t Byte() { return AiScriptReadByte(thread, ok); }
    uint16_t Word() { return AiScriptReadWord(thread, ok); }
    uint32_t Dword() { return AiScriptReadDword(thread, ok); }
    uint8_t Player() const { return uint8_t(thread.player); }
};

using Handler = Step (*)(Run&);

// The thread whose script is running now, and whether it was freed by one of its own instructions.
// The loop needs the second to avoid touching a thread that is gone.
const AiScriptThread* gRunning = nullptr;
bool gRunningFreed = false;

constexpr uint8_t kRandomCallerJump = 52;
constexpr uint8_t kAiCountAllPriority = 80;

// Finds the bytes at the thread's offset without moving it; false when fewer than the wanted
// number are left in the image.
bool ReadAt(const AiScriptThread& thread, uint32_t bytes, const uint8_t*& where) {
    const std::span<const uint8_t> image = AiThreadImage(thread);
    KByteReader reader(image.data(), image.size());
    if (!reader.Seek(thread.codeOffset) || reader.Remaining() < bytes)
        return false;
    where = reader.Current();
    return true;
}

// Rewinds to the opcode and yields, so the operands are read and the condition tested afresh after
// the wait. Whatever a handler did before calling this is done again on each try.
Step Retry(Run& run) {
    run.thread.codeOffset = run.opStart;
    run.thread.wait = kAiRetryWait;
    return Step::Yield;
}

// The target is an absolute offset in the image. It is not checked here: a target past the end
// makes the next opcode read fail, which ends the thread.
Step JumpWhen(Run& run, bool condition, uint16_t target) {
    if (run.ok && condition)
        run.thread.codeOffset = target;
    return Step::Continue;
}

// Counts the exact type, finished or not, without the pairing of 5 and 30 that CountPlayerUnits
// applies.
uint32_t OwnedUnitCount(uint16_t type, uint8_t player) {
    return AiUnitCount(type, false, player);
}

Step OpGoto(Run& run) {
    const uint16_t target = run.Word();
    return JumpWhen(run, true, target);
}

Step OpJumpIfNoneOwned(Run& run) {
    const uint16_t type = run.Word();
    const uint16_t target = run.Word();
    return JumpWhen(run, OwnedUnitCount(type, run.Player()) == 0, target);
}

Step OpWait(Run& run) {
    run.thread.wait = run.Word();
    return Step::Yield;
}

Step OpEnd(Run&) {
    return Step::End;
}

// The text after the jump is data: shown as the player's chat line.
Step OpSay(Run& run) {
    const uint16_t target = run.Word();
    const std::span<const uint8_t> image = AiThreadImage(run.thread);
    // codeOffset now stands just after the jump word, at the first letter. The scan must find a
    // zero byte inside the image, or the text would be shown past its end; without one the thread
    // ends.
    uint32_t end = run.thread.codeOffset;
    while (end < image.size() && image[end] != 0)
        ++end;
    if (!run.ok || end >= image.size())
        return Step::End;
    AiChatLine(run.Player(), reinterpret_cast<const char*>(image.data() + run.thread.codeOffset));
    // Jumping over the text keeps its letters from being run as opcodes.
    run.thread.codeOffset = target;
    return Step::Continue;
}

// Raised by data: the thread ends, the program goes on.
Step OpFatal(Run&) {
    return Step::End;
}

Step OpJumpRandom(Run& run) {
    const uint8_t chance = run.Byte();
    const uint16_t target = run.Word();
    if (!run.ok)
        return Step::End;
    // Only the low byte of the random number counts, so the jump is taken for chance + 1 of its
    // 256 values: 127 gives 128 of 256, 255 jumps each time, and 0 still jumps when the byte is 0.
    return JumpWhen(run, chance >= (GameRandom(kRandomCallerJump) & 0xFF), target);
}

Step OpJumpAfterMinutes(Run& run) {
    const uint8_t minutes = run.Byte();
    const uint16_t target = run.Word();
    // A value of 10 jumps from second 600 on, and 0 jumps at once.
    return JumpWhen(run, AiElapsedGameTime() >= uint32_t(minutes) * 60, target);
}

Step OpCall(Run& run) {
    const uint16_t target = run.Word();
    if (!run.ok)
        return Step::End;
    // The offset after the operands is where the return goes on. There is one slot and no stack,
    // shared by all threads, so another call before the return replaces the offset.
    AiScriptReturnSlot = run.thread.codeOffset;
    run.thread.codeOffset = target;
    return Step::Continue;
}

// A slot of 0 or past the image would run data as code: the thread ends.
Step OpReturn(Run& run) {
    const uint32_t slot = AiScriptReturnSlot;
    // The slot is emptied when used, so a second return without a call in between finds 0 and ends
    // its thread.
    AiScriptReturnSlot = 0;
    if (slot == 0 || slot >= AiThreadImage(run.thread).size())
        return Step::End;
    run.thread.codeOffset = slot;
    return Step::Continue;
}

Step OpStartThread(Run& run) {
    const uint16_t code = run.Word();
    if (!run.ok)
        return Step::End;
    const bool expansion = (run.thread.flags & kAiThreadExpansion) != 0;
    AiScriptThread* started = StartAiScript(&run.thread.area, run.Player(), code, expansion);
    // The new thread works for the same town as this one; StartAiScript is given only the area, so
    // the town is passed on here.
    if (started)
        started->town = run.thread.town;
    return Step::Continue;
}

Step OpSkipWord(Run& run) {
    run.Word();
    return Step::Continue;
}

Step OpNop(Run&) {
    return Step::Continue;
}

Step OpWaitCompleted(Run& run) {
    const uint8_t n = run.Byte();
    const uint16_t type = run.Word();
    if (!run.ok)
        return Step::End;
    // CountPlayerUnits is used, so a wait for type 5 is also met by units of type 30.
    return CountPlayerUnits(type, true, run.Player()) < n ? Retry(run) : Step::Continue;
}

Step OpKillKillable(Run&) {
    // This only marks the threads and frees none, so the list can be walked without care for
    // vanishing links. The running thread is marked too if it is killable.
    for (AiScriptThread* t = FirstActiveAiThread(); t; t = t->next)
        if (t->flags & kAiThreadKillable)
            t->flags |= kAiThreadKilled;
    return Step::Continue;
}

Step OpSetKillable(Run& run) {
    run.thread.flags |= kAiThreadKillable;
    return Step::Continue;
}

Step OpSetSeed(Run& run) {
    const uint32_t seed = run.Dword();
    if (run.ok)
        SessionSeed = seed;
    return Step::Continue;
}

Step OpJumpIfOwned(Run& run) {
    const uint16_t type = run.Word();
    const uint16_t target = run.Word();
    return JumpWhen(run, OwnedUnitCount(type, run.Player()) != 0, target);
}

// Opcodes 32 and 33: the player's alliance toward the owners in its area.
Step OpAreaHostile(Run& run) {
    SetAllianceInArea(run.thread.area, run.Player(), kAllianceEnemy);
    return Step::Continue;
}

Step OpAreaAllied(Run& run) {
    SetAllianceInArea(run.thread.area, run.Player(), kAllianceAlliedVictory);
    return Step::Continue;
}

Step OpAllyAll(Run& run) {
    MakePlayerAlliedToAll(run.Player());
    return Step::Continue;
}

Step OpSendToRegion(Run& run) {
    AiSendUnitsToRegion(run.Player(), run.thread.centreX, run.thread.centreY);
    return Step::Continue;
}

// A type past the limit table is ignored.
Step OpUnitLimit(Run& run) {
    const uint8_t limit = run.Byte();
    const uint16_t type = run.Word();
    // Both operands have been read by now even if the entry is skipped, so the script goes on at
    // the next opcode.
    if (run.ok && type < kUnitTypeCount && run.Player() < kAiPlayerCount)
        AiPlayers[run.Player()].unitTypeLimits[type] = limit;
    return Step::Continue;
}

// Opcodes 87 and 88: the named player's units reveal the map for this
// thread's player, or stop; a player past the masks is ignored.
Step SharedVision(Run& run, bool on) {
    const uint8_t player = run.Byte();
    if (!run.ok || player >= SharedVisionMask.size() || run.Player() >= kAiPlayerCount)
        return Step::Continue;
    // The mask belongs to the named player and the bit to the thread's player. For a thread of
    // player 2 naming player 5, bit 4 is set or cleared in SharedVisionMask[5].
    const uint32_t bit = 1u << run.Player();
    SharedVisionMask[player] = on ? SharedVisionMask[player] | bit : SharedVisionMask[player] & ~bit;
    return Step::Continue;
}

Step OpSharedVisionOn(Run& run) {
    return SharedVision(run, true);
}

Step OpSharedVisionOff(Run& run) {
    return SharedVision(run, false);
}

// The remainder keeps the index inside the array for any player number; for players below
// kAiPlayerCount it changes nothing.
AiPlayer& Record(const Run& run) {
    return AiPlayers[run.Player() % kAiPlayerCount];
}

Step SetFlag(Run& run, uint16_t flag, bool on) {
    AiPlayer& record = Record(run);
    record.flags = on ? uint16_t(record.flags | flag) : uint16_t(record.flags & ~flag);
    return Step::Continue;
}

// Waits until another part of the computer player has set the flag; the flag is only read here and
// not cleared.
Step RetryUnlessFlag(Run& run, uint16_t flag) {
    return (Record(run).flags & flag) ? Step::Continue : Retry(run);
}

// Seconds by which an attack's start is set back, so that it counts as having waited that long
// already.
constexpr uint32_t kAttackTimeBack = 175;

// Empties the wave completely: the list of wanted units, the staging region in the player's record
// and the regions marked for staging.
void ClearAttack(Run& run) {
    AiAttackListClear(run.Player());
    Record(run).stagingRegion = 0;
    ResetStagingRegions(run.Player());
}

Step OpClearAttack(Run& run) {
    ClearAttack(run);
    return Step::Continue;
}

Step OpAttackAdd(Run& run) {
    const uint8_t n = run.Byte();
    const uint16_t type = run.Word();
    if (run.ok)
        AiAttackListAdd(n, run.Player(), type);
    return Step::Continue;
}

Step OpWaitFlagReady(Run& run) {
    return RetryUnlessFlag(run, kAiPlayerBudgetRefreshed);
}

Step OpListAdd(Run& run) {
    // One handler serves all eight add opcodes and takes the list number from the opcode itself,
    // read again at opStart. This depends on ListAdd0 to ListAdd7 having consecutive values: the
    // opcode two above ListAdd0 gives list 2.
    const uint32_t list = uint32_t(AiThreadImage(run.thread)[run.opStart]) - uint32_t(AiOp::ListAdd0);
    const uint8_t n = run.Byte();
    const uint16_t type = run.Word();
    if (run.ok)
        AddToAiList(run.Player(), list, n, type);
    return Step::Continue;
}

// The four clear opcodes share this handler and must also be consecutive; the distance from
// ListClear04 goes to ClearAiLists.
Step OpListClear(Run& run) {
    ClearAiLists(run.Player(),
                 uint32_t(AiThreadImage(run.thread)[run.opStart]) - uint32_t(AiOp::ListClear04));
    return Step::Continue;
}

Step OpAllUnitsAttack(Run& run) {
    const uint8_t mode = run.Byte();
    if (!run.ok)
        return Step::End;
    // The old wave has to be cleared before all units are called up, or the clearing would undo
    // the new attack. The time comes last: at second 1000 it is set to 825.
    ClearAttack(run);
    AiAllUnitsAttack(mode, run.Player());
    Record(run).attackTime = AiElapsedGameTime() - kAttackTimeBack;
    return Step::Continue;
}

// Opcodes 13, 14 and 100: a wave prepared from the thread's centre; 14
// waits while it gathers, 100 lets it time out 175 seconds early.
uint32_t PrepareFromCentre(const Run& run) {
    return PrepareAiAttack(run.Player(), run.thread.centreX, run.thread.centreY, true, false);
}

Step OpAttackPrepare(Run& run) {
    PrepareFromCentre(run);
    return Step::Continue;
}

Step OpAttackPrepareWait(Run& run) {
    // A result of 0 means the wave is not ready. The retry prepares it again from the same centre,
    // so a repeat must be able to take up where the last one stopped.
    return PrepareFromCentre(run) == 0 ? Retry(run) : Step::Continue;
}

Step OpPrepareAttackNow(Run& run) {
    PrepareFromCentre(run);
    Record(run).attackTime = AiElapsedGameTime() - kAttackTimeBack;
    return Step::Continue;
}

Step OpJumpIfNotStronger(Run& run) {
    const uint16_t target = run.Word();
    if (!run.ok)
        return Step::End;
    // The jump is taken on a comparison of 0; any other result goes on with the next instruction.
    return JumpWhen(run, CompareAttackStrength(run.thread.centreX, run.thread.centreY, run.Player()) == 0,
                    target);
}

Step OpJumpIfComposition(Run& run) {
    const uint8_t test = run.Byte();
    const uint16_t target = run.Word();
    if (!run.ok)
        return Step::End;
    return JumpWhen(
        run, EnemyCompositionTest(run.thread.centreX, run.thread.centreY, run.Player(), test) == 0, target);
}

Step OpWaitNotAttacking(Run& run) {
    return AiPlayerAttacking(run.Player()) ? Retry(run) : Step::Continue;
}

// Opcodes that set one field of the player's record from their operand.
template <auto Field>
Step SetByteField(Run& run) {
    const uint8_t value = run.Byte();
    if (run.ok)
        Record(run).*Field = value;
    return Step::Continue;
}

template <auto Field>
Step SetWordField(Run& run) {
    const uint16_t value = run.Word();
    if (run.ok)
        Record(run).*Field = value;
    return Step::Continue;
}

Step OpSetFlag4(Run& run) {
    return SetFlag(run, kAiPlayerSwitch4, true);
}
Step OpClearFlag4(Run& run) {
    return SetFlag(run, kAiPlayerSwitch4, false);
}
Step OpSetNoTransports(Run& run) {
    return SetFlag(run, kAiPlayerNoTransports, true);
}
Step OpClearNoTransports(Run& run) {
    return SetFlag(run, kAiPlayerNoTransports, false);
}
Step OpSetFlag10(Run& run) {
    return SetFlag(run, kAiPlayerSwitch10, true);
}
Step OpClearFlag10(Run& run) {
    return SetFlag(run, kAiPlayerSwitch10, false);
}
Step OpSetScripted(Run& run) {
    return SetFlag(run, kAiPlayerScriptedMission, true);
}
Step OpSetFlag800(Run& run) {
    return SetFlag(run, kAiPlayerWavesAllowed, true);
}
Step OpWaitFlag400(Run& run) {
    return RetryUnlessFlag(run, kAiPlayerBuildListDone);
}

Step OpAttackRepeat(Run& run) {
    const uint16_t strength = run.Word();
    if (run.ok)
        AiAttackListRepeat(strength, run.Player());
    return Step::Continue;
}

// Opcodes 62, 70 and 76: fewer than n of the type set the wanted type;
// 62 and 76 then wait.
Step WantType(Run& run, bool completedOnly, bool wait) {
    const uint8_t n = run.Byte();
    const uint16_t type = run.Word();
    if (!run.ok)
        return Step::End;
    if (CountPlayerUnits(type, completedOnly, run.Player()) >= n)
        return Step::Continue;
    Record(run).wantedTypePlusOne = uint16_t(type + 1);
    return wait ? Retry(run) : Step::Continue;
}

Step OpWaitCompletedWant(Run& run) {
    return WantType(run, true, true);
}
Step OpWantCompleted(Run& run) {
    return WantType(run, true, false);
}
Step OpWaitOwnedWant(Run& run) {
    return WantType(run, false, true);
}

Step OpSetFlag80(Run& run) {
    const uint8_t b = run.Byte();
    if (run.ok)
        AiSetFlag80(run.Player(), b);
    return Step::Continue;
}

Step OpSetArea(Run& run) {
    SetAiPlayerArea(run.thread.area, run.Player());
    return Step::Continue;
}

// Units free for a script's direct order: idle or guarding for the computer.
bool AwaitsOrders(const CUnit* unit) {
    const uint8_t order = unit->orderId;
    return order == kOrderComputerIdle || order == kOrderComputerGuard || order == kOrderChooseGuard;
}

// The strike: the player's first striker awaiting orders calls a ready
// missile on the target, or on the point without one; the missile is kept
// for it. With `search`, the target is the most valuable one in the area.
void Strike(const Run& run, bool search, int16_t x, int16_t y) {
    constexpr uint16_t kStrikerType = 1;
    const AiArea& area = run.thread.area;
    for (CUnit* unit = PlayerUnitList(run.Player()); unit; unit = unit->playerNext) {
        if (unit->unitType != kStrikerType || !AwaitsOrders(unit))
            continue;
        CUnit* missile = AiReadyMissileFor(unit);
        // The first waiting striker decides: if no missile is ready for it, the search ends and
        // later strikers are not tried.
        if (!missile)
            return;
        // A search that finds nothing leaves target null, and the strike then falls on the given
        // point.
        CUnit* target =
            search ? FindUnitInAiArea(unit, area.left, area.top, area.right, area.bottom) : nullptr;
        if (target)
            IssueOrderTargetingUnit(target, unit, kOrderChooseStrikeKind);
        else
            IssueOrderAtPoint(unit, kOrderChooseStrikeKind, x, y);
        // The link is written only after the order, when this striker is sure to use the missile.
        // The return then limits the instruction to one strike.
        missile->linkedUnit = unit;
        return;
    }
}

Step OpStrikeInArea(Run& run) {
    const AiArea& area = run.thread.area;
    // The area's middle is the fallback point: edges of 100 and 300 give 200.
    Strike(run, true, int16_t((area.left + area.right) / 2), int16_t((area.top + area.bottom) / 2));
    return Step::Continue;
}

Step OpStrikeAt(Run& run) {
    const uint16_t x = run.Word();
    const uint16_t y = run.Word();
    if (run.ok)
        Strike(run, false, int16_t(x), int16_t(y));
    return Step::Continue;
}

// Opcodes 103 and 104: the player's first caster of the type with the
// tech's energy that awaits orders casts at the thread's centre.
Step CastAtCentre(Run& run, uint16_t casterType, uint8_t tech, uint8_t order) {
    for (CUnit* unit = PlayerUnitList(run.Player()); unit; unit = unit->playerNext) {
        // A caster short of energy is skipped and the next one tried, so the first able one casts.
        // If none can, the script goes on without waiting.
        if (unit->unitType != casterType || unit->energy < TechEnergy(tech) || !AwaitsOrders(unit))
            continue;
        IssueOrderAtPoint(unit, order, int16_t(run.thread.centreX), int16_t(run.thread.centreY));
        break;
    }
    return Step::Continue;
}

Step OpCastAtCentre(Run& run) {
    return CastAtCentre(run, 60, 25, kOrderCastTech25);
}

Step OpCastRecallAtCentre(Run& run) {
    return CastAtCentre(run, 71, 21, kOrderRecall);
}

// Opcode 108: a unit of the type for the player, cloaked at once when its
// type cloaks by a tech the player may use.
Step OpCreateUnit(Run& run) {
    const uint16_t type = run.Word();
    const uint16_t x = run.Word();
    const uint16_t y = run.Word();
    // Type and player index tables during creation, so values out of range create nothing. A
    // failed read also returns Continue here, but RunInstruction turns that into the thread's end.
    if (!run.ok || type >= kUnitTypeCount || run.Player() >= kPlayerCount)
        return Step::Continue;
    if (CUnit* unit = CreateUnitChecked(type, int16_t(x), int16_t(y), run.Player()))
        AiCloakUnit(unit);
    return Step::Continue;
}

// Opcode 107: the player's first silo without a missile gets one, made
// complete beside it and kept hidden inside, bound to it both ways.
Step OpLoadPayload(Run& run) {
    constexpr uint16_t kSiloType = 108, kMissileType = 14;
    for (CUnit* silo = PlayerUnitList(run.Player()); silo; silo = silo->playerNext) {
        // A silo without a sprite has no position to create the missile at, and one whose missile
        // word is filled already has its missile.
        if (silo->unitType != kSiloType || !silo->sprite || silo->typeData.Pointer(kSiloMissileWord))
            continue;
        CUnit* missile = CreateUnit(kMissileType, SpriteX(*silo), SpriteY(*silo), run.Player());
        if (!missile)
            break;
        // A missile that cannot be completed is killed before anything points at it, so the silo
        // stays empty and can be tried again by a later instruction.
        if (!CompleteUnitCreation(missile)) {
            CallService(&UnitServices::killUnit, missile);
            break;
        }
        HideUnit(missile);
        // Both words are needed: the first says that the silo holds a missile, the second that it
        // is ready. The link back lets the missile find its silo.
        silo->typeData.Pointer(kSiloMissileWord) = missile;
        silo->typeData.Pointer(kSiloReadyWord) = missile;
        missile->linkedUnit = silo;
        // The hook for new units comes last, when the missile is complete, hidden and bound.
        AiTakeNewUnit(missile, silo);
        break;
    }
    return Step::Continue;
}

Step OpResourceBoost(Run& run) {
    AiResourceBoost(run.Player());
    return Step::Continue;
}

Step OpAttackAddSurplus(Run& run) {
    const uint8_t keep = run.Byte();
    const uint8_t least = run.Byte();
    const uint16_t type = run.Word();
    if (!run.ok)
        return Step::End;
    // Signed 64-bit arithmetic lets the surplus fall below zero. With 12 units, keep 8 and least 2
    // the result is 4; with 5 units the surplus is -3 and least makes it 2. When both are zero or
    // less nothing is added.
    const int64_t surplus = int64_t(CountPlayerUnits(type, false, run.Player())) - keep;
    const int64_t n = std::max<int64_t>(surplus, least);
    if (n > 0)
        AiAttackListAdd(uint32_t(n), run.Player(), type);
    return Step::Continue;
}

Step OpJumpIfResources(Run& run) {
    const uint16_t first = run.Word();
    const uint16_t second = run.Word();
    const uint16_t target = run.Word();
    const uint8_t p = run.Player();
    // Both amounts must be reached for the jump.
    return JumpWhen(run, p < kPlayerCount && PlayerMinerals[p] >= first && PlayerGas[p] >= second, target);
}

Step OpJumpIfEnemyType(Run& run) {
    const uint16_t type = run.Word();
    const uint16_t target = run.Word();
    bool found = false;
    // The search ends at the first hit, and any enemy player's unit of the type will do.
    for (const CUnit* unit = ActiveUnitList().head; unit && !found; unit = unit->Next())
        found = unit->unitType == type && IsEnemyOfPlayer(unit, run.Player());
    return JumpWhen(run, found, target);
}

Step OpJumpIfEnemyResources(Run& run) {
    const uint16_t first = run.Word();
    const uint16_t second = run.Word();
    const uint16_t target = run.Word();
    // The first unit in the active list whose owner is an enemy settles the answer with that
    // owner's resources; other enemies are not looked at. Without an enemy unit the script goes on
    // without a jump.
    for (const CUnit* unit = ActiveUnitList().head; unit; unit = unit->Next()) {
        const uint8_t owner = EffectiveOwner(unit);
        if (owner >= kPlayerCount || run.Player() >= kPlayerCount ||
            AllianceTable[run.Player()][owner] != kAllianceEnemy)
            continue;
        return JumpWhen(run, PlayerMinerals[owner] >= first && PlayerGas[owner] >= second, target);
    }
    return Step::Continue;
}

Step OpJumpByLevel(Run& run) {
    const uint8_t mode = run.Byte();
    const uint8_t value = run.Byte();
    const uint16_t target = run.Word();
    const uint8_t level = Record(run).level;
    // Mode 0 jumps when the level is below the value, any other mode when it is above. An equal
    // level jumps in neither: with level 5 and value 5 the script goes on.
    return JumpWhen(run, mode != 0 ? value < level : level < value, target);
}

Step OpAttackAddLevel0(Run& run) {
    const uint8_t n = run.Byte();
    const uint16_t type = run.Word();
    if (run.ok && Record(run).level == 0)
        AiAttackListAdd(n, run.Player(), type);
    return Step::Continue;
}

Step OpTimeMark(Run& run) {
    // The added second keeps the mark from being 0 even at the very start of the game.
    Record(run).timeMark = AiElapsedGameTime() + 1;
    return Step::Continue;
}

// The town opcodes: a thread's town is its record's pool index + 1.
AiTown* ThreadTown(const Run& run) {
    return AiTownFromRef(run.thread.town);
}

// The base location is stored in the upper bits of the thread's flags, where StartAiExpansionAt
// puts it; the shift drops the ordinary flags below.
uint8_t ThreadBaseLocation(const Run& run) {
    return uint8_t(run.thread.flags >> kAiThreadBaseShift);
}

// A new town becomes the thread's; the player is active from now on.
Step TownStarted(Run& run, AiTown* town) {
    // Without a town the instructions after this one would have nothing to work on, so the thread
    // ends.
    if (!town)
        return Step::End;
    const uint8_t player = run.Player();
    run.thread.town = AiTownRef(town);
    AiPlayer& record = Record(run);
    record.flags |= kAiPlayerActive;
    record.level = uint8_t(AiLevelSetting);
    // Each region is stepped once now, so that the new town starts with region states already
    // worked out. Players whose slot is not a computer's are left out.
    if (AiPlayerSlotType(player) == kSlotComputer)
        for (uint32_t region = 0; region < AiMapRegionCount(); ++region)
            StepAiRegion(uint16_t(region), player);
    return Step::Continue;
}

Step OpStartTown(Run& run) {
    return TownStarted(
        run, CreateAiTown(run.Player(), run.thread.centreX, run.thread.centreY, ThreadBaseLocation(run)));
}

Step OpStartTownInArea(Run& run) {
    return TownStarted(run, CreateAiTownInArea(run.Player(), run.thread.area, ThreadBaseLocation(run)));
}

// Build-list entries: count, type and (but for mode 1) priority; a thread
// without a town adds nothing.
Step AddCheckedEntry(Run& run, bool countAll) {
    const uint8_t count = run.Byte();
    const uint16_t type = run.Word();
    // The mode 1 opcode carries no priority byte, so its operands take 3 bytes and the other's 4.
    // Reading one here for both would swallow the next opcode.
    const uint8_t priority = countAll ? kAiCountAllPriority : run.Byte();
    if (AiTown* town = run.ok ? ThreadTown(run) : nullptr)
        AddTownRequestChecked(count, countAll, type, *town, priority);
    return Step::Continue;
}

Step OpAddRequestChecked(Run& run) {
    return AddCheckedEntry(run, false);
}

Step OpAddRequestMode1(Run& run) {
    return AddCheckedEntry(run, true);
}

Step OpAddRequest(Run& run) {
    const uint8_t count = run.Byte();
    const uint16_t id = run.Word();
    const uint8_t priority = run.Byte();
    // Count, id and priority are read before the town is asked for, so a thread without a town
    // still moves on to the next opcode.
    if (AiTown* town = run.ok ? ThreadTown(run) : nullptr)
        AddTownRequest(*town, kTownEntryUpgrade, count, id, priority, false);
    return Step::Continue;
}

Step OpAddRequestOne(Run& run) {
    const uint16_t id = run.Word();
    const uint8_t priority = run.Byte();
    if (AiTown* town = run.ok ? ThreadTown(run) : nullptr)
        AddTownRequest(*town, kTownEntryTech, 1, id, priority, false);
    return Step::Continue;
}

// Retries while the town has fewer than n of the type; for the race's
// worker n is first capped at what the town's base location employs.
Step WaitTownUnits(Run& run, bool completedOnly) {
    uint32_t n = run.Byte();
    const uint16_t type = run.Word();
    if (!run.ok)
        return Step::End;
    const AiTown* town = ThreadTown(run);
    // A thread without a town can only meet a demand for 0 units; any other keeps it waiting.
    if (!town)
        return n == 0 ? Step::Continue : Retry(run);
    // Without the cap a script could wait for more workers than the base can use: a demand for 20
    // at a base that employs 16 is met by 16.
    if (type == RaceWorkerType(run.Player()) && town->baseLocation)
        n = std::min(n, BaseLocationWorkerCapacity(town->baseLocation, run.Player()));
    return CountTownUnits(*town, type, completedOnly) < n ? Retry(run) : Step::Continue;
}

Step OpWaitTownCompleted(Run& run) {
    return WaitTownUnits(run, true);
}

Step OpWaitTownStarted(Run& run) {
    return WaitTownUnits(run, false);
}

Step OpTakeWorkers(Run& run) {
    const uint8_t n = run.Byte();
    if (AiTown* town = run.ok ? ThreadTown(run) : nullptr)
        BorrowTownWorkers(*town, n);
    return Step::Continue;
}

Step OpAddTownGuard(Run& run) {
    const uint16_t type = run.Word();
    const uint8_t place = run.Byte();
    // A thread without a town adds no record; the operands have been read all the same.
    if (const AiTown* town = run.ok ? ThreadTown(run) : nullptr)
        AddGuardAtTownPlace(place, *town, run.Player(), type);
    return Step::Continue;
}

Step OpGuardBaseLocations(Run& run) {
    const uint16_t type = run.Word();
    if (run.ok)
        AddGuardsAtFreeBases(run.Player(), type);
    return Step::Continue;
}

// An opcode whose subsystem is missing: its operands are read and handed to
// the stand-in hook, and the thread's step ends (it goes on next frame).
Step OpStandIn(Run& run) {
    const AiOp op = AiOp(AiThreadImage(run.thread)[run.opStart]);
    AiOperands operands;
    for (const char* letter = kAiOps[uint32_t(op)].operands; *letter; ++letter) {
        const uint32_t width = AiOperandBytes(*letter);
        const uint32_t value = width == 1 ? run.Byte() : width == 2 ? run.Word() : run.Dword();
        // Operands after the third are still read, to keep the offset right, but are not passed
        // on.
        if (operands.count < 3)
            operands.values[operands.count++] = value;
    }
    if (!run.ok)
        return Step::End;
    const AiHooks& hooks = AiHooksInUse();
    if (hooks.standIn)
        hooks.standIn(run.thread, op, operands);
    run.thread.wait = 0;
    return Step::Yield;
}

// The defended area's operations: marking regions, and the waits until
// the builders have taken every turret and bunker region.
Step OpMarkDefendedArea(Run& run) {
    MarkDefendedArea(run.Player(), false);
    return Step::Continue;
}

Step OpMarkBunkerRegions(Run& run) {
    MarkBunkerRegions(run.Player());
    return Step::Continue;
}

Step OpMarkTurretRegions(Run& run) {
    MarkTurretRegions(run.Player());
    return Step::Continue;
}

// The region marking opcode has to come first for this wait to have a purpose; the marks are read
// again on each try.
Step OpWaitBunkersTaken(Run& run) {
    return NoBunkerWanted(run.Player()) ? Step::Continue : Retry(run);
}

Step OpWaitTurretsTaken(Run& run) {
    return NoTurretWanted(run.Player()) ? Step::Continue : Retry(run);
}

Step OpGuardRegionAt(Run& run) {
    GuardRegionAt(run.thread.centreX, run.thread.centreY, run.Player());
    return Step::Continue;
}

Step OpIdleRegionsInArea(Run& run) {
    const AiArea& area = run.thread.area;
    IdleRegionsInRect(run.Player(), area.left, area.top, area.right, area.bottom);
    return Step::Continue;
}

Step OpFillGuardGaps(Run& run) {
    FillGuardGaps(run.Player());
    return Step::Continue;
}

Step OpDefendUnitRegions(Run& run) {
    DefendAllUnitRegions(run.Player());
    return Step::Continue;
}

Step OpGuardAlliedRegions(Run& run) {
    GuardAlliedRegions(run.Player());
    return Step::Continue;
}

// Opcode 5: an expansion while the player has at most n towns.
Step OpStartExpansion(Run& run) {
    const uint8_t most = run.Byte();
    const uint16_t code = run.Word();
    const AiTown* town = run.ok ? ThreadTown(run) : nullptr;
    // With a limit of 2 the expansion starts at 0, 1 or 2 towns, though a thread without a town of
    // its own starts none. Whether the expansion came about is not reported to the script.
    if (town && CountTowns(run.Player()) <= most)
        StartAiExpansionFromTown(*town, code, (run.thread.flags & kAiThreadExpansion) != 0);
    return Step::Continue;
}

// Opcode 111: an expansion at a named location the script claims.
Step OpClaimAndExpand(Run& run) {
    const uint8_t location = run.Byte();
    const uint16_t code = run.Word();
    // The claim comes first, and nothing starts when it fails, so two scripts do not expand to the
    // same location.
    if (run.ok && ClaimBaseLocation(location))
        StartAiExpansionAt(run.Player(), location, code, (run.thread.flags & kAiThreadExpansion) != 0);
    return Step::Continue;
}

Step OpJumpIfTownCount(Run& run) {
    const uint8_t n = run.Byte();
    const uint16_t target = run.Word();
    // The count must match exactly: with n = 2 a player with three towns does not jump.
    return JumpWhen(run, CountTowns(run.Player()) == n, target);
}

// Where the town opcodes look from: the thread's town, else its centre.
void TownPoint(const Run& run, int32_t& x, int32_t& y) {
    const AiTown* town = ThreadTown(run);
    x = town ? town->x : run.thread.centreX;
    y = town ? town->y : run.thread.centreY;
}

// Opcode 57: by the race of the nearest enemy; no enemy counts as race 1.
Step OpJumpByEnemyRace(Run& run) {
    const uint16_t first = run.Word();
    const uint16_t second = run.Word();
    const uint16_t third = run.Word();
    if (!run.ok)
        return Step::End;
    int32_t x = 0, y = 0;
    TownPoint(run, x, y);
    // The order of the targets differs from the race numbers: race 1 takes the first, race 0 the
    // second and race 2 the third. All three words are read before the choice, since they always
    // belong to the instruction.
    switch (TownEnemyRace(run.Player(), x, y)) {
        case 1:
            return JumpWhen(run, true, first);
        case 0:
            return JumpWhen(run, true, second);
        case 2:
            return JumpWhen(run, true, third);
        default:
            return Step::Continue;
    }
}

constexpr uint32_t kTilesPerSmallTownUnit = 32;

Step OpJumpIfSmallTown(Run& run) {
    const uint8_t n = run.Byte();
    const uint16_t target = run.Word();
    if (!run.ok)
        return Step::End;
    int32_t x = 0, y = 0;
    TownPoint(run, x, y);
    // An n of 3 makes the limit 96 tiles, and the jump is taken when the town's area has fewer.
    // The limit is handed to TownAreaTiles as well, as counts beyond it make no difference here.
    const uint32_t limit = n * kTilesPerSmallTownUnit;
    return JumpWhen(run, TownAreaTiles(x, y, limit) < limit, target);
}

Step OpJumpIfReachable(Run& run) {
    const uint16_t target = run.Word();
    return JumpWhen(run, EnemyCanReachPoint(run.thread.centreX, run.thread.centreY, run.Player()), target);
}

// The area orders: every unit of the player in the thread's area.
template <void (*Order)(const AiArea&, uint8_t)>
Step AreaOrder(Run& run) {
    Order(run.thread.area, run.Player());
    return Step::Continue;
}

// AiAreaOrder187 takes its arguments in the other order, so it does not fit the AreaOrder template
// and needs this wrapper.
Step OpAreaOrder187(Run& run) {
    AiAreaOrder187(run.Player(), run.thread.area);
    return Step::Continue;
}

struct Implemented {
    AiOp op;
    Handler handler;
};

// Pairs each opcode with its handler. The order of the rows is free, as HandlerTable places them
// by opcode value; if an opcode appeared twice the later row would win.
constexpr Implemented kImplemented[] = {
    {AiOp::Goto, OpGoto},
    {AiOp::JumpIfNoneOwned, OpJumpIfNoneOwned},
    {AiOp::Wait, OpWait},
    {AiOp::End, OpEnd},
    {AiOp::Say, OpSay},
    {AiOp::Fatal, OpFatal},
    {AiOp::JumpRandom, OpJumpRandom},
    {AiOp::JumpAfterMinutes, OpJumpAfterMinutes},
    {AiOp::Call, OpCall},
    {AiOp::Return, OpReturn},
    {AiOp::StartThread, OpStartThread},
    {AiOp::SkipWord, OpSkipWord},
    {AiOp::Nop, OpNop},
    {AiOp::WaitCompleted, OpWaitCompleted},
    {AiOp::KillKillable, OpKillKillable},
    {AiOp::SetKillable, OpSetKillable},
    {AiOp::SetSeed, OpSetSeed},
    {AiOp::JumpIfOwned, OpJumpIfOwned},
    {AiOp::AreaHostile, OpAreaHostile},
    {AiOp::AreaAllied, OpAreaAllied},
    {AiOp::AllyAll, OpAllyAll},
    {AiOp::SendToRegion, OpSendToRegion},
    {AiOp::UnitLimit, OpUnitLimit},
    {AiOp::SharedVisionOn, OpSharedVisionOn},
    {AiOp::SharedVisionOff, OpSharedVisionOff},
    {AiOp::ClearAttack, OpClearAttack},
    {AiOp::AttackAdd, OpAttackAdd},
    {AiOp::WaitFlagReady, OpWaitFlagReady},
    {AiOp::ListAdd0, OpListAdd},
    {AiOp::ListAdd1, OpListAdd},
    {AiOp::ListAdd2, OpListAdd},
    {AiOp::ListAdd3, OpListAdd},
    {AiOp::ListAdd4, OpListAdd},
    {AiOp::ListAdd5, OpListAdd},
    {AiOp::ListAdd6, OpListAdd},
    {AiOp::ListAdd7, OpListAdd},
    {AiOp::ListClear04, OpListClear},
    {AiOp::ListClear15, OpListClear},
    {AiOp::ListClear26, OpListClear},
    {AiOp::ListClear37, OpListClear},
    {AiOp::AllUnitsAttack, OpAllUnitsAttack},
    {AiOp::RegionDefenceValue, SetByteField<&AiPlayer::defaultRegionDefence>},
    {AiOp::SetFlag4, OpSetFlag4},
    {AiOp::SetNoTransports, OpSetNoTransports},
    {AiOp::ClearNoTransports, OpClearNoTransports},
    {AiOp::DelayMinutes, SetByteField<&AiPlayer::delayMinutes>},
    {AiOp::StrengthCap, SetWordField<&AiPlayer::wantedStrengthCap>},
    {AiOp::SetFlag10, OpSetFlag10},
    {AiOp::ClearFlag10, OpClearFlag10},
    {AiOp::ClearFlag4, OpClearFlag4},
    {AiOp::AttackRepeat, OpAttackRepeat},
    {AiOp::SetScripted, OpSetScripted},
    {AiOp::WaitCompletedWant, OpWaitCompletedWant},
    {AiOp::SetFlag80, OpSetFlag80},
    {AiOp::SetExpansionScript, SetWordField<&AiPlayer::expansionScript>},
    {AiOp::WantCompleted, OpWantCompleted},
    {AiOp::WaitFlag400, OpWaitFlag400},
    {AiOp::WaitOwnedWant, OpWaitOwnedWant},
    {AiOp::SetFlag800, OpSetFlag800},
    {AiOp::MeleeWaves, SetByteField<&AiPlayer::meleeWaveCounter>},
    {AiOp::SetArea, OpSetArea},
    {AiOp::ResourceBoost, OpResourceBoost},
    {AiOp::AttackAddSurplus, OpAttackAddSurplus},
    {AiOp::JumpIfResources, OpJumpIfResources},
    {AiOp::JumpIfEnemyType, OpJumpIfEnemyType},
    {AiOp::JumpIfEnemyResources, OpJumpIfEnemyResources},
    {AiOp::JumpByLevel, OpJumpByLevel},
    {AiOp::AttackAddLevel0, OpAttackAddLevel0},
    {AiOp::TimeMark, OpTimeMark},
    {AiOp::StartTown, OpStartTown},
    {AiOp::StartTownInArea, OpStartTownInArea},
    {AiOp::AddRequestChecked, OpAddRequestChecked},
    {AiOp::AddRequest, OpAddRequest},
    {AiOp::AddRequestOne, OpAddRequestOne},
    {AiOp::AddRequestMode1, OpAddRequestMode1},
    {AiOp::WaitTownCompleted, OpWaitTownCompleted},
    {AiOp::WaitTownStarted, OpWaitTownStarted},
    {AiOp::TakeWorkers, OpTakeWorkers},
    {AiOp::AddTownGuard, OpAddTownGuard},
    {AiOp::GuardBaseLocations, OpGuardBaseLocations},
    {AiOp::StrikeInArea, OpStrikeInArea},
    {AiOp::MarkDefendedArea, OpMarkDefendedArea},
    {AiOp::MarkBunkerRegions, OpMarkBunkerRegions},
    {AiOp::WaitBunkersTaken, OpWaitBunkersTaken},
    {AiOp::GuardRegionAt, OpGuardRegionAt},
    {AiOp::IdleRegionsInArea, OpIdleRegionsInArea},
    {AiOp::MarkTurretRegions, OpMarkTurretRegions},
    {AiOp::WaitTurretsTaken, OpWaitTurretsTaken},
    {AiOp::FillGuardGaps, OpFillGuardGaps},
    {AiOp::DefendUnitRegions, OpDefendUnitRegions},
    {AiOp::GuardAlliedRegions, OpGuardAlliedRegions},
    {AiOp::AttackPrepare, OpAttackPrepare},
    {AiOp::AttackPrepareWait, OpAttackPrepareWait},
    {AiOp::PrepareAttackNow, OpPrepareAttackNow},
    {AiOp::JumpIfNotStronger, OpJumpIfNotStronger},
    {AiOp::JumpIfComposition, OpJumpIfComposition},
    {AiOp::WaitNotAttacking, OpWaitNotAttacking},
    {AiOp::StartExpansion, OpStartExpansion},
    {AiOp::ClaimAndExpand, OpClaimAndExpand},
    {AiOp::JumpIfTownCount, OpJumpIfTownCount},
    {AiOp::JumpByEnemyRace, OpJumpByEnemyRace},
    {AiOp::JumpIfSmallTown, OpJumpIfSmallTown},
    {AiOp::JumpIfReachable, OpJumpIfReachable},
    {AiOp::AreaOrder41, AreaOrder<AiAreaEnterBunkers>},
    {AiOp::AreaOrder81, AreaOrder<AiAreaGoToPlayerArea>},
    {AiOp::AreaOrder85, AreaOrder<AiAreaBoardTransports>},
    {AiOp::AreaOrder86, AreaOrder<AiAreaUnload>},
    {AiOp::AreaOrder101, OpAreaOrder187},
    {AiOp::StrikeAt, OpStrikeAt},
    {AiOp::CastAtCentre, OpCastAtCentre},
    {AiOp::CastRecallAtCentre, OpCastRecallAtCentre},
    {AiOp::CreateUnit, OpCreateUnit},
    {AiOp::LoadPayload, OpLoadPayload},
};

struct HandlerTable {
    Handler handlers[kAiOpCount];
    // Each slot is first filled with OpStandIn and then overwritten from the list, so no slot is
    // ever null. Since the table is built at compile time, a row with an opcode past the table
    // would stop the build.
    constexpr HandlerTable() : handlers() {
        for (Handler& h : handlers)
            h = OpStandIn;
        for (const Implemented& i : kImplemented)
            handlers[uint32_t(i.op)] = i.handler;
    }
};

constexpr HandlerTable kHandlers;

// One instruction; End when the opcode or an operand lies past the image.
Step RunInstruction(AiScriptThread& thread) {
    // opStart takes the offset before the opcode is read, so a retry returns to the opcode itself
    // and not to its operands.
    Run run{thread, thread.codeOffset};
    const uint8_t op = run.Byte();
    if (!run.ok || op >= kAiOpCount)
        return Step::End;
    const Step step = kHandlers.handlers[op](run);
    // A failed read outranks the handler's own answer, so handlers may return Continue without
    // checking. Only the local Run is looked at after the call, because the handler may have freed
    // the thread.
    return run.ok ? step : Step::End;
}

} // namespace

bool AiOpIsStandIn(AiOp op) {
    return kHandlers.handlers[uint32_t(op)] == OpStandIn;
}

// A read that does not fit returns 0, sets ok to false and leaves the offset where it was. Once ok
// is false the later reads of the same instruction do nothing either.
uint8_t AiScriptReadByte(AiScriptThread& thread, bool& ok) {
    const uint8_t* at = nullptr;
    if (!ok || !ReadAt(thread, 1, at))
        return uint8_t(ok = false);
    thread.codeOffset += 1;
    return at[0];
}

uint16_t AiScriptReadWord(AiScriptThread& thread, bool& ok) {
    const uint8_t* at = nullptr;
    if (!ok || !ReadAt(thread, 2, at))
        return uint16_t(ok = false);
    thread.codeOffset += 2;
    // The low byte comes first: the bytes 0x34, 0x12 give 0x1234.
    return uint16_t(at[0] | at[1] << 8);
}

uint32_t AiScriptReadDword(AiScriptThread& thread, bool& ok) {
    const uint8_t* at = nullptr;
    if (!ok || !ReadAt(thread, 4, at))
        return uint32_t(ok = false);
    thread.codeOffset += 4;
    return KLoadLE32(at);
}

// To be called when a thread is freed, so that the run loop stops if it was the running one. Only
// the addresses are compared; the thread's contents are not read.
void NoteAiThreadFreed(const AiScriptThread& thread) {
    if (&thread == gRunning)
        gRunningFreed = true;
}

void RunAiScript(AiScriptThread& thread) {
    // The outer values are saved and put back at the end, so a script may be run from within
    // another's instruction without the outer loop losing track of its own thread.
    const AiScriptThread* const outer = gRunning;
    const bool outerFreed = gRunningFreed;
    gRunning = &thread;
    gRunningFreed = false;
    Step step = Step::Continue;
    for (uint32_t count = 0; step == Step::Continue && !gRunningFreed; ++count) {
        // A script that jumps in a circle without waiting would hold up the game forever. At the
        // limit it stops with a wait of 0 and goes on from the same offset at its next turn.
        if (count == kAiStepInstructionLimit) {
            thread.wait = 0;
            break;
        }
        step = RunInstruction(thread);
    }
    // A thread that was already freed during its instruction must not be freed a second time.
    if (step == Step::End && !gRunningFreed)
        FreeAiScriptThread(thread);
    gRunning = outer;
    gRunningFreed = outerFreed;
}

namespace {

constexpr int32_t kExpansionRicherFirst = 5000, kExpansionRicherSecond = 3000;
constexpr uint32_t kExpansionMode = 2;

// Being below either amount is enough: 6000 minerals with 2000 gas still counts as short. Players
// outside the resource tables are never short.
bool ShortOfResources(uint8_t player) {
    return player < kPlayerCount &&
           (PlayerMinerals[player] < kExpansionRicherFirst || PlayerGas[player] < kExpansionRicherSecond);
}

} // namespace

// Starts an expansion script at a base location known to the caller; location 0 is not accepted.
// Returns null, with no regions changed, when no thread can be started.
AiScriptThread* StartAiExpansionAt(uint8_t player, uint32_t location, uint16_t code, bool expansionImage) {
    KAVEL_ASSERT(location >= 1 && location < kBaseLocationSlots);
    KAVEL_ASSERT(player < kAiPlayerCount);
    const BaseLocation& at = BaseLocations[location];
    // The thread gets a tiny area around the location: for (1000, 800) it runs from (999, 799) to
    // (1001, 801), with the location at its centre.
    const AiArea area{at.x - 1, at.y - 1, at.x + 1, at.y + 1};
    AiScriptThread* thread = StartAiScript(&area, player, code, expansionImage);
    if (!thread)
        return nullptr;
    // The location goes into the thread's upper flag bits, from which the opcodes that start a
    // town read it with ThreadBaseLocation.
    thread->flags |= location << kAiThreadBaseShift;
    if (PathingData)
        GuardIdleBaseRegion(player, RegionAt(at.y, at.x));
    // In a scripted mission the paths to the new base are left unmarked.
    if (!(AiPlayers[player].flags & kAiPlayerScriptedMission))
        MarkGuardPaths(player, at.x, at.y);
    return thread;
}

AiScriptThread* StartAiExpansionFromTown(const AiTown& town, uint16_t code, bool expansionImage) {
    const uint8_t player = town.player;
    if (player >= kAiPlayerCount || !town.baseLocation)
        return nullptr;
    // Outside scripted missions a player expands only while short of minerals or gas; one with at
    // least 5000 and 3000 does not. A scripted mission skips this test.
    if (!ShortOfResources(player) && !(AiPlayers[player].flags & kAiPlayerScriptedMission))
        return nullptr;
    // A location of 0 means that none was found, and it must not reach StartAiExpansionAt, which
    // asserts a location of at least 1.
    const uint32_t location = ChooseExpansionLocation(player, town.baseLocation, kExpansionMode);
    return location ? StartAiExpansionAt(player, location, code, expansionImage) : nullptr;
}
