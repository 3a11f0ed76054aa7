// replay print FILE: prints a replay's header and command log as text.
// replay write BASE COMMANDS OUT: writes the replay OUT with the header and
// map of BASE and the log of the text file COMMANDS, whose lines read
//   frame F player P: 14 00 02 ...   (the command's bytes in hex)
//   end-frame N                      (the frame the recorded match ended at)
// with '#' starting a comment. `print` writes lines of the same form, so a
// printed log can be edited and written back.
#include "match/CommandStream.h"
#include "match/ReplayCommandLog.h"
#include "match/ReplayFile.h"
#include "shell/modeloop.h"
#include "state/MatchShared.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Turns a replay into editable text and builds a replay from such text. Both commands go through
// Load, which leaves the replay's header, map data and command log in globals, so it must run
// before those are read. Printing walks the loaded log frame by frame; writing copies the header
// and map, starts a new recording, appends the parsed commands and then saves the result. The exit
// code is 0 for success, 1 for a failed load, parse or write, and 2 for wrong arguments.
int Usage() {
    std::fprintf(stderr, "usage: replay print FILE\n       replay write BASE COMMANDS OUT\n");
    return 2;
}

// The error_code overload reports failure through ec rather than by an exception; the path is then
// used as it was given.
std::string Absolute(const std::string& path) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.string();
}

bool Load(const std::string& path) {
    uint8_t expansion = 0;
    if (LoadReplay(Absolute(path), &expansion))
        return true;
    std::fprintf(stderr, "replay: %s is not a replay this program can play%s\n", path.c_str(),
                 expansion ? " (it needs the expansion)" : "");
    return false;
}

// Of these lines, Write takes in only end-frame. It skips expansion, seed and mission, and the
// map, slot and colour lines start with '#', so editing those in the text changes nothing in the
// written replay.
void PrintHeader(const ReplayHeader& h) {
    const ReplayGameSettings& s = h.settings;
    std::printf("expansion %u\nend-frame %u\nseed %u\nmission %u\n", h.expansion, h.endFrame,
                ReplaySessionSeed(h), h.campaignMission);
    std::printf(
        "# map %ux%u tileset %u speed %u type %u/%u template %u computers %u title \"%s\" host \"%s\"\n",
        s.mapWidth, s.mapHeight, s.tileset, s.speed, s.gameType, s.gameSubType, s.templateValue, s.computers,
        s.mapTitle, s.hostName);
    for (uint32_t i = 0; i < h.slots.size(); ++i) {
        const PlayerSlot& slot = h.slots[i];
        std::printf("# slot %u player %u net %u type %u race %u force %u name \"%s\"\n", i, slot.playerId,
                    slot.networkPlayerId, slot.type, slot.race, slot.force, slot.name);
    }
    std::printf("# colours");
    for (uint32_t c : h.colours)
        std::printf(" %u", c);
    std::printf("\n");
}

int Print(const std::string& path) {
    if (!Load(path))
        return 1;
    PrintHeader(ReplayHeaderRecord);
    ReplayRecorder* log = CurrentReplayRecorder();
    BeginReplayLogPlayback(*log);
    ReplayFrameEntries entries;
    // A negative result ends the log, so frame has to be signed. Each pass handles the entries of
    // one frame.
    for (int64_t frame; (frame = NextReplayFrame(*log, entries, 1u << 16, 1u << 24)) >= 0;) {
        // The commands of a frame lie end to end in entries.bytes, and at is the start of the
        // current one: with lengths 3 and 2, the second command starts at byte 3.
        uint32_t at = 0;
        for (uint32_t i = 0; i < entries.count; ++i) {
            std::printf("frame %lld player %u:", static_cast<long long>(frame), entries.players[i]);
            for (uint32_t b = 0; b < entries.lengths[i]; ++b)
                std::printf(" %02x", entries.bytes[at + b]);
            std::printf("\n");
            at += entries.lengths[i];
        }
    }
    return 0;
}

