// The full-screen movies the program plays by number (the maker's logo, the
// opening movies and the campaign movies): played on the display through the
// library's video player while the message pump keeps running, ended by
// Enter, Escape, Space, a button release or a request to quit.
#pragma once
#include "shell/input.h"

#include <array>
#include <cstdint>

constexpr uint32_t kCinematicCount = 28;
// The id callers keep for "no cinematic".
constexpr uint32_t kCinematicNone = 28;
enum : uint32_t {
    kCinematicLogo = 0,
    kCinematicOpening = 1,
    kCinematicExpansionOpening = 24,
};

// The movies' names in the archives, by id.
extern const std::array<const char*, kCinematicCount> CinematicFiles;
// Set to end the playing cinematic.
extern uint32_t CinematicStop;

// Plays one cinematic to its end or until stopped; true when the user or a
// request to quit stopped it. A movie that cannot be opened is the fatal
// file-error dialog, except the opening movies (1 and 24), which may be
// absent and are skipped.
bool PlayCinematic(uint32_t id);
// The input handler while a cinematic plays: Enter, Escape, Space and any
// button release stop it; other characters do nothing.
uint32_t CinematicInputProc(_EVENT* event);
