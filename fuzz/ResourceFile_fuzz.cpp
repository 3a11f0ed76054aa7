// Feeds arbitrary bytes to the resource file reader: it must refuse or accept
// them without reading outside the input.
// FUZZ_SECONDS=30
#include "shell/resources.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<ResourceSet> set = ParseResourceFile(data, size);
    if (set) {
        for (const ResourceDialog& dialog : set->dialogs)
            (void)dialog.text.size();
        (void)set->FindAccelerators(101);
    }
    return 0;
}
