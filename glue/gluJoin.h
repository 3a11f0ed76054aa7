// The join screen, screen 10 ("rez\\gluJoin.bin"): the games the bound
// provider sees, listed again once a second, with the chosen game's details
// (name, game type and sub-type, map, size, speed). Join enters the game
// and goes on to the lobby, Create goes to the create-game screen, Cancel
// back to the login screen (the connection screen for a direct cable).
//
// Each row keeps the game id of its game, so two games of one name stay two
// rows and the row chosen is the game joined.
#pragma once
#include "match/GameDescription.h"
#include "match/NetSession.h"

#include <cstdint>
#include <string>
#include <vector>

enum : int16_t {
    kJoinListId = 5,
    kJoinSubtypeLabelId = 6,
    kJoinGameNameId = 7,
    kJoinGameTypeId = 8,
    kJoinSubtypeValueId = 9,
    kJoinMapNameId = 10,
    kJoinMapSizeId = 11,
    kJoinSpeedId = 12,
    kJoinJoinId = 13,
    kJoinCancelId = 14,
    kJoinCreateId = 15,
    kJoinControlCount = 15,
};
constexpr uint32_t kJoinTimer = 45;
constexpr uint32_t kJoinRefreshMs = 1000;
constexpr uint32_t kGameRowTextSize = 65;

// One listed row.
struct _GAMENODE {
    char text[kGameRowTextSize] = {};
    uint32_t gameId = 0;
    uint32_t seen = 0;
    uint8_t row = 255;
};

// A game as the join screen shows it: the library's entry and its decoded
// description.
struct JoinGameRecord {
    uint32_t id = 0;
    std::string name;
    uint32_t currentPlayers = 0;
    uint32_t maxPlayers = 0;
    GameDescription description;
    bool described = false;
};

// The rows of the list and the games of the latest listing; the screen's
// list control is optional (the model works without one).
class JoinGameRows {
  public:
    // Lists the games again (sorted by name): rows by game id, the game
    // chosen before stays chosen while it exists, else row 0. Returns the
    // row to make current (255 none).
    uint8_t Refresh(const std::vector<JoinGameRecord>& games, uint32_t chosenGameId);
    // The game of a row; null when the row shows none.
    const JoinGameRecord* GameOfRow(uint8_t row) const;
    const std::vector<_GAMENODE>& Nodes() const { return nodes_; }
    uint32_t RowCount() const { return rowCount_; }
    void Clear();

  private:
    std::vector<_GAMENODE> nodes_;
    std::vector<JoinGameRecord> games_;
    uint32_t rowCount_ = 0;
};

// The row text of a game: its name, the control byte 0x12 and the players
// "current/max" (8 as the maximum of a replay), or the name alone.
void FormatGameRow(char (&text)[kGameRowTextSize], const JoinGameRecord& game);
// The details' sub-type line of a listed game: the second name of its type's
// first template with ":" and the text of the game's template value for its
// maximum players (a replay: no label and glue string 178).
struct JoinSubtypeLine {
    std::string label;
    std::string value;
};
JoinSubtypeLine JoinSubtypeLineOf(const JoinGameRecord& game);
// The games the bound provider lists, with their descriptions.
bool ListJoinGames(std::vector<JoinGameRecord>& games);
// The next screen for the control that ended the screen.
uint32_t JoinScreenExit(int32_t control, uint32_t providerId);
// The runner of screen 10.
void RunJoinScreen();
