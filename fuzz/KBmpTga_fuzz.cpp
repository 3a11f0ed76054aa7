// Fuzzes the picture decoder for format code 3.
// FUZZ_SECONDS=30
#define KBMP_FUZZ_FORMAT 3
#include "fuzz/KBmpFuzz.h"
