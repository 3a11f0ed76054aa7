// The drawing surface of the online service's owner-drawn pieces (list
// items, link texts, message box fitting): an 8-bit picture with the state a
// device context keeps for text (font, text and background colours, the
// current position and whether text output moves it). Colours are system
// colour values (0x00BBGGRR), drawn as the nearest of the twenty colours the
// screen palette reserves for the system. Text is drawn glyph by glyph from
// the host's scalable fonts; widths are the sums of the characters' widths.
#pragma once
#include "host/HostControls.h"
#include "host/HostFont.h"
#include "kavel/graphics/KRect.h"

#include <cstdint>
#include <functional>
#include <string_view>

struct ServiceCanvas {
    uint8_t* pixels = nullptr;
    int32_t width = 0, height = 0, pitch = 0;
    host::FontHandle font = 0;
    uint32_t textColour = 0x00FFFFFF;
    uint32_t backColour = 0;
    int32_t penX = 0, penY = 0;
    // Text output starts at the current position and moves it (the system's
    // "update current position" alignment).
    bool updatePosition = false;
    // Text is underlined (the host's fonts have no underlined form: the line
    // is drawn with the text).
    bool underline = false;
};

struct ServiceTextMetrics {
    int32_t height = 0;
    int32_t ascent = 0;
    int32_t externalLeading = 0;
};

// Options of ServiceTextOut, as the system's text output names them.
enum : uint32_t { kServiceTextOpaque = 2, kServiceTextClipped = 4 };

// The metrics of the canvas's font; false without a font.
bool GetServiceTextMetrics(host::FontHandle font, ServiceTextMetrics& metrics);
// The width of the text in the font (0 without a font).
int32_t ServiceTextWidth(host::FontHandle font, std::string_view text);
// How many characters from the start fit in `room` pixels.
uint32_t ServiceTextFitCount(host::FontHandle font, std::string_view text, int32_t room);
// The rectangle of the text laid out from `start` with breaks between words
// (and inside a word longer than the line) and at line breaks: the system's
// text drawing asked to compute the rectangle with word breaks.
RECT ServiceWrappedTextRect(host::FontHandle font, std::string_view text, const RECT& start);
// Draws the text at (x, y) (top of the line) or, with updatePosition, at the
// current position, which then moves right by the text's width. Opaque
// fills the rectangle with the background colour first; clipped keeps the
// drawing inside it. Everything stays inside the canvas.
void ServiceTextOut(ServiceCanvas& canvas, int32_t x, int32_t y, uint32_t options, const RECT* rect,
                    std::string_view text);
// Copies the source rectangle of an 8-bit picture to (x, y), clipped to the
// canvas and to the picture (width x height, pitch bytes a row).
void ServiceCanvasBlit(ServiceCanvas& canvas, int32_t x, int32_t y, const uint8_t* pixels, int32_t width,
                       int32_t height, int32_t pitch, const RECT& source);
// The palette index a system colour value is drawn with.
uint8_t ServicePaletteIndex(uint32_t colour);
// Draws an owner-drawn item on a picture of the item's size (the control's
// font chosen; the item's rectangle at 0, 0), then shows the picture on the
// control. Nothing for an empty item or one larger than the screen.
void DrawItemThroughCanvas(const host::DrawItem& item, const std::function<void(ServiceCanvas&)>& draw);
