// Command-line definitions in two lists (positional arguments and switches, in
// registration order) and the parse: words from the quote-aware tokenizer,
// response files read in place, switches matched by their longest name.
#include "kavel/core/KCmd.h"
#include "host/HostCommandLine.h"
#include "host/HostFile.h"
#include "host/HostPath.h"
#include "kavel/core/KCore.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KList.h"
#include "kavel/core/KMem.h"
#include "kavel/core/KStr.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

// One registered definition, a node of its list.
struct CMDDEF {
    TKLink link;
    uint32_t flags;
    uint32_t id;
    char name[KCMD_MAX_NAME + 1];
    uint32_t nameLength;
    uint32_t setValue;
    uint32_t mask;
    void* variable;
    uint32_t variableSize;
    KCmdCallback callback;
    uint32_t given;
    // The boolean bits, the number, or the address of the definition's own
    // text copy (a block of the memory module).
    uintptr_t value;
};

namespace {

constexpr char kSeparators[] = " ,;\"\t\n\r\x1A";
constexpr uint32_t kTokenSize = 256;

struct Lists {
    TKExplicitList<CMDDEF> positional;
    TKExplicitList<CMDDEF> switches;
};

// Made on first use, so that definitions can be registered from any static
// initialiser.
Lists& Definitions() {
    static Lists lists;
    return lists;
}

uint32_t Kind(const CMDDEF& def) {
    return def.flags & KCMD_KIND_MASK;
}

uint32_t ClassOf(uint32_t flags) {
    return flags & KCMD_CLASS_MASK;
}

char* TextOf(const CMDDEF& def) {
    return reinterpret_cast<char*>(def.value);
}

void FreeText(CMDDEF& def) {
    if (Kind(def) == KCMD_TEXT && def.value) {
        KMemFree(TextOf(def), "CMDDEF", KERR_LINE_OBJECT, 0);
        def.value = 0;
    }
}

uint32_t Refuse() {
    KErrSetLastError(KERR_INVALID_PARAMETER);
    return 0;
}

CMDDEF* FindById(uint32_t id) {
    Lists& lists = Definitions();
    for (CMDDEF* def = lists.positional.First(); def; def = lists.positional.Next(def))
        if (def->id == id)
            return def;
    for (CMDDEF* def = lists.switches.First(); def; def = lists.switches.Next(def))
        if (def->id == id)
            return def;
    return nullptr;
}

// --- numbers --------------------------------------------------------------------

struct ParsedNumber {
    uint32_t value;
    uint32_t used; // characters converted; 0 when no number stands there
};

// Decimal, "0x" hexadecimal or leading-0 octal, with a sign when signed;
// numbers past the type's range stop at its limit.
ParsedNumber ParseNumber(const char* text, bool isSigned) {
    const char* p = text;
    bool negative = false;
    if (isSigned && (*p == '-' || *p == '+'))
        negative = *p++ == '-';
    const uint32_t base = KStrTakeNumberBase(p);
    if (KStrDigitValue(*p, base) < 0)
        return {0, 0};
    const uint64_t limit = isSigned ? (negative ? 0x80000000u : 0x7FFFFFFFu) : 0xFFFFFFFFu;
    uint64_t magnitude = 0;
    for (; KStrDigitValue(*p, base) >= 0; ++p)
        magnitude = std::min<uint64_t>(magnitude * base + uint64_t(KStrDigitValue(*p, base)), limit);
    const uint32_t value = negative ? uint32_t(0u - uint32_t(magnitude)) : uint32_t(magnitude);
    return {value, uint32_t(p - text)};
}

// --- the parse --------------------------------------------------------------------

struct Parse {
    CMDDEF* positional = nullptr; // the next positional definition to fill
    CMDDEF* waiting = nullptr;    // a switch waiting for its value in the next word
    KCmdExtraCallback onExtra = nullptr;
    KCmdErrorCallback onError = nullptr;
    uint32_t depth = 0;
};

bool Report(const Parse& parse, uint32_t code, const char* text) {
    KErrSetLastError(code);
    if (!parse.onError)
        return false;
    const char* pattern = code == KCMD_ERROR_INVALID_ARGUMENT ? "Invalid argument: %s"
                          : code == KCMD_ERROR_RESPONSE_FILE  ? "Unable to open response file: %s"
                                                              : "The syntax of the command is incorrect.";
    char message[512];
    if (std::strstr(pattern, "%s"))
        KStrPrintf(message, sizeof(message), pattern, text);
    else
        KStrCopy(message, pattern, sizeof(message));
    KStrAppend(message, "\n", sizeof(message));
    parse.onError({code, text, message});
    return false;
}

void WriteVariable(CMDDEF& def, uintptr_t value) {
    if (!def.variable || def.variableSize == 0)
        return;
    switch (Kind(def)) {
        case KCMD_BOOLEAN: {
            uint32_t bits = 0;
            std::memcpy(&bits, def.variable, sizeof(bits));
            bits = (bits & ~def.mask) | (uint32_t(value) & def.mask);
            std::memcpy(def.variable, &bits, sizeof(bits));
            return;
        }
        case KCMD_NUMBER: {
            const uint32_t number = uint32_t(value);
            const uint8_t bytes[4] = {uint8_t(number), uint8_t(number >> 8), uint8_t(number >> 16),
                                      uint8_t(number >> 24)};
            std::memcpy(def.variable, bytes, std::min<uint32_t>(def.variableSize, 4));
            return;
        }
        default:
            KStrCopy(static_cast<char*>(def.variable), reinterpret_cast<const char*>(value),
                     def.variableSize);
            return;
    }
}

// Gives the definition its value: a text as its own copy.
void Assign(CMDDEF& def, uintptr_t value) {
    if (Kind(def) == KCMD_TEXT) {
        FreeText(def);
        def.value = reinterpret_cast<uintptr_t>(KStrDup(reinterpret_cast<const char*>(value)));
        WriteVariable(def, def.value);
    } else {
        def.value = value;
        WriteVariable(def, value);
    }
    def.given = 1;
}

// Every other definition with the same id and kind shares the value.
void ShareValue(const CMDDEF& source) {
    Lists& lists = Definitions();
    for (TKExplicitList<CMDDEF>* list : {&lists.positional, &lists.switches})
        for (CMDDEF* def = list->First(); def; def = list->Next(def))
            if (def != &source && def->id == source.id && Kind(*def) == Kind(source))
                Assign(*def, source.value);
}

// The new value of the definition from the text, and the characters it used.
struct NewValue {
    uintptr_t value;
    uint32_t used;
};

NewValue ValueFrom(const CMDDEF& def, const char* text) {
    switch (Kind(def)) {
        case KCMD_BOOLEAN: {
            bool set = (def.flags & KCMD_CLEARS) == 0;
            uint32_t used = 0;
            if (text[0] == '+' || text[0] == '-') {
                set = text[0] == '+';
                used = 1;
            }
            const uint32_t bits = (uint32_t(def.value) & ~def.mask) | (set ? def.setValue & def.mask : 0);
            return {bits, used};
        }
        case KCMD_NUMBER: {
            const ParsedNumber number = ParseNumber(text, (def.flags & KCMD_SIGNED) != 0);
            return {number.value, number.used};
        }
        default:
            return {reinterpret_cast<uintptr_t>(text), uint32_t(std::strlen(text))};
    }
}

// Applies the text as the definition's value; false when its callback stops
// the parse. *used (when given) receives the characters the value took.
bool Apply(CMDDEF& def, const char* text, uint32_t* used) {
    const NewValue next = ValueFrom(def, text);
    if (used)
        *used = next.used;
    if (Kind(def) == KCMD_BOOLEAN) {
        // The variable takes the same change as the bits: its masked bits.
        def.value = next.value;
        WriteVariable(def, next.value);
        def.given = 1;
    } else {
        Assign(def, next.value);
    }
    if (def.callback) {
        const KCMDARG arg = {def.flags,    def.id,   def.name,  def.variable,
                             def.setValue, def.mask, def.value, text};
        if (!def.callback(arg))
            return false;
    }
    ShareValue(def);
    return true;
}

bool NameMatches(const CMDDEF& def, const char* text) {
    if (def.flags & KCMD_EXACT_CASE)
        return std::strncmp(def.name, text, def.nameLength) == 0;
    return KStrCompareNoCaseN(def.name, text, def.nameLength) == 0;
}

// The switch with the longest name that begins the text (the first registered
// of equal ones), or null.
CMDDEF* LongestSwitch(const char* text) {
    const size_t length = std::strlen(text);
    TKExplicitList<CMDDEF>& switches = Definitions().switches;
    CMDDEF* best = nullptr;
    for (CMDDEF* def = switches.First(); def; def = switches.Next(def))
        if (def->nameLength <= length && NameMatches(*def, text) &&
            (!best || def->nameLength > best->nameLength))
            best = def;
    return best;
}

bool MatchSwitch(Parse& parse, const char* text, const char* token);

// Characters left after a switch's value name further switches: tried with
// ever shorter beginnings of the previous switch's name in front of them, and
// at last alone; the switch found must reach into the new characters.
bool MatchFollowing(Parse& parse, const CMDDEF& previous, const char* rest, const char* token) {
    for (int32_t keep = int32_t(previous.nameLength) - 1; keep >= 0; --keep) {
        const std::string candidate = std::string(previous.name, size_t(keep)) + rest;
        const CMDDEF* found = LongestSwitch(candidate.c_str());
        if (found && found->nameLength > uint32_t(keep))
            return MatchSwitch(parse, candidate.c_str(), token);
    }
    return Report(parse, KCMD_ERROR_INVALID_ARGUMENT, token);
}

// The text after the "-" or "/" of a switch word.
bool MatchSwitch(Parse& parse, const char* text, const char* token) {
    CMDDEF* def = LongestSwitch(text);
    if (!def)
        return Report(parse, KCMD_ERROR_INVALID_ARGUMENT, token);
    const char* rest = text + def->nameLength;
    while (*rest == '=' || *rest == ':')
        ++rest;
    if (*rest == '\0' && Kind(*def) != KCMD_BOOLEAN) {
        def->given = 1;
        parse.waiting = def;
        return true;
    }
    // The value goes to this switch and to every later one of the same name.
    uint32_t used = 0;
    if (!Apply(*def, rest, &used))
        return false;
    TKExplicitList<CMDDEF>& switches = Definitions().switches;
    for (CMDDEF* other = switches.Next(def); other; other = switches.Next(other))
        if (other->nameLength == def->nameLength && NameMatches(*other, def->name) &&
            !Apply(*other, rest, nullptr))
            return false;
    if (rest[used] == '\0')
        return true;
    return MatchFollowing(parse, *def, rest + used, token);
}

bool ParseText(Parse& parse, const char* text);

bool ReadResponseFile(Parse& parse, const char* name) {
    if (parse.depth >= KCMD_MAX_RESPONSE_DEPTH)
        return Report(parse, KCMD_ERROR_RESPONSE_FILE, name);
    const std::optional<std::string> path = host::ResolveForRead(name);
    std::string contents;
    if (!name[0] || !path || !host::ReadWholeFile(*path, contents))
        return Report(parse, KCMD_ERROR_RESPONSE_FILE, name);
    // The text ends at its first 0, as a terminated copy of the file would.
    ++parse.depth;
    const bool ok = ParseText(parse, contents.c_str());
    --parse.depth;
    return ok;
}

bool TakeWord(Parse& parse, const char* token, bool quoted) {
    if (!quoted && token[0] == '@')
        return ReadResponseFile(parse, token + 1);
    if (!quoted && (token[0] == '-' || token[0] == '/')) {
        parse.waiting = nullptr;
        return MatchSwitch(parse, token + 1, token);
    }
    if (CMDDEF* waiting = parse.waiting) {
        parse.waiting = nullptr;
        return Apply(*waiting, token, nullptr);
    }
    if (CMDDEF* positional = parse.positional) {
        parse.positional = Definitions().positional.Next(positional);
        return Apply(*positional, token, nullptr);
    }
    if (parse.onExtra)
        return parse.onExtra(token) != 0;
    return Report(parse, KCMD_ERROR_INVALID_ARGUMENT, token);
}

bool ParseText(Parse& parse, const char* text) {
    char token[kTokenSize];
    uint32_t quoted = 0;
    while (KStrGetToken(&text, token, sizeof(token), kSeparators, &quoted)) {
        if (token[0] == '\0')
            continue;
        if (!TakeWord(parse, token, quoted != 0))
            return false;
        quoted = 0;
    }
    return true;
}

// The command line takes its place in the library's teardown order.
uint32_t DestroyStep() {
    KCmdDestroy();
    return 1;
}

[[maybe_unused]] const bool kRegistered = [] {
    KCoreRegisterModule(KCoreModule::CommandLine, {nullptr, nullptr, DestroyStep, nullptr});
    return true;
}();

} // namespace

