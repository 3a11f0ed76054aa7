// The service's create dialog over host controls. The combo boxes hold only
// texts, so the dialog keeps each list's row values beside it (the map
// entries, the packed game types, the template values) and refills a list
// from them whenever rows go in out of order.
#include "glue/ServiceGameCreation.h"

#include "glue/LobbyScreen.h"
#include "glue/MapEntrySelection.h"
#include "glue/ServiceMapBrowser.h"
#include "glue/ServiceMessageBoxes.h"
#include "glue/ServicePictures.h"
#include "glue/ServiceProfiles.h"
#include "glue/glues.h"
#include "glue/uiSingle.h"
#include "host/HostControls.h"
#include "kavel/core/KReg.h"
#include "kavel/core/KStr.h"
#include "kavel/graphics/KDlg.h"
#include "kavel/net/KNet.h"
#include "match/NetSession.h"
#include "match/ReplayFile.h"
#include "match/TurnPipeline.h"
#include "objects/SoundHooks.h"
#include "scenario/GameTemplates.h"
#include "shell/modeloop.h"
#include "shell/shellutil.h"
#include "state/MatchShared.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Runs the modal dialog in which a user of the service names a game, picks a map, type, sub-type
// and speed, and creates it. The entry point reads the user's stat text first, because it decides
// which types are listed and which are refused on OK. Opening the dialog fills the maps, then the
// types; choosing a type refills the sub-types and may lock the speed. The choices collect in the
// shared choice record and speed, while the row values live in one dialog record that is reset on
// opening and closing. OK checks the input and hands the map entry to game creation; closing by
// any route saves the choices to the registry.
ServiceGameChoiceRecord ServiceGameChoice;
uint8_t ServiceGameSpeed = 4;
// The folder the list is built from. After a file was chosen in the browser it holds the file's
// whole path until RestoreServiceMapList cuts the file name off.
std::string ServiceMapFolder;
// Copied to ServiceMapFolder each time the dialog opens; set here only at the first opening.
std::string ServiceSavedFolder;
std::string ServiceGameTypeName;

