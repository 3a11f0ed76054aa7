// Fuzzes the picture decoder for format code 2.
// FUZZ_SECONDS=30
#define KBMP_FUZZ_FORMAT 2
#include "fuzz/KBmpFuzz.h"
