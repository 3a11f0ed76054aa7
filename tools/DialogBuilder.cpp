// The dialog resource writer and the parser of its text form.
#include "tools/DialogBuilder.h"

#include "kavel/core/KByteStream.h"
#include "tools/TextTokens.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <sstream>
#include <type_traits>

namespace tools {

namespace {

// The common part that opens each record: next-record offset 4, rectangle 8, picture size 4,
// picture 4, text offset 4, flags 4, reserved 2, delay 2, id 2, type 2, frame 2, user value 4 and
// 12 zero bytes, which makes 54.
constexpr uint32_t kHeaderSize = 54;
constexpr uint32_t kVideoSize = 30;
constexpr uint16_t kTypeDialog = 0, kTypeAnimated = 14;
// Indexed by control type, and each entry is the 54-byte header plus what WriteTypeFields adds for
// that type. For example, an edit field (type 8) adds 9 bytes and so takes 63. A field added to or
// dropped from the writer must change the entry here too, because record offsets are computed from
// this table and not from what was written.
constexpr std::array<uint32_t, 15> kRecordSizes = {78, 58, 58, 58, 58, 54, 86, 86,
                                                   63, 54, 54, 54, 86, 86, 79};

// The cast keeps the bit pattern, so -1 is stored as 0xFFFF.
void WriteI16(KByteWriter& w, int16_t v) {
    w.WriteU16(uint16_t(v));
}

void WriteRect(KByteWriter& w, const int16_t (&r)[4]) {
    for (int16_t v : r)
        WriteI16(w, v);
}

// Expects the writer to stand just behind the common header and must emit exactly the table size
// less 54 bytes. The zeros with a name beside them hold the place of run-time state, so dropping
// one would shift every later field of the record.
void WriteTypeFields(KByteWriter& w, const DialogControlSource& c, uint32_t childrenOffset,
                     uint32_t videosOffset) {
    switch (c.type) {
        case kTypeDialog:
            // A canvas size of 0 means the dialog's own size. The dialog's right and bottom hold
            // width - 1 and height - 1, so a right of 319 gives a canvas 320 wide.
            w.WriteU16(c.canvasWidth ? c.canvasWidth : uint16_t(c.right + 1));
            w.WriteU16(c.canvasHeight ? c.canvasHeight : uint16_t(c.bottom + 1));
            w.WriteU32(0); // canvas bits
            w.WriteU32(0); // focus
            w.WriteU32(childrenOffset);
            w.WriteU32(0); // hover
            w.WriteU32(0); // per-frame callback
            break;
        case 1:
        case 2:
        case 3:
        case 4:
            w.WriteU32(c.checked);
            break;
        case 6:
        case 7:
            w.WriteU32(0); // change callback
            WriteI16(w, c.value);
            WriteI16(w, c.minimum);
            WriteI16(w, c.maximum);
            WriteI16(w, c.step);
            w.WriteU32(0); // pressed part
            w.WriteU8(c.page);
            w.WriteU8(0); // repeat countdown
            w.WriteU8(c.thumbFrame);
            w.WriteU8(c.tickStep);
            w.WriteU16(0); // drag position
            w.Fill(0, 10);
            break;
        case 8:
            w.WriteU8(c.editFlags);
            w.WriteU8(0); // first visible
            w.WriteU8(c.marginX);
            w.WriteU8(c.marginY);
            w.WriteU16(0); // text width
            w.WriteU8(0);  // typing
            w.WriteU8(0);
            w.WriteU8(0); // caret
            break;
        case 12:
        case 13:
            w.Fill(0, 16);  // scroll bar and item arrays
            w.WriteU8(0);   // count
            w.WriteU8(254); // capacity
            w.WriteU8(255); // no selection
            w.WriteU8(c.rowHeight);
            w.WriteU8(c.visibleRows);
            w.WriteU8(0); // scroll maximum
            w.WriteU8(c.listFlags);
            w.WriteU8(0);   // first visible
            w.WriteU8(255); // hot row
            w.WriteU8(0);
            w.WriteU16(0); // closed top
            w.WriteU32(0); // item draw callback
            break;
        case kTypeAnimated:
            WriteRect(w, c.hotRect);
            WriteI16(w, c.glow);
            WriteI16(w, c.pan);
            w.WriteU32(videosOffset);
            WriteRect(w, c.textRect);
            w.WriteU8(c.textFormat);
            break;
        // Types 5, 9, 10 and 11 consist of the header alone, which is why their table entries are
        // 54.
        default:
            break;
    }
}

} // namespace

// A result of 0 means an unknown type. No real record is that small, so callers can use it as the
// validity test.
uint32_t DialogRecordSize(uint16_t type) {
    return type < kRecordSizes.size() ? kRecordSizes[type] : 0;
}

// Works in two stages: the loops up to the 4 GB check only assign offsets, then one loop seeks to
// those offsets and writes. The order in the output is all records, then all video entries, then
// the strings. The checks made before the buffer is sized leave `out` as it was.
bool WriteDialogResource(const DialogSource& source, std::vector<uint8_t>& out, std::string& error,
                         DialogLayout* layout) {
    const std::vector<DialogControlSource>& controls = source.controls;
    if (controls.empty() || controls[0].type != kTypeDialog) {
        error = "the first record must be a dialog";
        return false;
    }
    // Example: a dialog, a button with text "OK" and an animated item with one video get record
    // offsets 0, 78 and 136. The video entry follows at 215, the text at 245, and the next string
    // would start at 248.
    DialogLayout where;
    // Kept in 64 bits so that the sum cannot wrap before the size check. The offsets cut to 32
    // bits on the way are only used once that check has passed.
    uint64_t position = 0;
    for (const DialogControlSource& c : controls) {
        const uint32_t size = DialogRecordSize(c.type);
        if (!size) {
            error = "unknown control type " + std::to_string(c.type);
            return false;
        }
        // Only the upper bound needs a test, since a negative index means that nothing is
        // borrowed. An index may point forward to a later record.
        if (c.borrowFrom >= int32_t(controls.size())) {
            error = "a borrow index past the records";
            return false;
        }
        where.recordOffsets.push_back(uint32_t(position));
        position += size;
    }
    // Gives every control a list, even an empty one, so that videoOffsets can be indexed by the
    // same number as the controls.
    for (const DialogControlSource& c : controls) {
        where.videoOffsets.emplace_back();
        for (size_t k = 0; k < c.videos.size(); ++k) {
            where.videoOffsets.back().push_back(uint32_t(position));
            position += kVideoSize;
        }
    }
    // Runs parallel to the controls and their videos. It is needed only while writing and is not
    // part of the layout handed back.
    std::vector<std::vector<uint32_t>> videoNames(controls.size());
    for (size_t i = 0; i < controls.size(); ++i) {
        // Offset 0 can stand for "no string" because the dialog record always occupies it. The
        // extra byte per string is its terminator, so an empty text that is present still takes
        // one byte and gets a real offset.
        const DialogControlSource& c = controls[i];
        where.textOffsets.push_back(c.hasText ? uint32_t(position) : 0);
        if (c.hasText)
            position += c.text.size() + 1;
        for (const DialogVideoSource& v : c.videos) {
            videoNames[i].push_back(v.hasFile ? uint32_t(position) : 0);
            if (v.hasFile)
                position += v.fileName.size() + 1;
        }
    }
    if (position > 0xFFFFFFFFu) {
        error = "the resource is larger than 4 GB";
        return false;
    }
    // The zero fill matters: the string writes below copy only the characters, and the terminators
    // are the zeros already in place.
    out.assign(size_t(position), 0);
    KByteWriter w(out.data(), out.size());
    for (size_t i = 0; i < controls.size(); ++i) {
        const DialogControlSource& c = controls[i];
        w.Seek(where.recordOffsets[i]);
        // Records 1 and up form a chain through their first field, ended by 0. The dialog is not
        // part of that chain and reaches it through its children offset instead.
        const bool lastChild = i == 0 || i + 1 == controls.size();
        w.WriteU32(lastChild ? 0 : where.recordOffsets[i + 1]);
        WriteI16(w, c.left);
        WriteI16(w, c.top);
        WriteI16(w, c.right);
        WriteI16(w, c.bottom);
        w.WriteU16(c.pictureWidth);
        w.WriteU16(c.pictureHeight);
        // A borrowed picture: the negated offset of the lending record.
        w.WriteU32(c.borrowFrom >= 0 ? 0u - where.recordOffsets[size_t(c.borrowFrom)] : 0);
        w.WriteU32(where.textOffsets[i]);
        w.WriteU32(c.flags);
        w.WriteU16(0); // reserved
        w.WriteU16(c.showDelay);
        WriteI16(w, c.id);
        w.WriteU16(c.type);
        w.WriteU16(c.frameBase);
        w.WriteU32(c.userValue);
        w.Fill(0, 12); // handler, draw handler, parent
        // The chain starts at record 1, and a dialog without controls gets 0. The value is passed
        // for every record, but only the dialog case writes it.
        const uint32_t children = controls.size() > 1 ? where.recordOffsets[1] : 0;
        const uint32_t videos = c.videos.empty() ? 0 : where.videoOffsets[i][0];
        WriteTypeFields(w, c, children, videos);
        // The entries of one control are chained like the records, with 0 in the last one. The
        // control itself stores the offset of the first, so their order in the source is kept.
        for (size_t k = 0; k < c.videos.size(); ++k) {
            const DialogVideoSource& v = c.videos[k];
            w.Seek(where.videoOffsets[i][k]);
            w.WriteU32(k + 1 < c.videos.size() ? where.videoOffsets[i][k + 1] : 0);
            w.WriteU32(v.flags);
            w.WriteU16(v.blendLevel);
            w.WriteU32(videoNames[i][k]);
            w.WriteU32(0); // open video
            WriteI16(w, v.x);
            WriteI16(w, v.y);
            WriteI16(w, v.width);
            WriteI16(w, v.height);
            w.WriteU32(0); // frame buffer
        }
        if (c.hasText) {
            w.Seek(where.textOffsets[i]);
            w.WriteBytes(c.text.data(), c.text.size());
        }
        for (size_t k = 0; k < c.videos.size(); ++k) {
            if (!c.videos[k].hasFile)
                continue;
            w.Seek(videoNames[i][k]);
            w.WriteBytes(c.videos[k].fileName.data(), c.videos[k].fileName.size());
        }
    }
    // Checked once at the end for all the writes above. By then `out` has already been resized and
    // filled, so its content means nothing when this fails.
    if (!w.Ok()) {
        error = "the records do not fit their layout";
        return false;
    }
    // The layout is optional and is filled only on success. Moving is fine here because nothing
    // reads the offsets afterwards.
    if (layout)
        *layout = std::move(where);
    return true;
}

namespace {

struct Named {
    const char* name;
    uint32_t value;
};

// The values are the type numbers stored in the file and also the indexes into kRecordSizes, so a
// new kind needs an entry in both tables.
constexpr Named kKinds[] = {
    {"dialog", 0},  {"defbutton", 1}, {"button", 2},  {"option", 3}, {"check", 4},
    {"picture", 5}, {"hscroll", 6},   {"vscroll", 7}, {"edit", 8},   {"ltext", 9},
    {"ctext", 10},  {"rtext", 11},    {"list", 12},   {"combo", 13}, {"animated", 14},
};

// Names for the bits of the flags field. Two names share 0x10000000, so either spelling sets the
// same bit. Bits without a name can still be given as numbers, see ParseFlags.
constexpr Named kFlags[] = {
    {"redraw", 0x1},
    {"disabled", 0x2},
    {"free", 0x4},
    {"visible", 0x8},
    {"interactive", 0x10},
    {"borrowed", 0x20},
    {"escape", 0x40},
    {"hover", 0x80},
    {"keyhotkey", 0x100},
    {"charhotkey", 0x200},
    {"small", 0x400},
    {"large", 0x800},
    {"focusmark", 0x1000},
    {"nobackground", 0x2000},
    {"huge", 0x4000},
    {"nospacing", 0x10000},
    {"nofocusoutline", 0x20000},
    {"keyblend", 0x40000},
    {"enter", 0x80000},
    {"drawnlast", 0x100000},
    {"keyblendalt", 0x2000000},
    {"intobase", 0x8000000},
    {"intotarget", 0x10000000},
    {"boxright", 0x10000000},
    {"skin", 0x20000000},
    {"pressed", 0x40000000},
    {"modal", 0x80000000},
};

// An exact, case-sensitive match. On a miss `value` keeps what it held.
bool Lookup(const Named* table, size_t count, const std::string& name, uint32_t& value) {
    for (size_t i = 0; i < count; ++i) {
        if (name == table[i].name) {
            value = table[i].value;
            return true;
        }
    }
    return false;
}

// A number in C form (decimal, 0x hexadecimal, a leading minus).
bool ParseInteger(const std::string& word, int64_t low, int64_t high, int64_t& out) {
    // strtoll would turn an empty word into 0 without reporting an error, so it has to be refused
    // first.
    if (word.empty())
        return false;
    // strtoll sets errno on overflow but never clears it, so a stale value would make a good
    // number fail.
    errno = 0;
    char* end = nullptr;
    // Base 0 picks the radix from the prefix, which also means that a leading 0 reads as octal:
    // 010 is 8.
    const long long v = std::strtoll(word.c_str(), &end, 0);
    // A nonzero *end means that characters were left over, as in "12px".
    if (errno || *end || v < low || v > high)
        return false;
    out = v;
    return true;
}

// The range comes from the type of the field. A uint8_t takes -128 to 255 and stores -1 as 255,
// while an int16_t takes -32768 to 32767 and so refuses 0xFFFF. `out` changes only on success.
template <typename T>
bool ParseField(const std::string& word, T& out) {
    int64_t v = 0;
    // Unsigned fields also take their signed spelling (0xFFFF or -1).
    const int64_t low = std::is_signed_v<T> ? int64_t(std::numeric_limits<T>::min())
                                            : -int64_t(std::numeric_limits<T>::max() / 2) - 1;
    const int64_t high =
        std::is_signed_v<T> ? int64_t(std::numeric_limits<T>::max()) : int64_t(std::numeric_limits<T>::max());
    if (!ParseInteger(word, low, high, v))
        return false;
    out = T(v);
    return true;
}

// "A,B,..." into `count` 16-bit numbers.
bool ParseList(const std::string& word, int16_t* out, size_t count) {
    std::istringstream parts(word);
    std::string part;
    size_t n = 0;
    while (std::getline(parts, part, ',')) {
        // Fails on a surplus part before writing past the array. Numbers already stored stay there
        // on failure, so callers must not use the array then.
        if (n == count || !ParseField(part, out[n]))
            return false;
        ++n;
    }
    return n == count;
}

// Joins names and numbers with a bitwise or: "visible|interactive|0x400" gives 0x8 + 0x10 + 0x400
// = 0x418. The result starts from 0, so a second flags key on a line replaces the first, and an
// empty value clears all flags.
bool ParseFlags(const std::string& word, uint32_t& out) {
    std::istringstream parts(word);
    std::string part;
    out = 0;
    while (std::getline(parts, part, '|')) {
        uint32_t bit = 0;
        if (!Lookup(kFlags, std::size(kFlags), part, bit) && !ParseField(part, bit))
            return false;
        out |= bit;
    }
    return true;
}

// Returns false both for an unknown key and for a value that does not parse, and the caller
// reports the two alike. A "pos" or "size" with a bad list simply falls through to the end.
bool ApplyVideoKey(const std::string& key, const std::string& value, DialogVideoSource& v) {
    int16_t pair[2] = {};
    if (key == "flags")
        return ParseField(value, v.flags);
    if (key == "blend")
        return ParseField(value, v.blendLevel);
    if (key == "file") {
        // Kept apart from the name so that an empty file name still counts as given.
        v.hasFile = true;
        v.fileName = value;
        return true;
    }
    if (key == "pos" && ParseList(value, pair, 2)) {
        v.x = pair[0];
        v.y = pair[1];
        return true;
    }
    if (key == "size" && ParseList(value, pair, 2)) {
        v.width = pair[0];
        v.height = pair[1];
        return true;
    }
    return false;
}

// Stores one key and value into the control. Apart from pos and size, keys are not checked against
// the type: "rows" on a button is accepted, but WriteTypeFields never writes it. c.type must be
// set before the first call, since pos and size depend on it.
bool ApplyKey(const std::string& key, const std::string& value, DialogControlSource& c) {
    int16_t pair[2] = {};
    if (key == "id")
        return ParseField(value, c.id);
    if (key == "rect") {
        int16_t r[4] = {};
        if (!ParseList(value, r, 4))
            return false;
        c.left = r[0], c.top = r[1], c.right = r[2], c.bottom = r[3];
        return true;
    }
    // Moves only the corner. A dialog's right and bottom are an extent and not a position, so they
    // must not shift with it.
    if (key == "pos" && ParseList(value, pair, 2) && c.type == kTypeDialog) {
        c.left = pair[0], c.top = pair[1];
        return true;
    }
    // Any other control keeps its size and moves as a whole: 10,10,59,29 with pos 20,5 becomes
    // 20,5,69,24. This lets pos and size appear in either order with the same result.
    if (key == "pos" && ParseList(value, pair, 2)) {
        const int16_t width = int16_t(c.right - c.left), height = int16_t(c.bottom - c.top);
        c.left = pair[0], c.top = pair[1];
        c.right = int16_t(c.left + width), c.bottom = int16_t(c.top + height);
        return true;
    }
    // Right and bottom are inclusive, hence the - 1: a button at 20,5 with size 50,20 ends at
    // 69,24.
    if (key == "size" && ParseList(value, pair, 2)) {
        // The dialog's file record holds width - 1 and height - 1.
        c.right = int16_t((c.type == kTypeDialog ? 0 : c.left) + pair[0] - 1);
        c.bottom = int16_t((c.type == kTypeDialog ? 0 : c.top) + pair[1] - 1);
        return true;
    }
    if (key == "text") {
        c.hasText = true;
        c.text = value;
        return true;
    }
    if (key == "flags")
        return ParseFlags(value, c.flags);
    if (key == "frame")
        return ParseField(value, c.frameBase);
    if (key == "delay")
        return ParseField(value, c.showDelay);
    if (key == "user")
        return ParseField(value, c.userValue);
    // The pair is parsed as signed 16-bit numbers, so a width or height above 32767 is refused
    // although the field is unsigned. The same holds for canvas.
    if (key == "picture" && ParseList(value, pair, 2)) {
        c.pictureWidth = uint16_t(pair[0]), c.pictureHeight = uint16_t(pair[1]);
        return true;
    }
    if (key == "borrow")
        return ParseField(value, c.borrowFrom);
    if (key == "canvas" && ParseList(value, pair, 2)) {
        c.canvasWidth = uint16_t(pair[0]), c.canvasHeight = uint16_t(pair[1]);
        return true;
    }
    if (key == "margin" && ParseList(value, pair, 2)) {
        c.marginX = uint8_t(pair[0]), c.marginY = uint8_t(pair[1]);
        return true;
    }
    if (key == "hot")
        return ParseList(value, c.hotRect, 4);
    if (key == "textrect")
        return ParseList(value, c.textRect, 4);
    // Binds a key to a field of the current control. Each row sets exactly one pointer, and that
    // choice selects the ParseField type and with it the accepted range.
    struct Small {
        const char* key;
        uint8_t* u8;
        int16_t* i16;
        uint32_t* u32;
    };
    // Built anew on each call because it holds addresses inside `c`.
    const Small kSmall[] = {
        {"checked", nullptr, nullptr, &c.checked},     {"value", nullptr, &c.value, nullptr},
        {"min", nullptr, &c.minimum, nullptr},         {"max", nullptr, &c.maximum, nullptr},
        {"step", nullptr, &c.step, nullptr},           {"page", &c.page, nullptr, nullptr},
        {"thumb", &c.thumbFrame, nullptr, nullptr},    {"tick", &c.tickStep, nullptr, nullptr},
        {"editflags", &c.editFlags, nullptr, nullptr}, {"rowheight", &c.rowHeight, nullptr, nullptr},
        {"rows", &c.visibleRows, nullptr, nullptr},    {"listflags", &c.listFlags, nullptr, nullptr},
        {"glow", nullptr, &c.glow, nullptr},           {"pan", nullptr, &c.pan, nullptr},
        {"format", &c.textFormat, nullptr, nullptr},
    };
    for (const Small& s : kSmall) {
        if (key != s.key)
            continue;
        if (s.u8)
            return ParseField(value, *s.u8);
        if (s.i16)
            return ParseField(value, *s.i16);
        // Reached only when the other two pointers are null, so a row without them must set u32.
        return ParseField(value, *s.u32);
    }
    return false;
}

} // namespace

// Reads one record per line: a kind, then pairs of key and value. It stops at the first error, and
// `out` then holds the records read so far, so it is only usable when the result is true.
bool ParseDialogText(const std::string& text, DialogSource& out, std::string& error) {
    out = {};
    std::istringstream lines(text);
    std::string line;
    // The count goes up in the loop header, so lines skipped with continue are counted too and the
    // number in a message matches the text.
    for (uint32_t number = 1; std::getline(lines, line); ++number) {
        const auto fail = [&](const std::string& what) {
            error = "line " + std::to_string(number) + ": " + what;
            return false;
        };
        std::vector<std::string> words;
        std::vector<bool> quoted;
        if (!TokenizeLine(line, words, quoted))
            return fail("a quote is not closed");
        if (words.empty())
            continue;
        // One word for the kind plus pairs always makes an odd count. This check is also what
        // keeps words[i + 1] in range in the loops below.
        if (words.size() % 2 == 0)
            return fail("a key without a value");
        // A video line creates no record of its own but is added to the latest control. Only the
        // animated type has a field that points to its videos, hence the type test.
        if (words[0] == "video") {
            if (out.controls.empty() || out.controls.back().type != kTypeAnimated)
                return fail("a video entry that follows no animated item");
            DialogVideoSource v;
            for (size_t i = 1; i < words.size(); i += 2) {
                if (!ApplyVideoKey(words[i], words[i + 1], v))
                    return fail("bad video key or value: " + words[i] + " " + words[i + 1]);
            }
            out.controls.back().videos.push_back(v);
            continue;
        }
        uint32_t kind = 0;
        if (!Lookup(kKinds, std::size(kKinds), words[0], kind))
            return fail("unknown record kind " + words[0]);
        // Both sides must agree: the list is empty exactly when the dialog is due. This one test
        // catches a control before the dialog as well as a second dialog, and the kind tells which
        // message fits.
        if (out.controls.empty() != (kind == kTypeDialog))
            return fail(kind == kTypeDialog ? "a second dialog" : "the first record must be the dialog");
        DialogControlSource c;
        // Must come before the keys are applied, because ApplyKey treats pos and size differently
        // for a dialog.
        c.type = uint16_t(kind);
        for (size_t i = 1; i < words.size(); i += 2) {
            if (!ApplyKey(words[i], words[i + 1], c))
                return fail("bad key or value: " + words[i] + " " + words[i + 1]);
        }
        out.controls.push_back(c);
    }
    // Reached when the text is empty or has only lines without words.
    if (out.controls.empty()) {
        error = "no dialog";
        return false;
    }
    return true;
}

// The writer runs only if parsing succeeded, so a syntax error leaves `out` untouched. Either step
// fills `error`, but only messages from the parser's line checks carry a line number.
bool BuildDialogResource(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
    DialogSource source;
    return ParseDialogText(text, source, error) && WriteDialogResource(source, out, error);
}

} // namespace tools
