// Helpers shared by the shell's tests: the game's own resource file built from
// its description, and message boxes answered and recorded by the test.
#pragma once
#include "host/HostFile.h"
#include "host/HostSystem.h"
#include "shell/resources.h"
#include "tools/ResourceBuilder.h"

#include <gtest/gtest.h>
#include <string>

namespace shelltest {

inline std::string ResourceDescription() {
    std::string text;
    EXPECT_TRUE(host::ReadWholeFile(std::string(KORV_SOURCE_DIR) + "/data/local.rc.txt", text));
    return text;
}

// Builds the resource file from the committed description into `path`.
inline void WriteGameResources(const std::string& path) {
    const ResourceBuildResult built = BuildResourceFile(ResourceDescription());
    ASSERT_TRUE(built.ok) << built.error;
    ASSERT_TRUE(host::WriteWholeFile(path, built.bytes.data(), built.bytes.size()));
}

// Message boxes that write what they show to standard error (where death
// tests read it) and answer with `answer`.
inline void AnswerBoxesWith(int32_t answer) {
    host::SetMessageBoxHandler([answer](const std::string& text, const std::string& caption, uint32_t) {
        std::fprintf(stderr, "BOX[%s]{%s}\n", caption.c_str(), text.c_str());
        return answer;
    });
}

} // namespace shelltest
