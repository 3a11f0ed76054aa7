/*
 * Feeds byte streams to RunCommandStream and checks which commands ran, which were recorded and
 * what came back: 0 when the whole stream was used, a positive count of the bytes left from a code
 * that ends it, or a negative value for a command cut off or malformed. The fixture points the
 * command executors at Record and the replay hook at Recorder; both append to static logs that the
 * tests read after Run. SetUp clears the logs, but several Run calls in one test add up unless the
 * test clears them itself. ValidateNetText is tested directly at the end, without the fixture.
 */
#include "MatchFixture.h"
#include "match/Desync.h"

#include <map>
#include <string>

namespace {

using matchtest::Bytes;

// Holds the code and parsed length of one executed command; operand bytes are not kept, so tests
// judge parsing by length alone.
struct Executed {
    uint8_t code;
    uint32_t length;
};
std::vector<Executed>& Log() {
    static std::vector<Executed> log;
    return log;
}
void Record(const uint8_t* command, uint32_t length) {
    Log().push_back({command[0], length});
}

// Keeps a copy of the command's bytes, so a test can compare them after the stream buffer of that
// Run is gone.
struct Recorded {
    Bytes bytes;
    uint32_t player;
};
std::vector<Recorded>& RecordedLog() {
    static std::vector<Recorded> log;
    return log;
}
void Recorder(const uint8_t* command, uint32_t length, uint32_t player) {
    RecordedLog().push_back({Bytes(command, command + length), player});
}

class CommandStreamTest : public matchtest::MatchFixture {
  protected:
    void SetUp() override {
        MatchFixture::SetUp();
        Log().clear();
        RecordedLog().clear();
        // The counter is wider than the uint8_t code, so the loop would still end with a count of
        // 256.
        for (uint32_t code = 0; code < kCommandCodeCount; ++code)
            SetCommandExecutor(uint8_t(code), Record);
        AppendReplayCommandHook = Recorder;
        KeepAliveCount = 0;
        DesyncDetected = 0;
        // The sender of every stream unless a test changes it; the sync test therefore watches
        // PlayerTurnFlags[3].
        ActiveNetPlayerId = 3;
    }

