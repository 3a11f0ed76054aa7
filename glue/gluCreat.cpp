// The create-game screen (see the header).
#include "glue/gluCreat.h"

#include "glue/LobbyScreen.h"
#include "glue/MapEntrySelection.h"
#include "glue/gluPopup.h"
#include "glue/glues.h"
#include "glue/uiSingle.h"
#include "kavel/core/KReg.h"
#include "kavel/core/KStr.h"
#include "match/GameSetupSlots.h"
#include "match/MatchStart.h"
#include "match/NetError.h"
#include "match/NetSession.h"
#include "match/ReplayFile.h"
#include "scenario/GameTemplates.h"
#include "scenario/StartUnits.h"
#include "shell/dlg/button.h"
#include "shell/dlg/combo.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/lbox.h"
#include "shell/dlg/scrlbar.h"
#include "shell/modeloop.h"
#include "shell/options.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

uint32_t CreateScreenRunning = 0;
uint32_t CreateMapPlayers = 0;
uint32_t CreateGameType = 0;
uint32_t CreateTemplateValue = 1;
uint8_t CreateGameSpeed = 3;
char CurrentMapFolder[kMapListPathChars] = {};

namespace {

constexpr const char* kSingleDialog = "rez\\gluCustm.bin";
constexpr const char* kMultiplayerDialog = "rez\\gluCreat.bin";
constexpr const char* kRegistryKey = "Korvantis";
constexpr const char* kGameTypeValue = "Game Type";
constexpr const char* kCustomTypeValue = "Custom Type";
constexpr const char* kSubtypeValue = "Game Subtype";
constexpr const char* kSpeedValue = "Game Speed";
constexpr uint32_t kSpeedCount = 7;
constexpr uint32_t kFirstSpeedName = 85;
constexpr uint32_t kSpeedCaption = 93;
constexpr uint32_t kGlueComputer = 132;
constexpr uint32_t kGlueClosed = 134;
constexpr uint32_t kFirstRaceName = 7; // network strings 7..10
constexpr uint8_t kRaceValues[] = {0, 1, 2, 6};
constexpr uint32_t kRandomRaceRow = 3;
constexpr uint8_t kNoRaceChosen = CustomSlotChoice{}.localRace;
constexpr int32_t kDialogClosed = -3;
constexpr uint8_t kComputerRow = 1;
constexpr uint32_t kSubtypeRowChars = 16;
constexpr int16_t kGameTypeCaptionId = 38;
constexpr const char* kReplayFolder = "maps\\replays";
constexpr int16_t kTitleId = 1;
constexpr uint32_t kGlueReplayTitle = 179;
constexpr uint32_t kLineBytes = 128;
constexpr GluSlideEntryDef kSlides[] = {{1, 0}, {2, 2}, {3, 3}, {4, 2}, {19, 0}};

// The detail lines' formats by line id (glue strings; 0: the text as it is).
constexpr uint32_t kLineFormats[kMapInfoLineCount] = {0, 0, 0, 0, 31, 33, 36, 38, 34, 0};
// The controls the detail lines go to.
constexpr std::pair<uint32_t, int16_t> kLineControls[] = {
    {kMapInfoTitle, 7},      {kMapInfoDescription, 8}, {kMapInfoPlayers, 9}, {kMapInfoSize, 10},
    {kMapInfoComputers, 36}, {kMapInfoHumans, 37},     {kMapInfoTileset, 11}};

// The process keeps the folder and map of the last game made, and opens
// there the next time.
char gSavedFolder[kMapListPathChars] = {};
char gSavedName[kMapListPathChars] = {};
char gNameToSelect[kMapListPathChars] = {};
bool gFirstVisitDone = false;

_CTRL* gDialog = nullptr;
uint32_t gReplayMode = 0;
uint32_t gSlotsPending = 0;
char gFolderLabel[kMapListPathChars] = {};
char gSpeedLine[kLineBytes] = {};
char gSubtypeCaption[kTemplateNameChars + 2] = {};
std::array<std::array<char, kLineBytes>, kMapInfoLineCount> gLines{};

_CTRL* Find(int16_t id) {
    return gDialog ? DlgFindControl(gDialog, id) : nullptr;
}

bool HasRow(const _CTRL* list) {
    return list && list->list.selection != kListNoSelection && list->list.selection < list->list.count;
}

uintptr_t RowValue(const _CTRL* list) {
    return list->list.itemData[list->list.selection];
}

LISTENTRY* CurrentEntry() {
    _CTRL* list = Find(kCreateMapListId);
    return HasRow(list) ? reinterpret_cast<LISTENTRY*>(RowValue(list)) : nullptr;
}

void SetVisible(_CTRL* c, bool visible) {
    if (c && bool(c->flags & kCtrlVisible) != visible)
        visible ? CtrlShow(c) : CtrlHide(c);
}

int32_t AddRow(_CTRL* list, const char* text, uintptr_t value) {
    const int32_t row = ListBoxAddString(text, list, kItemOwnsText);
    if (row >= 0)
        list->list.itemData[row] = value;
    return row;
}

// Makes the row current with a selection notification to the list's handler.
void SelectRow(_CTRL* list, uint32_t row) {
    ListBoxSelect(row, list);
}

// Restores a remembered row by the beginning of its text; false when there
// is none.
bool RestoreListChoice(_CTRL* list, const char* valueName) {
    char text[32] = {};
    if (!KRegLoadString(kRegistryKey, valueName, 0, text, sizeof text) || !text[0])
        return false;
    return ListBoxSelectByPrefix(list, text) != kListNoSelection;
}

void SaveListChoice(const _CTRL* list, const char* valueName) {
    if (HasRow(list))
        KRegSaveString(kRegistryKey, valueName, 0, list->list.itemTexts[list->list.selection]);
}

// The game type is remembered apart for network games and for games alone.
const char* GameTypeValueName() {
    return MultiplayerGame ? kGameTypeValue : kCustomTypeValue;
}

bool MapSettingsType() {
    return IsUseMapSettingsTemplate(0, uint16_t(CreateTemplateValue), uint8_t(CreateGameType));
}

// The race of the local player of the game just made: the one chosen on the
// screen, else the map's race of the slot the player takes at the start.
uint8_t CreatedGameLocalRace() {
    if (CustomSlots.set && CustomSlots.localRace != kNoRaceChosen)
        return CustomSlots.localRace;
    const int32_t slot = SinglePlayerLocalSlot();
    return slot < 0 ? kRaceValues[kRandomRaceRow] : PlayerSlots[size_t(slot)].race;
}

// ---- Detail lines ----

// The line's own buffer: the format (a "%c" then a "%s", nothing else) with
// the character 0x12 and the text; a format of any other shape shows the
// text alone.
void FormatLine(uint32_t line, const char* text) {
    const char* format = kLineFormats[line] ? GlueString(kLineFormats[line]) : nullptr;
    const char* c = format ? std::strstr(format, "%c") : nullptr;
    const char* s = c ? std::strstr(c + 2, "%s") : nullptr;
    const bool usable = s && std::count(format, format + std::strlen(format), '%') == 2;
    if (!usable) {
        KStrCopy(gLines[line].data(), text, kLineBytes);
        return;
    }
    if (std::strlen(format) + std::strlen(text) >= kLineBytes)
        return;
    std::snprintf(gLines[line].data(), kLineBytes, format, 0x12, text);
}

void SetCreateInfoText(uint32_t line, _CTRL* control, const char* text) {
    if (!control)
        return;
    FormatLine(line, text ? text : "");
    control->text = gLines[line].data();
    CtrlMarkRedraw(control);
    const bool mapSettings = MapSettingsType();
    if (line == kMapInfoPlayers)
        SetVisible(control, !mapSettings);
    else if (line == kMapInfoComputers || line == kMapInfoHumans)
        SetVisible(control, mapSettings);
}

void ShowCreateInfoLine(uint32_t, _CTRL* control, uint32_t visible) {
    SetVisible(control, visible != 0);
}

// ---- Single-player slots ----

void UpdateSlotRace(bool melee, _CTRL* slot) {
    if (melee) {
        CtrlEnable(slot);
    } else {
        if (!HasRow(slot) || RowValue(slot) != kComputerRow)
            SelectRow(slot, kComputerRow);
        CtrlDisable(slot);
    }
    _CTRL* race = Find(int16_t(slot->id + 8));
    SetVisible(race, melee && (slot->flags & kCtrlVisible) && HasRow(slot) && RowValue(slot) != 0);
}

void UpdatePlayerSlotControls() {
    if (MultiplayerGame)
        return;
    uint32_t computers = 0, places = 0;
    if (const LISTENTRY* e = CurrentEntry(); e && (e->kind & kMapKindScenario)) {
        computers = e->infoRead ? e->computerSlots : 255;
        places = e->infoRead ? e->maxPlayers : 255;
    }
    if (places == 255)
        return; // the details follow; SelectMapEntry's hook updates again
    _CTRL* own = Find(kCreateOwnSlotId);
    _CTRL* ownRace = Find(kCreateOwnRaceId);
    if (!own || !ownRace)
        return;
    const bool none = places == 0 || CreateGameType == 0;
    const bool melee = !none && TemplateOptionWord8IsOne(0, 1, uint8_t(CreateGameType));
    SetVisible(own, !none);
    uint32_t shown = 0;
    if (!none) {
        // On the map's own settings the own race is chosen only in a slot
        // that was a computer's on the map.
        SetVisible(ownRace, melee || (gSlotsPending ? FreeSlotWasComputer() : IsMapOpenSlot(LocalPlayerId)));
        shown = melee ? places - 1 : computers;
    } else {
        SetVisible(ownRace, false);
    }
    for (int16_t id = kCreateFirstOpponentId; id <= kCreateLastOpponentId; ++id) {
        _CTRL* slot = Find(id);
        if (!slot)
            continue;
        SetVisible(slot, uint32_t(id - kCreateFirstOpponentId) < shown);
        UpdateSlotRace(melee, slot);
    }
}

// ---- Game type, sub-type, speed ----

// A sub-type row shows the template's value for the selected map's player
// places (for a team split the sizes of both sides), cut to the row's 15
// characters.
std::array<char, kSubtypeRowChars> SubtypeRowText(const GameTemplate& t) {
    std::array<char, kSubtypeRowChars> text{};
    KStrCopy(text.data(), FormatGameTemplateValue(t, CreateMapPlayers).c_str(), text.size());
    return text;
}

void FillSubtypeList() {
    _CTRL* list = Find(kCreateSubtypeId);
    if (!list)
        return;
    ListBoxClear(list);
    for (const GameTemplate& t : GameTemplates) {
        if (t.options[0] != CreateGameType || t.options[1] != 0)
            continue;
        const uint32_t word4 = uint32_t(t.options[4]) | uint32_t(t.options[5]) << 8;
        const bool teams = CreateGameType == kTwoTeamGameType;
        if (word4 == 0 || (teams && !(CreateMapPlayers > 1 && word4 < CreateMapPlayers)))
            continue;
        AddRow(list, SubtypeRowText(t).data(), uint16_t(t.options[2] | t.options[3] << 8));
    }
    ListBoxUpdateLayout(list);
    if (list->list.count == 0) {
        SetVisible(list, false);
        CreateTemplateValue = 1;
        return;
    }
    CtrlEnable(list);
    if (!RestoreListChoice(list, kSubtypeValue))
        SelectRow(list, 0);
    if (CreateGameType == kTwoTeamGameType)
        SelectRow(list, list->list.count / 2u);
    SetVisible(list, true);
    CreateTemplateValue = uint32_t(RowValue(list));
}

void ApplyGameType() {
    _CTRL* list = Find(kCreateGameTypeId);
    if (!HasRow(list))
        return;
    CreateGameType = uint32_t(RowValue(list));
    gSubtypeCaption[0] = 0;
    if (const GameTemplate* t = FirstGameTemplate(0, uint8_t(CreateGameType)); t && t->secondName[0])
        std::snprintf(gSubtypeCaption, sizeof gSubtypeCaption, "%s:", t->secondName.data());
    GluSetItemText(gDialog, kCreateSubtypeCaptionId, gSubtypeCaption);
    FillSubtypeList();
    if (const GameTemplate* t = FindGameTemplate(0, uint16_t(CreateTemplateValue), uint8_t(CreateGameType)))
        GameOptions = t->options;
    gSlotsPending = 1;
    UpdatePlayerSlotControls();
    if (LISTENTRY* e = CurrentEntry())
        SelectMapEntry(e);
}

// A melee-style type is the first choice of a person alone: the last such
// row, when there is one.
void SelectLastMeleeType(_CTRL* list) {
    for (uint32_t row = list->list.count; row-- > 0;)
        if (TemplateOptionWord8IsOne(0, 1, uint8_t(list->list.itemData[row]))) {
            SelectRow(list, row);
            return;
        }
}

void FillGameTypeList(_CTRL* list) {
    ListBoxClear(list);
    for (const GameTemplate* t : FirstTemplatesOfGameTypes())
        if (GameTemplateAvailable(t->options, 0))
            AddRow(list, t->firstName.data(), t->options[0]);
    ListBoxUpdateLayout(list);
    if (list->list.count == 0) {
        CtrlDisable(list);
        return;
    }
    CtrlEnable(list); // a combo box empty when the dialog opened was disabled
    if (!RestoreListChoice(list, GameTypeValueName())) {
        SelectRow(list, 0);
        if (!MultiplayerGame)
            SelectLastMeleeType(list);
    }
    ApplyGameType();
}

const char* SpeedName(uint32_t speed) {
    return GlueString(kFirstSpeedName + speed);
}

void ShowGameSpeed(uintptr_t, _CTRL* bar) {
    const auto v = uint32_t(std::clamp<int32_t>(bar->scroll.value, 0, kSpeedCount - 1));
    CreateGameSpeed = uint8_t(v);
    const char* caption = GlueString(kSpeedCaption);
    if (std::strlen(caption) + std::strlen(SpeedName(v)) < sizeof gSpeedLine - 2)
        std::snprintf(gSpeedLine, sizeof gSpeedLine, "%s%c%s", caption, 0x12, SpeedName(v));
    GluSetItemText(gDialog, kCreateSpeedCaptionId, gSpeedLine);
}

uint32_t RememberedSpeed() {
    char text[128] = {};
    if (KRegLoadString(kRegistryKey, kSpeedValue, 0, text, sizeof text))
        for (uint32_t v = 0; v < kSpeedCount; ++v)
            if (KStrCompareNoCaseN(text, SpeedName(v), sizeof text) == 0)
                return v;
    return (kSpeedCount - 1) / 2;
}

// ---- The map list ----

int32_t AddCreateMapRow(LISTENTRY* entry, const char* displayName, uint32_t, uint32_t) {
    _CTRL* list = Find(kCreateMapListId);
    const int32_t row = list ? AddRow(list, displayName, reinterpret_cast<uintptr_t>(entry)) : -1;
    return row < 0 ? int32_t(kMapListEmpty) : row;
}

void ShowFolderLabel() {
    const char* cut = std::strrchr(CurrentMapFolder, '\\');
    KStrCopy(gFolderLabel, cut ? cut + 1 : CurrentMapFolder, sizeof gFolderLabel);
    GluSetItemText(gDialog, kCreateFolderId, gFolderLabel);
}

void FillCreateMapList() {
    _CTRL* list = Find(kCreateMapListId);
    if (!list)
        return;
    ListBoxClear(list);
    list->flags |= kListSuspended;
    const uint32_t r = BuildMapList(AddCreateMapRow, kMapListFolders | uint32_t(kMapKindSorted),
                                    CurrentMapFolder, gNameToSelect[0] ? gNameToSelect : nullptr);
    list->flags &= ~kListSuspended;
    ListBoxUpdateLayout(list);
    if (r != kMapListEmpty && r < list->list.count)
        SelectRow(list, r); // its handler selects the entry
}

void MapBrowserInit(_CTRL* list) {
    MapDetailsTimerOwner = list;
    if (gReplayMode) {
        // The replays' folder, never remembered.
        KStrCopy(MapListRootFolder, kReplayFolder, sizeof MapListRootFolder);
        KStrCopy(CurrentMapFolder, kReplayFolder, sizeof CurrentMapFolder);
        gNameToSelect[0] = 0;
        ShowFolderLabel();
        for (const auto& [line, id] : kLineControls)
            InstallMapInfoDisplay(line, {SetCreateInfoText, ShowCreateInfoLine, Find(id)});
        return;
    }
    KStrCopy(MapListRootFolder, "maps", sizeof MapListRootFolder);
    if (!gFirstVisitDone) {
        gFirstVisitDone = true;
        KStrCopy(gSavedFolder, ExpansionGame ? "maps\\Duskmoor" : "maps", sizeof gSavedFolder);
        gNameToSelect[0] = 0;
    } else {
        KStrCopy(gNameToSelect, gSavedName, sizeof gNameToSelect);
    }
    KStrCopy(CurrentMapFolder, gSavedFolder, sizeof CurrentMapFolder);
    ShowFolderLabel();
    for (const auto& [line, id] : kLineControls)
        InstallMapInfoDisplay(line, {SetCreateInfoText, ShowCreateInfoLine, Find(id)});
}

// A replay's game type, sub-type and speed are its own: the choices give
// way to them and are locked until another entry is chosen.
void UpdateReplayControls(const LISTENTRY* entry) {
    _CTRL* types = Find(kCreateGameTypeId);
    _CTRL* subtypes = Find(kCreateSubtypeId);
    _CTRL* speed = Find(kCreateSpeedBarId);
    const bool replay =
        entry && entry->infoRead && entry->infoStatus == kMapInfoReadable && (entry->kind & kMapKindReplay);
    if (!replay) {
        SetVisible(types, true);
        SetVisible(Find(kGameTypeCaptionId), true);
        CtrlSetEnabled(true, types);
        CtrlSetEnabled(true, subtypes);
        CtrlSetEnabled(true, speed);
        return;
    }
    SetVisible(types, false);
    SetVisible(Find(kGameTypeCaptionId), false);
    const uint16_t value = uint16_t(entry->gameRecord[kGameSettingsBytes - 32 + 2] |
                                    entry->gameRecord[kGameSettingsBytes - 32 + 3] << 8);
    if (subtypes) {
        for (uint32_t row = 0; row < subtypes->list.count; ++row)
            if (subtypes->list.itemData[row] == value && subtypes->list.selection != row)
                SelectRow(subtypes, row);
        CtrlDisable(subtypes);
    }
    if (speed) {
        ScrollBarSetValue(int32_t(ReplayHeaderRecord.settings.speed), speed);
        ShowGameSpeed(0, speed);
        CtrlDisable(speed);
    }
}

// After the details of an entry were shown: the player places filter the
// team sub-types, and the slot controls follow the map.
void AfterDetailsShown(const LISTENTRY* entry) {
    CreateMapPlayers = ReplayPlayback ? ReplayHeaderRecord.settings.maxPlayers : entry->maxPlayers;
    if (CreateGameType == kTwoTeamGameType)
        FillSubtypeList();
    UpdatePlayerSlotControls();
    UpdateReplayControls(entry);
}

// ---- Handlers ----

uint32_t CreateMapListProc(_CTRL* list, _EVENT* event) {
    if (event->type == uint16_t(EventType::UserMessage)) {
        switch (event->code) {
            case kMsgOpened:
                MapBrowserInit(list);
                break;
            case kMsgDestroy:
                ListBoxClear(list);
                FreeMapInfoDisplays();
                FreeMapList();
                break;
            case kMsgSetValue: {
                const uint32_t taken = ListBoxProc(list, event);
                if (HasRow(list))
                    SelectMapEntry(reinterpret_cast<LISTENTRY*>(RowValue(list)));
                gSlotsPending = 1;
                UpdatePlayerSlotControls();
                return taken;
            }
            default:
                break;
        }
    }
    return ListBoxProc(list, event);
}

uint32_t GameTypeListProc(_CTRL* list, _EVENT* event) {
    if (event->type == uint16_t(EventType::UserMessage)) {
        if (event->code == kMsgSetValue) {
            const uint32_t taken = ComboBoxProc(list, event);
            ApplyGameType();
            return taken;
        }
        if (event->code == kMsgDestroy)
            SaveListChoice(list, GameTypeValueName());
    }
    return ComboBoxProc(list, event);
}

uint32_t SubtypeListProc(_CTRL* list, _EVENT* event) {
    if (event->type == uint16_t(EventType::UserMessage)) {
        if (event->code == kMsgOpen) {
            list->flags &= ~kCtrlVisible;
            CreateTemplateValue = 1;
        }
        if (event->code == kMsgSetValue) {
            const uint32_t taken = ComboBoxProc(list, event);
            if (HasRow(list))
                CreateTemplateValue = uint32_t(RowValue(list));
            return taken;
        }
        if (event->code == kMsgDestroy)
            SaveListChoice(list, kSubtypeValue);
    }
    return ComboBoxProc(list, event);
}

uint32_t GameSpeedBarProc(_CTRL* bar, _EVENT* event) {
    if (event->type == uint16_t(EventType::UserMessage)) {
        if (event->code == kMsgOpened) {
            ScrollBarSetRange(kSpeedCount - 1, 0, bar);
            bar->scroll.step = 1;
            bar->scroll.tickStep = 1;
            bar->scroll.onChange = ShowGameSpeed;
            ScrollBarSetValue(int32_t(RememberedSpeed()), bar);
            ShowGameSpeed(0, bar);
        }
        if (event->code == kMsgDestroy)
            KRegSaveString(kRegistryKey, kSpeedValue, 0, SpeedName(CreateGameSpeed));
    }
    return ScrollBarProc(bar, event);
}

uint32_t OwnSlotListProc(_CTRL* list, _EVENT* event) {
    if (event->type == uint16_t(EventType::UserMessage) && event->code == kMsgOpened &&
        list->list.count == 0) {
        AddRow(list, LocalPlayerName[0] ? LocalPlayerName : GetNetworkString(72), 0);
        ListBoxUpdateLayout(list);
        SelectRow(list, 0);
    }
    return ComboBoxProc(list, event);
}

uint32_t OpponentSlotListProc(_CTRL* list, _EVENT* event) {
    if (event->type == uint16_t(EventType::UserMessage)) {
        if (event->code == kMsgOpened && list->list.count == 0) {
            AddRow(list, GlueString(kGlueClosed), 0);
            AddRow(list, GlueString(kGlueComputer), kComputerRow);
            ListBoxUpdateLayout(list);
            SelectRow(list, kComputerRow);
        }
        if (event->code == kMsgSetValue) {
            const uint32_t taken = ComboBoxProc(list, event);
            UpdateSlotRace(true, list);
            return taken;
        }
    }
    return ComboBoxProc(list, event);
}

uint32_t RaceListProc(_CTRL* list, _EVENT* event) {
    if (event->type == uint16_t(EventType::UserMessage) && event->code == kMsgOpened &&
        list->list.count == 0) {
        for (uint32_t n = 0; n < std::size(kRaceValues); ++n)
            AddRow(list, GetNetworkString(kFirstRaceName + n), kRaceValues[n]);
        ListBoxUpdateLayout(list);
        SelectRow(list, kRandomRaceRow);
    }
    return ComboBoxProc(list, event);
}

constexpr CtrlProc MakeHandler(int16_t id) {
    if (id == kCreateMapListId)
        return CreateMapListProc;
    if (id == kCreateOkId || id == kCreateCancelId)
        return DlgCloseButtonProc;
    if (id == kCreateSpeedBarId)
        return GameSpeedBarProc;
    if (id == kCreateGameTypeId)
        return GameTypeListProc;
    if (id == kCreateSubtypeId)
        return SubtypeListProc;
    if (id == kCreateOwnSlotId)
        return OwnSlotListProc;
    if (id >= kCreateFirstOpponentId && id <= kCreateLastOpponentId)
        return OpponentSlotListProc;
    if (id >= kCreateOwnRaceId && id <= kCreateLastRaceId)
        return RaceListProc;
    return nullptr;
}

constexpr std::array<CtrlProc, kCreateControlCount> MakeHandlers() {
    std::array<CtrlProc, kCreateControlCount> table{};
    for (int16_t id = 1; id <= kCreateControlCount; ++id)
        table[size_t(id - 1)] = MakeHandler(id);
    return table;
}
constexpr std::array<CtrlProc, kCreateControlCount> kHandlers = MakeHandlers();

void EnterFolder() {
    ShowFolderLabel();
    gNameToSelect[0] = 0;
    FillCreateMapList();
}

uint32_t CreateScreenProc(_CTRL* dialog, _EVENT* event) {
    if (event->type != uint16_t(EventType::UserMessage))
        return DlgDialogProc(dialog, event);
    switch (event->code) {
        case kMsgOpen:
            gDialog = dialog;
            GluPrepareDialog(kHandlers.data(), dialog, uint32_t(kHandlers.size()));
            ShowCreateScreenTitle(dialog, gReplayMode);
            CreateGameSpeed = uint8_t(std::min<uint32_t>(GameSpeed, kSpeedCount - 1));
            return DlgDialogProc(dialog, event);
        case kMsgOpened: {
            GluSetupControlSlide(uint32_t(std::size(kSlides)), kSlides, dialog, 0);
            GluActivateScreen(dialog);
            return DlgDialogProc(dialog, event);
        }
        case kMsgSlideDone: {
            const uint32_t taken = DlgDialogProc(dialog, event);
            FillCreateMapList();
            if (_CTRL* types = Find(kCreateGameTypeId))
                FillGameTypeList(types);
            return taken;
        }
        case kMsgClick:
            if (DlgResult == kCreateOkId && !CreateOnOk(dialog))
                return 1;
            return GluStartControlSlide(dialog);
        default:
            return DlgDialogProc(dialog, event);
    }
}

} // namespace

