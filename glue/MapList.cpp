// The map list (see the header).
//
// The entries are kept in a vector of owned records in display order. The
// sorted insertion places a new entry before the first one that does not
// sort before it; the entries that were inserted in order stay in order, so
// that place is found by a binary search over them. Only the parent-folder
// entry, which goes to the front without comparing, and appended entries can
// break the order: the search covers the ordered run after the front entry
// and a plain walk is kept for a list that is not in order.
#include "glue/MapList.h"

#include "glue/glues.h"
#include "glue/uiSingle.h"
#include "host/HostAssert.h"
#include "host/HostPath.h"
#include "kavel/core/KReg.h"
#include "kavel/core/KStr.h"
#include "match/CommandStream.h"
#include "match/GameSetupSlots.h"
#include "match/ReplayFile.h"
#include "match/SavedGame.h"
#include "scenario/ScenarioReader.h"
#include "scenario/ScenarioSections.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"
#include "state/Terrain.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

// Stays empty until the first BuildMapList fills it. It is the bare caption; AddMapListFolder puts
// the brackets around it for the entry's display name.
char MapListParentCaption[65] = {};
// While this is empty, only the empty folder name counts as the root (see IsRootFolder).
char MapListRootFolder[kMapListPathChars] = {};

namespace {

namespace fs = std::filesystem;

constexpr const char* kRecentKey = "Korvantis";
constexpr const char* kRecentValue = "Recent Maps";
// Size of a name with its terminator, so a file name may have at most 31 characters before its
// details are refused.
constexpr uint32_t kNameChars = 32;
// When a header read fails, a scenario version of 60 or more is reported as "other version" and a
// lower one as unreadable.
constexpr uint16_t kFirstOtherVersion = 60;
// Far more than the five paths the history keeps.
constexpr uint32_t kRecentReadBytes = 16 * 1024;

// Glue strings of the list and its details.
enum : uint32_t {
    kStrParentCaption = 28,
    kStrPlayers = 30,
    kStrSize = 32,
    kStrComputers = 35,
    kStrHumans = 37,
    // The first of a run: the tileset index is added to it, so tileset 3 takes string 42. Indexes
    // 0 to 7 end at 46, just before the next string used here.
    kStrTileset = 39,
    kStrSavedTitle = 47,
    kStrMapName = 48,
    kStrOtherVersion = 60,
    kStrReading = 61,
    kStrNameTooLong = 62,
    kStrUnreadable = 63,
    kStrSavedNameTooLong = 65,
    kStrSavedUnreadable = 66,
    kStrSavedOtherVersion = 67,
    kStrReplayTitle = 178,
};

// The saved game's name follows its game record in the description record.
constexpr uint32_t kSavedNameOffset = kSaveGameRecordOffset + kGameSettingsBytes;

// Owns the entries in order of creation, while gList orders the same entries for display.
// Reordering touches gList alone, and an entry keeps its address until ClearList.
std::vector<std::unique_ptr<LISTENTRY>> gOwned;
std::vector<LISTENTRY*> gList;

// The bound is taken from the array type, so it cannot disagree with the field. A null source is
// stored as an empty string.
template <size_t N>
void CopyField(char (&to)[N], const char* from) {
    KStrCopy(to, from ? from : "", N);
}

// Never returns null, because callers walk the result character by character or build a
// std::string from it.
const char* Glue(uint32_t n) {
    const char* text = GlueString(n);
    return text ? text : "";
}

// A glue string with its "%d" places filled from `values` in order ("%%"
// gives "%"). The string is data, so it is never handed to a formatter: any
// other "%" stands as it is and missing values leave "%d" out.
template <size_t N>
void FormatNumbers(char (&to)[N], const char* format, std::initializer_list<uint32_t> values) {
    // With "%d x %d", the values {128, 96} give "128 x 96" and {128} alone gives "128 x ". The
    // text grows freely here and is cut to the field only at the end.
    std::string out;
    auto next = values.begin();
    for (const char* p = format; *p; ++p) {
        // Looking at p[1] stays within the string: p[0] is not the terminator, so p[1] is at worst
        // the terminator itself. A "%" at the very end matches neither pair and is copied.
        if (p[0] == '%' && p[1] == 'd') {
            if (next != values.end())
                out += std::to_string(*next++);
            // Steps over the second character of the pair; the loop's own step takes the first.
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            out += '%';
            ++p;
        } else {
            out += *p;
        }
    }
    CopyField(to, out.c_str());
}

bool EqualNoCase(const char* a, const char* b) {
    return KStrCompareNoCaseN(a, b, kMapListPathChars) == 0;
}

// Returns a pointer into `name`, just after its last dot, or null without a dot. "map." gives an
// empty extension, which is not null.
const char* Extension(const char* name) {
    const char* dot = std::strrchr(name, '.');
    return dot ? dot + 1 : nullptr;
}

bool EndsInBackslash(const char* text) {
    const size_t length = std::strlen(text);
    return length > 0 && text[length - 1] == '\\';
}

// folder + "\\" (unless empty or ending in one) + name, bounded.
template <size_t N>
void JoinPath(char (&to)[N], const char* folder, const char* name) {
    // "maps" and "a.kvm" give "maps\a.kvm". An empty folder gives plain "a.kvm", without a leading
    // backslash.
    CopyField(to, folder);
    if (to[0] && !EndsInBackslash(to))
        KStrAppend(to, "\\", N);
    KStrAppend(to, name, N);
}

// Accepts both scenario extensions whatever ExpansionGame says, unlike ListedFileKind. A null
// extension, as Extension returns it, is simply not a scenario.
bool IsScenarioExtension(const char* extension) {
    return extension && (EqualNoCase(extension, "kvx") || EqualNoCase(extension, "kvm"));
}

// The new entry is owned at once but not yet listed; the caller must fill its display name and
// then place it in gList. Growth of gOwned moves the owning pointers, not the entries.
LISTENTRY* NewEntry() {
    gOwned.push_back(std::make_unique<LISTENTRY>());
    return gOwned.back().get();
}

// Strictly less, as std::lower_bound and std::is_sorted require; equal names sort before neither.
bool SortsBefore(const LISTENTRY* a, const LISTENTRY* b) {
    return CompareMapListNames(a->displayName, b->displayName) < 0;
}

// Whether the entries after the front one are in order; kept up to date by
// every change of the list, so that the insertion may search.
bool gRestInOrder = true;

// Checks the whole run again, for changes that can disturb it in more than one place. The size
// test also keeps begin() + 1 valid for an empty list.
bool RestInOrder() {
    return gList.size() < 2 || std::is_sorted(gList.begin() + 1, gList.end(), SortsBefore);
}

// The place of the first entry the new one does not sort after.
size_t SortedPlace(const LISTENTRY* entry) {
    const auto first = gList.begin();
    // The front entry is compared on its own because it lies outside the ordered run. A name equal
    // to it also takes place 0.
    if (first == gList.end() || CompareMapListNames(entry->displayName, (*first)->displayName) <= 0)
        return 0;
    if (gRestInOrder) {
        // Finds the first entry not below the new one, so an equal name is placed before the older
        // entry. With a front entry "a" and the rest "b", "d", a new "c" gets place 2.
        const auto place = std::lower_bound(first + 1, gList.end(), entry, SortsBefore);
        return size_t(place - first);
    }
    // The same rule by a linear walk, since a binary search over an unordered run could end
    // anywhere.
    size_t place = 1;
    while (place < gList.size() && CompareMapListNames(entry->displayName, gList[place]->displayName) > 0)
        ++place;
    return place;
}

void InsertSorted(LISTENTRY* entry) {
    const size_t place = SortedPlace(entry);
    gList.insert(gList.begin() + std::ptrdiff_t(place), entry);
    // The old front entry has just become the first of the run, so the only new neighbours to
    // compare are places 1 and 2. An insertion further in lands where the search put it and keeps
    // the order.
    if (place == 0 && gList.size() > 2)
        gRestInOrder = gRestInOrder && !SortsBefore(gList[2], gList[1]);
}

void Append(LISTENTRY* entry) {
    // Tested before the push, while back() is still the new entry's neighbour. With a single entry
    // back() is the front one, which is not part of the run.
    if (gList.size() >= 2)
        gRestInOrder = gRestInOrder && !SortsBefore(entry, gList.back());
    gList.push_back(entry);
}

void PutFirst(LISTENTRY* entry) {
    gList.insert(gList.begin(), entry);
    // As in InsertSorted, the former front entry now starts the run and is compared with its
    // successor.
    if (gList.size() > 2)
        gRestInOrder = gRestInOrder && !SortsBefore(gList[2], gList[1]);
}

void MoveToEnd(LISTENTRY* entry) {
    const auto it = std::find(gList.begin(), gList.end(), entry);
    // Rotating by one keeps the others in order: moving "a" in a, b, c gives b, c, a. This can
    // also change which entry is in front, hence the full check afterwards.
    if (it != gList.end())
        std::rotate(it, it + 1, gList.end());
    gRestInOrder = RestInOrder();
}

void MoveToFront(LISTENTRY* entry) {
    const auto it = std::find(gList.begin(), gList.end(), entry);
    // Moving "c" in a, b, c gives c, a, b. The entries before it shift back by one and those after
    // it stay.
    if (it != gList.end())
        std::rotate(gList.begin(), it, it + 1);
    gRestInOrder = RestInOrder();
}

// Destroys the entries, so a LISTENTRY pointer kept from before must not be used afterwards.
void ClearList() {
    gList.clear();
    gOwned.clear();
    gRestInOrder = true;
}

// The kind a listed file name gives, or 0 when it is not listed.
uint8_t ListedFileKind(const char* name) {
    // "kvm" is listed in both games, but "kvx" only with ExpansionGame. Saved games appear only
    // with MultiplayerGame, and then only with the one extension of the running game.
    const char* extension = Extension(name);
    if (!extension)
        return 0;
    if ((ExpansionGame && EqualNoCase(extension, "kvx")) || EqualNoCase(extension, "kvm"))
        return kMapKindScenario;
    if (MultiplayerGame && EqualNoCase(extension, ExpansionGame ? "mlx" : "mlt"))
        return kMapKindSavedGame;
    if (EqualNoCase(extension, "rep"))
        return kMapKindReplay;
    return 0;
}

// The native folder of a game folder name: the user folder's, else the
// program folder's.
std::string NativeFolder(const char* folder) {
    // An empty result means there is nothing to list; that also covers a name that resolves to
    // something other than a folder.
    if (!folder[0])
        return host::ProgramDir();
    const std::optional<std::string> found = host::ResolveForRead(folder);
    return found && host::IsFolder(*found) ? *found : std::string();
}

bool IsRootFolder(const char* folder) {
    return !folder[0] || (MapListRootFolder[0] && EqualNoCase(folder, MapListRootFolder));
}

// The folder's entries as the system reports them. Names that begin with
// "." are the hidden files of this system; the parent entry ".." is
// reported first below the top folder, as the listing always had it.
void ListFolder(uint32_t flags, const char* folder) {
    const std::string native = NativeFolder(folder);
    if (native.empty())
        return;
    // Added before the files and folders are read, so it is there even when the directory turns
    // out to be empty or unreadable.
    if ((flags & kMapListFolders) && folder[0])
        AddMapListFolder("..", folder);
    std::error_code ec;
    // The error_code forms are used so that a failing directory does not throw. An error ends the
    // loop and the entries found so far stay listed.
    for (fs::directory_iterator it(native, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.size() >= kMapListPathChars)
            continue;
        // Kept apart from `ec`, so that one item whose type cannot be read does not end the whole
        // listing; it goes on as a file and is judged by its extension.
        std::error_code typeError;
        if (it->is_directory(typeError)) {
            if ((flags & kMapListFolders) && name[0] != '.')
                AddMapListFolder(name.c_str(), folder);
            continue;
        }
        if (name[0] == '.')
            continue;
        // The flag bits 0x70 pass straight into the kind: flags 0x28 with a scenario give 0x20 |
        // 0x04 = 0x24, a sorted scenario. The folders flag 0x08 is masked out, or the file would
        // be marked as a folder.
        if (const uint8_t kind = ListedFileKind(name.c_str()))
            AddMapListEntry(folder, name.c_str(), uint8_t((flags & kMapListKindBits) | kind));
    }
}

uint32_t SelectedClassification(const char* select) {
    if (gList.empty())
        return kMapListEmpty;
    if (select) {
        // The comparison runs over the length of the entry's name, so `select` may go on after it:
        // "Ridge.kvm extra" picks "ridge.kvm".
        for (const LISTENTRY* e : gList)
            if (KStrCompareNoCaseN(e->displayName, select, uint32_t(std::strlen(e->displayName))) == 0)
                return uint32_t(e->classification);
    }
    for (const LISTENTRY* e : gList)
        if (IsScenarioExtension(Extension(e->path)))
            return uint32_t(e->classification);
    return kMapListNoCandidate;
}

// Looks for the address alone and does not read through the pointer, so it comes before any access
// to an entry handed in from outside.
bool IsListed(const LISTENTRY* entry) {
    return entry && std::find(gList.begin(), gList.end(), entry) != gList.end();
}

bool NameTooLong(const LISTENTRY* entry) {
    const size_t name = std::strlen(entry->fileName);
    // A name of 20 characters with a path of 239 gives 20 + 239 + 1 = 260 and passes; a path of
    // 240 is too long.
    return name >= kNameChars || name + std::strlen(entry->path) + 1 > kMapListPathChars;
}

// entry->tileset must be set before this is called.
void TilesetLine(LISTENTRY* entry) {
    CopyField(entry->tilesetLine, Glue(kStrTileset + entry->tileset));
}

// A path of the history holds no control byte.
bool IsRecentPathText(const char* path, uint32_t length) {
    // `length` leaves out the terminator, so one is added to pass the size with it.
    return ValidateNetText(kMapListPathChars, length + 1, false, path, false) != 0;
}

void AddRecentPath(const char* path) {
    // A map whose file is gone drops out here, and so disappears from the stored history at the
    // next save.
    if (!host::ResolveForRead(path))
        return;
    if (LISTENTRY* listed = FindMapListEntryByPath(path)) {
        // Moved rather than added twice. Taking the paths in their stored order and sending each
        // to the end leaves them at the list's tail in that order.
        MoveToEnd(listed);
        listed->kind |= kMapKindRecent;
        return;
    }
    char folder[kMapListPathChars];
    CopyField(folder, path);
    char* slash = std::strrchr(folder, '\\');
    // `name` points into the folder copy just behind the backslash, so ending the folder there
    // leaves it whole: "maps\Duskmoor\a.kvm" splits into "maps\Duskmoor" and "a.kvm". Without a
    // backslash the whole path is the name.
    const char* name = slash ? slash + 1 : path;
    if (slash)
        *slash = 0;
    else
        folder[0] = 0;
    char file[kMapListPathChars];
    CopyField(file, name);
    // Without kMapKindSorted the entry is appended, which keeps the order of the history instead
    // of sorting it by name.
    AddMapListEntry(folder, file, kMapKindRecent | kMapKindScenario);
}

// Both bits are needed: a replay or saved game that was marked recent is not written to the
// history.
bool IsRecentScenario(const LISTENTRY* e) {
    return (e->kind & kMapKindRecent) && (e->kind & kMapKindScenario);
}

} // namespace

