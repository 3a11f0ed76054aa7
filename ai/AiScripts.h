// The AI script images and the pool of script threads: loading and checking
// the two images, looking ids up, who may start what, starting and ending
// threads, and the per-frame runner that hands due threads to the
// interpreter.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

constexpr uint32_t kAiThreadCount = 100;
constexpr uint32_t kAiThreadExpansion = 0x1; // code lies in the expansion image
constexpr uint32_t kAiThreadKillable = 0x2;
constexpr uint32_t kAiThreadKilled = 0x4;
constexpr uint32_t kAiThreadBaseShift = 3; // base location index in bits 3 and up

constexpr const char* kAiMainScriptName = "scripts\\aiscript.bin";
constexpr const char* kAiExpansionScriptName = "scripts\\DMscript.bin";

struct AiArea {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct AiScriptThread {
    AiScriptThread* next = nullptr;
    AiScriptThread* prev = nullptr;
    uint32_t codeOffset = 0;
    uint32_t wait = 0;
    uint32_t player = 0;
    AiArea area;
    int32_t centreX = 0, centreY = 0;
    // The town the thread works for: town array index + 1, 0 for none (the
    // towns' pool numbers its records so in the saved form too).
    uint32_t town = 0;
    uint32_t flags = 0;
    // Not saved: whether the record is on the active list, and the runner
    // pass that last reached it.
    bool active = false;
    uint32_t pass = 0;
};

extern std::array<AiScriptThread, kAiThreadCount> AiScriptThreads;
// The shared return offset of `call` and `return`; reset at match start and on load.
extern uint32_t AiScriptReturnSlot;
// The ids any player's triggers may start, in table order.
extern const std::array<uint32_t, 21> AnyPlayerAiScripts;

// Loads both images through the archive chain and checks them; a missing
// file is fatal (as every game data file), a bad image is refused with a
// message naming it (false). Resets the thread pool either way.
bool LoadAiScripts(std::string& error);
// Takes the two images as given (already read) after the same checks.
bool SetAiScriptImages(std::vector<uint8_t> main, std::vector<uint8_t> expansion, std::string& error);
void FreeAiScripts();
// The image a thread runs (by its expansion flag); empty when none is loaded.
std::span<const uint8_t> AiThreadImage(const AiScriptThread& thread);
std::span<const uint8_t> AiScriptImage(bool expansion);

uint32_t FindAiScript(uint32_t id, bool& expansion);
bool AiScriptAllowed(uint8_t player, uint32_t id);

// All records free, the active list empty.
void InitAiScriptThreadPool();
AiScriptThread* StartAiScript(const AiArea* area, uint8_t player, uint32_t offset, bool expansion);
void FreeAiScriptThread(AiScriptThread& thread);
void KillTownScripts(uint32_t town);
void RunAiScripts();
AiScriptThread* FirstActiveAiThread();
AiScriptThread* FirstFreeAiThread();
uint32_t ActiveAiThreadCount();

// The pool's raw heads, for its saved form.
AiScriptThread*& AiThreadFreeHead();
AiScriptThread*& AiThreadActiveHead();
