/*
 * Checks the numbered options, the order in which modules are started, attached, destroyed and
 * shut down, and the lookup of named switches in the registry. For the order tests a fixture
 * replaces the steps of every module with recorders that append to one shared list, which is then
 * compared with fixed expectations. The real steps are put back afterwards, because registration
 * outlives a single test. Tests that really attach run in a child process and report through its
 * error output, since attaching and exiting change state that the other tests rely on.
 */
#include "host/HostRegistry.h"
#include "host/HostSystem.h"
#include "kavel/core/KCore.h"
#include "kavel/core/KErr.h"
#include "tests/support/TestHome.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

// The tests write switch values under this key, in the user's hive and in the machine's.
constexpr char kInternalKey[] = "Software\\Quelmarn Entertainment\\Internal";

using testsupport::HomeTest;

uint32_t OptionValue(uint32_t id) {
    // Unknown options succeed without writing anything, so this preset would show up as a wrong
    // value if an id were not recognised.
    uint32_t value = 0xDEADBEEF;
    uint32_t size = 4;
    EXPECT_EQ(KGetOption(id, &value, &size), 1u) << id;
    EXPECT_EQ(size, 4u);
    return value;
}

TEST(KCore, OptionTwoTakesOnlyPowersOfTwo) {
    struct Case {
        uint32_t value;
        uint32_t result;
    };
    // Zero has no bit set and is refused, 1 counts as a power of two, and the highest bit alone is
    // accepted, so the value is treated as unsigned.
    constexpr Case kCases[] = {{12, 0}, {16, 1}, {0, 0}, {1, 1}, {0x80000000u, 1}, {3, 0}};
    for (const Case& c : kCases) {
        // Starting from a nonzero error shows that a successful call clears it to 0.
        KErrSetLastError(0xFFFF);
        EXPECT_EQ(KSetOption(KOPTION_POWER_OF_TWO, &c.value, 4), c.result) << c.value;
        EXPECT_EQ(KErrGetLastError(), c.result ? 0u : uint32_t(KERR_INVALID_PARAMETER)) << c.value;
    }
    const uint32_t sixteen = 16;
    KSetOption(KOPTION_POWER_OF_TWO, &sixteen, 4);
    const uint32_t twelve = 12;
    KSetOption(KOPTION_POWER_OF_TWO, &twelve, 4);
    // The refused 12 must leave the earlier 16 in place.
    EXPECT_EQ(OptionValue(KOPTION_POWER_OF_TWO), 16u);
}

TEST(KCore, OptionsOneToFiveHoldOneValueEach) {
    // All five are written before any is read back, so two options sharing one slot would show.
    // The power-of-two option gets 64 because 1000 plus its id would be refused.
    for (uint32_t id = 1; id <= 5; ++id) {
        const uint32_t value = id == KOPTION_POWER_OF_TWO ? 64 : 1000 + id;
        ASSERT_EQ(KSetOption(id, &value, 4), 1u) << id;
    }
    for (uint32_t id = 1; id <= 5; ++id)
        EXPECT_EQ(OptionValue(id), id == KOPTION_POWER_OF_TWO ? 64 : 1000 + id) << id;

    const uint32_t value = 5;
    KErrSetLastError(0);
    // Setting wants exactly four bytes: three and eight are both refused, and the 1004 stored
    // above survives every failed call.
    EXPECT_EQ(KSetOption(4, &value, 3), 0u);
    EXPECT_EQ(KErrGetLastError(), uint32_t(KERR_INVALID_PARAMETER));
    EXPECT_EQ(KSetOption(4, &value, 8), 0u);
    EXPECT_EQ(KSetOption(4, nullptr, 4), 0u);
    EXPECT_EQ(OptionValue(4), 1004u);

    uint32_t out = 0;
    uint32_t size = 3;
    EXPECT_EQ(KGetOption(4, &out, &size), 0u);
    EXPECT_EQ(KGetOption(4, nullptr, &size), 0u);
    EXPECT_EQ(KGetOption(4, &out, nullptr), 0u);
    // A larger buffer is fine; the size comes back as 4.
    uint32_t pair[2] = {0, 0x12345678};
    size = 8;
    EXPECT_EQ(KGetOption(4, pair, &size), 1u);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(pair[0], 1004u);
    // The second word lies within the size offered but beyond the four bytes reported, and must
    // stay as it was.
    EXPECT_EQ(pair[1], 0x12345678u);
}

