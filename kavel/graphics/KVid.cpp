// Video playback. No video is open yet, so there is nothing to end.
#include "kavel/graphics/KVid.h"

uint32_t KVidDestroy() {
    return 1;
}
