// The start-up steps before the main window exists.
#include "shell/init.h"

#include "host/HostCommandLine.h"
#include "host/HostPath.h"
#include "host/HostSystem.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KHooks.h"
#include "kavel/core/KMem.h"
#include "kavel/core/KReg.h"
#include "kavel/core/KStr.h"
#include "shell/accel.h"
#include "shell/appexi.h"
#include "shell/cur.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/redraw.h"
#include "shell/gamedata.h"
#include "shell/gds/font.h"
#include "shell/gds/image.h"
#include "shell/modeloop.h"
#include "shell/options.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifndef KORV_VERSION_MAJOR
// The three numbers are replaced together on a test of the major one alone; VersionText then reads
// "Version 0.0.0".
#define KORV_VERSION_MAJOR 0
#define KORV_VERSION_MINOR 0
#define KORV_VERSION_PATCH 0
#endif

// OpenDataArchives sets the four handles and CloseArchives clears them. A null handle means that
// the archive is not open, which is how InitApplication decides whether there is a second version
// file to check.
HKARCHIVE MainArchive = nullptr;
HKARCHIVE ExpansionArchive = nullptr;
HKARCHIVE PatchArchive = nullptr;
HKARCHIVE InstallArchive = nullptr;
uint8_t ExpansionActive = 0;
char ProgramPath[kPathSize] = {};
char VersionText[kPathSize] = "internal version unknown";
char PatchArchivePath[kPathSize] = {};
char ExpansionSearchPath[2 * kPathSize] = {};
VersionRecordT VersionRecord = {};
uint8_t NoSound = 0;
uint8_t DirectDrawEmulation = 0;
uint32_t MapDataNames[kMapDataCount] = {};
const char* MapDataTexts[kMapDataCount] = {};
void* MapDataStrings = nullptr;
uint32_t LoadedFontSet = 0;
namespace {
// Every hook is null until SetShellStartupHooks runs, so the table has to be installed before
// InitApplication; a hook put in later misses its step.
StartupHooks gStartupHooks = {};
} // namespace

const StartupHooks& ShellStartupHooksInUse() {
    return gStartupHooks;
}

StartupHooks SetShellStartupHooks(const StartupHooks& hooks) {
    return KReplaceHooks(gStartupHooks, hooks);
}

