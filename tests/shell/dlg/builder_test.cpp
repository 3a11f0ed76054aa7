// The dialog builder: the bytes it lays out, and the errors of its text form.
#include "tools/DialogBuilder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}

TEST(DialogBuilder, LaysOutRecordsThenVideosThenTexts) {
    std::vector<uint8_t> b;
    std::string error;
    ASSERT_TRUE(tools::BuildDialogResource(R"(dialog pos 3,4 size 10,20 flags visible
button id -2 rect 1,2,3,4 text "Hi" flags 0x11 frame 5 checked 1
animated id 7 rect 0,0,9,9 textrect 1,1,5,5
video flags 3 file "v"
picture id 8 borrow 1
)",
                                           b, error))
        << error;
    // dialog 78 + button 58 + animated 79 + picture 54, one video entry of 30, "Hi" and "v".
    ASSERT_EQ(b.size(), 78u + 58 + 79 + 54 + 30 + 3 + 2);
    EXPECT_EQ(U32(b, 0), 0u);             // the dialog's next
    EXPECT_EQ(U16(b, 4), 3);              // left
    EXPECT_EQ(U16(b, 8), 9);              // width - 1
    EXPECT_EQ(U16(b, 10), 19);            // height - 1
    EXPECT_EQ(U32(b, 24), 8u);            // flags
    EXPECT_EQ(U16(b, 34), 0);             // type
    EXPECT_EQ(U16(b, 54), 10);            // canvas width
    EXPECT_EQ(U16(b, 56), 20);            // canvas height
    EXPECT_EQ(U32(b, 66), 78u);           // children
    EXPECT_EQ(U32(b, 78), 136u);          // the button's next: the animated item
    EXPECT_EQ(U32(b, 98), 299u);          // its text after the records and the video entry
    EXPECT_EQ(U16(b, 110), 0xFFFE);       // id -2
    EXPECT_EQ(U16(b, 112), 2);            // type
    EXPECT_EQ(U16(b, 114), 5);            // frame base
    EXPECT_EQ(U32(b, 132), 1u);           // checked
    EXPECT_EQ(U32(b, 136 + 66), 269u);    // the animated item's first video
    EXPECT_EQ(U16(b, 136 + 70), 1);       // text rectangle, relative to the item
    EXPECT_EQ(U32(b, 215), 0u);           // the last child's next
    EXPECT_EQ(U32(b, 215 + 16), 0u - 78); // borrows the picture of record 1, at 78
    EXPECT_EQ(U32(b, 269), 0u);           // the last video's next
    EXPECT_EQ(U32(b, 273), 3u);           // video flags
    EXPECT_EQ(U32(b, 279), 302u);         // its file name
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[299])), "Hi");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[302])), "v");
}

TEST(DialogBuilder, TextErrorsNameTheLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case kCases[] = {
        {"button id 1", "line 1: the first record must be the dialog"},
        {"dialog\ndialog", "line 2: a second dialog"},
        {"dialog\nknob id 1", "line 2: unknown record kind knob"},
        {"dialog\nbutton id", "line 2: a key without a value"},
        {"dialog\nbutton id x", "line 2: bad key or value: id x"},
        {"dialog\nbutton rect 1,2,3", "line 2: bad key or value: rect 1,2,3"},
        {"dialog\nbutton flags visible|shiny", "line 2: bad key or value: flags visible|shiny"},
        {"dialog\nbutton\nvideo blend 1", "line 3: a video entry that follows no animated item"},
        {"dialog\nbutton text \"open", "line 2: a quote is not closed"},
        {"# nothing\n", "no dialog"},
    };
    for (const Case& c : kCases) {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_FALSE(tools::BuildDialogResource(c.text, bytes, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    tools::DialogSource source;
    source.controls.resize(2);
    source.controls[1].borrowFrom = 5;
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(tools::WriteDialogResource(source, bytes, error));
    EXPECT_EQ(error, "a borrow index past the records");
}

} // namespace
