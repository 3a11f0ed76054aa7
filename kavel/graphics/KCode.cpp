// Blit programs: the compiler from program text to instructions, the
// instruction listing, and the executor. Every stream is compiled into
// pre-decoded operations that a small interpreter runs; streams whose effect is
// recognised (copies, stores, bitwise combinations of source, pattern and
// destination, and the blend, doubling and smoothing programs) also get a fixed
// routine that runs whole rows at once with the same result.
#include "kavel/graphics/KCode.h"
#include "kavel/graphics/KBltCopy.h"

#include "host/HostThread.h"
#include "kavel/core/KCore.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KMem.h"
#include "kavel/core/KStr.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

static_assert(std::endian::native == std::endian::little, "pixel words are little-endian");

namespace {

// ---------------------------------------------------------------------------
// Instructions as the compiler emits them

// Register codes of the instruction operands. Work is the compiler's own
// evaluation place for expressions of more than one operand.
enum class Reg : uint8_t { None, W, D, S, T, A, B, C, Zero, Ones, Work, Count };

// kMnemonics and the table in DecodeAll are indexed by these values, so their order must follow
// this one.
enum class Op : uint8_t { Move, And, Or, Xor, Add, Sub, Not, Ror, Count };

constexpr std::array<const char*, size_t(Op::Count)> kMnemonics = {"move ", "and  ", "or   ", "xor  ",
                                                                   "add  ", "sub  ", "not  ", "ror  "};

// When memory is true, reg is the pointer and index the value register added to it, if any; byte
// has a meaning for value registers.
struct Operand {
    Reg reg = Reg::None;
    uint8_t byte = 0; // 0 the whole register at the operation's width, 1-4 one byte
    Reg index = Reg::None;
    bool memory = false;
};

struct Inst {
    Operand dest;
    Operand source;
    Op op = Op::Move;
    uint8_t width = 4; // bytes; for a pointer advance the number of bytes
};

using InstList = std::vector<Inst>;

constexpr size_t kTextLimit = 255;         // characters of one compiled text
constexpr size_t kPrefixedLimit = 251;     // of a first text that receives the prefix
constexpr const char kPrologue[] = "W=0 "; // put before every row prologue

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsValueRegister(char c) {
    return c == 'W' || c == 'A' || c == 'B' || c == 'C';
}

Reg RegisterOf(char c) {
    switch (c) {
        case 'W':
            return Reg::W;
        case 'D':
            return Reg::D;
        case 'S':
            return Reg::S;
        case 'T':
            return Reg::T;
        case 'A':
            return Reg::A;
        case 'B':
            return Reg::B;
        case 'C':
            return Reg::C;
        case '0':
            return Reg::Zero;
        case '1':
            // The digit 1 names all bits set, so W=1 at width 4 gives 0xFFFFFFFF.
            return Reg::Ones;
        default:
            return Reg::None;
    }
}

bool IsPointer(Reg r) {
    return r == Reg::D || r == Reg::S || r == Reg::T;
}

// Byte 3 or 4 of a register shares an operation with that register whole,
// with its byte 1 or 2, or with the register as an index. The rotation that
// brings the high byte down would move the other access as well.
bool HighByteConflict(const Operand& high, const Operand& other) {
    if (high.memory || high.byte < 3)
        return false;
    if (other.index == high.reg)
        return true;
    // Two high bytes of one register, as in W3=W4, do not conflict: one rotation brings both down.
    return !other.memory && other.reg == high.reg && other.byte <= 2;
}

bool Touches(const Inst& inst, Reg r) {
    return inst.dest.reg == r || inst.source.reg == r || inst.dest.index == r || inst.source.index == r;
}

// Adds a 16-bit rotation of a register, or drops the previous one when nothing
// between the two touched the register.
void EmitRotation(InstList& list, Reg r) {
    // Two rotations by 16 cancel, so W3=A3 followed by W4=A4 keeps one set of rotations around
    // both moves. The walk back stops at the first instruction that uses the register, since
    // dropping a rotation from before it would change what that instruction sees.
    for (size_t i = list.size(); i-- > 0;) {
        const Inst& inst = list[i];
        if (inst.op == Op::Ror && inst.dest.reg == r) {
            list.erase(list.begin() + ptrdiff_t(i));
            return;
        }
        if (Touches(inst, r))
            break;
    }
    Inst ror;
    ror.op = Op::Ror;
    ror.dest.reg = r;
    list.push_back(ror);
}

// One operation; byte 3 or 4 of a register is reached by rotating the
// register so that the byte sits in byte 1 or 2 for the operation.
void EmitOperation(InstList& list, Op op, Operand dest, Operand source, uint8_t width) {
    std::array<Reg, 2> rotated{};
    size_t count = 0;
    if (!dest.memory && dest.byte >= 3) {
        rotated[count++] = dest.reg;
        dest.byte = uint8_t(dest.byte - 2);
    }
    if (!source.memory && source.byte >= 3) {
        if (count == 0 || rotated[0] != source.reg)
            rotated[count++] = source.reg;
        source.byte = uint8_t(source.byte - 2);
    }
    for (size_t i = 0; i < count; ++i)
        EmitRotation(list, rotated[i]);
    list.push_back(Inst{dest, source, op, width});
    // The closing rotations put the registers back, so each statement, and with it each text,
    // leaves the bytes in their named places.
    for (size_t i = count; i-- > 0;)
        EmitRotation(list, rotated[i]);
}

// Compiles one upper-cased text. On failure `errorOffset` is the offset in the
// text where compiling stopped.
class TextCompiler {
  public:
    explicit TextCompiler(const char* text) : text_(text), length_(std::strlen(text)) {}

    // Each turn of the loop takes a width token or a statement. A width stays in force until the
    // next token and starts as 4 in each text. The result is handed over when the whole text has
    // compiled, so a failure leaves out as it was.
    bool Compile(InstList& out, size_t& errorOffset) {
        // The shortest statement, such as D=S, has three characters.
        if (length_ < 3)
            return Fail(0, errorOffset);
        size_t pos = 0;
        while (true) {
            while (IsBlank(text_[pos]))
                ++pos;
            if (text_[pos] == 0)
                break;
            if (IsWidthToken(pos)) {
                width_ = uint8_t(text_[pos] - '0');
                ++pos;
                continue;
            }
            size_t stop = 0;
            if (!Statement(pos, stop))
                return Fail(stop, errorOffset);
        }
        // A byte conflict is reported at the end of the text, after all of it has been parsed,
        // whereas a syntax error gives its own place.
        if (statements_ == 0 || conflict_)
            return Fail(length_, errorOffset);
        // The pointers move after all statements, so each unindexed S, T or D within one run means
        // the same address.
        AddAdvance(Reg::S);
        AddAdvance(Reg::T);
        AddAdvance(Reg::D);
        out = std::move(list_);
        return true;
    }

  private:
    static bool Fail(size_t at, size_t& errorOffset) {
        errorOffset = at;
        return false;
    }

    // A 1, 2 or 4 standing alone is a width; a digit within a statement, as in W1 or D=1, is taken
    // by ParseOperand. Looking one character ahead is allowed because the caller has already ruled
    // out the terminator at pos.
    bool IsWidthToken(size_t pos) const {
        const char c = text_[pos];
        return (c == '1' || c == '2' || c == '4') && (text_[pos + 1] == 0 || IsBlank(text_[pos + 1]));
    }

    // operand: W A B C [1-4]  |  D S T [index]  |  0 1. A value register used
    // as an address (such as WA) cannot reach memory: values are 32 bits wide.
    bool ParseOperand(size_t& pos, Operand& out, size_t& stop) const {
        // On success pos moves past the operand: two characters for TW or W3, one for S. On
        // failure stop names the character that did not fit.
        const char c = text_[pos];
        const Reg r = RegisterOf(c);
        if (r == Reg::None) {
            stop = pos;
            return false;
        }
        const char next = text_[pos + 1];
        out = Operand{};
        out.reg = r;
        // D, S and T mean the memory they point at; a text has no way to name the value of the
        // pointer itself.
        if (IsPointer(r)) {
            out.memory = true;
            if (IsValueRegister(next)) {
                out.index = RegisterOf(next);
                pos += 2;
                return true;
            }
            pos += 1;
            return true;
        }
        if (IsValueRegister(next)) {
            stop = pos + 1;
            return false;
        }
        if (r != Reg::Zero && r != Reg::Ones && next >= '1' && next <= '4') {
            out.byte = uint8_t(next - '0');
            pos += 2;
            return true;
        }
        pos += 1;
        return true;
    }