namespace {

constexpr const char* kRegistryKey = "Korvantis";
constexpr const char* kNameValue = "Last Created Game Name";
constexpr const char* kTypeValue = "Game Type";
constexpr const char* kSubtypeValue = "Game Subtype";
constexpr const char* kSpeedValue = "Game Speed";
// Row texts are saved cut to this length and compared over the saved length, so a longer row is
// still found again.
constexpr uint32_t kListTextChars = 31;
constexpr uint32_t kMapTextChars = 31;
// The speed names are consecutive glue strings: speed 4 is string 89.
constexpr uint32_t kFirstSpeedName = 85;
constexpr uint32_t kClickSound = 167;
constexpr uint32_t kTeamGameType = 15;
constexpr uint8_t kServiceLeagueType = 0x80;
constexpr size_t kOptionNeedsTenGames = 18;
enum : uint32_t {
    kGlueNoName = 144,
    kGlueNoMap = 145,
    kGlueNeedsTenGames = 147,
    kGlueOtherLeague = 192,
};

struct DisplaySlot {
    uint32_t line;
    uint32_t control;
};
constexpr DisplaySlot kDisplaySlots[] = {
    {0, kCreateServiceTitle},    {1, kCreateServiceDescription}, {3, kCreateServiceTypeLine},
    {6, kCreateServiceTypeLine}, {7, kCreateServiceOpenSlots},   {4, kCreateServicePlayers},
    {5, kCreateServiceMapSize},  {9, kCreateServiceShowOnly},
};
constexpr uint32_t kOpenSlotsLine = 7, kPlayersLine = 4;

// Each vector runs in step with the rows of its combo box, so a row number indexes it directly.
// The map entries belong to the map list; the pointers must be dropped whenever that list is
// freed.
struct Dialog {
    host::WindowHandle window = 0;
    std::vector<LISTENTRY*> mapRows; // null for the empty row
    std::vector<std::string> mapTexts;
    std::vector<uint32_t> typeValues;
    std::vector<uint16_t> subtypeValues;
    std::string subtypeLabel;
    // The chosen game type's help link (the service's types above 16 carry
    // one); the help button opens it when it is a web link.
    std::string helpLink;
    ServiceDialogArt art;
    LISTENTRY* selected = nullptr;
    // The hook found when the dialog opened. OnMapPlayers calls it first, and it is put back when
    // the dialog goes.
    void (*detailsHook)(const LISTENTRY*) = nullptr;
};
Dialog gDialog;

// Field 5 of the user's stat text, or 0 when the text can't be read.
uint32_t gUserValue = 0;
uint32_t gUserRanked = 0;
// The places of the last map reported while the team type was chosen. It is not reset with the
// dialog.
uint32_t gMapPlayers = 0;
bool gFolderSet = false;

host::WindowHandle Item(uint32_t id) {
    return host::GetDlgItem(gDialog.window, id);
}

void Show(uint32_t id, bool visible) {
    host::ShowWindow(Item(id), visible);
}

void SetText(uint32_t id, const std::string& text) {
    host::SetWindowTitle(Item(id), text);
    host::InvalidateRect(Item(id), nullptr, true);
}

int32_t Row(uint32_t id) {
    return int32_t(host::SendMessage(Item(id), host::kCbGetCurSel, 0, 0));
}

// Empty when no row is chosen. The text is cut to the limit, at most 255 characters.
std::string RowText(uint32_t id, uint32_t limit) {
    const int32_t row = Row(id);
    if (row < 0)
        return {};
    char text[256] = {};
    host::SendMessage(Item(id), host::kCbGetLbText, uintptr_t(row), reinterpret_cast<intptr_t>(text));
    text[std::min<uint32_t>(limit, sizeof text - 1)] = 0;
    return text;
}

void FillCombo(uint32_t id, const std::vector<std::string>& texts) {
    host::SendMessage(Item(id), host::kCbResetContent, 0, 0);
    for (const std::string& text : texts)
        host::SendMessage(Item(id), host::kCbAddString, 0, reinterpret_cast<intptr_t>(text.c_str()));
}

// Callers follow this with the matching handler, OnMapChosen, OnTypeChosen or OnSubtypeChosen, to
// bring the stored choice into line.
void SelectRow(uint32_t id, int32_t row) {
    host::SendMessage(Item(id), host::kCbSetCurSel, uintptr_t(row), 0);
}

// The first row that begins with the remembered text, ignoring case.
bool RestoreRow(uint32_t id, const char* valueName, const std::vector<std::string>& texts) {
    char remembered[kListTextChars + 1] = {};
    if (!KRegLoadString(kRegistryKey, valueName, 0, remembered, sizeof remembered) || !remembered[0])
        return false;
    // Only the remembered length is compared, so the first of several rows with the same beginning
    // wins: a remembered "Melee" would also match an earlier "Melee Large".
    const size_t length = std::strlen(remembered);
    for (size_t row = 0; row < texts.size(); ++row)
        if (texts[row].size() >= length && KStrCompareNoCaseN(texts[row].c_str(), remembered, length) == 0) {
            SelectRow(id, int32_t(row));
            return true;
        }
    return false;
}

void PlayClick() {
    if (const auto play = SoundHooksInUse().playInterfaceSound)
        play(kClickSound);
}

std::string EditText(uint32_t id) {
    std::string text = host::GetWindowTitle(Item(id));
    if (text.size() > kServiceGameNameChars)
        text.resize(kServiceGameNameChars);
    return text;
}

const GameTemplate* ChosenTemplate() {
    return FindGameTemplate(uint8_t(ServiceGameChoice.subType), uint16_t(ServiceGameChoice.value),
                            uint8_t(ServiceGameChoice.type));
}

// Two kinds of template fix the speed: those with the ten-games option set to 1, and those of the
// league type with a nonzero sub-type.
bool LocksSpeed(const GameTemplate* t) {
    return t && (t->options[kOptionNeedsTenGames] == 1 ||
                 (t->options[0] == kServiceLeagueType && t->options[1] != 0));
}

// ---- The speed slider ----

void ShowSpeed(int32_t position) {
    const uint32_t speed = uint32_t(std::clamp<int32_t>(position, 0, kServiceSpeedCount - 1));
    SetText(kCreateServiceSpeedName, GlueString(kFirstSpeedName + speed));
    ServiceGameSpeed = uint8_t(speed);
}

// The bar gets the position as it is; ShowSpeed limits it to the known speeds before it names and
// stores it.
void SetSpeed(int32_t position) {
    host::SendMessage(Item(kCreateServiceSpeed), host::kSbmSetPos, uintptr_t(position), 1);
    ShowSpeed(position);
}

// Locking moves the slider to the last speed. Unlocking only enables the bar again: the earlier
// speed is not brought back.
void LockSpeed(bool locked) {
    if (locked)
        SetSpeed(kServiceSpeedCount - 1);
    host::EnableWindow(Item(kCreateServiceSpeed), !locked);
}

void RestoreSpeed() {
    host::SendMessage(Item(kCreateServiceSpeed), host::kSbmSetRange, 0, kServiceSpeedCount - 1);
    // The middle speed stands when nothing was saved or the saved name matches none of the present
    // names. Seven speeds would give position 3.
    int32_t position = (kServiceSpeedCount - 1) / 2;
    char remembered[64] = {};
    if (KRegLoadString(kRegistryKey, kSpeedValue, 0, remembered, sizeof remembered))
        for (uint32_t row = 0; row < kServiceSpeedCount; ++row)
            if (KStrCompareNoCaseN(remembered, GlueString(kFirstSpeedName + row), sizeof remembered) == 0)
                position = int32_t(row);
    SetSpeed(position);
}

// A track bar moves its thumb itself: the scroll bar standing in for it
// moves by one place for a step and takes the thumb's place as it is.
void OnSpeedScroll(uint32_t code, uint32_t thumb) {
    const int32_t now = int32_t(host::SendMessage(Item(kCreateServiceSpeed), host::kSbmGetPos, 0, 0));
    int32_t next = now;
    if (code == host::kSbLineUp || code == host::kSbPageUp)
        next = now - 1;
    else if (code == host::kSbLineDown || code == host::kSbPageDown)
        next = now + 1;
    else if (code == host::kSbThumbPosition)
        next = int32_t(thumb);
    SetSpeed(next);
}

// ---- The map list ----

void ShowMapRows() {
    FillCombo(kCreateServiceMaps, gDialog.mapTexts);
}

// Null both when no row is chosen and when the empty row is, so callers need one test.
LISTENTRY* SelectedMapEntry() {
    const int32_t row = Row(kCreateServiceMaps);
    return row >= 0 && size_t(row) < gDialog.mapRows.size() ? gDialog.mapRows[size_t(row)] : nullptr;
}

// A replay keeps its recorded settings: the type and speed controls go.
void UpdateMapKindControls(const LISTENTRY* entry) {
    const bool replay = entry && (entry->kind & kMapKindReplay);
    for (const uint32_t id : {kCreateServiceSpeed, kCreateServiceSpeedName, kCreateServiceSpeedCaption,
                              kCreateServiceTypes, kCreateServiceTypeCaption})
        Show(id, !replay);
    // The sub-type controls need a label as well: OnTypeChosen leaves it empty when the type's
    // first template has no second name.
    const bool subtypes = !replay && !gDialog.subtypeLabel.empty();
    Show(kCreateServiceSubtypes, subtypes);
    Show(kCreateServiceSubtypeLabel, subtypes);
    Show(kCreateServiceHelp, !replay && GameTypeIs17To22(uint8_t(ServiceGameChoice.type)));
}

// The empty row selects nothing new, but the type and speed controls come back as for an ordinary
// map.
void OnMapChosen() {
    LISTENTRY* entry = SelectedMapEntry();
    if (entry)
        SelectMapEntry(entry);
    gDialog.selected = entry;
    UpdateMapKindControls(entry);
}

void InstallDisplaySlots();

void FillRecentMapList() {
    // The displays go in first, so that details reported while a map is being selected reach this
    // dialog's controls.
    InstallDisplaySlots();
    gDialog.mapRows.clear();
    gDialog.mapTexts.clear();
    // Rows arrive through AddServiceMapRow, which only changes the vectors; the combo box is
    // filled from them afterwards, and only then can a row be selected.
    const uint32_t row = BuildMapList(AddServiceMapRow, kMapListRecent, ServiceMapFolder.c_str(), nullptr);
    ShowMapRows();
    if (row != kMapListEmpty && row < gDialog.mapRows.size()) {
        SelectRow(kCreateServiceMaps, int32_t(row));
        OnMapChosen();
    }
}

// ---- Game types and sub-types ----

void OnTemplateChanged() {
    const GameTemplate* t = ChosenTemplate();
    LockSpeed(LocksSpeed(t));
    const bool mapSettings =
        IsUseMapSettingsTemplate(uint8_t(ServiceGameChoice.subType), uint16_t(ServiceGameChoice.value),
                                 uint8_t(ServiceGameChoice.type));
    Show(kCreateServicePlayers, mapSettings);
    Show(kCreateServiceMapSize, mapSettings);
    // The map is selected again because the choice it was last selected under has changed.
    if (LISTENTRY* entry = SelectedMapEntry()) {
        SelectMapEntry(entry);
        gDialog.selected = entry;
    }
}

void OnSubtypeChosen() {
    const int32_t row = Row(kCreateServiceSubtypes);
    if (row >= 0 && size_t(row) < gDialog.subtypeValues.size())
        ServiceGameChoice.value = gDialog.subtypeValues[size_t(row)];
}

// Lists the templates of the chosen type and sub-type. With the team type the list also depends on
// gMapPlayers, so it is rebuilt when the map's places change.
void FillSubtypeList() {
    gDialog.subtypeValues.clear();
    std::vector<std::string> texts;
    for (const GameTemplate& t : GameTemplates) {
        if (t.options[0] != ServiceGameChoice.type || t.options[1] != ServiceGameChoice.subType)
            continue;
        // Four option bytes, lowest first: 4, 1, 0, 0 make 260.
        const uint32_t places = uint32_t(t.options[4]) | uint32_t(t.options[5]) << 8 |
                                uint32_t(t.options[6]) << 16 | uint32_t(t.options[7]) << 24;
        // A template with 0 here is left out. For the team type the number must also be below the
        // map's places: a map with 4 keeps 2 and 3 but not 4, and a map with 1 or none keeps
        // nothing.
        if (places == 0 ||
            (ServiceGameChoice.type == kTeamGameType && !(gMapPlayers > 1 && places < gMapPlayers)))
            continue;
        texts.push_back(FormatGameTemplateValue(t, gMapPlayers));
        gDialog.subtypeValues.push_back(uint16_t(t.options[2] | t.options[3] << 8));
    }
    FillCombo(kCreateServiceSubtypes, texts);
    // With no rows the value already in ServiceGameChoice stays, which is 1 when OnTypeChosen
    // calls.
    if (texts.empty())
        return;
    // The team type starts at the middle row, row 1 of three; other types at the first. A
    // remembered text that is found then overrides it.
    SelectRow(kCreateServiceSubtypes,
              ServiceGameChoice.type == kTeamGameType ? int32_t(texts.size() / 2) : 0);
    RestoreRow(kCreateServiceSubtypes, kSubtypeValue, texts);
    OnSubtypeChosen();
}

// A game type above 16 shows the help button with its first template's
// caption and keeps its link for the button; any other hides it.
void ShowHelpOfType(uint8_t type) {
    // Link and button are cleared first, so a type without help keeps nothing of the type before
    // it.
    gDialog.helpLink.clear();
    Show(kCreateServiceHelp, false);
    if (!GameTypeAbove16(type))
        return;
    gDialog.helpLink = GameTypeHelpLink(type);
    SetText(kCreateServiceHelp, GameTypeHelpCaption(type));
    Show(kCreateServiceHelp, true);
}

void OnTypeChosen() {
    const int32_t row = Row(kCreateServiceTypes);
    if (row < 0 || size_t(row) >= gDialog.typeValues.size())
        return;
    // Type in the low byte, sub-type above it: 0x020F is type 15, sub-type 2.
    const uint32_t d = gDialog.typeValues[size_t(row)];
    ServiceGameChoice = {d % 256, d / 256, 1};
    GameOptions[0] = uint8_t(ServiceGameChoice.type);
    GameOptions[1] = uint8_t(ServiceGameChoice.subType);
    // Bytes 2 and 3 are the template value, low byte first, and match the 1 just put in
    // ServiceGameChoice.
    GameOptions[2] = 1;
    GameOptions[3] = 0;
    gDialog.subtypeLabel.clear();
    if (const GameTemplate* t =
            FindGameTemplate(uint8_t(ServiceGameChoice.subType), 1, uint8_t(ServiceGameChoice.type));
        t && t->secondName[0])
        gDialog.subtypeLabel = std::string(t->secondName.data()) + ":";
    SetText(kCreateServiceSubtypeLabel, gDialog.subtypeLabel);
    // The sub-types must come before OnTemplateChanged: filling them sets the value by which the
    // chosen template is found.
    FillSubtypeList();
    OnTemplateChanged();
    Show(kCreateServiceSubtypeLabel, !gDialog.subtypeLabel.empty());
    Show(kCreateServiceSubtypes, !gDialog.subtypeLabel.empty());
    ShowHelpOfType(uint8_t(ServiceGameChoice.type));
    // Types 17 to 22 play at the fastest speed whether or not they have help.
    if (GameTypeIs17To22(uint8_t(ServiceGameChoice.type)))
        LockSpeed(true);
    else if (!LocksSpeed(ChosenTemplate()))
        LockSpeed(false);
}

void FillGameTypeList() {
    gDialog.typeValues.clear();
    std::vector<std::string> texts;
    // Texts and values are added together under the same test, so skipping a type the user can't
    // have keeps row numbers and values aligned.
    for (const GameTemplate* t : FirstTemplatesOfGameTypes())
        if (GameTemplateAvailable(t->options, gUserValue)) {
            texts.emplace_back(t->firstName.data());
            gDialog.typeValues.push_back(uint32_t(t->options[0]) | uint32_t(t->options[1]) << 8);
        }
    FillCombo(kCreateServiceTypes, texts);
    if (texts.empty())
        return;
    SelectRow(kCreateServiceTypes, 0);
    RestoreRow(kCreateServiceTypes, kTypeValue, texts);
    OnTypeChosen();
}

// ---- The details ----

void SetInfoLine(uint32_t line, _CTRL*, const char* text) {
    const bool mapSettings =
        IsUseMapSettingsTemplate(uint8_t(ServiceGameChoice.subType), uint16_t(ServiceGameChoice.value),
                                 uint8_t(ServiceGameChoice.type));
    // The open slots text is written only with a map settings template, the players text only
    // without one.
    if ((line == kOpenSlotsLine && !mapSettings) || (line == kPlayersLine && mapSettings))
        return;
    for (const DisplaySlot& slot : kDisplaySlots)
        if (slot.line == line)
            SetText(slot.control, text ? text : "");
}

void ShowInfoLine(uint32_t line, _CTRL*, uint32_t visible) {
    for (const DisplaySlot& slot : kDisplaySlots)
        if (slot.line == line)
            Show(slot.control, visible != 0);
}

void InstallDisplaySlots() {
    for (const DisplaySlot& slot : kDisplaySlots)
        InstallMapInfoDisplay(slot.line, MapInfoDisplay{SetInfoLine, ShowInfoLine, nullptr});
}

// The details step reports the map's player places; for the team type the
// sub-types depend on them.
void OnMapPlayers(const LISTENTRY* entry) {
    if (gDialog.detailsHook)
        gDialog.detailsHook(entry);
    if (!entry || ServiceBrowseOpen() || ServiceGameChoice.type != kTeamGameType)
        return;
    const uint32_t places = entry->maxPlayers;
    // An unchanged number needs no refill, except 0xFFFFFFFF, which refills every time.
    if (places == gMapPlayers && gMapPlayers != 0xFFFFFFFF)
        return;
    gMapPlayers = places;
    // The focus is noted and put back so that rebuilding the list can't take it from the control
    // in use.
    const host::WindowHandle focus = host::GetFocus();
    FillSubtypeList();
    host::SetFocus(focus);
}

// ---- OK, Cancel and the life of the dialog ----

bool Refuse(uint32_t glueString, uint32_t focus) {
    ServiceMessageBox(gDialog.window, GlueString(glueString), "", 0);
    if (focus)
        host::SetFocus(Item(focus));
    return false;
}

// True when the game was created.
bool OnCreateGameOk() {
    PlayClick();
    const std::string name = EditText(kCreateServiceName);
    if (name.empty())
        return Refuse(kGlueNoName, kCreateServiceName);
    const std::string password = EditText(kCreateServicePassword);
    // Catches both no row and the empty row, whose text is empty.
    if (RowText(kCreateServiceMaps, kMapTextChars).empty())
        return Refuse(kGlueNoMap, kCreateServiceMaps);
    if (const GameTemplate* t = ChosenTemplate()) {
        // Users without a league and with fewer than ten games in their stat text can't use these
        // templates.
        if (!gUserRanked && t->options[kOptionNeedsTenGames] == 1)
            return Refuse(kGlueNeedsTenGames, kCreateServiceTypes);
        if (t->options[0] == kServiceLeagueType && t->options[1] != 0 && gUserValue == 0)
            return Refuse(kGlueOtherLeague, kCreateServiceTypes);
    }
    LISTENTRY* entry = SelectedMapEntry();
    if (!entry)
        return Refuse(kGlueNoMap, kCreateServiceMaps);
    char path[kMapListPathChars] = {};
    const uint32_t code =
        CreateGameFromEntry(entry, 0, name.c_str(), password.c_str(),
                            PackGameType(uint8_t(ServiceGameChoice.type), uint8_t(ServiceGameChoice.subType),
                                         uint16_t(ServiceGameChoice.value)),
                            ServiceGameSpeed, path);
    if (code == 0)
        return true;
    const ServiceCreateMessage message = ServiceCreateMessageFor(code);
    // A code the table doesn't know shows no message; the dialog just stays open.
    if (message.glueString)
        Refuse(message.glueString, message.focus);
    return false;
}

// Reads the controls through gDialog.window, so it must run before the record is reset.
void SaveChoices() {
    KRegSaveString(kRegistryKey, kNameValue, 0, EditText(kCreateServiceName).c_str());
    // With no row chosen, the text remembered earlier stays in the registry.
    if (Row(kCreateServiceTypes) >= 0)
        KRegSaveString(kRegistryKey, kTypeValue, 0, RowText(kCreateServiceTypes, kListTextChars).c_str());
    if (Row(kCreateServiceSubtypes) >= 0)
        KRegSaveString(kRegistryKey, kSubtypeValue, 0,
                       RowText(kCreateServiceSubtypes, kListTextChars).c_str());
    KRegSaveString(kRegistryKey, kSpeedValue, 0, GlueString(kFirstSpeedName + ServiceGameSpeed));
}

void LoadPictures(host::WindowHandle dialog) {
    // Each list of control ids ends with 0.
    static constexpr uint32_t kOkAndCancel[] = {uint32_t(host::kIdOk), uint32_t(host::kIdCancel), 0};
    static constexpr uint32_t kBrowse[] = {kCreateServiceBrowse, 0};
    static constexpr uint32_t kHelp[] = {kCreateServiceHelp, 0};
    LoadServiceDialogArt(gDialog.art, dialog, "glue\\gatherhall\\backgrounds\\creat_bg.pcx", "Create",
                         {{kServiceSmallButtonFile, kOkAndCancel},
                          {"glue\\gatherhall\\generic\\icons\\but_110x35.pcx", kBrowse},
                          {"glue\\gatherhall\\generic\\icons\\but_med.pcx", kHelp}});
}

void OnInit(host::WindowHandle dialog) {
    gDialog = Dialog{};
    // Must come before the other steps, since Item looks controls up through this window.
    gDialog.window = dialog;
    LoadPictures(dialog);
    ServiceGameSpeed = 4;
    Show(kCreateServiceHelp, false);
    host::SendMessage(Item(kCreateServiceName), host::kEmLimitText, kServiceGameNameChars, 0);
    host::SendMessage(Item(kCreateServicePassword), host::kEmLimitText, kServiceGameNameChars, 0);
    RestoreSpeed();
    // The hook goes in before the lists are filled, so the first selected map is already reported
    // to this dialog.
    gDialog.detailsHook = MapDetailsShownHook;
    MapDetailsShownHook = OnMapPlayers;
    MapDetailsTimerOwner = nullptr;
    // Maps before types: choosing a type ends by selecting the current map entry again, which
    // needs the rows.
    FillRecentMapList();
    FillGameTypeList();
    char name[kServiceGameNameChars + 1] = {};
    if (KRegLoadString(kRegistryKey, kNameValue, 0, name, sizeof name) && name[0])
        host::SetWindowTitle(Item(kCreateServiceName), name);
}

void OnDestroy() {
    SaveChoices();
    FreeMapList();
    FreeMapInfoDisplays();
    // The old hook is kept in gDialog, so it has to be restored before the record is wiped.
    MapDetailsShownHook = gDialog.detailsHook;
    gDialog = Dialog{};
}

void OnCommand(host::WindowHandle dialog, uint32_t id, uint32_t code) {
    switch (id) {
        case uint32_t(host::kIdOk):
            // After a refusal the dialog stays open with its input, and HostingGame is untouched.
            if (OnCreateGameOk()) {
                HostingGame = 1;
                KDlgEndDialog(dialog, 1);
            }
            return;
        case uint32_t(host::kIdCancel):
            // A replay chosen and then given up leaves no map data behind.
            ReplayPlayback = false;
            FreeReplayScenarioData();
            PlayClick();
            KDlgEndDialog(dialog, 0);
            return;
        case kCreateServiceMaps:
            if (code == host::kCbnSelChange)
                OnMapChosen();
            return;
        case kCreateServiceBrowse:
            RunBrowseDialog(dialog);
            return;
        case kCreateServiceHelp:
            PlayClick();
            OpenWebLink(gDialog.helpLink, dialog, WebLinkOrigin::HelpButton);
            return;
        case kCreateServiceTypes:
            if (code == host::kCbnSelChange)
                OnTypeChosen();
            return;
        case kCreateServiceSubtypes:
            if (code == host::kCbnSelChange)
                OnSubtypeChosen();
            return;
        default:
            return;
    }
}

// Closing from the system menu closes the service's screens as well.
void OnClose(host::WindowHandle dialog) {
    KNetProviderSetName(LocalPlayerName);
    // Looked up while the dialog still exists. The close message is posted, not sent, so the owner
    // handles it after this handler has finished.
    const host::WindowHandle parent = host::GetOwner(dialog);
    KDlgEndDialog(dialog, 0);
    if (parent)
        host::PostMessage(parent, host::kWmClose, 0, 0);
}

} // namespace

