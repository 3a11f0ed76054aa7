// The game program: attaches the library, turns the stop signals into a close
// of the main window, connects the game's subsystems to the shell's hooks and
// runs the mode loop, which ends the process itself.
#include "ai/AiFrame.h"
#include "console/ConsoleFrame.h"
#include "console/ConsoleInstall.h"
#include "console/MinimapPanel.h"
#include "console/Portrait.h"
#include "console/TriggerPresentation.h"
#include "draw/Drawing.h"
#include "draw/Tileset.h"
#include "draw/TilesetColours.h"
#include "glue/LeagueResult.h"
#include "glue/LobbyScreen.h"
#include "glue/ServiceCallbacks.h"
#include "glue/ServiceStandIn.h"
#include "glue/credits.h"
#include "glue/gluErrorDisplay.h"
#include "glue/gluModem.h"
#include "glue/gluRdy.h"
#include "glue/gluRdyRooms.h"
#include "glue/glues.h"
#include "glue/uiSingle.h"
#include "host/HostCommandLine.h"
#include "host/HostPath.h"
#include "host/HostProcess.h"
#include "host/HostSystem.h"
#include "host/HostThread.h"
#include "ingame/ChatEntry.h"
#include "ingame/ContextHelp.h"
#include "ingame/GameMenu.h"
#include "ingame/GameTypeList.h"
#include "ingame/InputDefaults.h"
#include "ingame/InputMode.h"
#include "ingame/MatchScreen.h"
#include "ingame/PlacementBox.h"
#include "ingame/TargetedOrders.h"
#include "ingame/TextLines.h"
#include "ingame/VideoOptions.h"
#include "ingame/WindowHooks.h"
#include "kavel/core/KCore.h"
#include "match/CheatCodes.h"
#include "match/CommandStream.h"
#include "match/GameLoop.h"
#include "match/MatchSession.h"
#include "match/NetSession.h"
#include "match/PlayerCommands.h"
#include "match/SavedGameFolders.h"
#include "objects/ImageGraphics.h"
#include "objects/PlayerColours.h"
#include "scenario/BriefingActions.h"
#include "scenario/GameTemplates.h"
#include "scenario/Pause.h"
#include "shell/cinematic.h"
#include "shell/cur.h"
#include "shell/dlg/redraw.h"
#include "shell/dlg/title.h"
#include "shell/errlog.h"
#include "shell/gds/palette.h"
#include "shell/gds/vidinimo.h"
#include "shell/init.h"
#include "shell/modeloop.h"
#include "shell/program.h"
#include "shell/resources.h"
#include "shell/shellutil.h"
#include "shell/window.h"
#include "sound/Music.h"
#include "sound/PositionalSound.h"
#include "sound/SoundCache.h"
#include "sound/SoundInstall.h"
#include "state/GameRandom.h"
#include "state/MatchShared.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace {

int gInstance = 0;

void DetachLibrary() {
    KCoreAttach(&gInstance, KCORE_DETACH, nullptr);
}

uint16_t RunStartedMatch() {
    return uint16_t(RunMatch());
}

void PlayCinematicById(uint32_t id) {
    PlayCinematic(id);
}

// Once the archives are open at start-up: the images and the game templates.
void LoadImages() {
    LoadImageData(ExpansionInstalled != 0);
    LoadGameTemplatesOrStop();
}

void FreeImages(uint8_t /*fatal*/) {
    FreeImageData();
}

const PALETTEENTRY* TilesetPaletteEntries() {
    return TilesetPalette;
}

uint32_t ValidateFileNameText(uint32_t maxLength, const char* text) {
    return ValidateNetText(maxLength, maxLength, false, text, false);
}

// The minimap panel's questions to the game screen.
void ConnectMinimapPanel() {
    MinimapPanelHooks hooks = MinimapPanelHooksInUse();
    hooks.placementActive = [] { return Placement.active != 0; };
    hooks.targetClickAt = [](int32_t x, int32_t y) {
        RequestDefaultInputMode(0);
        IssueTargetedOrder(x, y, nullptr, kNoUnitType);
    };
    SetMinimapPanelHooks(hooks);
    InstallConsolePanels();
}

