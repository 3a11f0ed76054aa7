/*
 * Gives a test its own temporary folder by pointing KORVANTIS_HOME at it, then puts the variable
 * back and deletes the folder at the end.
 */
#include "tests/support/TestHome.h"
#include "host/HostFile.h"
#include "host/HostPath.h"

#include <cstdlib>
#include <filesystem>

namespace testsupport {

TestHome::TestHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvantis-test-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    // mkdtemp has replaced the X's in pattern itself with the name it made.
    path_ = pattern + "/";
    if (const char* old = std::getenv("KORVANTIS_HOME")) {
        // Copied, because the setenv below may invalidate the pointer from getenv.
        previous_ = old;
        hadPrevious_ = true;
    }
    setenv("KORVANTIS_HOME", path_.c_str(), 1);
    host::ResetFolders();
}

TestHome::~TestHome() {
    if (hadPrevious_)
        setenv("KORVANTIS_HOME", previous_.c_str(), 1);
    else
        unsetenv("KORVANTIS_HOME");
    host::ResetFolders();
    // With an error code remove_all reports a failure instead of throwing, which would end the
    // program in a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TestHome::File(const std::string& relative) const {
    return path_ + host::ToSlashes(relative);
}

void TestHome::Write(const std::string& relative, const std::string& bytes) const {
    const std::filesystem::path target(File(relative));
    std::filesystem::create_directories(target.parent_path());
    EXPECT_TRUE(host::WriteWholeFile(target.string(), bytes.data(), bytes.size())) << target;
}

std::string TestHome::Read(const std::string& relative) const {
    std::string out;
    host::ReadWholeFile(File(relative), out);
    return out;
}

} // namespace testsupport
