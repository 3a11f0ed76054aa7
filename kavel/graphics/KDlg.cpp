// The library's own dialogs. Nothing is kept yet, so there is nothing to release.
#include "kavel/graphics/KDlg.h"

uint32_t KDlgDestroy() {
    return 1;
}