TEST(KCore, OptionSixHoldsTheTwoMemoryCounters) {
    const uint32_t counters[2] = {120, 45};
    // Four bytes are enough for the other options, but this one is set as a pair or not at all.
    EXPECT_EQ(KSetOption(KOPTION_MEMORY_COUNTERS, counters, 4), 0u);
    ASSERT_EQ(KSetOption(KOPTION_MEMORY_COUNTERS, counters, 8), 1u);

    uint32_t out[3] = {0, 0, 0xAAAA};
    // Room for one counter yields neither: the call fails and the output stays untouched.
    uint32_t size = 4;
    KErrSetLastError(0);
    EXPECT_EQ(KGetOption(KOPTION_MEMORY_COUNTERS, out, &size), 0u);
    EXPECT_EQ(KErrGetLastError(), uint32_t(KERR_INVALID_PARAMETER));
    EXPECT_EQ(out[0], 0u);

    size = 12;
    EXPECT_EQ(KGetOption(KOPTION_MEMORY_COUNTERS, out, &size), 1u);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(out[0], 120u);
    EXPECT_EQ(out[1], 45u);
    // Twelve bytes were offered and eight reported, so the third word must keep its preset.
    EXPECT_EQ(out[2], 0xAAAAu);
}

TEST(KCore, UnknownOptionsSucceedAndChangeNothing) {
    const uint32_t value = 8;
    ASSERT_EQ(KSetOption(4, &value, 4), 1u);
    // 0 and 7 lie just outside the known ids 1 to 6. Such a call reports success and clears the
    // error, so a caller can tell that nothing was read only by the output staying as it was.
    for (const uint32_t id : {0u, 7u, 9u, 0xFFFFFFFFu}) {
        const uint32_t other = 77;
        KErrSetLastError(0xFFFF);
        EXPECT_EQ(KSetOption(id, &other, 4), 1u) << id;
        EXPECT_EQ(KErrGetLastError(), 0u) << id;
        uint32_t out = 0x5555;
        uint32_t size = 4;
        EXPECT_EQ(KGetOption(id, &out, &size), 1u) << id;
        EXPECT_EQ(out, 0x5555u) << id;
    }
    EXPECT_EQ(OptionValue(4), 8u);
}

// ---- the order of start-up and teardown

struct StepCall {
    KCoreModule module;
    char step; // 's' start-up, 'a' attach, 'd' destroy, 'x' exit
    // Lets whole call lists be compared with a single ==, covering both module and step.
    bool operator==(const StepCall&) const = default;
};
// Every recorder appends here, so the list holds the calls of all modules in the order they
// happened.
std::vector<StepCall> gCalls;
// Holds the flag from the latest attach step; when several modules attach, the last one wins.
bool gLoadedLate = false;

// The steps are not told which module they serve. As a template, each recorder becomes a separate
// function per module and so knows whom to note down.
template <KCoreModule module>
void RecordStartUp() {
    gCalls.push_back({module, 's'});
}
template <KCoreModule module>
void RecordAttach(bool loadedLate) {
    gLoadedLate = loadedLate;
    gCalls.push_back({module, 'a'});
}
template <KCoreModule module>
uint32_t RecordDestroy() {
    gCalls.push_back({module, 'd'});
    return 1;
}
template <KCoreModule module>
void RecordExit() {
    gCalls.push_back({module, 'x'});
}

// The module has to be a compile-time constant to select a recorder, which a run-time loop could
// not supply. The index sequence expands into one registration per module, with steps in the order
// start-up, attach, destroy, exit.
template <size_t... index>
void RegisterRecorders(std::index_sequence<index...>) {
    (KCoreRegisterModule(KCoreModule(index),
                         {RecordStartUp<KCoreModule(index)>, RecordAttach<KCoreModule(index)>,
                          RecordDestroy<KCoreModule(index)>, RecordExit<KCoreModule(index)>}),
     ...);
}

class KCoreOrderTest : public HomeTest {
  protected:
    void SetUp() override {
        // The real steps must be read before the recorders overwrite them, or TearDown would have
        // nothing to restore.
        for (size_t i = 0; i < size_t(KCoreModule::Count); ++i)
            saved[i] = KCoreGetModuleSteps(KCoreModule(i));
        // Modules get all four recorders even where a phase should skip them, so an unexpected
        // call also lands in the list and fails the comparison.
        RegisterRecorders(std::make_index_sequence<size_t(KCoreModule::Count)>());
        gCalls.clear();
    }
    void TearDown() override {
        for (size_t i = 0; i < size_t(KCoreModule::Count); ++i)
            KCoreRegisterModule(KCoreModule(i), saved[i]);
    }
    std::array<KCoreModuleSteps, size_t(KCoreModule::Count)> saved;
};

