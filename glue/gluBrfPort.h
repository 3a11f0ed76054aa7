// The briefing room's four portrait slots (controls 15 to 18): a unit
// type's portrait plays short idle movies one after another, picked by the
// portrait's weights, and talking movies while the script makes it talk,
// under a frame picture that is highlighted while it talks. The picks come
// from the slots' own generator (the C library's rand() sequence), never
// from the game's: nothing here is part of the simulation.
#pragma once
#include "shell/dlg/ctrl.h"

#include <array>
#include <cstdint>

constexpr uint32_t kBriefingPortraitSlots = 4;
constexpr uint32_t kBriefingPortraitCount = 110;
constexpr int32_t kBriefingPictureWidth = 120, kBriefingPictureHeight = 112;
// Slot timers: the movie's step every 50 ms, the end of a talk.
enum : uint16_t { kPortraitStepTimer = 1, kPortraitTalkEndTimer = 2 };
constexpr uint32_t kPortraitStepMs = 50;
// PortraitState flags.
enum : uint16_t { kPortraitTalking = 0x1, kPortraitWaitingToShow = 0x2 };

// The generator: the C library's rand() (15 bits) from a seed.
void SeedBriefingPortraitRandom(uint32_t seed);
uint32_t BriefingPortraitRandom();
// The idle movie a roll of 0..100 picks: the first whose running sum of
// weights (kept in 8 bits) reaches the roll; 0 past the fourth.
uint32_t PickIdleVariant(const std::array<uint8_t, 4>& weights, uint32_t roll);
// The talking movie for a draw of 0..2: the next lower one (wrapping) when
// it equals the last one opened.
uint32_t PickTalkVariant(uint32_t draw, int32_t lastTalk);

// The portrait tables ("arr\\portdata.dat", "arr\\portdata.tbl" and the
// unit types' portrait column) for the room; a table of the wrong size is
// fatal.
void LoadBriefingPortraitData();
void FreeBriefingPortraitData();
// The frame pictures of slot k: the normal names[k] and the highlighted
// highlighted[k]; a missing picture is fatal.
void LoadPortraitPictures(const char* const* names, const char* const* highlighted);
void FreePortraitPictures();

// The slots' handler.
uint32_t BriefingPortraitProc(_CTRL* control, _EVENT* event);
void BriefingShowPortrait(uint8_t slot, uint16_t unitType);
void BriefingHidePortrait(uint8_t slot);
void BriefingPortraitTalk(uint8_t slot, uint32_t milliseconds);
// Closes and hides the four portraits (the room's clear and restart).
void CloseBriefingPortraits();

// A slot's state, for the room and for tests.
struct BriefingPortraitView {
    bool present = false; // the slot control has its state
    bool videoOpen = false;
    uint16_t flags = 0;
    uint16_t portrait = 0;
    int8_t lastTalk = -1;
    char movie[96] = {}; // the open movie's name
};
BriefingPortraitView BriefingPortraitOf(uint8_t slot);
// One 50-ms step of a slot (the timer's work).
void BriefingPortraitAdvance(_CTRL* control);
// The portrait id shown for a unit type (campaign missions replace two).
uint16_t BriefingPortraitOfUnit(uint16_t unitType);
// Tests: replaces one portrait's row of the loaded tables.
void SetBriefingPortraitEntryForTesting(uint16_t portrait, const char* idle, const char* talk,
                                        const std::array<uint8_t, 4>& weights);
