// The resource compiler: a line parser for the description and a
// little-endian writer for the file it describes.
#include "tools/ResourceBuilder.h"
#include "kavel/graphics/KDlgTemplateWriter.h"
#include "tools/ByteAppend.h"
#include "tools/DatakitDialogs.h"
#include "tools/DialogBuilder.h"

#include "tools/TextTokens.h"

#include <cctype>
#include <map>
#include <sstream>

namespace {

// Turns a text description into one binary resource file, reading it line by line with a small
// state machine. A top-level line adds an entry, and a block line such as "dialog 5" also switches
// the state, so that the lines after it fill a scratch member until "end" writes that member into
// the newest entry. The first error stops the run with its line number. Only when all lines are
// read and no block is open does Finish lay out the header, the directory and the data.
constexpr uint32_t kMagic = 0x5345524B; // "KRES"
constexpr uint16_t kVersion = 1;
// These values are written into the directory of the file, so renumbering one changes the format.
enum : uint16_t {
    kTypeString = 1,
    kTypeDialog = 2,
    kTypeAccelerators = 3,
    kTypeDialogTemplate = 4,
    kTypeNamed = 5
};

// One directory record and its data. For a named resource the id stays 0, and name and kind serve
// only the duplicate check, since NamedLine also writes both at the head of the data.
struct Entry {
    uint16_t type;
    uint16_t id;
    std::vector<uint8_t> data;
    std::string name; // named resources
    uint16_t kind = 0;
};

using tools::PutU16;
using tools::PutU32;
// Writes a 16-bit byte count and then the bytes, without a terminator. A text over 65535 bytes is
// refused before anything is appended, as its count would not fit.
bool PutText(std::vector<uint8_t>& out, const std::string& text) {
    if (text.size() > 0xFFFF)
        return false;
    PutU16(out, uint16_t(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    return true;
}

// Takes plain decimal digits only, with no sign and no spaces. The limit is inclusive, and out is
// overwritten even when the value exceeds it, so use it only after a true result.
bool ParseNumber(const std::string& word, uint32_t limit, uint32_t& out) {
    if (word.empty() || word.size() > 9)
        return false;
    for (const char c : word)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    // Nine digits give at most 999999999, which fits 32 bits, so stoul can neither throw here nor
    // lose bits.
    out = uint32_t(std::stoul(word));
    return out <= limit;
}

// Virtual-key codes of the keys the tables name.
bool KeyCode(const std::string& name, uint16_t& key) {
    static const std::map<std::string, uint16_t> kNamed = {
        {"Backspace", 0x08}, {"Tab", 0x09},      {"Enter", 0x0D},    {"Pause", 0x13},    {"Escape", 0x1B},
        {"Space", 0x20},     {"PageUp", 0x21},   {"PageDown", 0x22}, {"End", 0x23},      {"Home", 0x24},
        {"Left", 0x25},      {"Up", 0x26},       {"Right", 0x27},    {"Down", 0x28},     {"Insert", 0x2D},
        {"Delete", 0x2E},    {"Multiply", 0x6A}, {"Add", 0x6B},      {"Subtract", 0x6D}, {"Divide", 0x6F},
        {"Plus", 0xBB},      {"Minus", 0xBD},
    };
    // Capital letters and digits have key codes equal to their ASCII codes. Small letters are
    // refused, and a lone "F" is taken here as the letter, before the function keys are tried.
    if (name.size() == 1 && (std::isupper(static_cast<unsigned char>(name[0])) ||
                             std::isdigit(static_cast<unsigned char>(name[0])))) {
        key = uint16_t(name[0]);
        return true;
    }
    if (name.size() >= 2 && name[0] == 'F') {
        uint32_t n = 0;
        if (ParseNumber(name.substr(1), 24, n) && n >= 1) {
            // F1 is 0x70 and the codes run on without a gap, so F5 gives 0x6F + 5 = 0x74 and F24
            // gives 0x87.
            key = uint16_t(0x6F + n);
            return true;
        }
    }
    const auto found = kNamed.find(name);
    if (found == kNamed.end())
        return false;
    key = found->second;
    return true;
}

// Strips modifiers from the front until the key name is left. "Ctrl+Shift+F5" gives flags 0x01 |
// 0x08 | 0x04 = 0x0D and key 0x74; modifiers may come in any order, and a repeated one changes
// nothing.
bool ParseKey(const std::string& word, uint8_t& flags, uint16_t& key) {
    flags = 0x01; // virtual key
    std::string rest = word;
    for (;;) {
        const size_t plus = rest.find('+');
        // A plus sign at the very end is not a separator. The rest then goes to KeyCode, which
        // does not know "+", so that key has to be written as "Plus".
        if (plus == std::string::npos || plus + 1 == rest.size())
            break;
        const std::string modifier = rest.substr(0, plus);
        if (modifier == "Shift")
            flags |= 0x04;
        else if (modifier == "Ctrl")
            flags |= 0x08;
        else if (modifier == "Alt")
            flags |= 0x10;
        else
            return false;
        rest = rest.substr(plus + 1);
    }
    return KeyCode(rest, key);
}

// A number in decimal or hexadecimal (0x...), optionally negative.
bool ParseValue(const std::string& word, int64_t low, int64_t high, int64_t& out) {
    size_t i = 0;
    const bool negative = !word.empty() && word[0] == '-';
    if (negative)
        i = 1;
    // At least one character must follow the prefix. A bare "0x" is therefore read as decimal and
    // fails on the x.
    const bool hex = word.size() > i + 2 && word[i] == '0' && (word[i + 1] == 'x' || word[i + 1] == 'X');
    if (hex)
        i += 2;
    // Ten digits at most, in either base, keep the sum far inside 64 bits, so overflow is
    // impossible and the range check below sees the true value.
    if (i >= word.size() || word.size() - i > 10)
        return false;
    int64_t value = 0;
    for (; i < word.size(); ++i) {
        const int c = std::tolower(static_cast<unsigned char>(word[i]));
        int digit = -1;
        if (std::isdigit(c))
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        if (digit < 0)
            return false;
        value = value * (hex ? 16 : 10) + digit;
    }
    out = negative ? -value : value;
    return out >= low && out <= high;
}

// Control kinds of template lines: class ordinal and default style.
struct ControlKind {
    // The word is matched against an unquoted first word of a control line; a quoted one is a
    // class name and never looked up here.
    const char* word;
    uint16_t ordinal;
    uint32_t style;
};
constexpr uint32_t kChildVisible = 0x50000000, kTabStop = 0x00010000;
// The styles are starting values: a "style N" on the control line replaces the whole value, so N
// must repeat the child and visible bits if the control is to keep them.
constexpr ControlKind kControlKinds[] = {
    {"button", 0x80, kChildVisible | kTabStop | 0x0},
    {"defbutton", 0x80, kChildVisible | kTabStop | 0x1},
    {"checkbox", 0x80, kChildVisible | kTabStop | 0x3},
    {"radio", 0x80, kChildVisible | kTabStop | 0x9},
    {"groupbox", 0x80, kChildVisible | 0x7},
    {"edit", 0x81, kChildVisible | kTabStop | 0x00800080},
    {"static", 0x82, kChildVisible | 0x0},
    {"listbox", 0x83, kChildVisible | kTabStop | 0x00A00001},
    {"scrollbar", 0x84, kChildVisible | 0x1},
    {"combobox", 0x85, kChildVisible | kTabStop | 0x00200003},
};

// Good for one description only, because the entries, the result and the line counter are never
// reset.
class Builder {
  public:
    ResourceBuildResult Run(const std::string& description) {
        std::istringstream lines(description);
        std::string line;
        while (std::getline(lines, line)) {
            ++lineNumber_;
            // The body of a named dialog belongs to another parser, so its lines are collected
            // raw, blank ones included, before TokenizeLine can split or reject them.
            if (state_ == State::NamedDialog) {
                if (!NamedDialogLine(line))
                    return result_;
                continue;
            }
            std::vector<std::string> words;
            std::vector<bool> quoted;
            if (!TokenizeLine(line, words, quoted))
                return Fail("unterminated text");
            if (words.empty())
                continue;
            if (!Line(words, quoted))
                return result_;
        }
        // The text ended inside a block, whose entry exists but has not received its data yet.
        if (state_ != State::Top)
            return Fail("missing end");
        return Finish();
    }

  private:
    enum class State { Top, Dialog, Accelerators, Template, NamedDialog };
    // Popup, caption, system menu, modal frame.
    static constexpr uint32_t kDefaultTemplateStyle = 0x80C80080;

    // Records the message and returns a copy of the result. Its bytes are still empty, since
    // Finish alone fills them.
    ResourceBuildResult Fail(const std::string& what) {
        result_.ok = false;
        result_.error = "line " + std::to_string(lineNumber_) + ": " + what;
        return result_;
    }
    // Lets the line handlers fail with one return statement; Run then sees false and returns the
    // result that Fail has filled.
    bool Error(const std::string& what) {
        Fail(what);
        return false;
    }

    bool Line(const std::vector<std::string>& w, const std::vector<bool>& q) {
        switch (state_) {
            case State::Top:
                return TopLine(w, q);
            case State::Dialog:
                return DialogLine(w, q);
            case State::Accelerators:
                return AcceleratorLine(w);
            case State::Template:
                return TemplateLine(w, q);
            case State::NamedDialog:
                break;
        }
        return false;
    }

    // Ids are unique per type, so string 5 and dialog 5 can stand side by side. After success the
    // new entry is the last one, and the handlers rely on that when they write through
    // entries_.back().
    bool NewEntry(uint16_t type, const std::string& idWord) {
        uint32_t id = 0;
        if (!ParseNumber(idWord, 0xFFFF, id))
            return Error("bad id '" + idWord + "'");
        for (const Entry& e : entries_)
            if (e.type == type && e.id == id)
                return Error("id " + idWord + " given twice");
        entries_.push_back(Entry{type, uint16_t(id), {}, {}, 0});
        return true;
    }

    bool TopLine(const std::vector<std::string>& w, const std::vector<bool>& q) {
        if (w[0] == "string" && w.size() == 3 && q[2]) {
            if (!NewEntry(kTypeString, w[1]))
                return false;
            // The bytes go in without a count or terminator; the directory holds their size.
            entries_.back().data.assign(w[2].begin(), w[2].end());
            return true;
        }
        if (w[0] == "dialog" && w.size() == 2) {
            // Starting from a fresh value keeps the texts and flags of an earlier dialog block out
            // of this one.
            dialog_ = DialogText{};
            state_ = State::Dialog;
            return NewEntry(kTypeDialog, w[1]);
        }
        if (w[0] == "template" && w.size() == 2) {
            template_ = KDlgTemplateText{};
            template_.style = kDefaultTemplateStyle;
            state_ = State::Template;
            return NewEntry(kTypeDialogTemplate, w[1]);
        }
        if (w[0] == "accelerators" && w.size() == 2) {
            accels_.clear();
            state_ = State::Accelerators;
            return NewEntry(kTypeAccelerators, w[1]);
        }
        if (w[0] == "named" && w.size() >= 4 && q[2])
            return NamedLine(w);
        return Error("unknown line '" + w[0] + "'");
    }

    // The head of a named resource: u16 kind and the name; the data follows.
    bool NamedLine(const std::vector<std::string>& w) {
        uint32_t kind = 0;
        if (!ParseNumber(w[1], 0xFFFF, kind))
            return Error("bad kind '" + w[1] + "'");
        // Named resources are told apart by kind and name together, so one name may occur again
        // under another kind.
        for (const Entry& e : entries_)
            if (e.type == kTypeNamed && e.name == w[2] && e.kind == kind)
                return Error("'" + w[2] + "' given twice");
        entries_.push_back(Entry{kTypeNamed, 0, {}, w[2], uint16_t(kind)});
        std::vector<uint8_t>& out = entries_.back().data;
        // This head must come first, since both the panel picture and the finished dialog are
        // appended behind it.
        PutU16(out, uint16_t(kind));
        if (!PutText(out, w[2]))
            return Error("name too long");
        if (w[3] == "dialog" && w.size() == 4) {
            dialogLines_.clear();
            state_ = State::NamedDialog;
            return true;
        }
        uint32_t width = 0, height = 0;
        // Width runs from 1 to 640 and height from 1 to 480; the final two tests reject zero,
        // which ParseNumber lets through.
        if (w[3] == "panel" && w.size() == 6 && ParseNumber(w[4], 640, width) &&
            ParseNumber(w[5], 480, height) && width && height) {
            const std::vector<uint8_t> pcx = tools::DatakitPanelPicture(width, height);
            out.insert(out.end(), pcx.begin(), pcx.end());
            return true;
        }
        return Error("expected 'dialog' or 'panel WIDTH HEIGHT' after the name");
    }

    // A line of a named dialog: collected as it stands until "end".
    bool NamedDialogLine(const std::string& line) {
        const size_t first = line.find_first_not_of(" \t\r");
        const size_t last = line.find_last_not_of(" \t\r");
        // Only a line that is "end" once spaces, tabs and a carriage return are trimmed closes the
        // block. The npos test comes first because a blank line has no position to cut from.
        if (first == std::string::npos || line.substr(first, last - first + 1) != "end") {
            dialogLines_ += line + "\n";
            return true;
        }
        std::vector<uint8_t> bytes;
        std::string why;
        if (!tools::BuildDialogResource(dialogLines_, bytes, why))
            return Error("dialog: " + why);
        std::vector<uint8_t>& out = entries_.back().data;
        out.insert(out.end(), bytes.begin(), bytes.end());
        state_ = State::Top;
        return true;
    }

    bool DialogLine(const std::vector<std::string>& w, const std::vector<bool>& q) {
        if (w[0] == "end" && w.size() == 1)
            return EndDialog();
        if (w.size() != 2)
            return Error("expected one value after '" + w[0] + "'");
        // The icon is a bare word from a fixed set, so it is handled before the check that demands
        // quotes for all the other values.
        if (w[0] == "icon") {
            static const std::map<std::string, uint16_t> kIcons = {
                {"stop", 0}, {"question", 1}, {"warning", 2}, {"information", 3}};
            const auto found = kIcons.find(w[1]);
            if (found == kIcons.end())
                return Error("unknown icon '" + w[1] + "'");
            dialog_.icon = found->second;
            return true;
        }
        if (!q[1])
            return Error("'" + w[0] + "' takes a quoted text");
        // Repeated text lines are joined by a newline, while a repeated caption, ok or cancel
        // replaces the earlier one.
        if (w[0] == "caption")
            dialog_.caption = w[1];
        else if (w[0] == "text")
            dialog_.text += (dialog_.text.empty() ? "" : "\n") + w[1];
        else if (w[0] == "ok")
            dialog_.ok = w[1];
        else if (w[0] == "cancel") {
            dialog_.cancel = w[1];
            // Bit 0 records that a cancel line was given, whatever its text.
            dialog_.flags |= 1;
        } else
            return Error("unknown dialog line '" + w[0] + "'");
        return true;
    }

    bool EndDialog() {
        if (dialog_.ok.empty())
            return Error("dialog without an ok button");
        std::vector<uint8_t>& out = entries_.back().data;
        // The layout is flags, icon, then caption, text, ok and cancel, each with its own length.
        // All four are written even when empty, so a reader can take them in fixed order.
        PutU16(out, dialog_.flags);
        PutU16(out, dialog_.icon);
        if (!PutText(out, dialog_.caption) || !PutText(out, dialog_.text) || !PutText(out, dialog_.ok) ||
            !PutText(out, dialog_.cancel))
            return Error("dialog text too long");
        state_ = State::Top;
        return true;
    }

    bool AcceleratorLine(const std::vector<std::string>& w) {
        if (w[0] == "end" && w.size() == 1) {
            // Each key takes 6 bytes in accels_, and the count before the records has only 16
            // bits.
            if (accels_.size() / 6 > 0xFFFF)
                return Error("too many keys");
            std::vector<uint8_t>& out = entries_.back().data;
            PutU16(out, uint16_t(accels_.size() / 6));
            out.insert(out.end(), accels_.begin(), accels_.end());
            state_ = State::Top;
            return true;
        }
        uint8_t flags = 0;
        uint16_t key = 0;
        uint32_t command = 0;
        if (w.size() != 2 || !ParseKey(w[0], flags, key))
            return Error("bad key '" + w[0] + "'");
        if (!ParseNumber(w[1], 0xFFFF, command))
            return Error("bad command '" + w[1] + "'");
        // One record is flags, a zero byte, the key and the command: "Ctrl+S 100" becomes 09 00 53
        // 00 64 00.
        accels_.push_back(flags);
        accels_.push_back(0);
        PutU16(accels_, key);
        PutU16(accels_, uint16_t(command));
        return true;
    }

    bool Value(const std::string& word, int64_t low, int64_t high, int64_t& out) {
        if (ParseValue(word, low, high, out))
            return true;
        return Error("bad number '" + word + "'");
    }

    // Reads four words starting at index at; callers have to make sure that they exist. The
    // outputs are set only after all four have parsed.
    bool Geometry(const std::vector<std::string>& w, size_t at, int16_t& x, int16_t& y, int16_t& cx,
                  int16_t& cy) {
        int64_t v[4] = {};
        for (size_t i = 0; i < 4; ++i)
            if (!Value(w[at + i], -32768, 32767, v[i]))
                return false;
        x = int16_t(v[0]);
        y = int16_t(v[1]);
        cx = int16_t(v[2]);
        cy = int16_t(v[3]);
        return true;
    }

    // Trailing "style N" and "exstyle N" pairs of a line.
    bool Styles(const std::vector<std::string>& w, size_t at, uint32_t& style, uint32_t& exStyle) {
        // Words are taken in pairs, and an odd word left over is an error. Each value overwrites
        // the style passed in, so the last of several wins.
        for (; at < w.size(); at += 2) {
            int64_t value = 0;
            if (at + 1 >= w.size() || (w[at] != "style" && w[at] != "exstyle"))
                return Error("expected style or exstyle, found '" + w[at] + "'");
            if (!Value(w[at + 1], 0, 0xFFFFFFFF, value))
                return false;
            (w[at] == "style" ? style : exStyle) = uint32_t(value);
        }
        return true;
    }

    bool TemplateLine(const std::vector<std::string>& w, const std::vector<bool>& q) {
        const std::string& key = w[0];
        if (key == "end" && w.size() == 1) {
            entries_.back().data = KDlgWriteTemplate(template_);
            state_ = State::Top;
            return true;
        }
        if (key == "extended" && w.size() == 1) {
            // Belongs above the controls, because each control's id is checked and converted as it
            // is read: -1 becomes 0xFFFF before this line and 0xFFFFFFFF after it.
            template_.extended = true;
            return true;
        }
        // The whole line already has the form of one style pair, so Styles can read it from index
        // 0.
        if ((key == "style" || key == "exstyle") && w.size() == 2)
            return Styles(w, 0, template_.style, template_.exStyle);
        if (key == "caption" && w.size() == 2 && q[1]) {
            template_.caption = w[1];
            return true;
        }
        if (key == "position" && w.size() == 5)
            return Geometry(w, 1, template_.x, template_.y, template_.cx, template_.cy);
        if (key == "font" && w.size() >= 3 && q[2]) {
            int64_t points = 0;
            if (!Value(w[1], 1, 0xFFFF, points))
                return false;
            template_.pointSize = uint16_t(points);
            template_.face = w[2];
            for (size_t i = 3; i < w.size(); ++i) {
                if (w[i] == "bold")
                    template_.weight = 700;
                else if (w[i] == "italic")
                    template_.italic = true;
                else
                    return Error("unknown font word '" + w[i] + "'");
            }
            return true;
        }
        // A line that matches no form above also lands here, so a caption without quotes is
        // reported as a malformed control.
        return ControlLine(w, q);
    }

    // KIND ID "text" X Y CX CY [style N] [exstyle N]; KIND is a control word
    // or a quoted class name.
    bool ControlLine(const std::vector<std::string>& w, const std::vector<bool>& q) {
        // Seven words cover the kind, id, text and four geometry values, which makes the fixed
        // indexes below valid.
        if (w.size() < 7 || !q[2])
            return Error("expected a control: KIND ID \"text\" X Y CX CY");
        KDlgTemplateControl control;
        if (q[0]) {
            // Ordinal 0 goes with a class given by name; the predefined kinds set an ordinal and
            // leave the name empty.
            control.classOrdinal = 0;
            control.className = w[0];
            control.style = kChildVisible;
        } else {
            const ControlKind* kind = nullptr;
            for (const ControlKind& k : kControlKinds)
                if (w[0] == k.word)
                    kind = &k;
            if (!kind)
                return Error("unknown control '" + w[0] + "'");
            control.classOrdinal = kind->ordinal;
            control.style = kind->style;
        }
        int64_t id = 0;
        if (!Value(w[1], -1, template_.extended ? 0xFFFFFFFF : 0xFFFF, id))
            return false;
        control.id = id < 0 ? (template_.extended ? 0xFFFFFFFFu : 0xFFFFu) : uint32_t(id);
        control.text = w[2];
        if (!Geometry(w, 3, control.x, control.y, control.cx, control.cy) ||
            !Styles(w, 7, control.style, control.exStyle))
            return false;
        if (template_.controls.size() >= 0xFFFF)
            return Error("too many controls");
        template_.controls.push_back(std::move(control));
        return true;
    }

    ResourceBuildResult Finish() {
        std::vector<uint8_t>& out = result_.bytes;
        PutU32(out, kMagic);
        PutU16(out, kVersion);
        PutU16(out, uint16_t(entries_.size()));
        // The header takes 4 + 2 + 2 = 8 bytes and a directory record 2 + 2 + 4 + 4 = 12. With two
        // entries of 5 and 10 bytes the data begins at 8 + 24 = 32, the second entry at 37, and
        // the file ends at 47.
        uint32_t offset = uint32_t(8 + 12 * entries_.size());
        for (const Entry& e : entries_) {
            PutU16(out, e.type);
            PutU16(out, e.id);
            PutU32(out, offset);
            PutU32(out, uint32_t(e.data.size()));
            offset += uint32_t(e.data.size());
        }
        // The data must follow in the same order as the directory, as the offsets were summed that
        // way.
        for (const Entry& e : entries_)
            out.insert(out.end(), e.data.begin(), e.data.end());
        result_.ok = true;
        return result_;
    }

    struct DialogText {
        uint16_t flags = 0;
        uint16_t icon = 0;
        std::string caption, text, ok, cancel;
    };

    ResourceBuildResult result_;
    // Kept in the order of the description, which is also the order in the file.
    std::vector<Entry> entries_;
    State state_ = State::Top;
    DialogText dialog_;
    std::vector<uint8_t> accels_;
    KDlgTemplateText template_;
    std::string dialogLines_;
    int lineNumber_ = 0;
};

} // namespace

// A new Builder for each call keeps one description's entries out of the next.
ResourceBuildResult BuildResourceFile(const std::string& description) {
    return Builder().Run(description);
}