const char* CreateResultMessage(uint32_t code) {
    switch (code) {
        case kCreateOk:
        case kCreateFolder:
            return nullptr;
        case kCreateOtherVersion:
            return GlueString(60);
        case kCreateTilesetNeedsMapSettings:
            return GlueString(59);
        case kCreateNetworkFailed:
            return GlueString(55);
        case kCreateUnreadable:
            return GlueString(51);
        case kCreateNoTemplate:
            return GlueString(54);
        case kCreateNoComputerSlot:
            return GlueString(58);
        case kCreateNoOpponentPlace:
            return GlueString(57);
        default:
            return GlueString(52);
    }
}

bool CreateHasOpponent(_CTRL* dialog, const LISTENTRY* entry) {
    if (IsUseMapSettingsTemplate(0, uint16_t(CreateTemplateValue), uint8_t(CreateGameType)))
        return entry && (entry->kind & kMapKindScenario) && entry->computerSlots >= 1 &&
               entry->computerSlots <= 254;
    for (int16_t id = kCreateFirstOpponentId; id <= kCreateLastOpponentId; ++id) {
        const _CTRL* slot = DlgFindControl(dialog, id);
        if (slot && (slot->flags & kCtrlVisible) && HasRow(slot) && RowValue(slot) == kComputerRow)
            return true;
    }
    return false;
}

