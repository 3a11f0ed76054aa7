// The browse dialog over host controls. The list box holds only texts: the
// dialog keeps the entry of every row beside it. Before a folder is entered
// or a file handed back, its game path is resolved on the file system and
// must stay inside the maps folder, so that a link in a map folder cannot
// lead the list elsewhere.
#include "glue/ServiceMapBrowser.h"

#include "glue/MapEntrySelection.h"
#include "glue/MapList.h"
#include "glue/ServiceCanvas.h"
#include "glue/ServiceGameCreation.h"
#include "glue/ServiceMessageBoxes.h"
#include "glue/ServicePictures.h"
#include "glue/glues.h"
#include "host/HostControls.h"
#include "host/HostPath.h"
#include "kavel/graphics/KDlg.h"
#include "match/ReplayFile.h"
#include "objects/SoundHooks.h"
#include "scenario/GameTemplates.h"
#include "state/MatchShared.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kClickSound = 167;
constexpr uint32_t kBrowseFlags = uint32_t(kMapListFolders) | uint32_t(kMapKindSorted);

// Ties an info line number to a dialog control. A control may serve two lines: 1013 stands for
// both 3 and 6, so the text written last is the one it shows.
struct DisplaySlot {
    uint32_t line;
    uint32_t control;
};
constexpr DisplaySlot kDisplaySlots[] = {
    {2, kBrowseTypeName},
    {0, 1015},
    {1, 1011},
    {3, 1013},
    {7, 1014},
    {6, 1013},
    {4, 1017},
    {5, 1030},
    {9, 1068},
};

// A row icon; empty when its picture is missing (the row's text then starts
// at the left edge).
struct ServiceIcon {
    // One byte per pixel, in rows of size.cx bytes.
    std::vector<uint8_t> pixels;
    SIZE size{0, 0};
};

// The state of one run of the dialog. OnInit resets it before use and kWmDestroy resets it again,
// so nothing here lasts from one visit to the next.
struct Browser {
    host::WindowHandle window = 0;
    // Row n of the list box belongs to rows[n]. The two are filled and emptied together, and a
    // change to one without the other would make a click act on the wrong entry.
    std::vector<LISTENTRY*> rows;
    // The name to select when the list is filled: gChosen at opening, empty once a folder has been
    // entered.
    std::string select;
    ServiceDialogArt art;
    ServiceIcon folderIcon, fileIcon;
};
Browser gBrowser;
bool gOpen = false;
std::string gChosen; // the display name chosen last, selected at the next visit

// Works only after OnInit has stored the dialog's window.
host::WindowHandle Item(uint32_t id) {
    return host::GetDlgItem(gBrowser.window, id);
}

// The control is repainted with its background erased, so that a shorter text leaves nothing of
// the longer one before it.
void SetText(uint32_t id, const std::string& text) {
    host::SetWindowTitle(Item(id), text);
    host::InvalidateRect(Item(id), nullptr, true);
}

// Silent when no sound hook is installed.
void PlayClick() {
    if (const auto play = SoundHooksInUse().playInterfaceSound)
        play(kClickSound);
}

// Goes through the whole table instead of stopping at the first match. A line without a slot, such
// as 8, is ignored, and a null text empties the control.
void SetInfoLine(uint32_t line, _CTRL*, const char* text) {
    for (const DisplaySlot& slot : kDisplaySlots)
        if (slot.line == line)
            SetText(slot.control, text ? text : "");
}

void ShowInfoLine(uint32_t line, _CTRL*, uint32_t visible) {
    for (const DisplaySlot& slot : kDisplaySlots)
        if (slot.line == line)
            host::ShowWindow(Item(slot.control), visible != 0);
}

// The callback that BuildMapList runs for a row. It returns the row's index, which matches the
// list box only as long as the box appends texts at its end; a sorting list box would break the
// pairing.
int32_t AddBrowseRow(LISTENTRY* entry, const char* name, uint32_t, uint32_t) {
    gBrowser.rows.push_back(entry);
    host::SendMessage(Item(kBrowseList), host::kLbAddString, 0, reinterpret_cast<intptr_t>(name ? name : ""));
    return int32_t(gBrowser.rows.size() - 1);
}

