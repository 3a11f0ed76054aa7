// The turn buffer and the command senders. A command that does not fit is
// sent ahead in a turn of its own only in a match and while the pipeline has
// room; every match turn opens with exactly one sync command.
#include "match/TurnBuffer.h"
#include "host/HostThread.h"
#include "kavel/core/KByteStream.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KStr.h"
#include "kavel/net/KNet.h"
#include "match/CommandStream.h"
#include "match/Desync.h"
#include "match/NetError.h"
#include "state/MatchHooks.h"

#include <algorithm>
#include <cstring>
#include <ctime>

// Collects the local player's commands in one byte buffer and sends it as a network turn. The
// senders pack a command with CommandBuilder and hand it to QueueCommand, which appends it or, in
// a match, may first push the full buffer out through SendTurn. The last announced selection is
// kept beside the buffer so that a new one can be sent as differences; code that changes the
// selection by another route has to update it. At match start ResetTurnBuffer has to come before
// SetMatchTurnMode, or it would wipe the first sync command.
std::array<uint8_t, kTurnBufferCapacity> TurnBuffer{};
uint32_t TurnBufferLength = 0;
uint32_t MaxTurnSize = kTurnBufferCapacity;
uint32_t TurnLatency = 1;
uint32_t InMatchTurns = 0;
std::array<uint16_t, 12> LastSentSelection{};
uint8_t LastHotkeyGroup = kNoHotkeyGroup;
uint32_t LastHotkeyTick = 0;

namespace {

// The provider keeps at most this many of a player's turns in flight.
constexpr uint32_t kTurnWindow = 16;
constexpr uint32_t kDoubleRecallMs = 500;
// The largest command: a chat line.
constexpr uint32_t kMaxCommandBytes = 82;

// Builds one command on the stack and queues it. Operands are written
// little-endian through the bounded writer; one that does not fit is left out.
class CommandBuilder {
  public:
    explicit CommandBuilder(uint8_t code) { U8(code); }
    CommandBuilder& U8(uint8_t value) {
        return Put([value](KByteWriter& writer) { return writer.WriteU8(value); });
    }
    CommandBuilder& U16(uint16_t value) {
        return Put([value](KByteWriter& writer) { return writer.WriteU16(value); });
    }
    CommandBuilder& U32(uint32_t value) {
        return Put([value](KByteWriter& writer) { return writer.WriteU32(value); });
    }
    CommandBuilder& Bytes(const void* data, uint32_t count) {
        return Put([data, count](KByteWriter& writer) { return writer.WriteBytes(data, count); });
    }
    void Queue() const { QueueCommand(bytes_, length_); }

  private:
    template <typename Write>
    CommandBuilder& Put(Write write) {
        // A new writer covers only the unused rest of the buffer. A write that fails does not
        // advance length_, so the next operand starts at the same offset.
        KByteWriter writer(bytes_ + length_, sizeof(bytes_) - length_);
        if (write(writer))
            length_ += uint32_t(writer.Position());
        return *this;
    }
    uint8_t bytes_[kMaxCommandBytes] = {};
    uint32_t length_ = 0;
};

// Ids are packed from the front, so the first 0 ends the list; a full list has none and gives 12.
uint32_t FilledCount(const std::array<uint16_t, 12>& selection) {
    return uint32_t(std::find(selection.begin(), selection.end(), uint16_t(0)) - selection.begin());
}

bool Contains(const uint16_t* units, uint32_t count, uint16_t unit) {
    return std::find(units, units + count, unit) != units + count;
}

void QueueUnitList(uint8_t code, const uint16_t* units, uint32_t count) {
    CommandBuilder command(code);
    command.U8(uint8_t(count));
    for (uint32_t i = 0; i < count; ++i)
        command.U16(units[i]);
    command.Queue();
}

// The operands the right-click and targeted-order commands begin with.
CommandBuilder TargetedCommand(uint8_t code, uint16_t target, int16_t x, int16_t y, uint16_t unitType) {
    CommandBuilder command(code);
    // The coordinates go out before the target, unlike the parameter order. The casts keep the
    // bits of a negative value: -1 travels as 0xFFFF.
    command.U16(uint16_t(x)).U16(uint16_t(y)).U16(target).U16(unitType);
    return command;
}

void SetSentSelection(const uint16_t* units, uint32_t count) {
    LastSentSelection.fill(0);
    std::copy(units, units + std::min<uint32_t>(count, 12), LastSentSelection.begin());
}

} // namespace

