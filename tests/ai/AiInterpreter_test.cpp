/*
 * Runs AI scripts written as short text through the interpreter and checks what each opcode leaves
 * behind. A test installs a script image, starts a thread by its script id and then steps the
 * runner one frame at a time; that order matters, because a thread reads its code from the
 * installed image. Effects show up in three places: the recording filled by the hooks, the global
 * player, region and guard tables, and the thread's own wait, offset and active flag. Those tables
 * and the thread pool outlive a single script, so loops over cases reset what the previous case
 * touched. The last group swaps the recording hooks for the region map fixture and looks at real
 * units.
 */
#include "ai/AiInterpreter.h"

#include "ai/AiBanker.h"
#include "ai/AiBaseLocations.h"
#include "ai/AiGuards.h"
#include "ai/AiRegions.h"
#include "objects/UnitCounts.h"
#include "state/MatchShared.h"

#include <algorithm>

#include "AiFixture.h"
#include "ai/AiSpellCasting.h"
#include "match/MatchStart.h"
#include "objects/UnitCreate.h"
#include "objects/UnitTypes.h"
#include "orders/AddonPlacement.h"
#include "orders/MoveTargets.h"
#include "orders/OrderQueue.h"
#include "orders/UnitEnergy.h"
#include "state/GameRandom.h"
#include "state/OrderIds.h"
#include "tests/ai/AiRegionFixture.h"

#include <gtest/gtest.h>

namespace {

struct Asked {
    uint32_t player;
    AiOp op;
    AiOperands operands;
};

// Traffic in both directions: `asked` and `chat` collect what scripts did, while `owned`,
// `completed` and `seconds` are answers a test sets beforehand for the interpreter to read.
struct Recording {
    std::vector<Asked> asked;
    std::vector<std::string> chat;
    uint32_t owned = 0;
    uint32_t completed = 0;
    uint32_t seconds = 0;
    // When set, it runs in place of recording the chat line, which lets a test act in the middle
    // of a thread's step.
    void (*onChat)() = nullptr;
};

// The hook lambdas capture nothing, so they and the tests meet in this one static object. It lives
// as long as the process, hence the reset in the fixture's constructor.
Recording& Rec() {
    static Recording r;
    return r;
}

class AiInterpreterTest : public ::testing::Test {
  protected:
    // The recording and the return slot are both global. A slot left filled by an earlier test
    // would give a stray `return` somewhere to go, where the tests expect an empty slot to end the
    // thread.
    AiInterpreterTest() : hooks_(SetAiHooks, Hooks()) {
        Rec() = Recording{};
        AiScriptReturnSlot = 0;
    }

    static AiHooks Hooks() {
        AiHooks h;
        h.standIn = [](AiScriptThread& t, AiOp op, const AiOperands& o) {
            Rec().asked.push_back({t.player, op, o});
        };
        h.chatLine = [](uint8_t, const char* text) {
            // The early return skips the push, so no line reaches `chat` while a callback is
            // installed.
            if (Rec().onChat)
                return Rec().onChat();
            Rec().chat.push_back(text);
        };
        // Type and player are ignored: a test sets one owned and one completed count, and they
        // hold for every unit type a script names.
        h.unitCount = [](uint16_t, bool completed, uint8_t) {
            return completed ? Rec().completed : Rec().owned;
        };
        h.elapsedGameTime = [] { return Rec().seconds; };
        h.playerSlotType = [](uint8_t) { return uint8_t(1); };
        return h;
    }

    // Runs `frames` frames of the runner.
    static void Frames(uint32_t frames) {
        for (uint32_t i = 0; i < frames; ++i)
            RunAiScripts();
    }

