// Runs the game program as a child process against an install in a test's
// home folder: headless, its standard output and error kept in files, with
// helpers to wait for a line of output, stop it with a signal and collect its
// exit code.
#pragma once
#include "tests/support/TestHome.h"
#include "tools/Datakit.h"
#include "tools/GrvBuilder.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace apptest {

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The datakit install and the resource file in the folder `below` of `home`
// (made first; the home folder itself when empty).
inline void WriteInstall(const testsupport::TestHome& home, bool withResources = true,
                         const std::string& below = "") {
    const std::string folder = below.empty() ? home.Path() : home.File(below) + "/";
    std::filesystem::create_directories(folder);
    std::string error;
    ASSERT_TRUE(tools::WriteDatakit(folder, error)) << error;
    if (withResources)
        std::ofstream(folder + "local.res", std::ios::binary) << ReadFile(KORV_LOCAL_RES);
}

// Whether a 640 x 480 RGB screenshot shows the main menu: the plaques under
// its items show their gold borders (the top of the first, the bottom of
// the fourth), which neither the movies nor the title have.
inline bool ShowsMainMenu(const std::string& rgb) {
    if (rgb.size() != size_t(640) * 480 * 3)
        return false;
    const auto goldRun = [&rgb](int32_t y, int32_t left, int32_t right) {
        int32_t n = 0;
        for (int32_t x = left; x <= right; ++x) {
            const uint8_t* p =
                reinterpret_cast<const uint8_t*>(rgb.data()) + (size_t(y) * 640 + size_t(x)) * 3;
            n += p[0] > 90 && p[0] >= p[1] && p[0] > p[2] + 50;
        }
        return n;
    };
    return goldRun(110, 44, 295) > 150 && goldRun(249, 344, 595) > 150;
}

// A patch archive (searched before the main one) holding one text file.
inline void WritePatch(const testsupport::TestHome& home, const std::string& name, const std::string& text) {
    GrvBuilder patch;
    patch.AddFile(name, std::vector<uint8_t>(text.begin(), text.end()));
    std::string error;
    ASSERT_TRUE(patch.WriteToFile(home.File("patch_rt.grv"), error)) << error;
}

class Program {
  public:
    // Starts the program with KORVANTIS_HOME at the home folder; `video` is
    // KORVANTIS_VIDEO (empty: unset); DISPLAY is unset unless `extraEnvironment` sets it.
    // A variable of `extraEnvironment` replaces the one set here; the program
    // runs in `workingFolder` when one is given.
    Program(const testsupport::TestHome& home, const std::vector<std::string>& arguments,
            const std::string& video = "headless", const std::vector<std::string>& extraEnvironment = {},
            const std::string& workingFolder = "")
        : out_(home.File("program.out")), err_(home.File("program.err")) {
        std::vector<std::string> env;
        std::vector<std::string> defaults = {"KORVANTIS_HOME=" + home.Path(), "HOME=" + home.Path(),
                                             "ASAN_OPTIONS=detect_leaks=0"};
        if (!video.empty())
            defaults.push_back("KORVANTIS_VIDEO=" + video);
        for (const std::string& variable : defaults) {
            const std::string name = variable.substr(0, variable.find('=') + 1);
            bool replaced = false;
            for (const std::string& extra : extraEnvironment)
                replaced = replaced || extra.rfind(name, 0) == 0;
            if (!replaced)
                env.push_back(variable);
        }
        env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
        std::vector<std::string> argv = {KORV_PROGRAM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // A previous run's output must not be read as this one's.
        unlink(out_.c_str());
        unlink(err_.c_str());
        pid_ = fork();
        if (pid_ == 0) {
            // The program ends with the test process, also when a time-out
            // kills the test: a program left running would load the machine
            // for every later test.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
            dup2(open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
            if (!workingFolder.empty() && chdir(workingFolder.c_str()) != 0)
                _exit(126);
            std::vector<char*> a, e;
            for (std::string& s : argv)
                a.push_back(s.data());
            a.push_back(nullptr);
            for (std::string& s : env)
                e.push_back(s.data());
            e.push_back(nullptr);
            execve(a[0], a.data(), e.data());
            _exit(127);
        }
    }
    ~Program() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Waits until standard output holds `text`; false after the time-out or
    // when the program ended first.
    bool WaitForOutput(const std::string& text, int seconds = 120) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (Output().find(text) != std::string::npos)
                return true;
            if (Poll())
                return Output().find(text) != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    void Signal(int signal) { kill(pid_, signal); }
    // The exit code (-1 when it died of a signal or did not end in time).
    int Wait(int seconds = 120) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!Poll() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return exited_ ? code_ : -1;
    }
    std::string Output() const { return ReadFile(out_); }
    std::string Errors() const { return ReadFile(err_) + " (wait status " + std::to_string(status_) + ")"; }

  private:
    bool Poll() {
        if (exited_)
            return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_)
            return false;
        exited_ = true;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        status_ = status;
        return true;
    }
    std::string out_, err_;
    pid_t pid_ = -1;
    bool exited_ = false;
    int code_ = -1;
    int status_ = 0;
};

constexpr const char* kMenuLine = "Korvantis is at its main menu";

} // namespace apptest
