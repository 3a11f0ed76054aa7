// Library start-up, options and shut-down: the fixed order of the modules'
// steps, the numbered options and the "Internal" switches.
#include "kavel/core/KCore.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KMem.h"
#include "kavel/core/KReg.h"
#include "kavel/core/KStr.h"

#include <array>
#include <atomic>
#include <cstring>

namespace {

using M = KCoreModule;

// The static initialisers, in this order; their exit steps run in reverse.
constexpr std::array<KCoreModule, 14> kStartUpOrder = {
    M::WindowMessages,      M::Network,     M::RasterOps, M::Regions,        M::BlitPrograms,
    M::CrashReports,        M::Video,       M::Events,    M::DrawingObjects, M::Errors,
    M::TransparencyRecords, M::CommandLine, M::Files,     M::LibraryDialogs,
};

// Attach steps after the crash filter: the raster-operation cache, then (after
// the "Debug Error Output" switch is read) the files' step, which builds the
// archive cipher table when the library was loaded late.
constexpr std::array<KCoreModule, 2> kAttachOrder = {M::RasterOps, M::Files};

// KDestroy: dialogs first, the things drawn next, then the display, regions,
// windows, network, events, blitters, command line, files, transparency.
constexpr std::array<KCoreModule, 13> kDestroyOrder = {
    M::LibraryDialogs,
    M::DrawingObjects,
    M::Video,
    M::Display,
    M::Regions,
    M::WindowMessages,
    M::Network,
    M::Events,
    M::RasterOps,
    M::BlitPrograms,
    M::CommandLine,
    M::Files,
    M::TransparencyRecords,
};

constexpr char kInternalKey[] = "Internal";

// Constant-initialised, so modules may register from their static initialisers.
constinit std::array<KCoreModuleSteps, size_t(KCoreModule::Count)> gSteps{};

std::atomic<void*> gInstance{nullptr};
std::atomic<bool> gStarted{false};
std::array<std::atomic<uint32_t>, 6> gOptions{}; // index = id, 1 to 5; 3 lives in the memory module

const KCoreModuleSteps& Steps(KCoreModule module) {
    return gSteps[size_t(module)];
}

bool IsPowerOfTwo(uint32_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

bool Invalid() {
    KErrSetLastError(KERR_INVALID_PARAMETER);
    return false;
}

uint32_t Done() {
    KErrSetLastError(0);
    return 1;
}

// The modules' static initialisers, once per process start.
void RunStartUp() {
    if (gStarted.exchange(true))
        return;
    if (const auto startUp = Steps(M::Logs).startUp)
        startUp();
    KMemInitialize();
    for (const KCoreModule module : kStartUpOrder)
        if (const auto startUp = Steps(module).startUp)
            startUp();
}

void Attach(void* instance, void* reserved) {
    RunStartUp();
    gInstance = instance;
    KErrInstallCrashFilter();
    const bool loadedLate = reserved == nullptr;
    if (const auto attach = Steps(M::RasterOps).attach)
        attach(loadedLate);
    gOptions[KOPTION_HANDLE_LEAK_OUTPUT] = KCoreReadInternalSwitch("Debug Error Output");
    if (const auto attach = Steps(M::Files).attach)
        attach(loadedLate);
}

} // namespace

void* KGetInstance() {
    return gInstance;
}

uint32_t KSetOption(uint32_t id, const void* data, uint32_t size) {
    if (id < 1 || id > KOPTION_MEMORY_COUNTERS)
        return Done();
    if (!data)
        return Invalid();
    if (id == KOPTION_MEMORY_COUNTERS) {
        if (size != 8)
            return Invalid();
        uint32_t counters[2];
        std::memcpy(counters, data, sizeof(counters));
        KMemSetCounters({counters[0], counters[1]});
        return Done();
    }
    if (size != 4)
        return Invalid();
    uint32_t value;
    std::memcpy(&value, data, sizeof(value));
    if (id == KOPTION_POWER_OF_TWO && !IsPowerOfTwo(value))
        return Invalid();
    if (id == KOPTION_MEMORY_LEAK_OUTPUT)
        KMemSetDebugErrorOutput(value);
    gOptions[id] = value;
    return Done();
}

uint32_t KGetOption(uint32_t id, void* data, uint32_t* size) {
    if (id < 1 || id > KOPTION_MEMORY_COUNTERS)
        return Done();
    if (!data || !size)
        return Invalid();
    if (id == KOPTION_MEMORY_COUNTERS) {
        if (*size < 8)
            return Invalid();
        const KMemCounters memory = KMemGetCounters();
        const uint32_t counters[2] = {memory.allocations, memory.frees};
        std::memcpy(data, counters, sizeof(counters));
        *size = 8;
        return Done();
    }
    if (*size < 4)
        return Invalid();
    const uint32_t value = id == KOPTION_MEMORY_LEAK_OUTPUT ? KMemGetDebugErrorOutput() : gOptions[id].load();
    std::memcpy(data, &value, sizeof(value));
    *size = 4;
    return Done();
}

uint32_t KCoreAttach(void* instance, uint32_t reason, void* reserved) {
    if (reason == KCORE_ATTACH) {
        Attach(instance, reserved);
    } else if (reason == KCORE_DETACH) {
        KErrRestoreCrashFilter();
        KDestroy();
    }
    return 1;
}

uint32_t KDestroy() {
    for (const KCoreModule module : kDestroyOrder)
        if (const auto destroy = Steps(module).destroy)
            destroy();
    return 1;
}

void KCoreProcessExit() {
    for (auto it = kStartUpOrder.rbegin(); it != kStartUpOrder.rend(); ++it)
        if (const auto exitCleanup = Steps(*it).exitCleanup)
            exitCleanup();
    if (const auto destroy = Steps(M::TextEncodings).destroy)
        destroy();
    KMemDestroy();
    KErrDestroy();
    if (const auto destroy = Steps(M::Logs).destroy)
        destroy();
    gStarted = false;
}

void KCoreRegisterModule(KCoreModule module, const KCoreModuleSteps& steps) {
    if (module >= KCoreModule::Count)
        return;
    gSteps[size_t(module)] = steps;
}

KCoreModuleSteps KCoreGetModuleSteps(KCoreModule module) {
    if (module >= KCoreModule::Count)
        return {};
    return gSteps[size_t(module)];
}

KCoreOrder KCoreStartUpOrder() {
    return {kStartUpOrder.data(), uint32_t(kStartUpOrder.size())};
}

KCoreOrder KCoreAttachOrder() {
    return {kAttachOrder.data(), uint32_t(kAttachOrder.size())};
}

KCoreOrder KCoreDestroyOrder() {
    return {kDestroyOrder.data(), uint32_t(kDestroyOrder.size())};
}

uint32_t KCoreReadInternalSwitch(const char* name) {
    if (!name || !*name)
        return 0;
    // A missing switch is no failure of the caller: its last error stays.
    const uint32_t lastError = KErrGetLastError();
    uint32_t value = 0;
    KRegLoadValue(kInternalKey, name, 0, &value);
    KErrSetLastError(lastError);
    return value;
}
