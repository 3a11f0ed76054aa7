// Program and user folders, and case-insensitive lookup of game names.
#include "host/HostPath.h"
#include "host/HostError.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <mutex>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace host {
namespace {

// Works out the program, user data and settings folders from the environment and the running
// executable, and turns game names into native paths below them. The folders sit in one shared
// record behind a lock, filled by the first getter call and kept until ResetFolders empties it. A
// read walks the name component by component, matching letter case loosely, through the user
// folder and then the program folder. A write walks the user folder alone and keeps the given
// spelling for what does not exist yet. When a component is not found on a read, the reason is
// left in the OS error.
struct Folders {
    std::string program;
    std::string programPath;
    std::string user;
    std::string config;
    std::string problem; // why the folders cannot be used; empty when they can
    bool ready = false;
};

std::mutex gFolderLock;
Folders gFolders;

// Adds the slash only when it is missing, so applying it twice changes nothing. An empty path
// becomes "/", the root.
std::string WithSlash(std::string path) {
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    return path;
}

// A variable that is set but empty counts as unset, so "/korvantis" is not put directly below the
// root by mistake.
std::string EnvOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return (value && *value) ? std::string(value) : fallback;
}

std::string ReadExePath() {
    std::vector<char> buffer(4096);
    // readlink writes no terminating zero, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0)
        return "./korvantis";
    return std::string(buffer.data(), size_t(n));
}

std::string CurrentFolder() {
    std::vector<char> buffer(4096);
    return getcwd(buffer.data(), buffer.size()) ? std::string(buffer.data()) : std::string();
}

// The folder as an absolute path: the file layer takes a name that does not
// start with '/' as one of the game's own, so "inst", "./inst" or "." would
// never be found. An existing folder is given without "." and "..".
std::string AbsoluteFolder(const std::string& given) {
    // With a null buffer realpath allocates the result, which is copied before it is freed here.
    // It fails for a folder that does not exist; the lines below still make such a name absolute,
    // so "inst" given in /tmp becomes "/tmp/inst/".
    if (char* resolved = realpath(given.c_str(), nullptr)) {
        std::string path(resolved);
        std::free(resolved);
        return WithSlash(path);
    }
    if (given[0] == '/')
        return WithSlash(given);
    return WithSlash(WithSlash(CurrentFolder()) + given);
}

