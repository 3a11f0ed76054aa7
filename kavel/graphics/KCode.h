// Blit programs: short pixel programs written as text ("4 D=S", "1 W1=S W2=D
// D=TW", ...) are compiled once into a code stream and then run over rows of
// 8-bit pixels, driven by a parameter record that gives pointers, sizes and
// register values. Raster operations, blend effects and video scaling use it.
#pragma once
#include <cstdint>

struct KCodeStream;
// A compiled stream; leak reports name it "HKCODESTREAM".
using HKCODESTREAM = KCodeStream*;

// Stream flags of KCodeCompile. Other bits are kept in the stream unread.
enum : uint32_t {
    // The row is counted in bytes: the first text runs for single bytes at the
    // unaligned head and tail of a row, the second for each aligned 4-byte word
    // in between. A leading '#' stands for width 1 in the first text and 4 in
    // the second.
    KCODE_BYTE_AND_WORD = 0x40000,
    // After every other row the odd-row skips of the record are added instead.
    KCODE_ODD_ROW_SKIPS = 0x4000000,
};

// The value callers store in CODEPARAMS::size.
constexpr uint32_t KCODE_PARAMS_SIZE = 64;

// The parameter record of one run. D, S and T are full pointers here; A, B
// and C are written back when the run ends, the pointers are not.
struct CODEPARAMS {
    uint32_t size;     // KCODE_PARAMS_SIZE
    uint32_t reserved; // 0
    uint32_t units;    // runs of the second text per row; bytes per row with KCODE_BYTE_AND_WORD
    uint32_t rows;
    int32_t destSkip;   // added to D after each row
    int32_t sourceSkip; // added to S after each row
    uint8_t* dest;
    const uint8_t* source; // may be null when the program does not read S
    const uint8_t* table;
    uint32_t a;
    uint32_t b;
    uint32_t c;
    int32_t oddDestSkip;   // with KCODE_ODD_ROW_SKIPS
    int32_t oddSourceSkip; // with KCODE_ODD_ROW_SKIPS
};

// Compiles a program: the first text (a row prologue, or with
// KCODE_BYTE_AND_WORD the text for single bytes) and the second text (one unit,
// or one aligned word). Returns 1 and the stream in `handle`, or 0 when a text
// does not compile; `errorPosition` (when given) then points into the caller's
// text where compiling stopped, or stays null. Last error 87 for a null
// handle pointer, loops 0 or an empty second text.
uint32_t KCodeCompile(const char* firstText, const char* secondText, const char** errorPosition,
                      uint32_t loops, uint32_t flags, HKCODESTREAM* handle);
// Unlinks and frees a stream; last error 87 for a null or unknown handle.
uint32_t KCodeDelete(HKCODESTREAM handle);
// Runs a stream over the rectangle the record describes; 1.
uint32_t KCodeExecute(HKCODESTREAM handle, CODEPARAMS* params);
// Compiles one text by itself and writes its instruction listing, one line per
// operation, into the buffer (at most size - 1 characters and a zero). 0 with
// an empty buffer when the text does not compile; 87 for an empty text, a null
// buffer or size 0.
uint32_t KCodeGetListing(const char* text, char* buffer, uint32_t size);
// At library shutdown: reports every stream still alive as a leaked handle and
// frees it; 1.
uint32_t KCodeDestroy();
