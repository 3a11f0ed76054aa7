// The settings store that stands in for the Windows registry: two hives, each
// a plain text file a person can read and edit.
//
//   current user: ConfigDir() + "korvantis-user.reg"
//   machine:      ProgramDir() + "korvantis-machine.reg"
//
// Keys are backslash paths compared without letter case; values have a kind
// and raw bytes in the registry's manner (text ends in a terminator, a
// multi-string is "a\0b\0\0"). Every write rewrites the hive through a
// temporary file and a rename, so a crash mid-write leaves the old or the new
// file, never a broken one.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

enum class Hive { CurrentUser, Machine };

enum class RegKind : uint32_t { None = 0, Text = 1, Binary = 3, Number = 4, MultiText = 7 };

// Results are system error codes: 0 success, 2 key or value missing,
// 259 no more subkeys, 1011 hive cannot be opened, others from the file system
// (a hive file that exists but cannot be read gives its read error, and is
// never overwritten). Every change replaces the file atomically and synced,
// so `flush` asks for nothing more.

// A value's kind and bytes.
uint32_t RegQueryValue(Hive hive, std::string_view key, std::string_view name, RegKind& kind,
                       std::vector<uint8_t>& data);
// Creates or replaces a value (and its key).
uint32_t RegSetValue(Hive hive, std::string_view key, std::string_view name, RegKind kind, const void* data,
                     size_t size, bool flush);
// Removes a value; 2 when it is not there.
uint32_t RegDeleteValue(Hive hive, std::string_view key, std::string_view name, bool flush);
// Name of direct subkey number `index` of `key`, in sorted order.
uint32_t RegEnumSubkey(Hive hive, std::string_view key, uint32_t index, std::string& name);
// How many direct subkeys `key` has.
uint32_t RegCountSubkeys(Hive hive, std::string_view key, uint32_t& count);

// Native path of a hive's file.
std::string RegHivePath(Hive hive);

} // namespace host
