// Writes starting inputs for the blit-program fuzzer: a header (mode, units,
// rows, offsets, registers, a raster-operation code), then the documented
// programs spelled in the fuzzer's alphabet.
#include "fuzz/FuzzSeeds.h"
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Builds each seed as a 22-byte header followed by program text, and hands the array to
// WriteSeeds, whose result becomes the exit status. The text is stored as positions in a fixed
// alphabet instead of as characters, so "D=S" becomes the bytes 1, 12, 2. Reordering the alphabet
// changes the meaning of every program byte.
constexpr char kAlphabet[] = "WDSTABC01234=&|^+-# \n";

// Every character of the text must occur in kAlphabet, because the position is found by
// subtracting pointers from strchr's result.
std::string Spell(const std::string& text) {
    std::string out;
    for (char c : text)
        out += char(std::strchr(kAlphabet, c) - kAlphabet);
    return out;
}

std::string Header(uint8_t mode, uint8_t units, uint8_t rows, uint32_t code) {
    std::string h;
    h += char(mode);
    h += char(units);
    h += char(rows);
    h += "\x05\x11\x22";
    h += std::string("\x78\x56\x34\x12\xF0\xDE\xBC\x9A\x5C\x5C\x5C\x5C", 12);
    // Lowest byte first: 0xCC0020 is stored as 20 00 CC 00.
    for (int i = 0; i < 4; ++i)
        h += char(code >> (8 * i));
    return h;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    const std::string seeds[] = {
        Header(4, 13, 3, 0xCC0020) + Spell("\n4 D=S"),
        Header(4, 9, 2, 0xF00021) + Spell("\n4 D=A"),
        Header(0x11, 37, 4, 0x8800C6) + Spell("# D=S&D\n# D=S&D"),
        Header(0x51, 21, 3, 0xB8074A) + Spell("# D=C^D&S^C\n# D=C^D&S^C"),
        Header(0x21, 30, 2, 0xE20746) + Spell("# A=S^C D=A&D^A\n# A=S^C D=A&D^A"),
        Header(0, 11, 3, 0x220326) + Spell("1 W2=S W1=W2 2 D=W\n1 W1=W2 W2=S W1=W4 2 D=W"),
        Header(6, 17, 4, 0x330008) + Spell("\n1 W1=S W2=W1 2 D=W"),
        Header(0x31, 25, 2, 0xEE0086) + Spell("1 D=S A=A-1\n4 D=S B=B-1"),
        Header(0, 7, 1, 0x00AA0029) + Spell("2 B=S C=D\n1 D=B^C 4 A=S C3=A3 C4=A4 D=C+B"),
    };
    return WriteSeeds(argv[1], seeds);
}
