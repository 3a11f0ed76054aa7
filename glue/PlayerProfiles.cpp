// Player profiles read and written field by field through the bounded byte
// reader and writer, each file one compressed block.
#include "glue/PlayerProfiles.h"

#include "host/HostPath.h"
#include "kavel/core/KByteStream.h"
#include "kavel/core/KStr.h"
#include "match/NetError.h"
#include "match/SavedGameFolders.h"
#include "shell/modeloop.h"
#include "shell/shellutil.h"
#include "state/CompressedBlock.h"
#include "state/MatchShared.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <vector>

namespace {

// Turns player profiles into 112-byte records and back, and finds, creates, lists and deletes the
// files that hold them. ProfileGamePath builds a file's path and answers a name it turns down with
// an empty string; the host functions then map that path for reading or writing. Loading falls
// back to fresh defaults when nothing valid is found, while creating saves such defaults. The
// extension follows MultiplayerGame at each call, so changing that flag between a load and a save
// changes the file addressed.
constexpr const char* kProfileFolder = "characters\\";
uint32_t gFixedClock = 0;

const char* ProfileExtension() {
    return MultiplayerGame ? ".mpc" : ".spc";
}

void FreshProfile(PlayerProfile& profile, const char* name) {
    // The whole record is reset first, so progress from an earlier profile can't carry over.
    profile = PlayerProfile{};
    KStrCopy(profile.name, name ? name : "", kProfileNameBytes);
    profile.created = gFixedClock ? gFixedClock : uint32_t(std::time(nullptr));
    profile.magic = kProfileMagic;
    profile.multiplayer = MultiplayerGame ? 1 : 0;
}

bool NameAllowed(const char* name) {
    // The search for the terminator is bounded to 25 bytes and precedes the other tests, so a
    // passing name has 1 to 24 characters and may be handled as a C string afterwards.
    return name && std::memchr(name, 0, kProfileNameBytes) && name[0] &&
           !IsInvalidFileName(kProfileNameBytes, name, false);
}

// Reads one block of `size` record bytes from the file's start.
bool ReadRecord(FILE* file, uint32_t size, PlayerProfile& out) {
    uint8_t bytes[kProfileRecordBytes] = {};
    if (std::fseek(file, 0, SEEK_SET) != 0 || !ReadCompressedBlock(bytes, size, file))
        return false;
    // The full zeroed buffer is decoded whatever `size` was read, so after a 52-byte record the
    // fields beyond it come out as 0 instead of failing as short.
    return DecodeProfile(bytes, kProfileRecordBytes, out);
}

} // namespace

// The fields up to the name's padding take 4 + 1 + 3 + 4 + 25 + 3 = 40 bytes. The base game's
// progress ends at 52, exactly the older record's size, the expansion's at 64, and the last Fill
// zeroes the other 48. A change of order or padding here must be mirrored in DecodeProfile.
void EncodeProfile(const PlayerProfile& profile, uint8_t (&out)[kProfileRecordBytes]) {
    KByteWriter w(out, sizeof out);
    w.WriteU32(profile.magic);
    w.WriteU8(profile.multiplayer);
    w.Fill(0, 3);
    w.WriteU32(profile.created);
    w.WriteBytes(profile.name, kProfileNameBytes);
    w.Fill(0, 3);
    for (const uint32_t p : profile.progress)
        w.WriteU32(p);
    for (const uint32_t p : profile.expansionProgress)
        w.WriteU32(p);
    w.Fill(0, w.Remaining());
}

bool DecodeProfile(const uint8_t* bytes, uint32_t size, PlayerProfile& out) {
    KByteReader r(bytes, size);
    out = PlayerProfile{};
    bool ok = r.ReadU32(out.magic) && r.ReadU8(out.multiplayer) && r.Skip(3) && r.ReadU32(out.created) &&
              r.ReadBytes(out.name, kProfileNameBytes) && r.Skip(3);
    for (uint32_t& p : out.progress)
        ok = ok && r.ReadU32(p);
    for (uint32_t& p : out.expansionProgress)
        ok = ok && r.ReadU32(p);
    // A stored name is shown and compared only up to its 25th byte.
    out.name[kProfileNameBytes - 1] = 0;
    return ok;
}

