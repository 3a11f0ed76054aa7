// Writes binary dialog resources (".bin") from a description of the dialog
// and its controls, given as records or as text. Independent of the game's
// reader: it lays out the records itself.
//
// The file: the dialog record at offset 0, the children after it in order,
// then the video entries, then the texts; every link an offset from the
// beginning of the file. Record sizes by type: dialog 78, buttons and boxes
// 58, picture and static texts 54, scroll bars 86, edit field 63, list and
// combo boxes 86, animated item 79; a video entry 30.
//
// Text form, one record per line ('#' starts a comment):
//   KIND key value key value ...
// KIND: dialog, defbutton, button, option, check, picture, hscroll, vscroll,
// edit, ltext, ctext, rtext, list, combo, animated, or video (a video entry
// of the animated item before it). The first record is the dialog.
// Keys: id N, rect L,T,R,B (inclusive; the dialog: pos X,Y and size W,H),
// text "..", flags A|B|0x.. (names: redraw disabled free visible interactive
// borrowed escape hover keyhotkey charhotkey small large focusmark
// nobackground huge nospacing nofocusoutline keyblend enter drawnlast
// keyblendalt intobase intotarget boxright skin pressed modal), frame N,
// delay N, user N, picture W,H, borrow N (the index of the record whose
// picture it borrows, the dialog being 0), canvas W,H, checked N, value N,
// min N, max N, step N, page N, thumb N, tick N, editflags N, margin X,Y,
// rowheight N, rows N, listflags N, hot L,T,R,B, textrect L,T,R,B, glow N,
// pan N, format N. Video entries: flags N, blend N, file "..", pos X,Y,
// size W,H.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct DialogVideoSource {
    uint32_t flags = 0;
    uint16_t blendLevel = 0;
    bool hasFile = false;
    std::string fileName;
    int16_t x = 0, y = 0, width = 0, height = 0;
};

struct DialogControlSource {
    uint16_t type = 0;
    int16_t left = 0, top = 0, right = 0, bottom = 0; // the dialog: width - 1 and height - 1
    uint16_t pictureWidth = 0, pictureHeight = 0;
    int32_t borrowFrom = -1; // index of the lending record, or -1
    bool hasText = false;
    std::string text;
    uint32_t flags = 0;
    uint16_t showDelay = 0;
    int16_t id = 0;
    uint16_t frameBase = 0;
    uint32_t userValue = 0;
    // Dialog.
    uint16_t canvasWidth = 0, canvasHeight = 0; // 0: the dialog's size
    // Buttons, option buttons, check boxes.
    uint32_t checked = 0;
    // Scroll bars.
    int16_t value = 0, minimum = 0, maximum = 0, step = 0;
    uint8_t page = 0, thumbFrame = 0, tickStep = 0;
    // Edit fields.
    uint8_t editFlags = 0, marginX = 0, marginY = 0;
    // List and combo boxes.
    uint8_t rowHeight = 0, visibleRows = 0, listFlags = 0;
    // Animated items.
    int16_t hotRect[4] = {};
    int16_t glow = 0, pan = 0;
    int16_t textRect[4] = {};
    uint8_t textFormat = 0;
    std::vector<DialogVideoSource> videos;
};

// controls[0] is the dialog; the rest are its children in chain order.
struct DialogSource {
    std::vector<DialogControlSource> controls;
};

// Where the writer put things, for tests that damage a file on purpose.
struct DialogLayout {
    std::vector<uint32_t> recordOffsets;             // by control
    std::vector<uint32_t> textOffsets;               // by control, 0 without a text
    std::vector<std::vector<uint32_t>> videoOffsets; // by control
};

// The bytes a record of the type occupies; 0 for an unknown type.
uint32_t DialogRecordSize(uint16_t type);

// Writes the resource; false with a message for an empty source, a first
// record that is not a dialog, an unknown type, a bad borrow index or a file
// past 4 GB.
bool WriteDialogResource(const DialogSource& source, std::vector<uint8_t>& out, std::string& error,
                         DialogLayout* layout = nullptr);
// Reads the text form; false with "line N: what is wrong".
bool ParseDialogText(const std::string& text, DialogSource& out, std::string& error);
// Both steps.
bool BuildDialogResource(const std::string& text, std::vector<uint8_t>& out, std::string& error);

} // namespace tools