LISTENTRY* SelectedEntry() {
    const intptr_t row = host::SendMessage(Item(kBrowseList), host::kLbGetCurSel, 0, 0);
    // Without a selection the list box answers with a negative number, so the sign is tested
    // before the cast to size_t.
    return row >= 0 && size_t(row) < gBrowser.rows.size() ? gBrowser.rows[size_t(row)] : nullptr;
}

void OnSelectionChange() {
    if (LISTENTRY* entry = SelectedEntry())
        SelectMapEntry(entry);
}

void ShowFolderPath(const std::string& folder) {
    SetText(kBrowseFolderName, FolderPathTail(folder));
}

// Refills the list from ServiceMapFolder. The box is disabled meanwhile, and its texts and rows
// are emptied together before the callback adds new ones. Entry pointers and row numbers taken
// before this call must not be used after it.
void FillBrowseList() {
    const host::WindowHandle list = Item(kBrowseList);
    host::EnableWindow(list, false);
    host::SendMessage(list, host::kLbResetContent, 0, 0);
    gBrowser.rows.clear();
    const uint32_t row = BuildMapList(AddBrowseRow, kBrowseFlags, ServiceMapFolder.c_str(),
                                      gBrowser.select.empty() ? nullptr : gBrowser.select.c_str());
    if (row != kMapListEmpty && row < gBrowser.rows.size()) {
        host::SendMessage(list, host::kLbSetCurSel, row, 0);
        // As in Win32, selecting a row by message sends no change notice, so the handler is called
        // directly.
        OnSelectionChange();
    }
    host::EnableWindow(list, true);
    // The focus comes after enabling, because a disabled window cannot take it.
    host::SetFocus(list);
}

// Returns false in every case, so that a caller can show the message and report "nothing chosen"
// in one statement; the dialog stays open.
bool Refuse(uint32_t glueString) {
    ServiceMessageBox(gBrowser.window, GlueString(glueString), "", 0);
    return false;
}

