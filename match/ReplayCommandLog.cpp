// The replay log's buffer, frame records and frame reader.
#include "match/ReplayCommandLog.h"

#include "match/CommandStream.h"
#include "shell/appaddex.h"
#include "state/CompressedBlock.h"
#include "state/MatchHooks.h"
#include "state/MatchShared.h"

#include <array>
#include <cstring>
#include <memory>

namespace {

// Keeps one command log for the process and uses it in two directions. While recording, the
// command stream's hook appends each executed command it is given to a growing buffer, grouped
// under the current frame number, and saving closes the last group before writing. For playback
// the log is read into the recorder, BeginReplayLogPlayback switches it over and rewinds it, and
// the match loop then pulls one frame's commands per call. The buffer's size is only its capacity;
// the used count marks where valid bytes end.
std::unique_ptr<ReplayRecorder> gRecorder;
// Keeps the result of the registration, so a false answer is tried again when the next recorder is
// made, and a true one prevents a second registration.
bool gExitCallbackRegistered = false;

// Low byte first, whatever the machine's own byte order: 0x01020304 is stored as 04 03 02 01.
// GetU32 must mirror this.
void PutU32(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
    at[2] = uint8_t(value >> 16);
    at[3] = uint8_t(value >> 24);
}

uint32_t GetU32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

void ReleaseAtExit(uint8_t) {
    ReleaseReplayRecorder();
}

void MakeRecorder(bool recording) {
    gRecorder = std::make_unique<ReplayRecorder>();
    gRecorder->recording = recording ? 1 : 0;
    gRecorder->buffer.assign(kReplayLogStartCapacity, 0);
    if (!gExitCallbackRegistered)
        gExitCallbackRegistered = RegisterExitCallback(ReleaseAtExit);
}

// Sets the open record's length byte, or removes it when it holds nothing.
void CloseRecord(ReplayRecorder& r) {
    if (r.openRecord < 0)
        return;
    // The length byte sits just before the first data byte. A record begun at offset 100 has its
    // header in 100 to 104 and its data from 105; with used at 112, the value 7 goes into byte
    // 104. With no data, used falls back to 100 and the header vanishes.
    const uint32_t data = r.used - uint32_t(r.openRecord);
    if (data == 0)
        r.used -= kReplayRecordHeader;
    else
        r.buffer[size_t(r.openRecord) - 1] = uint8_t(data);
    r.openRecord = -1;
}

void OpenRecord(ReplayRecorder& r) {
    // The previous record must be closed before used moves, because its length is measured up to
    // used.
    CloseRecord(r);
    PutU32(&r.buffer[r.used], FrameCount);
    r.buffer[r.used + 4] = 0;
    r.used += kReplayRecordHeader;
    r.openFrame = FrameCount;
    r.openRecord = r.used;
}

// The length of the logged command at `command` with `available` bytes of
// its record left: 0 for a code the stream has no length for.
uint32_t LoggedCommandLength(const uint8_t* command, uint32_t available) {
    const uint8_t code = command[0];
    // Selection commands vary in length: a code byte, a count byte and two bytes per unit, so a
    // count of 3 gives 8. If the count byte itself is missing, the answer 2 exceeds what is
    // available, which makes the caller drop the rest of the record.
    if (code >= kCmdSelect && code <= kCmdSelectRemove)
        return available < 2 ? 2 : 2 + 2 * uint32_t(command[1]);
    const int32_t length = CommandLength(code);
    return length < 0 ? 0 : uint32_t(length);
}

void RecordExecutedCommand(const uint8_t* command, uint32_t length, uint32_t netPlayer) {
    if (gRecorder)
        AppendReplayCommand(*gRecorder, command, length, netPlayer);
}

// The frame reader the match loop calls; the entries stay here until the
// next call.
int32_t NextFrameBlocks(ReplayFrameBlocks& blocks) {
    // Static because the returned data pointers refer into its byte vector and must outlive this
    // call.
    static ReplayFrameEntries entries;
    blocks.count = 0;
    if (!gRecorder)
        return -1;
    const int64_t frame =
        NextReplayFrame(*gRecorder, entries, kMaxReplayFrameBlocks, kMaxReplayFrameBlocks * 256);
    if (frame < 0)
        return -1;
    uint32_t offset = 0;
    for (uint32_t i = 0; i < entries.count; ++i) {
        blocks.owners[i] = entries.players[i];
        // The commands lie back to back, so a running sum of lengths finds each one: after lengths
        // 3 and 8, the third starts at 11.
        blocks.data[i] = entries.bytes.data() + offset;
        blocks.sizes[i] = entries.lengths[i];
        offset += entries.lengths[i];
    }
    blocks.count = entries.count;
    // A frame number too large for the signed result is reported as -1, the same answer as the end
    // of the log.
    return frame > 0x7FFFFFFF ? -1 : int32_t(frame);
}

} // namespace

ReplayRecorder* CurrentReplayRecorder() {
    return gRecorder.get();
}

void StartReplayRecording() {
    ReleaseReplayRecorder();
    MakeRecorder(true);
}

void StartEmptyReplayLog() {
    ReleaseReplayRecorder();
    MakeRecorder(false);
}

// Pointers obtained earlier from CurrentReplayRecorder dangle after this call.
void ReleaseReplayRecorder() {
    gRecorder.reset();
}

