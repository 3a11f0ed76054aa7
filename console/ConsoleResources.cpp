// The console panels' dialog resources.
#include "console/ConsoleResources.h"

#include "kavel/core/KErr.h"
#include "kavel/core/KMem.h"
#include "shell/appexi.h"
#include "shell/gamedata.h"
#include "shell/gds/picture.h"

_CTRL* LoadConsoleDialog(const char* name) {
    uint32_t size = 0;
    void* block = LoadDataFile(name, &size, __FILE__, __LINE__);
    _CTRL* dialog = DlgInitControls(block, size, LoadPictureBitmap, __FILE__, __LINE__);
    KMEM_FREE(block);
    if (!dialog)
        FileErrorDialog(KErrGetLastError(), name);
    return dialog;
}
