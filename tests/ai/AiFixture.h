// Script images assembled from text and installed for a test, with the AI's
// hook table replaced for the test's length.
#pragma once
#include "ai/AiHooks.h"
#include "ai/AiScripts.h"
#include "tools/AiScriptAssembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

inline std::vector<uint8_t> AssembleOrFail(const std::string& text, bool expansion) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(tools::AssembleAiScript(text, expansion, bytes, error)) << error;
    return bytes;
}

inline bool InstallImages(const std::string& main, const std::string& expansion = "") {
    std::string error;
    const bool ok = SetAiScriptImages(AssembleOrFail(main, false), AssembleOrFail(expansion, true), error);
    EXPECT_TRUE(ok) << error;
    return ok;
}

// Starts the script `id` for `player`; null when it is not found.
inline AiScriptThread* StartId(const char (&id)[5], uint8_t player, const AiArea* area = nullptr) {
    bool expansion = false;
    const uint32_t offset = FindAiScript(AiScriptId(id), expansion);
    return offset ? StartAiScript(area, player, offset, expansion) : nullptr;
}
