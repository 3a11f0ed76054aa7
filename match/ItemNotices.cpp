// The capture game's notices.
#include "match/ItemNotices.h"

#include "host/HostAssert.h"
#include "kavel/core/KHooks.h"
#include "match/NetError.h"
#include "objects/SoundHooks.h"
#include "orders/HeldItems.h"
#include "scenario/ActivePlayers.h"
#include "scenario/ScenarioReader.h"
#include "shell/window.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"

#include <cstring>

namespace {

constexpr uint32_t kVictoryByte = 8;
constexpr uint8_t kCaptureGame = 4;
constexpr uint32_t kFirstTeamName = 18;    // + force
constexpr uint32_t kNoticeSoundFirst = 32; // + the local player's race
constexpr size_t kNoticeChars = 255;       // a 256-byte line with its terminator
constexpr uint32_t kDefaultLineTime = 0;

bool CaptureGame() {
    return ScenarioSettings.gameOptions[kVictoryByte] == kCaptureGame;
}

uint8_t LocalRace() {
    return LocalPlayerId < PlayerSlots.size() ? PlayerSlots[LocalPlayerId].race : 0;
}

// The sound at its listed volume for the local player, as the stat_txt
// notices play theirs (no text).
void PlayNoticeSound() {
    KCallHook(SoundHooksInUse(), &SoundHooks::localSoundAndText, LocalPlayerId, 0u,
              kNoticeSoundFirst + LocalRace());
}

void ShowItemNotice(uint8_t player, uint16_t stringId) {
    if (!CaptureGame())
        return;
    PlayNoticeSound();
    ShowPlayerNotice(player, stringId);
}

} // namespace

std::string NoticeNameOf(uint8_t player) {
    KAVEL_ASSERT(player < kPlayerSlotCount);
    const PlayerSlot& slot = PlayerSlots[player];
    if (TeamModeGame())
        return GetNetworkString(kFirstTeamName + slot.force);
    return std::string(slot.name, strnlen(slot.name, sizeof slot.name));
}

void ShowPlayerNotice(uint8_t player, uint16_t stringId) {
    // The table's format is data: only one "%s" is ever filled in.
    std::string text = NetworkStringWithName(stringId, NoticeNameOf(player).c_str());
    if (text.size() > kNoticeChars)
        text.resize(kNoticeChars);
    KCallHook(ShellWindowHooksInUse(), &WindowHooks::printTextLine, kDefaultLineTime, text.c_str());
}

void ShowItemNotice129(uint8_t player) {
    ShowItemNotice(player, kItemNoticeCaptured);
}

void ShowItemNotice125(uint8_t player) {
    ShowItemNotice(player, kItemNoticeTaken);
}

void InstallItemNotices() {
    HeldItemHooks hooks;
    hooks.announceItemEvent = [](uint8_t player, uint16_t stringId) {
        if (player >= kPlayerSlotCount)
            return;
        switch (stringId) {
            case kItemNoticeCaptured:
                ShowItemNotice129(player);
                break;
            case kItemNoticeTaken:
                ShowItemNotice125(player);
                break;
            default:
                // The flag gone home: told the same way.
                ShowItemNotice(player, stringId);
                break;
        }
    };
    SetHeldItemHooks(hooks);
}
