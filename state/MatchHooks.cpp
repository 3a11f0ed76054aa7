// The hook table of a running match; filled in by the subsystems it calls.
#include "state/MatchHooks.h"

MatchHooks Hooks;
