// The program's start-up before its window exists: the archive chain, the
// data version check, the command line, the version text, the two font sets
// and the map data names, run in a fixed order by InitApplication, each step
// registering its clean-up in the exit list as it acquires something.
#pragma once
#include "appaddex.h"
#include "kavel/core/KFile.h"

#include <cstdint>

constexpr uint32_t kPathSize = 260;
constexpr uint32_t kDataVersion = 17;
constexpr uint32_t kMapDataCount = 65;

enum : int32_t {
    kMainArchivePriority = 2000,
    kExpansionArchivePriority = 2500,
    kInstallArchivePriority = 5000,
    kPatchArchivePriority = 7000,
};

// The record the network library gets as its version record.
struct VersionRecordT {
    uint32_t size; // 20 in the original 32-bit layout; kept as a value
    const char* versionText;
    const char* programPath;
    const char* expansionSearchPath;
    const char* patchArchivePath;
};

extern HKARCHIVE MainArchive;
extern HKARCHIVE ExpansionArchive;
extern HKARCHIVE PatchArchive;
extern HKARCHIVE InstallArchive;
// The current game uses the expansion's content (forced to 0 while it is not installed).
extern uint8_t ExpansionActive;
extern char ProgramPath[kPathSize];
extern char VersionText[kPathSize];
extern char PatchArchivePath[kPathSize];
extern char ExpansionSearchPath[2 * kPathSize];
extern VersionRecordT VersionRecord;
// Set by the command line words "nosound" and "ddemulate".
extern uint8_t NoSound;
extern uint8_t DirectDrawEmulation;
extern uint32_t MapDataNames[kMapDataCount];
extern const char* MapDataTexts[kMapDataCount];
extern void* MapDataStrings;
// 0 no font set, 1 the menus', 2 the match's.
extern uint32_t LoadedFontSet;

// What the start-up asks of the game above the shell; each is installed by
// the program and may be null (the step is then skipped).
struct StartupHooks {
    // The command line's cheat words: accepted ones toggle a bit of *flags.
    bool (*checkCheatCode)(uint32_t* flags, const char* text);
    void (*applyCheatFlags)(uint32_t flags);
    uint32_t* cheatFlags;
    // Exit callback of the network provider.
    ExitCallback closeNetProvider;
    // Loads "rez\\network.tbl" (and registers its release).
    void (*loadNetworkStrings)();
    void (*initContextHelp)();
    ExitCallback freeContextHelp;
    void (*loadGameTemplates)();
    ExitCallback freeGameTemplates;
};
// The table in use, and the setter that puts a whole one in and returns the
// one it replaced (tests: KScopedHooks).
const StartupHooks& ShellStartupHooksInUse();
StartupHooks SetShellStartupHooks(const StartupHooks& hooks);

// The start-up steps before the window exists, in their fixed order.
void InitApplication();
// Opens "Korvdat.grv" (required: a file-error dialog ends the program
// without it), "patch_rt.grv", the install media's archive, "Duskdat.grv",
// and sets ExpansionInstalled.
void OpenDataArchives();
// Exit callback: closes the install, main, patch and expansion archives.
void CloseArchives(uint8_t fatal);
// Fatal unless the file's first line holds the data version 17.
void CheckDataVersion(const char* name);
// The number on the first line of a data version file (0 when there is no
// line end); exposed for the tests.
uint32_t ParseDataVersion(char* text, uint32_t size);
// Reads the process's command line: cheat words, "nosound" and "ddemulate".
void ParseCommandLine();
// strtok-like tokenizer of a command line (quotes keep blanks); a non-null
// text starts a new one. Null when no token is left.
char* NextCommandLineToken(char* text);
// Fills ProgramPath and VersionText.
void ReadVersionInfo();
// The file can be opened (from the archive, or the whole chain for null).
bool DataFileExists(const char* name, HKARCHIVE archive);
// Load font set 1 or 2 unless it is loaded already.
void LoadMenuFonts();
void LoadGameFonts();
// Frees the fonts; also an exit callback.
void FreeFonts(uint8_t fatal = 0);
// Exit callback: frees the map data names.
void FreeMapData(uint8_t fatal);
// The install media's folder: the setting "InstallFolder" under "Korvantis"
// (a native folder holding "Korvantis.grv" or "Duskmoor.grv"); none by default.
bool FindInstallArchive(char* path, uint32_t size);

// Tests: closes the archives and clears the start-up state.
void ResetStartupForTesting();
