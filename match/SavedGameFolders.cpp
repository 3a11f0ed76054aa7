// Saved-game folders, the load list and the save and load commands (see the
// header).
#include "match/SavedGameFolders.h"

#include "host/HostPath.h"
#include "host/HostThread.h"
#include "kavel/core/KByteStream.h"
#include "match/CommandStream.h"
#include "match/GameLoop.h"
#include "match/MatchEnd.h"
#include "match/MatchStart.h"
#include "match/NetError.h"
#include "match/NetHousekeeping.h"
#include "match/TurnPipeline.h"
#include "scenario/ScenarioReader.h"
#include "shell/init.h"
#include "shell/modeloop.h"
#include "shell/shellutil.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <list>
#include <memory>
#include <system_error>
#include <utility>

namespace {

namespace fs = std::filesystem;

// A longer player name makes SavedGameFolder return an empty path, which the callers take as "no
// folder": nothing is listed, saved or found under it.
constexpr uint32_t kMaxPlayerNameChars = 24;
constexpr uint32_t kMaxSaveNameChars = kSaveNameBytes - 1;
// The starting folder has depth 0 and a folder at depth 8 is still read but not descended from, so
// a search reaches eight levels below its start.
constexpr uint32_t kMaxFolderDepth = 8;
constexpr uint32_t kMsgSaveFailed = 101;
constexpr uint32_t kSaveDisabledOption = 18;
// Both commands carry the name from byte 5 on. The save command holds its 32-bit little-endian
// save id in bytes 1 to 4.
constexpr uint32_t kCommandNameOffset = 5;

// The tick counts only once gSavedBefore is set. Without that flag, a first save made while the
// tick count is still small would be refused as too close to a save at tick 0.
uint32_t gLastSaveTick = 0;
bool gSavedBefore = false;

// A save whose head has been checked, waiting for a match start. The load list, the load command
// and the return to a kept match fill it, a newer one replacing the older, and
// TakePendingSavedGameLoad empties it.
struct PendingLoad {
    std::string path;
    SavedGameHeader header;
};
std::unique_ptr<PendingLoad> gPendingLoad;
// The copy of the match a load command stopped, until the next start took the load.
std::string gKeptMatch;

// Beside the save being loaded, hidden from the lists and searches.
std::string KeptMatchPath(const std::string& loadPath) {
    // The name is fixed, so a later load command from the same folder replaces the copy instead of
    // adding another.
    return (fs::path(loadPath).parent_path() / (std::string(".kept-match") + SaveGameExtension())).string();
}

bool EndsWithoutCase(const std::string& text, const std::string& suffix) {
    // Without this test the subtraction below would wrap for a text shorter than the suffix and
    // index outside it.
    if (text.size() < suffix.size())
        return false;
    for (size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(uint8_t(text[text.size() - suffix.size() + i])) != std::tolower(uint8_t(suffix[i])))
            return false;
    return true;
}

// The native folders a game name may be read from: the user folder's, then
// the program folder's.
std::vector<std::string> NativeFolders(const std::string& gameFolder) {
    // The order decides which file wins: the searches by name and by id stop at the first folder
    // with a match, so the user's file hides one in the program folder.
    std::vector<std::string> out{host::UserDir() + host::ToSlashes(gameFolder)};
    const std::string program = host::ProgramDir() + host::ToSlashes(gameFolder);
    // When both roots are the same folder it is returned once, or the load list would show every
    // save twice.
    if (program != out.front())
        out.push_back(program);
    return out;
}

std::string SearchFolder() {
    // A multiplayer search starts above the save folder and relies on the recursive walk to reach
    // "maps\save\". In single player the result can be empty, which callers must check.
    return MultiplayerGame ? std::string("maps\\") : SavedGameFolder();
}

// Hands each matching file to visit, a folder's own files before its subfolders. False means that
// visit asked to stop, and every level passes it up. A folder that is missing or can't be read
// counts as having no files and gives true.
bool VisitFolder(const fs::path& folder, const std::string& suffix, bool recurse, uint32_t depth,
                 const std::function<bool(const std::string&)>& visit) {
    std::error_code ec;
    std::vector<fs::path> files, folders;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.' || it->is_symlink(ec))
            continue; // hidden entries, and links that could lead in a circle
        if (it->is_directory(ec))
            folders.push_back(it->path());
        else if (it->is_regular_file(ec) && EndsWithoutCase(name, suffix))
            files.push_back(it->path());
    }
    // Directory iteration has no defined order, so sorting makes "the first match" the same file
    // on each run.
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    for (const fs::path& file : files)
        if (!visit(file.string()))
            return false;
    if (!recurse || depth >= kMaxFolderDepth)
        return true;
    for (const fs::path& sub : folders)
        if (!VisitFolder(sub, suffix, recurse, depth + 1, visit))
            return false;
    return true;
}

