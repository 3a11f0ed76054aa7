// Library start-up, options and shut-down: the instance handle, the numbered
// options, the "Internal" debug switches, and one fixed table of module steps
// that gives start-up and teardown their order.
//
// Each library module fills in its own steps (KCoreRegisterModule) when it is
// part of the program; the order in which the steps run is fixed here.
#pragma once
#include <cstdint>

enum : uint32_t {
    KCORE_DETACH = 0,
    KCORE_ATTACH = 1,
};

// Numbered library options (32-bit values; 6 holds two).
enum : uint32_t {
    KOPTION_HANDLE_LEAK_OUTPUT = 1, // handle leaks go to the debugger output
    KOPTION_POWER_OF_TWO = 2,       // a nonzero power of two
    KOPTION_MEMORY_LEAK_OUTPUT = 3, // memory leaks go to the debugger output
    KOPTION_VALUE_4 = 4,
    KOPTION_LOG_DEBUG_OUTPUT = 5, // read by the log module's debugger output
    KOPTION_MEMORY_COUNTERS = 6,  // allocations, then frees, of the memory module
};

void* KGetInstance();
// Ids 1 to 5 take 4 bytes, id 6 takes 8. Bad data, size or value: last error
// 87, result 0. Success, and any id outside 1 to 6: last error 0, result 1.
uint32_t KSetOption(uint32_t id, const void* data, uint32_t size);
// *size is in/out: at least 4 (ids 1 to 5) or 8 (id 6) going in, the count
// written coming out. Other ids write nothing and succeed.
uint32_t KGetOption(uint32_t id, void* data, uint32_t* size);

// Attach (reason 1): the process-start sequence; the instance is stored, the
// crash filter installed, the modules' attach steps run and the "Debug Error
// Output" switch read into option 1. A null reserved means the library was
// loaded after the process started. Detach (reason 0): the crash filter is
// restored and KDestroy runs. Returns 1.
uint32_t KCoreAttach(void* instance, uint32_t reason, void* reserved);
// Shuts every library module down in the fixed order. Returns 1.
uint32_t KDestroy();
// Process exit, after KDestroy and every other user of the library: the
// modules' exit steps in reverse start-up order, then the final teardown
// (text-encoding buffers, memory with its leak report, errors, logs).
void KCoreProcessExit();

// The library modules that take part in start-up and teardown.
enum class KCoreModule : uint8_t {
    WindowMessages,
    Network,
    RasterOps,
    Regions,
    BlitPrograms,
    CrashReports,
    Video,
    Events,
    DrawingObjects,
    Errors,
    TransparencyRecords,
    CommandLine,
    Files,
    LibraryDialogs,
    Display,
    TextEncodings,
    Logs,
    Count
};

// A module's steps; any may be null.
struct KCoreModuleSteps {
    void (*startUp)();               // static initialiser: empty lists, locks
    void (*attach)(bool loadedLate); // attach step (loadedLate: reserved was null)
    uint32_t (*destroy)();           // its part of KDestroy, or of the final teardown
    void (*exitCleanup)();           // at process exit: lists unlinked, locks deleted
};

// Fills in (or, with all steps null, clears) a module's steps. Safe to call
// from a static initialiser: the table needs no construction.
void KCoreRegisterModule(KCoreModule module, const KCoreModuleSteps& steps);
KCoreModuleSteps KCoreGetModuleSteps(KCoreModule module);

// The order of the module steps, as fixed lists of the modules above.
struct KCoreOrder {
    const KCoreModule* modules;
    uint32_t count;
};
KCoreOrder KCoreStartUpOrder(); // static initialisers; exit steps run in reverse
KCoreOrder KCoreAttachOrder();
KCoreOrder KCoreDestroyOrder();

// A 32-bit "Internal" switch of the library's settings ("Debug Memory",
// "Protect Memory", "Debug Error Output", "Window Mode"); absent means 0.
uint32_t KCoreReadInternalSwitch(const char* name);
