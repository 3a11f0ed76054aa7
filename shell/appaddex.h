// The exit list: up to 32 functions that the start-up registers as it acquires
// resources and that run once, newest slot first, when the program ends. Each
// gets the fatal flag (1 after a fatal error), so that callbacks which save
// settings can skip their work.
#pragma once
#include <cstdint>

using ExitCallback = void (*)(uint8_t fatal);

constexpr uint32_t kExitSlotCount = 32;

// Adds a function in the lowest empty slot; false when it is already listed.
// A 33rd distinct function is a fatal error ("APPADDEX:1").
bool RegisterExitCallback(ExitCallback callback);
// Runs the list once, from the highest slot down; later calls do nothing.
void RunExitCallbacks(uint8_t fatal);
// True once RunExitCallbacks has started.
bool ExitCallbacksRunning();

// Tests: forget the list and that it ran.
void ResetExitCallbacksForTesting();
