// The command table (shape, length, what the operands name, whether replays
// keep the command) and the runner that checks, executes and records every
// command of a stream.
#include "match/CommandStream.h"
#include "match/Desync.h"
#include "match/GameLoop.h"
#include "match/MatchStart.h"
#include "match/TurnPipeline.h"
#include "objects/CUnit.h"
#include "shell/options.h"
#include "state/ObjectCounts.h"

#include <array>

uint32_t KeepAliveCount = 0;
uint32_t DesyncDetected = 0;
ReplayRecorderFn AppendReplayCommandHook = nullptr;

namespace {

enum class Shape : uint8_t {
    End,     // ends the stream (unknown codes, lobby codes)
    Fixed,   // a fixed length
    Counted, // u8 n, then n unit ids: 2 + 2n
    Named,   // u32, then a NUL-terminated name of at most 28 bytes
};

// What an operand names; checked before the command runs.
enum class Operand : uint8_t {
    None,
    UnitId,         // u16, index bits 1..1700
    UnitIdOrNone,   // u16, 0 or a unit id
    UnitType,       // u16 below 228
    UnitTypeOrNone, // u16 up to 228 (none)
    OrderId,        // u8 below 189
    TechId,         // u8 below 44
    UpgradeId,      // u8 below 61
    TrainSlot,      // u16: 0..4, 254 (last) or 255 (none)
};

struct OperandCheck {
    uint8_t offset;
    Operand kind;
};

struct CommandInfo {
    Shape shape;
    uint8_t length; // with the code byte; the fixed part for Counted and Named
    bool recorded;
    std::array<OperandCheck, 3> checks;
};

constexpr CommandInfo End() {
    return {Shape::End, 0, false, {}};
}
constexpr CommandInfo Fixed(uint8_t length, bool recorded, OperandCheck a = {}, OperandCheck b = {},
                            OperandCheck c = {}) {
    return {Shape::Fixed, length, recorded, {a, b, c}};
}
constexpr OperandCheck At(uint8_t offset, Operand kind) {
    return {offset, kind};
}

constexpr std::array<CommandInfo, kCommandCodeCount> MakeCommandTable() {
    std::array<CommandInfo, kCommandCodeCount> t{};
    for (CommandInfo& info : t)
        info = End();
    t[0x05] = Fixed(1, false);
    t[0x06] = {Shape::Named, 5, false, {}};
    t[0x07] = {Shape::Named, 5, false, {}};
    t[0x08] = Fixed(1, false);
    for (uint8_t code = 0x09; code <= 0x0B; ++code)
        t[code] = {Shape::Counted, 2, true, {}};
    t[0x0C] = Fixed(8, true, At(1, Operand::OrderId), At(6, Operand::UnitType));
    t[0x0D] = Fixed(3, true);
    t[0x0E] = Fixed(5, true);
    t[0x0F] = Fixed(2, true);
    t[0x10] = Fixed(1, false);
    t[0x11] = Fixed(1, false);
    t[0x12] = Fixed(5, true);
    t[0x13] = Fixed(3, true);
    t[0x14] = Fixed(10, true, At(5, Operand::UnitIdOrNone), At(7, Operand::UnitTypeOrNone));
    t[0x15] = Fixed(11, true, At(5, Operand::UnitIdOrNone), At(7, Operand::UnitTypeOrNone),
                    At(9, Operand::OrderId));
    constexpr uint8_t kLengths18[] = {1, 1, 2, 1, 1, 1, 2, 3, 3, 2, 2, 3}; // 0x18..0x23
    for (uint8_t i = 0; i < sizeof(kLengths18); ++i)
        t[0x18 + i] = Fixed(kLengths18[i], true);
    t[0x1F] = Fixed(3, true, At(1, Operand::UnitType));
    t[0x20] = Fixed(3, true, At(1, Operand::TrainSlot));
    t[0x23] = Fixed(3, true, At(1, Operand::UnitType));
    constexpr uint8_t kLengths25[] = {2, 2, 1, 2, 3, 1, 2, 2, 2, 1, 5, 2, 1, 2, 1, 1, 3, 1}; // 0x25..0x36
    for (uint8_t i = 0; i < sizeof(kLengths25); ++i)
        t[0x25 + i] = Fixed(kLengths25[i], true);
    t[0x29] = Fixed(3, true, At(1, Operand::UnitIdOrNone));
    t[0x30] = Fixed(2, true, At(1, Operand::TechId));
    t[0x32] = Fixed(2, true, At(1, Operand::UpgradeId));
    t[0x35] = Fixed(3, true, At(1, Operand::UnitType));
    t[0x37] = Fixed(7, false);
    t[0x38] = Fixed(1, false);
    t[0x39] = Fixed(1, false);
    t[0x3A] = Fixed(2, false);
    t[0x3B] = Fixed(2, false);
    t[0x55] = Fixed(2, false);
    t[0x56] = Fixed(10, true);
    t[0x57] = Fixed(2, true);
    t[0x58] = Fixed(5, true);
    t[0x5A] = Fixed(1, true);
    t[0x5C] = Fixed(82, true);
    return t;
}
constexpr std::array<CommandInfo, kCommandCodeCount> kCommands = MakeCommandTable();
static_assert(kCommands[0x15].checks[2].kind == Operand::OrderId);

// Skip lengths of replay playback for codes 0x00..0x75 (-1: none).
constexpr uint32_t kSkipTableSize = 0x76;
constexpr std::array<int8_t, kSkipTableSize> MakeSkipTable() {
    std::array<int8_t, kSkipTableSize> t{};
    for (int8_t& length : t)
        length = -1;
    constexpr int8_t k05[] = {1, 33, 33, 1, 26, 26, 26, 8, 3, 5, 2, 1, 1, 5, 3, 10, 11};
    constexpr int8_t k18[] = {1, 1, 2, 1, 1, 1, 2, 3, 3, 2, 2, 3, 1};
    constexpr int8_t k25[] = {2, 2, 1, 2, 3, 1, 2, 2, 2, 1, 5, 2, 1, 2, 1, 1, 3, 1, 1, 1, 1, 2, 2};
    constexpr int8_t k55[] = {2, 10, 2, 5};
    for (uint32_t i = 0; i < sizeof(k05); ++i)
        t[0x05 + i] = k05[i];
    for (uint32_t i = 0; i < sizeof(k18); ++i)
        t[0x18 + i] = k18[i];
    for (uint32_t i = 0; i < sizeof(k25); ++i)
        t[0x25 + i] = k25[i];
    for (uint32_t i = 0; i < sizeof(k55); ++i)
        t[0x55 + i] = k55[i];
    t[0x5A] = 1;
    t[0x5C] = 82;
    return t;
}
constexpr std::array<int8_t, kSkipTableSize> kSkipLengths = MakeSkipTable();

// 0x0F: single player only, and only the seven speeds.
void ExecGameSpeed(const uint8_t* command, uint32_t) {
    if (!MultiplayerGame && command[1] < kGameSpeedCount)
        GameSpeed = command[1];
}

std::array<CommandExecutor, kCommandCodeCount> DefaultExecutors() {
    std::array<CommandExecutor, kCommandCodeCount> executors{};
    executors[kCmdGameSpeed] = ExecGameSpeed;
    executors[kCmdSetLatency] = ExecSetLatency;
    return executors;
}

std::array<CommandExecutor, kCommandCodeCount> Executors = DefaultExecutors();

// A unit id whose index names a record of the pool; whether that unit is still
// alive is the executor's test.
bool IsUnitId(uint16_t id) {
    return IdToUnit(id) != nullptr;
}

bool OperandIsValid(const uint8_t* command, OperandCheck check) {
    switch (check.kind) {
        case Operand::None:
            return true;
        case Operand::UnitId:
            return IsUnitId(CommandOperandU16(command, check.offset));
        case Operand::UnitIdOrNone: {
            const uint16_t id = CommandOperandU16(command, check.offset);
            return id == 0 || IsUnitId(id);
        }
        case Operand::UnitType:
            return CommandOperandU16(command, check.offset) < kUnitTypeCount;
        case Operand::UnitTypeOrNone:
            return CommandOperandU16(command, check.offset) <= kNoUnitType;
        case Operand::OrderId:
            return command[check.offset] < kOrderTypeCount;
        case Operand::TechId:
            return command[check.offset] < kTechTypeCount;
        case Operand::UpgradeId:
            return command[check.offset] < kUpgradeTypeCount;
        case Operand::TrainSlot: {
            const uint16_t slot = CommandOperandU16(command, check.offset);
            return slot < 5 || slot == 254 || slot == 255;
        }
    }
    return false;
}

// The operand checks of a command whose full length is known to be present.
bool CommandIsValid(const CommandInfo& info, const uint8_t* command) {
    if (info.shape == Shape::Counted) {
        const uint32_t count = command[1];
        if (count > kMaxCommandUnits)
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            if (!IsUnitId(CommandOperandU16(command, uint8_t(2 + 2 * i))))
                return false;
        }
        return true;
    }
    for (const OperandCheck& check : info.checks) {
        if (!OperandIsValid(command, check))
            return false;
    }
    return true;
}