    // An unindexed access counts toward the pointer's advance with the width in force, even when a
    // byte destination narrows the read itself to one byte. Indexed accesses do not count, so a
    // table that is read as TW stays where it is.
    void NoteAccess(const Operand& o) {
        if (!o.memory || o.index != Reg::None)
            return;
        uint8_t& widest = widest_[size_t(o.reg)];
        widest = std::max(widest, width_);
    }

    // destination '=' operand { operator operand }, evaluated left to right.
    bool Statement(size_t& pos, size_t& stop) {
        const size_t destAt = pos;
        Operand dest;
        if (!ParseOperand(pos, dest, stop))
            return false;
        if (dest.reg == Reg::Zero || dest.reg == Reg::Ones) {
            stop = destAt;
            return false;
        }
        if (text_[pos] != '=') {
            stop = pos;
            return false;
        }
        ++pos;
        struct Term {
            Op op;
            Operand operand;
        };
        std::vector<Term> terms;
        Operand first;
        if (!ParseOperand(pos, first, stop))
            return false;
        terms.push_back({Op::Move, first});
        while (text_[pos] != 0 && !IsBlank(text_[pos])) {
            Op op;
            switch (text_[pos]) {
                case '&':
                    op = Op::And;
                    break;
                case '|':
                    op = Op::Or;
                    break;
                case '^':
                    op = Op::Xor;
                    break;
                case '+':
                    op = Op::Add;
                    break;
                case '-':
                    op = Op::Sub;
                    break;
                default:
                    stop = pos;
                    return false;
            }
            ++pos;
            Operand operand;
            if (!ParseOperand(pos, operand, stop))
                return false;
            terms.push_back({op, operand});
        }

        NoteAccess(dest);
        for (const Term& t : terms)
            NoteAccess(t.operand);
        ++statements_;
        // A statement into one byte of a register reads one byte of each
        // memory operand: the result's other bytes are dropped anyway, and a
        // wider read of a table entry at T + W would pass the table's end.
        const uint8_t width = !dest.memory && dest.byte != 0 ? 1 : width_;
        // A plain move needs no Work register, but its two operands then share one operation, and
        // a high byte may clash with another use of its register. Longer statements go through
        // Work, so each of their operations names one operand of the text and needs no such check.
        if (terms.size() == 1) {
            if (HighByteConflict(dest, first) || HighByteConflict(first, dest))
                conflict_ = true;
            EmitOperation(list_, Op::Move, dest, first, width);
            return true;
        }
        // D=S&A|B becomes work=S, work&=A, work|=B, D=work. The destination is written last, so it
        // may also appear on the right.
        Operand work;
        work.reg = Reg::Work;
        EmitOperation(list_, Op::Move, work, terms[0].operand, width);
        for (size_t i = 1; i < terms.size(); ++i)
            EmitOperation(list_, terms[i].op, work, terms[i].operand, width);
        EmitOperation(list_, Op::Move, dest, work, width);
        return true;
    }

    // A pointer gets one advance, by its widest access: a text that reads S twice at width 1 still
    // moves S by 1.
    void AddAdvance(Reg pointer) {
        const uint8_t bytes = widest_[size_t(pointer)];
        if (bytes == 0)
            return;
        Inst inc;
        inc.op = Op::Add;
        inc.dest.reg = pointer;
        inc.width = bytes;
        list_.push_back(inc);
    }

