// Game templates and the game type's set-up.
#include "scenario/GameTemplates.h"

#include "kavel/core/KByteStream.h"
#include "kavel/core/KMem.h"
#include "kavel/net/KNetProvider.h"
#include "scenario/ScenarioReader.h"
#include "scenario/Triggers.h"
#include "shell/appexi.h"
#include "shell/gamedata.h"
#include "shell/init.h"
#include "state/MatchShared.h"

#include <cstring>

// Reads game templates from archive files and from blocks of the online service into one shared
// list, answers lookups over it, and turns a match's option block into its triggers.
// LoadGameTemplatesOrStop clears and refills the list, while LoadServiceGameTypes replaces the
// service's entries and leaves the others. The lookups scan in list order and return pointers into
// the vector, so such a pointer must not be kept across a load or a clear. SetupMeleeGame works
// from ScenarioSettings.gameOptions, which must be set before it runs.
std::vector<GameTemplate> GameTemplates;

namespace {

constexpr uint8_t kMaxGameType = 128;
constexpr uint16_t kMaxTemplateValue = 7;
constexpr uint8_t kVictoryModeByte = 8;
constexpr char kTemplateFolder[] = "Templates\\";

// Option bytes 2 and 3 hold the value, low byte first: 7 and 0 give 7, while 0 and 1 give 256 and
// fail the kMaxTemplateValue test.
uint16_t ValueOf(const GameOptionBlock& o) {
    return uint16_t(o[2] | o[3] << 8);
}

// Each byte is widened to 32 bits before its shift, since a byte promoted to int and shifted by 24
// could reach the sign bit. Bytes 0x88, 0x13, 0, 0 give 0x1388, which is 5000.
uint32_t ParameterOf(const GameOptionBlock& o) {
    return uint32_t(o[4]) | uint32_t(o[5]) << 8 | uint32_t(o[6]) << 16 | uint32_t(o[7]) << 24;
}

// A name field: at most 31 characters and a terminator, whatever the file holds.
void CopyName(const uint8_t* from, std::array<char, kTemplateNameChars>& to) {
    size_t i = 0;
    // The test on i + 1 keeps the last element free for the terminator, and a source field without
    // a zero is not read past its 31st character.
    for (; i + 1 < to.size() && from[i]; ++i)
        to[i] = char(from[i]);
    to[i] = 0;
}

// A whole file from the archives; empty when it is not there.
std::vector<uint8_t> ReadArchiveFile(const std::string& name) {
    if (!DataFileExists(name.c_str(), nullptr))
        return {};
    uint32_t size = 0;
    void* data = LoadDataFile(name.c_str(), &size, __FILE__, __LINE__);
    if (!data)
        return {};
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // The bytes are copied so that the loader's buffer can be released here. A file of zero bytes
    // gives the same empty result as a missing one.
    std::vector<uint8_t> out(bytes, bytes + size);
    KMEM_FREE(data);
    return out;
}

// Amounts are matched exactly. The null for any other amount travels through GameTypeTriggerFile
// to SetupMeleeGame, which then fails before it changes anything.
const char* GreedFile(uint32_t amount) {
    switch (amount) {
        case 2500:
            return "triggers\\Greed2500.trg";
        case 5000:
            return "triggers\\Greed5000.trg";
        case 7500:
            return "triggers\\Greed7500.trg";
        case 10000:
            return "triggers\\Greed10000.trg";
        default:
            return nullptr;
    }
}

const char* SlaughterFile(uint32_t minutes) {
    switch (minutes) {
        case 15:
            return "triggers\\Slaughter15.trg";
        case 30:
            return "triggers\\Slaughter30.trg";
        case 45:
            return "triggers\\Slaughter45.trg";
        case 60:
            return "triggers\\Slaughter60.trg";
        default:
            return nullptr;
    }
}

} // namespace

bool ParseGameTemplateFile(const uint8_t* data, size_t size, GameTemplate& out) {
    if (!data || size != kTemplateFileBytes || data[0] != kTemplateVersion)
        return false;
    // Everything is gathered in a local template and copied to out last, so a refused image leaves
    // the caller's template untouched.
    GameTemplate t;
    CopyName(data + 1, t.firstName);
    CopyName(data + 1 + kTemplateNameChars, t.secondName);
    // The layout adds up to the 97 bytes checked above: version at 0, names at 1 and 33, options
    // from 65 to 96.
    std::memcpy(t.options.data(), data + 1 + 2 * kTemplateNameChars, t.options.size());
    if (t.options[0] > kMaxGameType || ValueOf(t.options) > kMaxTemplateValue)
        return false;
    out = t;
    return true;
}