// Cuts at the first dot; a name without a dot comes back whole.
std::string DisplayName(const std::string& path) {
    std::string name = fs::path(path).filename().string();
    const size_t dot = name.find('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// A read-only save is deleted too: the permission is cleared first.
bool RemoveSaveFile(const std::string& path) {
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ec);
    return fs::remove(path, ec);
}

// On failure the library returns the earliest possible time, so such a file sorts as the oldest
// instead of dropping out of the list.
fs::file_time_type WriteTime(const std::string& path) {
    std::error_code ec;
    return fs::last_write_time(path, ec);
}

} // namespace

// The answer follows the current mode flags at each call, so lists and searches see only saves of
// the running kind: with the expansion in single player, just ".snx" files.
const char* SaveGameExtension() {
    if (ScenarioSettings.expansionGame)
        return MultiplayerGame ? ".mlx" : ".snx";
    return MultiplayerGame ? ".mlt" : ".sng";
}

// A player who chose no name (a melee started straight from the main menu)
// plays as "Player", the name the match gives its slot, and keeps its saved
// games under it.
std::string SavedGameFolder() {
    if (MultiplayerGame)
        return "maps\\save\\";
    const size_t length = strnlen(LocalPlayerName, kLocalPlayerNameSize);
    if (length == 0)
        return std::string("save\\") + kDefaultPlayerName + "\\";
    if (length > kMaxPlayerNameChars || IsInvalidFileName(kLocalPlayerNameSize, LocalPlayerName, false))
        return {};
    return std::string("save\\") + LocalPlayerName + "\\";
}

bool IsAllowedSaveName(const char* name, uint32_t size) {
    // The terminator must lie within the first kSaveNameBytes bytes, which bounds the strlen
    // below. memchr stops at the first zero, so callers may pass kSaveNameBytes for a shorter
    // terminated string.
    if (!name || size == 0 || !std::memchr(name, 0, std::min(size, kSaveNameBytes)))
        return false;
    const size_t length = std::strlen(name);
    return length > 0 && length <= kMaxSaveNameChars && !IsInvalidFileName(kSaveNameBytes, name, false);
}

std::string SavedGamePath(const char* name) {
    const std::string folder = SavedGameFolder();
    if (folder.empty() || !IsAllowedSaveName(name, kSaveNameBytes))
        return {};
    const std::string gameName = folder + name + SaveGameExtension();
    // The name has passed its own check, but folder and extension add length, so the whole path is
    // tested against the path limit as well. Every refusal gives an empty string.
    if (IsInvalidFileName(kPathSize, gameName.c_str(), true))
        return {};
    return host::ResolveForWrite(gameName, true);
}

bool FindFilesRecursive(const std::string& folder, const std::string& suffix, bool recurse,
                        const std::function<bool(const std::string& path)>& visit) {
    return VisitFolder(fs::path(folder), suffix, recurse, 0, visit);
}

// Collects from all folders first and calls back only afterwards, so the order by age spans both
// folders and the callback never runs during a directory walk.
void ListSavedGames(const std::function<void(const ListedSave&)>& callback) {
    const std::string folder = SavedGameFolder();
    if (folder.empty())
        return;
    struct Node {
        ListedSave save;
        fs::file_time_type time;
    };
    std::list<Node> nodes;
    for (const std::string& native : NativeFolders(folder)) {
        FindFilesRecursive(native, SaveGameExtension(), false, [&nodes](const std::string& path) {
            Node node;
            node.save.name = DisplayName(path);
            node.save.path = path;
            // Files that are too long-named, unreadable or of another version are passed over;
            // returning true keeps the walk going, so one bad file doesn't end the list.
            if (fs::path(path).filename().string().size() >= 32 ||
                node.save.name.size() > kMaxSaveNameChars ||
                ReadSavedGameHeader(path, node.save.settings) != kSaveHeaderRead)
                return true;
            node.time = WriteTime(path);
            // Oldest first; a file as old as a listed one goes before it.
            auto at = std::find_if(nodes.begin(), nodes.end(),
                                   [&node](const Node& n) { return !(n.time < node.time); });
            // With times 10 and 20 listed, a new file of time 20 goes before the first entry not
            // older than it, giving 10, new 20, old 20.
            nodes.insert(at, node);
            return true;
        });
    }
    for (const Node& node : nodes)
        callback(node.save);
}

