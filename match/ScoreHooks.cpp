// The score table's hooks.
#include "match/ScoreHooks.h"

namespace {

// Keeps the one set of score hooks in use; replacing it hands back the old set for restoring.
ScoreHooks gScoreHooks;

} // namespace

ScoreHooks SetScoreHooks(const ScoreHooks& hooks) {
    const ScoreHooks previous = gScoreHooks;
    gScoreHooks = hooks;
    return previous;
}

const ScoreHooks& ScoreHooksInUse() {
    return gScoreHooks;
}