std::vector<std::string> ParseTemplateList(const std::string& text) {
    std::vector<std::string> names;
    size_t at = 0;
    // Each pass takes the text between two quotes and resumes after the closing one, so whatever
    // separates the names is ignored. With "Top.got" at the start of the text, at is 0 and end is
    // 8, and the seven characters between them become Top.
    while ((at = text.find('"', at)) != std::string::npos) {
        const size_t end = text.find('"', at + 1);
        if (end == std::string::npos || end - at - 1 >= kTemplateListNameLimit)
            break;
        std::string name = text.substr(at + 1, end - at - 1);
        // Only the last dot counts, so a.b.got keeps a.b; LoadGameTemplateFile appends the
        // extension again.
        if (const size_t dot = name.rfind('.'); dot != std::string::npos)
            name.resize(dot);
        names.push_back(name);
        at = end + 1;
    }
    return names;
}

namespace {

// A terminated text of the block, its first N - 1 characters kept; false
// when the block ends before the terminator.
template <size_t N>
bool ReadText(KByteReader& in, std::array<char, N>& out) {
    size_t kept = 0;
    for (uint8_t c = 0;;) {
        if (!in.ReadU8(c))
            return false;
        if (c == 0)
            break;
        // Characters beyond the field are still consumed up to the terminator, or the next field
        // would start inside this text. With N of 32, a text of 40 characters keeps 31 and drops
        // 9.
        if (kept + 1 < N)
            out[kept++] = char(c);
    }
    out[kept] = 0;
    return true;
}

bool ReadU32At(KByteReader& in, GameOptionBlock& o, size_t at) {
    uint32_t v = 0;
    if (!in.ReadU32(v))
        return false;
    // The number goes back into the block low byte first, the order in which ParameterOf reads
    // bytes 4 to 7.
    for (size_t i = 0; i < 4; ++i)
        o[at + i] = uint8_t(v >> (8 * i));
    return true;
}

// Option bytes 0 to 26: two bytes, a u16, a u32, eleven bytes, two u32.
bool ReadServiceOptions(KByteReader& in, GameOptionBlock& o) {
    uint16_t value = 0;
    // The reads run left to right in the order of the block's fields and stop at the first
    // failure. Their sizes, 2 + 2 + 4 + 11 + 4 + 4, make 27 bytes; option bytes 27 to 31 stay zero
    // from the template's initialiser.
    if (!in.ReadBytes(o.data(), 2) || !in.ReadU16(value) || !ReadU32At(in, o, 4) ||
        !in.ReadBytes(o.data() + 8, 11) || !ReadU32At(in, o, 19) || !ReadU32At(in, o, 23))
        return false;
    o[2] = uint8_t(value);
    o[3] = uint8_t(value >> 8);
    return true;
}

bool ReadServiceGameType(KByteReader& in, GameTemplate& out) {
    constexpr uint8_t kSubTypeLimit = 8;
    uint8_t version = 0;
    uint32_t number = 0;
    GameTemplate t;
    if (!in.ReadU8(version) || !ReadText(in, t.firstName) || !ReadText(in, t.secondName) ||
        !ReadText(in, t.linkText) || !ReadText(in, t.linkCaption) || !in.ReadU32(number) ||
        !ReadServiceOptions(in, t.options))
        return false;
    if (version != kTemplateVersion || t.options[0] > kMaxGameType || t.options[1] >= kSubTypeLimit ||
        ValueOf(t.options) > kMaxTemplateValue)
        return false;
    t.number = int32_t(number);
    t.fromService = true;
    out = t;
    return true;
}

// The help texts are looked up by type alone, so among several templates of a type the earliest in
// the list supplies them.
const GameTemplate* FirstTemplateOfType(uint8_t type) {
    for (const GameTemplate& t : GameTemplates)
        if (t.options[0] == type)
            return &t;
    return nullptr;
}

} // namespace

uint32_t LoadServiceGameTypes(const uint8_t* block, uint32_t size) {
    // This runs before the block is looked at, so a null, empty or broken block still removes the
    // earlier service types.
    std::erase_if(GameTemplates,
                  [](const GameTemplate& t) { return t.options[0] == kServiceGameType || t.fromService; });
    KByteReader in(block, block ? size : 0);
    uint8_t count = 0;
    if (!in.ReadU8(count))
        return 0;
    for (uint8_t i = 0; i < count; ++i) {
        GameTemplate t;
        // Entries added before a refused one stay in the list, and so does the league they set,
        // although the result is 0.
        if (!ReadServiceGameType(in, t))
            return 0;
        // The service names its league by the sub-type: the league condition
        // files of the maps are looked up for it.
        if (t.options[1] != 0)
            ScenarioSettings.currentLeague = t.options[1];
        GameTemplates.push_back(t);
    }
    return 1;
}

bool GameTypeAbove16(uint8_t type) {
    // The cast makes 128 into -128 and 255 into -1, both below 16, while 17 to 127 keep their
    // value.
    return int8_t(type) > 16;
}

bool GameTypeIs17To22(uint8_t type) {
    return type >= 17 && type <= 22;
}

std::string GameTypeHelpLink(uint8_t type) {
    const GameTemplate* t = FirstTemplateOfType(type);
    return t ? std::string(t->linkText.data()) : std::string();
}

std::string GameTypeHelpCaption(uint8_t type) {
    const GameTemplate* t = FirstTemplateOfType(type);
    return t ? std::string(t->linkCaption.data()) : std::string();
}