    int32_t Run(const Bytes& stream, bool fromReplay = false) {
        return RunCommandStream(stream.data(), uint32_t(stream.size()), fromReplay);
    }
};

// Every code's full length with operands that name valid things; 0 for the
// codes that end a stream.
std::map<uint8_t, uint32_t> ExpectedLengths() {
    // Variable lengths are those of the commands CommandOf builds: a selection of one unit is
    // code, count and a two-byte id, 2 + 2 * 1 = 4, and 0x06 or 0x07 is the code, four bytes, 'a'
    // and a NUL, 7. A code absent from the map is expected to end the stream.
    std::map<uint8_t, uint32_t> lengths = {
        {0x05, 1}, {0x06, 7}, {0x07, 7}, {0x08, 1},  {0x09, 4}, {0x0A, 4}, {0x0B, 4},  {0x0C, 8},  {0x0D, 3},
        {0x0E, 5}, {0x0F, 2}, {0x10, 1}, {0x11, 1},  {0x12, 5}, {0x13, 3}, {0x14, 10}, {0x15, 11}, {0x18, 1},
        {0x19, 1}, {0x1A, 2}, {0x1B, 1}, {0x1C, 1},  {0x1D, 1}, {0x1E, 2}, {0x1F, 3},  {0x20, 3},  {0x21, 2},
        {0x22, 2}, {0x23, 3}, {0x25, 2}, {0x26, 2},  {0x27, 1}, {0x28, 2}, {0x29, 3},  {0x2A, 1},  {0x2B, 2},
        {0x2C, 2}, {0x2D, 2}, {0x2E, 1}, {0x2F, 5},  {0x30, 2}, {0x31, 1}, {0x32, 2},  {0x33, 1},  {0x34, 1},
        {0x35, 3}, {0x36, 1}, {0x37, 7}, {0x38, 1},  {0x39, 1}, {0x3A, 2}, {0x3B, 2},  {0x55, 2},  {0x56, 10},
        {0x57, 2}, {0x58, 5}, {0x5A, 1}, {0x5C, 82},
    };
    return lengths;
}

// A command of the code with valid operands: one unit (id 1) for the
// selection commands, the name "a" for save and load, zeros elsewhere.
Bytes CommandOf(uint8_t code, uint32_t length) {
    // The zero fill also supplies the high byte of unit id 1 and the NUL after the name, so
    // neither is written below.
    Bytes command(length, 0);
    command[0] = code;
    if (code >= 0x09 && code <= 0x0B) {
        command[1] = 1;
        command[2] = 1;
    }
    if (code == 0x06 || code == 0x07)
        command[5] = 'a';
    return command;
}

// Walks all 256 byte values, so adding a command or changing a length needs a matching change in
// ExpectedLengths.
TEST_F(CommandStreamTest, EveryCodeHasItsLengthAndIsCutOffOneByteShort) {
    const std::map<uint8_t, uint32_t> lengths = ExpectedLengths();
    for (uint32_t c = 0; c < 256; ++c) {
        const uint8_t code = uint8_t(c);
        Log().clear();
        const auto it = lengths.find(code);
        if (it == lengths.end()) {
            // A code that ends the stream: nothing runs, the bytes from it stay.
            EXPECT_EQ(Run({code, 0x05, 0x05}), 3) << std::hex << c;
            EXPECT_TRUE(Log().empty()) << std::hex << c;
            continue;
        }
        const Bytes command = CommandOf(code, it->second);
        Bytes stream = command;
        // The keep-alive behind the command shows where parsing resumed: with a wrong length the
        // second log entry or the return of 0 would not come out.
        stream.push_back(0x05);
        EXPECT_EQ(Run(stream), 0) << std::hex << c;
        ASSERT_EQ(Log().size(), 2u) << std::hex << c;
        EXPECT_EQ(Log()[0].code, code);
        EXPECT_EQ(Log()[0].length, it->second) << std::hex << c;

        // Cutting a one-byte command would leave an empty stream, which has nothing missing.
        if (command.size() == 1)
            continue;
        Log().clear();
        const Bytes cut(command.begin(), command.end() - 1);
        EXPECT_LT(Run(cut), 0) << std::hex << c;
        EXPECT_TRUE(Log().empty()) << std::hex << c;
    }
}

// The result is the bytes present minus the bytes needed. The first stream has 9 of 10 bytes,
// giving -1; a lone 0x09 lacks its count byte, also -1; a count of 3 needs 2 + 2 * 3 = 8 bytes and
// has 4, giving -4.
TEST_F(CommandStreamTest, ACutOffCommandReturnsTheMissingBytes) {
    EXPECT_EQ(Run({0x14, 1, 0, 2, 0, 0, 0, 0xE4, 0}), -1);
    EXPECT_EQ(Run({0x09}), -1);
    EXPECT_EQ(Run({0x09, 3, 1, 0}), -4);
    EXPECT_TRUE(Log().empty());
}

// The counter rises although Record has replaced the executors, so the counting does not depend on
// them. The second stream holds a keep-alive, a seven-byte sync command and another keep-alive,
// hence 3.
TEST_F(CommandStreamTest, KeepAliveAndSyncCountOncePerCommand) {
    EXPECT_EQ(Run({0x05}), 0);
    EXPECT_EQ(KeepAliveCount, 1u);
    KeepAliveCount = 0;
    EXPECT_EQ(Run({0x05, 0x37, 0, 0, 0, 0, 0, 0, 0x05}), 0);
    EXPECT_EQ(KeepAliveCount, 3u);
}

TEST_F(CommandStreamTest, AnEmptySelectIsATwoByteCommand) {
    EXPECT_EQ(Run({0x09, 0, 0x05}), 0);
    ASSERT_EQ(Log().size(), 2u);
    EXPECT_EQ(Log()[0].length, 2u);
}

TEST_F(CommandStreamTest, GameSpeedIsSetOnlyInSinglePlayerAndInRange) {
    // Record would leave GameSpeed alone, so this test needs the game's own executors; Log stays
    // unused here and only RecordedLog shows that a command was consumed.
    ResetCommandExecutors();
    GameSpeed = 4;
    EXPECT_EQ(Run({0x0F, 7}), 0);
    EXPECT_EQ(GameSpeed, 4u);
    ASSERT_EQ(RecordedLog().size(), 1u); // consumed and recorded all the same
    EXPECT_EQ(Run({0x0F, 6}), 0);
    EXPECT_EQ(GameSpeed, 6u);
    MultiplayerGame = true;
    EXPECT_EQ(Run({0x0F, 2}), 0);
    EXPECT_EQ(GameSpeed, 6u);
}

// The count returned includes the unknown byte itself: 0x03 and the 0x05 behind it make 2. The log
// is not cleared between the runs, so its 3 entries are the leading 0x05 of each stream.
TEST_F(CommandStreamTest, AnUnknownCodeEndsTheStreamAfterWhatRan) {
    EXPECT_EQ(Run({0x05, 0x03, 0x05}), 2);
    EXPECT_EQ(Run({0x05, 0x3C, 0, 0}), 3); // a lobby code in a match
    EXPECT_EQ(Run({0x05, 0x5D}), 1);
    EXPECT_EQ(Log().size(), 3u);
}

TEST_F(CommandStreamTest, SaveNamesMustEndWithin28Bytes) {
    Bytes save = {0x06, 1, 2, 3, 4};
    const std::string name27(27, 'n');
    // 27 letters and the NUL fill the 28 bytes exactly; with the 5 bytes before the name the
    // command is 33 long.
    save.insert(save.end(), name27.begin(), name27.end());
    save.push_back(0);
    EXPECT_EQ(Run(save), 0);
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].length, 33u);

    Log().clear();
    Bytes tooLong = {0x06, 1, 2, 3, 4};
    const std::string name28(28, 'n');
    tooLong.insert(tooLong.end(), name28.begin(), name28.end());
    tooLong.push_back(0);
    // If parsing resumed after the bad name, this keep-alive would run and show up in the log.
    tooLong.push_back(0x05);
    // A failed parse reports failure, not "whole stream used".
    EXPECT_LT(Run(tooLong), 0);
    EXPECT_TRUE(Log().empty());
    EXPECT_LT(Run({0x07, 1, 2, 3, 4, 'a', 0x01, 0}), 0); // a control byte in the name
    EXPECT_LT(Run({0x07, 1, 2, 3, 4}), 0);               // no name at all
    EXPECT_TRUE(Log().empty());
}