// This is the live list, not a copy; adding, moving or clearing entries invalidates iterators into
// it.
const std::vector<LISTENTRY*>& MapListEntries() {
    return gList;
}

int32_t CompareMapListNames(const char* a, const char* b) {
    if (EqualNoCase(a, MapListParentCaption))
        return -1;
    if (EqualNoCase(b, MapListParentCaption))
        return 1;
    // Only the leading bracket is looked at, the one AddMapListFolder puts on folder names. This
    // test precedes the ":" test, so that one orders names within the folders or within the files.
    const bool aFolder = a[0] == '[', bFolder = b[0] == '[';
    if (aFolder != bFolder)
        return aFolder ? -1 : 1;
    // The length test keeps index 2 inside the string.
    const bool aColon = std::strlen(a) > 2 && a[2] == ':';
    const bool bColon = std::strlen(b) > 2 && b[2] == ':';
    if (aColon != bColon)
        return aColon ? 1 : -1;
    return KStrCompareNoCaseN(a, b, kMapListPathChars);
}

uint32_t BuildMapList(MapListClassify classify, uint32_t flags, const char* folder, const char* select) {
    // Returns before anything is cleared, so a null callback leaves the previous list as it was.
    if (!classify)
        return kMapListEmpty;
    // Must precede the filling, because the parent entry's display name is built from the caption.
    if (!MapListParentCaption[0])
        CopyField(MapListParentCaption, Glue(kStrParentCaption));
    ClearList();
    if (flags & kMapListRecent)
        AddRecentMaps();
    else
        ListFolder(flags, folder ? folder : "");
    // Runs once the list is complete, so the callback sees the entries in their final display
    // order. It must not add or remove entries, since gList is being walked.
    for (LISTENTRY* e : gList)
        e->classification = classify(e, e->displayName, e->kind, e->kind);
    return SelectedClassification(select);
}

