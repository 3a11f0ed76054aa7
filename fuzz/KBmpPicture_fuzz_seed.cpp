// Seeds for KBmpPicture_fuzz.
#include "fuzz/KBmpSeeds.h"
