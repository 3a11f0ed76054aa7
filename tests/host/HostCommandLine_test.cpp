/*
 * An argument that is empty or holds a space or comma gets quotes; quote marks inside an argument
 * are dropped.
 */
#include "host/HostCommandLine.h"

#include <gtest/gtest.h>

TEST(HostCommandLine, ArgumentsJoinWithQuotesAroundSeparators) {
    const char* argv[] = {"/usr/games/korvantis", "-res", "800", "my map.scm", "a,b", "", "say \"hi\""};
    host::SetProcessCommandLine(7, argv);
    EXPECT_EQ(host::ProcessCommandLine(),
              "/usr/games/korvantis -res 800 \"my map.scm\" \"a,b\" \"\" \"say hi\"");
}