void QueueCommand(const uint8_t* data, uint32_t length) {
    uint32_t newLength = TurnBufferLength + length;
    if (newLength > MaxTurnSize) {
        if (!InMatchTurns)
            return; // the lobby drops what does not fit
        uint32_t inTransit = 0;
        if (!KNetGetTurnsInTransit(&inTransit)) {
            ReportLastNetError(kNetMsgNetworkFailed, "net_mgr", 225);
            return;
        }
        // Holds back TurnLatency places of the window: with a latency of 2, a command that does
        // not fit is dropped once 14 turns are in transit.
        if (inTransit >= kTurnWindow - TurnLatency)
            return; // the pipeline is full
        SendTurn();
        // Computed again because SendTurn emptied the buffer and then opened the next turn with
        // the sync command.
        newLength = TurnBufferLength + length;
    }
    if (newLength > kTurnBufferCapacity)
        return;
    std::memcpy(TurnBuffer.data() + TurnBufferLength, data, length);
    TurnBufferLength = newLength;
}

void SendTurn() {
    if (TurnBufferLength == 0) {
        TurnBuffer[0] = kCmdKeepAlive;
        TurnBufferLength = 1;
    }
    if (!KNetSendTurn(TurnBuffer.data(), TurnBufferLength))
        ReportLastNetError(kNetMsgSendFailed, nullptr, 0);
    // Emptied before the sync command is queued, so that command stands first in the next turn.
    // This happens after a failed send too: those commands are not sent again.
    TurnBufferLength = 0;
    if (InMatchTurns)
        SendSyncCommand();
}

void SetMatchTurnMode(bool on) {
    InMatchTurns = on ? 1 : 0;
    if (!on)
        return;
    ResetSync();
    SendSyncCommand();
}

// MaxTurnSize and TurnLatency keep their values, since they belong to the joined game and not to
// one match.
void ResetTurnBuffer() {
    TurnBufferLength = 0;
    InMatchTurns = 0;
    LastSentSelection.fill(0);
    LastHotkeyGroup = kNoHotkeyGroup;
    LastHotkeyTick = 0;
}

void QueueSelectCommands(uint32_t count, const uint16_t* units) {
    count = std::min<uint32_t>(count, kMaxCommandUnits);
    // A selection made by hand breaks a pair of recalls: the next recall of the same group counts
    // as a first one.
    LastHotkeyGroup = kNoHotkeyGroup;
    const uint32_t sentCount = FilledCount(LastSentSelection);
    uint16_t added[12];
    uint16_t removed[12];
    uint32_t addedCount = 0;
    uint32_t removedCount = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (!Contains(LastSentSelection.data(), sentCount, units[i]) &&
            AskHook(MatchHooksInUse().isUnitVisibleToLocal, true, units[i]))
            added[addedCount++] = units[i];
    }
    for (uint32_t i = 0; i < sentCount; ++i) {
        if (!Contains(units, count, LastSentSelection[i]))
            removed[removedCount++] = LastSentSelection[i];
    }
    // The differences are already copied out, so the announced list can be replaced here.
    SetSentSelection(units, count);
    // Going from units 1, 2, 3 to 1, 2, 4 makes one addition and one removal; 3 <= 2 fails and the
    // differences are sent. Going from 1, 2 to 3, 4 makes four changes, so the full list is sent.
    // An empty selection also goes this way, as a list of 0 units.
    if (count <= addedCount + removedCount) {
        uint16_t reversed[12];
        // The full list goes out last unit first, while LastSentSelection keeps the caller's
        // order.
        for (uint32_t i = 0; i < count; ++i)
            reversed[i] = units[count - 1 - i];
        QueueUnitList(kCmdSelect, reversed, count);
        return;
    }
    // With removals first, swapping one unit of a full 12 passes through 11 units and not 13.
    if (removedCount)
        QueueUnitList(kCmdSelectRemove, removed, removedCount);
    if (addedCount)
        QueueUnitList(kCmdSelectAdd, added, addedCount);
}