void FreeMapList() {
    ClearList();
}

LISTENTRY* AddMapListEntry(const char* folder, const char* name, uint8_t kind) {
    KAVEL_ASSERT(folder && name);
    LISTENTRY* entry = NewEntry();
    JoinPath(entry->path, folder, name);
    CopyField(entry->fileName, name);
    CopyField(entry->displayName, name);
    // The names and the kind must be set by now, since the sorted insertion compares display
    // names. Sorting and selecting use displayName, which is shorter than fileName and may hold a
    // cut name.
    entry->kind = kind;
    if (kind & kMapKindSorted)
        InsertSorted(entry);
    else
        Append(entry);
    return entry;
}

LISTENTRY* AddMapListFolder(const char* name, const char* folder) {
    KAVEL_ASSERT(folder && name);
    if (std::strcmp(name, ".") == 0)
        return nullptr;
    // At the root no parent entry is made, which is what keeps the player from climbing above it.
    if (std::strcmp(name, "..") == 0 && IsRootFolder(folder))
        return nullptr;
    LISTENTRY* entry = NewEntry();
    entry->kind = kMapKindFolder;
    if (std::strcmp(name, "..") != 0) {
        JoinPath(entry->path, folder, name);
        // The brackets are more than decoration: CompareMapListNames tells folders from files by
        // them.
        const std::string shown = std::string("[") + name + "]";
        CopyField(entry->displayName, shown.c_str());
        InsertSorted(entry);
        return entry;
    }
    CopyField(entry->path, folder);
    // Cuts the last part of the folder: "maps\Duskmoor" leads to "maps", and "maps" to the empty
    // name, which NativeFolder takes as the program folder.
    if (char* slash = std::strrchr(entry->path, '\\'))
        *slash = 0;
    else
        entry->path[0] = 0;
    const std::string shown = std::string("[") + MapListParentCaption + "]";
    CopyField(entry->displayName, shown.c_str());
    PutFirst(entry);
    return entry;
}

