// The AI script interpreter: runs one thread from its code offset until it
// waits, retries, ends or its step is cut short. Every opcode has a handler;
// those whose subsystem is not built yet are named stand-ins that read their
// operands, tell the stand-in hook what was asked, and end the thread's step.
#pragma once
#include "ai/AiOpcodes.h"

#include <cstdint>

struct AiScriptThread;
struct AiTown;

// Frames a retry waits: the instruction runs again in the 31st frame after.
constexpr uint32_t kAiRetryWait = 30;
// Instructions one step may run before it ends with wait 0 (a script that
// jumps in a circle without waiting would otherwise stop the match).
constexpr uint32_t kAiStepInstructionLimit = 8192;

void RunAiScript(AiScriptThread& thread);
// Called by the pool when it frees a thread: the thread being run stops at once.
void NoteAiThreadFreed(const AiScriptThread& thread);

// Operand reads at the thread's code offset from its image: each advances
// the offset; `ok` turns false (and stays) when the read would pass the end.
uint8_t AiScriptReadByte(AiScriptThread& thread, bool& ok);
uint16_t AiScriptReadWord(AiScriptThread& thread, bool& ok);
uint32_t AiScriptReadDword(AiScriptThread& thread, bool& ok);

// Whether an opcode runs on a stand-in.
bool AiOpIsStandIn(AiOp op);

// An expansion thread for a base location: started at the code in the
// chosen image with a box of one pixel around the location as its area and
// the location in its flags; the player's idle region there becomes guarded
// and defended, and without the scripted-mission flag the enemies' routes
// to it are guarded. Null (and nothing marked) when no thread is free.
AiScriptThread* StartAiExpansionAt(uint8_t player, uint32_t location, uint16_t code, bool expansionImage);
// The expansion of a town: only while the player holds less than 5000 of
// the first resource or less than 3000 of the second (or plays a scripted
// mission), a free location is chosen from the town's base location and
// the expansion thread starts there. Null when nothing starts.
AiScriptThread* StartAiExpansionFromTown(const AiTown& town, uint16_t code, bool expansionImage);
