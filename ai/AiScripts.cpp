/*
 * Holds the two script images and a fixed pool of threads that execute them. Images are installed
 * only after both pass their check, and installing them resets the pool. Each thread sits on
 * either the free list or the active list: starting a script moves one to the active head, freeing
 * it moves it back. A run over the active list counts down waits, executes the threads that are
 * due, and uses a pass number to tell which threads it has already handled.
 */
#include "ai/AiScripts.h"

#include "ai/AiHooks.h"
#include "ai/AiInterpreter.h"
#include "ai/AiOpcodes.h"
#include "ai/AiPools.h"
#include "ai/AiScriptImage.h"
#include "host/HostAssert.h"
#include "kavel/core/KMem.h"
#include "shell/gamedata.h"

#include <algorithm>
#include <cstring>
#include <utility>

std::array<AiScriptThread, kAiThreadCount> AiScriptThreads;
uint32_t AiScriptReturnSlot = 0;

const std::array<uint32_t, 21> AnyPlayerAiScripts = {
    AiScriptId("EnBk"), AiScriptId("EnTr"), AiScriptId("ExTr"), AiScriptId("DWHe"), AiScriptId("PB3F"),
    AiScriptId("+Vi0"), AiScriptId("+Vi1"), AiScriptId("+Vi2"), AiScriptId("+Vi3"), AiScriptId("+Vi4"),
    AiScriptId("+Vi5"), AiScriptId("+Vi6"), AiScriptId("+Vi7"), AiScriptId("-Vi0"), AiScriptId("-Vi1"),
    AiScriptId("-Vi2"), AiScriptId("-Vi3"), AiScriptId("-Vi4"), AiScriptId("-Vi5"), AiScriptId("-Vi6"),
    AiScriptId("-Vi7"),
};

namespace {

constexpr uint8_t kSlotComputerType = 1;
constexpr uint8_t kSlotRescuableType = 7;

std::vector<uint8_t> gMain;
std::vector<uint8_t> gExpansion;
AiScriptThread* gFreeHead = nullptr;
AiScriptThread* gActiveHead = nullptr;
uint32_t gPass = 0;

// A file that fails to load gives an empty vector, which then goes through the same image check as
// any other content. The loaded block is copied so it can be released here at once.
std::vector<uint8_t> ReadImage(const char* name) {
    uint32_t size = 0;
    void* block = LoadDataFile(name, &size, __FILE__, __LINE__);
    std::vector<uint8_t> bytes;
    if (block) {
        bytes.assign(static_cast<const uint8_t*>(block), static_cast<const uint8_t*>(block) + size);
        KMemFree(block, __FILE__, __LINE__, 0);
    }
    return bytes;
}

} // namespace

bool SetAiScriptImages(std::vector<uint8_t> main, std::vector<uint8_t> expansion, std::string& error) {
    // Old images and threads go before the check because a thread holds only an offset into its
    // image. A refusal therefore leaves both images empty and no thread active.
    FreeAiScripts();
    InitAiScriptThreadPool();
    if (!CheckAiScriptImage(main, kAiMainEntryBytes, kAiMainScriptName, error))
        return false;
    if (!CheckAiScriptImage(expansion, kAiExpansionEntryBytes, kAiExpansionScriptName, error))
        return false;
    // Stored only once both have passed, so one new image is never installed without the other.
    gMain = std::move(main);
    gExpansion = std::move(expansion);
    return true;
}

bool LoadAiScripts(std::string& error) {
    std::vector<uint8_t> main = ReadImage(kAiMainScriptName);
    std::vector<uint8_t> expansion = ReadImage(kAiExpansionScriptName);
    return SetAiScriptImages(std::move(main), std::move(expansion), error);
}

void FreeAiScripts() {
    gMain.clear();
    gExpansion.clear();
}

std::span<const uint8_t> AiScriptImage(bool expansion) {
    return expansion ? std::span<const uint8_t>(gExpansion) : std::span<const uint8_t>(gMain);
}

std::span<const uint8_t> AiThreadImage(const AiScriptThread& thread) {
    return AiScriptImage((thread.flags & kAiThreadExpansion) != 0);
}

uint32_t FindAiScript(uint32_t id, bool& expansion) {
    expansion = false;
    uint32_t offset = 0;
    if (FindAiScriptEntry(gMain, kAiMainEntryBytes, id, offset) && offset != 0)
        return offset;
    // A main entry without code does not end the search. If an id has offset 0 in the main image
    // and 40 in the expansion, the result is 40 with `expansion` true.
    offset = 0;
    if (!FindAiScriptEntry(gExpansion, kAiExpansionEntryBytes, id, offset))
        return 0;
    expansion = offset != 0;
    return offset;
}

