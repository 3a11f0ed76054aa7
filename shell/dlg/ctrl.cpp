// Dialog resources into control trees, the type tables, and the lookups and
// walks over a dialog's controls.
#include "shell/dlg/ctrl.h"

#include "kavel/core/KByteStream.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KMem.h"
#include "shell/dlg/button.h"
#include "shell/dlg/combo.h"
#include "shell/dlg/ctrldraw.h"
#include "shell/dlg/dlgevent.h"
#include "shell/dlg/edit.h"
#include "shell/dlg/flc.h"
#include "shell/dlg/lbox.h"
#include "shell/dlg/scrlbar.h"
#include "shell/gds/font.h"

#include "host/HostAssert.h"
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Turns a binary dialog resource into a linked dialog and its controls, and offers the searches
// and walks that run over the result. DlgInitControls first lets ResourceParser check the resource
// by its file offsets, then BuildBlock lays records, video entries and texts into one allocation
// and turns the offsets into addresses. Only after that are pictures loaded and then lent to the
// controls that borrow them. The type number read from the file picks each control's handlers from
// two tables, so the tables and CtrlType must keep the same order. DlgFreeControls undoes the
// whole construction.
const std::array<CtrlProc, kCtrlTypeCount> CtrlProcs = {
    DlgDialogProc,    // dialog
    ButtonProc,       // default push button
    ButtonProc,       // push button
    OptionButtonProc, // option button
    CheckBoxProc,     // check box
    ImageCtrlProc,    // picture
    ScrollBarProc,    // horizontal scroll bar
    ScrollBarProc,    // vertical scroll bar
    EditProc,         // edit field
    StaticTextProc,   // static texts
    StaticTextProc,   StaticTextProc,
    ListBoxProc,  // list box
    ComboBoxProc, // combo box
    FlcProc,      // animated item
};

// Indexed by type like CtrlProcs, so a new type needs an entry at the same place in both. The
// three static text types share one event handler but have separate draw handlers, because only
// their alignment differs.
const std::array<CtrlDrawProc, kCtrlTypeCount> CtrlDrawProcs = {
    DlgDraw,          // dialog
    ButtonDraw,       // default push button
    ButtonDraw,       // push button
    OptionButtonDraw, // option button
    CheckBoxDraw,     // check box
    ImageCtrlDraw,    // picture
    ScrollBarDraw,    // horizontal scroll bar
    ScrollBarDraw,    // vertical scroll bar
    EditDraw,         // edit field
    LeftTextDraw,     // static texts
    CentredTextDraw,  RightTextDraw,
    ListBoxDraw,  // list box
    ComboBoxDraw, // combo box
    FlcDraw,      // animated item
};

// The position is the type number: the ones stand at 6, 7, 8, 12 and 13, which are the two scroll
// bars, the edit field, the list box and the combo box.
const std::array<uint8_t, kCtrlTypeCount> KeyTakerTypes = {0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 0};

_CTRL* FoundControl = nullptr;
uint32_t InteractProcCount = 0;

namespace {

// Reads the 16 bits unsigned and reinterprets them, so the file word 0xFFFE becomes -2, the
// default id. On a failed read `out` keeps its value; the parser ignores the answer here and asks
// r.Ok() after a whole group of reads.
bool ReadI16(KByteReader& r, int16_t& out) {
    uint16_t word = 0;
    if (!r.ReadU16(word))
        return false;
    out = int16_t(word);
    return true;
}

// A record as the file gives it, before its links are resolved.
struct FileRecord {
    // These links are still file offsets, with 0 for none. They stay out of `ctrl`, whose pointers
    // remain null until BuildBlock knows the addresses.
    uint32_t offset;
    uint32_t next;
    uint32_t text;
    uint32_t pictureBits;
    uint32_t children; // dialog
    uint32_t videos;   // animated item
    _CTRL ctrl;
};

// One video entry with its links still as file offsets. ParseVideos follows `next` while reading,
// whereas BuildBlock links the entries again by their position in the vector.
struct FileVideo {
    uint32_t next;
    uint32_t fileName;
    _CTRLVIDEO video;
};

// Index 0 is the dialog, which may itself lend a picture, so 0 cannot stand for "no lender".
constexpr uint32_t kNoLender = 0xFFFFFFFFu;

// `records`, `lenders` and `videoCounts` run in parallel, and the same index later addresses the
// live record in the block. The videos of all records lie in one flat vector: with counts 0, 2, 1
// the third record owns entry 2.
struct Parsed {
    std::vector<FileRecord> records;                // the dialog first, then its children in chain order
    std::unordered_map<uint32_t, uint32_t> indexOf; // record offset -> index in records
    std::vector<uint32_t> lenders;                  // by record: the lending record's index, or kNoLender
    std::vector<FileVideo> videos;                  // by record, in chain order
    std::vector<uint32_t> videoCounts;
};

class ResourceParser {
  public:
    ResourceParser(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}