TEST_F(CommandStreamTest, OperandsNamingNothingValidAreDroppedAndTheStreamGoesOn) {
    struct Case {
        const char* name;
        Bytes command;
        bool valid;
    };
    // Operands are little-endian, so 0xA4, 0x06 is 0x06A4 = 1700. A unit id has its index in the
    // low 11 bits and a generation above them: 0x0800 is index 0 with generation 1, refused, while
    // 0xF801 is index 1 with generation 31, accepted.
    const Case kCases[] = {
        {"place building, order 188", {0x0C, 188, 0, 0, 0, 0, 227, 0}, true},
        {"place building, order 189", {0x0C, 189, 0, 0, 0, 0, 0, 0}, false},
        {"place building, unit type 228", {0x0C, 0, 0, 0, 0, 0, 228, 0}, false},
        {"right click, no target, no unit type", {0x14, 0, 0, 0, 0, 0, 0, 228, 0, 0}, true},
        {"right click, unit type 229", {0x14, 0, 0, 0, 0, 0, 0, 229, 0, 0}, false},
        {"right click, target index 1700", {0x14, 0, 0, 0, 0, 0xA4, 0x06, 0, 0, 0}, true},
        {"right click, target index 1701", {0x14, 0, 0, 0, 0, 0xA5, 0x06, 0, 0, 0}, false},
        {"right click, target index 0 with a generation", {0x14, 0, 0, 0, 0, 0x00, 0x08, 0, 0, 0}, false},
        {"targeted order 188", {0x15, 0, 0, 0, 0, 0, 0, 0, 0, 188, 0}, true},
        {"targeted order 189", {0x15, 0, 0, 0, 0, 0, 0, 0, 0, 189, 0}, false},
        {"train unit type 227", {0x1F, 227, 0}, true},
        {"train unit type 228", {0x1F, 228, 0}, false},
        {"morph unit type 0xFFFF", {0x23, 0xFF, 0xFF}, false},
        {"building morph unit type 300", {0x35, 0x2C, 0x01}, false},
        {"cancel train slot 4", {0x20, 4, 0}, true},
        {"cancel train slot 5", {0x20, 5, 0}, false},
        {"cancel train slot 254", {0x20, 254, 0}, true},
        {"cancel train slot 255", {0x20, 255, 0}, true},
        {"cancel train slot 256", {0x20, 0, 1}, false},
        {"research tech 43", {0x30, 43}, true},
        {"research tech 44", {0x30, 44}, false},
        {"upgrade 60", {0x32, 60}, true},
        {"upgrade 61", {0x32, 61}, false},
        {"unload no unit", {0x29, 0, 0}, true},
        {"unload index 2047", {0x29, 0xFF, 0x07}, false},
        {"select unit id 0", {0x09, 1, 0, 0}, false},
        {"select 13 units", Bytes{0x09, 13}, false},
        {"remove a unit whose generation is set", {0x0B, 1, 0x01, 0xF8}, true},
    };
    for (const Case& c : kCases) {
        Bytes stream = c.command;
        // The table row has only the code and count, so the 13 ids are filled in here as 26 bytes.
        // Each becomes 0x0101, index 257, which is in range, leaving the count as the reason for
        // the drop. This must come before the keep-alive is appended.
        if (c.command[0] == 0x09 && c.command[1] == 13)
            stream.resize(2 + 26, 0x01);
        stream.push_back(0x05);
        Log().clear();
        RecordedLog().clear();
        EXPECT_EQ(Run(stream), 0) << c.name;
        // Must stop the test on an empty log, because back() on an empty vector is undefined.
        ASSERT_FALSE(Log().empty()) << c.name;
        EXPECT_EQ(Log().back().code, 0x05) << c.name; // the stream went on
        // A dropped command leaves just the keep-alive in the log. The keep-alive is not a
        // recorded code, so the recorder sees 1 or 0 commands.
        EXPECT_EQ(Log().size(), c.valid ? 2u : 1u) << c.name;
        EXPECT_EQ(RecordedLog().size(), c.valid ? 1u : 0u) << c.name;
    }
}

