// Built without SDL2: only the headless backend exists.
#include "host/HostVideoBackend.h"

namespace host {

std::unique_ptr<VideoBackend> CreateSdlBackend() {
    return nullptr;
}

} // namespace host