const char* CreateNoOpponentMessage() {
    if (IsUseMapSettingsTemplate(0, uint16_t(CreateTemplateValue), uint8_t(CreateGameType)))
        return CreateResultMessage(kCreateNoComputerSlot);
    return GlueString(57);
}

void CreateApplyRaces(_CTRL* dialog) {
    CustomSlotChoice choice;
    choice.set = true;
    if (const _CTRL* own = DlgFindControl(dialog, kCreateOwnRaceId); own && (own->flags & kCtrlVisible))
        choice.localRace = HasRow(own) ? uint8_t(RowValue(own)) : 6;
    const bool melee = TemplateOptionWord8IsOne(0, uint16_t(CreateTemplateValue), uint8_t(CreateGameType));
    for (int16_t id = kCreateFirstOpponentId; id <= kCreateLastOpponentId; ++id) {
        const _CTRL* slot = DlgFindControl(dialog, id);
        if (!slot || !(slot->flags & kCtrlVisible) || !HasRow(slot) || RowValue(slot) != kComputerRow)
            continue;
        const _CTRL* race = DlgFindControl(dialog, int16_t(id + 8));
        const bool chosen = melee && race && (race->flags & kCtrlVisible) && HasRow(race);
        choice.opponentRaces[choice.opponents++] = chosen ? uint8_t(RowValue(race)) : 6;
    }
    if (!melee)
        choice.opponents = uint8_t(choice.opponentRaces.size()); // the map's own computers all play
    CustomSlots = choice;
}