// Scenario rows go to the end; any other kind goes to the front with an empty row under it. Adding
// R to A, B gives R, empty, A, B and returns 0, and row numbers returned before move up by two.
int32_t AddServiceMapRow(LISTENTRY* entry, const char* displayName, uint32_t kind, uint32_t) {
    const std::string name = displayName ? displayName : "";
    if (kind & kMapKindScenario) {
        gDialog.mapRows.push_back(entry);
        gDialog.mapTexts.push_back(name);
        return int32_t(gDialog.mapRows.size() - 1);
    }
    gDialog.mapRows.insert(gDialog.mapRows.begin(), {entry, nullptr});
    gDialog.mapTexts.insert(gDialog.mapTexts.begin(), {name, ""});
    return 0;
}

// The speed bar is left out, so a lock on the speed survives disabling and enabling the rest.
void SetServiceCreateControlsEnabled(bool enabled) {
    for (const uint32_t id :
         {kCreateServiceBrowse, kCreateServiceName, kCreateServicePassword, kCreateServiceMaps,
          kCreateServiceTypes, kCreateServiceSubtypes, kCreateServiceHelp})
        host::EnableWindow(Item(id), enabled);
}

// The rows are emptied straight after the list is freed, because their pointers lead into it.
void ReleaseServiceMapList() {
    FreeMapList();
    gDialog.mapRows.clear();
    gDialog.mapTexts.clear();
    ShowMapRows();
    gDialog.selected = nullptr;
}

