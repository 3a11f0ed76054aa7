#include "tools/ResourceBuilder.h"

#include <gtest/gtest.h>

namespace {

TEST(ResourceBuilder, WritesTheDocumentedLayout) {
    const ResourceBuildResult r = BuildResourceFile("string 3 \"409\"\n"
                                                    "accelerators 7\n  Ctrl+S 40054 # save\nend\n");
    ASSERT_TRUE(r.ok) << r.error;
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
    const std::string tail(r.bytes.begin() + 20, r.bytes.end());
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