// Returns a reference to the shared record itself, so strings obtained through the getters change
// when ResetFolders runs.
const Folders& GetFolders() {
    std::lock_guard<std::mutex> guard(gFolderLock);
    if (gFolders.ready)
        return gFolders;
    gFolders.programPath = ReadExePath();
    const char* homeOverride = std::getenv("KORVANTIS_HOME");
    if (homeOverride && *homeOverride) {
        gFolders.program = AbsoluteFolder(homeOverride);
        struct stat st;
        // The resolved path is added in brackets only when it differs from what was given apart
        // from the final slash: "inst" in /tmp is reported as "inst (/tmp/inst/)".
        if (stat(gFolders.program.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            gFolders.problem =
                "The folder KORVANTIS_HOME names does not exist: " + std::string(homeOverride) +
                (gFolders.program == WithSlash(homeOverride) ? "" : " (" + gFolders.program + ")");
        // With the override all folders are one, which ResolveForRead notices and then skips its
        // second search.
        gFolders.user = gFolders.program;
        gFolders.config = gFolders.program;
    } else {
        const std::string exe = gFolders.programPath;
        // Keeps everything up to and including the last slash: "/opt/k/korvantis" gives "/opt/k/",
        // and the fallback "./korvantis" gives "./".
        gFolders.program = WithSlash(exe.substr(0, exe.find_last_of('/') + 1));
        const std::string home = EnvOr("HOME", "/tmp");
        gFolders.user = WithSlash(EnvOr("XDG_DATA_HOME", home + "/.local/share") + "/korvantis");
        gFolders.config = WithSlash(EnvOr("XDG_CONFIG_HOME", home + "/.config") + "/korvantis");
    }
    gFolders.ready = true;
    return gFolders;
}

// Both separators split, and empty parts are dropped, so "\\maps//a\\" gives "maps" and "a".
std::vector<std::string> SplitComponents(std::string_view relative) {
    std::vector<std::string> parts;
    std::string current;
    for (const char c : relative) {
        if (c == '\\' || c == '/') {
            if (!current.empty())
                parts.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before the next
            // component is collected.
            current.clear();
            continue;
        }
        current.push_back(c);
    }
    if (!current.empty())
        parts.push_back(std::move(current));
    return parts;
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Finds `component` in `folder` (ending in '/'): the exact name first, then any
// name equal to it ignoring ASCII case, the first in sorted order so the choice
// does not depend on directory order.
std::optional<std::string> FindComponent(const std::string& folder, const std::string& component) {
    if (Exists(folder + component))
        return component;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return std::nullopt;
    std::optional<std::string> best;
    while (const dirent* entry = readdir(dir)) {
        if (strcasecmp(entry->d_name, component.c_str()) != 0)
            continue;
        // Byte order decides between spellings: asked for "map.dat" with "MAP.dat" and "Map.dat"
        // present, "MAP.dat" wins because 'A' sorts before 'a'.
        if (!best || std::string(entry->d_name) < *best)
            best = std::string(entry->d_name);
    }
    closedir(dir);
    return best;
}

bool IsDotComponent(const std::string& part) {
    return part == "." || part == "..";
}

} // namespace

const std::string& ProgramDir() {
    return GetFolders().program;
}
const std::string& ProgramPath() {
    return GetFolders().programPath;
}
const std::string& UserDir() {
    return GetFolders().user;
}
const std::string& ConfigDir() {
    return GetFolders().config;
}
const std::string& FolderProblem() {
    return GetFolders().problem;
}

void ResetFolders() {
    std::lock_guard<std::mutex> guard(gFolderLock);
    gFolders = Folders{};
}

bool IsRootedGameName(std::string_view name) {
    if (name.empty())
        return false;
    if (name[0] == '\\' || name[0] == '/')
        return true;
    // Any character before the colon counts, so "C:maps" is rooted as well as "C:\\maps".
    return name.size() >= 2 && name[1] == ':';
}

std::string ToSlashes(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

std::optional<std::string> FindBelow(const std::string& base, std::string_view relative) {
    std::string path = WithSlash(base);
    const std::vector<std::string> parts = SplitComponents(relative);
    // A name without components, such as "" or "\\", finds nothing and sets no OS error.
    if (parts.empty())
        return std::nullopt;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (IsDotComponent(parts[i])) {
            SetOsError(kErrInvalidParameter);
            return std::nullopt;
        }
        const std::optional<std::string> found = FindComponent(path, parts[i]);
        if (!found) {
            // Only a missing last component is a missing file. For "maps\\a.map", a missing
            // "a.map" gives kErrFileNotFound and a missing "maps" gives kErrPathNotFound.
            SetOsError(i + 1 == parts.size() ? kErrFileNotFound : kErrPathNotFound);
            return std::nullopt;
        }
        path += *found;
        if (i + 1 < parts.size())
            path.push_back('/');
    }
    return path;
}

std::optional<std::string> ResolveForRead(std::string_view name) {
    if (!name.empty() && name[0] == '/') {
        const std::string native(name);
        if (Exists(native))
            return native;
        SetOsErrorFromErrno();
        return std::nullopt;
    }
    if (auto found = FindBelow(UserDir(), name))
        return found;
    // The error set by the first search stands when there is no second folder to try.
    if (UserDir() == ProgramDir())
        return std::nullopt;
    return FindBelow(ProgramDir(), name);
}

std::string ResolveForWrite(std::string_view name, bool createParents) {
    if (!name.empty() && name[0] == '/')
        return std::string(name);
    const std::vector<std::string> parts = SplitComponents(name);
    std::string path = UserDir();
    // A home folder that does not exist is a typo: nothing is made below it.
    createParents = createParents && FolderProblem().empty();
    if (createParents)
        CreateFolder(path);
    for (size_t i = 0; i < parts.size(); ++i) {
        // A "." or ".." becomes "_", so the path cannot climb out of the user folder: "..\\a" ends
        // in "_/a". The reference keeps the temporary string alive for this pass.
        const std::string& part = IsDotComponent(parts[i]) ? std::string("_") : parts[i];
        // Once a folder is missing, nothing is found below it either, and the remaining components
        // keep their given spelling.
        const std::optional<std::string> found = FindComponent(path, part);
        path += found ? *found : part;
        if (i + 1 < parts.size()) {
            if (createParents)
                CreateFolder(path);
            path.push_back('/');
        }
    }
    return path;
}

// Tries the folder itself first and makes its parents only when mkdir reports ENOENT, recursing
// upwards one component at a time. New folders are open to their owner alone.
bool CreateFolder(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    if (mkdir(trimmed.c_str(), 0700) == 0)
        return true;
    // EEXIST is also reported when a plain file has the name, hence the second test.
    if (errno == EEXIST && IsFolder(trimmed))
        return true;
    if (errno == ENOENT) {
        const size_t slash = trimmed.find_last_of('/');
        // Stopping at a slash in position 0 ends the recursion below the root. The IsFolder test
        // accepts a folder that something else made between the two mkdir calls.
        if (slash != std::string::npos && slash > 0 && CreateFolder(trimmed.substr(0, slash)))
            return mkdir(trimmed.c_str(), 0700) == 0 || IsFolder(trimmed);
    }
    SetOsErrorFromErrno();
    return false;
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DeleteFileAt(const std::string& path) {
    if (unlink(path.c_str()) == 0)
        return true;
    SetOsErrorFromErrno();
    return false;
}

} // namespace host