std::string FindSavedGamePathById(uint32_t saveId) {
    const std::string search = SearchFolder();
    if (search.empty())
        return {};
    std::string found;
    for (const std::string& native : NativeFolders(search)) {
        FindFilesRecursive(native, SaveGameExtension(), true, [&](const std::string& path) {
            std::array<uint8_t, kSaveSettingsBytes> settings{};
            if (ReadSavedGameHeader(path, settings) != kSaveHeaderRead ||
                KLoadLE32(settings.data() + 40) != saveId)
                return true;
            found = path;
            return false;
        });
        if (!found.empty())
            break;
    }
    return found;
}

std::string FindSavedGameById(uint32_t saveId) {
    const std::string path = FindSavedGamePathById(saveId);
    return path.empty() ? std::string() : DisplayName(path);
}

// Finds a save by its name without regard to case, subfolders included. The result is empty when
// the name isn't allowed or nothing matches.
std::string FindSavedGame(const std::string& name) {
    const std::string search = SearchFolder();
    if (search.empty() || !IsAllowedSaveName(name.c_str(), kSaveNameBytes))
        return {};
    const std::string wanted = name + SaveGameExtension();
    std::string found;
    for (const std::string& native : NativeFolders(search)) {
        FindFilesRecursive(native, SaveGameExtension(), true, [&](const std::string& path) {
            const std::string file = fs::path(path).filename().string();
            // Equal length turns the suffix test into a comparison of the whole name: "xabc.sng"
            // ends in "abc.sng" but is one character too long.
            if (file.size() != wanted.size() || !EndsWithoutCase(file, wanted))
                return true;
            found = path;
            return false;
        });
        if (!found.empty())
            break;
    }
    return found;
}

bool DeleteSavedGame(const char* name) {
    const std::string path = SavedGamePath(name);
    return !path.empty() && RemoveSaveFile(path);
}

// True only for a file directly inside one of the current save folders, with the current
// extension. It doesn't check that the file exists.
bool IsListedSavePath(const std::string& path) {
    const std::string folder = SavedGameFolder();
    const std::string file = fs::path(path).filename().string();
    if (folder.empty() || file.empty() || file[0] == '.' || !EndsWithoutCase(file, SaveGameExtension()))
        return false;
    std::error_code ec;
    // Both sides are resolved before comparing, so "..", links and different spellings of the same
    // folder can't change the answer.
    const fs::path parent = fs::weakly_canonical(fs::path(path).parent_path(), ec);
    if (ec)
        return false;
    for (const std::string& native : NativeFolders(folder)) {
        std::error_code other;
        if (fs::weakly_canonical(fs::path(native), other) == parent && !other)
            return true;
    }
    return false;
}

bool DeleteListedSavedGame(const std::string& path) {
    return IsListedSavePath(path) && RemoveSaveFile(path);
}

// Only queues the save; the match start loads it later. On failure an already queued load stays as
// it was.
bool LoadListedSavedGame(const std::string& path) {
    auto pending = std::make_unique<PendingLoad>();
    // Preset because IsListedSavePath gives no reason of its own; ReadSavedGameFile puts its
    // reason here when it is the one that fails.
    std::string why = "not a listed saved game";
    if (!IsListedSavePath(path) || !ReadSavedGameFile(path, pending->header, why)) {
        CloseSavedGame();
        ShowNetworkError(__LINE__, why.c_str(), __FILE__, kNetMsgSavedGameUnreadable);
        return false;
    }
    pending->path = path;
    gPendingLoad = std::move(pending);
    return true;
}

void ResetSaveCommandSpacing() {
    gSavedBefore = false;
}