namespace {

constexpr uint32_t kVersionRecordSize = 20;
constexpr const char* kMainArchiveName = "Korvdat.grv";
constexpr const char* kInstallSettingKey = "Korvantis";
constexpr const char* kInstallSettingName = "InstallFolder";

// The tokenizer's remembered position and remaining length.
char* gTokenNext = nullptr;
// Position and length describe one text at a time: starting another text drops the place in the
// previous one.
int32_t gTokenLeft = 0;

// The program's folder without its trailing slash (an empty text when unknown).
std::string ProgramFolder() {
    std::string folder = host::ProgramDir();
    if (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// Hooks may be null, so they are registered through this test and a null callback never gets into
// the exit list.
void Register(ExitCallback callback) {
    if (callback)
        RegisterExitCallback(callback);
}

// Clears the caller's handle after closing it, so closing again, as an exit callback after
// ResetStartupForTesting would, finds null and does nothing.
void CloseOne(HKARCHIVE& archive) {
    if (!archive)
        return;
    KFileCloseArchive(archive);
    archive = nullptr;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

void LoadMapData() {
    // This load has to come first: it fills MapDataNames, which LoadStringTable then takes to
    // produce the 65 texts.
    const _DATCOLUMN columns[] = {{MapDataNames, 4, kMapDataCount}, {nullptr, 0, 0}};
    LoadDatTable(columns, "arr\\mapdata.dat");
    MapDataStrings = LoadStringTable(__LINE__, kMapDataCount, "init", "arr\\mapdata.tbl", MapDataNames,
                                     MapDataTexts, LoadGameFile);
    RegisterExitCallback(FreeMapData);
}

} // namespace

// Writes `path` only when it returns true. An empty setting counts as a missing one, and
// "Korvantis.grv" wins when the folder holds both files.
bool FindInstallArchive(char* path, uint32_t size) {
    char folder[kPathSize] = {};
    if (!KRegLoadString(kInstallSettingKey, kInstallSettingName, 0, folder, sizeof folder) || !folder[0])
        return false;
    for (const char* name : {"Korvantis.grv", "Duskmoor.grv"}) {
        const std::string candidate = std::string(folder) + "/" + name;
        if (host::IsFile(candidate)) {
            KStrCopy(path, candidate.c_str(), size);
            return true;
        }
    }
    return false;
}

void OpenDataArchives() {
    // The record holds the addresses of the global buffers, not copies of their texts, so it can
    // be set up before the steps below fill them.
    VersionRecord = {kVersionRecordSize, VersionText, ProgramPath, ExpansionSearchPath, PatchArchivePath};
    ReadVersionInfo();
    const std::string folder = ProgramFolder();

    const std::string mainPath = folder + "/" + kMainArchiveName;
    HKARCHIVE archive = nullptr;
    if (!KFileOpenArchive(mainPath.c_str(), kMainArchivePriority, KFILE_ARCHIVE_THROUGH_WORKER, &archive) ||
        !archive) {
        // Cleared before the dialog, because the program may end inside it and the exit list,
        // which already holds CloseArchives, reads this handle.
        MainArchive = nullptr;
        FileErrorDialog(KErrGetLastError(), kMainArchiveName);
    }
    MainArchive = archive;

    KStrCopy(PatchArchivePath, (folder + "/patch_rt.grv").c_str(), sizeof PatchArchivePath);
    archive = nullptr;
    // Unlike the main archive, this one is optional: a failed open leaves null and start-up goes
    // on without a message.
    PatchArchive =
        KFileOpenArchive(PatchArchivePath, kPatchArchivePriority, KFILE_ARCHIVE_THROUGH_WORKER, &archive)
            ? archive
            : nullptr;

    char installPath[kPathSize] = {};
    archive = nullptr;
    // The search must come first in this condition, since it fills the path that the open call
    // uses; without install media no open is tried.
    InstallArchive =
        FindInstallArchive(installPath, sizeof installPath) &&
                KFileOpenArchive(installPath, kInstallArchivePriority, KFILE_ARCHIVE_THROUGH_WORKER, &archive)
            ? archive
            : nullptr;

    ExpansionSearchPath[0] = 0;
    const std::string expansionPath = folder + "/Duskdat.grv";
    archive = nullptr;
    if (KFileOpenArchive(expansionPath.c_str(), kExpansionArchivePriority, KFILE_ARCHIVE_THROUGH_WORKER,
                         &archive) &&
        archive) {
        ExpansionArchive = archive;
        // With the program in /games/korv, the finished search path is
        // "/games/korv/Duskdat.grv;/games/korv". Without the expansion archive the append below
        // leaves only "/games/korv".
        KStrCopy(ExpansionSearchPath, (expansionPath + ";").c_str(), sizeof ExpansionSearchPath);
    } else {
        ExpansionArchive = nullptr;
    }
    // Looks through the whole chain, so it must follow all the opens. The flag depends on this
    // file being found, not on ExpansionArchive being set.
    ExpansionInstalled = DataFileExists("rez\\epilogX.txt", nullptr) ? 1 : 0;
    KStrAppend(ExpansionSearchPath, folder.c_str(), sizeof ExpansionSearchPath);
}

void CloseArchives(uint8_t /*fatal*/) {
    CloseOne(InstallArchive);
    CloseOne(MainArchive);
    CloseOne(PatchArchive);
    CloseOne(ExpansionArchive);
}

bool DataFileExists(const char* name, HKARCHIVE archive) {
    HKFILE file = nullptr;
    if (!KFileOpenFileEx(archive, name, 0, &file) || !file)
        return false;
    KFileCloseFile(file);
    return true;
}

// Cuts the text at the first line end or Ctrl-Z (26) and converts what precedes it, changing the
// buffer. The zero written there also stops strtoul inside the block. Base 0 accepts decimal and
// 0x forms: "17\r\n" and "0x11\n" both give 17.
uint32_t ParseDataVersion(char* text, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i) {
        if (text[i] == '\n' || text[i] == '\r' || text[i] == 26) {
            text[i] = 0;
            return uint32_t(std::strtoul(text, nullptr, 0));
        }
    }
    return 0;
}

void CheckDataVersion(const char* name) {
    uint32_t size = 0;
    void* block = LoadWholeFile(&size, 0, name, nullptr, true, "init", __LINE__);
    // A block that could not be loaded counts as version 0, as does a text without a line end;
    // neither equals kDataVersion, so both end in the fatal error.
    const uint32_t version = block ? ParseDataVersion(static_cast<char*>(block), size) : 0;
    if (block)
        KMEM_FREE(block);
    if (version == kDataVersion)
        return;
    FatalError("Invalid data file version number %s\nProgram version:  %d\nDatafile version: %d\n", name,
               int(kDataVersion), int(version));
}

// Returns pointers into the caller's text and writes zeros into it, so the text must be writable
// and outlive its tokens. For `"a b" nosound` (13 characters) the first call returns `a b` and
// leaves 8; the next skips the blank, returns `nosound` and leaves 0, so the third returns null.
char* NextCommandLineToken(char* text) {
    if (text) {
        gTokenNext = text;
        gTokenLeft = int32_t(std::strlen(text));
    }
    if (!gTokenNext || gTokenLeft < 1)
        return nullptr;
    char* p = gTokenNext;
    while (gTokenLeft > 0 && IsBlank(*p)) {
        ++p;
        --gTokenLeft;
    }
    if (gTokenLeft < 1)
        return nullptr;
    // Only a quote at the start of a token opens a quoted one; a quote further in is an ordinary
    // character.
    const bool quoted = *p == '"';
    if (quoted) {
        ++p;
        --gTokenLeft;
    }
    char* const token = p;
    while (gTokenLeft > 0 && *p && (quoted ? *p != '"' : !IsBlank(*p))) {
        ++p;
        --gTokenLeft;
    }
    // At the end of the text nothing is written, because the text's own zero already ends the last
    // token.
    if (gTokenLeft > 0) {
        *p++ = 0; // the character that ended the token
        --gTokenLeft;
    }
    gTokenNext = p;
    return token;
}

void ParseCommandLine() {
    std::string line = host::ProcessCommandLine();
    if (line.empty())
        return;
    std::vector<char> text(line.begin(), line.end());
    text.push_back(0);
    if (!NextCommandLineToken(text.data())) // the program's path
        return;
    // Works on a local copy that carries over from word to word, so several cheat words add up;
    // the game sees the result only through applyCheatFlags.
    uint32_t flags = gStartupHooks.cheatFlags ? *gStartupHooks.cheatFlags : 0;
    while (char* token = NextCommandLineToken(nullptr)) {
        if (gStartupHooks.checkCheatCode && gStartupHooks.checkCheatCode(&flags, token)) {
            if (gStartupHooks.applyCheatFlags)
                gStartupHooks.applyCheatFlags(flags);
            continue;
        }
        const size_t n = std::strlen(token);
        // Comparing just the token's length accepts shortened words: "nos" sets NoSound and "dd"
        // sets DirectDrawEmulation, while a longer word such as "nosounds" matches neither.
        if (KStrCompareNoCaseN(token, "nosound", uint32_t(n)) == 0)
            NoSound = 1;
        else if (KStrCompareNoCaseN(token, "ddemulate", uint32_t(n)) == 0)
            DirectDrawEmulation = 1;
    }
    // The tokenizer still points into `text`, which is freed on return; clearing it makes a later
    // call with null return null.
    gTokenNext = nullptr;
    gTokenLeft = 0;
}

void ReadVersionInfo() {
    const std::string& path = host::ProgramPath();
    // Without a path, VersionText keeps its initial "internal version unknown".
    if (path.empty()) {
        ProgramPath[0] = 0;
        return;
    }
    KStrCopy(ProgramPath, path.c_str(), sizeof ProgramPath);
    // There is no version resource: the version is the project's.
    StrPrintf(VersionText, sizeof VersionText, "Version %d.%d.%d", KORV_VERSION_MAJOR, KORV_VERSION_MINOR,
              KORV_VERSION_PATCH);
}

void LoadMenuFonts() {
    if (LoadedFontSet == 1)
        return;
    // One set is held at a time. FreeFonts also resets LoadedFontSet to 0, so the number is set
    // again only after the load.
    FreeFonts();
    LoadFontSet(FontSetKind::Menus, LoadGameFile);
    LoadedFontSet = 1;
}

void LoadGameFonts() {
    if (LoadedFontSet == 2)
        return;
    FreeFonts();
    LoadFontSet(FontSetKind::Match, LoadGameFile);
    LoadedFontSet = 2;
}

void FreeFonts(uint8_t /*fatal*/) {
    FreeFontSet();
    LoadedFontSet = 0;
}

// Can run more than once, since the pointer is cleared after the free. The texts are cleared with
// the block; MapDataNames keeps its numbers.
void FreeMapData(uint8_t /*fatal*/) {
    if (MapDataStrings)
        KMEM_FREE(MapDataStrings);
    MapDataStrings = nullptr;
    std::fill(std::begin(MapDataTexts), std::end(MapDataTexts), nullptr);
}

void InitApplication() {
    // Set before any archive is opened, so that file errors during the opens already reach
    // FileErrorCallback.
    KFileSetIoErrorMode(KFILE_IO_ASK_CALLBACK, FileErrorCallback);
    Register(gStartupHooks.closeNetProvider);
    // The console's interrupt no longer kills the program outright: the
    // program's entry turns SIGINT and SIGTERM into a close of the main
    // window, so that the exit list runs.
    ParseCommandLine();
    // Registered before the opens, so that an exit halfway through them still closes what was
    // opened; CloseOne skips the null handles.
    RegisterExitCallback(CloseArchives);
    OpenDataArchives();
    CheckDataVersion("rez\\DataVersion.txt");
    if (InstallArchive)
        CheckDataVersion("rez\\CDversion.txt");
    LoadOptions();
    // Registered only after the load, so an exit before this point does not overwrite the stored
    // options with values that were never read.
    RegisterExitCallback(SaveOptions);
    if (gStartupHooks.loadNetworkStrings)
        gStartupHooks.loadNetworkStrings();
    LoadAccelerators();
    RegisterExitCallback(FreeAccelerators);
    LoadMenuFonts();
    RegisterExitCallback(FreeFonts);
    InitScreenLayers();
    RegisterExitCallback(FreeScreenLayersAtExit);
    LoadCursors();
    DlgInit();
    DialogTarget = &ScreenBitmap;
    if (gStartupHooks.initContextHelp)
        gStartupHooks.initContextHelp();
    Register(gStartupHooks.freeContextHelp);
    LoadMapData();
    if (gStartupHooks.loadGameTemplates)
        gStartupHooks.loadGameTemplates();
    Register(gStartupHooks.freeGameTemplates);
}

// Passes 0 as the fatal argument, which both callbacks ignore. The fonts, VersionText and the
// options are left as they are.
void ResetStartupForTesting() {
    CloseArchives(0);
    FreeMapData(0);
    ExpansionActive = 0;
    ExpansionInstalled = 0;
    NoSound = 0;
    DirectDrawEmulation = 0;
    ProgramPath[0] = 0;
    ExpansionSearchPath[0] = 0;
    PatchArchivePath[0] = 0;
    gTokenNext = nullptr;
    gTokenLeft = 0;
    gStartupHooks = {};
}
