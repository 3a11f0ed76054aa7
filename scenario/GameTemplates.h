// Game types and game templates: the templates read at start-up from
// "Templates\\" (a list file naming 97-byte ".got" files), their accessors,
// and the match start's set-up of the chosen game type: its trigger file
// (melee, sudden death, greed, slaughter, capture the flag) replaces the
// map's triggers.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kTemplateFileBytes = 97;
constexpr uint8_t kTemplateVersion = 3;
constexpr uint32_t kTemplateNameChars = 32;
constexpr uint32_t kTemplateListNameLimit = 260;
using GameOptionBlock = std::array<uint8_t, 32>;

constexpr uint32_t kTemplateLinkChars = 260;
struct GameTemplate {
    std::array<char, kTemplateNameChars> firstName{};
    std::array<char, kTemplateNameChars> secondName{};
    GameOptionBlock options{};
    // Only the online service's types carry them (template files do not):
    // the web link of the type's help and the caption of its help button.
    std::array<char, kTemplateLinkChars> linkText{};
    std::array<char, kTemplateNameChars> linkCaption{};
    int32_t number = 0;
    bool fromService = false;
};
// Every template read, in list order.
extern std::vector<GameTemplate> GameTemplates;

// One ".got" image: false unless it is 97 bytes of version 3 with a game
// type of at most 128 and a value of at most 7. Names are copied bounded.
bool ParseGameTemplateFile(const uint8_t* data, size_t size, GameTemplate& out);
// The quoted names of a list file, extension dropped; reading stops at a
// name without its closing quote or of 260 characters or more.
std::vector<std::string> ParseTemplateList(const std::string& text);
// "Templates\\" + name + ".got" from the archives; false when missing or bad.
bool LoadGameTemplateFile(const char* name, GameTemplate& out);
// Reads "Templates\\templates.lst" and every template it names; false when
// the list cannot be read (the program then stops).
bool LoadGameTemplates();
void ClearGameTemplates();
// The program's start-up: the templates read afresh; a list that cannot be
// read stops the program with "Unable to read game templates.".
void LoadGameTemplatesOrStop();
// The first template of the type, sub-type and value; null for none.
const GameTemplate* FindGameTemplate(uint8_t subType, uint16_t value, uint8_t type);
// The first template of the type and sub-type, whatever its value: the one
// whose names stand for the type (its first name is the type's name, its
// second the caption of the type's values); null for none.
const GameTemplate* FirstGameTemplate(uint8_t subType, uint8_t type);
// The first template whose 32 bytes equal the block; null for none.
const GameTemplate* GameTemplateForOptions(const GameOptionBlock& options);

// The trigger file of the options' victory mode: "" for a mode without one,
// null for a greed amount or slaughter time that has no file.
const char* GameTypeTriggerFile(const GameOptionBlock& options);
// Empties the trigger lists and loads the file's records; false when the
// file is missing or not whole records.
bool LoadGameTypeTriggers(const char* file);
// The match start's set-up of a new game's type: the computers' melee
// scripts' flag, beacons, and the game type's triggers; false when the
// game type's file cannot be found.
bool SetupMeleeGame();

// The online service's game types (a block the service sends): every
// template of the service's own type 0x80 goes, and every template an
// earlier block brought (so that a block sent again on the next visit
// replaces its types instead of adding them twice), then the block's entries
// are added: a count byte, then per template its version (3), four texts
// each terminated within the block (first and second name, link text, link
// caption; longer texts are cut to their fields), a u32 number and the
// option bytes 0 to 26 field by field. Refused as a template file is (type
// above 128, value above 7) and also for a sub-type of 8 or more. An entry
// taken with a nonzero sub-type makes it the current league
// (ScenarioSettings.currentLeague; the last such entry wins). 1, or 0 when an
// entry was refused or the block ended early (the entries after it are not
// read).
uint32_t LoadServiceGameTypes(const uint8_t* block, uint32_t size);
constexpr uint8_t kServiceGameType = 0x80;

// The help link and its button's caption of the type's first template;
// empty when the type has none.
std::string GameTypeHelpLink(uint8_t type);
std::string GameTypeHelpCaption(uint8_t type);

// Game types 17 to 127: the type byte read as a signed number, so that the
// service's own 128 and the 255 of an unmatched block are not among them.
bool GameTypeAbove16(uint8_t type);
// Game types 17 to 22: they play at the fastest speed.
bool GameTypeIs17To22(uint8_t type);

// The first template (value 1) of every game type, in list order.
std::vector<const GameTemplate*> FirstTemplatesOfGameTypes();
// Whether a template may be offered now: a template of the online service
// (option byte 18) only there; the service's own type 0x80 with a sub-type
// only there and for that league; any other in multiplayer, and in single
// player only those whose option byte 14 is above 1.
bool GameTemplateAvailable(const GameOptionBlock& block, uint32_t league);