using M = KCoreModule;

std::vector<StepCall> Calls(std::initializer_list<KCoreModule> modules, char step) {
    std::vector<StepCall> calls;
    for (const KCoreModule module : modules)
        calls.push_back({module, step});
    return calls;
}

// Logs comes first, ahead of the 14 modules that KCoreStartUpOrder lists. The two attach steps
// follow only after every start-up has run, which makes 17 calls in all.
const std::vector<StepCall> kExpectedStartUp = [] {
    std::vector<StepCall> calls = {{M::Logs, 's'}};
    for (const StepCall& call :
         Calls({M::WindowMessages, M::Network, M::RasterOps, M::Regions, M::BlitPrograms, M::CrashReports,
                M::Video, M::Events, M::DrawingObjects, M::Errors, M::TransparencyRecords, M::CommandLine,
                M::Files, M::LibraryDialogs},
               's'))
        calls.push_back(call);
    calls.push_back({M::RasterOps, 'a'});
    calls.push_back({M::Files, 'a'});
    return calls;
}();

// This is not start-up in reverse: WindowMessages starts first of the listed modules but is sixth
// here. Display appears though it has no start-up call, while Logs, Errors and CrashReports are
// absent.
const std::vector<StepCall> kExpectedDestroy = Calls(
    {M::LibraryDialogs, M::DrawingObjects, M::Video, M::Display, M::Regions, M::WindowMessages, M::Network,
     M::Events, M::RasterOps, M::BlitPrograms, M::CommandLine, M::Files, M::TransparencyRecords},
    'd');

// The 14 exit steps are the exact reverse of the listed start-up order. TextEncodings and Logs are
// then closed through their destroy steps, Logs last, as it was the first to start.
const std::vector<StepCall> kExpectedExit = [] {
    std::vector<StepCall> calls =
        Calls({M::LibraryDialogs, M::Files, M::CommandLine, M::TransparencyRecords, M::Errors,
               M::DrawingObjects, M::Events, M::Video, M::CrashReports, M::BlitPrograms, M::Regions,
               M::RasterOps, M::Network, M::WindowMessages},
              'x');
    calls.push_back({M::TextEncodings, 'd'});
    calls.push_back({M::Logs, 'd'});
    return calls;
}();

// Writes each call as the module's number and its step letter, so module 3 starting up reads "3s
// ".
std::string Describe(const std::vector<StepCall>& calls) {
    std::string text;
    for (const StepCall& call : calls)
        text += std::to_string(int(call.module)) + call.step + " ";
    return text;
}