void ExecuteSaveGameCommand(const uint8_t* command, uint32_t length) {
    if (length <= kCommandNameOffset)
        return;
    // Every machine in a multiplayer match may run this command, but only the one with the lowest
    // active player writes the file; the others return without a message.
    if (MultiplayerGame && uint32_t(ActiveNetPlayerId) != LowestActivePlayer())
        return;
    if (ScenarioSettings.gameOptions[kSaveDisabledOption])
        return;
    char name[kSaveNameBytes] = {};
    const uint32_t available = std::min(length - kCommandNameOffset, kSaveNameBytes);
    std::memcpy(name, command + kCommandNameOffset, available);
    // The search covers only the bytes that came with the command. The buffer is zero-filled, so
    // looking further would take the padding for a terminator and accept a cut-off name.
    if (!std::memchr(name, 0, available) || !IsAllowedSaveName(name, available))
        return;
    const std::string path = SavedGamePath(name);
    if (path.empty())
        return;
    // Saving changes no game state, so this machine may refuse a save that
    // follows the last one too closely without leaving the others' step.
    const uint32_t now = host::GetTickCount();
    std::string why;
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives
    // 32. A save refused for spacing never reaches WriteSavedGame, yet shows the same message as a
    // failed write.
    if ((gSavedBefore && now - gLastSaveTick < kSaveCommandSpacingMs) ||
        !WriteSavedGame(path, KLoadLE32(command + 1), why)) {
        if (!FatalNetErrorShown)
            ShowNetworkError(__LINE__, nullptr, __FILE__, kMsgSaveFailed);
        return;
    }
    // Set only after a successful write, so a failed save can be repeated at once.
    gSavedBefore = true;
    gLastSaveTick = now;
}

// Single player only. Every step that can fail comes before MatchRunning is cleared, so on any
// failure the player gets a message and the current match runs on.
void ExecuteLoadGameCommand(const uint8_t* command, uint32_t length) {
    if (MultiplayerGame || length <= kCommandNameOffset)
        return;
    char name[kSaveNameBytes] = {};
    const uint32_t available = std::min(length - kCommandNameOffset, kSaveNameBytes);
    std::memcpy(name, command + kCommandNameOffset, available);
    if (!std::memchr(name, 0, available))
        return;
    const std::string path = FindSavedGame(name);
    auto pending = std::make_unique<PendingLoad>();
    std::string why;
    // The head is read and checked before the running match is stopped.
    if (path.empty() || !ReadSavedGameFile(path, pending->header, why)) {
        CloseSavedGame();
        ShowNetworkError(__LINE__, why.empty() ? nullptr : why.c_str(), __FILE__, kNetMsgSavedGameUnreadable);
        return;
    }
    // The rest of the file is read only by the match start, after this
    // match is gone: a copy of it comes back when that read fails.
    const std::string kept = KeptMatchPath(path);
    std::string keptWhy;
    // The frame count serves as the copy's save id. If the copy can't be written the load is given
    // up, since there would be nothing to return to.
    if (!WriteSavedGame(kept, FrameCount, keptWhy)) {
        CloseSavedGame();
        ShowNetworkError(__LINE__, keptWhy.c_str(), __FILE__, kNetMsgSavedGameUnreadable);
        return;
    }
    gKeptMatch = kept;
    pending->path = path;
    gPendingLoad = std::move(pending);
    MatchRunning = false;
    NextAppMode = kAppModeStartMatch;
}

// Starts the next match and, if that fails after a load command, restarts the match the command
// stopped. True therefore means that some match runs, not that the chosen save was loaded.
bool StartMatchOrKeptMatch() {
    // Emptying gKeptMatch before the start ties the copy to this one attempt; a later start can't
    // fall back to an outdated match.
    const std::string kept = std::exchange(gKeptMatch, std::string());
    const bool started = StartMatch();
    if (started || kept.empty()) {
        if (!kept.empty())
            std::remove(kept.c_str());
        return started;
    }
    // The chosen save failed past its head: the match it replaced goes on.
    EndMatch(kAppModeStartMatch);
    auto pending = std::make_unique<PendingLoad>();
    std::string why;
    // The copy goes through the same check and the same pending slot as a chosen save. If it fails
    // too, there is no further fallback and the result is false.
    bool restarted = ReadSavedGameFile(kept, pending->header, why);
    if (restarted) {
        pending->path = kept;
        gPendingLoad = std::move(pending);
        restarted = StartMatch();
    }
    // Removed whether or not the restart worked, because gKeptMatch no longer names it and nothing
    // else here would delete it.
    std::remove(kept.c_str());
    return restarted;
}

bool TakePendingSavedGameLoad() {
    if (!gPendingLoad)
        return false;
    OpenSavedGameForStart(gPendingLoad->path, gPendingLoad->header);
    SinglePlayerStartPending = true;
    // Released last, because the call above reads the path and header out of it. Each queued load
    // is thus handed over once.
    gPendingLoad.reset();
    return true;
}

// Until this has run, the two commands don't reach the functions above through the command table.
void InstallSavedGameCommands() {
    SetCommandExecutor(kCmdSaveGame, ExecuteSaveGameCommand);
    SetCommandExecutor(kCmdLoadGame, ExecuteLoadGameCommand);
}