void RestoreServiceMapList(bool fileChosen) {
    FillRecentMapList();
    if (!fileChosen)
        return;
    // Adds the chosen file's row to the recent ones, possibly at the front, so the combo box is
    // refilled before selecting.
    const uint32_t row = ClassifyMapFile(ServiceMapFolder.c_str(), AddServiceMapRow);
    ShowMapRows();
    if (row != kMapListBadArgument && row < gDialog.mapRows.size()) {
        SelectRow(kCreateServiceMaps, int32_t(row));
        OnMapChosen();
    }
    // "maps\a\b" becomes "maps\a"; a path without a backslash stays whole.
    const size_t cut = ServiceMapFolder.rfind('\\');
    if (cut != std::string::npos)
        ServiceMapFolder.resize(cut);
}

std::string ServiceCreateTypeText() {
    return RowText(kCreateServiceTypes, 255);
}

ServiceCreateMessage ServiceCreateMessageFor(uint32_t code) {
    struct Row {
        uint32_t code;
        ServiceCreateMessage message;
    };
    // Creation code, then the glue string to show and the control to focus: 0x80000004 shows
    // string 143 and goes to the name field. A focus of 0 moves nothing.
    static constexpr Row kRows[] = {
        {0x80000001, {60, kCreateServiceMaps}},
        {0x80000002, {59, kCreateServiceTypes}},
        {0x80000003, {50, kCreateServiceMaps}},
        {0x80000004, {143, kCreateServiceName}},
        {0x80000006, {52, 0}},
        {0x80000007, {51, kCreateServiceMaps}},
        {0x80000008, {54, kCreateServiceTypes}},
        {0x80000009, {146, kCreateServicePassword}},
        {0x8000000A, {184, kCreateServicePassword}},
        {0x8000000E, {193, kCreateServiceMaps}},
        {0x8000000F, {171, kCreateServiceTypes}},
        {0x80000010, {187, kCreateServiceMaps}},
        {0x80000011, {197, kCreateServiceSubtypes}},
        {0x80000012, {50, kCreateServiceMaps}},
    };
    for (const Row& row : kRows)
        if (row.code == code)
            return row.message;
    return {};
}

