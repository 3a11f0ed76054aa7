// The context-help box's buffers.
#include "ingame/ContextHelp.h"

#include "kavel/core/KMem.h"

#include <cstring>
#include <initializer_list>

namespace {

constexpr uint32_t kBufferSize = kContextHelpWidth * kContextHelpHeight;

uint8_t* gPicture = nullptr;
uint8_t* gSavedBackground = nullptr;

uint8_t* NewBuffer() {
    auto* buffer = static_cast<uint8_t*>(KMEM_ALLOC(kBufferSize, 0));
    std::memset(buffer, 0, kBufferSize);
    return buffer;
}

} // namespace

void InitContextHelp() {
    if (!gPicture)
        gPicture = NewBuffer();
    if (!gSavedBackground)
        gSavedBackground = NewBuffer();
}

void FreeContextHelp(uint8_t /*fatal*/) {
    for (uint8_t** buffer : {&gPicture, &gSavedBackground}) {
        if (*buffer)
            KMEM_FREE(*buffer);
        *buffer = nullptr;
    }
}

bool ContextHelpReady() {
    return gPicture && gSavedBackground;
}
