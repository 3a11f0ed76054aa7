// The lobby's slots when it opens, the resumed saved game and the rules its
// joins follow on the host.
#include "match/LobbyEntry.h"

#include "match/GameDescription.h"
#include "match/GameSetupSlots.h"
#include "match/LobbyCommandQueue.h"
#include "match/LobbyCommands.h"
#include "match/LobbyStates.h"
#include "match/NetError.h"
#include "match/NetSession.h"
#include "match/PlayerForces.h"
#include "match/SavedGame.h"
#include "match/SavedGameFolders.h"
#include "match/TurnPipeline.h"
#include "orders/NewUnitSpots.h"
#include "scenario/ScenarioReader.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"

#include <string>

ResumedLobbyGame ResumedGame;

namespace {

constexpr uint32_t kMeleeOption = 8;       // the map's terrain with standard starts
constexpr uint32_t kFreeForAllOption = 12; // likewise, players take any place
constexpr uint32_t kAnyPlaceOption = 18;   // players take the first free place
constexpr uint8_t kNoSlot = 8;

std::array<uint8_t, 8> gStartTypes{};

// This machine's copy of the saved game of the identifier, opened for the
// match start that follows the lobby.
bool OpenResumedGame(uint32_t saveId) {
    const std::string path = FindSavedGamePathById(saveId);
    SavedGameHeader header;
    std::string why;
    if (path.empty() || !ReadSavedGameFile(path, header, why)) {
        CloseSavedGame();
        return false;
    }
    OpenSavedGameForStart(path, header);
    OpeningInformation start;
    OpenSavedGameStartInfo(start);
    ResumedGame.active = true;
    ResumedGame.seed = header.randomSeed;
    ResumedGame.startSlot = start.localPlayer < 8 ? uint8_t(start.localPlayer) : kNoSlot;
    ResumedGame.savedSlot = header.selectionPlayer < 8 ? uint8_t(header.selectionPlayer) : kNoSlot;
    ResumedGame.startRaces = start.slotRaces;
    gStartTypes = start.slotTypes;
    return true;
}

// Every slot empty and nobody's: the host lays them out, the others learn
// them from its slot changes.
void ClearLobbySlots() {
    for (uint32_t s = 0; s < kPlayerSlotCount; ++s) {
        PlayerSlots[s] = PlayerSlot{};
        PlayerSlots[s].playerId = s;
        PlayerSlots[s].networkPlayerId = 0xFFFFFFFF;
    }
    UpdateNetPlayerSlotMaps(-1);
}

} // namespace

bool EnterLobbySlots() {
    // Network player 0 is the machine that made the game: one that has that
    // id without hosting is in no game it could join, and leaves at once.
    if (!GameHost && LocalNetPlayerId == 0) {
        SetLobbyLeaveReason(kLeaveNotAccepting);
        return false;
    }
    SavedSlotMap.fill(kNoSlot);
    ResumedGame = {};
    if (NetGameDescription.savedGameId != 0 && !OpenResumedGame(NetGameDescription.savedGameId)) {
        EndNetSession();
        ShowNetworkError(__LINE__, nullptr, __FILE__, kNetMsgResumedGameMissing);
        return false;
    }
    // The saved slots become the map's pattern of the resumed lobby.
    if (GameHost && ResumedGame.active)
        RebuildResumedSlots(gStartTypes, ResumedGame.startRaces);
    ClearLobbySlots();
    if (!GameHost)
        return true;
    if (!ResumedGame.active) {
        if (GameTypeReplacesMapRules())
            OpenMapSlotsForLobby();
        SaveSlotTypes();
        SetUpMapSlotsForTeams();
    }
    RestorePlayerSlots();
    return true;
}

void QueueLobbyJoin(bool runNow) {
    const ResumedLobbyGame& g = ResumedGame;
    QueueJoinCommand(0, 1, kJoinProtocolVersion, g.active ? g.savedSlot : 0, g.active ? g.startSlot : 0,
                     g.active ? g.seed : 0, runNow);
}

uint8_t ResumedJoinRefusal(uint8_t startSlot, uint8_t savedSlot, uint32_t seed) {
    if (!ResumedGame.active)
        return 0;
    return startSlot > 7 || savedSlot > 7 || seed != ResumedGame.seed ? kJoinWrongSavedGame : 0;
}

uint8_t ChooseJoinSlot(uint8_t startSlot) {
    const auto& options = ScenarioSettings.gameOptions;
    const bool resumed = ResumedGame.active;
    if (options[kMeleeOption] || options[kFreeForAllOption])
        return resumed && IsTeamGame() ? startSlot : FindFreeSlot();
    if (options[kAnyPlaceOption] || resumed) {
        if (!IsTeamGame() && options[kAnyPlaceOption])
            return FindFreeSlot();
        return resumed ? startSlot : FindFreeSlot();
    }
    // A new game on the map's forces fills the force with the most room; a
    // map whose slots name no force takes the first open slot.
    const int32_t slot = PickOpenSlotByForce();
    return slot < 0 ? FindFreeSlot() : uint8_t(slot);
}

bool ClaimSavedSlot(uint8_t slot, uint8_t savedSlot) {
    if (!ResumedGame.active)
        return true;
    for (uint8_t s = 0; s < 8; ++s)
        if (s != slot && SavedSlotMap[s] == savedSlot)
            return false;
    if (slot > 7 || SavedSlotMap[slot] != kNoSlot)
        return false;
    SavedSlotMap[slot] = savedSlot;
    return true;
}

uint8_t ResumedJoinRace(uint8_t startSlot, uint8_t race) {
    return ResumedGame.active && startSlot < 8 ? ResumedGame.startRaces[startSlot] : race;
}
