// Our writer of ".tbl" string tables: a u16 count, a u16 offset per string
// from the start of the file, then the strings, each ended by a zero byte.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The file's bytes; false with a message when the table does not fit the
// 16-bit counts and offsets.
bool WriteStringTable(const std::vector<std::string>& strings, std::vector<uint8_t>& out, std::string& error);
