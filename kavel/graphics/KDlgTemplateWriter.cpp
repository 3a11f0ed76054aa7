// The dialog template writer: field by field, little-endian, items on
// 4-byte boundaries from the template's first byte.
#include "kavel/graphics/KDlgTemplateWriter.h"

namespace {

// Serialises a dialog description into one growing byte buffer: header, optional font block, then
// the controls in list order. The Out class appends values low byte first, and nothing already
// written is patched later, so the call order in KDlgWriteTemplate is the binary layout.
// KDlgAddControl only fills the description and must run before the write.
constexpr uint32_t kSetFont = 0x40;

class Out {
  public:
    void U8(uint8_t v) { bytes.push_back(v); }
    void U16(uint16_t v) {
        U8(uint8_t(v));
        U8(uint8_t(v >> 8));
    }
    void U32(uint32_t v) {
        U16(uint16_t(v));
        U16(uint16_t(v >> 16));
    }
    void Text(const std::string& text) {
        // The cast keeps a negative char from being sign-extended: byte 0xE9 becomes 0x00E9, not
        // 0xFFE9.
        for (const char c : text)
            U16(static_cast<unsigned char>(c));
        U16(0);
    }
    void Ordinal(uint16_t value) {
        // 0xFFFF marks an ordinal; Text cannot begin with it, because its units stay at or below
        // 0x00FF.
        U16(0xFFFF);
        U16(value);
    }
    void Align() {
        while (bytes.size() % 4)
            U8(0);
    }
    std::vector<uint8_t> bytes;
};

void Geometry(Out& out, int16_t x, int16_t y, int16_t cx, int16_t cy) {
    out.U16(uint16_t(x));
    out.U16(uint16_t(y));
    out.U16(uint16_t(cx));
    out.U16(uint16_t(cy));
}

} // namespace

std::vector<uint8_t> KDlgWriteTemplate(const KDlgTemplateText& dialog) {
    Out out;
    // The style bit must agree with the font block below, since a reader uses it to decide whether
    // one follows the caption.
    const uint32_t style = dialog.face.empty() ? dialog.style & ~kSetFont : dialog.style | kSetFont;
    if (dialog.extended) {
        out.U16(1);
        out.U16(0xFFFF);
        out.U32(0); // help id
        out.U32(dialog.exStyle);
        out.U32(style);
    } else {
        out.U32(style);
        out.U32(dialog.exStyle);
    }
    out.U16(uint16_t(dialog.controls.size()));
    Geometry(out, dialog.x, dialog.y, dialog.cx, dialog.cy);
    out.U16(0); // no menu
    out.U16(0); // the standard dialog class
    out.Text(dialog.caption);
    if (!dialog.face.empty()) {
        out.U16(dialog.pointSize);
        if (dialog.extended) {
            out.U16(dialog.weight);
            out.U8(dialog.italic ? 1 : 0);
            out.U8(1); // default character set
        }
        out.Text(dialog.face);
    }
    for (const KDlgTemplateControl& c : dialog.controls) {
        // Padding goes before a control, so none trails the last one. A plain header with caption
        // "A" and no font takes 26 bytes, so two zeros follow.
        out.Align();
        if (dialog.extended) {
            out.U32(0); // help id
            out.U32(c.exStyle);
            out.U32(c.style);
        } else {
            out.U32(c.style);
            out.U32(c.exStyle);
        }
        Geometry(out, c.x, c.y, c.cx, c.cy);
        if (dialog.extended)
            out.U32(c.id);
        else
            out.U16(uint16_t(c.id));
        if (c.classOrdinal)
            out.Ordinal(c.classOrdinal);
        else
            out.Text(c.className);
        out.Text(c.text);
        out.U16(uint16_t(c.creationData.size()));
        out.bytes.insert(out.bytes.end(), c.creationData.begin(), c.creationData.end());
    }
    return out.bytes;
}

void KDlgAddControl(KDlgTemplateText& dialog, uint16_t classOrdinal, uint32_t id, const std::string& text,
                    int16_t x, int16_t y, int16_t cx, int16_t cy, uint32_t style) {
    KDlgTemplateControl c;
    c.classOrdinal = classOrdinal;
    c.id = id;
    c.text = text;
    c.x = x;
    c.y = y;
    c.cx = cx;
    c.cy = cy;
    c.style = style;
    dialog.controls.push_back(c);
}