bool IsUnloggedCode(uint8_t code) {
    constexpr std::array<uint8_t, 12> kUnlogged = {0x37, 0x05, 0x06, 0x07, 0x08, 0x10,
                                                   0x11, 0x38, 0x39, 0x3A, 0x3B, 0x55};
    for (uint8_t c : kUnlogged) {
        if (c == code)
            return true;
    }
    return false;
}

void AppendReplayCommand(ReplayRecorder& r, const uint8_t* command, uint32_t length, uint32_t netPlayer) {
    if (!r.recording || length == 0 || length > 255 || IsUnloggedCode(command[0]))
        return;
    // One append needs at most 5 header bytes, 1 sender byte and 255 command bytes, 261 in all.
    // The 512 bytes of headroom cover that, which is why the writes below carry no bounds checks
    // of their own.
    if (r.used + kReplayLogHeadroom >= r.Capacity())
        r.buffer.resize(r.Capacity() + kReplayLogGrowth, 0);
    // The entry's sender byte counts too. With 250 data bytes, a 3-byte command brings the record
    // to 254 and stays; a 4-byte one would reach 255 and starts another record with the same frame
    // number, which the reader joins again.
    if (r.openRecord >= 0 && (r.used - uint32_t(r.openRecord)) + 1 + length >= 255)
        OpenRecord(r);
    // After a split the open frame already equals FrameCount, so no second header is written here.
    if (r.openRecord < 0 || r.openFrame != FrameCount)
        OpenRecord(r);
    r.buffer[r.used] = uint8_t(netPlayer);
    std::memcpy(&r.buffer[r.used + 1], command, length);
    r.used += 1 + length;
}

uint32_t WriteReplayCommands(FILE* file, ReplayRecorder& r) {
    // Without this the last record would be saved with its length byte still 0 and its entries
    // would be lost to the reader.
    CloseRecord(r);
    uint8_t used[4];
    PutU32(used, r.used);
    if (WriteCompressedBlock(used, 4, file) == 0)
        return 0;
    return r.used == 0 || WriteCompressedBlock(r.buffer.data(), r.used, file) != 0;
}

uint32_t ReadReplayCommands(FILE* file) {
    if (!gRecorder)
        StartEmptyReplayLog();
    ReplayRecorder& r = *gRecorder;
    uint8_t usedBytes[4];
    if (!ReadCompressedBlock(usedBytes, 4, file))
        return 0;
    const uint32_t used = GetU32(usedBytes);
    // The log is emptied before the bytes are read and used is set only afterwards, so a failed
    // read leaves an empty log instead of a half-filled one.
    r.used = 0;
    r.openRecord = -1;
    r.readPosition = 0;
    // Read as signed, a length with its top bit set counts as empty and still reports success.
    if (int32_t(used) <= 0)
        return 1;
    if (used > kReplayLogMaxBytes)
        return 0;
    if (used + kReplayLogHeadroom > r.Capacity())
        r.buffer.resize(used + kReplayLogHeadroom, 0);
    if (!ReadCompressedBlock(r.buffer.data(), used, file))
        return 0;
    r.used = used;
    return 1;
}

void BeginReplayLogPlayback(ReplayRecorder& r) {
    // Lets a log that was just being recorded be played at once, since its last record then has
    // its length.
    CloseRecord(r);
    r.recording = 0;
    r.playing = 1;
    r.readPosition = 0;
}

int64_t NextReplayFrame(ReplayRecorder& r, ReplayFrameEntries& out, uint32_t maxEntries, uint32_t maxBytes) {
    out.count = 0;
    out.players.clear();
    out.lengths.clear();
    out.bytes.clear();
    if (!r.playing || r.readPosition + kReplayRecordHeader > r.used)
        return -1;
    const uint32_t frame = GetU32(&r.buffer[r.readPosition]);
    // Consecutive records with the same frame number are gathered into one result, which undoes
    // the splitting done while appending.
    while (r.readPosition + kReplayRecordHeader <= r.used && GetU32(&r.buffer[r.readPosition]) == frame) {
        const uint32_t dataLength = r.buffer[r.readPosition + 4];
        uint32_t at = r.readPosition + kReplayRecordHeader;
        // A record claiming more than the log holds ends the log.
        const uint32_t end = at + dataLength <= r.used ? at + dataLength : r.used;
        // The position moves on before the entries are parsed, so any break below gives up only
        // the rest of this record and reading resumes at the next header.
        r.readPosition = end;
        while (at < end) {
            const uint8_t player = r.buffer[at++];
            if (at >= end)
                break; // a sender byte alone at the end of the record
            const uint32_t length = LoggedCommandLength(&r.buffer[at], end - at);
            if (length == 0) {
                continue; // an unknown code: only its sender byte was taken
            }
            if (length > end - at)
                break; // a command running past its record ends the record
            // Entries beyond the caller's limits are dropped, but the position still advances over
            // them so that the following entries are read from the right place.
            if (out.count < maxEntries && out.bytes.size() + length <= maxBytes) {
                out.players.push_back(player);
                out.lengths.push_back(length);
                out.bytes.insert(out.bytes.end(), &r.buffer[at], &r.buffer[at] + length);
                ++out.count;
            }
            at += length;
        }
    }
    return frame;
}

void InstallReplayLogHooks() {
    AppendReplayCommandHook = RecordExecutedCommand;
    MatchHooks hooks = MatchHooksInUse();
    hooks.nextReplayFrame = NextFrameBlocks;
    SetMatchHooks(hooks);
}
