// Child processes over posix_spawn and waitpid.
#include "host/HostSpawn.h"
#include "host/HostThread.h"

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts a child with the parent's environment and returns its pid for the caller to wait on; the
// wait polls every 10 ms and reaps the child when it ends, or kills and reaps it at the time-out.
extern char** environ;

namespace host {

int64_t SpawnProcess(const std::vector<std::string>& argv) {
    if (argv.empty())
        return -1;
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return -1;
    return child;
}

int32_t WaitProcess(int64_t child, uint32_t timeoutMs) {
    const uint32_t start = GetTickCount();
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid_t(child), &status, WNOHANG);
        if (done == pid_t(child))
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0)
            return -1;
        // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
        // it gives 32 ms.
        if (int32_t(GetTickCount() - start) >= int32_t(timeoutMs)) {
            kill(pid_t(child), SIGKILL);
            waitpid(pid_t(child), &status, 0);
            return -1;
        }
        Sleep(10);
    }
}

uint32_t CurrentProcessId() {
    return uint32_t(getpid());
}

} // namespace host
