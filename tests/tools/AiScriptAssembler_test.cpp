/*
 * Checks that the script assembler turns text into the expected image bytes, and that the listing
 * of an image assembles to the same bytes again. An image starts with the offset of its table,
 * followed by the code and then the table, which is closed by an entry of zeros. Entries take 16
 * bytes in a main image and 8 in an expansion image, so the expansion flag has to be the same for
 * assembling and listing. Bad text and unreadable tables must be refused.
 */
#include "tools/AiScriptAssembler.h"

#include "ai/AiOpcodes.h"
#include "ai/AiScriptImage.h"
#include "tools/Datakit.h"

#include <gtest/gtest.h>

namespace {

std::vector<uint8_t> Assemble(const std::string& text, bool expansion) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(tools::AssembleAiScript(text, expansion, bytes, error)) << error;
    return bytes;
}

TEST(AiScriptAssembler, LaysOutTheImage) {
    const std::vector<uint8_t> image = Assemble("script \"EnBk\" S\nS: wait 0x102\ngoto S\n", false);
    // The first word is 10 because 4 bytes of offset and 6 of code come before the table. S is the
    // first instruction, so both the goto and the entry hold 4.
    const std::vector<uint8_t> expected = {
        10,  0,   0,   0,                                       // the table after the code
        2,   2,   1,   0,   4, 0,                               // wait 258; goto 4
        'E', 'n', 'B', 'k', 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // entry
        0,   0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // end entry
    };
    EXPECT_EQ(image, expected);
    const std::vector<uint8_t> expansion = Assemble("script \"EnBk\" 0\n", true);
    EXPECT_EQ(expansion,
              (std::vector<uint8_t>{4, 0, 0, 0, 'E', 'n', 'B', 'k', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(AiScriptAssembler, ErrorsNameTheLine) {
    // Among these, 70000 is too large for the 16-bit operand, 256 is too large for a byte, and
    // "Long1" has five characters where an id has four.
    const char* const bad[] = {
        "unknown_op 1", "wait",         "wait 70000",       "goto Nowhere", "script \"Long1\" 0",
        "A:\nA:",       "say A \"open", "idtable\nidtable", "db 256",
    };
    for (const char* text : bad) {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_FALSE(tools::AssembleAiScript(text, false, bytes, error)) << text;
        // rfind with position 0 can only match at the start, so this tests for a prefix.
        EXPECT_EQ(error.rfind("line ", 0), 0u) << text << ": " << error;
    }
}

// The listing of an image assembles to the same bytes: the install's own
// images, crafted ones with data among the code, and every opcode once.
TEST(AiScriptAssembler, ListingsAssembleToTheSameBytes) {
    std::string everyOp = "script \"EnBk\" S\nS:\n";
    for (uint32_t op = 0; op < kAiOpCount; ++op) {
        everyOp += std::string("    ") + kAiOps[op].name;
        // Each operand letter gets a value of its kind: z a text with escaped quotes, j and s the
        // label S, and the others 1, which fits a byte as well as a word.
        for (const char* letter = kAiOps[op].operands; *letter; ++letter)
            everyOp += *letter == 'z' ? " \"t \\\"q\\\"\"" : (*letter == 'j' || *letter == 's') ? " S" : " 1";
        everyOp += "\n";
    }
    const std::pair<std::string, bool> sources[] = {
        {tools::DatakitAiScriptText(false), false},
        {tools::DatakitAiScriptText(true), true},
        {everyOp, false},
        {"idtable\nscript \"EnBk\" S 7 9\nscript 0x01020304 0\nS: say T 1 2 200\nT: db 113 5\ngoto 3\n",
         false},
        {"script \"EnBk\" S\nS: goto T\ndb 9 9\nT: jump_random 1 S\nend\ndw 0xffff\n", true},
    };
    for (const auto& [text, expansion] : sources) {
        const std::vector<uint8_t> image = Assemble(text, expansion);
        std::string listing, error;
        ASSERT_TRUE(tools::ListAiScript(image, expansion, listing, error)) << error;
        std::vector<uint8_t> again;
        ASSERT_TRUE(tools::AssembleAiScript(listing, expansion, again, error)) << error << "\n" << listing;
        EXPECT_EQ(again, image) << listing;
    }
}

TEST(AiScriptAssembler, TheInstallsImagesPassTheLoadCheckAndHoldTheAskedIds) {
    const std::vector<uint8_t> main = Assemble(tools::DatakitAiScriptText(false), false);
    const std::vector<uint8_t> expansion = Assemble(tools::DatakitAiScriptText(true), true);
    std::string error;
    EXPECT_TRUE(CheckAiScriptImage(main, kAiMainEntryBytes, "main", error)) << error;
    EXPECT_TRUE(CheckAiScriptImage(expansion, kAiExpansionEntryBytes, "expansion", error)) << error;
    auto holds = [](const std::vector<uint8_t>& image, uint32_t entryBytes, const char* id) {
        // The id is taken as a little-endian word: "EnBk" becomes 0x6B426E45.
        const uint32_t value = uint32_t(uint8_t(id[0])) | uint32_t(uint8_t(id[1])) << 8 |
                               uint32_t(uint8_t(id[2])) << 16 | uint32_t(uint8_t(id[3])) << 24;
        uint32_t offset = 0;
        // An entry can exist with offset 0, as script "EnBk" 0 makes one, and that does not count
        // as holding the script.
        return FindAiScriptEntry(image, entryBytes, value, offset) && offset != 0;
    };
    for (const char* id : {"EnBk", "EnTr", "ExTr", "DWHe", "PB3F", "+Vi0", "+Vi7", "-Vi0", "-Vi7", "Rscu",
                           "RMCu", "OMCu", "EMCu"})
        EXPECT_TRUE(holds(main, kAiMainEntryBytes, id)) << id;
    for (const char* id : {"RMCx", "OMCx", "EMCx"})
        EXPECT_TRUE(holds(expansion, kAiExpansionEntryBytes, id)) << id;
}

TEST(AiScriptAssembler, UnreadableTablesCannotBeListed) {
    std::string text, error;
    // Two bytes are fewer than the table offset itself needs.
    EXPECT_FALSE(tools::ListAiScript({1, 2}, false, text, error));
    // The table would start at 200 in an image of 5 bytes.
    EXPECT_FALSE(tools::ListAiScript({200, 0, 0, 0, 1}, false, text, error));
}

} // namespace