// Compares full paths without case and returns the first match; folder entries take part too.
LISTENTRY* FindMapListEntryByPath(const char* path) {
    if (!path)
        return nullptr;
    for (LISTENTRY* e : gList)
        if (EqualNoCase(e->path, path))
            return e;
    return nullptr;
}

uint32_t ClassifyMapFile(const char* path, MapListClassify classify) {
    if (!path || !classify || !std::strchr(path, '\\'))
        return kMapListBadArgument;
    // A file already in the list keeps the classification it has, and the callback is not called
    // again.
    if (LISTENTRY* listed = FindMapListEntryByPath(path))
        return uint32_t(listed->classification);
    const char* extension = Extension(path);
    uint8_t kind = 0;
    // Single-player saves are recognised here too, although a folder listing shows only
    // multiplayer ones.
    const char* saved = MultiplayerGame ? (ExpansionGame ? "mlx" : "mlt") : (ExpansionGame ? "snx" : "sng");
    if (extension && EqualNoCase(extension, saved))
        kind = kMapKindSavedGame;
    else if (IsScenarioExtension(extension))
        kind = kMapKindScenario;
    else if (extension && EqualNoCase(extension, "rep"))
        kind = kMapKindReplay;
    else
        return kMapListBadArgument;
    char folder[kMapListPathChars];
    CopyField(folder, path);
    char* slash = std::strrchr(folder, '\\');
    *slash = 0;
    // The kind has no sorted bit, so the file goes to the end of the list and stays there until
    // the list is cleared.
    LISTENTRY* entry = AddMapListEntry(folder, slash + 1, kind);
    entry->classification = classify(entry, entry->displayName, kind, kind);
    return uint32_t(entry->classification);
}