uint32_t KCmdRegisterArg(uint32_t flags, uint32_t id, const char* name, void* variable, uint32_t variableSize,
                         uint32_t setValue, uint32_t mask, KCmdCallback callback) {
    const uint32_t nameLength = name ? KStrLen(name) : 0;
    const uint32_t cls = ClassOf(flags);
    Lists& lists = Definitions();
    if (nameLength > KCMD_MAX_NAME || (cls == KCMD_SWITCH && nameLength == 0))
        return Refuse();
    if (cls == KCMD_REQUIRED) {
        for (CMDDEF* def = lists.positional.First(); def; def = lists.positional.Next(def))
            if (ClassOf(def->flags) == KCMD_OPTIONAL)
                return Refuse();
    }
    if ((flags & KCMD_KIND_MASK) == KCMD_BOOLEAN && variable && variableSize != 4)
        return Refuse();
    if (variableSize && !variable)
        return Refuse();

    TKExplicitList<CMDDEF>& list = cls == KCMD_SWITCH ? lists.switches : lists.positional;
    CMDDEF* def = list.NewNode(0, TKLIST_BEFORE, 0);
    if (!def)
        return 0;
    def->flags = flags;
    def->id = id;
    KStrCopy(def->name, name ? name : "", sizeof(def->name));
    def->nameLength = nameLength;
    def->setValue = setValue;
    def->mask = mask;
    def->variable = variable;
    def->variableSize = variableSize;
    def->callback = callback;
    const bool startsSet = (flags & KCMD_KIND_MASK) == KCMD_BOOLEAN && (flags & KCMD_CLEARS);
    def->value = startsSet ? setValue : 0;
    return 1;
}

