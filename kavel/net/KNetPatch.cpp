// Patch application: the online service's downloaded update archives, each
// with a command list "Prepatch.lst" of lines "delete <file>", "extract
// <file>" and "execute <program>". Every archive must verify before any file
// changes; list paths stay inside the program folder; the changes are staged
// and then made together. Programs named by the lists, and the updater, are
// not started: downloaded code is never run unchecked, so the caller is told
// that an update is needed instead.
#include "host/HostFile.h"
#include "host/HostPath.h"
#include "host/HostThread.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KFile.h"
#include "kavel/core/KReg.h"
#include "kavel/core/KStr.h"
#include "kavel/net/KNetGame.h"
#include "kavel/net/KNetInternal.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr uint32_t kPatchValueSize = 1024;
constexpr uint32_t kLineMax = 255;
constexpr uint32_t kArgumentMax = 259;

struct StagedChange {
    std::string target; // native path inside the program folder
    bool remove = false;
    std::vector<uint8_t> contents;
};

// The patch archive paths of the settings; nullopt when the value is absent.
std::optional<std::vector<std::string>> PatchPaths(bool& failed) {
    char value[kPatchValueSize] = {};
    uint32_t read = 0;
    if (!KRegLoadData("Patch", "Patches", KREG_GATHERHALL | KREG_MULTI_STRING, value, kPatchValueSize - 2,
                      &read)) {
        failed = KErrGetLastError() != host::kErrFileNotFound;
        return std::nullopt;
    }
    std::vector<std::string> paths;
    for (size_t at = 0; at < read && value[at];) {
        const std::string path(value + at);
        paths.push_back(path);
        at += path.size() + 1;
    }
    return paths;
}

// The native path for a list's file name below the program folder, or
// nullopt for a name that is rooted, uses "." or "..", or names a folder
// that does not exist. Letter case is matched against what exists.
std::optional<std::string> TargetPath(std::string_view name) {
    if (name.empty() || host::IsRootedGameName(name))
        return std::nullopt;
    const std::string relative = host::ToSlashes(name);
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= relative.size()) {
        const size_t end = std::min(relative.find('/', start), relative.size());
        const std::string part = relative.substr(start, end - start);
        if (part.empty() || part == "." || part == ".." || part.find(':') != std::string::npos)
            return std::nullopt;
        parts.push_back(part);
        start = end + 1;
    }
    const std::string& base = host::ProgramDir();
    if (std::optional<std::string> existing = host::FindBelow(base, relative))
        return host::IsFolder(*existing) ? std::nullopt : existing;
    std::string folder = base;
    if (parts.size() > 1) {
        const size_t cut = relative.rfind('/');
        std::optional<std::string> found = host::FindBelow(base, relative.substr(0, cut));
        if (!found || !host::IsFolder(*found))
            return std::nullopt;
        folder = *found + "/";
    }
    return folder + parts.back();
}

bool SameWord(std::string_view a, const char* b) {
    return a.size() == KStrLen(b) && KStrCompareNoCaseN(std::string(a).c_str(), b, uint32_t(a.size())) == 0;
}

// Splits the list into lines: CR, LF and NUL end a line, runs of them are
// skipped, and a line longer than 255 characters continues as the next.
std::vector<std::string> ListLines(const char* text, uint32_t size) {
    std::vector<std::string> lines;
    std::string line;
    for (uint32_t i = 0; i <= size; ++i) {
        const char c = i < size ? text[i] : '\0';
        if (c == '\r' || c == '\n' || c == '\0' || line.size() == kLineMax) {
            if (!line.empty())
                lines.push_back(line);
            line.clear();
            if (c == '\r' || c == '\n' || c == '\0')
                continue;
        }
        line.push_back(c);
    }
    return lines;
}

void StageLine(HKARCHIVE archive, const std::string& line, std::vector<StagedChange>& staged) {
    const size_t blank = line.find(' ');
    if (blank == std::string::npos)
        return;
    const std::string_view word(line.data(), blank);
    size_t at = blank + 1;
    while (at < line.size() && line[at] == ' ')
        ++at;
    const std::string argument = line.substr(at, kArgumentMax);
    const bool remove = SameWord(word, "delete");
    if (!remove && !SameWord(word, "extract"))
        return; // "execute" and anything else: nothing is started or changed
    const std::optional<std::string> target = TargetPath(argument);
    if (!target)
        return;
    StagedChange change{*target, remove, {}};
    if (!remove) {
        void* data = nullptr;
        uint32_t size = 0;
        if (!KFileLoadFileEx(archive, argument.c_str(), &data, &size, 0, 0, nullptr))
            return;
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        change.contents.assign(bytes, bytes + size);
        KFileUnloadFile(data);
    }
    staged.push_back(std::move(change));
}

// Opens, verifies and reads one archive's list into the staged changes.
bool StageArchive(const std::string& path, std::vector<StagedChange>& staged) {
    HKARCHIVE archive = nullptr;
    if (!KFileOpenArchive(path.c_str(), 0, 0, &archive))
        return false;
    uint32_t result = 0;
    KFileAuthenticateArchive(archive, &result);
    if (result != KFILE_AUTH_VERIFIED) {
        KFileCloseArchive(archive);
        return false;
    }
    void* list = nullptr;
    uint32_t size = 0;
    if (KFileLoadFileEx(archive, "Prepatch.lst", &list, &size, 1, 0, nullptr)) {
        for (const std::string& line : ListLines(static_cast<const char*>(list), size))
            StageLine(archive, line, staged);
        KFileUnloadFile(list);
    }
    KFileCloseArchive(archive);
    return true;
}

void Commit(const std::vector<StagedChange>& staged) {
    for (const StagedChange& change : staged) {
        // Failures of single lines are not reported, as before.
        if (change.remove)
            host::DeleteFileAt(change.target);
        else
            host::WriteWholeFile(change.target, change.contents.data(), change.contents.size());
    }
}

} // namespace

uint32_t KNetApplyPatch(int32_t* status) {
    if (!status) {
        KErrSetLastError(KERR_INVALID_PARAMETER);
        return 0;
    }
    host::LockGuard guard(KNetLock());
    bool failed = false;
    const std::optional<std::vector<std::string>> paths = PatchPaths(failed);
    if (!paths) {
        *status = failed ? KNET_PATCH_FAILED : KNET_PATCH_NOTHING;
        return 0;
    }
    std::vector<StagedChange> staged;
    for (const std::string& path : *paths) {
        if (!StageArchive(path, staged)) {
            *status = KNET_PATCH_FAILED;
            return 0;
        }
    }
    Commit(staged);
    *status = KNET_PATCH_UPDATE_NEEDED;
    return 1;
}
