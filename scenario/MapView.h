// Where the map view looks: the map pixel at the view's top-left corner. The
// view is 640 x 400 pixels at the top of the screen; images compute their
// screen rectangles against it.
#pragma once
#include <cstdint>

constexpr int32_t kMapViewWidth = 640;
constexpr int32_t kMapViewHeight = 400;

extern int16_t ViewX; // left edge of the view in map pixels
extern int16_t ViewY; // top edge