    // Collects the records by following file offsets and stops at the first fault, leaving `out`
    // partly filled. The caller must not use `out` after a false answer.
    bool Parse(Parsed& out) {
        if (!ParseRecord(0, out))
            return false;
        if (out.records[0].ctrl.type != uint16_t(CtrlType::Dialog))
            return Fail("the first record is not a dialog");
        // Only the dialog's `children` link starts the chain; its own `next` is not followed. The
        // chain is flat, since a dialog among the children is refused.
        uint32_t next = out.records[0].children;
        while (next) {
            if (!ParseRecord(next, out))
                return false;
            const FileRecord& child = out.records.back();
            if (child.ctrl.type == uint16_t(CtrlType::Dialog))
                return Fail("a child record is a dialog");
            // `child` refers into the vector, so the link is copied out before the next
            // ParseRecord appends and may move the storage.
            next = child.next;
        }
        // Borrowing is settled only after the last record is known, because a borrower may stand
        // before its lender in the chain.
        out.lenders.assign(out.records.size(), kNoLender);
        for (size_t i = 0; i < out.records.size(); ++i) {
            if (!CheckBorrowed(out.records[i], out, out.lenders[i]))
                return false;
        }
        return true;
    }

    // Null until a check has failed. The reasons are string literals, so the pointer remains valid
    // after the parser is gone.
    const char* Why() const { return why_; }

  private:
    bool Fail(const char* why) {
        why_ = why;
        return false;
    }

    // A string offset: inside the file and ended there.
    bool CheckString(uint32_t offset) const {
        // The offset test comes first so that the subtraction cannot wrap. An empty text passes,
        // since its ending zero is found at the offset itself.
        return offset < size_ && std::memchr(data_ + offset, 0, size_ - offset) != nullptr;
    }

    // Checks and reads one record and appends it to the parallel vectors, which grow together only
    // when all its checks succeed. Refusing an offset seen before also guarantees that the walk in
    // Parse ends.
    bool ParseRecord(uint32_t offset, Parsed& out) {
        if (out.indexOf.count(offset))
            return Fail("the child chain runs in a circle");
        // The first test keeps the subtraction from wrapping below zero. With a 100-byte file, a
        // record at offset 60 has 40 bytes left and is refused, as the header alone needs 54.
        if (offset >= size_ || size_ - offset < kCtrlHeaderSize)
            return Fail("a record lies outside the file");
        FileRecord record{};
        record.offset = offset;
        _CTRL& c = record.ctrl;
        // The reader extends to the end of the file, not to the end of this record, so it would
        // run on into the following data; the length test by type below sets the proper bound.
        KByteReader r(data_ + offset, size_ - offset);
        uint32_t userValue = 0;
        r.ReadU32(record.next);
        ReadI16(r, c.left);
        ReadI16(r, c.top);
        ReadI16(r, c.right);
        ReadI16(r, c.bottom);
        r.ReadU16(c.picture.width);
        r.ReadU16(c.picture.height);
        r.ReadU32(record.pictureBits);
        r.ReadU32(record.text);
        r.ReadU32(c.flags);
        r.ReadU16(c.reserved);
        r.ReadU16(c.showDelay);
        ReadI16(r, c.id);
        r.ReadU16(c.type);
        r.ReadU16(c.frameBase);
        r.ReadU32(userValue);
        r.Skip(12); // handler, draw handler and parent: run-time fields
        if (!r.Ok())
            return Fail("a record lies outside the file");
        c.userValue = userValue;
        // Must come before the type is used as an index, here for kCtrlRecordSize and later for
        // the handler tables.
        if (c.type >= kCtrlTypeCount)
            return Fail("a record has an unknown control type");
        // The table gives the full length in the file, which can exceed what ReadTypeFields
        // consumes: a scroll bar occupies 86 bytes, but its last field read ends at byte 76.
        if (size_ - offset < kCtrlRecordSize[c.type])
            return Fail("a record is shorter than its type's fields");
        if (record.text && !CheckString(record.text))
            return Fail("a text lies outside the file or is not ended in it");
        ReadTypeFields(r, record);
        if (!r.Ok())
            return Fail("a record is shorter than its type's fields");
        // The growth of the shared vector gives this record's video count; types other than the
        // animated item get 0, so the counts stay in step with the records.
        const size_t videosBefore = out.videos.size();
        if (c.type == uint16_t(CtrlType::Animated) && !ParseVideos(record.videos, out))
            return false;
        out.videoCounts.push_back(uint32_t(out.videos.size() - videosBefore));
        out.indexOf.emplace(offset, uint32_t(out.records.size()));
        out.records.push_back(record);
        return true;
    }

