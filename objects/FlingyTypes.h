// The flingy type table "arr\\flingy.dat": per flingy type its sprite, speeds,
// braking distance, turn rate and how its movement is controlled.
#pragma once
#include "state/ObjectCounts.h"

#include <array>
#include <cstdint>

// Movement control of a flingy type.
enum : uint8_t {
    kFlingyControlSpeed = 0,     // speed and acceleration rules
    kFlingyControlNoBraking = 1, // the same without braking at waypoints
    kFlingyControlScript = 2,    // moved by its animation script
};

extern std::array<uint16_t, kFlingyTypeCount> FlingySprite;
extern std::array<uint32_t, kFlingyTypeCount> FlingyTopSpeed;     // 8.8 pixels per frame
extern std::array<uint16_t, kFlingyTypeCount> FlingyAcceleration; // 8.8 pixels per frame per frame
extern std::array<uint32_t, kFlingyTypeCount> FlingyHaltDistance; // 8.8 pixels to stop from top speed
extern std::array<uint8_t, kFlingyTypeCount> FlingyTurnRate;
extern std::array<uint8_t, kFlingyTypeCount> FlingyUnused;
extern std::array<uint8_t, kFlingyTypeCount> FlingyMovementControl;

constexpr uint32_t kFlingyDatBytes = 3135;

// Loads "arr\\flingy.dat"; a file of the wrong size, or one naming a sprite
// type past the sprite table, is a fatal error naming the file.
void LoadFlingyTypes();
// The first flingy type whose sprite lies outside the sprite table, or -1.
int32_t FirstBadFlingyType();
