/*
 * Builds resource files from text descriptions and checks the bytes, the error messages, and the
 * way back through the resource parser. Plain strings, key tables and dialogs are compared byte
 * for byte. Named dialogs and pictures are looked up again in the parsed set, and a file with a
 * damaged entry must be refused as a whole.
 */
#include "tools/ResourceBuilder.h"

#include "shell/resources.h"
#include "tools/DialogBuilder.h"

#include <gtest/gtest.h>

namespace {

TEST(ResourceBuilder, WritesTheDocumentedLayout) {
    const ResourceBuildResult r = BuildResourceFile("string 3 \"409\"\n"
                                                    "accelerators 7\n  Ctrl+S 40054 # save\nend\n");
    ASSERT_TRUE(r.ok) << r.error;
    // Offsets follow from the sizes: 8 header bytes and two 12-byte entries put the first data at
    // 8 + 24 = 32, and the 3-byte string puts the next at 35. Numbers are little-endian, so 40054
    // = 0x9C76 is stored as 0x76, 0x9C.
    const std::vector<uint8_t> expected = {
        'K', 'R', 'E',  'S', 1,   0, 2,    0,                // magic, version, two entries
        1,   0,   3,    0,   32,  0, 0,    0,    3, 0, 0, 0, // string 3 at 32, 3 bytes
        3,   0,   7,    0,   35,  0, 0,    0,    8, 0, 0, 0, // table 7 at 35, 8 bytes
        '4', '0', '9',                                       // the string
        1,   0,   0x09, 0,   'S', 0, 0x76, 0x9C,             // one key: virtual|ctrl, 'S', 40054
    };
    EXPECT_EQ(r.bytes, expected);
}

TEST(ResourceBuilder, DialogTextLinesAreJoinedAndEscapesRead) {
    const ResourceBuildResult r = BuildResourceFile("dialog 1\n caption \"C\"\n icon question\n"
                                                    " text \"a \\\"b\\\"\"\n text \"c\"\n ok \"OK\"\n"
                                                    " cancel \"No\"\nend\n");
    ASSERT_TRUE(r.ok) << r.error;
    // With a single entry the data begins at 8 + 12 = 20.
    const std::string tail(r.bytes.begin() + 20, r.bytes.end());
    // The length 24 is given because the text holds zero bytes, where a plain literal would stop.
    // The literal is split before "C" because \x00C would be read as one hex escape. Each text
    // follows its 16-bit length: the two text lines joined by a newline make 7 bytes.
    EXPECT_EQ(tail, std::string("\x01\x00\x01\x00\x01\x00"
                                "C\x07\x00"
                                "a \"b\"\nc\x02\x00OK\x02\x00No",
                                24));
}

TEST(ResourceBuilder, MistakesNameTheirLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    // The messages are compared whole. A repeated id is reported at the line that opens the block,
    // before its missing end is noticed, while a dialog without an ok button is known only at its
    // end line.
    constexpr Case kCases[] = {
        {"dialog 1\n caption \"x\"\n", "line 2: missing end"},
        {"dialog 1\n ok \"OK\"\nend\ndialog 1\n", "line 4: id 1 given twice"},
        {"accelerators 2\n Hyper+Q 1\nend\n", "line 2: bad key 'Hyper+Q'"},
        {"accelerators 2\n F1 70000\nend\n", "line 2: bad command '70000'"},
        {"string 3 \"open\n", "line 1: unterminated text"},
        {"dialog 5\n caption \"x\"\nend\n", "line 3: dialog without an ok button"},
        {"sound 4\n", "line 1: unknown line 'sound'"},
    };
    for (const Case& c : kCases) {
        const ResourceBuildResult r = BuildResourceFile(c.text);
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_EQ(r.error, c.error) << c.text;
    }
}

} // namespace

namespace {

// A named dialog resource and a named picture come back by kind and name
// (case ignored), the dialog's bytes those of the dialog builder.
TEST(ResourceBuilder, NamedDialogsAndPanelsAreFoundByKindAndName) {
    const ResourceBuildResult r =
        BuildResourceFile("named 7004 \"OK_BIN\" dialog\n"
                          "  dialog pos 0,0 size 100,50 flags visible\n"
                          "  button id 1 rect 10,10,89,37 text \"OK\" flags visible\n"
                          "end\n"
                          "named 7005 \"OK_PCX\" panel 100 50\n");
    ASSERT_TRUE(r.ok) << r.error;
    const std::optional<ResourceSet> set = ParseResourceFile(r.bytes.data(), r.bytes.size());
    ASSERT_TRUE(set.has_value());
    const NamedResource* dialog = set->FindNamed(kResourceKindDialog, "ok_bin");
    ASSERT_NE(dialog, nullptr);
    // The expected bytes come from giving the dialog builder the block's two inner lines directly,
    // so the test follows the builder if its format changes.
    std::vector<uint8_t> expected;
    std::string why;
    ASSERT_TRUE(tools::BuildDialogResource("dialog pos 0,0 size 100,50 flags visible\n"
                                           "button id 1 rect 10,10,89,37 text \"OK\" flags visible\n",
                                           expected, why))
        << why;
    EXPECT_EQ(dialog->bytes, expected);
    EXPECT_EQ(set->FindNamed(kResourceKindPicture, "OK_BIN"), nullptr) << "kinds are kept apart";
    const NamedResource* picture = set->FindNamed(kResourceKindPicture, "OK_PCX");
    ASSERT_NE(picture, nullptr);
    // A PCX header takes 128 bytes, so a longer resource has image data after it.
    ASSERT_GT(picture->bytes.size(), 128u);
    EXPECT_EQ(picture->bytes[0], 0x0A) << "a PCX file";
}

TEST(ResourceBuilder, NamedResourceMistakesNameTheirLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case kCases[] = {
        {"named 7004 \"A\" dialog\n  button id 1\n", "line 2: missing end"},
        {"named 7004 \"A\" dialog\n  bogus id 1\nend\n", "line 3: dialog:"},
        {"named 7005 \"A\" panel 0 10\n", "line 1: expected 'dialog'"},
        {"named 7005 \"A\" panel 10 10\nnamed 7005 \"A\" panel 10 10\n", "line 2: 'A' given twice"},
    };
    for (const Case& c : kCases) {
        const ResourceBuildResult r = BuildResourceFile(c.text);
        EXPECT_FALSE(r.ok) << c.text;
        // rfind with position 0 matches only at the start, so a message may go on after the
        // expected words.
        EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << r.error;
    }
}

// A named entry whose name runs past its block makes the file unusable.
TEST(ResourceFile, ANamedEntryCutShortIsRefused) {
    const ResourceBuildResult r = BuildResourceFile("named 7005 \"LONGNAME\" panel 10 10\n");
    ASSERT_TRUE(r.ok) << r.error;
    std::vector<uint8_t> bytes = r.bytes;
    // The entry's size: just the kind and part of the name.
    bytes[16] = 5;
    // The size is a little-endian 32-bit number 8 bytes into the first entry, at 8 + 8 = 16, so
    // bytes 17 to 19 are cleared to make it exactly 5.
    bytes[17] = bytes[18] = bytes[19] = 0;
    EXPECT_FALSE(ParseResourceFile(bytes.data(), bytes.size()).has_value());
}

} // namespace