bool IsAcceptableServiceName(const char* name) {
    return name && !IsInvalidFileName(kLocalPlayerNameSize, name, false);
}

intptr_t CreateGameDlgProc(host::WindowHandle dialog, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
        case host::kWmInitDialog:
            OnInit(dialog);
            return 1;
        case host::kWmCommand:
            OnCommand(dialog, uint32_t(wparam & 0xFFFF), uint32_t(wparam >> 16));
            return 1;
        case host::kWmHScroll:
            if (host::WindowHandle(lparam) == Item(kCreateServiceSpeed))
                OnSpeedScroll(uint32_t(wparam & 0xFFFF), uint32_t(wparam >> 16));
            return 1;
        case host::kWmClose:
            OnClose(dialog);
            return 1;
        case host::kWmDestroy:
            // The dialog's own clean-up runs first, then the default handling still gets the
            // message.
            OnDestroy();
            return KDlgDefDialogProc(dialog, message, wparam, lparam);
        default:
            return KDlgDefDialogProc(dialog, message, wparam, lparam);
    }
}

uint32_t CreateServiceGame(void*, uint32_t, const ServiceUserRecord* user, const ServiceWindowRecord* window,
                           uint32_t, uint32_t* playerId) {
    // A missing or unacceptable name leaves LocalPlayerName as it was.
    if (user && IsAcceptableServiceName(user->name))
        KStrCopy(LocalPlayerName, user->name, kLocalPlayerNameSize);
    uint32_t ladderGames = 0, league = 0;
    const bool readable =
        user && ParseStatText(user->statText, nullptr, nullptr, &ladderGames, nullptr, &league, nullptr);
    // A text that breaks off may already have filled some fields, so they count only when the
    // whole text was read.
    gUserValue = readable ? league : 0;
    // A league is enough by itself; without one, 10 games count and 9 don't.
    gUserRanked = readable && (league != 0 || ladderGames > 9);
    KStrCopy(MapListRootFolder, "maps", sizeof MapListRootFolder);
    // The starting folder is picked once, so a folder saved later is not overwritten at the next
    // opening.
    if (!gFolderSet) {
        gFolderSet = true;
        ServiceSavedFolder = ExpansionGame ? "maps\\Duskmoor" : "maps";
    }
    ServiceMapFolder = ServiceSavedFolder;
    const intptr_t result =
        ServiceDialogBox("DIALOG_CREATE_GAME", 0, window ? window->parent : 0, CreateGameDlgProc, 0);
    // Cancelling and failing to open the dialog both end here, and playerId is then left
    // unwritten.
    if (result <= 0)
        return 0;
    if (playerId)
        *playerId = uint32_t(LocalNetPlayerId);
    return 1;
}
