// The items of the online service's owner-drawn lists: the game list (a
// name, or the details pane of the chosen game) and the user list of a chat
// channel (an icon and a name). Icons come from one sheet of 28 x 14 cells
// stored in columns; users of this game carry a rank icon composed in a
// 28 x 14 work buffer with the rank number in small digits.
#pragma once
#include "glue/ServiceCanvas.h"
#include "host/HostWindow.h"

#include <cstdint>
#include <string>

constexpr int32_t kIconWidth = 28, kIconHeight = 14;
constexpr const char* kIconTableFile = "glue\\gatherhall\\icons\\icons.pcx";
constexpr const char* kRankDigitsFile = "glue\\gatherhall\\icons\\number.pcx";
constexpr uint32_t kRankDigitStrips = 20; // digits 0 to 9, then their shadows

// The owner-draw record of one item: its state (bit 0 selected), the list
// control, the canvas it is drawn on and its rectangle there.
struct ServiceDrawItem {
    uint32_t state = 0;
    host::WindowHandle window = 0;
    ServiceCanvas* canvas = nullptr;
    RECT rect{};
};
enum : uint32_t { kServiceItemSelected = 1 };
enum : uint32_t { kServiceListGame = 1, kServiceListUser = 2 };

// Product codes of the service's other client programs: its chat client,
// three more that share an icon, and one with an icon of its own.
constexpr uint32_t kServiceChatClients[] = {0x43484154 /* CHAT */};
constexpr uint32_t kServiceOtherClients[] = {0x4748434C /* GHCL */, 0x47485742 /* GHWB */,
                                             0x47484D42 /* GHMB */};
constexpr uint32_t kServiceBotClient = 0x47484254; // GHBT

// Draws one item (kind 1 a game, 2 a user) with white text on black, or on
// light grey when selected; 1.
uint32_t DrawServiceListItem(void* context, uint32_t kind, const char* text, const char* data, uint32_t flags,
                             uint32_t options, uint32_t time, const uint8_t* iconPixels, uint32_t number,
                             ServiceDrawItem* item);
// The game's details, or its name with options bit 0; false when nothing
// was drawn.
bool DrawGameDetails(const char* name, const char* description, uint32_t options, uint32_t time,
                     const ServiceDrawItem& item);
void DrawUserListItem(const uint8_t* iconPixels, uint32_t flags, const ServiceDrawItem& item,
                      const char* name, const char* statText, uint32_t options, uint32_t number);
// The rank icon of a user of this product; the icon's width.
int32_t DrawRankIcon(const ServiceDrawItem& item, const char* statText, int32_t textHeight);
// A 28 x 14 icon the provider supplies, with its number; the icon's width.
int32_t DrawProviderIcon(uint32_t number, const ServiceDrawItem& item, const uint8_t* pixels,
                         int32_t textHeight);
void DrawIconTableIcon(uint32_t icon, ServiceCanvas& canvas, int32_t x, int32_t y);
RECT GetIconRect(uint32_t icon);
// The rank icon's number for the stat text's fields 1 to 4.
uint32_t RankIconFor(uint32_t field1, uint32_t field2, uint32_t field3, uint32_t field4Set);

// The icon sheet; its rows (0 when it could not be loaded).
uint32_t LoadIconTable();
void FreeIconTable();
void LoadRankDigits();
void FreeRankDigits();

// The work buffer's 28 x 14 pixels (row pitch 28), null before the digits
// are loaded.
const uint8_t* IconWorkBuffer();
// Draws a number's last four digits onto the work buffer, clipped to it.
void DrawIconDigits(uint32_t number);
// The creation time line: glue string 140 with the twelve-hour hour, the
// minute and the suffix (glue string 141 before noon and at noon, 142
// after). A format that does not take exactly those is not used.
std::string FormatGameTime(uint32_t hour, uint32_t minute);
