// The three race briefing rooms (glue screens 7 Orvani, 8 Kril, 9 Elthari):
// one runner and one dialog handler shape dressed in each race's dialog,
// frame pictures and music; and the campaign movies with the lead-in each
// of ten plays first.
#pragma once
#include "shell/dlg/ctrl.h"

#include <cstdint>

struct BriefingRoomVariant {
    uint32_t screen;
    const char* dialog;
    uint32_t music;
    const char* frames[4];
    const char* highlighted[4];
    bool passiveControl1; // control 1 is an animation that only plays
};
constexpr uint32_t kBriefingRoomHandlerCount = 20;
constexpr uint32_t kBriefingRoomSlideCount = 7;
constexpr uint32_t kBriefingRoomSlideDelayMs = 80;
constexpr uint32_t kMenuMusicTrack = 22;

// The rooms' data: Orvani (screen 7), Kril (8), Elthari (9).
extern const BriefingRoomVariant BriefingRoomOrvani, BriefingRoomKril, BriefingRoomElthari;

// The runners and the dialog handlers of each room.
void RunBriefingRoomO();
void RunBriefingRoomR();
void RunBriefingRoomE();
uint32_t BriefingRoomProcO(_CTRL* dialog, _EVENT* event);
uint32_t BriefingRoomProcR(_CTRL* dialog, _EVENT* event);
uint32_t BriefingRoomProcE(_CTRL* dialog, _EVENT* event);

// The shape they share.
void RunBriefingRoom(const BriefingRoomVariant& room, CtrlProc proc);
uint32_t BriefingRoomProc(const BriefingRoomVariant& room, _CTRL* dialog, _EVENT* event);
// What follows the room's end (the next screen, the match, the campaign's
// next step), with the menu music where the room leaves to the menus.
void ActOnBriefingRoomEnd(int32_t result);

// The lead-in cinematic `n` plays first (kCinematicNone: none).
uint32_t CinematicLeadIn(uint32_t n);
// Plays a campaign cinematic after its lead-in (unless the program quits
// during the lead-in): whether the last one played was stopped early (1, 0),
// -1 when nothing was played.
int32_t PlayCampaignCinematic(uint32_t n);
