// match_harness [frames] [scenario]: runs a headless match of a scripted
// scenario ("default" or "large") and prints one hash line per logic frame.
// The determinism check compares these lines between builds.
#include "tools/MatchHarness.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

int main(int argc, char** argv) {
    const long frames = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 600;
    const std::string name = argc > 2 ? argv[2] : "default";
    if (frames <= 0 || frames > 1000000) {
        std::fprintf(stderr, "usage: match_harness [frames 1..1000000] [default|large]\n");
        return 2;
    }
    harness::Scenario scenario;
    if (!harness::ScenarioByName(name, scenario)) {
        std::fprintf(stderr, "match_harness: no scenario named %s\n", name.c_str());
        return 2;
    }
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec) /
                                         ("match_harness." + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder, ec);
    std::string error;
    int status = 0;
    {
        harness::MatchHarness match;
        if (!match.OpenInstall(folder.string(), error) || !match.Start(scenario, error)) {
            std::fprintf(stderr, "match_harness: %s\n", error.c_str());
            status = 1;
        } else {
            for (long i = 0; i < frames; ++i) {
                match.RunFrame();
                std::printf("%s\n", harness::HashLine(match.Frame(), harness::HashMatchState()).c_str());
            }
        }
    }
    std::filesystem::remove_all(folder, ec);
    return status;
}