constexpr int32_t kNoLength = -1;

// The full length of the command at `command` with `remaining` bytes left,
// when its shape allows one: a value above `remaining` means it is cut off.
// A save or load name that is not a valid text gives kNoLength.
int32_t FullLength(const CommandInfo& info, const uint8_t* command, uint32_t remaining) {
    switch (info.shape) {
        case Shape::End:
            return kNoLength;
        case Shape::Fixed:
            return info.length;
        case Shape::Counted:
            return remaining < 2 ? 2 : 2 + 2 * command[1];
        case Shape::Named: {
            if (remaining < info.length)
                return info.length;
            const char* name = reinterpret_cast<const char*>(command + info.length);
            const uint32_t nameLength =
                ValidateNetText(kCommandNameBytes, remaining - info.length, false, name, false);
            return nameLength == 0 ? kNoLength : int32_t(info.length + nameLength);
        }
    }
    return kNoLength;
}

void RunSyncCommand(const uint8_t* command) {
    if (!ReplayPlayback && !CheckSyncCommand(command)) {
        DesyncDetected = 1;
        if (ActiveNetPlayerId >= 0 && ActiveNetPlayerId < int32_t(KNET_MAX_PLAYERS))
            PlayerTurnFlags[ActiveNetPlayerId] = KNET_TURN_PLAYER_PRESENT;
    }
}

