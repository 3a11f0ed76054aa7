// The synthetic install: every file the game reads, made by our own writers,
// so that the program and the tests run without the game's own data. Each
// content area (palettes, fonts, frames, tables, dialogs, maps, ...) is one
// function that adds its files to a DatakitInstall; WriteDatakit lays them
// out in a folder: "Korvdat.grv" holds the archive files, the loose files sit
// beside it.
#pragma once
#include "tools/ScenarioWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct DatakitFile {
    std::string name; // the game's backslash name, e.g. "rez\\DataVersion.txt"
    std::vector<uint8_t> bytes;
};

class DatakitInstall {
  public:
    // A file stored in "Korvdat.grv". A name added twice keeps the last bytes.
    void AddArchiveFile(std::string name, std::vector<uint8_t> bytes);
    void AddArchiveText(std::string name, const std::string& text);
    // A file written beside the archive, at its backslash name.
    void AddLooseFile(std::string name, std::vector<uint8_t> bytes);

    const std::vector<DatakitFile>& ArchiveFiles() const { return archive_; }
    const std::vector<DatakitFile>& LooseFiles() const { return loose_; }
    // The bytes of a file added so far (archive first), or null.
    const std::vector<uint8_t>* Find(const std::string& name) const;

  private:
    std::vector<DatakitFile> archive_;
    std::vector<DatakitFile> loose_;
};

// One content area: adds its files; false with a message when it cannot.
using DatakitContent = bool (*)(DatakitInstall& install, std::string& error);

struct DatakitArea {
    const char* name;
    DatakitContent add;
};

// Every content area, in the order they are added.
const std::vector<DatakitArea>& DatakitAreas();

// Adds every area's files to `install`.
bool BuildDatakit(DatakitInstall& install, std::string& error);
// Builds the install and writes it into `folder` (created when missing):
// "Korvdat.grv" and the loose files. False with a message on failure.
bool WriteDatakit(const std::string& folder, std::string& error);
// Writes the install's archive files as one archive at `path`, imploded or
// stored as they are (quicker to write, for tests and the headless match).
bool WriteDatakitArchive(const DatakitInstall& install, const std::string& path, bool implode,
                         std::string& error);

// Content areas (one source file each, DatakitXxx.cpp).
bool DatakitAddBase(DatakitInstall& install, std::string& error);
bool DatakitAddGraphics(DatakitInstall& install, std::string& error);
bool DatakitAddDialogs(DatakitInstall& install, std::string& error);
// Builds a dialog resource from its text and adds it to the archive; the
// error names the resource.
bool DatakitAddDialogResource(DatakitInstall& install, const char* name, const char* text,
                              std::string& error);
bool DatakitAddMaps(DatakitInstall& install, std::string& error);
bool DatakitAddUnits(DatakitInstall& install, std::string& error);
bool DatakitAddMedia(DatakitInstall& install, std::string& error);
bool DatakitAddGraphics(DatakitInstall& install, std::string& error);
bool DatakitAddObjects(DatakitInstall& install, std::string& error);
bool DatakitAddTileset(DatakitInstall& install, std::string& error);
bool DatakitAddScripts(DatakitInstall& install, std::string& error);
bool DatakitAddTitle(DatakitInstall& install, std::string& error);
bool DatakitAddProgram(DatakitInstall& install, std::string& error);
bool DatakitAddSounds(DatakitInstall& install, std::string& error);
bool DatakitAddAiScripts(DatakitInstall& install, std::string& error);
bool DatakitAddGameTypes(DatakitInstall& install, std::string& error);
// The melee game type's victory rules: a player with no building left is
// defeated; a player whose every opponent has none left wins.
std::vector<ChkTrigger> MeleeVictoryRules();
bool DatakitAddConsole(DatakitInstall& install, std::string& error);
bool DatakitAddCommandCard(DatakitInstall& install, std::string& error);
bool DatakitAddInGameDialogs(DatakitInstall& install, std::string& error);
// The text of the install's main (or expansion) AI script image.
std::string DatakitAiScriptText(bool expansion);
// The generated effect file a sound id names in the install, as a WAVE file.
std::vector<uint8_t> DatakitEffectWave(uint32_t soundId);
// The names the program install gives "arr\\mapdata.tbl".
std::vector<std::string> DatakitMapDataNames();
// The menus' screens past the main menu: campaign selection, login, the
// game-mode and history popups, the text pages and the short campaigns.
bool DatakitAddGlueScreens(DatakitInstall& install, std::string& error);
// The score screen: its dialog, the six variants' pictures, the strings;
// the replay-name dialog's picture.
bool DatakitAddScoreScreen(DatakitInstall& install, std::string& error);
// The score screen's glue strings added to the table.
std::vector<std::string> DatakitScoreGlueStrings(std::vector<std::string> strings);
// The picture folder of score screen variant 0..5 ("" past them).
const char* DatakitScoreFolder(uint32_t variant);
// The colour of colour slot 0..7's score bar: the brightest shade of the
// slot's player colour on which the numbers drawn over the bar (the static
// texts' colours) keep a contrast of at least 4.5.
uint8_t DatakitScoreBarColour(uint32_t slot);

} // namespace tools
