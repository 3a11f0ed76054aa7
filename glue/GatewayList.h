// The online service's gateway list: the regional gateways and the player's
// choice, kept in one multi-string settings value ("Override Gatherhall
// gateways" when present, else "Gatherhall gateways", key "Configuration"
// under the service's base key), or imported from "rez\\gateways.txt". A
// missing or unusable choice is made by the machine's time zone and written
// back on release.
//
// Value layout: "1000" (the version), the two-digit selection ("00" none,
// else the 1-based gateway), then three strings per gateway (server, time
// zone in hours as a Win32 bias, display name) and a final empty string.
#pragma once
#include <cstdint>
#include <vector>

constexpr uint32_t kGatewayListVersion = 1000;
constexpr uint32_t kGatewayMaxSelection = 99;

struct GatewayList {
    uint8_t blank = 0;      // an empty text for entries that do not exist
    uint32_t dirty = 0;     // the selection must be written back
    uint32_t count = 0;     // gateways
    uint32_t selected = 0;  // 1-based choice, 0 none
    std::vector<char> data; // the value's bytes, final terminator included
    uint32_t version = 0;
    uint32_t isOverride = 0; // the data came from the override value
};

// Fills the list from the settings or the text file and picks a gateway by
// time zone when the stored choice is none or out of range.
void GwLoad(GatewayList& list);
// Same, with the time-zone bias (minutes to add to local time for UTC) given.
void GwLoadWithBias(GatewayList& list, int32_t biasMinutes);
// The server string of gateway `index` (1-based); the time zone and name
// follow it as the next two strings. Empty for an index outside 1..count.
const char* GwGetEntry(uint32_t index, const GatewayList& list);
// The display name of gateway `index`; empty when there is none.
const char* GwGetName(uint32_t index, const GatewayList& list);
// Writes the selection back when dirty, then frees the data.
void GwRelease(GatewayList& list);
// Reads one settings value into the list's data (nothing when absent).
void GwLoadValue(const char* valueName, GatewayList& list);
// Builds the list from "rez\\gateways.txt" and stores it as "Gatherhall
// gateways"; nothing when the file is missing.
void GwImportTextFile(GatewayList& list);
// Chooses the nearest gateway within 22 minutes of the bias (the first of
// equals), else the first one, and marks the choice for writing back.
void GwPickByTimeZone(GatewayList& list, int32_t biasMinutes);
// The text file's lines as the value's bytes (header, three strings per
// gateway, final terminator); sized from what is written.
std::vector<char> GwConvertText(const char* text, uint32_t size);