void QueueHotkeyCommand(uint8_t group, uint8_t action, const uint16_t* units, uint32_t count) {
    CommandBuilder(kCmdHotkey).U8(action).U8(group).Queue();
    if (action != 1) {
        LastHotkeyGroup = kNoHotkeyGroup;
        return;
    }
    // A recall changes the selection without a select command, so the announced list follows here;
    // otherwise the next differences would be taken from an outdated list.
    SetSentSelection(units, count);
    const uint32_t now = host::GetTickCount();
    // The unsigned difference stays right when the tick count wraps. Recalls at 1000 and 1499 make
    // a pair; at 1000 and 1500 they do not.
    if (group == LastHotkeyGroup && now - LastHotkeyTick < kDoubleRecallMs) {
        CallHook(MatchHooksInUse().centerViewOnGroup, group);
        // Forgotten so that a third quick recall starts a new pair and does not centre again.
        LastHotkeyGroup = kNoHotkeyGroup;
        return;
    }
    LastHotkeyGroup = group;
    LastHotkeyTick = now;
}

void QueueSaveGameCommand(const char* name) {
    if (!AskHook(MatchHooksInUse().isLowestActivePlayer, true))
        return;
    char text[kCommandNameBytes] = {};
    KStrCopy(text, name ? name : "", sizeof(text));
    // The name's length counts its terminator, so even an empty name, which a null one becomes,
    // sends one byte.
    CommandBuilder(kCmdSaveGame)
        .U32(uint32_t(std::time(nullptr)))
        .Bytes(text, uint32_t(std::strlen(text)) + 1)
        .Queue();
}

void QueueGameSpeedCommand(uint8_t speed) {
    CommandBuilder(kCmdGameSpeed).U8(speed).Queue();
}

void QueuePauseCommand() {
    if (!AskHook(MatchHooksInUse().isGamePaused, false))
        CommandBuilder(kCmdPause).Queue();
}

void QueueResumeCommand() {
    if (AskHook(MatchHooksInUse().isGamePaused, false))
        CommandBuilder(kCmdResume).Queue();
}

void QueueCheatCommand(uint32_t flags) {
    CommandBuilder(kCmdCheat).U32(flags).Queue();
}

void QueueRightClickCommand(uint16_t target, int16_t x, int16_t y, uint16_t unitType, uint8_t queued) {
    TargetedCommand(kCmdRightClick, target, x, y, unitType).U8(queued).Queue();
}

void QueueTargetedOrderCommand(uint8_t order, uint16_t target, int16_t x, int16_t y, uint16_t unitType,
                               uint8_t queued) {
    TargetedCommand(kCmdTargetedOrder, target, x, y, unitType).U8(order).U8(queued).Queue();
}

void QueueUnitButtonCommand(uint16_t unit) {
    CommandBuilder(kCmdUnload).U16(unit).Queue();
}

void ForgetSentSelectionUnit(uint16_t unit) {
    const uint32_t count = FilledCount(LastSentSelection);
    for (uint32_t i = 0; i < count; ++i) {
        if (LastSentSelection[i] != unit)
            continue;
        // The last id fills the gap so that the list stays packed for FilledCount: dropping 5 from
        // 5, 6, 7 leaves 7, 6. If the unit is itself the last, clearing that place is enough.
        LastSentSelection[i] = LastSentSelection[count - 1];
        LastSentSelection[count - 1] = 0;
        return;
    }
}