uint32_t CreateOnOk(_CTRL* dialog) {
    gDialog = dialog;
    LISTENTRY* entry = CurrentEntry();
    if (!entry)
        return 0;
    // Refused before the game is made: a start without an opponent leaves
    // no created game behind.
    if ((entry->kind & kMapKindScenario) && !ReplayPlayback && !MultiplayerGame) {
        if (!entry->infoRead)
            ReadMapEntryInfo(entry);
        if (entry->infoStatus == kMapInfoReadable && !CreateHasOpponent(dialog, entry)) {
            GluPopupOk(CreateNoOpponentMessage());
            return 0;
        }
    }
    const uint32_t r =
        CreateGameFromEntry(entry, 0, LocalPlayerName[0] ? LocalPlayerName : GetNetworkString(72), nullptr,
                            PackGameType(uint8_t(CreateGameType), 0, uint16_t(CreateTemplateValue)),
                            CreateGameSpeed, CurrentMapFolder);
    if (r == kCreateFolder) {
        EnterFolder();
        return 0;
    }
    if (r != kCreateOk) {
        GluPopupOk(CreateResultMessage(r));
        return 0;
    }
    if (ReplayPlayback && !MultiplayerGame) {
        CustomSlots = {}; // a playback keeps the recorded players
        return 1;
    }
    if (!gReplayMode) {
        KStrCopy(gSavedFolder, CurrentMapFolder, sizeof gSavedFolder);
        KStrCopy(gSavedName, entry->displayName, sizeof gSavedName);
    }
    if (!MultiplayerGame)
        CreateApplyRaces(dialog); // in a network game the lobby seats the players
    return 1;
}