uint32_t GetMapEntryInfo(const LISTENTRY* entry, MapEntrySummary* out) {
    if (!out || !IsListed(entry))
        return 0;
    // infoRead says that a read was tried, not that it worked. Before it the counts are given as
    // 255; after a failed one they are what the entry holds, 0 if the read never reached them.
    const bool read = entry->infoRead != 0;
    out->infoRead = entry->infoRead;
    // Drops the recent, sorted and passed bits: 0x34 becomes 0x04, a plain scenario.
    out->kind = entry->kind & kMapKindMask;
    out->computerSlots = read ? entry->computerSlots : 255;
    out->openSlots = read ? entry->openSlots : 255;
    out->maxPlayers = read ? entry->maxPlayers : 255;
    out->isLeague1 = entry->leagueCondition == 1;
    out->isLeague2 = entry->leagueCondition == 2;
    out->isLeague5 = entry->leagueCondition == 5;
    out->isLeague6 = entry->leagueCondition == 6;
    out->gameRecord = entry->gameRecord;
    return 1;
}

namespace {

// The start of every details read: once per entry, unreadable while it runs,
// the placeholder title; false (the read ends) when it ran before or the
// file's name is too long.
bool BeginDetailsRead(LISTENTRY* entry, uint32_t title, uint32_t nameTooLong) {
    KAVEL_ASSERT(entry);
    if (entry->infoRead)
        return false;
    // Set before the outcome is known, so a failed read is not repeated for the life of the entry.
    entry->infoRead = 1;
    // The reader replaces this only when it knows better, so an early return leaves the entry
    // unreadable.
    entry->infoStatus = kMapInfoUnreadable;
    CopyField(entry->title, Glue(title));
    if (NameTooLong(entry)) {
        CopyField(entry->description, Glue(nameTooLong));
        return false;
    }
    return true;
}

// The players, size, computer and human slot lines of a scenario or replay.
void FormatSlotLines(LISTENTRY* entry, uint32_t players) {
    FormatNumbers(entry->playersLine, Glue(kStrPlayers), {players});
    FormatNumbers(entry->sizeLine, Glue(kStrSize), {entry->mapWidth, entry->mapHeight});
    FormatNumbers(entry->computersLine, Glue(kStrComputers), {entry->computerSlots});
    FormatNumbers(entry->humansLine, Glue(kStrHumans), {entry->openSlots});
}

} // namespace

