// Feeds arbitrary bytes to the online service's resource file walk: every
// resource it finds must lie inside the file, and the strings read from the
// file's string blocks must stay inside their buffer and be terminated.
// FUZZ_SECONDS=20
#include "glue/ServicePictures.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x10000)
        return 0;
    const std::vector<uint8_t> file(data, data + size);
    const uint8_t* begin = file.data();
    const uint8_t* end = begin + file.size();
    for (const ServiceResourceName& name :
         {ServiceResourceName{1, {}}, ServiceResourceName{76, {}}, ServiceResourceName{0, u"OK_DIALOG"}}) {
        for (const uint16_t type : {uint16_t(kServiceResourceDialog), uint16_t(kServiceResourceStrings)}) {
            const ServiceResource found = FindServiceResource(uint32_t(file.size()), begin, type, name);
            if (found.data && (found.data < begin || found.data + found.size > end))
                __builtin_trap();
        }
    }
    SetServiceResourceFile(file);
    for (const uint32_t id : {0u, 5u, 1205u, 1206u, 0xFFFFFu}) {
        char buffer[8];
        std::memset(buffer, 'x', sizeof buffer);
        const uint32_t copied = LoadServiceString(id, sizeof buffer, buffer);
        if (copied >= sizeof buffer || buffer[copied] != 0)
            __builtin_trap();
    }
    ClearServiceResourceFile();
    return 0;
}
