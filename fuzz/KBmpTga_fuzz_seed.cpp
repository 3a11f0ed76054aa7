// Seeds for KBmpTga_fuzz.
#include "fuzz/KBmpSeeds.h"
