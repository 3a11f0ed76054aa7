// The system's texts of its error codes (the Win32 numbering of HostError.h),
// as a player should read them in an error message.
#pragma once
#include <cstdint>

namespace host {

// The text of a system error code, or null when the system has none.
const char* SystemErrorText(uint32_t code);

} // namespace host
