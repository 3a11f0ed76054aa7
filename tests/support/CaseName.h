// Names for the cases of a parameterised test. A name may hold only letters,
// digits and underscores, and the default name of a record is its bytes,
// pointers included, which differ from run to run: the test runner would then
// look for a case that no longer exists and run nothing.
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace testsupport {

// "map path unterminated" as case 3 becomes "3_MapPathUnterminated".
inline std::string CaseName(size_t index, std::string_view text) {
    std::string name = std::to_string(index) + "_";
    bool wordStart = true;
    for (const char c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            wordStart = true;
            continue;
        }
        name += wordStart ? char(std::toupper(static_cast<unsigned char>(c))) : c;
        wordStart = false;
    }
    return name;
}

// The generator for records that carry their description in `name`.
struct NameFromCase {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return CaseName(info.index, info.param.name);
    }
};

} // namespace testsupport
