// Our tool for saved games: splits a saved game into its head parts (banner,
// format word, settings, slots, match state record, selection player) and
// the stored module sections, joins parts back into a file, lists a save's
// parts with their checks as text, and rewrites a current save in the older
// revisions the loader still reads. The loader's tests make their damaged
// and older saves with it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct SavedGameParts {
    std::string banner; // up to and including its end byte 0x1A
    uint32_t format = 0;
    std::vector<uint8_t> settings; // 181 bytes
    std::vector<uint8_t> slots;    // 432 bytes
    std::vector<uint8_t> state;    // 96000 bytes
    uint32_t selectionPlayer = 0;
    std::vector<uint8_t> sections; // the module sections as the file stores them
};

// False with the reason when the head cannot be read.
bool SplitSavedGame(const std::vector<uint8_t>& file, SavedGameParts& parts, std::string& error);
std::vector<uint8_t> JoinSavedGame(const SavedGameParts& parts);

// One line per part: its size and what its checks say.
std::string DescribeSavedGame(const std::vector<uint8_t>& file);

// Rewrites a current (revision 3) save as revision 0, 1 or 2: the
// settings' revision, the state record's tables at their older places, the
// unit records in their older 320-byte layout, the bullets without their
// last four bytes, the computer players' banker records without their last
// 20 bytes and the rule columns with their older counts. (A save with a
// computer-player section is not rewritten as revision 0.)
bool RewriteSavedGameRevision(SavedGameParts& parts, uint16_t revision, std::string& error);
// One unit entry (position and record) of the current layout in the older one.
void NarrowUnitEntry(const uint8_t* in, uint8_t* out);

} // namespace tools