// The recorded list stays in the child, so the child makes the comparisons itself and prints the
// verdicts for the parent to match. The null third argument to attach is what makes gLoadedLate
// true.
TEST_F(KCoreOrderTest, StartUpAttachDestroyAndExitRunInTheFixedOrder) {
    // Run in a child: the process-exit steps take the memory module down.
    EXPECT_EXIT(
        {
            int instance = 0;
            KCoreAttach(&instance, KCORE_ATTACH, nullptr);
            const bool startOk = gCalls == kExpectedStartUp && gLoadedLate && KGetInstance() == &instance;
            const std::string started = Describe(gCalls);
            gCalls.clear();
            KCoreAttach(&instance, KCORE_DETACH, nullptr);
            const bool destroyOk = gCalls == kExpectedDestroy;
            const std::string destroyed = Describe(gCalls);
            gCalls.clear();
            KCoreProcessExit();
            const bool exitOk = gCalls == kExpectedExit;
            std::fprintf(stderr, "%s %s %s | %s | %s | %s\n", startOk ? "START-OK" : "start-wrong",
                         destroyOk ? "DESTROY-OK" : "destroy-wrong", exitOk ? "EXIT-OK" : "exit-wrong",
                         started.c_str(), destroyed.c_str(), Describe(gCalls).c_str());
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "START-OK DESTROY-OK EXIT-OK");
}

TEST_F(KCoreOrderTest, KDestroyRunsOnlyTheDestroySteps) {
    EXPECT_EQ(KDestroy(), 1u);
    EXPECT_EQ(gCalls, kExpectedDestroy);
    gCalls.clear();
    // The second call repeats the full list, as KDestroy does not remember that it has already
    // run.
    EXPECT_EQ(KDestroy(), 1u); // and again: modules must cope with a second teardown
    EXPECT_EQ(gCalls.size(), kExpectedDestroy.size());
}

TEST_F(KCoreOrderTest, TheOrderListsMatchTheSteps) {
    const KCoreOrder start = KCoreStartUpOrder();
    // Logs is not counted here, although its start-up step runs before these.
    ASSERT_EQ(start.count, 14u);
    EXPECT_EQ(start.modules[0], M::WindowMessages);
    EXPECT_EQ(start.modules[13], M::LibraryDialogs);
    const KCoreOrder destroy = KCoreDestroyOrder();
    ASSERT_EQ(destroy.count, kExpectedDestroy.size());
    for (uint32_t i = 0; i < destroy.count; ++i)
        EXPECT_EQ(destroy.modules[i], kExpectedDestroy[i].module) << i;
    const KCoreOrder attach = KCoreAttachOrder();
    ASSERT_EQ(attach.count, 2u);
    EXPECT_EQ(attach.modules[0], M::RasterOps);
}

TEST_F(KCoreOrderTest, AttachReadsDebugErrorOutputAndKeepsThePreviousCrashHandler) {
    // Attaching replaces the process-wide crash handler, so this too happens in a child. The
    // switch value 1 must turn up in the handle leak option, and the non-null third argument must
    // make gLoadedLate false. Detaching has to bring back the handler that was installed before.
    EXPECT_EXIT(
        {
            const uint32_t on = 1;
            host::RegSetValue(host::Hive::CurrentUser, kInternalKey, "Debug Error Output",
                              host::RegKind::Number, &on, 4, false);
            host::CrashHandler previous = [](const host::CrashInfo&) {};
            host::InstallCrashHandler(previous);
            int reserved = 0;
            KCoreAttach(nullptr, KCORE_ATTACH, &reserved);
            const bool optionOk = OptionValue(KOPTION_HANDLE_LEAK_OUTPUT) == 1 && !gLoadedLate;
            const bool installed = host::CurrentCrashHandler() != previous;
            KCoreAttach(nullptr, KCORE_DETACH, nullptr);
            const bool restored = host::CurrentCrashHandler() == previous;
            std::fprintf(stderr, "%s %s %s\n", optionOk ? "OPTION-OK" : "option-wrong",
                         installed ? "INSTALLED" : "not-installed", restored ? "RESTORED" : "not-restored");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "OPTION-OK INSTALLED RESTORED");
}

TEST_F(KCoreOrderTest, OtherReasonsDoNothing) {
    // Reasons other than attach and detach report success without calling a single step.
    EXPECT_EQ(KCoreAttach(nullptr, 2, nullptr), 1u);
    EXPECT_EQ(KCoreAttach(nullptr, 3, nullptr), 1u);
    EXPECT_TRUE(gCalls.empty());
}

// ---- "Internal" switches

TEST_F(HomeTest, InternalSwitchesAreReadFromTheUserThenTheMachine) {
    const auto set = [](host::Hive hive, const char* name, host::RegKind kind, const void* data,
                        size_t size) {
        // A failed ASSERT leaves only this lambda, not the test around it, so the checks below
        // would still run.
        ASSERT_EQ(host::RegSetValue(hive, kInternalKey, name, kind, data, size, false), 0u);
    };
    // Three different numbers reveal which hive answered. "Debug Memory" is in both and must give
    // the user's 1, not the machine's 2; "Protect Memory" is only in the machine's hive and gives
    // 3.
    const uint32_t one = 1, two = 2, three = 3;
    set(host::Hive::CurrentUser, "Debug Memory", host::RegKind::Number, &one, 4);
    set(host::Hive::Machine, "Debug Memory", host::RegKind::Number, &two, 4);
    set(host::Hive::Machine, "Protect Memory", host::RegKind::Number, &three, 4);
    set(host::Hive::CurrentUser, "Window Mode", host::RegKind::Text, "0x10", 5);

    EXPECT_EQ(KCoreReadInternalSwitch("Debug Memory"), 1u);
    EXPECT_EQ(KCoreReadInternalSwitch("Protect Memory"), 3u);
    // Text values are read as numbers with their hexadecimal prefix, so "0x10" gives 16. It was
    // stored with 5 bytes, the terminator included.
    EXPECT_EQ(KCoreReadInternalSwitch("Window Mode"), 16u);
    // A switch found in neither hive reads as 0, the same as one set to 0, and so does a null
    // name.
    EXPECT_EQ(KCoreReadInternalSwitch("Debug Error Output"), 0u);
    EXPECT_EQ(KCoreReadInternalSwitch(nullptr), 0u);
}

} // namespace