// "maps\\Duskmoor" gives "maps"; a name without a backslash gives an empty text.
std::string FolderOf(const std::string& path) {
    const size_t cut = path.rfind('\\');
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// True when a file was chosen; a folder is entered instead.
bool AcceptBrowseSelection() {
    LISTENTRY* entry = SelectedEntry();
    if (!entry)
        return false;
    const intptr_t row = host::SendMessage(Item(kBrowseList), host::kLbGetCurSel, 0, 0);
    // Zero-filled, so a call that writes no path leaves an empty text, which IsInsideMapsFolder
    // refuses.
    char path[kMapListPathChars] = {};
    const uint32_t code = CreateGameFromEntry(entry, 0, nullptr, nullptr, 0, 0, path);
    // These are the two results that go on to change ServiceMapFolder. The test has to stand
    // before the switch, so that a refused path leaves the folder and the list as they were.
    if ((code == 0 || code == kCreateFolder) && !IsInsideMapsFolder(path))
        return Refuse(51);
    switch (code) {
        case 0: {
            // For a file, ServiceMapFolder takes the path of the file itself and
            // ServiceSavedFolder the folder around it, where the next visit starts.
            ServiceMapFolder = path;
            ServiceSavedFolder = FolderOf(ServiceMapFolder);
            char text[kMapListPathChars] = {};
            host::SendMessage(Item(kBrowseList), host::kLbGetText, uintptr_t(row),
                              reinterpret_cast<intptr_t>(text));
            // The row's text is kept rather than the path, since the next OnInit hands it to
            // BuildMapList as the name to select.
            gChosen = text;
            return true;
        }
        case kCreateFolder:
            ServiceMapFolder = path;
            ShowFolderPath(ServiceMapFolder);
            // The remembered name was meant for the folder shown at opening, so it is dropped
            // before the new folder is listed.
            gBrowser.select.clear();
            FillBrowseList();
            return false;
        case 0x80000001:
            return Refuse(60);
        case 0x80000002:
            return Refuse(59);
        case kCreateUnreadable:
            return Refuse(51);
        // Other results leave the dialog open without a message.
        default:
            return false;
    }
}

void LoadIcon(ServiceIcon& icon, const char* file) {
    // With neither window nor parent the picture is only loaded, not attached to a control. A
    // failed load may already have resized the pixels, so the icon is set back to empty as a
    // whole, which DrawBrowseListItem tests for.
    if (!LoadServicePicture(icon.pixels, file, "Browse", 0, 0, -1, 1, &icon.size, false))
        icon = ServiceIcon{};
}

void OnInit(host::WindowHandle dialog) {
    gBrowser = Browser{};
    // Must come before the first text or list call, since Item looks controls up through this
    // window.
    gBrowser.window = dialog;
    static constexpr uint32_t kOkAndCancel[] = {uint32_t(host::kIdOk), uint32_t(host::kIdCancel), 0};
    LoadServiceDialogArt(gBrowser.art, dialog, "glue\\gatherhall\\backgrounds\\ghfile.pcx", "Browse",
                         {{kServiceSmallButtonFile, kOkAndCancel}});
    LoadIcon(gBrowser.folderIcon, "glue\\gatherhall\\icons\\iClosed.pcx");
    LoadIcon(gBrowser.fileIcon, "glue\\gatherhall\\icons\\iMap.pcx");
    // The displays are installed before FillBrowseList, because filling the list may already
    // select an entry.
    for (const DisplaySlot& slot : kDisplaySlots)
        InstallMapInfoDisplay(slot.line, MapInfoDisplay{SetInfoLine, ShowInfoLine, nullptr});
    MapDetailsTimerOwner = nullptr;
    ServiceMapFolder = ServiceSavedFolder;
    gBrowser.select = gChosen;
    FillBrowseList();
    SetText(kBrowseTypeName, ServiceGameTypeName);
    const bool mapSettings =
        IsUseMapSettingsTemplate(uint8_t(ServiceGameChoice.subType), uint16_t(ServiceGameChoice.value),
                                 uint8_t(ServiceGameChoice.type));
    host::ShowWindow(Item(1017), mapSettings);
    host::ShowWindow(Item(1030), mapSettings);
    ShowFolderPath(ServiceMapFolder);
}

// A row: a folder or file icon vertically centred at the left, the name
// beside it in white; the selected row of the focused list on the system's
// highlight colour, every other on black.
void DrawBrowseListItem(const host::DrawItem& item) {
    constexpr uint32_t kHighlight = 0x00800000, kBlack = 0, kWhite = 0x00FFFFFF;
    // As in Win32, an empty owner-drawn list can ask for item -1, which as an unsigned number lies
    // beyond the rows.
    if (item.itemId >= gBrowser.rows.size())
        return;
    MapEntrySummary summary;
    if (!GetMapEntryInfo(gBrowser.rows[item.itemId], &summary))
        return;
    const bool highlighted = (item.state & host::kOdsSelected) && host::GetFocus() == item.item;
    const ServiceIcon& icon =
        (summary.kind & kMapKindMask) == kMapKindFolder ? gBrowser.folderIcon : gBrowser.fileIcon;
    DrawItemThroughCanvas(item, [&](ServiceCanvas& canvas) {
        std::fill_n(canvas.pixels, size_t(canvas.width) * size_t(canvas.height),
                    ServicePaletteIndex(highlighted ? kHighlight : kBlack));
        int32_t x = 0;
        if (!icon.pixels.empty()) {
            const RECT source{0, 0, icon.size.cx, icon.size.cy};
            // Centres the icon: in a row 20 high, an icon 14 high starts at 10 - 7 = 3.
            ServiceCanvasBlit(canvas, 0, canvas.height / 2 - icon.size.cy / 2, icon.pixels.data(),
                              icon.size.cx, icon.size.cy, icon.size.cx, source);
            x = icon.size.cx + 2;
        }
        canvas.textColour = kWhite;
        ServiceTextOut(canvas, x, 0, 0, nullptr, item.text ? item.text : "");
    });
}

// A double click and the OK button take the same way through AcceptBrowseSelection. The dialog
// ends with 1 only when a file was chosen, and entering a folder or being refused keeps it open.
void OnCommand(host::WindowHandle dialog, uint32_t id, uint32_t code) {
    switch (id) {
        case kBrowseList:
            if (code == host::kLbnSelChange)
                OnSelectionChange();
            else if (code == host::kLbnDblClk && AcceptBrowseSelection())
                KDlgEndDialog(dialog, 1);
            return;
        case uint32_t(host::kIdOk):
            PlayClick();
            if (AcceptBrowseSelection())
                KDlgEndDialog(dialog, 1);
            return;
        case uint32_t(host::kIdCancel):
            // A replay chosen and then given up leaves no map data behind.
            ReplayPlayback = false;
            FreeReplayScenarioData();
            // A disabled button sends no second command while the dialog closes.
            host::EnableWindow(host::GetDlgItem(dialog, uint32_t(host::kIdCancel)), false);
            PlayClick();
            KDlgEndDialog(dialog, 0);
            return;
        default:
            return;
    }
}

// fs::canonical follows links, removes dot parts and needs an existing path. Its error is turned
// into an empty result, so a path that cannot be resolved is refused instead of throwing.
std::optional<fs::path> Canonical(const std::string& native) {
    std::error_code ec;
    fs::path resolved = fs::canonical(native, ec);
    if (ec)
        return std::nullopt;
    return resolved;
}

// Compares whole path parts, not characters: with the root /g/maps, /g/maps/Duskmoor is inside and
// /g/maps2 is not. The root itself counts as inside. Both paths must be canonical, or a link or
// ".." would make the comparison meaningless.
bool Inside(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p)
        if (p == path.end() || *p != *r)
            return false;
    return true;
}

} // namespace

