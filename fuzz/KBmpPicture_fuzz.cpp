// Fuzzes the picture decoder that recognises the format by its mark.
// FUZZ_SECONDS=30
#define KBMP_FUZZ_FORMAT 0
#include "fuzz/KBmpFuzz.h"