    // Continues where the header ended, at byte 54, so the reads must follow the file's order and
    // widths exactly. Run-time pointers take four bytes in the file whatever their size in memory,
    // and are consumed without being kept.
    void ReadTypeFields(KByteReader& r, FileRecord& record) {
        _CTRL& c = record.ctrl;
        uint32_t ignored = 0;
        switch (CtrlType(c.type)) {
            case CtrlType::Dialog:
                r.ReadU16(c.dialog.canvas.width);
                r.ReadU16(c.dialog.canvas.height);
                r.ReadU32(ignored); // canvas bits, focus: run time
                r.ReadU32(ignored);
                r.ReadU32(record.children);
                r.ReadU32(ignored); // hover, per-frame callback: run time
                r.ReadU32(ignored);
                break;
            case CtrlType::DefaultButton:
            case CtrlType::Button:
            case CtrlType::OptionButton:
            case CtrlType::CheckBox:
                r.ReadU32(c.button.checked);
                break;
            case CtrlType::HScrollBar:
            case CtrlType::VScrollBar: {
                CtrlScrollFields& s = c.scroll;
                r.ReadU32(ignored); // change callback: run time
                ReadI16(r, s.value);
                ReadI16(r, s.minimum);
                ReadI16(r, s.maximum);
                ReadI16(r, s.step);
                r.ReadU32(s.pressedPart);
                r.ReadU8(s.page);
                r.ReadU8(s.repeatCountdown);
                r.ReadU8(s.thumbFrame);
                r.ReadU8(s.tickStep);
                ReadI16(r, s.dragPosition);
                break;
            }
            case CtrlType::Edit: {
                CtrlEditFields& e = c.edit;
                r.ReadU8(e.editFlags);
                r.ReadU8(e.firstVisible);
                r.ReadU8(e.marginX);
                r.ReadU8(e.marginY);
                ReadI16(r, e.textWidth);
                r.ReadU8(e.typing);
                // Byte 61 is passed over so that the caret comes from byte 62, the last of the
                // record's 63.
                r.Skip(1);
                r.ReadU8(e.caret);
                break;
            }
            case CtrlType::ListBox:
            case CtrlType::ComboBox: {
                CtrlListFields& l = c.list;
                r.Skip(16); // scroll bar and the three item arrays: made when the list opens
                r.ReadU8(l.count);
                r.ReadU8(l.capacity);
                r.ReadU8(l.selection);
                r.ReadU8(l.rowHeight);
                r.ReadU8(l.visibleRows);
                r.ReadU8(l.scrollMax);
                r.ReadU8(l.listFlags);
                r.ReadU8(l.firstVisible);
                r.ReadU8(l.hotRow);
                // Keeps closedTop at byte 80: hotRow is byte 78 and the byte after it is not used.
                r.Skip(1);
                ReadI16(r, l.closedTop);
                // The items live in the arrays made when the list opens: until
                // then the list holds none, whatever count the file gives.
                l.count = 0;
                l.capacity = 0;
                break;
            }
            case CtrlType::Animated: {
                CtrlAnimatedFields& a = c.animated;
                for (int16_t& v : a.hotRect)
                    ReadI16(r, v);
                ReadI16(r, a.glow);
                ReadI16(r, a.pan);
                r.ReadU32(record.videos);
                for (int16_t& v : a.textRect)
                    ReadI16(r, v);
                r.ReadU8(a.textFormat);
                break;
            }
            // Pictures and static texts consist of the 54-byte header alone.
            default:
                break;
        }
    }