// The lobby's map preview is the console's minimap in its preview mode.
void ConnectLobbyMapPreview() {
    LobbyPreviewHooks preview;
    preview.open = LoadMinimapPreview;
    preview.close = CloseMinimapPreview;
    preview.showPicture = ShowMinimapPreviewPicture;
    preview.loadMap = LoadMinimapPreviewMap;
    SetLobbyPreviewHooks(preview);
}

// Unit speech makes the portrait talk; a talk whose sound was still loading
// asks the sound cache for its length.
void ConnectPortraitSpeech() {
    StartPortraitTalk = PortraitTalk;
    PortraitSoundDurationMs = [](uint32_t soundId) { return SoundCacheRecordNow(soundId).durationMs; };
}

// The text lines' message sounds (23 for messages, 2 for coloured lines)
// play centred at the notices' volume rule.
void ConnectTextLineSounds() {
    TextLineHooks hooks = TextLineHooksInUse();
    hooks.playSound = PlayCentredNotice;
    SetTextLineHooks(hooks);
}

// The player commands' and the cheats' calls on the interface, the palette
// and the sound: pause and resume with the grey palette, the relation
// colours after an alliance change, chat lines and the cheats' texts.
PALETTEENTRY gPaletteBeforePause[kPaletteSize];

void ConnectPlayerCommands() {
    PlayerCommandHooks commands = PlayerCommandHooksInUse();
    commands.isPaused = IsGamePaused;
    commands.pauseGame = PauseGame;
    commands.resumeGame = [] { ResumeGame(true); };
    commands.greyPalette = [] {
        std::copy(std::begin(Palette), std::end(Palette), std::begin(gPaletteBeforePause));
        PaletteFadeToGrey();
    };
    commands.restorePalette = [] {
        PaletteSetEntries(gPaletteBeforePause, kPaletteSize, 0);
        PaletteFade(0);
    };
    commands.updateAllianceColours = UpdateAllianceColors;
    commands.printChatMessage = [](uint8_t player, const char* text, bool fromReplay) {
        PrintChatMessage(player, text, fromReplay);
    };
    SetPlayerCommandHooks(commands);

    CheatHooks cheats;
    cheats.showStatusText = [](const char* text, uint32_t ms) { PrintTextLine(ms, text); };
    cheats.switchMusicSet = SwitchMusicSet;
    cheats.redrawMapView = InvalidateMapView;
    SetCheatHooks(cheats);
}

// The briefing room and its script: the room's operations, and the sound
// layer's streamed sounds for the script's speech.
void ConnectBriefingRoom() {
    InstallBriefingRoom();
    BriefingHooks actions = BriefingHooksInUse();
    actions.playSound = [](const char* name) { PlayStreamedSound(name); };
    actions.reapFinishedSounds = ReapFinishedStreams;
    SetBriefingHooks(actions);
    BriefingRoomHooks room = BriefingRoomHooksInUse();
    room.stopStreamedSounds = StopAllStreamedSounds;
    SetBriefingRoomHooks(room);
}