bool LoadGameTemplateFile(const char* name, GameTemplate& out) {
    // A missing file arrives as zero bytes and fails the parser's size test, so it needs no check
    // of its own.
    const std::vector<uint8_t> bytes = ReadArchiveFile(std::string(kTemplateFolder) + name + ".got");
    return ParseGameTemplateFile(bytes.data(), bytes.size(), out);
}

bool LoadGameTemplates() {
    const std::vector<uint8_t> list = ReadArchiveFile(std::string(kTemplateFolder) + "templates.lst");
    if (list.empty())
        return false;
    for (const std::string& name : ParseTemplateList(std::string(list.begin(), list.end()))) {
        GameTemplate t;
        // A named template that is missing or refused is skipped and the load still succeeds; only
        // a missing or empty list file gives false.
        if (LoadGameTemplateFile(name.c_str(), t))
            GameTemplates.push_back(t);
    }
    return true;
}

void LoadGameTemplatesOrStop() {
    // LoadGameTemplates only appends, so without this a second call would list the templates
    // twice.
    ClearGameTemplates();
    if (!LoadGameTemplates())
        FatalError("Unable to read game templates.");
}

void ClearGameTemplates() {
    GameTemplates.clear();
}

const GameTemplate* FindGameTemplate(uint8_t subType, uint16_t value, uint8_t type) {
    for (const GameTemplate& t : GameTemplates)
        if (t.options[0] == type && t.options[1] == subType && ValueOf(t.options) == value)
            return &t;
    return nullptr;
}

const GameTemplate* FirstGameTemplate(uint8_t subType, uint8_t type) {
    for (const GameTemplate& t : GameTemplates)
        if (t.options[0] == type && t.options[1] == subType)
            return &t;
    return nullptr;
}

const GameTemplate* GameTemplateForOptions(const GameOptionBlock& options) {
    for (const GameTemplate& t : GameTemplates)
        if (t.options == options)
            return &t;
    return nullptr;
}

const char* GameTypeTriggerFile(const GameOptionBlock& o) {
    // Modes 3 and 6 choose by the parameter as well: mode 3 with 5000 gives the Greed5000 file,
    // with 6000 it gives null.
    switch (o[kVictoryModeByte]) {
        case 1:
        case 7:
            return "triggers\\Melee.trg";
        case 5:
            return "triggers\\SuddenDeath.trg";
        case 3:
            return GreedFile(ParameterOf(o));
        case 6:
            return SlaughterFile(ParameterOf(o));
        case 4:
            return "triggers\\CTF.trg";
        default:
            return "";
    }
}

bool LoadGameTypeTriggers(const char* file) {
    const std::vector<uint8_t> bytes = ReadArchiveFile(file);
    // Nothing is cleared until the file has been read, so a missing one leaves the map's triggers
    // in place.
    if (bytes.empty())
        return false;
    for (std::vector<TRIGGER>& list : TriggerLists)
        list.clear();
    KByteReader reader(bytes.data(), bytes.size());
    // A tail shorter than one record is ignored. A record that fails to read or load ends the
    // loop, and those before it are kept.
    while (reader.Remaining() >= kTriggerBytes) {
        TRIGGER t;
        if (!ReadTriggerRecord(reader, t) || LoadTriggers(t) != 1)
            break;
    }
    return true;
}

bool SetupMeleeGame() {
    const GameOptionBlock& o = ScenarioSettings.gameOptions;
    const char* file = GameTypeTriggerFile(o);
    if (!file)
        return false;
    if (o[kVictoryModeByte] == 4) {
        if (const auto place = TriggerHooksInUse().placeFlagBeacons)
            place();
        else
            RunTriggerStandIn(TriggerStandIn::FlagBeacons);
    }
    // This mode has no trigger file, so the map keeps its own triggers and the set-up succeeds.
    if (!*file)
        return true;
    return LoadGameTypeTriggers(file);
}

std::vector<const GameTemplate*> FirstTemplatesOfGameTypes() {
    std::vector<const GameTemplate*> first;
    for (const GameTemplate& t : GameTemplates)
        if (ValueOf(t.options) == 1)
            first.push_back(&t);
    return first;
}

bool GameTemplateAvailable(const GameOptionBlock& block, uint32_t league) {
    constexpr uint32_t kOnlineServiceCode = 0x47415448; // "GATH"
    constexpr uint8_t kServiceOnlyByte = 18, kSinglePlayerByte = 14, kServiceType = 0x80;
    const PROVIDERINFO* provider = KNetCurrentProvider();
    const bool online = MultiplayerGame && provider && provider->id == kOnlineServiceCode;
    if (!online && block[kServiceOnlyByte])
        return false;
    // A service type with sub-type 0 belongs to no league and falls through to the general rule
    // below.
    if (block[0] == kServiceType && block[1] != 0)
        return online && block[1] == league;
    return MultiplayerGame || block[kSinglePlayerByte] > 1;
}