TEST_F(CommandStreamTest, TheRecorderGetsTheKeptCodesWithTheSender) {
    ActiveNetPlayerId = 5;
    // Five commands go in and two are kept: 0x1B and the five-byte 0x58. The sender is 5 here, so
    // a recorder handed the fixture's 3 would fail.
    EXPECT_EQ(Run({0x05, 0x10, 0x1B, 0x58, 1, 0, 2, 0, 0x55, 1}), 0);
    ASSERT_EQ(RecordedLog().size(), 2u);
    EXPECT_EQ(RecordedLog()[0].bytes, Bytes{0x1B});
    EXPECT_EQ(RecordedLog()[1].bytes, (Bytes{0x58, 1, 0, 2, 0}));
    EXPECT_EQ(RecordedLog()[1].player, 5u);
    for (uint8_t code : {0x37, 0x05, 0x06, 0x07, 0x08, 0x10, 0x11, 0x38, 0x39, 0x3A, 0x3B, 0x55})
        EXPECT_FALSE(IsRecordedCommand(code)) << int(code);
}

// With ReplayPlayback set, the fromReplay argument decides whether a right-click runs. Skipped
// commands still need a correct length, or the next code would be read from the middle of their
// operands.
TEST_F(CommandStreamTest, PlaybackSkipsLiveCommandsThatAreNotLive) {
    ReplayPlayback = true;
    // A right-click is skipped by its 10 bytes, then the pause runs.
    EXPECT_EQ(Run({0x14, 1, 0, 2, 0, 0, 0, 0xE4, 0, 0, 0x10}), 0);
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].code, 0x10);
    EXPECT_TRUE(RecordedLog().empty()); // nothing is recorded during playback
    Log().clear();
    EXPECT_EQ(Run({0x0A, 2, 1, 0, 2, 0, 0x05}), 0); // a counted command: 2 + 2n
    EXPECT_EQ(Log().size(), 1u);
    EXPECT_EQ(Run({0x16, 0x05}), 2);  // no length: the stream ends
    // Three bytes are present of the ten to skip, 3 - 10 = -7, the same rule as for a command that
    // is run.
    EXPECT_EQ(Run({0x14, 1, 0}), -7); // skipped past the end
    EXPECT_EQ(Run({0x0A}), -1);       // its count byte is missing
    // The recorded stream itself runs every command.
    Log().clear();
    EXPECT_EQ(Run({0x14, 1, 0, 2, 0, 0, 0, 0xE4, 0, 0}, true), 0);
    EXPECT_EQ(Log().size(), 1u);
}

