// A fresh, private program-and-user folder for one test: KORVANTIS_HOME points
// at it while the test runs, so nothing a test writes reaches the real user's
// folders, and it is removed afterwards.
#pragma once
#include <gtest/gtest.h>
#include <string>

namespace testsupport {

class TestHome {
  public:
    TestHome();
    ~TestHome();
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    // The folder, ending in '/'.
    const std::string& Path() const { return path_; }
    // Native path of a file inside it (slashes or backslashes in `relative`).
    std::string File(const std::string& relative) const;
    // Writes a file inside it, creating folders on the way.
    void Write(const std::string& relative, const std::string& bytes) const;
    std::string Read(const std::string& relative) const;

  private:
    std::string path_;
    std::string previous_;
    bool hadPrevious_ = false;
};

// A test fixture that owns a TestHome.
class HomeTest : public ::testing::Test {
  protected:
    TestHome home;
};

} // namespace testsupport