std::string ProfileGamePath(const char* name) {
    if (!NameAllowed(name))
        return {};
    return std::string(kProfileFolder) + name + ProfileExtension();
}

uint32_t LoadPlayerProfile(PlayerProfile& profile, const char* name) {
    const std::string gamePath = ProfileGamePath(name);
    const std::optional<std::string> path = gamePath.empty() ? std::nullopt : host::ResolveForRead(gamePath);
    FILE* file = path ? std::fopen(path->c_str(), "rb") : nullptr;
    if (!file) {
        FreshProfile(profile, name);
        return 0;
    }
    // Read into a local record, so the caller's profile isn't touched until both the block and the
    // magic have passed.
    PlayerProfile read;
    bool ok = ReadRecord(file, kProfileRecordBytes, read);
    if (!ok) {
        // The older record: its expansion progress and the reserved bytes stay 0.
        ok = ReadRecord(file, kProfileOldRecordBytes, read);
        if (ok)
            read.expansionProgress = {};
    }
    std::fclose(file);
    if (!ok || read.magic != kProfileMagic) {
        FreshProfile(profile, name);
        return 0;
    }
    profile = read;
    // The file's name wins over a stored one that differs (in case or at all).
    if (std::strcmp(profile.name, name) != 0)
        KStrCopy(profile.name, name, kProfileNameBytes);
    return 1;
}

uint32_t SaveProfile(const PlayerProfile& profile) {
    const std::string gamePath = ProfileGamePath(profile.name);
    if (gamePath.empty())
        return 0;
    const std::string path = host::ResolveForWrite(gamePath, true);
    if (path.empty())
        return 0;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    uint8_t bytes[kProfileRecordBytes];
    EncodeProfile(profile, bytes);
    const uint32_t written = WriteCompressedBlock(bytes, sizeof bytes, file);
    // fclose can still fail while flushing buffered data, so the save counts only when it succeeds
    // too.
    const bool closed = std::fclose(file) == 0;
    return closed ? written : 0;
}

uint32_t CreateProfile(PlayerProfile& profile, const char* name) {
    if (!NameAllowed(name))
        return 0;
    FreshProfile(profile, name);
    return SaveProfile(profile);
}

void EnumerateProfiles(const std::function<void(const PlayerProfile&)>& visit) {
    const std::string extension = ProfileExtension();
    std::set<std::string> seen;
    std::vector<std::string> folders{host::UserDir() + host::ToSlashes(kProfileFolder)};
    if (host::ProgramDir() + host::ToSlashes(kProfileFolder) != folders.front())
        folders.push_back(host::ProgramDir() + host::ToSlashes(kProfileFolder));
    for (const std::string& folder : folders) {
        FindFilesRecursive(folder, extension, false, [&](const std::string& path) {
            const size_t slash = path.find_last_of('/');
            std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
            name = name.substr(0, name.find_last_of('.'));
            // A name of 25 characters or more leaves no room for the terminator. One found in both
            // folders is handled once; the load below goes by name, not by this path, so
            // host::ResolveForRead decides which copy is read.
            if (name.size() >= kProfileNameBytes || !seen.insert(name).second)
                return true;
            PlayerProfile profile;
            if (LoadPlayerProfile(profile, name.c_str()))
                visit(profile);
            return true;
        });
    }
}

bool DeleteProfileFile(const char* name) {
    const std::string gamePath = ProfileGamePath(name);
    if (gamePath.empty())
        return false;
    const std::optional<std::string> path = host::ResolveForRead(gamePath);
    // No file found counts as deleted; a name turned down or a failed deletion gives false.
    return !path || host::DeleteFileAt(*path);
}

bool LocalNameIsDefault() {
    constexpr uint32_t kDefaultName = 72;
    const char* fallback = GetNetworkString(kDefaultName);
    const char* name = fallback ? fallback : "";
    // Equal lengths are required because the comparison covers only the local name's length:
    // "Play" would otherwise match a default of "Player".
    return KStrLen(name) == KStrLen(LocalPlayerName) &&
           KStrCompareNoCaseN(name, LocalPlayerName, KStrLen(LocalPlayerName)) == 0;
}

void SetProfileClockForTesting(uint32_t seconds) {
    gFixedClock = seconds;
}
