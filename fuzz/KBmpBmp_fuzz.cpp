// Fuzzes the picture decoder for format code 1.
// FUZZ_SECONDS=30
#define KBMP_FUZZ_FORMAT 1
#include "fuzz/KBmpFuzz.h"
