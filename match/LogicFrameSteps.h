#pragma once

// The simulation steps of a logic frame, in the order it runs them: each is
// the subsystem's own routine (the computer players, not built yet, are a
// named stand-in). Tests put steps of their own in place
// through ScopedLogicFrameSteps.
struct LogicFrameSteps {
    void (*creepRecedeStep)();
    void (*aiFrame)();
    void (*syncDisplayedTiles)();
    void (*clearVisibilityBits)();
    void (*updateAllUnits)();
    void (*updateBullets)();
    void (*updateFlingies)();
    void (*updateThingies)();
};
// The game's own steps.
LogicFrameSteps SimulationSteps();
// Steps that do nothing (tests of the heartbeat alone).
LogicFrameSteps QuietSteps();
const LogicFrameSteps& LogicFrameStepsInUse();
// Puts `steps` in place (none may be null); returns the steps it replaced.
LogicFrameSteps SetLogicFrameSteps(const LogicFrameSteps& steps);
class ScopedLogicFrameSteps {
  public:
    explicit ScopedLogicFrameSteps(const LogicFrameSteps& steps) : previous_(SetLogicFrameSteps(steps)) {}
    ~ScopedLogicFrameSteps() { SetLogicFrameSteps(previous_); }
    ScopedLogicFrameSteps(const ScopedLogicFrameSteps&) = delete;
    ScopedLogicFrameSteps& operator=(const ScopedLogicFrameSteps&) = delete;

  private:
    LogicFrameSteps previous_;
};
