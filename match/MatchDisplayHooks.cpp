// The match's hook table into the drawing floor.
#include "match/MatchDisplayHooks.h"

#include "kavel/core/KHooks.h"

namespace {
MatchDisplayHooks gHooks;
} // namespace

const MatchDisplayHooks& MatchDisplayHooksInUse() {
    return gHooks;
}

MatchDisplayHooks SetMatchDisplayHooks(const MatchDisplayHooks& hooks) {
    return KReplaceHooks(gHooks, hooks);
}
