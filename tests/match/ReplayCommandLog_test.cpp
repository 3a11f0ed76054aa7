/*
 * Exercises the log that stores player commands frame by frame for replays: appending, playing
 * back, growing, and writing to and reading from a file. The log is a run of records, each a
 * four-byte frame number, low byte first, a length byte and that many data bytes; the data holds
 * entries of one player byte followed by the command. Append stamps entries with the global
 * FrameCount, PlayBack returns the log as frames, and Records walks the raw bytes, so tests can
 * compare both views. Playback has to be started again with BeginReplayLogPlayback before each
 * pass.
 */
#include "match/ReplayCommandLog.h"

#include "match/CommandExecutors.h"
#include "match/CommandStream.h"
#include "state/MatchShared.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

class ReplayCommandLogTest : public ::testing::Test {
  protected:
    // FrameCount is set before recording starts, so a test that doesn't touch it logs to frame 0.
    void SetUp() override {
        FrameCount = 0;
        StartReplayRecording();
        log = CurrentReplayRecorder();
        ASSERT_NE(log, nullptr);
    }
    void TearDown() override {
        ReleaseReplayRecorder();
        FrameCount = 0;
    }
    void Append(const Bytes& command, uint32_t player = 1) {
        AppendReplayCommand(*log, command.data(), uint32_t(command.size()), player);
    }
    // Every frame of the log as playback reads it.
    struct Frame {
        int64_t number;
        std::vector<Bytes> commands;
        std::vector<uint8_t> players;
    };
    std::vector<Frame> PlayBack() {
        BeginReplayLogPlayback(*log);
        std::vector<Frame> frames;
        ReplayFrameEntries entries;
        // The limits, 1000 entries and 1 << 20 bytes, are far above what these tests log, so no
        // frame is cut; a negative result ends the log.
        for (int64_t f; (f = NextReplayFrame(*log, entries, 1000, 1 << 20)) >= 0;) {
            Frame frame{f, {}, entries.players};
            uint32_t at = 0;
            for (uint32_t i = 0; i < entries.count; ++i) {
                // The commands lie back to back without their player bytes, so each start is the
                // sum of the lengths before it.
                frame.commands.emplace_back(entries.bytes.begin() + at,
                                            entries.bytes.begin() + at + entries.lengths[i]);
                at += entries.lengths[i];
            }
            frames.push_back(frame);
        }
        return frames;
    }
    // The records of the log: frame number and data length.
    std::vector<std::pair<uint32_t, uint32_t>> Records() const {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (uint32_t at = 0; at + kReplayRecordHeader <= log->used;) {
            const uint8_t* r = &log->buffer[at];
            // The top byte is widened before the shift, since moving a byte of 128 or more up by
            // 24 bits would overflow an int.
            out.emplace_back(r[0] | r[1] << 8 | r[2] << 16 | uint32_t(r[3]) << 24, r[4]);
            at += kReplayRecordHeader + r[4];
        }
        return out;
    }
    ReplayRecorder* log = nullptr;
};

// With the player byte in front, a stop takes 3 bytes in the log and a train takes 4.
const Bytes kStop = {kCmdStop, 0};
const Bytes kTrain = {kCmdTrain, 7, 0};

TEST_F(ReplayCommandLogTest, AFrameOf300BytesTakesTwoRecordsAndPlaysBackAsOne) {
    FrameCount = 12;
    for (uint32_t i = 0; i < 100; ++i)
        Append(kStop); // 3 bytes an entry: 300 bytes
    FrameCount = 13;
    Append(kTrain, 2);
    PlayBack();
    const auto records = Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].first, 12u);
    EXPECT_EQ(records[1].first, 12u);
    EXPECT_EQ(records[0].second + records[1].second, 300u);
    // The length field is a single byte, so 300 bytes cannot fit in one record; playback joins
    // records with the same frame number.
    EXPECT_LE(records[0].second, kReplayRecordMaxData);
    const auto frames = PlayBack();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].number, 12);
    EXPECT_EQ(frames[0].commands.size(), 100u);
    EXPECT_EQ(frames[1].number, 13);
    EXPECT_EQ(frames[1].commands, (std::vector<Bytes>{kTrain}));
    EXPECT_EQ(frames[1].players, (std::vector<uint8_t>{2}));
}

TEST_F(ReplayCommandLogTest, AppendingAt49488GrowsTheBufferTo60000) {
    log->used = 49487;
    Append(kStop);
    EXPECT_EQ(log->Capacity(), kReplayLogStartCapacity) << "49487 + 512 is below 50000";
    log->used = 49488;
    // The fill level was moved by hand, so the open record is dropped; otherwise the append would
    // extend a record that starts at the old place. 49488 + 512 reaches 50000, and the buffer
    // grows.
    log->openRecord = -1;
    Append(kStop);
    EXPECT_EQ(log->Capacity(), 60000u);
}

