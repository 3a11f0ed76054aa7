// The animation-script assembler and lister: the file layout as bytes, the
// errors a script writer sees, and listings that assemble to the same file.
#include "tools/IscriptAssembler.h"

#include <gtest/gtest.h>

namespace {

std::vector<uint8_t> Assemble(const std::string& text) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(tools::AssembleIscript(text, out, error)) << error;
    return out;
}

TEST(IscriptAssembler, LaysOutTheIdTableHeadersAndCode) {
    const std::vector<uint8_t> bytes = Assemble(R"(
script 7        # one script, animations 0 and 2
anim 0 Idle
anim 2 Hit
Idle:
    playframe 0x102
    wait 1
    goto Idle
Hit: setoffsets -1 2
    randomsound 5 6
    end
)");
    // Numbers are little-endian, and offsets count from the start of the file. The header at 12
    // takes 8 bytes plus 2 for each animation from 0 to the highest, here 8 + 3 * 2 = 14, so the
    // code begins at 26. Idle is 3 + 2 + 3 = 8 bytes long, which puts Hit at 34. The 2 after
    // opcode 25 is the number of sounds, which the assembler counts from the operands.
    const std::vector<uint8_t> expected = {
        4,  0,    0,  0,                            // offset of the id table
        7,  0,    12, 0,  0xFF, 0xFF, 0,  0,        // script 7 at 12, end of table
        0,  0,    0,  0,  2,    0,    0,  0,        // header: highest animation 2
        26, 0,    0,  0,  34,   0,                  // entries 0, 1 (none), 2
        0,  2,    1,  5,  1,    7,    26, 0,        // Idle at 26
        4,  0xFF, 2,  25, 2,    5,    0,  6, 0, 22, // Hit at 34
    };
    EXPECT_EQ(bytes, expected);
}

TEST(IscriptAssembler, ReportsTheLineOfEachMistake) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Messages are compared whole, so rewording one in the assembler means changing it here. The
    // limits come from the format: 256 does not fit the single byte that wait takes, and 65535 is
    // the 0xFFFF that ends the id table.
    const Case kCases[] = {
        {"script 0\nanim 0 A\nA: jump A\n", "line 3: unknown opcode 'jump'"},
        {"script 0\nanim 0 A\nA: wait\n", "line 3: wait takes 1 operands"},
        {"script 0\nanim 0 A\nA: goto B\n", "line 3: 'B' is neither a number nor a label"},
        {"script 0\nanim 0 A\nA: wait 256\n", "line 3: '256' does not fit its operand"},
        {"script 0\nanim 0 A\nA: wait 1\nA: wait 2\n", "line 4: label 'A' defined twice"},
        {"anim 0 A\n", "line 1: anim takes an animation 0..255 and a label, after a script"},
        {"script 65535\n", "line 1: script takes an id below 65535 and an optional highest animation"},
    };
    for (const Case& c : kCases) {
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_FALSE(tools::AssembleIscript(c.text, out, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(IscriptAssembler, ListingsAssembleToTheSameBytes) {
    // The first text covers code shared between scripts, since script 193 jumps to Loop in script
    // 0, and a wait that runs on into Sub. In the second, the code starts at 22 and playframe
    // occupies 25 to 27, so goto 27 lands on its last operand byte, where no label can stand.
    const char* const kTexts[] = {
        R"(
script 0 1
anim 0 Idle
anim 1 Death
Idle: playframe 0
Loop: wait 1
    randomjump 40 Other
    goto Loop
Death: hitwithsound 1 2 3
    end
    db 69 70         # bytes no animation reaches
script 193
anim 0 Other
Other:
    call Sub
    jumpiftargetinarc 3 4 Loop
    wait 0
Sub: turnleft -3
    return
)",
        // Jumps into the middle of an opcode and past the file keep their numbers.
        "script 2\nanim 0 A\nA: goto 27\n playframe 0x700\n goto 60000\n",
    };
    for (const char* text : kTexts) {
        const std::vector<uint8_t> bytes = Assemble(text);
        std::string listing, error;
        ASSERT_TRUE(tools::ListIscript(bytes, listing, error)) << error;
        // The bytes are compared and not the text, as comments and layout need not survive a
        // listing.
        EXPECT_EQ(Assemble(listing), bytes) << listing;
    }
}

TEST(IscriptAssembler, ListingRefusesAFileWithoutItsIdTable) {
    std::string listing, error;
    // This table breaks off after an id, with no header offset behind it.
    EXPECT_FALSE(tools::ListIscript({4, 0, 0, 0, 1, 0}, listing, error));
    // Here the entry is whole, but it puts the header of script 1 at 200 in a file of 8 bytes.
    EXPECT_FALSE(tools::ListIscript({4, 0, 0, 0, 1, 0, 200, 0}, listing, error));
    EXPECT_EQ(error, "script 1 has a header outside the file");
}

TEST(IscriptAssembler, KnowsEveryMnemonicByItsOpcode) {
    EXPECT_EQ(tools::IscriptOpcodeOf("playframe"), 0);
    EXPECT_EQ(tools::IscriptOpcodeOf("end"), 22);
    EXPECT_EQ(tools::IscriptOpcodeOf("move"), 41);
    EXPECT_EQ(tools::IscriptOpcodeOf("bulletdamage2"), 68);
    // Unknown names give -1 because 0 is a real opcode, playframe.
    EXPECT_EQ(tools::IscriptOpcodeOf("nothing"), -1);
}

} // namespace
