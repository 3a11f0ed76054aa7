// The game-type list for the online service.
#include "ingame/GameTypeList.h"

#include "ingame/GameMenu.h"
#include "scenario/GameTemplates.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Answers the online service's request for game types. The template value is read from the listed
// game's stat string, the entry for every type goes out first, and then the first template of each
// game type follows if it is available for that value. The value and the callback reach the helper
// through two file-level variables, so one list must finish before another begins.
constexpr uint32_t kEveryTypeString = 92;
constexpr uint32_t kEveryTypeMask = 0xFF80, kGameTypeMask = 0xFFFF;
constexpr uint32_t kTemplateValueField = 5; // blanks before it

// The one list being answered: the parsed value and the service's callback.
uint32_t gTemplateValue = 0;
GameTypeAddFn gAdd = nullptr;

void AddGameTypeIfAvailable(const GameTemplate& t) {
    if (!gAdd || !GameTemplateAvailable(t.options, gTemplateValue))
        return;
    // Zeroed and one longer than the field, so a name that fills it still ends in a null.
    char name[kTemplateNameChars + 1] = {};
    std::memcpy(name, t.firstName.data(), strnlen(t.firstName.data(), kTemplateNameChars));
    gAdd(name, uint32_t(t.options[0]) | uint32_t(t.options[1]) << 8, kGameTypeMask);
}

} // namespace

uint32_t StatStringTemplateValue(const char* statString) {
    if (!statString)
        return 0;
    const char* at = statString;
    // Each pass steps over one blank: five passes on "a b c d e 7" stop at the 7.
    for (uint32_t n = 0; n < kTemplateValueField; ++n) {
        at = std::strchr(at, ' ');
        if (!at)
            return 0;
        ++at;
    }
    return uint32_t(std::strtoul(at, nullptr, 10));
}

void ListGameTypesForStatString(const uintptr_t* gameRecord, GameTypeAddFn add) {
    if (!add)
        return;
    gTemplateValue =
        StatStringTemplateValue(gameRecord ? reinterpret_cast<const char*>(gameRecord[2]) : nullptr);
    gAdd = add;
    const std::string everyType = GlueTableString(kEveryTypeString);
    add(everyType.c_str(), 0, kEveryTypeMask);
    for (const GameTemplate* t : FirstTemplatesOfGameTypes())
        AddGameTypeIfAvailable(*t);
    gAdd = nullptr;
}

void FillGameTypeListCallback(INTERFACEDATA& callbacks) {
    callbacks.words[kGameTypeListWord - 1] = reinterpret_cast<uintptr_t>(&ListGameTypesForStatString);
}
