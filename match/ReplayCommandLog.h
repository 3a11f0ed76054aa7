// The replay command log: every command the command stream executes during a
// match is appended to one growable buffer, grouped into frame records
// (u32 frame, u8 data length D <= 254, then D bytes of entries: the sender's
// network player id and the command bytes). The replay file stores the log
// as it is; playback reads it back one frame at a time.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

constexpr uint32_t kReplayLogStartCapacity = 50000;
constexpr uint32_t kReplayLogGrowth = 10000;
// Space kept free at the end of the buffer before an append.
constexpr uint32_t kReplayLogHeadroom = 512;
constexpr uint32_t kReplayRecordHeader = 5;
constexpr uint32_t kReplayRecordMaxData = 254;
// The largest log a replay file may hold (a crafted length allocates no more).
constexpr uint32_t kReplayLogMaxBytes = 64u << 20;

struct ReplayRecorder {
    uint32_t recording = 0;
    uint32_t playing = 0;
    std::vector<uint8_t> buffer; // its size is the capacity
    uint32_t used = 0;
    int64_t openRecord = -1; // offset of the first data byte of the record being filled
    uint32_t openFrame = 0xFFFFFFFF;
    uint32_t readPosition = 0;
    uint32_t Capacity() const { return uint32_t(buffer.size()); }
};

// The one recorder of the process, or null before the first match start.
ReplayRecorder* CurrentReplayRecorder();
// Frees the current recorder and makes an empty one that records.
void StartReplayRecording();
// Makes an empty recorder that neither records nor plays (a replay's log is
// read into it).
void StartEmptyReplayLog();
void ReleaseReplayRecorder();

// Appends one executed command with its sender; codes the log never keeps,
// commands longer than 255 bytes and a recorder that is not recording are
// passed over.
void AppendReplayCommand(ReplayRecorder& recorder, const uint8_t* command, uint32_t length,
                         uint32_t netPlayer);
// True for the codes that are never logged.
bool IsUnloggedCode(uint8_t code);
// Closes the open record and writes the log as two compressed blocks: its
// used length, then (when above 0) its bytes. Nonzero on success.
uint32_t WriteReplayCommands(FILE* file, ReplayRecorder& recorder);
// Reads the two blocks into the current recorder. Nonzero on success; a
// length of 0 reads nothing more. A length past kReplayLogMaxBytes fails.
uint32_t ReadReplayCommands(FILE* file);
// Puts the recorder into the playing state at the start of its log.
void BeginReplayLogPlayback(ReplayRecorder& recorder);

// One frame's entries, bounded by the caller's arrays.
struct ReplayFrameEntries {
    uint32_t count = 0;
    std::vector<uint8_t> players;  // sender of each entry
    std::vector<uint32_t> lengths; // length of each entry's command bytes
    std::vector<uint8_t> bytes;    // the commands one after another
};
// Reads the next frame's records: returns its frame number, or -1 when the
// recorder does not play or nothing is left. At most `maxEntries` entries
// and `maxBytes` command bytes are kept; an entry whose command runs past
// its record's length D ends that record.
int64_t NextReplayFrame(ReplayRecorder& recorder, ReplayFrameEntries& out, uint32_t maxEntries,
                        uint32_t maxBytes);

// Connects the log to the command stream (recording) and the match loop
// (playback): the stream's recorder hook and the match hooks' frame reader.
void InstallReplayLogHooks();
