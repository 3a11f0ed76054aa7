// Stop signals and the desktop opener over POSIX.
#include "host/HostProcess.h"

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace host {

namespace {

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

std::atomic<DesktopOpener> gDesktopOpener{nullptr};

} // namespace

void SetDesktopOpener(DesktopOpener opener) {
    gDesktopOpener = opener;
}

bool WatchStopSignals(void (*onStop)()) {
    const sigset_t set = StopSignals();
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
        return false;
    std::thread watcher([set, onStop] {
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) == 0 && onStop)
                onStop();
        }
    });
    watcher.detach();
    return true;
}

bool OpenWithDesktop(const std::string& path) {
    if (const DesktopOpener opener = gDesktopOpener)
        return opener(path);
    std::string program = "xdg-open";
    char* const argv[] = {program.data(), const_cast<char*>(path.c_str()), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, "xdg-open", nullptr, nullptr, argv, environ) != 0)
        return false;
    // The opener hands the file on and ends; it is reaped so that no zombie stays.
    std::thread([child] {
        int status = 0;
        waitpid(child, &status, 0);
    }).detach();
    return true;
}

} // namespace host