    const char* text_;
    size_t length_;
    uint8_t width_ = 4;
    size_t statements_ = 0;
    bool conflict_ = false;
    std::array<uint8_t, size_t(Reg::Count)> widest_{};
    InstList list_;
};

// A text cannot make a pointer a register operand, so an Add to one can be nothing but an advance.
bool IsAdvance(const Inst& inst) {
    return inst.op == Op::Add && !inst.dest.memory && IsPointer(inst.dest.reg);
}

// ---------------------------------------------------------------------------
// Listing

char LetterOf(Reg r) {
    constexpr std::array<char, size_t(Reg::Count)> kLetters = {'?', 'w', 'd', 's', 't', 'a',
                                                               'b', 'c', '0', '1', 'r'};
    return kLetters[size_t(r)];
}

std::string OperandText(const Operand& o, uint8_t width) {
    std::string text;
    if (o.memory) {
        text = "[";
        text += LetterOf(o.reg);
        if (o.index != Reg::None) {
            text += '+';
            text += LetterOf(o.index);
        }
        return text + "]";
    }
    if (o.reg == Reg::Zero)
        return "0";
    if (o.reg == Reg::Ones)
        return width == 1 ? "0FFh" : width == 2 ? "0FFFFh" : "0FFFFFFFFh";
    text += LetterOf(o.reg);
    if (o.byte == 1)
        text += 'l';
    else if (o.byte == 2)
        text += 'h';
    else if (width == 2)
        text += 'x';
    else if (width == 1)
        text += 'l';
    return text;
}

// The text "1 W3=S" lists as a rotation of w by 16, a move from [s] to wl, the rotation back, an
// increment of s by 1, and ret.
std::string ListingOf(const InstList& list) {
    std::string text;
    char line[32];
    for (const Inst& inst : list) {
        if (IsAdvance(inst)) {
            std::snprintf(line, sizeof(line), "inc  %c,%u\n", LetterOf(inst.dest.reg), unsigned(inst.width));
            text += line;
            continue;
        }
        text += kMnemonics[size_t(inst.op)];
        if (inst.op == Op::Ror) {
            text += OperandText(inst.dest, 4) + ",16\n";
            continue;
        }
        text += OperandText(inst.dest, inst.width);
        if (inst.op != Op::Not)
            text += "," + OperandText(inst.source, inst.width);
        text += '\n';
    }
    return text + "ret";
}

// ---------------------------------------------------------------------------
// Pre-decoded operations and the interpreter

// Value registers of the machine, and its pointers.
enum class Value : uint8_t { W, A, B, C, Work, Count };
enum class Pointer : uint8_t { D, S, T, Count };

enum class PlaceKind : uint8_t { Register, Memory, MemoryIndexed, Constant };

struct Place {
    PlaceKind kind = PlaceKind::Constant;
    uint8_t slot = 0;  // Value or Pointer
    uint8_t shift = 0; // bit position of a register field
    uint8_t index = 0; // Value of the index of MemoryIndexed
    uint32_t mask = 0; // field mask of a register (unshifted), or the constant
};

enum class UopCode : uint8_t { Move, And, Or, Xor, Add, Sub, Ror, Advance, Count };

struct Uop {
    UopCode code = UopCode::Move;
    uint8_t width = 4; // bytes of the operation, or of the pointer advance
    Place dest;
    Place source;
};

// Starts all zero, so W is 0 at the first run even when the text does not set it. The pointers are
// full addresses, while the registers hold 32 bits.
struct Machine {
    std::array<uint32_t, size_t(Value::Count)> reg{};
    std::array<uintptr_t, size_t(Pointer::Count)> ptr{};
};

// Width 4 has its own branch because shifting a 32-bit value by 32 is undefined. Width 2 gives
// 0xFFFF.
constexpr uint32_t WidthMask(uint32_t width) {
    return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
}

uint8_t ValueSlot(Reg r) {
    switch (r) {
        case Reg::W:
            return uint8_t(Value::W);
        case Reg::A:
            return uint8_t(Value::A);
        case Reg::B:
            return uint8_t(Value::B);
        case Reg::C:
            return uint8_t(Value::C);
        default:
            return uint8_t(Value::Work);
    }
}

uint8_t PointerSlot(Reg r) {
    return r == Reg::D ? uint8_t(Pointer::D) : r == Reg::S ? uint8_t(Pointer::S) : uint8_t(Pointer::T);
}

Place Decode(const Operand& o, uint8_t width) {
    Place p;
    if (o.memory) {
        p.slot = PointerSlot(o.reg);
        if (o.index != Reg::None) {
            p.kind = PlaceKind::MemoryIndexed;
            p.index = ValueSlot(o.index);
        } else {
            p.kind = PlaceKind::Memory;
        }
        return p;
    }
    if (o.reg == Reg::Zero || o.reg == Reg::Ones || o.reg == Reg::None) {
        p.kind = PlaceKind::Constant;
        // All ones are cut to the width here, so Read can hand the constant out as it is.
        p.mask = o.reg == Reg::Ones ? WidthMask(width) : 0;
        return p;
    }
    p.kind = PlaceKind::Register;
    p.slot = ValueSlot(o.reg);
    if (o.byte == 0) {
        p.mask = WidthMask(width);
    } else {
        // Byte 2 becomes mask 0xFF with shift 8. The operation's width does not enter, so a
        // register byte used in a wider operation arrives with zeros above it.
        p.mask = 0xFF;
        p.shift = uint8_t(8 * (o.byte - 1));
    }
    return p;
}

std::vector<Uop> DecodeAll(const InstList& list) {
    std::vector<Uop> uops;
    for (const Inst& inst : list) {
        Uop u;
        u.width = inst.width;
        // Advances are recognised first: as instructions they are Add operations and would
        // otherwise be decoded as arithmetic on a value register.
        if (IsAdvance(inst)) {
            u.code = UopCode::Advance;
            u.dest.slot = PointerSlot(inst.dest.reg);
        } else if (inst.op == Op::Ror) {
            u.code = UopCode::Ror;
            u.dest = Decode(inst.dest, 4);
        } else {
            // Indexed by Op, whose first six values stand in this order.
            constexpr std::array<UopCode, 6> kCodes = {UopCode::Move, UopCode::And, UopCode::Or,
                                                       UopCode::Xor,  UopCode::Add, UopCode::Sub};
            u.code = kCodes[size_t(inst.op)];
            u.dest = Decode(inst.dest, inst.width);
            u.source = Decode(inst.source, inst.width);
        }
        uops.push_back(u);
    }
    return uops;
}

uint32_t LoadAt(uintptr_t address, uint32_t width) {
    const auto* p = reinterpret_cast<const uint8_t*>(address);
    if (width == 1)
        return p[0];
    if (width == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void StoreAt(uintptr_t address, uint32_t width, uint32_t value) {
    auto* p = reinterpret_cast<uint8_t*>(address);
    if (width == 1) {
        p[0] = uint8_t(value);
        return;
    }
    if (width == 2) {
        const uint16_t v = uint16_t(value);
        std::memcpy(p, &v, 2);
        return;
    }
    std::memcpy(p, &value, 4);
}

// An index of 0xFFFFFFF0 reaches 16 bytes before the pointer, so a program can look back at memory
// it has passed.
uintptr_t IndexedAddress(const Machine& m, const Place& p) {
    // The index is a signed 32-bit offset, as address arithmetic of 32 bits
    // would have wrapped it.
    return m.ptr[p.slot] + uintptr_t(intptr_t(int32_t(m.reg[p.index])));
}

uint32_t Read(const Machine& m, const Place& p, uint32_t width) {
    switch (p.kind) {
        case PlaceKind::Register:
            return (m.reg[p.slot] >> p.shift) & p.mask;
        case PlaceKind::Memory:
            return LoadAt(m.ptr[p.slot], width);
        case PlaceKind::MemoryIndexed:
            return LoadAt(IndexedAddress(m, p), width);
        case PlaceKind::Constant:
            break;
    }
    return p.mask;
}

void Write(Machine& m, const Place& p, uint32_t width, uint32_t value) {
    switch (p.kind) {
        case PlaceKind::Register: {
            uint32_t& r = m.reg[p.slot];
            // Bits outside the field are kept, so a narrow result leaves the rest of the register
            // alone: writing 0xAB to byte 2 of 0x11223344 gives 0x1122AB44.
            r = (r & ~(p.mask << p.shift)) | ((value & p.mask) << p.shift);
            return;
        }
        case PlaceKind::Memory:
            StoreAt(m.ptr[p.slot], width, value);
            return;
        case PlaceKind::MemoryIndexed:
            StoreAt(IndexedAddress(m, p), width, value);
            return;
        case PlaceKind::Constant:
            return;
    }
}

// Runs one text once, straight through, since programs have no branches. Arithmetic wraps at the
// width because Write keeps just the bits that fit: 0xFF plus 1 at width 1 gives 0, and no carry
// reaches the next byte.
void RunText(Machine& m, const Uop* uops, uint32_t count) {
    for (const Uop* u = uops; u != uops + count; ++u) {
        const uint32_t w = u->width;
        switch (u->code) {
            case UopCode::Move:
                Write(m, u->dest, w, Read(m, u->source, w));
                break;
            case UopCode::And:
                Write(m, u->dest, w, Read(m, u->dest, w) & Read(m, u->source, w));
                break;
            case UopCode::Or:
                Write(m, u->dest, w, Read(m, u->dest, w) | Read(m, u->source, w));
                break;
            case UopCode::Xor:
                Write(m, u->dest, w, Read(m, u->dest, w) ^ Read(m, u->source, w));
                break;
            case UopCode::Add:
                Write(m, u->dest, w, Read(m, u->dest, w) + Read(m, u->source, w));
                break;
            case UopCode::Sub:
                Write(m, u->dest, w, Read(m, u->dest, w) - Read(m, u->source, w));
                break;
            case UopCode::Ror:
                m.reg[u->dest.slot] = std::rotr(m.reg[u->dest.slot], 16);
                break;
            case UopCode::Advance:
                m.ptr[u->dest.slot] += w;
                break;
            case UopCode::Count:
                break;
        }
    }
}

// ---------------------------------------------------------------------------
// What a text does, for choosing a fixed routine

using ByteMasks = std::array<uint8_t, size_t(Value::Count)>; // bytes 0-3 of each register as bits

// A field with shift 8 gives binary 0010, a whole register at width 2 gives 0011.
uint8_t BytesOf(const Place& p) {
    const uint32_t field = p.mask << p.shift;
    uint8_t bytes = 0;
    for (uint32_t b = 0; b < 4; ++b)
        if (field & (0xFFu << (8 * b)))
            bytes = uint8_t(bytes | (1u << b));
    return bytes;
}

// A rotation by 16 swaps the halves of a register: byte 0 trades places with byte 2 and byte 1
// with byte 3, so mask 1 becomes 4.
uint8_t Rotated(uint8_t bytes) {
    return uint8_t(((bytes << 2) | (bytes >> 2)) & 0xF);
}

struct TextFacts {
    std::array<uint32_t, size_t(Pointer::Count)> advance{};
    ByteMasks writes{};
};

// Walks a text tracking which register bytes it reads and writes. A read of a
// byte that the text has not written before is a dependence on earlier runs
// when some text writes that byte.
template <typename OnRead>
ByteMasks WalkRegisterBytes(const std::vector<Uop>& uops, OnRead&& onRead) {
    ByteMasks written{};
    // Whether each register stands rotated at this point of the text. While it does, the field an
    // operation calls byte 1 is byte 3 of the register as the program names it, so masks are
    // turned back and both callbacks and result speak of the named bytes.
    std::array<bool, size_t(Value::Count)> rotated{};
    auto physical = [&](const Place& p) {
        const uint8_t b = BytesOf(p);
        return rotated[p.slot] ? Rotated(b) : b;
    };
    auto read = [&](const Place& p) {
        if (p.kind == PlaceKind::Register)
            onRead(p.slot, physical(p), written);
        // An index uses the whole register, so all four bytes count as read. Without a W=0 earlier
        // in the text, TW depends on upper bytes left from before.
        if (p.kind == PlaceKind::MemoryIndexed)
            onRead(p.index, uint8_t(0xF), written);
    };
    for (const Uop& u : uops) {
        if (u.code == UopCode::Advance)
            continue;
        if (u.code == UopCode::Ror) {
            rotated[u.dest.slot] = !rotated[u.dest.slot];
            continue;
        }
        read(u.source);
        if (u.code != UopCode::Move)
            read(u.dest);
        if (u.dest.kind == PlaceKind::MemoryIndexed)
            onRead(u.dest.index, uint8_t(0xF), written);
        if (u.dest.kind == PlaceKind::Register)
            written[u.dest.slot] = uint8_t(written[u.dest.slot] | physical(u.dest));
    }
    return written;
}

TextFacts FactsOf(const std::vector<Uop>& uops) {
    TextFacts facts;
    for (const Uop& u : uops)
        if (u.code == UopCode::Advance)
            facts.advance[u.dest.slot] += u.width;
    facts.writes = WalkRegisterBytes(uops, [](uint8_t, uint8_t, const ByteMasks&) {});
    return facts;
}

// A byte is carried over when this text reads it before writing it and some text writes it. Bytes
// that no text writes hold the caller's value throughout and are no dependence. Work is left out
// because each statement that uses it sets it first.
bool DependsOnEarlierRuns(const std::vector<Uop>& uops, const ByteMasks& writtenAnywhere) {
    bool depends = false;
    WalkRegisterBytes(uops, [&](uint8_t slot, uint8_t bytes, const ByteMasks& written) {
        if (slot == uint8_t(Value::Work))
            return;
        if (bytes & ~written[slot] & writtenAnywhere[slot])
            depends = true;
    });
    return depends;
}

// The whole-row effects a text can have that the generic row routine runs.
enum class TextKind : uint8_t { Other, Nothing, Copy, Store, Bitwise, Count };

struct TextPlan {
    TextKind kind = TextKind::Other;
    // Stays 0 for Nothing, so such a text covers no bytes of the row.
    uint8_t width = 0; // bytes per run
    bool readsSource = false;
    uint8_t truth = 0; // Bitwise: destination as a function of pattern, source, destination
    Place storeFrom;   // Store: the register or constant stored
};

// Truth-table values of the three inputs of a bitwise text: bit (4p + 2s + d)
// of a function is its value for pattern bit p, source bit s, destination bit d.
constexpr uint8_t kPatternBits = 0xF0;
constexpr uint8_t kSourceBits = 0xCC;
constexpr uint8_t kDestBits = 0xAA;

bool IsWholeRegister(const Place& p, uint8_t width) {
    return p.kind == PlaceKind::Register && p.shift == 0 && p.mask == WidthMask(width);
}

bool IsMemory(const Place& p, Pointer ptr) {
    return p.kind == PlaceKind::Memory && p.slot == uint8_t(ptr);
}

// A text that combines the destination, the source and the pattern in C with
// and, or and exclusive or at one width, through temporaries it sets itself,
// reading the source before it writes the destination.
bool AnalyseBitwise(const std::vector<Uop>& uops, const TextFacts& facts, bool patternIsInput,
                    TextPlan& plan) {
    uint8_t width = 0;
    // What each register holds, as a truth table, or -1 while the text has not set it. The text is
    // run over tables instead of data: D=S^D gives 0xCC ^ 0xAA = 0x66, and D=C&S gives 0xF0 & 0xCC
    // = 0xC0.
    std::array<int, size_t(Value::Count)> sym;
    sym.fill(-1);
    int dest = kDestBits;
    bool wroteDest = false;
    bool readsSource = false;
    auto value = [&](const Place& p, int& out) {
        switch (p.kind) {
            case PlaceKind::Constant:
                out = p.mask ? 0xFF : 0x00;
                return true;
            case PlaceKind::Memory:
                if (p.slot == uint8_t(Pointer::D)) {
                    out = dest;
                    return true;
                }
                if (p.slot == uint8_t(Pointer::S)) {
                    // The source may be the destination: once the text has
                    // written D, a read of S may see what it wrote.
                    if (wroteDest)
                        return false;
                    readsSource = true;
                    out = kSourceBits;
                    return true;
                }
                return false;
            case PlaceKind::Register:
                // A byte field would combine bits from different positions, which a truth table
                // cannot express, so whole registers at the text's one width are required.
                if (!IsWholeRegister(p, width))
                    return false;
                if (sym[p.slot] >= 0) {
                    out = sym[p.slot];
                    return true;
                }
                if (p.slot == uint8_t(Value::C) && patternIsInput) {
                    out = kPatternBits;
                    return true;
                }
                return false;
            case PlaceKind::MemoryIndexed:
                return false;
        }
        return false;
    };
    for (const Uop& u : uops) {
        if (u.code == UopCode::Advance)
            continue;
        if (u.code != UopCode::Move && u.code != UopCode::And && u.code != UopCode::Or &&
            u.code != UopCode::Xor)
            return false;
        if (width == 0)
            width = u.width;
        if (u.width != width)
            return false;
        int result = 0;
        if (!value(u.source, result))
            return false;
        if (u.code != UopCode::Move) {
            int current = 0;
            if (!value(u.dest, current))
                return false;
            result = u.code == UopCode::And  ? (current & result)
                     : u.code == UopCode::Or ? (current | result)
                                             : (current ^ result);
        }
        if (IsMemory(u.dest, Pointer::D)) {
            dest = result;
            wroteDest = true;
        } else if (IsWholeRegister(u.dest, width) && u.dest.slot != uint8_t(Value::C)) {
            // Temporaries may be any whole register but C, because RunSegment takes the pattern
            // for the row from C.
            sym[u.dest.slot] = result;
        } else {
            return false;
        }
    }
    if (!wroteDest)
        return false;
    // The row routine steps through memory without gaps, so the destination must advance by
    // exactly the width, and the source by the width if it is read and not at all if it is not.
    const uint32_t sourceAdvance = readsSource ? width : 0;
    if (facts.advance[size_t(Pointer::D)] != width || facts.advance[size_t(Pointer::S)] != sourceAdvance ||
        facts.advance[size_t(Pointer::T)] != 0)
        return false;
    plan.kind = TextKind::Bitwise;
    plan.width = width;
    plan.readsSource = readsSource;
    plan.truth = uint8_t(dest);
    return true;
}

// Tries the simplest effects first: nothing, a copy, a store, and last a bitwise combination.
// AnalyseBitwise changes the plan just when it succeeds, so a text that fits none keeps
// TextKind::Other.
TextPlan PlanText(const std::vector<Uop>& uops, const TextFacts& facts, const ByteMasks& writtenAnywhere) {
    TextPlan plan;
    std::vector<Uop> body;
    for (const Uop& u : uops)
        if (u.code != UopCode::Advance)
            body.push_back(u);
    const auto& adv = facts.advance;
    const bool noAdvance = adv[0] == 0 && adv[1] == 0 && adv[2] == 0;

    // Only sets W from constants: the row prologue "W=0".
    if (noAdvance && std::all_of(body.begin(), body.end(), [](const Uop& u) {
            return u.code == UopCode::Move && u.dest.kind == PlaceKind::Register &&
                   u.dest.slot == uint8_t(Value::W) && u.source.kind == PlaceKind::Constant;
        })) {
        plan.kind = TextKind::Nothing;
        return plan;
    }
    if (body.size() == 1 && body[0].code == UopCode::Move && IsMemory(body[0].dest, Pointer::D)) {
        const Uop& u = body[0];
        const uint8_t w = u.width;
        if (IsMemory(u.source, Pointer::S) && adv[size_t(Pointer::S)] == w && adv[size_t(Pointer::D)] == w &&
            adv[size_t(Pointer::T)] == 0) {
            plan.kind = TextKind::Copy;
            plan.width = w;
            plan.readsSource = true;
            return plan;
        }
        const bool constant = u.source.kind == PlaceKind::Constant;
        // A stored register must hold one value for the whole blit. A, B and C qualify when
        // neither text writes them; W and Work are ruled out by name.
        const bool steadyRegister = IsWholeRegister(u.source, w) && u.source.slot != uint8_t(Value::W) &&
                                    u.source.slot != uint8_t(Value::Work) &&
                                    writtenAnywhere[u.source.slot] == 0;
        if ((constant || steadyRegister) && adv[size_t(Pointer::D)] == w && adv[size_t(Pointer::S)] == 0 &&
            adv[size_t(Pointer::T)] == 0) {
            plan.kind = TextKind::Store;
            plan.width = w;
            plan.storeFrom = u.source;
            return plan;
        }
    }
    // C is the pattern when no text writes it. Once one does, its value changes during the blit
    // and cannot be a fixed input.
    AnalyseBitwise(uops, facts, writtenAnywhere[size_t(Value::C)] == 0, plan);
    return plan;
}

// ---------------------------------------------------------------------------
// Row routines

// The programs with a routine of their own, by their texts as compiled.
enum class Known : uint8_t {
    None,
    Generic,     // both texts have plans: copies, stores, bitwise combinations
    BlendDS,     // d = T[256 d + s], per byte and per word
    BlendSD,     // d = T[256 s + d]
    HDouble,     // horizontal doubling with smoothing
    VSmooth,     // vertical smoothing of two source rows
    PixelDouble, // each source byte written twice
    Count
};

struct KnownProgram {
    Known known;
    bool byteAndWord;
    const char* first;
    const char* second;
};

constexpr KnownProgram kKnownPrograms[] = {
    {Known::BlendDS, true, "4 W=0 1 A=S B=D W1=A1 W2=B1 D=TW",
     "4 W=0 A=S B=D W1=A1 W2=B1 C1=TW W1=A2 W2=B2 C2=TW W1=A3 W2=B3 C3=TW W1=A4 W2=B4 C4=TW D=C"},
    {Known::BlendSD, true, "4 W=0 1 A=D B=S W1=A1 W2=B1 D=TW",
     "4 W=0 A=D B=S W1=A1 W2=B1 C1=TW W1=A2 W2=B2 C2=TW W1=A3 W2=B3 C3=TW W1=A4 W2=B4 C4=TW D=C"},
    {Known::HDouble, false, "W=0 1 W2=S W1=W2 2 D=W", "1 W1=W2 W2=S W1=TW 2 D=W"},
    {Known::VSmooth, false, "W=0", "1 W1=S W2=SC D=TW"},
    {Known::PixelDouble, false, "W=0", "1 W1=S W2=W1 2 D=W"},
};

// Runs of blanks become one space and those at the ends vanish, so a bare prologue with its
// trailing space compares equal to "W=0".
std::string Normalised(const char* text) {
    std::string out;
    bool blank = false;
    for (const char* p = text; *p; ++p) {
        if (IsBlank(*p)) {
            blank = true;
            continue;
        }
        if (blank && !out.empty())
            out += ' ';
        blank = false;
        out += *p;
    }
    return out;
}

// 0x12 at width 1 becomes 0x1212121212121212, and 0x1234 at width 2 becomes 0x1234123412341234.
uint64_t Replicate(uint32_t value, uint32_t width) {
    if (width == 1)
        return uint64_t(value & 0xFF) * 0x0101010101010101ull;
    if (width == 2)
        return uint64_t(value & 0xFFFF) * 0x0001000100010001ull;
    return uint64_t(value) | (uint64_t(value) << 32);
}

uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

void Store64(uint8_t* p, uint64_t v) {
    std::memcpy(p, &v, 8);
}

// Fills n bytes with a pattern that repeats every 8 bytes from d.
void FillPattern(uint8_t* d, size_t n, uint64_t pattern) {
    if (pattern == (pattern & 0xFF) * 0x0101010101010101ull) {
        std::memset(d, int(pattern & 0xFF), n);
        return;
    }
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
        Store64(d + i, pattern);
    // The tail takes the low bytes of the pattern. They are the ones due next, since i is a
    // multiple of 8 and the low byte comes first in memory.
    std::memcpy(d + i, &pattern, n - i);
}

// A ternary function of pattern, source and destination bits as four masks
// for a fixed pattern: bit by bit, the result is select(s, select(d, M11,
// M10), select(d, M01, M00)) with Msd the function's value for that pattern
// bit.
struct TernaryMasks {
    // k1 and k0 mark the bits where the function changes with d, for s set and for s clear.
    uint64_t m10, k1, m00, k0;
};

// For truth 0x66, source xor destination, the pattern drops out: m10 and m01 are all ones, m11 and
// m00 are zero, and so k1 and k0 are all ones.
TernaryMasks MakeMasks(uint8_t truth, uint64_t pattern) {
    auto value = [&](uint32_t s, uint32_t d) {
        const uint64_t whenSet = (truth >> (4 + 2 * s + d)) & 1 ? ~0ull : 0;
        const uint64_t whenClear = (truth >> (2 * s + d)) & 1 ? ~0ull : 0;
        return (pattern & whenSet) | (~pattern & whenClear);
    };
    const uint64_t m11 = value(1, 1), m10 = value(1, 0), m01 = value(0, 1), m00 = value(0, 0);
    return {m10, m10 ^ m11, m00, m00 ^ m01};
}

// m10 ^ (k1 & d) is m10 where d is 0 and m11 where d is 1. The last line picks between the two
// results by s in the same way.
inline uint64_t Ternary(const TernaryMasks& m, uint64_t s, uint64_t d) {
    const uint64_t one = m.m10 ^ (m.k1 & d);
    const uint64_t zero = m.m00 ^ (m.k0 & d);
    return zero ^ ((one ^ zero) & s);
}

template <bool kReadsSource>
void TernarySpan(uint8_t* d, const uint8_t* s, size_t n, const TernaryMasks& m) {
    size_t i = 0;
    // Sixteen bytes of source are read before any are stored. A source that starts a few bytes
    // before the destination would be read too early for run-by-run order, and SpansAgreeWithRuns
    // keeps such blits away from here.
    for (; i + 16 <= n; i += 16) {
        const uint64_t s0 = kReadsSource ? Load64(s + i) : 0;
        const uint64_t s1 = kReadsSource ? Load64(s + i + 8) : 0;
        const uint64_t d0 = Load64(d + i), d1 = Load64(d + i + 8);
        Store64(d + i, Ternary(m, s0, d0));
        Store64(d + i + 8, Ternary(m, s1, d1));
    }
    for (; i + 8 <= n; i += 8)
        Store64(d + i, Ternary(m, kReadsSource ? Load64(s + i) : 0, Load64(d + i)));
    if (i == n)
        return;
    // The last 1 to 7 bytes go through zeroed words, so nothing past n is read or written.
    uint64_t sv = 0, dv = 0;
    if (kReadsSource)
        std::memcpy(&sv, s + i, n - i);
    std::memcpy(&dv, d + i, n - i);
    const uint64_t r = Ternary(m, sv, dv);
    std::memcpy(d + i, &r, n - i);
}

// The machine is a copy of the state before the first row. Its table address holds for all rows,
// because no plan and no known program advances T.
struct RowContext {
    const TextPlan* plans; // first, second
    const Machine* machine;
};

void RunSegment(const TextPlan& plan, const Machine& m, uint8_t* d, const uint8_t* s, uint32_t runs) {
    const size_t n = size_t(runs) * plan.width;
    if (n == 0)
        return;
    switch (plan.kind) {
        case TextKind::Copy:
            KBltCopyBytes(d, s, n);
            return;
        case TextKind::Store:
            FillPattern(d, n, Replicate(Read(m, plan.storeFrom, plan.width), plan.width));
            return;
        case TextKind::Bitwise: {
            const uint64_t pattern = Replicate(m.reg[size_t(Value::C)], plan.width);
            const TernaryMasks masks = MakeMasks(plan.truth, pattern);
            if (plan.readsSource)
                TernarySpan<true>(d, s, n, masks);
            else
                TernarySpan<false>(d, nullptr, n, masks);
            return;
        }
        case TextKind::Nothing:
        case TextKind::Other:
        case TextKind::Count:
            return;
    }
}

uint32_t SourceStep(const TextPlan& plan) {
    return plan.readsSource ? plan.width : 0;
}

// h, w and t count the runs of the first text, the second, and the first again, as in the other
// row routines. With plans of width 1 and 4, the counts 3, 10 and 2 cover 3, 40 and 2 bytes.
void RowGeneric(const RowContext& ctx, uint8_t* d, const uint8_t* s, uint32_t h, uint32_t w, uint32_t t) {
    const TextPlan& first = ctx.plans[0];
    const TextPlan& second = ctx.plans[1];
    RunSegment(first, *ctx.machine, d, s, h);
    d += size_t(h) * first.width;
    s += size_t(h) * SourceStep(first);
    RunSegment(second, *ctx.machine, d, s, w);
    d += size_t(w) * second.width;
    s += size_t(w) * SourceStep(second);
    RunSegment(first, *ctx.machine, d, s, t);
}

// The blend tables: per byte and per word the same lookup, in the order the
// programs read and write (a word's four lookups before its store).
template <bool kSourceLow>
void RowBlend(const RowContext& ctx, uint8_t* d, const uint8_t* s, uint32_t h, uint32_t w, uint32_t t) {
    const uint8_t* table = reinterpret_cast<const uint8_t*>(ctx.machine->ptr[size_t(Pointer::T)]);
    // kSourceLow puts the source in the low byte of the index: source 0x10 over destination 0x20
    // reads entry 0x2010, and the other order reads 0x1020.
    auto lookup = [table](uint32_t sv, uint32_t dv) {
        return kSourceLow ? table[sv | (dv << 8)] : table[dv | (sv << 8)];
    };
    for (uint32_t i = 0; i < h; ++i)
        d[i] = lookup(s[i], d[i]);
    d += h;
    s += h;
    for (uint32_t i = 0; i < w; ++i, d += 4, s += 4) {
        uint32_t sv, dv;
        std::memcpy(&sv, s, 4);
        std::memcpy(&dv, d, 4);
        const uint32_t out = uint32_t(lookup(sv & 0xFF, dv & 0xFF)) |
                             (uint32_t(lookup((sv >> 8) & 0xFF, (dv >> 8) & 0xFF)) << 8) |
                             (uint32_t(lookup((sv >> 16) & 0xFF, (dv >> 16) & 0xFF)) << 16) |
                             (uint32_t(lookup(sv >> 24, dv >> 24)) << 24);
        std::memcpy(d, &out, 4);
    }
    for (uint32_t i = 0; i < t; ++i)
        d[i] = lookup(s[i], d[i]);
}

// Prologue: the first source pixel twice. Unit: the next source pixel n after
// the lookup of (previous, n).
void RowHDouble(const RowContext& ctx, uint8_t* d, const uint8_t* s, uint32_t h, uint32_t w, uint32_t) {
    const uint8_t* table = reinterpret_cast<const uint8_t*>(ctx.machine->ptr[size_t(Pointer::T)]);
    uint32_t previous = 0;
    if (h) {
        previous = s[0];
        d[0] = uint8_t(previous);
        d[1] = uint8_t(previous);
        s += 1;
        d += 2;
    }
    for (uint32_t i = 0; i < w; ++i) {
        const uint32_t next = s[i];
        // Source pixels 10 and 20 give 10, 10 from the prologue, then T[10 + 256 * 20] and 20 from
        // the first unit.
        const uint8_t mixed = table[previous | (next << 8)];
        d[2 * i] = mixed;
        d[2 * i + 1] = uint8_t(next);
        previous = next;
    }
}

// C is the signed distance to the second source row: with C at 320, each pixel is looked up
// together with the one 320 bytes further on. The first text merely clears W, so the head and tail
// counts have no work here.
void RowVSmooth(const RowContext& ctx, uint8_t* d, const uint8_t* s, uint32_t, uint32_t w, uint32_t) {
    const uint8_t* table = reinterpret_cast<const uint8_t*>(ctx.machine->ptr[size_t(Pointer::T)]);
    const uintptr_t neighbour = uintptr_t(intptr_t(int32_t(ctx.machine->reg[size_t(Value::C)])));
    const uintptr_t base = reinterpret_cast<uintptr_t>(s);
    for (uint32_t i = 0; i < w; ++i) {
        const uint32_t low = s[i];
        const uint32_t high = *reinterpret_cast<const uint8_t*>(base + i + neighbour);
        d[i] = table[low | (high << 8)];
    }
}

void RowPixelDouble(const RowContext&, uint8_t* d, const uint8_t* s, uint32_t, uint32_t w, uint32_t) {
    for (uint32_t i = 0; i < w; ++i) {
        const uint8_t v = s[i];
        d[2 * i] = v;
        d[2 * i + 1] = v;
    }
}

using RowRoutine = void (*)(const RowContext&, uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t);

// Indexed by Known, so the order must follow that enum. None has no routine, and KCodeExecute
// tests for it before the call.
constexpr std::array<RowRoutine, size_t(Known::Count)> kRowRoutines = {
    nullptr, RowGeneric, RowBlend<true>, RowBlend<false>, RowHDouble, RowVSmooth, RowPixelDouble,
};

} // namespace

// ---------------------------------------------------------------------------
// Streams

struct StreamLink {
    StreamLink* prev;
    StreamLink* next;
};

// link must stay the first member, since StreamOf turns a list link back into its stream by a
// plain cast. The record is allocated zeroed, and ChooseRoutine relies on that: Known::None and
// the cleared flags are those zeros.
struct KCodeStream {
    StreamLink link; // in the module's list of streams
    uint32_t magic;
    uint32_t flags;
    uint32_t loops;
    Known known;
    // The routine leaves the registers alone; when the program sets A, B or C
    // the end of the last row runs through the interpreter, which gives them
    // the values of the last runs.
    bool finalRunsInterpreted;
    // The last word (or unit) run writes every register byte the first text
    // writes, so the interpreted end can begin there.
    bool finalFromLastWord;
    // The routine moves through the source as through the destination and
    // reads the source in wider steps than the program: only where a row's
    // source does not trail its destination closely.
    bool checkOverlap;
    std::array<TextPlan, 2> plans;
    std::array<TextFacts, 2> facts;
    uint32_t firstCount;
    uint32_t secondCount;
    // The texts as compiled, in upper case and with the prologue. ChooseRoutine compares them with
    // the known programs, and KCodeDestroy names a leaked stream by the second.
    char firstText[kTextLimit + 1];
    char secondText[kTextLimit + 1];
    // firstCount + secondCount operations follow the record.
    const Uop* Ops() const { return reinterpret_cast<const Uop*>(this + 1); }
    Uop* Ops() { return reinterpret_cast<Uop*>(this + 1); }
};

namespace {

constexpr uint32_t kStreamMagic = 0x4B434F44; // "KCOD"
constexpr const char kStreamTag[] = "STREAM";
constexpr const char kHandleType[] = "HKCODESTREAM";

host::Lock gStreamLock;
// The list of live streams: a ring through this head.
StreamLink gStreams{&gStreams, &gStreams};

KCodeStream* StreamOf(StreamLink* link) {
    return reinterpret_cast<KCodeStream*>(link);
}

// Adds the stream just before the ring's head, so KCodeDestroy meets streams in the order they
// were linked. The caller must hold gStreamLock, as for the other two functions named Locked.
void LinkLocked(KCodeStream* stream) {
    StreamLink& link = stream->link;
    link.prev = gStreams.prev;
    link.next = &gStreams;
    gStreams.prev->next = &link;
    gStreams.prev = &link;
}

void UnlinkLocked(KCodeStream* stream) {
    StreamLink& link = stream->link;
    link.prev->next = link.next;
    link.next->prev = link.prev;
    link.prev = link.next = nullptr;
}

// Compares addresses and reads nothing through the handle, so it can be asked about a stream that
// has already been freed.
bool IsLinkedLocked(const KCodeStream* stream) {
    for (const StreamLink* l = gStreams.next; l != &gStreams; l = l->next)
        if (l == &stream->link)
            return true;
    return false;
}

void FreeStream(KCodeStream* stream) {
    stream->magic = 0;
    KMemFree(stream, kStreamTag, KERR_LINE_OBJECT, 0);
}

// The stream list takes its place in the library's teardown.
[[maybe_unused]] const bool kRegistered = [] {
    KCoreRegisterModule(KCoreModule::BlitPrograms, {nullptr, nullptr, KCodeDestroy, nullptr});
    return true;
}();

bool Contains(uint8_t outer, uint8_t inner) {
    return (inner & ~outer) == 0;
}

// Settles how the stream will run. Plans come first: when both texts have one, the generic routine
// serves; otherwise the texts are compared with the known programs. The choice must also leave A,
// B and C as the interpreter would. A program that sets none of them is done. One that carries
// register bytes from run to run goes back to the interpreter. The rest have the end of their last
// row interpreted.
void ChooseRoutine(KCodeStream& s, const std::vector<Uop>& first, const std::vector<Uop>& second) {
    s.facts[0] = FactsOf(first);
    s.facts[1] = FactsOf(second);
    ByteMasks anywhere{};
    for (size_t r = 0; r < anywhere.size(); ++r)
        anywhere[r] = uint8_t(s.facts[0].writes[r] | s.facts[1].writes[r]);

    const bool byteAndWord = (s.flags & KCODE_BYTE_AND_WORD) != 0;
    s.plans[0] = PlanText(first, s.facts[0], anywhere);
    s.plans[1] = PlanText(second, s.facts[1], anywhere);
    const TextPlan& p0 = s.plans[0];
    const TextPlan& p1 = s.plans[1];
    // Where both texts do work, they must agree on whether they read the source; a text that does
    // nothing goes with either kind.
    const bool planned =
        p0.kind != TextKind::Other && p1.kind != TextKind::Other &&
        (p0.kind == TextKind::Nothing || p1.kind == TextKind::Nothing || p0.readsSource == p1.readsSource);
    if (planned) {
        s.known = Known::Generic;
        s.checkOverlap = p0.readsSource || p1.readsSource;
    } else {
        const std::string a = Normalised(s.firstText);
        const std::string b = Normalised(s.secondText);
        for (const KnownProgram& k : kKnownPrograms)
            if (k.byteAndWord == byteAndWord && a == k.first && b == k.second)
                s.known = k.known;
    }
    if (s.known == Known::None)
        return;

    const uint8_t a = uint8_t(Value::A), b = uint8_t(Value::B), c = uint8_t(Value::C);
    // W is not asked about, because KCodeExecute does not hand it back to the caller.
    const bool setsRegisters = anywhere[a] || anywhere[b] || anywhere[c];
    if (!setsRegisters)
        return;
    if (DependsOnEarlierRuns(first, anywhere) || DependsOnEarlierRuns(second, anywhere)) {
        s.known = Known::None;
        return;
    }
    s.finalRunsInterpreted = true;
    const auto& w0 = s.facts[0].writes;
    const auto& w1 = s.facts[1].writes;
    // In the blend programs the word text sets all four bytes of A, B and C, while the byte text
    // sets one byte of A and of B, so interpreting can begin at the last word.
    s.finalFromLastWord = Contains(w1[a], w0[a]) && Contains(w1[b], w0[b]) && Contains(w1[c], w0[c]);
}

// The runs of one row: the first text `head` times, the second `body` times,
// the first again `tail` times.
struct RowShape {
    uint32_t head, body, tail;
};

// Moves the pointers as that many runs would, without running them. The row routines work on their
// own copies of the addresses and leave the machine's behind.
void Advance(Machine& m, const KCodeStream& s, uint32_t firstRuns, uint32_t secondRuns) {
    for (size_t p = 0; p < m.ptr.size(); ++p)
        m.ptr[p] +=
            uintptr_t(firstRuns) * s.facts[0].advance[p] + uintptr_t(secondRuns) * s.facts[1].advance[p];
}

void InterpretRuns(Machine& m, const KCodeStream& s, uint32_t firstRuns, uint32_t secondRuns,
                   uint32_t thenFirstRuns) {
    const Uop* first = s.Ops();
    const Uop* second = first + s.firstCount;
    for (uint32_t i = 0; i < firstRuns; ++i)
        RunText(m, first, s.firstCount);
    for (uint32_t i = 0; i < secondRuns; ++i)
        RunText(m, second, s.secondCount);
    for (uint32_t i = 0; i < thenFirstRuns; ++i)
        RunText(m, first, s.firstCount);
}

void SkipRow(Machine& m, const CODEPARAMS& p, uint32_t flags, uint32_t row) {
    // Parity is counted by the rows left, so the last row is odd: with 3 rows and the flag set,
    // rows 0 and 2 take the odd skips and row 1 the normal ones.
    const bool odd = (flags & KCODE_ODD_ROW_SKIPS) && ((p.rows - row) & 1);
    m.ptr[size_t(Pointer::D)] += uintptr_t(intptr_t(odd ? p.oddDestSkip : p.destSkip));
    m.ptr[size_t(Pointer::S)] += uintptr_t(intptr_t(odd ? p.oddSourceSkip : p.sourceSkip));
}

// The generic routine reads and writes whole spans of a row; that agrees with
// run-by-run order unless the source begins shortly before the destination.
bool SpansAgreeWithRuns(const KCodeStream& s, const CODEPARAMS& p, const Machine& start,
                        const RowShape& shape) {
    // Follows the pointers through the whole blit on a copy of the machine. Take a copy at width 4
    // with the source 4 bytes before the destination: each run reads what the run before it wrote,
    // so the first 4 bytes repeat along the row. A span does not promise that, and one such row
    // sends the whole blit to the interpreter.
    Machine m = start;
    const uint64_t rowBytes =
        uint64_t(shape.head + shape.tail) * s.plans[0].width + uint64_t(shape.body) * s.plans[1].width;
    for (uint32_t row = 0; row < p.rows; ++row) {
        const uintptr_t d = m.ptr[size_t(Pointer::D)];
        const uintptr_t src = m.ptr[size_t(Pointer::S)];
        if (src < d && d - src < rowBytes)
            return false;
        Advance(m, s, shape.head + shape.tail, shape.body);
        SkipRow(m, p, s.flags, row);
    }
    return true;
}

// The routine does whole rows, and Advance keeps the pointers in step. When A, B and C must come
// out right, the last row is split: of 12 runs of the second text the routine does 11, and the
// interpreter does the twelfth and the tail.
void ExecuteWithRoutine(const KCodeStream& s, const CODEPARAMS& p, Machine& m, const RowShape& shape) {
    const Machine initial = m;
    const RowContext ctx{s.plans.data(), &initial};
    const RowRoutine routine = kRowRoutines[size_t(s.known)];
    for (uint32_t row = 0; row < p.rows; ++row) {
        auto* d = reinterpret_cast<uint8_t*>(m.ptr[size_t(Pointer::D)]);
        const auto* src = reinterpret_cast<const uint8_t*>(m.ptr[size_t(Pointer::S)]);
        if (row + 1 == p.rows && s.finalRunsInterpreted) {
            if (shape.body > 0 && s.finalFromLastWord) {
                routine(ctx, d, src, shape.head, shape.body - 1, 0);
                Advance(m, s, shape.head, shape.body - 1);
                InterpretRuns(m, s, 0, 1, shape.tail);
            } else {
                // Either there is no run of the second text to begin at, or the first text sets
                // register bytes that the second does not, so the whole last row is interpreted.
                InterpretRuns(m, s, shape.head, shape.body, shape.tail);
            }
        } else {
            routine(ctx, d, src, shape.head, shape.body, shape.tail);
            Advance(m, s, shape.head + shape.tail, shape.body);
        }
        SkipRow(m, p, s.flags, row);
    }
}

} // namespace

// Failures come in two kinds: bad arguments set the last error, while a text that is too long or
// does not compile sets errorPosition, if given. The handle is cleared once the arguments pass and
// filled after the stream is complete and linked.
uint32_t KCodeCompile(const char* firstText, const char* secondText, const char** errorPosition,
                      uint32_t loops, uint32_t flags, HKCODESTREAM* handle) {
    if (errorPosition)
        *errorPosition = nullptr;
    const bool byteAndWord = (flags & KCODE_BYTE_AND_WORD) != 0;
    if (!handle || loops == 0 || !secondText || !*secondText || (byteAndWord && !firstText)) {
        KErrSetLastError(KERR_INVALID_PARAMETER);
        return 0;
    }
    *handle = nullptr;

    // The texts as compiled, and where their characters came from.
    char first[kTextLimit + 1 + sizeof(kPrologue)] = {};
    char second[kTextLimit + 1] = {};
    const char* firstOrigin = firstText;
    ptrdiff_t firstShift = 0;
    auto fail = [&](const char* at) {
        if (errorPosition)
            *errorPosition = at;
        return 0u;
    };
    // Longer texts are refused rather than cut: a cut program would run as
    // something else.
    const size_t secondLength = std::strlen(secondText);
    if (secondLength > kTextLimit)
        return fail(secondText + kTextLimit);
    std::memcpy(second, secondText, secondLength);
    if (byteAndWord) {
        const size_t length = std::strlen(firstText);
        if (length > kTextLimit)
            return fail(firstText + kTextLimit);
        std::memcpy(first, firstText, length);
        // A leading # stands for the width that suits the text, 1 in the byte text and 4 in the
        // word text, so one string can be passed for both.
        if (first[0] == '#')
            first[0] = '1';
        if (second[0] == '#')
            second[0] = '4';
    } else {
        const size_t length = firstText ? std::strlen(firstText) : 0;
        if (length > kPrefixedLimit)
            return fail(firstText + kPrefixedLimit);
        // Copies four characters without the terminator; with 251 of the caller's they fill the
        // limit of 255 exactly. The prologue clears W at the start of each row.
        std::memcpy(first, kPrologue, 4);
        if (firstText)
            std::memcpy(first + 4, firstText, length);
        firstShift = 4;
    }
    // Changing case keeps the length, so an offset in the copy is also an offset in the caller's
    // text. The cast is needed because toupper does not accept negative characters.
    for (char* p = first; *p; ++p)
        *p = char(std::toupper(static_cast<unsigned char>(*p)));
    for (char* p = second; *p; ++p)
        *p = char(std::toupper(static_cast<unsigned char>(*p)));

    InstList firstInsts, secondInsts;
    size_t errorOffset = 0;
    if (!TextCompiler(first).Compile(firstInsts, errorOffset)) {
        // An offset inside the added prologue has no place in the caller's text and becomes null,
        // as does any offset when no first text was given.
        const ptrdiff_t at = ptrdiff_t(errorOffset) - firstShift;
        return fail(firstOrigin && at >= 0 ? firstOrigin + at : nullptr);
    }
    if (!TextCompiler(second).Compile(secondInsts, errorOffset))
        return fail(secondText + errorOffset);

    const std::vector<Uop> firstOps = DecodeAll(firstInsts);
    const std::vector<Uop> secondOps = DecodeAll(secondInsts);
    // Record and operations share one block, so a single free releases both.
    const size_t bytes = sizeof(KCodeStream) + (firstOps.size() + secondOps.size()) * sizeof(Uop);
    auto* stream =
        static_cast<KCodeStream*>(KMemAlloc(uint32_t(bytes), kStreamTag, KERR_LINE_OBJECT, KMEM_ZERO));
    if (!stream)
        return 0;
    stream->magic = kStreamMagic;
    stream->flags = flags;
    stream->loops = loops;
    stream->firstCount = uint32_t(firstOps.size());
    stream->secondCount = uint32_t(secondOps.size());
    std::memcpy(stream->firstText, first, std::min(std::strlen(first), kTextLimit));
    std::memcpy(stream->secondText, second, std::strlen(second));
    std::copy(firstOps.begin(), firstOps.end(), stream->Ops());
    std::copy(secondOps.begin(), secondOps.end(), stream->Ops() + firstOps.size());
    // Done before the stream is linked, so the list does not hold a half-built one.
    ChooseRoutine(*stream, firstOps, secondOps);

    {
        host::LockGuard guard(gStreamLock);
        LinkLocked(stream);
    }
    *handle = stream;
    return 1;
}

// The handle is looked up in the list before anything is read through it, so an unknown or already
// deleted one gives an error. If two threads delete the same stream, one unlinks it and the other
// no longer finds it. Freeing waits until the lock is released.
uint32_t KCodeDelete(HKCODESTREAM handle) {
    if (!handle) {
        KErrSetLastError(KERR_INVALID_PARAMETER);
        return 0;
    }
    {
        host::LockGuard guard(gStreamLock);
        if (!IsLinkedLocked(handle)) {
            KErrSetLastError(KERR_INVALID_PARAMETER);
            return 0;
        }
        UnlinkLocked(handle);
    }
    FreeStream(handle);
    return 1;
}

// The registers start from params, and their final values come back in a, b and c; the moved
// pointers are not returned. With zero rows nothing is run and the call succeeds.
uint32_t KCodeExecute(HKCODESTREAM handle, CODEPARAMS* params) {
    if (!handle || handle->magic != kStreamMagic || !params) {
        KErrSetLastError(KERR_INVALID_PARAMETER);
        return 0;
    }
    const KCodeStream& s = *handle;
    CODEPARAMS& p = *params;
    Machine m;
    m.reg[size_t(Value::A)] = p.a;
    m.reg[size_t(Value::B)] = p.b;
    m.reg[size_t(Value::C)] = p.c;
    m.ptr[size_t(Pointer::D)] = reinterpret_cast<uintptr_t>(p.dest);
    m.ptr[size_t(Pointer::S)] = reinterpret_cast<uintptr_t>(p.source);
    m.ptr[size_t(Pointer::T)] = reinterpret_cast<uintptr_t>(p.table);
    if (p.rows == 0)
        return 1;

    RowShape shape{1, p.units, 0};
    if (s.flags & KCODE_BYTE_AND_WORD) {
        // Worked out once from the first row's address and used for every row.
        const uint32_t misalign = uint32_t((0 - m.ptr[size_t(Pointer::D)]) & 3);
        // Units are bytes here. A destination 3 past a multiple of 4 with 10 units gives head 1,
        // body 2 and tail 1. With fewer units than it takes to reach alignment, all of them go to
        // the head.
        shape.head = std::min(misalign, p.units);
        shape.body = (p.units - shape.head) / 4;
        shape.tail = (p.units - shape.head) % 4;
    }

    // Overlap depends on the addresses, so it is tested at each call and not when compiling.
    if (s.known != Known::None && (!s.checkOverlap || SpansAgreeWithRuns(s, p, m, shape))) {
        ExecuteWithRoutine(s, p, m, shape);
    } else {
        for (uint32_t row = 0; row < p.rows; ++row) {
            InterpretRuns(m, s, shape.head, shape.body, shape.tail);
            SkipRow(m, p, s.flags, row);
        }
    }
    p.a = m.reg[size_t(Value::A)];
    p.b = m.reg[size_t(Value::B)];
    p.c = m.reg[size_t(Value::C)];
    return 1;
}

// Compiles the one text as given: no prologue is put in front and # is not replaced. The buffer is
// emptied first, so a text that is too long or does not compile leaves an empty string and gives
// 0.
uint32_t KCodeGetListing(const char* text, char* buffer, uint32_t size) {
    if (!text || !*text || !buffer || size == 0) {
        KErrSetLastError(KERR_INVALID_PARAMETER);
        return 0;
    }
    buffer[0] = 0;
    const size_t length = std::strlen(text);
    if (length > kTextLimit)
        return 0;
    char copy[kTextLimit + 1] = {};
    for (size_t i = 0; i < length; ++i)
        copy[i] = char(std::toupper(static_cast<unsigned char>(text[i])));
    InstList insts;
    size_t errorOffset = 0;
    if (!TextCompiler(copy).Compile(insts, errorOffset))
        return 0;
    KStrCopy(buffer, ListingOf(insts).c_str(), size);
    return 1;
}

// Each turn takes one stream out under the lock, then reports and frees it with the lock released.
// A stream still listed here was not deleted by its owner, hence the leak report. The loop ends
// when the ring's head points to itself.
uint32_t KCodeDestroy() {
    while (true) {
        KCodeStream* stream = nullptr;
        {
            host::LockGuard guard(gStreamLock);
            if (gStreams.next == &gStreams)
                break;
            stream = StreamOf(gStreams.next);
            UnlinkLocked(stream);
        }
        KErrReportHandleLeak(kHandleType, stream->secondText);
        FreeStream(stream);
    }
    return 1;
}
