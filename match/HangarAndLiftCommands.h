// The commands of hangar parents and of buildings that fly, re-checked for
// the acting player when they run: build a child (0x27) and lift off (0x2F).
#pragma once
#include <cstdint>

enum : uint8_t {
    kCmdBuildHangarChild = 0x27,
    kCmdLiftOff = 0x2F,
};

// 0x27: every selected hangar parent of the acting player queues its child
// type when it may make one and has room, and starts building children.
void ExecBuildHangarChild(const uint8_t* command, uint32_t length);
// 0x2F (i16 x, i16 y): the one selected building of the acting player, on
// the ground, idle and able to fly, lifts off at the point (on the map) and
// then takes its return-to-idle order 42 pixels above it.
void ExecLiftOff(const uint8_t* command, uint32_t length);

// The two executors and the hangar and lift-off orders' services (match start).
void InstallHangarAndLiftCommands();
