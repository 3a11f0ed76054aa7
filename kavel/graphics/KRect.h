// Rectangles handed to and from the library: RECT in integers and RECTF in
// floats, both with right and bottom exclusive.
#pragma once
#include <cstdint>

struct RECT {
    int32_t left, top, right, bottom;
};

struct RECTF {
    float left, top, right, bottom;
};

inline bool IsRectEmpty(const RECT& r) {
    return r.left >= r.right || r.top >= r.bottom;
}
