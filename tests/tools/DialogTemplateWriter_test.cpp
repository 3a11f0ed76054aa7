#include "tools/ResourceBuilder.h"

#include <gtest/gtest.h>

namespace {

TEST(DialogTemplates, RescompWritesThePlainForm) {
    const ResourceBuildResult r = BuildResourceFile("template 5\n style 0x80000000\n position 1 2 3 4\n"
                                                    " button 1 \"A\" 5 6 7 8\nend\n");
    ASSERT_TRUE(r.ok) << r.error;
    const std::vector<uint8_t> expected = {
        0,    0,    0,    0x80, 0, 0, 0, 0, // style, extended style
        1,    0,                            // one item
        1,    0,    2,    0,    3, 0, 4, 0, // position and size
        0,    0,    0,    0,    0, 0,       // no menu, the standard class, no title
        0,    0,    1,    0x50, 0, 0, 0, 0, // the item: child, visible, tab stop, push button
        5,    0,    6,    0,    7, 0, 8, 0, //
        1,    0,                            // id
        0xFF, 0xFF, 0x80, 0,                // the button class
        'A',  0,    0,    0,                // its text
        0,    0,                            // no creation data
    };
    const std::vector<uint8_t> data(r.bytes.begin() + 20, r.bytes.end());
    EXPECT_EQ(data, expected);
    EXPECT_EQ(r.bytes[8], 4); // entry type: a dialog template
}

TEST(DialogTemplates, RescompRefusesBadTemplateLines) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case kCases[] = {
        {"template 1\n slider 1 \"\" 0 0 1 1\nend\n", "line 2: unknown control 'slider'"},
        {"template 1\n button 1 \"\" 0 0 1\nend\n", "line 2: expected a control: KIND ID \"text\" X Y CX CY"},
        {"template 1\n position 1 2 3 99999\nend\n", "line 2: bad number '99999'"},
        {"template 1\n button 70000 \"\" 0 0 1 1\nend\n", "line 2: bad number '70000'"},
        {"template 1\n caption \"x\"\n", "line 2: missing end"},
    };
    for (const Case& c : kCases) {
        const ResourceBuildResult r = BuildResourceFile(c.text);
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_EQ(r.error, c.error) << c.text;
    }
}

} // namespace
