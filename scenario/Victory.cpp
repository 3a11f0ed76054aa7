// The victory test, the results and a defeated player's removal.
#include "scenario/Victory.h"

#include "objects/UnitServices.h"
#include "objects/UnitTypes.h"
#include "orders/MoveTargets.h"
#include "scenario/ActivePlayers.h"
#include "scenario/Pause.h"
#include "scenario/ScenarioReader.h"
#include "shell/gamedata.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"

#include <cstdio>
#include <string>

// Decides when players win, lose or leave, and drives the trigger system from
// CheckVictoryConditions, called per logic step. Trigger actions post into PendingGameResults,
// which lasts for one pass; EvaluateGameResults then settles winners and losers and copies each
// player's first result into PlayerGameResults. A defeat also takes the player's slot and units
// out of the game. EndOfGameStep later reads the local player's final result and opens the
// matching dialog, with GameEndDelay spacing out these looks.
std::array<uint8_t, 8> PlayerGameResults{};
std::array<uint8_t, 8> PendingGameResults{};
uint16_t GameEndDelay = 0;
bool EndDialogOpen = false;
bool LeftThroughMenus = false;

namespace {

constexpr uint8_t kSlotLeftHuman = 10;
// A slot type, whereas kNeutral below is a player number; the equal values are not
// interchangeable.
constexpr uint8_t kSlotLeftComputer = 11;
constexpr uint8_t kNeutral = 11;
constexpr uint32_t kStringDefeatedPlayer = 53;
constexpr uint32_t kStringDefeatedComputer = 54;
constexpr uint32_t kFirstTeamName = 18; // + force
constexpr size_t kMessageChars = 255;
constexpr uint32_t kCheatWin = 0x80, kCheatLose = 0x40, kCheatNoResult = 0x100;
constexpr uint8_t kVictoryModeByte = 8, kTeamModeByte = 16;

bool gVictoryDialogShown = false;

const std::array<uint8_t, 32>& Options() {
    return ScenarioSettings.gameOptions;
}

bool UsesMapSettings() {
    const auto& o = Options();
    return o[8] == 0 && o[12] == 0 && o[18] == 0;
}

bool TeamGame() {
    return MultiplayerGame && Options()[kTeamModeByte] != 0;
}

const char* NetworkString(uint32_t id) {
    // A format that cannot be found becomes an empty text, which PrintMessage drops without
    // showing anything.
    const char* text = NetworkStringTable ? StringTableEntry(NetworkStringTable, id) : nullptr;
    return text ? text : "";
}

// A format from the string table gets exactly the one conversion it is
// expected to have ("%s" for a name, "%d" or "%u" for a number) and "%%";
// a format with any other conversion gives an empty text.
std::string FormatOne(const char* format, const char* text, bool number, uint32_t value) {
    // For the number 3, "No. %d%%" gives "No. 3%", while a second "%d" gives an empty text. A lone
    // % at the end meets the terminator and is refused too, so p never steps past it.
    std::string out;
    bool used = false;
    for (const char* p = format; *p && out.size() < kMessageChars; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        const char c = p[1];
        if (c == '%') {
            out += '%';
        } else if (!used && !number && c == 's') {
            out += text;
            used = true;
        } else if (!used && number && (c == 'd' || c == 'u')) {
            out += std::to_string(value);
            used = true;
        } else {
            return {};
        }
        ++p;
    }
    // The loop checks the length only between characters, so an inserted name can overshoot the
    // limit.
    if (out.size() > kMessageChars)
        out.resize(kMessageChars);
    return out;
}

void PrintMessage(const std::string& text) {
    if (text.empty())
        return;
    if (const auto print = TriggerHooksInUse().printTextLine)
        print(text.c_str());
    else
        RunTriggerStandIn(TriggerStandIn::TextLine);
}

void ShowDefeatMessage(uint32_t p) {
    if (UsesMapSettings() || p >= 8)
        return;
    const PlayerSlot& slot = PlayerSlots[p];
    if (TeamGame()) {
        PrintMessage(FormatOne(NetworkString(kStringDefeatedPlayer),
                               NetworkString(kFirstTeamName + slot.force), false, 0));
        return;
    }
    if (slot.type == kSlotHuman || ReplayPlayback)
        PrintMessage(FormatOne(NetworkString(kStringDefeatedPlayer), slot.name, false, 0));
    else if (slot.type == kSlotComputer)
        PrintMessage(FormatOne(NetworkString(kStringDefeatedComputer), "", true, p + 1));
}

void MarkSlotOut(uint32_t slot) {
    uint8_t& type = PlayerSlots[slot].type;
    if (type == kSlotComputer)
        type = kSlotLeftComputer;
    else if (type == kSlotHuman)
        type = kSlotLeftHuman;
}

bool Dying(const CUnit* unit) {
    return !unit->sprite || unit->orderId == 0;
}

void RemoveUnitsOf(uint32_t p) {
    const uint8_t mode = Options()[kVictoryModeByte];
    const bool kill = mode == 4 || mode == 5;
    for (CUnit* unit = PlayerUnitList(uint8_t(p)); unit;) {
        // Read first, because killing the unit or changing its owner can take it out of this list.
        CUnit* next = unit->playerNext;
        if (kill) {
            if (!(UnitTypeFlags[unit->unitType] & kTypeSubunit) && !Dying(unit))
                KillUnit(unit);
        } else if (const auto setOwner = Services().setUnitOwner) {
            setOwner(unit, kNeutral);
        } else {
            RunTriggerStandIn(TriggerStandIn::OwnerChange);
        }
        unit = next;
    }
}

void OpenEndDialog(bool victory) {
    if (const auto open = TriggerHooksInUse().openMissionEndDialog)
        open(victory);
    else
        RunTriggerStandIn(TriggerStandIn::MissionEnd);
}

void EndOfGameStep() {
    if (ReplayPlayback)
        return;
    // The result is looked at only on a step that finds 0, so a nonzero value holds the dialog
    // back for that many steps.
    if (GameEndDelay != 0) {
        --GameEndDelay;
        return;
    }
    GameEndDelay = kGameEndInterval;
    if (LocalPlayerId >= 8)
        return;
    const uint8_t result = PlayerGameResults[LocalPlayerId];
    if (result == kGameResultVictorious || result == kGameResultShared) {
        if (!gVictoryDialogShown) {
            gVictoryDialogShown = true;
            OpenEndDialog(true);
        }
    } else if (result == kGameResultDefeated && !EndDialogOpen && !LeftThroughMenus) {
        EndDialogOpen = true;
        OpenEndDialog(false);
    }
}

void ApplyCheats(std::array<uint8_t, 8>& pending) {
    if (MultiplayerGame || LocalPlayerId >= 8)
        return;
    uint8_t& mine = pending[LocalPlayerId];
    bool acted = false;
    if (CheatFlags & kCheatWin) {
        mine = kGameResultVictorious;
        acted = true;
    } else if (CheatFlags & kCheatLose) {
        mine = kGameResultDefeated;
        acted = true;
    }
    // Comes last so that it can also blank a result just set by the two flags above.
    if ((CheatFlags & kCheatNoResult) && (acted || mine > kGameResultLeft))
        mine = kGameResultNone;
}

uint32_t PostResult(uint8_t result) {
    if (TriggerPlayer < PendingGameResults.size()) {
        const uint8_t type = PlayerSlots[TriggerPlayer].type;
        if (type == kSlotComputer || type == kSlotHuman)
            PendingGameResults[TriggerPlayer] = result;
    }
    // With 1, EndOfGameStep counts down on the next step and looks at the results on the one
    // after. This is set even if the slot type posts nothing.
    GameEndDelay = TriggerPause ? 1 : kGameEndInterval;
    return 1;
}

// A defeat or a shared result waits while the player's victory stands in
// this pass: the trigger stops here and retries at the next pass.
uint32_t PostUnlessWon(uint8_t result) {
    // Only an earlier victory blocks. When a defeat is posted first and a victory later in the
    // same pass, the victory replaces it, since ActVictory skips this test.
    if (TriggerPlayer < 8) {
        const uint8_t mine = PendingGameResults[TriggerPlayer];
        if (mine == kGameResultVictorious || mine == kGameResultPosted)
            return 0;
    }
    return PostResult(result);
}

void MarkPlayerOut(uint32_t player, uint8_t result) {
    if (player >= 8)
        return;
    // Must not happen while RunTriggers is walking this list, as it would destroy the records in
    // use. A player who already has a result loses only the triggers.
    TriggerLists[player].clear();
    if (PlayerGameResults[player] == kGameResultNone) {
        PlayerGameResults[player] = result;
        RemovePlayerFromGame(player);
    }
}

} // namespace

