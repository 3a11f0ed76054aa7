// An X server of the test's own (Xvfb) for tests that open a real window
// through the SDL2 backend: started on the first free display, which the
// server itself reports, and ended with the holder.
#pragma once
#include "host/HostSystem.h"
#include "tests/support/TestHome.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>

namespace testsupport {

// Exit codes of a run on the server: SDL could not open its window there;
// the run hung and was ended.
constexpr int kRunSkipped = 77;
constexpr int kRunHung = 70;

inline bool CommandExists(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Reads a file's first word; empty while the file is missing or empty.
inline std::string FirstWordOf(const std::string& path) {
    std::ifstream in(path);
    std::string word;
    in >> word;
    return word;
}

class XvfbServer {
  public:
    // `screen` is Xvfb's screen argument: width x height x depth.
    explicit XvfbServer(const TestHome& home, std::string screen = "800x600x24")
        : screen_(std::move(screen)), pidFile_(home.File("xvfb.pid")),
          displayFile_(home.File("xvfb.display")) {}
    ~XvfbServer() { Stop(); }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Starts the server and waits (up to 60 s, for loaded machines) until it
    // has told its display number and made its socket. False when it did not.
    bool Start() {
        const std::string start = "Xvfb -displayfd 3 -nolisten tcp -screen 0 " + screen_ + " 3>" +
                                  displayFile_ + " >/dev/null 2>&1 & echo $! > " + pidFile_;
        if (std::system(start.c_str()) != 0)
            return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            // The number comes first; clients can connect once the socket is there.
            const std::string number = FirstWordOf(displayFile_);
            if (!number.empty() && std::filesystem::exists("/tmp/.X11-unix/X" + number)) {
                display_ = ":" + number;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    void Stop() {
        const std::string pid = FirstWordOf(pidFile_);
        if (!pid.empty())
            std::system(("kill " + pid + " 2>/dev/null").c_str());
        std::remove(pidFile_.c_str());
    }
    // Runs the body in a child process whose SDL uses this server (SDL's
    // libraries keep memory to the end of the process) and returns its exit
    // code; a body still running after `deadline` ends with kRunHung.
    int RunOnIt(const std::function<int()>& body, std::chrono::seconds deadline = std::chrono::seconds(240)) {
        return host::RunInChildProcess([&] {
            setenv("DISPLAY", display_.c_str(), 1);
            setenv("SDL_VIDEODRIVER", "x11", 1);
            std::thread([deadline] {
                std::this_thread::sleep_for(deadline);
                std::_Exit(kRunHung);
            }).detach();
            return body();
        });
    }
    // ":N" once started.
    const std::string& Display() const { return display_; }

  private:
    std::string screen_, pidFile_, displayFile_, display_;
};

} // namespace testsupport