uint32_t CreateScreenMultiplayerExit(int32_t control, uint32_t providerId) {
    if (control == kCreateOkId)
        return kGlueLobby;
    if (control != kCreateCancelId && control != kDialogClosed)
        return kGlueMainMenu;
    ReplayPlayback = false;
    if (providerId == KNetFourCC("GATH"))
        return kGlueService;
    if (providerId == KNetFourCC("MODM") || providerId == KNetFourCC("MDMX"))
        return kGlueModem;
    if (providerId == KNetFourCC("SCBL"))
        return kGlueDirect;
    return kGlueJoin;
}

void RefillSubtypeList(_CTRL* dialog) {
    gDialog = dialog;
    FillSubtypeList();
}

void LeaveCreateScreenSinglePlayer(int32_t control) {
    if (control == kCreateOkId) {
        // A melee-style game or a replay begins at once; the map's own
        // mission is briefed first.
        StartMatchOrBriefing(ReplayPlayback || !MapSettingsType(), CreatedGameLocalRace());
        return;
    }
    if (control == kCreateCancelId || control == kDialogClosed) {
        GlueScreenId = ExpansionGame ? kGlueExpCampaign : kGlueCampaign;
        return;
    }
    GlueScreenId = kGlueMainMenu;
}

void ShowCreateScreenTitle(_CTRL* dialog, uint32_t replayMode) {
    // The one dialog serves both: the replay list gets its own title.
    if (replayMode)
        GluSetItemText(dialog, kTitleId, GlueString(kGlueReplayTitle));
}

void RunCreateScreen(uint32_t replayMode) {
    gReplayMode = replayMode;
    _CTRL* dialog = GluLoadScreenDialog(MultiplayerGame ? kMultiplayerDialog : kSingleDialog);
    gDialog = dialog;
    MapDetailsShownHook = AfterDetailsShown;
    CreateScreenRunning = 1;
    const int32_t result = DlgRunModal(dialog, CreateScreenProc);
    CreateScreenRunning = 0;
    MapDetailsShownHook = nullptr;
    gDialog = nullptr;
    if (AppMode == kAppModeMenus && GlueScreenId != kGlueScreenCloseAll) {
        if (result == kCreateCancelId || result == kDialogClosed) {
            ReplayPlayback = false;
            FreeReplayScenarioData();
        }
        if (MultiplayerGame)
            GlueScreenId = CreateScreenMultiplayerExit(result, NetProviderId);
        else
            LeaveCreateScreenSinglePlayer(result);
    }
    GluLeaveScreen();
}
