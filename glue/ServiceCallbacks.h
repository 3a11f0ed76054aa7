// The game's side of the online service's provider: the stat text the
// provider passes for every user and the product codes it starts with.
#pragma once
#include <cstdint>

// Product codes as a stat text's first four bytes read little-endian.
constexpr uint32_t ServiceProductCode(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
           uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3]));
}
constexpr uint32_t kProductKorv = ServiceProductCode("KORV");
constexpr uint32_t kProductDuskmoor = ServiceProductCode("KVDM");

// Reads fields 1 to 5 and the icon code of a stat text ("code f1 f2 f3 f4
// f5 f6 f7 f8 icon"); every out argument may be null. 1 when the text has
// all its parts, else 0 (what was read before stays written).
uint32_t ParseStatText(const char* text, uint32_t* field1, uint32_t* field2, uint32_t* field3,
                       uint32_t* field4Set, uint32_t* field5, uint32_t* iconCode);
// The product code of a stat text (its first four bytes, little-endian;
// bytes past its end count as 0).
uint32_t StatTextProduct(const char* text);
