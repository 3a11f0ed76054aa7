// Assembles the synthetic install from its content areas and writes it out.
#include "tools/Datakit.h"
#include "tools/DatakitLobby.h"
#include "tools/DatakitMapFolder.h"
#include "tools/DatakitService.h"

#include "host/HostFile.h"
#include "host/HostPath.h"
#include "tools/GrvBuilder.h"

#include <algorithm>

namespace tools {

namespace {

// Keeps names unique within one list. A replaced file stays at its first position, so the list's
// order is that of first adding. Names are compared exactly, so a different case or slash makes a
// second entry.
void Put(std::vector<DatakitFile>& files, std::string name, std::vector<uint8_t> bytes) {
    const auto same = [&](const DatakitFile& f) { return f.name == name; };
    const auto it = std::find_if(files.begin(), files.end(), same);
    if (it != files.end()) {
        it->bytes = std::move(bytes);
        return;
    }
    files.push_back({std::move(name), std::move(bytes)});
}

const DatakitFile* FindIn(const std::vector<DatakitFile>& files, const std::string& name) {
    for (const DatakitFile& f : files) {
        if (f.name == name) {
            return &f;
        }
    }
    return nullptr;
}

// Creates every folder on the way to `nativePath`'s parent.
bool CreateParents(const std::string& nativePath) {
    // The search starts at 1 so that the leading slash of an absolute path does not yield an empty
    // parent. Text after the last slash is taken as a file name and not created: "out/kit/a.txt"
    // gives "out" and "out/kit".
    for (size_t slash = nativePath.find('/', 1); slash != std::string::npos;
         slash = nativePath.find('/', slash + 1)) {
        const std::string parent = nativePath.substr(0, slash);
        // Folders that exist are passed over, so writing into a folder again works.
        if (!host::IsFolder(parent) && !host::CreateFolder(parent)) {
            return false;
        }
    }
    return true;
}

} // namespace

void DatakitInstall::AddArchiveFile(std::string name, std::vector<uint8_t> bytes) {
    Put(archive_, std::move(name), std::move(bytes));
}

void DatakitInstall::AddArchiveText(std::string name, const std::string& text) {
    AddArchiveFile(std::move(name), std::vector<uint8_t>(text.begin(), text.end()));
}

void DatakitInstall::AddLooseFile(std::string name, std::vector<uint8_t> bytes) {
    Put(loose_, std::move(name), std::move(bytes));
}

// The pointer leads into the install's own vector, so adding another file may invalidate it. Copy
// the bytes before adding if they are still needed.
const std::vector<uint8_t>* DatakitInstall::Find(const std::string& name) const {
    if (const DatakitFile* f = FindIn(archive_, name)) {
        return &f->bytes;
    }
    if (const DatakitFile* f = FindIn(loose_, name)) {
        return &f->bytes;
    }
    return nullptr;
}

const std::vector<DatakitArea>& DatakitAreas() {
    // Later areas may read what earlier ones added (a dialog needs its font).
    static const std::vector<DatakitArea> kAreas = {
        {"base", DatakitAddBase},
        {"graphics", DatakitAddGraphics},
        {"dialogs", DatakitAddDialogs},
        {"maps", DatakitAddMaps},
        {"units", DatakitAddUnits},
        {"media", DatakitAddMedia},
        {"graphics", DatakitAddGraphics},
        {"objects", DatakitAddObjects},
        {"tileset", DatakitAddTileset},
        {"scripts", DatakitAddScripts},
        {"title", DatakitAddTitle},
        {"program", DatakitAddProgram},
        {"sounds", DatakitAddSounds},
        {"ai scripts", DatakitAddAiScripts},
        {"game types", DatakitAddGameTypes},
        {"console", DatakitAddConsole},
        {"command card", DatakitAddCommandCard},
        {"glue screens", DatakitAddGlueScreens},
        {"in-game dialogs", DatakitAddInGameDialogs},
        {"score screen", DatakitAddScoreScreen},
        {"map folder", DatakitAddMapFolder},
        {"lobby", DatakitAddLobby},
        {"online service", DatakitAddService},
    };
    return kAreas;
}

// Stops at the first area that fails, leaving in `install` what was added up to then.
bool BuildDatakit(DatakitInstall& install, std::string& error) {
    for (const DatakitArea& area : DatakitAreas()) {
        if (!area.add(install, error)) {
            // Puts the area in front of its own message, as in "maps: ...".
            error = std::string(area.name) + ": " + error;
            return false;
        }
    }
    return true;
}

bool WriteDatakitArchive(const DatakitInstall& install, const std::string& path, bool implode,
                         std::string& error) {
    GrvBuilder archive{GrvArchiveOptions{}};
    GrvFileOptions options;
    // One choice for the whole archive: every file gets the same options.
    options.implode = implode;
    for (const DatakitFile& f : install.ArchiveFiles()) {
        archive.AddFile(f.name, f.bytes, options);
    }
    return archive.WriteToFile(path, error);
}

bool WriteDatakit(const std::string& folder, std::string& error) {
    DatakitInstall install;
    if (!BuildDatakit(install, error)) {
        return false;
    }
    std::string root = folder;
    // The closing slash makes CreateParents treat the target folder itself as a parent and create
    // it; without it, the last folder would be taken for a file name.
    if (root.empty() || root.back() != '/') {
        root.push_back('/');
    }
    if (!CreateParents(root)) {
        error = "cannot create " + root;
        return false;
    }
    // Loose files follow only once the archive is written. A later failure leaves the files
    // already written in place.
    if (!WriteDatakitArchive(install, root + "Korvdat.grv", true, error)) {
        return false;
    }
    for (const DatakitFile& f : install.LooseFiles()) {
        const std::string path = root + host::ToSlashes(f.name);
        // A loose name may contain folders of its own, so its parents are created for each file,
        // after the name is turned into a path below `root`.
        if (!CreateParents(path) ||
            !host::ReplaceFileAtomically(path, f.bytes.data(), f.bytes.size(), false, false)) {
            error = "cannot write " + path;
            return false;
        }
    }
    return true;
}

} // namespace tools
