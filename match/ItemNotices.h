// The capture game's notices (game type 4): a flag taken, gone home or
// captured is told to every player as a text line naming the flag's player
// (its team in a team game), with the local race's notice sound.
#pragma once
#include <cstdint>
#include <string>

// The flag notices of "rez\\network.tbl", each taking the player's name.
constexpr uint16_t kItemNoticeTaken = 125;
constexpr uint16_t kItemNoticeReturned = 127;
constexpr uint16_t kItemNoticeCaptured = 129;

// The text a notice names a player by: string 18 + force of the network
// table in a multiplayer team game, else the slot's name.
std::string NoticeNameOf(uint8_t player);
// Prints network string `stringId` with the player's name as a text line
// (at most 255 characters).
void ShowPlayerNotice(uint8_t player, uint16_t stringId);
// In a capture game only: the notice sound, then the notice.
void ShowItemNotice129(uint8_t player);
void ShowItemNotice125(uint8_t player);

// Makes the held items' and the beacons' announcements these notices.
// Called by the match start.
void InstallItemNotices();