void ResetVictoryFlags() {
    EndDialogOpen = false;
    LeftThroughMenus = false;
    gVictoryDialogShown = false;
}

uint32_t PlayerSlotIsOut(uint32_t player) {
    if (player >= 8)
        return 0;
    // The result test below catches players who are out although their slot type has not changed.
    const uint8_t type = PlayerSlots[player].type;
    if (type == kSlotLeftHuman || type == kSlotLeftComputer)
        return 1;
    const uint8_t result = PlayerGameResults[player];
    return (type == kSlotComputer || type == kSlotHuman) &&
                   (result == kGameResultLeft || result == kGameResultDefeated)
               ? 1
               : 0;
}

void RemovePlayerFromGame(uint32_t p) {
    if (p >= 8)
        return;
    // The whole force is marked out, but only p's own units are removed below.
    if (TeamGame()) {
        const uint8_t force = PlayerSlots[p].force;
        for (uint32_t slot = 0; slot < 8; ++slot)
            if (PlayerSlots[slot].force == force)
                MarkSlotOut(slot);
    } else {
        MarkSlotOut(p);
    }
    RemoveUnitsOf(p);
    if (ReplayPlayback) {
        ReplayVisionMask &= ~(1u << p);
        LocalVisionMask &= ~(1u << p);
    }
}