void Execute(uint8_t code, const uint8_t* command, uint32_t length) {
    if (code == kCmdKeepAlive || code == kCmdSync) {
        if (code == kCmdSync)
            RunSyncCommand(command);
        ++KeepAliveCount;
    }
    if (Executors[code])
        Executors[code](command, length);
    if (AppendReplayCommandHook && kCommands[code].recorded && !ReplayPlayback)
        AppendReplayCommandHook(command, length, uint32_t(ActiveNetPlayerId));
}

// The length by which playback skips a command of the live stream: kNoLength
// when the code has none; above `remaining` when the command is cut off.
int32_t SkipLength(const uint8_t* command, uint32_t remaining) {
    const uint8_t code = command[0];
    if (code >= kCmdSelect && code <= kCmdSelectRemove)
        return remaining < 2 ? 2 : 2 + 2 * command[1];
    if (code == kCmdSaveGame || code == kCmdLoadGame)
        return FullLength(kCommands[code], command, remaining);
    return CommandLength(code);
}

} // namespace

void SetCommandExecutor(uint8_t code, CommandExecutor executor) {
    if (code < kCommandCodeCount)
        Executors[code] = executor;
}

CommandExecutor GetCommandExecutor(uint8_t code) {
    return code < kCommandCodeCount ? Executors[code] : nullptr;
}

void ResetCommandExecutors() {
    Executors = DefaultExecutors();
}

int32_t CommandLength(uint8_t code) {
    return code < kSkipTableSize ? kSkipLengths[code] : kNoLength;
}

bool IsPlaybackLiveCommand(uint8_t code) {
    switch (code) {
        case 0x05:
        case 0x08:
        case 0x10:
        case 0x11:
        case 0x37:
        case 0x38:
        case 0x39:
        case 0x3A:
        case 0x3B:
        case 0x55:
        case 0x56:
            return true;
        default:
            return false;
    }
}

bool IsRecordedCommand(uint8_t code) {
    return code < kCommandCodeCount && kCommands[code].recorded;
}

uint32_t ValidateNetText(uint32_t maxLength, uint32_t available, bool allowColourCodes, const char* text,
                         bool allowFormatting) {
    const uint32_t n = maxLength < available ? maxLength : available;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t c = bytes[i];
        if (c == 0)
            return i + 1;
        if (c >= 32)
            continue;
        const bool formatting = (c >= 9 && c <= 13) || c == 18 || c == 19 || c == 20 || c == 26;
        if (formatting ? !allowFormatting : !allowColourCodes)
            return 0;
    }
    return 0;
}

int32_t RunCommandStream(const uint8_t* data, uint32_t length, bool fromReplay) {
    if (length == 0)
        return 0;
    const uint8_t* at = data;
    int32_t remaining = int32_t(length);
    while (remaining > 0) {
        const uint8_t code = at[0];
        if (ReplayPlayback && !fromReplay && !IsPlaybackLiveCommand(code)) {
            const int32_t skip = SkipLength(at, uint32_t(remaining));
            if (skip == kNoLength)
                return (code == kCmdSaveGame || code == kCmdLoadGame) ? -remaining : remaining;
            remaining -= skip;
            at += skip;
            continue;
        }
        if (code < kFirstCommandCode || code > kLastCommandCode || kCommands[code].shape == Shape::End)
            return remaining;
        const CommandInfo& info = kCommands[code];
        const int32_t commandLength = FullLength(info, at, uint32_t(remaining));
        if (commandLength == kNoLength)
            return -remaining; // a name that is not a valid text: the rest is dropped
        if (commandLength > remaining)
            return remaining - commandLength;
        if (CommandIsValid(info, at))
            Execute(code, at, uint32_t(commandLength));
        remaining -= commandLength;
        at += commandLength;
    }
    return remaining;
}

uint16_t CommandOperandU16(const uint8_t* command, uint32_t offset) {
    return uint16_t(command[offset] | command[offset + 1] << 8);
}