void ReadMapEntryInfo(LISTENTRY* entry) {
    if (!BeginDetailsRead(entry, kStrReading, kStrNameTooLong))
        return;
    ScenarioInfo info;
    if (!ReadScenarioHeader(entry->path, &info, false)) {
        const bool otherVersion = info.version >= kFirstOtherVersion;
        CopyField(entry->description, Glue(otherVersion ? kStrOtherVersion : kStrUnreadable));
        if (otherVersion)
            entry->infoStatus = kMapInfoOtherVersion;
        return;
    }
    entry->playersValue = 1;
    // The counts and the map size come from shared scenario state rather than from `info`, so they
    // have to be taken before another scenario is read.
    entry->maxPlayers = CountMapPlayers();
    entry->computerSlots = CountMapComputerSlots();
    entry->openSlots = CountOpenSlots();
    entry->mapWidth = MapTileWidth;
    entry->mapHeight = MapTileHeight;
    entry->tileset = TilesetIndex;
    const char* title = info.nameId ? GetScenarioString(info.nameId) : "";
    // A scenario with no name, or an empty one, is shown by its file name. BeginDetailsRead has
    // limited that to 31 characters, which fits the title field.
    CopyField(entry->title, title && title[0] ? title : entry->fileName);
    CopyField(entry->description, info.descriptionId ? GetScenarioString(info.descriptionId) : "");
    FormatSlotLines(entry, entry->maxPlayers);
    TilesetLine(entry);
    for (uint32_t slot = 0; slot < 8; ++slot)
        entry->mapComputerSlotFlags[slot] = MapPlayerSlots[slot].type == kSlotLobbyComputer ? 1 : 0;
    entry->leagueCondition = info.leagueCondition;
    // Set last, once the fields and lines are complete.
    entry->infoStatus = kMapInfoReadable;
}

namespace {

// The map's name is the file's text: it fills the glue string's place.
std::string MapNameLine(const std::string& title) {
    std::string line = Glue(kStrMapName);
    // Only the first "%s" is replaced, and the title is not scanned again, so a "%" in a map's
    // name is shown as it is. Without a "%s" the line stays without the name.
    if (const size_t at = line.find("%s"); at != std::string::npos)
        line.replace(at, 2, title);
    return line;
}

} // namespace

SavedGameDetailLines DescribeSavedGame(const SavedGameSummary& summary) {
    SavedGameDetailLines lines;
    lines.mapLine = MapNameLine(summary.mapTitle);
    FormatNumbers(lines.playersLine, Glue(kStrPlayers), {summary.playersInGame});
    FormatNumbers(lines.sizeLine, Glue(kStrSize), {summary.mapWidth, summary.mapHeight});
    return lines;
}

