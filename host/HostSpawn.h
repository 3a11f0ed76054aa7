// Child processes for tools that run several copies of themselves (the
// network test tool's peers): start one with an argument vector (no shell),
// wait for it with a time-out, and the calling process's id.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// Starts the program with the arguments (argv[0] is the program's path);
// the child's id, or -1 when it could not be started.
int64_t SpawnProcess(const std::vector<std::string>& argv);
// Waits up to the time-out for the child to end: its exit code, or -1 when
// it was killed at the time-out or ended by a signal.
int32_t WaitProcess(int64_t child, uint32_t timeoutMs);
uint32_t CurrentProcessId();

} // namespace host
