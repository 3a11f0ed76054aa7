// Seeds for KBmpBmp_fuzz.
#include "fuzz/KBmpSeeds.h"
