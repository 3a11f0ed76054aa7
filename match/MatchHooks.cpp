// The hook table of a running match; filled in by the subsystems it calls.
#include "match/MatchHooks.h"

MatchHooks Hooks;