void ReadSavedGameEntryInfo(LISTENTRY* entry) {
    if (!BeginDetailsRead(entry, kStrSavedTitle, kStrSavedNameTooLong))
        return;
    const std::optional<std::string> native = host::ResolveForRead(entry->path);
    std::array<uint8_t, kSaveSettingsBytes> record{};
    // A file that cannot be found takes the same route as a header that cannot be read.
    const uint32_t result = native ? ReadSavedGameHeader(*native, record) : kSaveHeaderFailed;
    if (result != kSaveHeaderRead) {
        CopyField(entry->description,
                  Glue(result == kSaveHeaderOtherVersion ? kStrSavedOtherVersion : kStrSavedUnreadable));
        return;
    }
    const SavedGameSummary summary = SummarizeSavedGame(record);
    entry->playersValue = summary.playersInGame;
    entry->maxPlayers = summary.maxPlayers;
    entry->mapWidth = summary.mapWidth;
    entry->mapHeight = summary.mapHeight;
    // Keeps the index within the eight tileset strings; a stored 11 becomes 3.
    entry->tileset = summary.tileset & 7;
    std::copy_n(record.begin(), entry->savedPrefix.size(), entry->savedPrefix.begin());
    std::copy_n(record.begin() + kSaveGameRecordOffset, kGameSettingsBytes, entry->gameRecord.begin());
    // Copied as raw bytes that need not contain a terminator, so the last byte is forced to zero
    // before the name is used as text below.
    std::memcpy(entry->savedName, record.data() + kSavedNameOffset, sizeof entry->savedName);
    entry->savedName[sizeof entry->savedName - 1] = 0;
    const SavedGameDetailLines lines = DescribeSavedGame(summary);
    CopyField(entry->description, (lines.mapLine + "\n\n" + entry->savedName).c_str());
    CopyField(entry->displayName, entry->fileName);
    CopyField(entry->playersLine, lines.playersLine);
    CopyField(entry->sizeLine, lines.sizeLine);
    TilesetLine(entry);
    entry->infoStatus = kMapInfoReadable;
}

namespace {

// The stored scenario's header, read as the match start reads it in a
// playback: from the replay's data.
bool ReadReplayScenarioHeader(const char* path, ScenarioInfo& info) {
    // The caller's playback flag is put back after the read whether it succeeds or not, so no
    // return may be added in between. The map data is emptied, not restored.
    const bool playback = ScenarioSettings.replayPlayback;
    ScenarioSettings.replayPlayback = true;
    ScenarioSettings.replayMapData = ReplayScenarioData;
    const bool read = ReadScenarioHeader(path, &info, CampaignMission != 0) != 0;
    ScenarioSettings.replayPlayback = playback;
    ScenarioSettings.replayMapData.clear();
    return read;
}

void CopyReplayHeader(LISTENTRY* entry, const ReplayHeader& header) {
    // The header is turned back into its byte layout so that the settings can be cut out as one
    // block, in the form gameRecord holds.
    const auto bytes = SerializeReplayHeader(header);
    std::copy_n(bytes.begin() + kReplayHeaderSettingsOffset, kGameSettingsBytes, entry->gameRecord.begin());
    // Cleared first because the loop adds to them. Here openSlots counts the human players of the
    // replay, which the humans line then shows.
    entry->computerSlots = 0;
    entry->openSlots = 0;
    for (const PlayerSlot& slot : header.slots) {
        entry->computerSlots += slot.type == kSlotComputer ? 1 : 0;
        entry->openSlots += slot.type == kSlotHuman ? 1 : 0;
    }
    entry->mapWidth = header.settings.mapWidth;
    entry->mapHeight = header.settings.mapHeight;
    entry->tileset = header.settings.tileset & 7;
    entry->playersValue = 1;
    entry->maxPlayers = 8;
}

} // namespace

