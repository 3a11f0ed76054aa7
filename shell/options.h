// The player's preferences: a table of rows naming each setting's registry
// value, its kind, its range or bit, its default and the variable it lives in.
// Read from the settings under "Korvantis" at start-up and written back at a
// normal exit; every other module reads and writes the variables directly.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

enum class OptionKind : uint32_t { Text = 0, Number = 1, Flag = 2 };

// One row of the table.
struct _OPTION {
    OptionKind kind;
    const char* name;
    uint32_t min;          // smallest accepted number (numbers); 0 otherwise
    uint32_t max;          // largest accepted number (numbers); the bit (flags)
    uint32_t defaultValue; // number; 1 set / 0 clear (flags); size limit (texts)
    void* variable;        // uint32_t (numbers, flags) or char buffer (texts)
};

// Bits of OptionFlags.
enum : uint32_t {
    OPTION_UNIT_SPEECH = 0x1,
    OPTION_UNIT_NOISE = 0x2,
    OPTION_BUILDING_NOISE = 0x4,
    OPTION_TIP = 0x100,
    OPTION_INTRO = 0x200,
    OPTION_TRIGGER_TEXT = 0x400,
    OPTION_INTRO_EXPANSION = 0x800,
    OPTION_CHAT_COLOURS = 0x1000,
};

extern uint32_t GameSpeed;
extern uint32_t MouseScrollSpeed;
extern uint32_t KeyScrollSpeed;
extern uint32_t MultiplayerMouseScrollSpeed;
extern uint32_t MultiplayerKeyScrollSpeed;
extern uint32_t MusicVolume;
extern uint32_t SfxVolume;
extern uint32_t TipNumber;
extern uint32_t OptionFlags;

constexpr size_t kOptionCount = 16;
extern const std::array<_OPTION, kOptionCount> OptionsTable;

// The settings key of the options, below the library's base key.
constexpr const char* kOptionsKey = "Korvantis";

// Every variable to its default.
void SetDefaultOptions();
// Defaults, then the stored values: numbers out of range take the default.
void LoadOptions();
// Exit callback: writes every row back, unless the exit is fatal.
void SaveOptions(uint8_t fatal);

// The same three over any table of rows.
void SetDefaultOptionRows(const _OPTION* rows, size_t count);
void LoadOptionRows(const _OPTION* rows, size_t count);
void SaveOptionRows(const _OPTION* rows, size_t count, uint8_t fatal);
