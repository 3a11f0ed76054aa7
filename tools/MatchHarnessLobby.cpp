// The match runner's lobby through the lobby screen: each machine shows the
// screen's dialog and runs its frames and timers as the dialog loop does,
// with a scripted person at it. A joiner picks its race in its row's race
// menu and says hello through the chat line; the host presses Start once
// its slot panel shows every player and every greeting has arrived (Start's
// own checks refuse it while a joiner still downloads the map). Every
// machine leaves the screen when the game starts.
#include "tools/MatchHarness.h"

#include "glue/LobbyScreen.h"
#include "glue/LobbySlotPanel.h"
#include "glue/glues.h"
#include "host/HostThread.h"
#include "match/LobbyCommandQueue.h"
#include "match/LobbyCommands.h"
#include "match/LobbyMessages.h"
#include "match/LobbyStates.h"
#include "match/MapTransfer.h"
#include "match/MatchStart.h"
#include "match/TurnBuffer.h"
#include "match/TurnPipeline.h"
#include "scenario/ScenarioReader.h"
#include "shell/dlg/dlg.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/dlgmodal.h"
#include "shell/dlg/edit.h"
#include "shell/dlg/lbox.h"
#include "shell/dlg/timer.h"
#include "shell/gamedata.h"
#include "shell/gds/font.h"
#include "shell/modeloop.h"
#include "state/MatchShared.h"
#include "state/PlayerSlot.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace harness {