void ConnectGame() {
    StartupHooks startupHooks = ShellStartupHooksInUse();
    startupHooks.cheatFlags = &CheatFlags;
    startupHooks.checkCheatCode = [](uint32_t* flags, const char* text) {
        return CheckCheatCode(*flags, text) != 0;
    };
    startupHooks.applyCheatFlags = ApplyCheatFlags;
    startupHooks.closeNetProvider = CloseNetProvider;
    startupHooks.loadNetworkStrings = LoadNetworkStrings;
    startupHooks.initContextHelp = InitContextHelp;
    startupHooks.freeContextHelp = FreeContextHelp;
    SetShellStartupHooks(startupHooks);

    ModeLoopHooks modeHooks = ShellModeHooksInUse();
    modeHooks.playCinematic = PlayCinematicById;
    modeHooks.showTitleScreen = ShowTitleScreen;
    modeHooks.loadImageData = LoadImages;
    modeHooks.freeImageData = FreeImages;
    modeHooks.saveCpuThrottle = SaveCpuThrottle;
    modeHooks.glueDispatcher = GlueDispatcher;
    modeHooks.runCredits = RunCredits;
    modeHooks.runEpilogue = RunEpilogue;
    modeHooks.campaignContinue = CampaignContinueAfterMovie;
    modeHooks.playCampaignCinematic = [](uint32_t id) { PlayCampaignCinematic(id); };
    modeHooks.startMatch = StartMatchOrKeptMatch;
    modeHooks.runMatch = RunStartedMatch;
    modeHooks.endMatch = EndMatch;
    SetShellModeHooks(modeHooks);

    TitleScreenHooks titleHooks = TitleHooksInUse();
    titleHooks.palette = TilesetPalette;
    SetTitleHooks(titleHooks);

    VideoStartHooks videoHooks = ShellVideoHooksInUse();
    videoHooks.loadVideoOptions = LoadVideoOptions;
    videoHooks.tilesetPalette = TilesetPaletteEntries;
    SetShellVideoHooks(videoHooks);

    InstallDrawing();
    InstallMatchWindowHooks();
    // After the match's window hooks: sound takes the once-a-second step.
    InstallSound();
    InstallAiMatchHooks();
    ConnectPlayerCommands();
    InstallMatchScreen();
    // The network error path's messages, start failures included, show in
    // the menus' error dialog; the game menu's fatal dialog takes over that
    // display during a match and hands the rest back to it.
    InstallMenuErrorDisplay();
    InstallGameMenu();
    InstallConsole();
    // The console's text box: chat, cheat codes and the replay commands.
    InstallChatEntry();
    // The callbacks every bound provider gets; the online service's screens
    // also ask which game types a listed game offers.
    SetProviderCallbackFiller(FillGameTypeListCallback);
    FillProviderCallbacks(NetProviderCallbacks());
    // There is no public online service: its provider is a stand-in that
    // keeps the service on this computer and plays over the local network.
    InstallServiceStandIn();
    // The score table at every match start, the league texts at its report.
    InstallScoreHooks();
    InstallTriggerPresentation();
    ConnectBriefingRoom();
    // A provider that offers lines (a modem) lets the player choose one.
    InstallModemDeviceStep();
    SoundStatusText = SetStatusText;
    ConnectTextLineSounds();
    ConnectPortraitSpeech();
    // After the match screen: the console's panels open once its panel is up.
    ConnectMinimapPanel();
    ConnectLobbyMapPreview();
    DefaultCommandHandler = DefaultCommandProc;
    SetFileNameTextValidator(ValidateFileNameText);
    RedrawHooks redraw = {};
    redraw.drawCursor = DrawCursorIntoTarget;
    redraw.prepareMapView = PrepareMapView;
    redraw.drawContextHelp = DrawContextHelpIntoDialog;
    redraw.restoreContextHelp = RestoreContextHelpInDialog;
    SetRedrawHooks(redraw);
}

} // namespace

int main(int argc, char** argv) {
    // Before any thread starts, so that every thread leaves the stop
    // signals to the watcher.
    host::WatchStopSignals(RequestProgramClose);
    host::SetMainThread();
    host::SetProcessCommandLine(argc, argv);
    // Before anything is written: a mistyped install folder makes no folders.
    if (const std::string& problem = host::FolderProblem(); !problem.empty()) {
        host::ShowMessageBox(problem, "Korvantis", host::kMbOk | host::kMbIconStop);
        return 1;
    }
    static int reserved = 0; // non-null: attached at process start
    KCoreAttach(&gInstance, KCORE_ATTACH, &reserved);
    std::atexit(DetachLibrary);
    InstallCrashFilter();
    ConnectGame();
    LoadResourceLibrary();
    ModeLoop();
}