bool AiScriptAllowed(uint8_t player, uint32_t id) {
    if (std::find(AnyPlayerAiScripts.begin(), AnyPlayerAiScripts.end(), id) != AnyPlayerAiScripts.end())
        return true;
    const uint8_t slot = AiPlayerSlotType(player);
    if (slot == kSlotComputerType)
        return true;
    // Ids outside the any-player list need a computer slot, except that a rescuable slot may also
    // run this one.
    return slot == kSlotRescuableType && id == AiScriptId("Rscu");
}

void InitAiScriptThreadPool() {
    for (uint32_t i = 0; i < kAiThreadCount; ++i) {
        AiScriptThread& thread = AiScriptThreads[i];
        thread = AiScriptThread{};
        thread.next = i + 1 < kAiThreadCount ? &AiScriptThreads[i + 1] : nullptr;
        thread.prev = i > 0 ? &AiScriptThreads[i - 1] : nullptr;
    }
    gFreeHead = &AiScriptThreads[0];
    gActiveHead = nullptr;
    gPass = 0;
}

AiScriptThread* StartAiScript(const AiArea* area, uint8_t player, uint32_t offset, bool expansion) {
    AiScriptThread* thread = gFreeHead;
    // An exhausted pool starts nothing, so callers must handle null.
    if (!thread)
        return nullptr;
    AiUnlink(*thread, gFreeHead);
    AiLinkAtHead(*thread, gActiveHead);
    thread->codeOffset = offset;
    thread->player = player;
    thread->wait = 0;
    thread->town = 0;
    thread->flags = expansion ? kAiThreadExpansion : 0;
    thread->area = area ? *area : AiArea{};
    // Halving the width and adding it to the left edge gives the middle: edges 100 and 130 give
    // 115.
    thread->centreX = thread->area.left + (thread->area.right - thread->area.left) / 2;
    thread->centreY = thread->area.top + (thread->area.bottom - thread->area.top) / 2;
    thread->active = true;
    thread->pass = gPass; // a thread started during a pass first runs in the next one
    return thread;
}

void FreeAiScriptThread(AiScriptThread& thread) {
    KAVEL_ASSERT(thread.active);
    AiUnlink(thread, gActiveHead);
    // Both lists use the same link fields, so the thread must leave the active list before it
    // joins the free one. After this its `next` no longer leads through active threads.
    AiLinkAtHead(thread, gFreeHead);
    thread.active = false;
    NoteAiThreadFreed(thread);
}

void KillTownScripts(uint32_t town) {
    AiScriptThread* thread = gActiveHead;
    while (thread) {
        // Read before the thread can be freed, since freeing relinks it.
        AiScriptThread* next = thread->next;
        if (thread->town == town)
            FreeAiScriptThread(*thread);
        thread = next;
    }
}

void RunAiScripts() {
    ++gPass;
    AiScriptThread* thread = gActiveHead;
    while (thread) {
        AiScriptThread* successor = thread->next;
        thread->pass = gPass;
        // The test uses the value before the decrement: a wait of 2 skips two passes and the
        // thread runs in the third. A killed thread also stays active until its wait has run out.
        const uint32_t wait = thread->wait--;
        if (wait == 0) {
            if (thread->flags & kAiThreadKilled)
                FreeAiScriptThread(*thread);
            else
                RunAiScript(*thread);
        }
        if (!gActiveHead)
            return;
        // A step may free other threads (a town removed with its scripts):
        // never follow a freed successor; go on from the head with every
        // thread this pass has not reached yet.
        if (successor && !successor->active)
            successor = gActiveHead;
        // Threads stamped with this pass were already handled or were started during it. Skipping
        // them lets the walk restart from the head without running a thread twice.
        while (successor && successor->pass == gPass)
            successor = successor->next;
        thread = successor;
    }
}

AiScriptThread* FirstActiveAiThread() {
    return gActiveHead;
}

AiScriptThread* FirstFreeAiThread() {
    return gFreeHead;
}

uint32_t ActiveAiThreadCount() {
    uint32_t count = 0;
    for (const AiScriptThread* t = gActiveHead; t; t = t->next)
        ++count;
    return count;
}

// Returns a reference to the head itself, so a caller can replace it as well as read it.
AiScriptThread*& AiThreadFreeHead() {
    return gFreeHead;
}

AiScriptThread*& AiThreadActiveHead() {
    return gActiveHead;
}