    // Appends one animated item's chain to the shared vector. Offsets already seen are remembered
    // for this chain only, so two items may name the same entries and each receives its own
    // copies.
    bool ParseVideos(uint32_t offset, Parsed& out) {
        std::unordered_set<uint32_t> seen;
        while (offset) {
            if (!seen.insert(offset).second)
                return Fail("a video chain runs in a circle");
            if (offset >= size_ || size_ - offset < kCtrlVideoEntrySize)
                return Fail("a video entry lies outside the file");
            KByteReader r(data_ + offset, size_ - offset);
            FileVideo v{};
            uint32_t ignored = 0;
            r.ReadU32(v.next);
            r.ReadU32(v.video.videoFlags);
            r.ReadU16(v.video.blendLevel);
            r.ReadU32(v.fileName);
            r.ReadU32(ignored); // open video: run time
            int16_t* const place[] = {&v.video.x, &v.video.y, &v.video.width, &v.video.height};
            for (int16_t* p : place)
                ReadI16(r, *p);
            if (!r.Ok())
                return Fail("a video entry lies outside the file");
            // The file name may be absent; its offset 0 becomes a null pointer in the live entry.
            if (v.fileName && !CheckString(v.fileName))
                return Fail("a video file name lies outside the file or is not ended in it");
            out.videos.push_back(v);
            // A next of 0 ends the chain.
            offset = v.next;
        }
        return true;
    }

    // A negative picture bits word borrows the picture of another record of
    // this resource: its negation is that record's offset. The lender must
    // have a picture of its own.
    bool CheckBorrowed(const FileRecord& record, const Parsed& out, uint32_t& lender) {
        if (!IsBorrowing(record))
            return true;
        if (record.ctrl.type == uint16_t(CtrlType::Picture) && record.text)
            return Fail("a picture control both loads and borrows a picture");
        // Unsigned negation recovers the offset: 0xFFFFFFB2 is -78 and names the record at 78. It
        // must be the exact start of a record already parsed, not merely a place inside the file.
        const auto found = out.indexOf.find(0u - record.pictureBits);
        if (found == out.indexOf.end())
            return Fail("a borrowed picture names no record of the resource");
        // Allowing no chains of borrowers lets DlgInitControls copy the pictures in one pass in
        // whatever order they stand. It also refuses a record that names itself.
        if (IsBorrowing(out.records[found->second]))
            return Fail("a borrowed picture is borrowed from a borrower");
        lender = found->second;
        return true;
    }

  public:
    // Bit 31 marks the borrower. Zero and positive values do not borrow, and BuildBlock drops
    // them.
    static bool IsBorrowing(const FileRecord& record) { return int32_t(record.pictureBits) < 0; }