void EvaluateGameResults() {
    std::array<uint8_t, 8>& pending = PendingGameResults;
    // Comes before the search for a winner, so a forced win makes the others lose in this same
    // call.
    ApplyCheats(pending);
    bool someoneWon = false;
    int32_t it = kActivePlayersStart;
    // The order of the result values matters: anything above kGameResultDefeated counts as a win.
    for (uint32_t p = NextActivePlayer(it); p != kNoActivePlayer; p = NextActivePlayer(it))
        someoneWon |= pending[p] > kGameResultDefeated;
    if (someoneWon) {
        it = kActivePlayersStart;
        for (uint32_t p = NextActivePlayer(it); p != kNoActivePlayer; p = NextActivePlayer(it)) {
            // If player 0 posts a victory while active players 1 and 2 post nothing, both become
            // defeated. Results already posted are kept.
            if (pending[p] != kGameResultNone)
                continue;
            pending[p] = kGameResultDefeated;
            if (p == LocalPlayerId)
                GameEndDelay = kGameEndInterval;
        }
        bool allWon = true;
        // Players who have left the active list count here too. One start player without a win
        // keeps the others' results from becoming shared.
        for (uint32_t p = 0; p < 8; ++p)
            if (StartPlayers[p] && pending[p] <= kGameResultDefeated)
                allWon = false;
        if (allWon)
            for (uint32_t p = 0; p < 8; ++p)
                if (StartPlayers[p])
                    pending[p] = kGameResultShared;
    }
    for (uint32_t p = 0; p < 8; ++p) {
        // The first final result stands, so message and removal happen once per player here.
        if (pending[p] == kGameResultNone || PlayerGameResults[p] != kGameResultNone)
            continue;
        PlayerGameResults[p] = pending[p];
        if (PlayerGameResults[p] == kGameResultDefeated) {
            // Must precede the removal, which changes the slot type that selects the message.
            ShowDefeatMessage(p);
            RemovePlayerFromGame(p);
        }
    }
    // The pass is over, so clearing the lists disturbs no running loop. In a single-player game
    // they stay and keep running in later passes.
    if (MultiplayerGame)
        for (uint32_t p = 0; p < 8; ++p)
            if (pending[p] != kGameResultNone && pending[p] != kGameResultPosted)
                TriggerLists[p].clear();
}

void MarkPlayerLeft(uint32_t player) {
    MarkPlayerOut(player, kGameResultLeft);
}

void MarkPlayerDefeated(uint32_t player) {
    MarkPlayerOut(player, kGameResultDefeated);
}

void CheckVictoryConditions(uint32_t frameTimeMs) {
    // A trigger's own pause does not stop this function, or its waits could not run out and end
    // that pause.
    if (IsGamePaused() && !TriggerPause)
        return;
    EndOfGameStep();
    // Must precede the delay test: a wait ending now sets the delay to 1, this step counts it down
    // to 0, and the pass runs on the next step.
    UpdateTriggerTimers(frameTimeMs);
    if (TriggerPassDelay != 0) {
        --TriggerPassDelay;
        return;
    }
    // 30 steps count down and the next one runs the pass, so undisturbed passes come 31 steps
    // apart.
    TriggerPassDelay = kTriggerPassInterval;
    if (RunTriggerPass())
        EvaluateGameResults();
}

uint32_t ActVictory(TACTION&) {
    return PostResult(kGameResultVictorious);
}

uint32_t ActDefeat(TACTION&) {
    return PostUnlessWon(kGameResultDefeated);
}

uint32_t ActSetResultFive(TACTION&) {
    return PostUnlessWon(kGameResultShared);
}