bool ServiceBrowseOpen() {
    return gOpen;
}

std::string FolderPathTail(const std::string& folder) {
    const size_t cut = folder.rfind('\\');
    return cut == std::string::npos ? folder : folder.substr(cut + 1);
}

bool IsInsideMapsFolder(const std::string& gamePath) {
    const std::optional<std::string> native = host::ResolveForRead(gamePath);
    // Empty, rooted and unresolvable names are refused before the disk paths are compared.
    if (!native || gamePath.empty() || gamePath[0] == '/' || host::IsRootedGameName(gamePath))
        return false;
    const std::optional<fs::path> resolved = Canonical(*native);
    if (!resolved)
        return false;
    // Being inside either maps folder is enough, and a base without one is passed over. The root
    // is resolved as well, so a maps folder that is itself a link still matches its contents.
    for (const std::string& base : {host::UserDir(), host::ProgramDir()})
        if (const std::optional<std::string> root = host::FindBelow(base, MapListRootFolder))
            if (const std::optional<fs::path> canonicalRoot = Canonical(*root);
                canonicalRoot && Inside(*resolved, *canonicalRoot))
                return true;
    return false;
}

intptr_t BrowseDlgProc(host::WindowHandle dialog, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
        case host::kWmInitDialog:
            OnInit(dialog);
            // As in Win32, 0 leaves the focus where OnInit put it, on the list.
            return 0;
        case host::kWmCommand:
            // The low 16 bits hold the control's id, the high ones its notice code.
            OnCommand(dialog, uint32_t(wparam & 0xFFFF), uint32_t(wparam >> 16));
            return 1;
        case host::kWmDrawItem:
            if (wparam != kBrowseList || !lparam)
                return KDlgDefDialogProc(dialog, message, wparam, lparam);
            DrawBrowseListItem(*reinterpret_cast<const host::DrawItem*>(lparam));
            return 1;
        case host::kWmDestroy:
            // Once the entries are freed the pointers in rows are stale, so the whole state is
            // dropped straight after.
            FreeMapList();
            gBrowser = Browser{};
            return KDlgDefDialogProc(dialog, message, wparam, lparam);
        default:
            return KDlgDefDialogProc(dialog, message, wparam, lparam);
    }
}

// Runs the dialog modally in place of the create dialog. What is released, disabled and hidden
// before the call is restored, enabled and shown after it, whatever the result.
void RunBrowseDialog(host::WindowHandle createDialog) {
    PlayClick();
    SetServiceCreateControlsEnabled(false);
    ReleaseServiceMapList();
    // Taken before the dialog opens, since OnInit shows it there.
    ServiceGameTypeName = ServiceCreateTypeText();
    host::ShowWindow(createDialog, false);
    gOpen = true;
    const intptr_t result = ServiceDialogBox("DIALOG_CREATE_BROWSE", 0, createDialog, BrowseDlgProc, 0);
    gOpen = false;
    host::InvalidateRect(createDialog, nullptr, true);
    // Only a chosen file gives a result above 0; Cancel and a missing dialog template both give 0.
    RestoreServiceMapList(result > 0);
    SetServiceCreateControlsEnabled(true);
    host::ShowWindow(createDialog, true);
    // Last, because a hidden or disabled window cannot hold the focus.
    host::SetFocus(host::GetDlgItem(createDialog, kCreateServiceMaps));
}