void ReadReplayEntryInfo(LISTENTRY* entry) {
    KAVEL_ASSERT(entry);
    // Stands before BeginDetailsRead because that returns false for a replay read earlier, and the
    // flag must be set then too.
    ReplayPlayback = true;
    if (!BeginDetailsRead(entry, kStrReplayTitle, kStrNameTooLong))
        return;
    uint8_t expansion = 0;
    if (!LoadReplay(entry->path, &expansion)) {
        entry->infoStatus = kMapInfoOtherVersion;
        CopyField(entry->description, Glue(expansion ? kStrOtherVersion : kStrUnreadable));
        return;
    }
    // Done before the stored scenario is checked, so the sizes and slot counts are filled even if
    // that check fails.
    CopyReplayHeader(entry, ReplayHeaderRecord);
    ScenarioInfo info;
    if (!ReadReplayScenarioHeader(entry->path, info)) {
        const bool otherVersion = info.version >= kFirstOtherVersion;
        entry->infoStatus = otherVersion ? kMapInfoOtherVersion : kMapInfoUnreadable;
        CopyField(entry->description, Glue(otherVersion ? kStrOtherVersion : kStrUnreadable));
        return;
    }
    CopyField(entry->description, (MapNameLine(ReplayHeaderRecord.settings.mapTitle) + "\n\n").c_str());
    CopyField(entry->displayName, entry->fileName);
    FormatSlotLines(entry, entry->playersValue);
    TilesetLine(entry);
    entry->infoStatus = kMapInfoReadable;
}

void AddRecentMaps() {
    // A value too large for the buffer is read as missing: the settings
    // store reports its size only for a value of the machine's settings.
    std::vector<char> data(kRecentReadBytes);
    uint32_t read = 0;
    if (!KRegLoadData(kRecentKey, kRecentValue, 0, data.data(), uint32_t(data.size()), &read))
        return;
    uint32_t at = 0;
    // Stops at the empty string that closes the value, at the end of the bytes read or after five
    // paths. For "a", "b" and the closing empty string (5 bytes) `at` goes 0, 2, 4 and ends there.
    for (uint32_t taken = 0; taken < kMapListRecentCount && at < read && data[at]; ++taken) {
        const char* path = data.data() + at;
        const void* end = std::memchr(path, 0, read - at);
        if (!end)
            break; // unterminated: the value ends here
        const uint32_t length = uint32_t(static_cast<const char*>(end) - path);
        // A path refused here is skipped, but it still counts as one of the five.
        if (IsRecentPathText(path, length))
            AddRecentPath(path);
        at += length + 1;
    }
}

uint32_t PackRecentMaps(char* buffer, uint32_t size) {
    KAVEL_ASSERT(buffer && size > 0);
    uint32_t used = 0, written = 0;
    for (const LISTENTRY* e : gList) {
        if (written == kMapListRecentCount || !IsRecentScenario(e))
            continue;
        // Room for the path, its terminator and the closing empty string.
        const uint32_t length = uint32_t(std::strlen(e->path));
        // With 10 bytes free a path of 8 characters just fits: 8 + 1 + 1. The first path that does
        // not fit ends the packing, so a later, shorter one does not take its place.
        if (used + length + 2 > size)
            break;
        std::memcpy(buffer + used, e->path, length + 1);
        used += length + 1;
        ++written;
    }
    // The test above has kept this byte free. With no recent scenario it is the only byte written
    // and the result is 1, which is why `size` must not be 0.
    buffer[used++] = 0;
    return used;
}

void SaveRecentMaps(LISTENTRY* chosen) {
    // Must come before the chosen map is moved: it sends known paths to the end of the list, and
    // would take a chosen map that is already in the history with it.
    AddRecentMaps();
    // A map that is not in the list is not added; the earlier history is then written back without
    // it.
    if (IsListed(chosen)) {
        MoveToFront(chosen);
        chosen->kind |= kMapKindRecent;
    }
    const uint32_t count = uint32_t(std::count_if(gList.begin(), gList.end(), IsRecentScenario));
    // With nothing to write, the stored value is left untouched rather than emptied.
    if (count == 0)
        return;
    // Five full paths and the closing empty string.
    std::vector<char> buffer(std::min(count, kMapListRecentCount) * kMapListPathChars + 1);
    // A path takes at most 259 characters and its terminator, so the paths counted fit: two maps
    // give 2 * 260 + 1 = 521 bytes. Only the bytes used are stored.
    const uint32_t used = PackRecentMaps(buffer.data(), uint32_t(buffer.size()));
    KRegSaveData(kRecentKey, kRecentValue, KREG_MULTI_STRING, buffer.data(), used);
}
