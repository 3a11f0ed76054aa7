// The hook table of a running match; filled in by the subsystems it calls.
#include "state/MatchHooks.h"

#include "kavel/core/KHooks.h"

namespace {
MatchHooks gHooks;
} // namespace

const MatchHooks& MatchHooksInUse() {
    return gHooks;
}

MatchHooks SetMatchHooks(const MatchHooks& hooks) {
    return KReplaceHooks(gHooks, hooks);
}