TEST_F(CommandStreamTest, AFailedSyncCheckMarksTheSenderForDropping) {
    MultiplayerGame = false;
    ResetSync(); // slot 1 recorded, kind 0: the slot number folded with a tile row and the vision
    const uint16_t hash = SyncRecordAt(1).stateHash;
    const uint8_t lo = uint8_t(hash), hi = uint8_t(hash >> 8);
    PlayerTurnFlags[3] = KNET_TURN_PLAYER_PRESENT | KNET_TURN_ARRIVED;
    // Byte 1 holds the slot in its high four bits and the kind in the low four, so 0x10 is slot 1,
    // kind 0; the hash follows, low byte first.
    EXPECT_EQ(Run({0x37, 0x10, lo, hi, 0, 0, 0}), 0);
    EXPECT_EQ(DesyncDetected, 0u);
    // One flipped hash bit is enough to fail the check; the sender then loses its arrived flag and
    // keeps only the present flag.
    EXPECT_EQ(Run({0x37, 0x10, uint8_t(lo ^ 1), hi, 0, 0, 0}), 0);
    EXPECT_EQ(DesyncDetected, 1u);
    EXPECT_EQ(PlayerTurnFlags[3], KNET_TURN_PLAYER_PRESENT);
    // During playback the sync command is only counted.
    DesyncDetected = 0;
    ReplayPlayback = true;
    KeepAliveCount = 0;
    EXPECT_EQ(Run({0x37, 0x10, 2, 0, 0, 0, 0}), 0);
    EXPECT_EQ(DesyncDetected, 0u);
    EXPECT_EQ(KeepAliveCount, 1u);
}

// The result is the text's length including its NUL, so "abc" gives 4 and an empty text 1, leaving
// 0 free to mean refused.
TEST(ValidateNetText, ControlBytesPassOnlyWhenAllowed) {
    struct Case {
        const char* text;
        uint32_t maxLength, available;
        bool colour, formatting;
        uint32_t expected;
    };
    // Byte 0x03 needs the colour flag and a tab the formatting flag; neither flag stands in for
    // the other. Bytes from 0x80 up, such as 0xE9, pass without either. The letter after each hex
    // escape must not be a hex digit, or the compiler would read it as part of the escape.
    const Case kCases[] = {
        {"abc", 28, 10, false, false, 4},       {"", 28, 10, false, false, 1},
        {"abc", 3, 10, false, false, 0}, // the NUL must lie within the limit
        {"abc", 28, 3, false, false, 0}, // ... and within the bytes available
        {"abc", 28, 0, false, false, 0},        {"a\x03z", 28, 10, true, false, 4},
        {"a\x03z", 28, 10, false, true, 0},     {"a\tz", 28, 10, false, true, 4},
        {"a\tz", 28, 10, true, false, 0},       {"a\x1Az", 28, 10, true, true, 4},
        {"\xE9t\xE9", 28, 10, false, false, 4},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(ValidateNetText(c.maxLength, c.available, c.colour, c.text, c.formatting), c.expected)
            << c.text;
}

} // namespace
