// Feeds arbitrary bytes to the dialog template reader: it must refuse or
// accept them without reading outside the input.
// FUZZ_SECONDS=20
#include "kavel/graphics/KDlgTemplate.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KDLGTEMPLATE t;
    if (KDlgReadTemplate(data, size, t))
        for (const KDLGITEM& item : t.items)
            if (item.creationSize)
                (void)(item.creationData[0] + item.creationData[item.creationSize - 1]);
    return 0;
}
