// The pairing commands of the third race's casters: 0x2A pairs the selected
// units of type 67 into type 68 (order 105), 0x5A those of type 61 into type
// 63 (order 183). Each runs for the acting player's own selected units.
#pragma once
#include <cstdint>

enum : uint8_t {
    kCmdMergeInto68 = 0x2A,
    kCmdMergeInto63 = 0x5A,
};

void ExecMergeInto68(const uint8_t* command, uint32_t length);
void ExecMergeInto63(const uint8_t* command, uint32_t length);

// The two executors (match start).
void InstallMergeCommands();
