// The process's command line as one text in the Windows manner: the program's
// name, then its arguments separated by spaces, an argument that holds a
// separator in double quotes.
#pragma once
#include <string>

namespace host {

// Set by the program's entry from argc/argv; until then read from the system.
std::string ProcessCommandLine();
void SetProcessCommandLine(int argc, const char* const* argv);

} // namespace host