    KScopedHooks<AiHooks> hooks_;
};

// Every stand-in opcode: a script of the opcode with distinct operands and
// an end; the recording holds what it asked for, and the step ended after it.
TEST_F(AiInterpreterTest, EveryStandInReportsItsOperandsAndEndsTheStep) {
    for (uint32_t op = 0; op < kAiOpCount; ++op) {
        if (!AiOpIsStandIn(AiOp(op)))
            continue;
        std::string line = std::string("    ") + kAiOps[op].name;
        const std::string shape = kAiOps[op].operands;
        std::vector<uint32_t> expected;
        for (uint32_t i = 0; i < shape.size(); ++i) {
            // jump and thread-start operands name the script's own end
            const uint32_t value = shape[i] == 's' || shape[i] == 'j' ? 0 : 3 + i;
            // Values grow with the position, so three plain operands become 3, 4 and 5 and a
            // swapped or skipped operand shows. For a label the 0 is only a filler that keeps the
            // indexes aligned.
            expected.push_back(value);
            line += " " + (shape[i] == 's' || shape[i] == 'j' ? std::string("E") : std::to_string(value));
        }
        ASSERT_TRUE(InstallImages("script \"EnBk\" S\nS:\n" + line + "\nE: end\n")) << line;
        Rec().asked.clear();
        AiScriptThread* thread = StartId("EnBk", 2);
        ASSERT_NE(thread, nullptr);
        RunAiScripts();
        ASSERT_EQ(Rec().asked.size(), 1u) << line;
        const Asked& a = Rec().asked[0];
        EXPECT_EQ(a.op, AiOp(op));
        EXPECT_EQ(a.player, 2u);
        // Label operands count here too, although their values are left out of the comparison
        // below.
        ASSERT_EQ(a.operands.count, shape.size()) << line;
        for (uint32_t i = 0; i < shape.size(); ++i)
            if (shape[i] != 's' && shape[i] != 'j') {
                // A label turns into an offset chosen when the script is assembled, which the test
                // does not know; only plain numbers are compared.
                EXPECT_EQ(a.operands.values[i], expected[i]) << line;
            }
        EXPECT_TRUE(thread->active) << line;
        EXPECT_EQ(thread->wait, 0u) << line;
        // Running to the end also empties the pool for the next opcode; a leftover thread would
        // run along with the next script.
        RunAiScripts(); // the next frame runs on to the end
        EXPECT_FALSE(thread->active) << line;
    }
}

// Operations built here, each a small script against what it did.
TEST_F(AiInterpreterTest, ControlFlowOpcodes) {
    // Each script must leave exactly one chat line. `say` shows its text and goes on at its label,
    // so `say E` finishes the script and the line names the branch that was taken.
    struct Case {
        const char* text;
        uint32_t owned, completed, seconds;
        const char* chat; // the chat line the script leaves (its path)
    };
    // The counts and times sit on the edges. Two minutes are 2 * 60 = 120 seconds, so 119 falls
    // through to "early" and 120 jumps to "late". `wait_completed 0 7` needs nothing and passes
    // with no units at all, and `skip_word` has to consume its operand or the following `nop`
    // would be read from the wrong place.
    const Case cases[] = {
        {"goto A\nsay E \"no\"\nA: say E \"yes\"", 0, 0, 0, "yes"},
        {"jump_if_none_owned 7 A\nsay E \"has\"\nA: say E \"none\"", 0, 0, 0, "none"},
        {"jump_if_none_owned 7 A\nsay E \"has\"\nA: say E \"none\"", 1, 0, 0, "has"},
        {"jump_if_owned 7 A\nsay E \"none\"\nA: say E \"has\"", 2, 0, 0, "has"},
        {"jump_after_minutes 2 A\nsay E \"early\"\nA: say E \"late\"", 0, 0, 119, "early"},
        {"jump_after_minutes 2 A\nsay E \"early\"\nA: say E \"late\"", 0, 0, 120, "late"},
        {"jump_random 255 A\nsay E \"no\"\nA: say E \"always\"", 0, 0, 0, "always"},
        {"call Sub\nsay E \"back\"\nSub: return", 0, 0, 0, "back"},
        {"skip_word 0xFFFF\nnop\nsay E \"on\"", 0, 0, 0, "on"},
        {"wait_completed 0 7\nsay E \"none needed\"", 0, 0, 0, "none needed"},
        {"set_killable\nsay E \"k\"", 0, 0, 0, "k"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(InstallImages(std::string("script \"EnBk\" S\nS:\n") + c.text + "\nE: end\n")) << c.text;
        Rec().chat.clear();
        Rec().owned = c.owned;
        Rec().completed = c.completed;
        Rec().seconds = c.seconds;
        ASSERT_NE(StartId("EnBk", 0), nullptr);
        {
            ScopedGameRandom random;
            RunAiScripts();
        }
        ASSERT_EQ(Rec().chat.size(), 1u) << c.text;
        EXPECT_EQ(Rec().chat[0], c.chat) << c.text;
        // Every path ends within the single frame, which is why the next case can start without
        // resetting the pool.
        EXPECT_EQ(ActiveAiThreadCount(), 0u) << c.text;
    }
}

// An unmet `wait_completed` does not step past itself: the offset goes back to the instruction and
// the thread is given a wait.
TEST_F(AiInterpreterTest, RetryRunsTheInstructionAgain31FramesLater) {
    ASSERT_TRUE(InstallImages("script \"EnBk\" S\nS: wait_completed 2 7\nsay E \"done\"\nE: end\n"));
    AiScriptThread* thread = StartId("EnBk", 0);
    RunAiScripts();
    // 4 is where S lies in this image, so the thread stands on the wait instruction again and not
    // on the `say` behind it.
    EXPECT_EQ(thread->codeOffset, 4u);
    EXPECT_EQ(thread->wait, 30u);
    // The condition is met from here on, but nobody looks at it until the wait has run out: 30
    // frames count it down to 0 and the next one runs the instruction.
    Rec().completed = 2;
    Frames(30);
    EXPECT_TRUE(Rec().chat.empty()); // still waiting through the 30 frames
    RunAiScripts();                  // the 31st frame after
    ASSERT_EQ(Rec().chat.size(), 1u);
    EXPECT_FALSE(thread->active);
}

// A wait of 0 still ends the step. Frame 1 says the line and stops at the wait; each later frame
// resumes behind it, jumps to S, says the line and stops again, so 5 frames give 5 lines.
TEST_F(AiInterpreterTest, WaitYieldsAndAZeroWaitLoopRunsOncePerFrame) {
    ASSERT_TRUE(InstallImages("script \"EnBk\" S\nS: say W \"tick\"\nW: wait 0\ngoto S\n"));
    StartId("EnBk", 0);
    Frames(5);
    EXPECT_EQ(Rec().chat.size(), 5u);
}

TEST_F(AiInterpreterTest, ThePoolHoldsAHundredThreads) {
    ASSERT_TRUE(InstallImages("script \"EnBk\" S\nS: wait 100\nend\n"));
    for (uint32_t i = 0; i < kAiThreadCount; ++i)
        ASSERT_NE(StartId("EnBk", 0), nullptr);
    // A full pool refuses the start with null and leaves the running threads alone, so callers
    // have to expect null. No frame is run here, so none of the threads can end and free its
    // place.
    EXPECT_EQ(StartId("EnBk", 0), nullptr);
    EXPECT_EQ(ActiveAiThreadCount(), kAiThreadCount);
}

TEST_F(AiInterpreterTest, StartThreadCopiesAreaAndTownAndRunsNextFrame) {
    ASSERT_TRUE(
        InstallImages("script \"EnBk\" S\nS: start_thread T\nwait 50\nend\nT: say E \"child\"\nE: end\n"));
    // Both sums are odd on purpose: (10 + 31) / 2 and (20 + 41) / 2 come to 20 and 30 once the
    // half is dropped.
    const AiArea area{10, 20, 31, 41};
    AiScriptThread* parent = StartId("EnBk", 3, &area);
    // Set by hand after the start, so the child can only have the town from its parent thread.
    parent->town = 7;
    RunAiScripts();
    ASSERT_EQ(ActiveAiThreadCount(), 2u);
    // A new thread goes to the head of the list, in front of the parent that is running. The
    // runner is already past that place, so the child's first step falls in the next frame.
    AiScriptThread* child = FirstActiveAiThread();
    EXPECT_EQ(child->town, 7u);
    EXPECT_EQ(child->player, 3u);
    EXPECT_EQ(child->centreX, 20);
    EXPECT_EQ(child->centreY, 30);
    EXPECT_TRUE(Rec().chat.empty());
    RunAiScripts();
    EXPECT_EQ(Rec().chat.size(), 1u);
}

// Two callers before either returns both return to the offset saved last;
// a return with the slot emptied ends the thread instead of running data.
TEST_F(AiInterpreterTest, TheReturnSlotIsSharedAndAnEmptySlotEndsTheThread) {
    ASSERT_TRUE(InstallImages(R"(
script "EnBk" A
script "EnTr" B
A: call SubA
   say E "A back"
SubA: wait 1
   return
B: call SubB
   say E "B back"
SubB: wait 1
   return
E: end
)"));
    StartId("EnBk", 0);
    StartId("EnTr", 1);
    // Frame 1 makes both calls, the second overwriting the first one's saved offset, and both
    // threads stop at `wait 1`. Frame 2 counts the waits down. Frame 3 runs both returns, of which
    // only the first finds an offset in the slot.
    Frames(3);
    ASSERT_EQ(Rec().chat.size(), 1u); // the second return found the slot empty and ended
    // EnTr runs first (head of the list), so EnBk's call was saved last:
    // EnTr returned into EnBk's code, and EnBk found the slot empty.
    EXPECT_EQ(Rec().chat[0], "A back");
    EXPECT_EQ(ActiveAiThreadCount(), 0u);
}

TEST_F(AiInterpreterTest, FatalOpcodeAndOpcodesPastTheTableEndTheThread) {
    // `db` puts a raw byte where the next opcode is read, so the thread meets numbers that have no
    // table entry; 255 is the largest a byte can hold. The `say` behind it would leave a line if
    // the thread carried on.
    for (const char* body : {"fatal", "db 113", "db 255"}) {
        ASSERT_TRUE(InstallImages(std::string("script \"EnBk\" S\nS: ") + body + "\nsay S \"no\"\n"));
        AiScriptThread* thread = StartId("EnBk", 0);
        RunAiScripts();
        EXPECT_FALSE(thread->active) << body;
        EXPECT_TRUE(Rec().chat.empty()) << body;
    }
}

// An offset restored from a save is not covered by the load check: reading
// past the image ends the thread.
TEST_F(AiInterpreterTest, AThreadReadingPastItsImageEnds) {
    ASSERT_TRUE(InstallImages("script \"EnBk\" S\nS: end\n"));
    const uint32_t size = uint32_t(AiScriptImage(false).size());
    // The first offset past the image, one far beyond it, and the last byte inside it, where any
    // instruction longer than one byte would run over the end.
    for (uint32_t offset : {size, size + 1000, size - 1}) {
        // Started by offset and not by id, since no script id leads to such a place.
        AiScriptThread* thread = StartAiScript(nullptr, 0, offset, false);
        RunAiScripts();
        EXPECT_FALSE(thread->active) << offset;
    }
}

TEST_F(AiInterpreterTest, KilledKillableThreadsAreFreedWhenTheirWaitRunsOut) {
    ASSERT_TRUE(InstallImages(R"(
script "EnBk" Victim
script "EnTr" Killer
Victim: set_killable
   wait 200
   say E "ran again"
Killer: wait 5
   kill_killable
E: end
)"));
    AiScriptThread* victim = StartId("EnBk", 0);
    StartId("EnTr", 1);
    // The killer's wait of 5 is set in frame 1 and counted down in frames 2 to 6, so the kill
    // comes in frame 7. It only marks the victim, which is still in its wait of 200 and stays in
    // the pool.
    Frames(10);
    EXPECT_TRUE(victim->active);
    EXPECT_TRUE(victim->flags & kAiThreadKilled);
    // 210 frames in all, enough for the victim's wait from frame 1 to run out. It is then freed
    // before the `say` behind the wait can run.
    Frames(200);
    EXPECT_FALSE(victim->active);
    EXPECT_TRUE(Rec().chat.empty());
}

// A town removed during a step takes its threads: the running one stops at
// once, and the runner does not follow a freed successor.
TEST_F(AiInterpreterTest, ThreadsFreedDuringTheirRunStop) {
    ASSERT_TRUE(InstallImages(R"(
script "EnBk" Remover
script "EnTr" Other
Remover: say R "remove the town"
R: say E "remover ran on"
Other: say E "other ran"
E: end
)"));
    AiScriptThread* other = StartId("EnTr", 0);
    AiScriptThread* remover = StartId("EnBk", 0); // at the head: runs first, `other` is its successor
    remover->town = 5;
    other->town = 5;
    // Called from inside the remover's `say`, in the middle of its step. Both threads carry town
    // 5, so this frees the running thread and the one the runner would visit next.
    Rec().onChat = [] { KillTownScripts(5); };
    RunAiScripts();
    EXPECT_FALSE(remover->active);
    EXPECT_FALSE(other->active);
    EXPECT_TRUE(Rec().chat.empty());
    EXPECT_EQ(ActiveAiThreadCount(), 0u);
}

TEST_F(AiInterpreterTest, SetSeedWritesTheSessionSeed) {
    // Four different bytes, so an operand cut short or read in the wrong byte order would give
    // another seed.
    ASSERT_TRUE(InstallImages("script \"EnBk\" S\nS: set_seed 0x12345678\nend\n"));
    StartId("EnBk", 0);
    RunAiScripts();
    EXPECT_EQ(SessionSeed, 0x12345678u);
}

TEST_F(AiInterpreterTest, AJumpInACircleEndsTheStepWithoutStoppingTheMatch) {
    ASSERT_TRUE(InstallImages("script \"EnBk\" S\nS: goto S\n"));
    AiScriptThread* thread = StartId("EnBk", 0);
    RunAiScripts();
    // The step is cut off but the thread is not ended: with no wait set it takes up the circle
    // again in the next frame.
    EXPECT_TRUE(thread->active);
    EXPECT_EQ(thread->wait, 0u);
}

// Opcode 75 writes the limit table only inside it; 87 and 88 change the
// shared vision only of a player the masks have.
TEST_F(AiInterpreterTest, LimitsAndSharedVisionStayInsideTheirTables) {
    InitAiPlayers();
    SharedVisionMask.fill(0);
    ASSERT_TRUE(InstallImages("script \"EnBk\" S\nS: unit_limit 5 7\nunit_limit 9 228\nunit_limit 1 65535\n"
                              "shared_vision_on 3\nshared_vision_on 200\nshared_vision_on 4\n"
                              "shared_vision_off 4\nend\n"));
    ASSERT_NE(StartId("EnBk", 2), nullptr);
    RunAiScripts();
    EXPECT_EQ(ActiveAiThreadCount(), 0u);
    EXPECT_EQ(AiPlayers[2].unitTypeLimits[7], 5);
    // Types 228 and 65535 lie outside the table. All entries but one still being 0 shows that
    // neither write landed on another type.
    EXPECT_EQ(std::count(AiPlayers[2].unitTypeLimits.begin(), AiPlayers[2].unitTypeLimits.end(), 0),
              kUnitTypeCount - 1);
    // The index is the player named in the script and the bit is the script's own player: player 2
    // naming player 3 sets bit 2 of entry 3. Player 200 has no entry, and player 4 is switched on
    // and off again.
    EXPECT_EQ(SharedVisionMask[3], 1u << 2);
    EXPECT_EQ(SharedVisionMask[4], 0u);
    for (uint32_t p = 0; p < SharedVisionMask.size(); ++p) {
        if (p != 3) {
            EXPECT_EQ(SharedVisionMask[p], 0u) << p;
        }
    }
}

// The banker's opcodes, each a small script against the record it leaves;
// `waits`: the thread is still on the instruction (a retry) after the frame.
TEST_F(AiInterpreterTest, BankerOpcodesSetTheirRecord) {
    using Check = bool (*)(const AiPlayer&);
    // Owned and completed counts differ within a case to show which one an opcode reads:
    // `wait_completed_want 2` still waits with 5 owned and 1 completed, `wait_owned_want 2` with 1
    // owned and 5 completed.
    struct Case {
        const char* text;
        uint32_t owned, completed, seconds;
        bool waits;
        Check check;
    };
    // Lists and the wanted type store the unit type plus one, so 0 can mean an empty entry. The
    // surplus opcode adds what is owned beyond its first operand, but at least its second: 5 owned
    // less 2 fills three entries, while 9 exceeds the 5 owned and leaves the minimum of 1.
    const Case cases[] = {
        {"attack_add 3 40\nattack_add 2 7", 0, 0, 0, false,
         [](const AiPlayer& r) {
             // Type 40 fills entries 0 to 2 as 41 and type 7 fills entries 3 and 4 as 8, so the
             // second call appends behind the first.
             return r.attackList[0] == 41 && r.attackList[2] == 41 && r.attackList[4] == 8;
         }},
        {"attack_add 3 40\nclear_attack", 0, 0, 0, false,
         [](const AiPlayer& r) { return r.attackList[0] == 0; }},
        {"attack_add 1 40\nall_units_attack 1", 0, 0, 500, false,
         [](const AiPlayer& r) { return r.attackList[0] == 0 && r.attackTime == 500 - 175; }},
        {"list_add_3 2 9\nlist_add_7 1 10", 0, 0, 0, false,
         [](const AiPlayer& r) { return r.lists[3][1] == 10 && r.lists[7][0] == 11; }},
        {"list_add_3 2 9\nlist_add_7 1 10\nlist_clear_37", 0, 0, 0, false,
         [](const AiPlayer& r) { return r.lists[3][0] == 0 && r.lists[7][0] == 0; }},
        {"region_defence_value 77", 0, 0, 0, false,
         [](const AiPlayer& r) { return r.defaultRegionDefence == 77; }},
        {"set_flag_4\nset_no_transports\nset_flag_10\nset_scripted\nset_flag_800\nset_flag_80 4", 0, 0, 0,
         false, [](const AiPlayer& r) { return r.flags == (0x4 | 0x8 | 0x10 | 0x20 | 0x800 | 0x80); }},
        {"set_flag_4\nset_no_transports\nset_flag_10\nclear_flag_4\nclear_no_transports\nclear_flag_10", 0, 0,
         0, false, [](const AiPlayer& r) { return r.flags == 0; }},
        {"delay_minutes 6\nstrength_cap 900\nmelee_waves 4\nset_expansion_script E", 0, 0, 0, false,
         [](const AiPlayer& r) {
             // The expansion script is kept as the offset of label E, which the assembler picks,
             // so the test can only ask that it is not 0.
             return r.delayMinutes == 6 && r.wantedStrengthCap == 900 && r.meleeWaveCounter == 4 &&
                    r.expansionScript != 0;
         }},
        {"time_mark", 0, 0, 321, false, [](const AiPlayer& r) { return r.timeMark == 322; }},
        {"wait_flag_ready", 0, 0, 0, true, [](const AiPlayer& r) { return r.flags == 0; }},
        {"wait_flag_400", 0, 0, 0, true, [](const AiPlayer& r) { return r.flags == 0; }},
        {"wait_completed_want 2 40", 5, 1, 0, true,
         [](const AiPlayer& r) { return r.wantedTypePlusOne == 41; }},
        {"wait_completed_want 2 40", 0, 2, 0, false,
         [](const AiPlayer& r) { return r.wantedTypePlusOne == 0; }},
        {"want_completed 2 40", 0, 1, 0, false, [](const AiPlayer& r) { return r.wantedTypePlusOne == 41; }},
        {"wait_owned_want 2 40", 1, 5, 0, true, [](const AiPlayer& r) { return r.wantedTypePlusOne == 41; }},
        {"attack_add_surplus 2 1 40", 5, 0, 0, false,
         [](const AiPlayer& r) { return r.attackList[2] == 41 && r.attackList[3] == 0; }},
        {"attack_add_surplus 9 1 40", 5, 0, 0, false,
         [](const AiPlayer& r) { return r.attackList[0] == 41 && r.attackList[1] == 0; }},
        {"attack_add_level0 2 40", 0, 0, 0, false, [](const AiPlayer& r) { return r.attackList[0] == 0; }},
    };
    for (const Case& c : cases) {
        // Flags and lists add up in the player's record, so each case needs a fresh one.
        InitAiPlayers();
        ASSERT_TRUE(InstallImages(std::string("script \"EnBk\" S\nS:\n") + c.text + "\nE: end\n")) << c.text;
        Rec().owned = c.owned;
        Rec().completed = c.completed;
        Rec().seconds = c.seconds;
        ASSERT_NE(StartId("EnBk", 0), nullptr);
        RunAiScripts();
        EXPECT_EQ(ActiveAiThreadCount(), c.waits ? 1u : 0u) << c.text;
        EXPECT_TRUE(c.check(AiPlayers[0])) << c.text;
        // The waiting cases leave their thread in the pool; without this it would be counted, and
        // run, in the next case.
        InitAiScriptThreadPool();
    }
}

// Guard posts at the base locations nobody uses that have no guard of the
// player with its home within 288 pixels.
TEST_F(AiInterpreterTest, GuardBaseLocationsPostsGuardsAtFreeUnguardedLocations) {
    InitAiPlayers();
    InitAiGuards();
    struct Location {
        int16_t x, y;
        uint8_t flags;
    };
    // The flagged locations at 600 and 1100 are in use and get no post. The one at 100 has no
    // guard near it, and the guard of the one at 1600 is 300 pixels away, more than 288, so both
    // get a post. At 2100 the guard is 150 across and 100 down, about 180 pixels away, which is
    // close enough to keep a new one out.
    constexpr Location kLocations[] = {
        {100, 100, 0}, {600, 100, 0x1}, {1100, 100, 0x2}, {1600, 100, 0}, {2100, 100, 0}};
    BaseLocationCount = 0;
    for (const Location& l : kLocations) {
        // The count is raised before it is used as an index, so locations start at entry 1 and
        // entry 0 is not filled.
        BaseLocation& location = BaseLocations[++BaseLocationCount];
        location = BaseLocation{};
        location.x = l.x;
        location.y = l.y;
        location.flags = l.flags;
    }
    // The guards placed beforehand are of type 7, which lets the loop below tell them from the
    // posts of type 40 made by the script.
    ASSERT_NE(AddAiGuardRecord(1600 + 300, 0, 7, 100), nullptr);       // 300 away
    ASSERT_NE(AddAiGuardRecord(2100 + 150, 0, 7, 100 + 100), nullptr); // about 180 away
    ASSERT_TRUE(InstallImages("script \"GdBs\" S\nS:\nguard_base_locations 40\nend\n"));
    ASSERT_NE(StartId("GdBs", 0), nullptr);
    RunAiScripts();
    std::vector<std::pair<int16_t, int16_t>> posts;
    for (const AiGuard* g = FirstAiGuard(0); g; g = static_cast<const AiGuard*>(g->next))
        if (g->unitType == 40)
            posts.emplace_back(g->homeX, g->homeY);
    // Sorted so that the check does not depend on the order in which guards are linked into the
    // list.
    std::sort(posts.begin(), posts.end());
    const std::vector<std::pair<int16_t, int16_t>> expected = {{100, 100}, {1600, 100}};
    EXPECT_EQ(posts, expected);
    EXPECT_FALSE(AiOpIsStandIn(AiOp::GuardBaseLocations));
    // The count is global; left at 5 it would show these locations to whatever test runs next.
    BaseLocationCount = 0;
    InitAiScriptThreadPool();
}

// Jumps on the player's level and resources.
TEST_F(AiInterpreterTest, JumpsOnLevelAndResources) {
    struct Case {
        const char* text;
        int32_t minerals, gas;
        const char* chat;
    };
    // The first operand of `jump_by_level` picks the direction: 0 asks whether the level is below
    // the second operand, 1 whether it is above it. The resource jump needs both amounts and
    // accepts an exact match, so 100 and 50 pass while a gas of 49 fails.
    const Case cases[] = {
        {"jump_by_level 0 2 A\nsay E \"no\"\nA: say E \"yes\"", 0, 0, "yes"}, // level 1 < 2
        {"jump_by_level 1 2 A\nsay E \"no\"\nA: say E \"yes\"", 0, 0, "no"},  // 2 < 1 is false
        {"jump_by_level 1 0 A\nsay E \"no\"\nA: say E \"yes\"", 0, 0, "yes"}, // 0 < 1
        {"jump_if_resources 100 50 A\nsay E \"poor\"\nA: say E \"rich\"", 100, 50, "rich"},
        {"jump_if_resources 100 50 A\nsay E \"poor\"\nA: say E \"rich\"", 100, 49, "poor"},
    };
    for (const Case& c : cases) {
        InitAiPlayers();
        PlayerMinerals[0] = c.minerals;
        PlayerGas[0] = c.gas;
        ASSERT_TRUE(InstallImages(std::string("script \"EnBk\" S\nS:\n") + c.text + "\nE: end\n")) << c.text;
        Rec().chat.clear();
        ASSERT_NE(StartId("EnBk", 0), nullptr);
        RunAiScripts();
        ASSERT_EQ(Rec().chat.size(), 1u) << c.text;
        EXPECT_EQ(Rec().chat[0], c.chat) << c.text;
    }
    PlayerMinerals[0] = PlayerGas[0] = 0;
}

} // namespace

namespace {

// Opcode 14 retries every 30 frames while the prepared wave stages and goes
// on once it has left; opcode 100 sets the attack time 175 seconds back.
TEST_F(AiInterpreterTest, PreparingAnAttackWaitsWhileTheWaveStages) {
    InitAiPlayers();
    InitAiRegions(false);
    ASSERT_TRUE(InstallImages("script \"EnBk\" S\nS: attack_prepare_wait\n    say E \"left\"\nE: end\n"));
    AiRegion& staging = AiRegionArrays[2][5];
    SetAiRegionState(kAiRegionStaging, staging);
    // Stored as the region's index plus one, so region 5 is written as 6 and 0 stays free to mean
    // no staging region.
    AiPlayers[2].stagingRegion = 5 + 1;
    AiScriptThread* thread = StartId("EnBk", 2);
    RunAiScripts();
    EXPECT_TRUE(Rec().chat.empty());
    EXPECT_EQ(thread->wait, 30u);
    // Leaving is played by changing the region's state by hand. The thread notices it only when
    // its wait of 30 is over, hence the 31 frames.
    SetAiRegionState(kAiRegionHunting, staging);
    Frames(31);
    ASSERT_EQ(Rec().chat.size(), 1u);
    EXPECT_EQ(Rec().chat[0], "left");

    ASSERT_TRUE(InstallImages("script \"EnBk\" S\nS: prepare_attack_now\nend\n"));
    Rec().seconds = 400;
    StartId("EnBk", 2);
    RunAiScripts();
    // 400 - 175 = 225: the time is counted back from the clock the hook reports.
    EXPECT_EQ(AiPlayers[2].attackTime, 400u - 175u);
}

} // namespace

namespace {

using aitest::AiRegionTest;

constexpr uint8_t kCaster = 1;

// The opcodes that act on the player's units directly, on the map of regions.
class AiInterpreterUnitsTest : public AiRegionTest {
  protected:
    // The base fixture goes first, since the rest builds on its map. Unit rules and the type's
    // availability are global, so their old values are saved before they are changed and put back
    // in TearDown.
    void SetUp() override {
        AiRegionTest::SetUp();
        PlayerSlots[kCaster].type = kSlotComputer;
        MapPixelWidth = MapPixelHeight = 256 * 32;
        InstallOrderQueueServices();
        InstallMoveTargets();
        savedRules_ = UnitRules();
        UnitRuleHooks rules = savedRules_;
        // Only tech 25 costs 100 and any other 50, so a caster checked against the wrong tech
        // would have a different energy limit.
        rules.techEnergyCost = [](uint8_t tech) { return uint16_t(tech == 25 ? 100 : 50); };
        SetUnitRuleHooks(rules);
        savedAvailability_ = UnitTypeAvailability[kMadeType];
        UnitTypeAvailability[kMadeType] |= 0x2; // scripts may create the type
    }
    void TearDown() override {
        SetUnitRuleHooks(savedRules_);
        UnitTypeAvailability[kMadeType] = savedAvailability_;
        AiRegionTest::TearDown();
    }
    static constexpr uint16_t kMadeType = 20;
    // Runs the script for the player with the thread's centre at (200, 40).
    static void RunScript(const std::string& body) {
        ASSERT_TRUE(InstallImages("script \"EnBk\" S\nS:\n" + body + "\n end\n"));
        // Drops threads left by an earlier call, so the one frame below runs this script alone.
        InitAiScriptThreadPool();
        const AiArea area{190, 30, 210, 50};
        ASSERT_NE(StartId("EnBk", kCaster, &area), nullptr);
        RunAiScripts();
    }
    // Puts the unit straight into the computer's idle order, which the casting and strike opcodes
    // accept as free for use.
    CUnit* Awaiting(uint16_t type, uint16_t region) {
        CUnit* unit = Placed(type, region, kCaster);
        unit->orderId = kOrderComputerIdle;
        return unit;
    }

  private:
    UnitRuleHooks savedRules_{};
    uint16_t savedAvailability_ = 0;
};

TEST_F(AiInterpreterUnitsTest, CastersWithTheEnergyAwaitingOrdersCastAtTheCentre) {
    struct Case {
        const char* op;
        uint16_t type;
        uint8_t tech;
        // How far the caster's energy lies below the cost: 0 is exactly enough, 1 is just too
        // little.
        int32_t energyLess;
        uint8_t order;
        uint8_t expected;
    };
    // The first case casts; each of the next three changes one thing and must leave the order
    // alone: one energy short, already moving, a unit type the opcode does not use. The last shows
    // that the guard order counts as free as well, not just the idle one.
    const Case cases[] = {
        {"cast_at_centre", 60, 25, 0, kOrderComputerIdle, kOrderCastTech25},
        {"cast_at_centre", 60, 25, 1, kOrderComputerIdle, kOrderComputerIdle},
        {"cast_at_centre", 60, 25, 0, kOrderMove, kOrderMove},
        {"cast_at_centre", 71, 25, 0, kOrderComputerIdle, kOrderComputerIdle},
        {"cast_recall_at_centre", 71, 21, 0, kOrderComputerGuard, kOrderRecall},
    };
    for (const Case& c : cases) {
        CUnit* caster = Awaiting(c.type, 3);
        caster->orderId = c.order;
        caster->energy = uint16_t(TechEnergy(c.tech) - uint32_t(c.energyLess));
        RunScript(std::string(" ") + c.op);
        EXPECT_EQ(caster->orderId, c.expected) << c.op << " " << c.type;
        if (c.expected != c.order) {
            EXPECT_EQ(caster->orderTarget.x, 200);
            EXPECT_EQ(caster->orderTarget.y, 40);
        }
        caster->orderId = kOrderMove; // out of the next case
    }
}

TEST_F(AiInterpreterUnitsTest, AStrikeAtAPointKeepsTheReadyMissileForTheStriker) {
    CUnit* silo = Placed(108, 5, kCaster);
    CUnit* missile = Placed(14, 5, kCaster);
    // The silo keeps its missile in two words, the one it holds and the one that is ready, and the
    // missile points back through `linkedUnit`. The strike needs this whole binding in place
    // before the script runs.
    silo->typeData.Pointer(kSiloMissileWord) = missile;
    silo->typeData.Pointer(kSiloReadyWord) = missile;
    missile->linkedUnit = silo;
    // Same type as the striker and placed first, but under a move order, so it has to be passed
    // over.
    CUnit* busy = Placed(1, 3, kCaster);
    busy->orderId = kOrderMove;
    CUnit* striker = Awaiting(1, 4);
    RunScript(" strike_at 300 120");
    EXPECT_EQ(busy->orderId, kOrderMove);
    EXPECT_EQ(striker->orderId, kOrderChooseStrikeKind);
    // The target comes from the operands and not from the thread's centre, which is (200, 40)
    // here.
    EXPECT_EQ(striker->orderTarget.x, 300);
    EXPECT_EQ(striker->orderTarget.y, 120);
    // The back link moves from the silo to the striker, which ties the missile to that one unit.
    EXPECT_EQ(missile->linkedUnit, striker);
}

TEST_F(AiInterpreterUnitsTest, AnEmptySiloIsLoadedWithAHiddenMissileBoundBothWays) {
    CUnit* loaded = Placed(108, 5, kCaster);
    CUnit* old = Placed(14, 5, kCaster);
    // Only the held word is set and the ready word is left empty; a silo in this state already
    // counts as loaded and keeps its old missile.
    loaded->typeData.Pointer(kSiloMissileWord) = old;
    CUnit* empty = Placed(108, 7, kCaster);
    RunScript(" load_payload");
    EXPECT_EQ(loaded->typeData.Pointer(kSiloMissileWord), old);
    CUnit* missile = static_cast<CUnit*>(empty->typeData.Pointer(kSiloMissileWord));
    ASSERT_NE(missile, nullptr);
    EXPECT_EQ(missile->unitType, 14);
    EXPECT_EQ(missile->linkedUnit, empty);
    EXPECT_EQ(empty->typeData.Pointer(kSiloReadyWord), missile);
    EXPECT_TRUE(missile->statusFlags & kUnitCompleted);
    // The lookup by silo must find the same missile, so the binding made by the script is one the
    // rest of the AI can use.
    EXPECT_EQ(AiReadyMissileFor(empty), missile);
}

TEST_F(AiInterpreterUnitsTest, CreateUnitMakesTheTypeForThePlayer) {
    RunScript(" create_unit 20 200 100");
    uint32_t made = 0;
    // Walks the player's own unit list, so a unit made for another player would not be counted.
    for (const CUnit* u = PlayerUnitList(kCaster); u; u = u->playerNext)
        made += u->unitType == 20 ? 1 : 0;
    EXPECT_EQ(made, 1u);
}

} // namespace