TEST_F(ReplayCommandLogTest, TheUnloggedCodesNeverAppear) {
    for (uint8_t code : {0x37, 0x05, 0x06, 0x07, 0x08, 0x10, 0x11, 0x38, 0x39, 0x3A, 0x3B, 0x55})
        Append({code, 0, 0, 0, 0, 0, 0});
    Append(Bytes(256, kCmdStop)); // longer than 255 bytes
    // Nothing at all is written for a refused command, not even a record header.
    EXPECT_EQ(log->used, 0u);
    EXPECT_TRUE(PlayBack().empty());
}

TEST_F(ReplayCommandLogTest, ALogOfOneFrameGivesThatFrameThenTheEnd) {
    FrameCount = 5;
    Append(kStop);
    BeginReplayLogPlayback(*log);
    ReplayFrameEntries entries;
    EXPECT_EQ(NextReplayFrame(*log, entries, 10, 100), 5);
    EXPECT_EQ(entries.count, 1u);
    // The end is reported as -1, so it can't be confused with frame 0, which is a valid number.
    EXPECT_EQ(NextReplayFrame(*log, entries, 10, 100), -1);
}

TEST_F(ReplayCommandLogTest, EmptyRecordsAreSkippedAndDamagedOnesEndWhereTheyMust) {
    // Crafted: a record of length 0, a record whose entry runs past its
    // length, and a record claiming more bytes than the log holds.
    const Bytes crafted = {
        3, 0, 0, 0, 0,                    // frame 3, no data
        3, 0, 0, 0, 3,   1, kCmdStop,  0, // frame 3: one stop
        4, 0, 0, 0, 3,   1, kCmdTrain, 7, // frame 4: a train cut short by D
        5, 0, 0, 0, 200, 1, kCmdStop,  0, // frame 5: D past the end of the log
    };
    // The four records take 5 + 8 + 8 + 8 = 29 bytes. The train needs a player byte and 3 command
    // bytes but its record holds 3 in all, so frame 4 comes back empty. The last record claims 200
    // bytes with 3 left, yet its stop is complete and is kept.
    std::copy(crafted.begin(), crafted.end(), log->buffer.begin());
    log->used = uint32_t(crafted.size());
    log->openRecord = -1;
    const auto frames = PlayBack();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].number, 3);
    EXPECT_EQ(frames[0].commands, (std::vector<Bytes>{kStop}));
    EXPECT_TRUE(frames[1].commands.empty()) << "a command past its record is not taken";
    EXPECT_EQ(frames[2].commands, (std::vector<Bytes>{kStop}));
}

TEST_F(ReplayCommandLogTest, TheCallersArraysBoundAFrame) {
    for (uint32_t i = 0; i < 20; ++i)
        Append(kStop);
    BeginReplayLogPlayback(*log);
    ReplayFrameEntries entries;
    // The four commands that fit are delivered and the other 16 are dropped, not held over as a
    // second part of frame 0.
    EXPECT_EQ(NextReplayFrame(*log, entries, 4, 1000), 0);
    EXPECT_EQ(entries.count, 4u);
    EXPECT_EQ(NextReplayFrame(*log, entries, 4, 1000), -1) << "the rest of the frame was passed over";
}

TEST_F(ReplayCommandLogTest, TheLogIsWrittenAndReadBackWhole) {
    for (uint32_t f = 0; f < 50; ++f) {
        FrameCount = f * 3;
        Append(kStop, f % 8);
        // The two entries of a frame carry different players, f % 8 and 7 - f % 8, so swapped or
        // lost player bytes would show.
        Append(kTrain, 7 - f % 8);
    }
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_NE(WriteReplayCommands(file, *log), 0u);
    // Taken before the log is replaced, as the comparison below needs the original contents.
    const auto written = PlayBack();
    std::rewind(file);
    StartEmptyReplayLog();
    // The pointer is fetched again, because starting a new log may replace the recorder it
    // referred to.
    log = CurrentReplayRecorder();
    ASSERT_NE(ReadReplayCommands(file), 0u);
    const auto read = PlayBack();
    ASSERT_EQ(read.size(), 50u);
    for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].number, written[i].number);
        EXPECT_EQ(read[i].commands, written[i].commands);
        EXPECT_EQ(read[i].players, written[i].players);
    }
    // An empty log has a length block of 0 and no log block; it reads back.
    std::rewind(file);
    StartReplayRecording();
    ASSERT_NE(WriteReplayCommands(file, *CurrentReplayRecorder()), 0u);
    std::rewind(file);
    EXPECT_NE(ReadReplayCommands(file), 0u);
    EXPECT_EQ(CurrentReplayRecorder()->used, 0u);
    std::fclose(file);
}

} // namespace
