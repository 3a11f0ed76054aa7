// Blit programs from arbitrary texts over the program alphabet: every text
// must compile or fail cleanly, and every program that compiles must do
// exactly what the plain model of the tests does (memory of all three
// pointers, which may overlap, and the registers written back), whichever row
// routine the stream got. Texts that index memory through a register are only
// compiled: their addresses are the program's own choice. Raster-operation
// codes from the same input must give texts that compute their truth tables.
// FUZZ_SECONDS=60
#include "kavel/graphics/KBltRop.h"
#include "kavel/graphics/KCode.h"
#include "tests/kavel/graphics/CodeReference.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kAlphabet[] = "WDSTABC01234=&|^+-# \n";
constexpr size_t kLetters = sizeof(kAlphabet) - 1;

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint32_t Byte() { return at < size ? data[at++] : 0; }
    uint32_t Word() { return Byte() | (Byte() << 8) | (Byte() << 16) | (Byte() << 24); }
};

bool IndexesMemory(const std::string& text) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        const char base = text[i], index = text[i + 1];
        const bool pointer = base == 'D' || base == 'S' || base == 'T';
        const bool value = index == 'W' || index == 'A' || index == 'B' || index == 'C';
        if (pointer && value)
            return true;
    }
    return false;
}

void CheckRopText(uint32_t code) {
    if (code == 0)
        return;
    char text[64];
    KBltCompileRop(code, text, sizeof(text), 0);
    std::string byteText = text;
    byteText[0] = '1';
    uint8_t d = 0xAA;
    const uint8_t s = 0xCC;
    coderef::Machine m;
    m.c = 0xF0F0F0F0;
    m.d = reinterpret_cast<uintptr_t>(&d);
    m.s = reinterpret_cast<uintptr_t>(&s);
    coderef::Program(byteText).Run(m);
    if (d != uint8_t(code >> 16))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    const uint32_t mode = in.Byte();
    const uint32_t units = in.Byte() % 41;
    const uint32_t rows = in.Byte() % 5;
    constexpr size_t kArena = 4096;
    constexpr size_t kReach = 4 * (40 + 3) * 4 + 4 * 8 + 16; // the farthest a pointer moves
    constexpr size_t kBases = kArena - kReach - 16;
    // Bit 6: the source a few bytes either side of the destination.
    const size_t base = in.Byte() * 8 % kBases;
    const size_t dAt = (mode & 0x40) ? base + 4 + (mode >> 4 & 3) : base + (mode >> 4 & 3);
    const size_t sAt = (mode & 0x40) ? base + in.Byte() % 9 : in.Byte() * 8 % kBases;
    const size_t tAt = in.Byte() * 8 % kBases;
    const uint32_t a = in.Word(), b = in.Word(), c = in.Word();
    CheckRopText(in.Word());

    std::string first, second;
    bool inSecond = false;
    while (in.at < in.size) {
        const char letter = kAlphabet[in.Byte() % kLetters];
        if (letter == '\n' && !inSecond) {
            inSecond = true;
            continue;
        }
        (inSecond ? second : first) += letter == '\n' ? ' ' : letter;
    }
    uint32_t flags = 0;
    if (mode & 1)
        flags |= KCODE_BYTE_AND_WORD;
    if (mode & 2)
        flags |= KCODE_ODD_ROW_SKIPS;
    const char* firstText = (mode & 4) && !(flags & KCODE_BYTE_AND_WORD) ? nullptr : first.c_str();

    char listing[512];
    KCodeGetListing(second.c_str(), listing, sizeof(listing));
    HKCODESTREAM stream = nullptr;
    const char* at = nullptr;
    if (!KCodeCompile(firstText, second.c_str(), &at, 160, flags, &stream))
        return 0;
    if (IndexesMemory(first) || IndexesMemory(second)) {
        KCodeDelete(stream);
        return 0;
    }

    std::vector<uint8_t> compiled(kArena), model(kArena);
    for (size_t i = 0; i < kArena; ++i)
        compiled[i] = model[i] = uint8_t(i * 131 + (i >> 7));
    CODEPARAMS p{};
    p.size = KCODE_PARAMS_SIZE;
    p.units = units;
    p.rows = rows;
    p.a = a;
    p.b = b;
    p.c = c;
    p.destSkip = int32_t(mode >> 3 & 7);
    p.sourceSkip = 2;
    p.oddDestSkip = 5;
    p.oddSourceSkip = int32_t(mode >> 5 & 7);
    CODEPARAMS q = p;
    p.dest = compiled.data() + dAt;
    p.source = compiled.data() + sAt;
    p.table = compiled.data() + tAt;
    q.dest = model.data() + dAt;
    q.source = model.data() + sAt;
    q.table = model.data() + tAt;
    KCodeExecute(stream, &p);
    KCodeDelete(stream);
    coderef::Execute(firstText, second.c_str(), flags, q);
    if (compiled != model || p.a != q.a || p.b != q.b || p.c != q.c)
        __builtin_trap();
    return 0;
}
