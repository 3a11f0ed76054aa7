// The executors of the ability commands (cloak 0x21, decloak 0x22, burrow
// 0x2C, unburrow 0x2D, speed boost 0x36, leaving and entering the second
// unit mode 0x25 and 0x26) and the match start's installing of
// energy, cloaking, status effects and casting. Each executor walks the
// acting selection and acts only on units of the acting player that may use
// the ability now; the command bytes carry only the queued flag.
#pragma once
#include <cstdint>

void InstallAbilities();

void ExecCloak(const uint8_t* command, uint32_t length);
void ExecDecloak(const uint8_t* command, uint32_t length);
void ExecBurrow(const uint8_t* command, uint32_t length);
void ExecUnburrow(const uint8_t* command, uint32_t length);
void ExecSpeedBoost(const uint8_t* command, uint32_t length);
void ExecLeaveSecondMode(const uint8_t* command, uint32_t length);
void ExecEnterSecondMode(const uint8_t* command, uint32_t length);
