// The lobby screen's dialog over the install's "rez\\gluChat.bin", opened
// with the screen's own handlers but without a network game: the slot
// panel set up, the glue and network strings of the install loaded. Tests
// fill the slot table and the game options themselves.
#pragma once
#include "glue/LobbyScreen.h"
#include "glue/LobbySlotMenus.h"
#include "glue/LobbySlotPanel.h"
#include "glue/glues.h"
#include "kavel/core/KFile.h"
#include "kavel/core/KMem.h"
#include "kavel/net/KNet.h"
#include "kavel/net/KNetHub.h"
#include "kavel/net/KNetInternal.h"
#include "match/GameDescription.h"
#include "match/GameSetupSlots.h"
#include "match/LobbyCommandQueue.h"
#include "match/LobbyCommands.h"
#include "match/LobbyMessages.h"
#include "match/LobbyStates.h"
#include "match/NetError.h"
#include "match/NetSession.h"
#include "match/TurnBuffer.h"
#include "match/TurnPipeline.h"
#include "scenario/ScenarioReader.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/lbox.h"
#include "shell/gamedata.h"
#include "shell/gds/font.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"
#include "tests/support/TestHome.h"
#include "tools/Datakit.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace lobbytest {

// These are inline so that every source including the header shares one set of records. Plain
// functions serve as the hooks and write here, and the set-up empties the records before each
// test.
inline std::vector<std::string> gPopups;
inline std::vector<std::string> gConfirms;
inline std::vector<std::pair<uint8_t, uint32_t>> gKicks;
// The answer that the recorded confirmation gives; a test sets it to false to play a refusal, and
// the set-up puts it back to true.
inline bool gConfirmAnswer = true;

inline int32_t RecordPopup(const char* text) {
    // A null text is recorded as an empty one, since a string can't be built from null.
    gPopups.emplace_back(text ? text : "");
    return 1;
}
inline int32_t RecordConfirm(const char* text) {
    gConfirms.emplace_back(text ? text : "");
    return gConfirmAnswer ? 1 : 0;
}
inline void RecordKick(uint8_t reason, uint32_t netId) {
    gKicks.emplace_back(reason, netId);
}

// The screen's set-up and its slide's end, without the lobby's network
// start that the screen's init runs.
inline uint32_t TestLobbyProc(_CTRL* dialog, _EVENT* event) {
    // Opening prepares the dialog and then still goes on to the default handler below, while the
    // slide's end is handled wholly by the screen's own handler. Everything else gets default
    // treatment.
    if (event->type == uint16_t(EventType::UserMessage) && event->code == kMsgOpen)
        PrepareLobbyDialog(dialog);
    if (event->type == uint16_t(EventType::UserMessage) && event->code == kMsgSlideDone)
        return LobbyScreenProc(dialog, event);
    return DlgDialogProc(dialog, event);
}

