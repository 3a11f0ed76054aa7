// The program-wide state words of the mode loop.
#include "shell/modeloop.h"

uint16_t AppMode = kAppModeMenus;
uint32_t CpuThrottle = 0;
uint32_t ExpansionInstalled = 0;
uint32_t GlueScreenId = 0;
char LocalPlayerName[kLocalPlayerNameSize] = {};
