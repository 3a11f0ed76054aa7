// The data page in a headless match of the install: the console built as
// the program builds it, units to select, and the page refreshed and read
// back by control.
#pragma once
#include "console/CommandCard.h"
#include "console/ConsoleFrame.h"
#include "console/ConsoleInstall.h"
#include "console/StatusData.h"
#include "console/StatusLayouts.h"
#include "ingame/Selection.h"
#include "match/TurnBuffer.h"
#include "objects/UnitAccessors.h"
#include "orders/OrderQueue.h"
#include "shell/dlg/dlgevent.h"
#include "shell/window.h"
#include "state/MatchHooks.h"
#include "state/MatchShared.h"
#include "tests/match/HarnessFixture.h"

#include <string>
#include <vector>

namespace consoletest {

// A headless match of the given units with the console built as the
// program builds it (its panels installed, the string table loaded).
class ConsoleMatchFixture : public matchtest::HarnessFixture {
  protected:
    void StartWithConsole(const std::vector<harness::UnitPlacement>& units) {
        HarnessFixture::SetUp();
        Start(OpenGround(units));
        InstallSelection();
        savedQueue_ = OrderQueueHooksInUse();
        savedSelection_ = SelectionHooksInUse();
        InstallConsoleCalls();
        savedConsole_ = ConsoleHooksInUse();
        savedMatch_ = MatchHooksInUse();
        InstallConsolePanels();
        LoadStatTxt();
        InitConsole();
        TurnBufferLength = 0;
    }
    void TearDown() override {
        DestroyConsole();
        SetConsoleHooks(savedConsole_);
        SetMatchHooks(savedMatch_);
        SetOrderQueueHooks(savedQueue_);
        SetSelectionHooks(savedSelection_);
        CurrentSelection = {};
        ConsoleSelection = {};
        ConsoleSelectionCount = 0;
        ConsoleUnit = nullptr;
        ReplayPlayback = false;
        for (uint8_t key : {0x10, 0x11, 0x12})
            KeyStates[key] = 0;
    }
    OrderQueueHooks savedQueue_;
    SelectionHooks savedSelection_;
    ConsoleHooks savedConsole_;
    MatchHooks savedMatch_;
};

class StatusPageFixture : public ConsoleMatchFixture {
  protected:
    // Placements: the local player's walkers 0 and 1, a building 2, another
    // player's building 3, a transport 4 and a walker 5 to load.
    void SetUp() override {
        StartWithConsole({{0, 0, 400, 400},
                          {0, 0, 440, 400},
                          {106, 0, 600, 600},
                          {106, 1, 1200, 1200},
                          {11, 0, 800, 400},
                          {0, 0, 900, 400}});
    }
    // Selects the units and refreshes the page as a drawn frame does.
    static void Select(std::vector<CUnit*> units) {
        CurrentSelection = {};
        for (size_t i = 0; i < units.size(); ++i)
            CurrentSelection[i] = units[i];
        SyncConsoleSelection();
        StatusDataDirty = 1;
        RefreshStatusData();
    }
    static void Refresh() { RefreshStatusData(); }
    static _CTRL* Control(int16_t id) { return DlgFindControl(StatDataDialog, id); }
    static bool Shown(int16_t id) {
        const _CTRL* c = Control(id);
        return c && (c->flags & kCtrlVisible);
    }
    static std::string Text(int16_t id) {
        const _CTRL* c = Control(id);
        return c && c->text ? std::string(c->text) : std::string();
    }
    static std::vector<uint8_t> Queued() {
        return std::vector<uint8_t>(TurnBuffer.begin(), TurnBuffer.begin() + TurnBufferLength);
    }
};

} // namespace consoletest
