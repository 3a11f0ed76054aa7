// The context-help box of the game screen: the buffers of its picture and of
// the background it covers. Until the help texts are built the box is never
// shown; the buffers exist from the start-up on.
#pragma once
#include <cstdint>

constexpr uint32_t kContextHelpWidth = 160;
constexpr uint32_t kContextHelpHeight = 92;

// Allocates the two 160 x 92 buffers and clears the box's state.
void InitContextHelp();
// Exit callback: frees them.
void FreeContextHelp(uint8_t fatal);
// Whether the buffers are allocated.
bool ContextHelpReady();