  private:
    const uint8_t* data_;
    uint32_t size_;
    const char* why_ = nullptr;
};

// Rounds up to a multiple of the strictest standard alignment, which must be a power of two for
// the mask to work. With an alignment of 16, 40 becomes 48 and 48 stays 48.
constexpr size_t AlignUp(size_t n) {
    return (n + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
}

// Changes only A to Z, so an empty text keeps its ending zero. Doing it twice does no harm, which
// matters when two records share one text.
void LowerFirst(char* text) {
    if (*text >= 'A' && *text <= 'Z')
        *text = char(*text - 'A' + 'a');
}

// Builds the live records in one block from what the parser checked.
_CTRL* BuildBlock(const Parsed& parsed, const uint8_t* file, uint32_t size, const char* sourceFile,
                  int32_t line) {
    // The block holds the records, then the video entries, then the file copy. The first two sizes
    // are rounded up so that the part after each starts aligned.
    const size_t recordBytes = AlignUp(parsed.records.size() * sizeof(_CTRL));
    const size_t videoBytes = AlignUp(parsed.videos.size() * sizeof(_CTRLVIDEO));
    const size_t total = recordBytes + videoBytes + size;
    // KMemAlloc is given a 32-bit size, so a larger total is refused before the cast could cut it
    // short.
    if (total > 0xFFFFFFFFu)
        return nullptr;
    uint8_t* block = static_cast<uint8_t*>(KMemAlloc(uint32_t(total), sourceFile, line, KMEM_ZERO));
    if (!block)
        return nullptr;
    _CTRL* const records = reinterpret_cast<_CTRL*>(block);
    _CTRLVIDEO* const videos = reinterpret_cast<_CTRLVIDEO*>(block + recordBytes);
    char* const texts = reinterpret_cast<char*>(block + recordBytes + videoBytes);
    // The file is copied whole so that its offsets still hold: a text at offset 300 is found at
    // texts + 300. It also gives the dialog its own writable texts, so the caller's resource is
    // not changed by LowerFirst or referred to afterwards.
    std::memcpy(texts, file, size);

    // Runs on across all records and is never reset, matching the flat order in which the parser
    // stored the videos.
    uint32_t videoIndex = 0;
    for (size_t i = 0; i < parsed.records.size(); ++i) {
        const FileRecord& source = parsed.records[i];
        _CTRL& c = records[i];
        c = source.ctrl;
        // Records lie in chain order, so the next sibling is simply the next element. The dialog
        // at index 0 gets null, because its `next` links open dialogs and not its children.
        c.next = (i > 0 && i + 1 < parsed.records.size()) ? &records[i + 1] : nullptr;
        c.picture.bits = nullptr;
        if (source.text) {
            c.text = texts + source.text;
            if (c.flags & kCtrlCharHotkey)
                LowerFirst(c.text);
        }
        c.proc = CtrlProcs[c.type];
        c.draw = CtrlDrawProcs[c.type];
        if (c.type == uint16_t(CtrlType::Dialog)) {
            c.parent = nullptr;
            c.dialog.children = parsed.records.size() > 1 ? &records[1] : nullptr;
        } else {
            c.parent = records;
        }
        if (c.type == uint16_t(CtrlType::Animated)) {
            CtrlAnimatedFields& a = c.animated;
            // The text rectangle is relative to the item in the file and is moved into the
            // dialog's coordinates: with left at 100, a text left of 5 becomes 105. hotRect is
            // left as the file gives it.
            a.textRect[0] = int16_t(a.textRect[0] + c.left);
            a.textRect[2] = int16_t(a.textRect[2] + c.left);
            a.textRect[1] = int16_t(a.textRect[1] + c.top);
            a.textRect[3] = int16_t(a.textRect[3] + c.top);
            const uint32_t count = parsed.videoCounts[i];
            a.videos = count ? &videos[videoIndex] : nullptr;
            for (uint32_t k = 0; k < count; ++k, ++videoIndex) {
                const FileVideo& v = parsed.videos[videoIndex];
                videos[videoIndex] = v.video;
                videos[videoIndex].next = k + 1 < count ? &videos[videoIndex + 1] : nullptr;
                videos[videoIndex].fileName = v.fileName ? texts + v.fileName : nullptr;
            }
        }
    }
    // Only the dialog is marked, since its address is the address of the allocation; a child's
    // address must not be passed to KMEM_FREE.
    records[0].flags |= kCtrlFreeRecord;
    return records;
}

} // namespace

// Works in four steps: parse, build, load pictures, lend pictures. `why` may be null and is
// written only on failure.
_CTRL* DlgInitControls(const void* resource, uint32_t size, DlgPictureLoader loadPicture,
                       const char* sourceFile, int32_t line, const char** why) {
    const uint8_t* const file = static_cast<const uint8_t*>(resource);
    Parsed parsed;
    // A null resource is treated as an empty one, so the first bounds check refuses it before any
    // data is read.
    ResourceParser parser(file, file ? size : 0);
    if (!parser.Parse(parsed)) {
        if (why)
            *why = parser.Why();
        KErrSetLastError(KERR_INVALID_DATA);
        return nullptr;
    }
    _CTRL* const records = BuildBlock(parsed, file, size, sourceFile, line);
    if (!records) {
        if (why)
            *why = "no memory for the dialog";
        return nullptr;
    }
    // Pictures load only once the whole resource is known to be sound, so a
    // refused resource leaves nothing behind.
    for (size_t i = 0; i < parsed.records.size(); ++i) {
        _CTRL& c = records[i];
        if (c.type == uint16_t(CtrlType::Picture) && c.text && loadPicture)
            loadPicture(c.text, &c.picture, nullptr);
    }
    // A second pass is needed because a lender may come after its borrower, and its bits are still
    // null until the loading pass has reached it.
    for (size_t i = 0; i < parsed.records.size(); ++i) {
        if (parsed.lenders[i] == kNoLender)
            continue;
        const _CTRL* lender = &records[parsed.lenders[i]];
        // The borrower shows the lender's picture whole: its size goes with
        // its bits, since the bitmap's width is its row stride.
        records[i].picture = lender->picture;
        // Several records now hold the same bits; this flag makes DlgFreeControls leave them to
        // the lender.
        records[i].flags |= kCtrlBorrowedPicture;
    }
    return records;
}

void DlgFreeControls(_CTRL* dialog) {
    if (!dialog)
        return;
    KAVEL_ASSERT(dialog->type == uint16_t(CtrlType::Dialog));
    // From the dialog the walk goes to its children, not to `next`, which could lead to another
    // open dialog. The block is freed only after the loop, because the loop still reads links from
    // it.
    for (_CTRL* c = dialog; c; c = c == dialog ? dialog->dialog.children : c->next) {
        if (c->picture.bits && !(c->flags & kCtrlBorrowedPicture))
            KMEM_FREE(c->picture.bits);
        c->picture.bits = nullptr;
    }
    if (dialog->flags & kCtrlFreeRecord)
        KMEM_FREE(dialog);
}

// Ids count from 1 and entries from 0: with a count of 3, id 3 takes procs[2]. Testing the sign
// first keeps special ids such as -2 from becoming huge unsigned values. Controls without a
// matching entry keep their present handler.
void DlgSetControlProcs(_CTRL* dialog, uint32_t count, const CtrlProc* procs) {
    InteractProcCount = count;
    for (_CTRL* c = dialog->dialog.children; c; c = c->next) {
        if (c->id >= 1 && uint32_t(c->id) <= count && procs[c->id - 1])
            c->proc = procs[c->id - 1];
    }
}

// One step upwards is enough, since dialogs do not nest and each control's parent is its dialog.
_CTRL* CtrlDialogOf(_CTRL* control) {
    return control->type == uint16_t(CtrlType::Dialog) ? control : control->parent;
}

// Searches the children only, so the dialog itself is not found by its id. With duplicate ids the
// earliest in the chain wins.
_CTRL* DlgFindControl(_CTRL* control, int16_t id) {
    const _CTRL* dialog = CtrlDialogOf(control);
    for (_CTRL* c = dialog->dialog.children; c; c = c->next) {
        if (c->id == id)
            return c;
    }
    return nullptr;
}

namespace {

// Gives DlgForEachControl and DlgForAllControls the same path: down from a dialog to its first
// child, then along the siblings. It does not move on to another dialog.
_CTRL* WalkNext(_CTRL* control) {
    return control->type == uint16_t(CtrlType::Dialog) ? control->dialog.children : control->next;
}

} // namespace

// FoundControl changes only when fn stops the walk, so after an answer of 0 it still holds an
// earlier find. The control read ahead must still be valid when fn returns.
uint32_t DlgForEachControl(_CTRL* first, CtrlVisitFn fn, uintptr_t argument) {
    for (_CTRL* c = first; c;) {
        // The next control is read first: fn may change the chain.
        _CTRL* const next = WalkNext(c);
        if (const uint32_t result = fn(c, argument)) {
            FoundControl = c;
            return result;
        }
        c = next;
    }
    return 0;
}

// The answers of fn are dropped and FoundControl is not touched. Note that the argument comes
// before the function here, the reverse of DlgForEachControl.
void DlgForAllControls(_CTRL* first, uintptr_t argument, CtrlVisitFn fn) {
    for (_CTRL* c = first; c;) {
        _CTRL* const next = WalkNext(c);
        fn(c, argument);
        c = next;
    }
}

// Goes through the record and not the type table, so a handler installed by DlgSetControlProcs
// receives the event.
uint32_t CtrlForwardEvent(_CTRL* control, _EVENT* event) {
    return control->proc(control, event);
}

// The font bits are compared as a group: with both small and large set, the value 0xC00 matches no
// case and the normal font is selected.
void CtrlSelectFont(const _CTRL* control) {
    switch (control->flags & kCtrlFontMask) {
        case kCtrlFontSmall:
            FontSelect(FontSmall);
            return;
        case kCtrlFontLarge:
            FontSelect(FontLarge);
            return;
        case kCtrlFontHuge:
            FontSelect(FontHuge);
            return;
        default:
            FontSelect(FontNormal);
            return;
    }
}

// The result points into the control's own text and is not a copy. With a hotkey flag the text
// "yYes" is shown as "Yes", while a text of just one byte gives an empty string.
const char* CtrlDisplayText(const _CTRL* control) {
    const char* text = control->text;
    if (!text)
        return nullptr;
    // The hotkey byte is not shown; an empty text has none to skip.
    if ((control->flags & (kCtrlKeyHotkey | kCtrlCharHotkey)) && *text)
        return text + 1;
    return text;
}

uint32_t CtrlIgnoreEvent(_CTRL* /*control*/, _EVENT* /*event*/) {
    return 0;
}
