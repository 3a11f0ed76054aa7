// What the whole-frame benchmarks of a headless match share: a stopwatch, a
// temporary install folder that removes itself, and the bare flingy step of
// the match's units, the least any frame must do.
#pragma once
#include "objects/CFlingy.h"
#include "objects/CUnit.h"

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

// The seconds `runs` calls of `body` take.
template <typename Body>
double Seconds(Body body, int runs = 1) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i)
        body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A fresh folder under the system's temporary folder, removed with its
// contents when this goes.
class BenchFolder {
  public:
    explicit BenchFolder(const std::string& stem) {
        std::error_code ec;
        path_ =
            std::filesystem::temp_directory_path(ec) / (stem + "." + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(path_, ec);
    }
    ~BenchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    std::string Path() const { return path_.string(); }

  private:
    std::filesystem::path path_;
};

// Copies of the flingies of every unit with a sprite, the sprites left out.
inline std::vector<CFlingy> BareFlingies() {
    std::vector<CFlingy> bare;
    for (const CUnit& u : UnitTable) {
        if (!u.sprite)
            continue;
        bare.push_back(static_cast<const CFlingy&>(u));
        bare.back().sprite = nullptr;
    }
    return bare;
}

// One movement step of each bare flingy.
inline void BareFrame(std::vector<CFlingy>& flingies) {
    for (CFlingy& f : flingies) {
        ComputeMovementStep(f);
        CommitFlingyStep(f);
    }
}