// One "frame F player P: bytes" line; false with `error` set when it is not one.
bool ParseCommandLine(const std::string& line, uint32_t& frame, uint32_t& player, std::vector<uint8_t>& bytes,
                      std::string& error) {
    std::istringstream in(line);
    std::string word, playerWord;
    long long f = -1, p = -1;
    // The numbers are read as long long so that negative or too large ones can be refused before
    // the narrowing casts at the end. Reading p stops at the first non-digit, which leaves the ':'
    // of "player 3:" for the next read.
    if (!(in >> word >> f >> playerWord >> p) || word != "frame" || playerWord != "player" || f < 0 ||
        f > 0x7FFFFFFF || p < 0 || p > 255) {
        error = "expected \"frame F player P: bytes\"";
        return false;
    }
    char colon = 0;
    if (!(in >> colon) || colon != ':') {
        error = "expected ':' after the player";
        return false;
    }
    bytes.clear();
    for (std::string hex; in >> hex;) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(hex.c_str(), &end, 16);
        // The end check refuses text such as "1g". The value check is still needed with two
        // characters, because strtoul turns "-1" into a huge number.
        if (hex.size() > 2 || *end != '\0' || value > 255) {
            error = "\"" + hex + "\" is not a byte in hex";
            return false;
        }
        bytes.push_back(uint8_t(value));
    }
    // A selection command has a code byte, a count byte and two bytes per counted item, so a count
    // of 3 needs 2 + 2 * 3 = 8 bytes. Other codes, and a selection code without its count, go by
    // CommandLength. An empty command gets -1 and is refused below, which lets Write read bytes[0]
    // after a successful parse.
    const int32_t expected = bytes.empty() ? -1
                             : (bytes[0] >= kCmdSelect && bytes[0] <= kCmdSelectRemove && bytes.size() >= 2)
                                 ? int32_t(2 + 2 * bytes[1])
                                 : CommandLength(bytes[0]);
    if (expected <= 0 || size_t(expected) != bytes.size()) {
        error = "the command's length does not fit its code";
        return false;
    }
    frame = uint32_t(f);
    player = uint32_t(p);
    return true;
}

int Write(const std::string& base, const std::string& commands, const std::string& out) {
    if (!Load(base))
        return 1;
    // The header and map are copied before recording starts, so later changes to the globals do
    // not reach them, and an end-frame line alters only this copy.
    ReplayHeader header = ReplayHeaderRecord;
    const std::vector<uint8_t> scenario = ReplayScenarioData;
    std::ifstream in(commands);
    if (!in) {
        std::fprintf(stderr, "replay: cannot read %s\n", commands.c_str());
        return 1;
    }
    StartReplayRecording();
    ReplayRecorder* log = CurrentReplayRecorder();
    uint32_t lineNumber = 0, lastFrame = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNumber;
        // Cutting at '#' before the blank test makes a line with only a comment count as blank.
        // Skipped lines still raise lineNumber, so errors name the line as it stands in the text
        // file.
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        std::istringstream words(line);
        std::string first;
        words >> first;
        std::string error;
        if (first == "end-frame") {
            // Without such a line the base's end frame stays; with several, the last one counts.
            if (!(words >> header.endFrame))
                error = "expected \"end-frame N\"";
        } else if (first == "expansion" || first == "seed" || first == "mission") {
            // Printed from the base replay; the base's header is kept.
        } else {
            uint32_t frame = 0, player = 0;
            std::vector<uint8_t> bytes;
            if (ParseCommandLine(line, frame, player, bytes, error)) {
                // Equal frames pass, since one frame can hold several commands: 10, 10, 12 is
                // accepted, but 12, 10 stops at the second line.
                if (frame < lastFrame)
                    error = "frames must not go back";
                else if (IsUnloggedCode(bytes[0]))
                    error = "a replay never holds this command";
                lastFrame = frame;
                // AppendReplayCommand is passed no frame number, so the global FrameCount is set
                // to this line's frame before the call.
                FrameCount = frame;
                if (error.empty())
                    AppendReplayCommand(*log, bytes.data(), uint32_t(bytes.size()), player);
            }
        }
        // The first bad line ends the run before WriteReplayFile is reached, so no replay is
        // written from a partly read log.
        if (!error.empty()) {
            std::fprintf(stderr, "replay: %s:%u: %s\n", commands.c_str(), lineNumber, error.c_str());
            return 1;
        }
    }
    if (!WriteReplayFile(Absolute(out), header, log, scenario)) {
        std::fprintf(stderr, "replay: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // The tool reads replays of either game.
    ExpansionInstalled = 1;
    if (args.size() == 2 && args[0] == "print")
        return Print(args[1]);
    if (args.size() == 4 && args[0] == "write")
        return Write(args[1], args[2], args[3]);
    return Usage();
}
