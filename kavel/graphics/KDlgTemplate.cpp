// The dialog template reader. Strings in templates are UTF-16 and either
// empty (one 0 unit), a resource ordinal (0xFFFF and a number) or
// zero-terminated text; items start on 4-byte boundaries counted from the
// template's first byte.
#include "kavel/graphics/KDlgTemplate.h"
#include "kavel/core/KByteStream.h"
#include "kavel/core/KUnicode.h"

namespace {

constexpr size_t kTextBufferSize = 256; // 255 characters and the terminator

// A string or ordinal field. An ordinal gives an empty text.
bool ReadStringOrOrdinal(KByteReader& reader, std::string& text, uint16_t* ordinal) {
    // The first unit decides the form of the field. If an ordinal comes where the caller passed
    // null, its number is still read, so the reader stands at the next field.
    uint16_t first = 0;
    if (!reader.ReadU16(first))
        return false;
    text.clear();
    if (first == 0)
        return true;
    if (first == 0xFFFF) {
        uint16_t value = 0;
        if (!reader.ReadU16(value))
            return false;
        if (ordinal)
            *ordinal = value;
        return true;
    }
    std::vector<uint16_t> units{first};
    for (;;) {
        uint16_t unit = 0;
        if (!reader.ReadU16(unit))
            return false;
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    // The converter gets a zero-terminated copy. A text too long for the buffer is cut only after
    // all its units are read, so the fields behind it keep their place.
    units.push_back(0);
    char buffer[kTextBufferSize] = {};
    KUniConvertUtf16ToAnsi(buffer, units.data(), int32_t(sizeof(buffer)));
    buffer[kTextBufferSize - 1] = 0;
    text = buffer;
    return true;
}

bool ReadI16(KByteReader& reader, int16_t& out) {
    uint16_t value = 0;
    if (!reader.ReadU16(value))
        return false;
    // Coordinates are signed: 0xFFFF becomes -1.
    out = int16_t(value);
    return true;
}

bool ReadGeometry(KByteReader& reader, int16_t& x, int16_t& y, int16_t& cx, int16_t& cy) {
    return ReadI16(reader, x) && ReadI16(reader, y) && ReadI16(reader, cx) && ReadI16(reader, cy);
}

bool ReadItem(KByteReader& reader, bool extended, KDLGITEM& item) {
    // Rounds up to a multiple of 4: 61 becomes 64, and 64 stays 64.
    const size_t aligned = (reader.Position() + 3) & ~size_t(3);
    if (!reader.Seek(aligned))
        return false;
    uint32_t helpId = 0;
    // The two forms store the styles in opposite order. Results of these reads are ignored here,
    // as the Ok() test before the class name covers them together.
    if (extended) {
        reader.ReadU32(helpId);
        reader.ReadU32(item.exStyle);
        reader.ReadU32(item.style);
    } else {
        reader.ReadU32(item.style);
        reader.ReadU32(item.exStyle);
    }
    ReadGeometry(reader, item.x, item.y, item.cx, item.cy);
    if (extended) {
        reader.ReadU32(item.id);
    } else {
        uint16_t id = 0;
        reader.ReadU16(id);
        item.id = id;
    }
    if (!reader.Ok() || !ReadStringOrOrdinal(reader, item.className, &item.classOrdinal))
        return false;
    if (!ReadStringOrOrdinal(reader, item.text, nullptr))
        return false;
    if (!reader.ReadU16(item.creationSize))
        return false;
    // Only a pointer is kept, so the bytes it points to must outlive the item.
    item.creationData = reader.Current();
    return reader.Skip(item.creationSize);
}

} // namespace

// Reads header, optional font and items in stored order, since each field's place depends on the
// lengths before it. All goes into a local template, moved to the caller only after the last item
// succeeds.
bool KDlgReadTemplate(const void* data, size_t size, KDLGTEMPLATE& out) {
    if (!data)
        return false;
    KByteReader reader(data, size);
    KDLGTEMPLATE t;
    uint32_t first = 0;
    if (!reader.ReadU32(first))
        return false;
    t.extended = first == KDLG_TEMPLATEEX_SIGNATURE;
    uint16_t count = 0;
    if (t.extended) {
        uint32_t helpId = 0;
        reader.ReadU32(helpId);
        reader.ReadU32(t.exStyle);
        reader.ReadU32(t.style);
    } else {
        // The plain form has no signature, so the 32 bits already read are its style.
        t.style = first;
        reader.ReadU32(t.exStyle);
    }
    reader.ReadU16(count);
    ReadGeometry(reader, t.x, t.y, t.cx, t.cy);
    // Menu and class name are read only to get past them to the title.
    std::string menu, className;
    if (!reader.Ok() || !ReadStringOrOrdinal(reader, menu, nullptr) ||
        !ReadStringOrOrdinal(reader, className, nullptr) || !ReadStringOrOrdinal(reader, t.title, nullptr))
        return false;
    // The font fields exist only with this style bit; reading them without it would consume the
    // first item's bytes.
    if (t.style & KDLG_DS_SETFONT) {
        t.hasFont = true;
        reader.ReadU16(t.pointSize);
        if (t.extended) {
            uint8_t italic = 0, charset = 0;
            reader.ReadU16(t.weight);
            reader.ReadU8(italic);
            reader.ReadU8(charset);
            t.italic = (italic & 1) != 0;
        }
        if (!reader.Ok() || !ReadStringOrOrdinal(reader, t.face, nullptr))
            return false;
    }
    // Every item needs at least its fixed fields: a count beyond what the
    // size can hold is damage, refused before anything is reserved.
    const size_t smallestItem = t.extended ? 30 : 24;
    // The bound is loose by 3 bytes an item: ten plain items are refused below 210 remaining
    // bytes, and ReadItem still checks each one.
    if (size_t(count) * smallestItem > reader.Remaining() + 3 * size_t(count))
        return false;
    t.items.resize(count);
    for (KDLGITEM& item : t.items)
        if (!ReadItem(reader, t.extended, item))
            return false;
    out = std::move(t);
    return true;
}