class LobbyTest : public testsupport::HomeTest {
  protected:
    // The archive is opened before the fonts and the network strings are loaded. All of it is kept
    // for the whole suite, so tests must not free or change it.
    static void SetUpTestSuite() {
        install = std::make_unique<testsupport::TestHome>();
        std::string why;
        ASSERT_TRUE(tools::WriteDatakit(install->Path(), why)) << why;
        ASSERT_EQ(KFileOpenArchive(install->File("Korvdat.grv").c_str(), 2000, 0, &archive), 1u);
        LoadFontSet(FontSetKind::Menus, LoadGameFile);
        uint32_t size = 0;
        networkStrings = LoadDataFile("rez\\network.tbl", &size, __FILE__, __LINE__);
    }
    static void TearDownTestSuite() {
        // The table points into the buffer freed next, so it is cleared first. The install goes
        // last, after the archive inside its folder is closed.
        NetworkStringTable = nullptr;
        KMEM_FREE(networkStrings);
        FreeFontSet();
        KFileCloseArchive(archive);
        KFileDestroy();
        install.reset();
    }
    // The host's game on the loopback hub (the start request sets its mode).
    void CreateGame(const char* password) {
        // The context must be selected before the provider is started and the game created, since
        // both work on the selected one. A failed assertion here ends only this helper.
        KNetHubConfigure({});
        machine_ = KNetCreateContext();
        KNetSelectContext(machine_.get());
        ASSERT_TRUE(InitNetProvider(KNET_HUB_ID));
        ASSERT_TRUE(CreateNetGame("Lobby test", password, 8));
        TurnLatency = 2;
    }
    // The game and the shared state are put in place before the dialog is loaded and shown, as its
    // handlers read them. What is replaced here is put back or cleared in TearDown.
    void SetUp() override {
        ResetNetErrors();
        CreateGame("");
        NetworkStringTable = static_cast<const uint8_t*>(networkStrings);
        gPopups.clear();
        gConfirms.clear();
        gKicks.clear();
        gConfirmAnswer = true;
        previousPopups_ = SetLobbyPopups({RecordPopup, RecordConfirm});
        SetKickConfirmer([](const char* names) { return ConfirmKickPlayer(names); });
        SetKickSender(RecordKick);
        ScenarioSettings.gameOptions = {};
        ScenarioSettings.gameOptions[8] = 1;  // a melee-style game
        ScenarioSettings.gameOptions[14] = 1; // computers may be added
        MultiplayerGame = true;
        GameHost = true;
        LocalNetPlayerId = 0;
        TurnCounter = 100;
        TurnLatency = 2;
        ReplayPlayback = false;
        NetGameDescription = {};
        NetGameDescription.maxPlayers = 8;
        MapComputerSlotFlags = {};
        LobbyForceNames = {};
        LobbyState = kLobbyMember;
        for (uint32_t s = 0; s < kPlayerSlotCount; ++s) {
            PlayerSlots[s] = {};
            // Each slot starts empty, with its index as player id and a network id that matches
            // nobody. Zero would make every slot look like the local player, whose network id is
            // 0.
            PlayerSlots[s].playerId = s;
            PlayerSlots[s].networkPlayerId = 0xFFFFFFFF;
            MapPlayerSlots[s] = PlayerSlots[s];
        }
        // Emptying both the queue and the turn buffer makes sure that Queued() shows only what the
        // test itself caused.
        ResetLobbyCommandQueue();
        ResetTurnBuffer();
        SetMatchTurnMode(false);
        dialog = GluLoadScreenDialog("rez\\gluChat.bin");
        LobbyDialog = dialog;
        InitSlotPanel(dialog);
        DlgShow(TestLobbyProc, dialog);
        ShowSlotPanelControls();
    }
    void TearDown() override {
        // A test may have closed the dialog already, so it is released only while still open. The
        // loop then closes whatever is left, always taking the head of the list.
        if (DlgIsOpen(dialog))
            GluReleaseDialog(dialog);
        while (OpenDialogs)
            DlgClose(OpenDialogs);
        DlgClosePending();
        ReleaseSlotPanel(nullptr);
        FreeMapPositionTexts();
        LobbyDialog = nullptr;
        SetLobbyPopups(previousPopups_);
        SetKickConfirmer(nullptr);
        SetKickSender(nullptr);
        GameHost = false;
        MultiplayerGame = false;
        LobbyState = kLobbyNone;
        ScenarioSettings.gameOptions = {};
        ResetLobbyMessages();
        // The session and the network layer are shut down while their context is still selected;
        // only then is the handle dropped and the selection cleared.
        EndNetSession();
        KNetDestroy();
        machine_ = {};
        KNetSelectContext(nullptr);
        KNetHubConfigure({});
        ResetNetErrors();
    }
    // Race comes before force here, but Slot() below takes force before race. A name too long for
    // the slot is cut and still terminated.
    static void Human(uint32_t s, uint32_t netId, const char* name, uint8_t race = 0, uint8_t force = 0) {
        PlayerSlots[s].type = kSlotHuman;
        PlayerSlots[s].networkPlayerId = netId;
        PlayerSlots[s].race = race;
        PlayerSlots[s].force = force;
        std::snprintf(PlayerSlots[s].name, sizeof PlayerSlots[s].name, "%s", name);
    }
    // The name and the network id stay as they were, so after the set-up a computer or open slot
    // still matches no network player.
    static void Slot(uint32_t s, uint8_t type, uint8_t force = 0, uint8_t race = 0) {
        PlayerSlots[s].type = type;
        PlayerSlots[s].force = force;
        PlayerSlots[s].race = race;
    }
    // The lobby commands the screen queued, as the next turn carries them.
    static std::vector<uint8_t> Queued() {
        // Flushing moves the queued commands into the turn buffer, of which only the used length
        // is copied. The buffer is not emptied here.
        FlushLobbyCommands();
        return std::vector<uint8_t>(TurnBuffer.begin(), TurnBuffer.begin() + TurnBufferLength);
    }
    // The kinds are written one after another without separators, so rows of kinds 1, 0 and 2 give
    // "102".
    static std::string Kinds() {
        std::string kinds;
        for (const SlotPanelRow& row : SlotPanelRows)
            kinds += std::to_string(row.kind);
        return kinds;
    }
    // A null control counts as neither visible nor enabled, so a false answer also fits a control
    // that was not found.
    static bool Visible(const _CTRL* c) { return c && (c->flags & kCtrlVisible); }
    static bool Enabled(const _CTRL* c) { return c && !(c->flags & kCtrlDisabled); }
    static std::string Selected(const _CTRL* combo) {
        // A selection at or past the count means that nothing is selected and gives an empty
        // string instead of reading beyond the items.
        const CtrlListFields& l = combo->list;
        return l.selection < l.count ? l.itemTexts[l.selection] : "";
    }
    static std::vector<std::string> Items(const _CTRL* combo) {
        std::vector<std::string> items;
        for (uint32_t i = 0; i < combo->list.count; ++i)
            items.emplace_back(combo->list.itemTexts[i]);
        return items;
    }

    _CTRL* dialog = nullptr;
    LobbyPopups previousPopups_;
    KNetContextHandle machine_;
    static inline std::unique_ptr<testsupport::TestHome> install;
    static inline HKARCHIVE archive = nullptr;
    static inline void* networkStrings = nullptr;
};

} // namespace lobbytest
