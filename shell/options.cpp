// The options table and its three routines.
#include "shell/options.h"
#include "kavel/core/KReg.h"

#include <cstring>

// Keeps the player's options in global variables and moves them to and from the registry, driven
// by a table with one row per option. Loading first gives every row its default and then
// overwrites it with the stored value where there is one; saving writes each row back unless the
// exit is fatal. The row routines take any table, and the three at the end apply them to
// OptionsTable.
uint32_t GameSpeed = 4;
uint32_t MouseScrollSpeed = 3;
uint32_t KeyScrollSpeed = 3;
uint32_t MultiplayerMouseScrollSpeed = 3;
uint32_t MultiplayerKeyScrollSpeed = 3;
uint32_t MusicVolume = 0xFFFFFFFF;
uint32_t SfxVolume = 0xFFFFFFFF;
uint32_t TipNumber = 0;
// One word shared by the eight Flag rows. It starts at 0, so flags that default to on read as off
// until SetDefaultOptions or LoadOptions has run.
uint32_t OptionFlags = 0;

// The kind decides what the numbers mean. A Number row has its lowest, highest and default value;
// a Flag row has its bit mask in `max` and 1 as default for on; a Text row has its buffer size in
// `defaultValue`.
const std::array<_OPTION, kOptionCount> OptionsTable = {{
    {OptionKind::Number, "speed", 0, 6, 4, &GameSpeed},
    {OptionKind::Number, "mscroll", 0, 6, 3, &MouseScrollSpeed},
    {OptionKind::Number, "kscroll", 0, 6, 3, &KeyScrollSpeed},
    {OptionKind::Number, "m_mscroll", 0, 6, 3, &MultiplayerMouseScrollSpeed},
    {OptionKind::Number, "m_kscroll", 0, 6, 3, &MultiplayerKeyScrollSpeed},
    {OptionKind::Number, "music", 0, 100, 0xFFFFFFFF, &MusicVolume},
    {OptionKind::Number, "sfx", 0, 100, 0xFFFFFFFF, &SfxVolume},
    {OptionKind::Number, "tipnum", 0, 0xFFFFFFFF, 0, &TipNumber},
    {OptionKind::Flag, "intro", 0, OPTION_INTRO, 1, &OptionFlags},
    {OptionKind::Flag, "introX", 0, OPTION_INTRO_EXPANSION, 1, &OptionFlags},
    {OptionKind::Flag, "unitspeech", 0, OPTION_UNIT_SPEECH, 1, &OptionFlags},
    {OptionKind::Flag, "unitnoise", 0, OPTION_UNIT_NOISE, 1, &OptionFlags},
    {OptionKind::Flag, "bldgnoise", 0, OPTION_BUILDING_NOISE, 1, &OptionFlags},
    {OptionKind::Flag, "tip", 0, OPTION_TIP, 1, &OptionFlags},
    {OptionKind::Flag, "trigtext", 0, OPTION_TRIGGER_TEXT, 0, &OptionFlags},
    {OptionKind::Flag, "usechatcolors", 0, OPTION_CHAT_COLOURS, 1, &OptionFlags},
}};

namespace {

constexpr uint32_t kTextBufferSize = 260;

uint32_t& Number(const _OPTION& row) {
    return *static_cast<uint32_t*>(row.variable);
}

char* Text(const _OPTION& row) {
    return static_cast<char*>(row.variable);
}

// Touches only the row's own bits, because the other flags live in the same word.
void SetFlag(const _OPTION& row, bool set) {
    if (set)
        Number(row) |= row.max;
    else
        Number(row) &= ~row.max;
}

void LoadRow(const _OPTION& row) {
    switch (row.kind) {
        case OptionKind::Number: {
            uint32_t value = 0;
            if (!KRegLoadValue(kOptionsKey, row.name, 0, &value))
                return;
            // A value out of range becomes the default, not the nearest limit: a stored speed of 9
            // gives 4. The volumes' default 0xFFFFFFFF lies outside 0 to 100, yet survives saving
            // and loading, since it is rejected and replaced by itself.
            Number(row) = (value < row.min || value > row.max) ? row.defaultValue : value;
            return;
        }
        case OptionKind::Flag: {
            uint32_t value = 0;
            if (KRegLoadValue(kOptionsKey, row.name, 0, &value))
                SetFlag(row, value != 0);
            return;
        }
        case OptionKind::Text: {
            char buffer[kTextBufferSize] = {};
            if (!KRegLoadString(kOptionsKey, row.name, 0, buffer, sizeof(buffer)))
                return;
            const size_t length = std::strlen(buffer);
            // `defaultValue` is the buffer's size, so the text and its zero must fit: a size of 25
            // takes up to 24 characters. A longer text is dropped whole, leaving the empty
            // default.
            if (length < row.defaultValue)
                std::memcpy(Text(row), buffer, length + 1);
            return;
        }
    }
}

void SaveRow(const _OPTION& row) {
    switch (row.kind) {
        case OptionKind::Number:
            KRegSaveValue(kOptionsKey, row.name, 0, Number(row));
            return;
        case OptionKind::Flag:
            // Stores the masked bits, not 0 or 1: a mask of 0x10 would save 16 or 0. LoadRow
            // accepts this because it tests for nonzero.
            KRegSaveValue(kOptionsKey, row.name, 0, Number(row) & row.max);
            return;
        case OptionKind::Text:
            KRegSaveString(kOptionsKey, row.name, 0, Text(row));
            return;
    }
}

} // namespace

void SetDefaultOptionRows(const _OPTION* rows, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const _OPTION& row = rows[i];
        switch (row.kind) {
            case OptionKind::Text:
                Text(row)[0] = 0;
                break;
            case OptionKind::Number:
                Number(row) = row.defaultValue;
                break;
            case OptionKind::Flag:
                SetFlag(row, row.defaultValue == 1);
                break;
        }
    }
}

void LoadOptionRows(const _OPTION* rows, size_t count) {
    // Needed first, because LoadRow leaves a row untouched when its setting is missing or cannot
    // be read.
    SetDefaultOptionRows(rows, count);
    for (size_t i = 0; i < count; ++i)
        LoadRow(rows[i]);
}

void SaveOptionRows(const _OPTION* rows, size_t count, uint8_t fatal) {
    // After a fatal error the variables may not be sound, so the stored settings stay as they
    // were.
    if (fatal)
        return;
    for (size_t i = 0; i < count; ++i)
        SaveRow(rows[i]);
}

void SetDefaultOptions() {
    SetDefaultOptionRows(OptionsTable.data(), OptionsTable.size());
}

void LoadOptions() {
    LoadOptionRows(OptionsTable.data(), OptionsTable.size());
}

void SaveOptions(uint8_t fatal) {
    SaveOptionRows(OptionsTable.data(), OptionsTable.size(), fatal);
}
