// The input event every handler of the dialog layer and the game receives:
// what the window procedure and the message pump make of keys, the mouse,
// ticks and the user messages controls send each other.
#pragma once
#include <cstdint>

enum class EventType : uint16_t {
    KeyDown = 0,
    KeyRepeat = 1,
    KeyUp = 2,
    MouseMove = 3,
    LeftDown = 4,
    LeftUp = 5,
    LeftDoubleClick = 6,
    RightDown = 7,
    RightUp = 8,
    RightDoubleClick = 9,
    MiddleDown = 10,
    MiddleUp = 11,
    MiddleDoubleClick = 12,
    Tick = 13,
    UserMessage = 14,
    Character = 15,
    Count = 19, // capture slots exist for types 0..18
};

struct _EVENT {
    uint32_t code;  // user code (user messages)
    uint32_t param; // parameter
    uint16_t key;   // virtual-key or character code
    uint16_t mods;  // modifier bits
    uint16_t type;  // EventType
    int16_t x, y;   // screen position
};
