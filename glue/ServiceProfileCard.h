// The online service's profile card: a user's statistics (wins, losses,
// disconnects, the last game or the ladder rating) drawn over the card
// background, or the blank card with its notice when the service has no
// data. The profile dialog shows it beside the texts; the provider's screens
// ask for it as pixels through callback word 17.
#pragma once
#include "glue/ServiceProfiles.h"

#include <cstdint>
#include <string>

constexpr const char* kProfileCardFile = "glue\\gatherhall\\backgrounds\\profilebkg.pcx";
constexpr const char* kProfileCardExpansionFile = "glue\\gatherhall\\backgrounds\\profileexp.pcx";
constexpr const char* kProfileBlankFile = "glue\\gatherhall\\backgrounds\\blankprofile.pcx";

// The card pictures, loaded and freed with the service's resources.
void LoadProfileCardPictures();
void FreeProfileCardPictures();

// Draws the statistics of ProfileValues over the card background into a
// width x height picture (row pitch width).
void DrawProfileCard(uint8_t* pixels, int32_t width, int32_t height);
// Draws the statistics alone over what the picture holds (the league's card).
void DrawProfileStats(uint8_t* pixels, int32_t width, int32_t height);
// Word 17: with data, the values of the lists (up to the first missing or
// empty key) drawn on the card; without, the blank card. 1.
uint32_t DrawServiceProfileCard(void* context, uint32_t unused, uint32_t unused2, uint32_t unused3,
                                uint32_t hasData, uint32_t unused4, const char* const* keys,
                                const char* const* values, uint8_t* pixels, uint32_t width, uint32_t height);

// The last game line: glue string 163 for "0", else the result's first
// four characters, " at ", the local date and the time "HH:mm" of the file
// time given as its high and low 32 bits in decimal; empty when the value
// cannot be read.
std::string LastGameLine(const std::string& lastGame, const std::string& result);