namespace {

constexpr int16_t kStartId = 7;
constexpr int16_t kSendId = 9;
std::vector<std::string> gRefusals;

int32_t RecordRefusal(const char* text) {
    gRefusals.emplace_back(text ? text : "");
    return 1;
}

void Activate(_CTRL* dialog, int16_t id) {
    DlgResult = id;
    CtrlSendUserMsg(kMsgClick, 0, dialog);
}

uint32_t PlayerRows() {
    uint32_t n = 0;
    for (const SlotPanelRow& row : SlotPanelRows)
        n += row.kind == kRowHuman || row.kind == kRowLocal ? 1 : 0;
    return n;
}

std::vector<std::string> Greetings() {
    std::vector<std::string> lines;
    for (uint32_t i = 0; LobbyChatList && i < LobbyChatList->list.count; ++i)
        if (std::string(LobbyChatList->list.itemTexts[i]).find(": hello from ") != std::string::npos)
            lines.emplace_back(LobbyChatList->list.itemTexts[i]);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The joiner's person: its race once its row shows, then a greeting.
void JoinerStep(_CTRL* dialog, bool& done) {
    if (done || LobbyState != kLobbyMember || !LobbyChatEntry)
        return;
    const uint8_t own = LobbyLocalSlot();
    const SlotPanelRow* row = nullptr;
    for (const SlotPanelRow& r : SlotPanelRows)
        if (r.kind == kRowLocal)
            row = &r;
    if (own > 7 || !row)
        return;
    if (_CTRL* race = RowControl(*row, 2); race && !(race->flags & kCtrlDisabled))
        CtrlNotifySelection(uint32_t(1 + own % 3), race);
    EditSetText(("hello from " + std::to_string(LocalNetPlayerId)).c_str(), LobbyChatEntry);
    Activate(dialog, kSendId);
    done = true;
}

// The host's person: Start once everybody is in and has said hello and the
// slots have stayed as they are for a lockout of turns (a joiner's race
// takes effect on the host at once and reaches the other machines only with
// the host's slot change, so every machine holds the same slots before the
// countdown), every few turns until the start goes through.
struct HostPerson {
    uint32_t nextTry = 0;
    std::string slots;
    uint32_t slotsSince = 0;
};

void HostStep(_CTRL* dialog, uint32_t players, HostPerson& person) {
    if (const std::string slots = LobbyLine(); slots != person.slots) {
        person.slots = slots;
        person.slotsSince = TurnCounter;
    }
    if (LobbyState != kLobbyMember || GameStartRequested || TurnCounter < person.nextTry ||
        TurnCounter < person.slotsSince + 4 * TurnLatency)
        return;
    if (PlayerRows() < players || Greetings().size() + 1 < players)
        return;
    person.nextTry = TurnCounter + 8;
    Activate(dialog, kStartId);
}

std::string RowsLine() {
    std::string line = "lobby screen rows ";
    for (const SlotPanelRow& row : SlotPanelRows)
        line += row.kind == kRowLocal ? '4' : char('0' + row.kind);
    return line;
}

std::string ChatLine() {
    std::string line = "lobby screen chat";
    for (const std::string& greeting : Greetings())
        line += " [" + greeting + "]";
    return line;
}

} // namespace

bool MatchHarness::PlayLobbyScreen(const Scenario& scenario, const NetSeat& seat, std::string& error) {
    lobbyLines_.clear();
    gRefusals.clear();
    SetMatchTurnMode(false);
    FixedSessionSeed = seat.host ? scenario.seed : 0;
    if (LoadedFontSetKind() != FontSetKind::Menus)
        LoadFontSet(FontSetKind::Menus, LoadGameFile);
    // The screen comes from another screen of its palette set: no fade.
    GlueScreenId = kGlueLobby;
    GluCurrentPaletteSet = int32_t(GluPaletteSetOfScreen(kGlueLobby));
    const LobbyPopups previousPopups =
        SetLobbyPopups({RecordRefusal, [](const char*) { return int32_t(1); }});
    _CTRL* dialog = OpenLobbyScreen();
    DlgShow(LobbyScreenProc, dialog);
    if (seat.host)
        for (uint32_t n = 1; n < scenario.netPlayers; ++n)
            GreetNewPlayer(n);
    bool greeted = false;
    HostPerson person;
    uint32_t seenTurn = TurnCounter;
    std::string rows, chat;
    const uint32_t start = host::GetTickCount();
    while (DlgIsOpen(dialog)) {
        DlgRunTimers();
        if (dialog->dialog.frameProc)
            dialog->dialog.frameProc(dialog);
        if (!DlgIsOpen(dialog))
            break;
        if (TurnCounter != seenTurn) {
            seenTurn = TurnCounter;
            if (LobbyState >= kLobbyStarting)
                lobbyLines_.push_back(LobbyLine());
            if (LobbyState == kLobbyStarting && rows.empty()) {
                rows = RowsLine();
                chat = ChatLine();
            }
        }
        seat.host ? HostStep(dialog, scenario.netPlayers, person) : JoinerStep(dialog, greeted);
        if (host::GetTickCount() - start >= seat.timeoutMs) {
            error = "the lobby screen did not start in time (state " + std::to_string(LobbyState) + ")";
            DlgClose(dialog);
            break;
        }
        host::Sleep(5);
    }
    EndLobbyScreen(DlgResult);
    SetLobbyPopups(previousPopups);
    FixedSessionSeed = 0;
    if (!error.empty())
        return false;
    if (LobbyLeaveReason) {
        error = "the lobby was left with reason " + std::to_string(LobbyLeaveReason - 1);
        return false;
    }
    // A game on the map's own rules goes on into the race's briefing room;
    // the harness has no room to show, so every machine starts at once, as
    // the room's ready exchange would once every player is done.
    if (IsBriefingRoomScreen(GlueScreenId))
        AppMode = kAppModeStartMatch;
    if (AppMode != kAppModeStartMatch) {
        error = "the lobby screen ended without a start";
        return false;
    }
    lobbyLines_.push_back("lobby started with seed " + std::to_string(SessionSeed));
    lobbyLines_.push_back(LobbyMapLine());
    // What the host's screen showed at the start (chat lines travel beside
    // the turns, so only the host, who waited for them, is sure to hold all).
    if (seat.host) {
        std::printf("%s\n%s\nlobby screen: Start refused %zu times first\n", rows.c_str(), chat.c_str(),
                    gRefusals.size());
        std::fflush(stdout);
    }
    return true;
}

} // namespace harness
