// Seeds for KBmpPcx_fuzz.
#include "fuzz/KBmpSeeds.h"
