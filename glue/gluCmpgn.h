// The campaign selection screens: the base game's (screen 6,
// "rez\\gluCmpgn.bin") and the expansion's (screen 22,
// "rez\\gluExpCmpgn.bin"), one code over two sets of data. Three race
// buttons, load a saved game, back to the login screen and the two forms of
// a custom game. A race whose campaign comes later in the story is marked as
// locked (a label shows while the pointer rests on its button) until the
// earlier campaigns were played far enough; the player may confirm and play
// it anyway.
#pragma once
#include "glue/PlayerProfiles.h"

#include <array>
#include <cstdint>

// The lock words of a screen by race (0 Kril, 1 Orvani, 2 Elthari): 0, or
// the id of the label that explains the lock (-10, -11 or -12).
using CampaignLockWords = std::array<int32_t, 3>;
CampaignLockWords CampaignLocksFor(const PlayerProfile& profile, bool expansion);
// The lock words of the screen now shown, from the local player's profile.
const CampaignLockWords& CampaignLocks();
// Reads the local profile into the lock words of the edition.
void ReadCampaignLocks(bool expansion);

// The next screen after the screen ended with a control.
uint32_t CampaignScreenExit(int32_t control);
// Starts a race's campaign from the screen (asking first when it is
// locked); nonzero when it began.
uint32_t ChooseCampaignRace(uint32_t race, bool expansion);

// The runners of screens 6 and 22.
void RunCampaignScreen();
void RunExpCampaignScreen();