uint32_t KCmdRegisterArgList(const KCMDLISTENTRY* table, uint32_t count) {
    if (!table)
        return Refuse();
    for (uint32_t i = 0; i < count; ++i)
        if (!KCmdRegisterArg(table[i].flags, table[i].id, table[i].name, nullptr, 0, 1, 0xFFFFFFFF,
                             table[i].callback))
            return 0;
    return 1;
}

uint32_t KCmdProcess(const char* commandLine, uint32_t skipFirst, KCmdExtraCallback onExtra,
                     KCmdErrorCallback onError) {
    if (!commandLine)
        return Refuse();
    Parse parse;
    parse.positional = Definitions().positional.First();
    parse.onExtra = onExtra;
    parse.onError = onError;
    const char* text = commandLine;
    if (skipFirst) {
        char programName[kTokenSize];
        KStrGetToken(&text, programName, sizeof(programName), kSeparators, nullptr);
    }
    if (!ParseText(parse, text))
        return 0;
    if (parse.positional && ClassOf(parse.positional->flags) == KCMD_REQUIRED) {
        Report(parse, KCMD_ERROR_SYNTAX, "");
        return 0;
    }
    return 1;
}

uint32_t KCmdProcessCommandLine(KCmdExtraCallback onExtra, KCmdErrorCallback onError) {
    const std::string commandLine = host::ProcessCommandLine();
    return KCmdProcess(commandLine.c_str(), 1, onExtra, onError);
}

uintptr_t KCmdGetValue(uint32_t id) {
    const CMDDEF* def = FindById(id);
    return def ? def->value : 0;
}

uint32_t KCmdIsSet(uint32_t id) {
    return KCmdGetValue(id) != 0;
}

uint32_t KCmdGetData(uint32_t id) {
    const CMDDEF* def = FindById(id);
    return def ? def->given : 0;
}

uint32_t KCmdCopyValue(uint32_t id, char* buffer, uint32_t size) {
    if (!buffer || size == 0)
        return Refuse();
    buffer[0] = '\0';
    const CMDDEF* def = FindById(id);
    if (!def)
        return 0;
    if (Kind(*def) == KCMD_TEXT && def->value)
        KStrCopy(buffer, TextOf(*def), size);
    return 1;
}

void KCmdDestroy() {
    Lists& lists = Definitions();
    for (TKExplicitList<CMDDEF>* list : {&lists.positional, &lists.switches}) {
        for (CMDDEF* def = list->First(); def; def = list->Next(def))
            FreeText(*def);
        list->Clear();
    }
}
