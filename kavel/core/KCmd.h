// Command-line parsing against definitions the program registers first:
// switches ("-name" or "/name") with boolean, number or text values, and
// positional arguments, optional or required. Values are kept in the
// definitions, copied into the program's variables and passed to callbacks;
// "@file" names a response file whose words continue the parse. Errors reach
// an error callback with a ready message.
#pragma once
#include <cstdint>

// Definition flags.
enum : uint32_t {
    // Value kinds.
    KCMD_BOOLEAN = 0x00000,
    KCMD_NUMBER = 0x10000,
    KCMD_TEXT = 0x20000,
    KCMD_KIND_MASK = 0x30000,
    // Classes.
    KCMD_SWITCH = 0x00000000,
    KCMD_OPTIONAL = 0x01000000, // optional positional argument
    KCMD_REQUIRED = 0x02000000, // required positional argument
    KCMD_CLASS_MASK = 0x03000000,
    // Boolean: the switch alone clears its bits, and they start set.
    KCMD_CLEARS = 0x01,
    // Number: the number is signed (the same bit).
    KCMD_SIGNED = 0x01,
    // The name is compared with its exact letter case.
    KCMD_EXACT_CASE = 0x100,
};

// Error codes of the parse (the last error, and the error record's code).
enum : uint32_t {
    KCMD_ERROR_INVALID_ARGUMENT = 0x85100065, // "Invalid argument: %s"
    KCMD_ERROR_SYNTAX = 0x8510006D,           // a required argument is missing
    KCMD_ERROR_RESPONSE_FILE = 110,           // "Unable to open response file: %s"
};

// Longest definition name.
constexpr uint32_t KCMD_MAX_NAME = 15;
// Response files may name further response files this deep, no deeper.
constexpr uint32_t KCMD_MAX_RESPONSE_DEPTH = 8;

// What a definition's callback is told when the definition takes a value.
struct KCMDARG {
    uint32_t flags;
    uint32_t id;
    const char* name;
    void* variable;
    uint32_t setValue;
    uint32_t mask;
    uintptr_t value;      // the new value (for text the address of the definition's copy)
    const char* argument; // the text the value came from
};

// Returns 0 to stop the parse with failure.
using KCmdCallback = uint32_t (*)(const KCMDARG& arg);
// Gets a positional word for which no positional definition is left; returns
// 0 to stop the parse with failure.
using KCmdExtraCallback = uint32_t (*)(const char* argument);

struct KCMDERROR {
    uint32_t code;
    const char* text;    // the offending argument, or empty
    const char* message; // ready to show, ends in a line feed
};
using KCmdErrorCallback = void (*)(const KCMDERROR& error);

// One entry of a definition table: no variable, set value 1, mask 0xFFFFFFFF.
struct KCMDLISTENTRY {
    uint32_t flags;
    uint32_t id;
    const char* name;
    KCmdCallback callback;
};

// Appends a definition. Refused with error 87: a name longer than 15
// characters, a switch without a name, a required positional argument after an
// optional one, a boolean variable of a size other than 4, a variable size
// without a variable.
uint32_t KCmdRegisterArg(uint32_t flags, uint32_t id, const char* name, void* variable, uint32_t variableSize,
                         uint32_t setValue, uint32_t mask, KCmdCallback callback);
// Registers each entry in turn; stops at the first refusal (result 0).
uint32_t KCmdRegisterArgList(const KCMDLISTENTRY* table, uint32_t count);

// Parses the text; with skipFirst the first word (the program's name) is
// skipped. Returns 1, or 0 after a failure (reported through onError when
// given); definitions matched before a failure keep their values.
uint32_t KCmdProcess(const char* commandLine, uint32_t skipFirst, KCmdExtraCallback onExtra,
                     KCmdErrorCallback onError);
// KCmdProcess over the process's own command line, its program name skipped.
uint32_t KCmdProcessCommandLine(KCmdExtraCallback onExtra, KCmdErrorCallback onError);

// The value of the first definition with the id (positional ones first), 0
// when there is none; for a text definition the address of its text.
uintptr_t KCmdGetValue(uint32_t id);
uint32_t KCmdIsSet(uint32_t id);
// Whether the first definition with the id was given.
uint32_t KCmdGetData(uint32_t id);
// Empties the buffer and copies the definition's text into it; 0 when no
// definition has the id, error 87 for a null buffer or a size of 0.
uint32_t KCmdCopyValue(uint32_t id, char* buffer, uint32_t size);

// Frees every definition and its text (library teardown).
void KCmdDestroy();
