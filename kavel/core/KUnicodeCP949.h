// The Korean code page 949 tables: the forward table (code to UTF-16; a byte
// below 0x80 is its own code, a two-byte character is lead * 256 + trail) and
// the reverse table (UTF-16 to code), 65,536 entries each, built on first use.
#pragma once
#include <cstdint>

// Codes the code page does not assign read as U+FFFD; UTF-16 units without a
// code read as 0 in the reverse table.
struct KUniCp949Tables {
    const uint16_t* forward;
    const uint16_t* reverse;
};

// Builds the tables when they are missing (one thread builds, others wait);
// both pointers are null when their memory could not be had.
KUniCp949Tables KUniCp949GetTables();
// Frees the tables; the next KUniCp949GetTables builds them again.
void KUniCp949FreeTables();
