// The login screen (screen 5, "rez\\gluLogin.bin"): the player chooses,
// creates or deletes a profile before a campaign or a multiplayer game; the
// chosen name becomes the local player's name.
#pragma once
#include "glue/PlayerProfiles.h"

#include <cstdint>
#include <vector>

// The profiles of the current kind, oldest first (a profile with the same
// creation time as others goes after them); at most 250.
constexpr uint32_t kMaxProfiles = 250;
std::vector<PlayerProfile> ListProfilesOldestFirst();
// The row a profile takes in a list ordered oldest first.
uint32_t InsertProfileSorted(std::vector<PlayerProfile>& list, const PlayerProfile& profile);
// Whether a name is taken (case ignored).
bool ProfileNameExists(const std::vector<PlayerProfile>& list, const char* name);
// Deletes a profile: its file first, then (single player) its saved games,
// so that a failed delete never leaves a profile whose saves are gone.
// False when the file could not be deleted.
bool DeleteProfileAndSaves(const char* name);
// The screen after the login in a network game: the modem or direct-link
// screen for those providers, else the join screen.
uint32_t ProviderScreenAfterLogin(uint32_t providerId);
// The next screen after the login screen ended with a control.
uint32_t LoginScreenExit(int32_t control);

void RunLoginScreen();
