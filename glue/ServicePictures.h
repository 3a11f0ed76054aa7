// The online service's pictures and resources: the service's own resource
// file ("rez\\gluGHRes.res", a standard resource file held whole in memory)
// with its dialog templates and string blocks, the picture loader of every
// service dialog, the artwork the provider's screens ask for by art id, and
// the word-wrapping text drawer with link style of the profile descriptions.
#pragma once
#include "glue/ServiceCanvas.h"
#include "host/HostWindow.h"
#include "kavel/graphics/KDlg.h"
#include "kavel/graphics/KPalette.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <list>
#include <string>
#include <string_view>
#include <vector>

constexpr const char* kServiceResourceFileName = "rez\\gluGHRes.res";
constexpr const char* kServiceArtFolder = "glue\\gatherhall\\";
enum : uint16_t { kServiceResourceDialog = 5, kServiceResourceStrings = 6 };

// A resource's name: a number, or (text non-empty) a UTF-16 text matched
// without case.
struct ServiceResourceName {
    uint16_t number = 0;
    std::u16string_view text;
};

struct ServiceResource {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
};

// The resource file the service dialogs are made from (empty: none).
void SetServiceResourceFile(std::vector<uint8_t> bytes);
void ClearServiceResourceFile();
const std::vector<uint8_t>& ServiceResourceFileBytes();

// The first resource of the type and name; none when missing. A damaged
// file (an entry whose sizes do not move the walk on, wrap, or reach past
// the file, or whose name runs past its header) ends the walk with the
// reason in `error` when given.
ServiceResource FindServiceResource(uint32_t fileSize, const uint8_t* fileData, uint16_t type,
                                    const ServiceResourceName& name, std::string* error = nullptr);
// Runs the dialog template of that name (text, or a number below 0x10000
// when `name` is null) modally; its end result, 0 when it is missing.
intptr_t ServiceDialogBox(const char* name, uint16_t number, host::WindowHandle parent, KDlgProc procedure,
                          intptr_t parameter);
// Copies string `id` (at most size - 1 characters, one byte per unit) and
// terminates; the count copied, 0 with an empty text when the string or
// its block is missing.
uint32_t LoadServiceString(uint32_t id, uint32_t size, char* buffer);

// Loads a picture into `pixels`; attaches it under the usage name to the
// window or parent when one is given; with no usage name its palette
// becomes the screen's (all of it with the palette-count flag, else
// black). false when the picture cannot be read or attached.
bool LoadServicePicture(std::vector<uint8_t>& pixels, const char* file, const char* usage,
                        host::WindowHandle window, host::WindowHandle parent, int32_t bitmapId,
                        uint32_t bitmapFlags, SIZE* size, bool paletteCount);
// Loads a strip of button faces stacked top to bottom (normal, pressed,
// focused, pressed and focused, disabled; each as tall as the buttons) and
// gives it to the dialog's controls (ids zero-terminated). False when the
// picture cannot be read.
bool LoadServiceButtonFaces(std::vector<uint8_t>& pixels, const char* file, host::WindowHandle dialog,
                            const uint32_t* ids);
// The small button picture of the service's dialogs (OK and Cancel).
constexpr const char* kServiceSmallButtonFile = "glue\\gatherhall\\generic\\icons\\but_xsm.pcx";
// The pictures a service dialog wears while it is open: its background and
// up to three button pictures.
struct ServiceDialogArt {
    std::vector<uint8_t> background;
    std::array<std::vector<uint8_t>, 3> buttons;
};
// One button picture of a dialog and the controls (zero-terminated) it goes to.
struct ServiceButtonArt {
    const char* file;
    const uint32_t* ids;
};
// Loads the dialog's background (attached to it and its parent under the
// usage name; the screen's palette stays) and its button pictures; what
// cannot be read is left out, and the dialog shows without it.
void LoadServiceDialogArt(ServiceDialogArt& art, host::WindowHandle dialog, const char* background,
                          const char* usage, std::initializer_list<ServiceButtonArt> buttons);
// The file of an art id under the service's art folder, or null.
const char* ServiceArtName(uint32_t artId);
// The provider's picture by art id (without buffers: its size only);
// nonzero when loaded.
uint32_t GetServiceArt(void* context, uint32_t artId, PALETTEENTRY* palette, uint8_t* pixels,
                       uint32_t bufferSize, uint32_t* width, uint32_t* height, uint32_t* bitsPerPixel);

// A text-drawing area of a description: where the next piece goes.
struct DrawTextArea {
    ServiceCanvas* canvas = nullptr;
    RECT rect{};
    int32_t penX = 0, penY = 0;
    ServiceTextMetrics metrics;
    int32_t lineHeight = 0;
};
// The fonts of link texts, made from a control's font, and their average
// character widths.
struct LinkFonts {
    host::FontHandle font = 0;
    int32_t plainWidth = 0;
    int32_t linkWidth = 0;
};
enum : uint32_t { kDrawLinkStyle = 2 };

DrawTextArea& NewDrawText(std::list<DrawTextArea>& areas, const RECT& rect, ServiceCanvas* canvas);
// Draws the text word-wrapped from the area's pen on (links in blue and
// underlined), or with a measure rectangle only grows it by what would be
// drawn. 1; 0 without an area.
uint32_t DrawLinkText(DrawTextArea* area, const char* text, uint32_t style, RECT* measure,
                      const LinkFonts& fonts);
// Fills the link fonts from the control's font; false when it has none.
bool CreateLinkFonts(host::WindowHandle control, LinkFonts& fonts);
// The average character width of the font, 0 when it cannot be measured.
int32_t GetAverageCharWidth(host::FontHandle font);
