// The project's one assertion macro, for preconditions stated in code, usable
// from every layer. KAVEL_ASSERT checks its condition wherever assertions are
// on (every build but one configured with NDEBUG; CI runs the optimised suite
// with them on) and costs nothing where they are off.
#pragma once
#include <cassert>

#define KAVEL_ASSERT(condition) assert(condition)
