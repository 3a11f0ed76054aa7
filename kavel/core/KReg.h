// Settings of the library and the game, kept in the host's settings store in
// the registry's manner: a base key, a caller's key below it and a value name.
// Reads look in the current user's settings and then the machine's; every
// call opens what it needs and keeps nothing open between calls.
//
// Every call returns 1 on success. An empty key or value name, or a missing
// out pointer, stores last error 87 and returns 0; a store failure stores its
// code (2 for a missing key or value) and returns 0.
#pragma once
#include <cstdint>

// Flag bits passed with every call.
enum : uint32_t {
    // Reads: do not fall back to the machine's settings. Delete: delete from the
    // current user's settings.
    KREG_USER_ONLY = 0x01,
    // Base key "Software\\Gatherhall\\" instead of the maker's.
    KREG_GATHERHALL = 0x02,
    // Reads: skip the current user's settings. Writes, enumeration and key
    // information: the machine's settings in place of the user's. Delete:
    // delete from the machine's settings.
    KREG_MACHINE = 0x04,
    // Writes: flush the settings to disk afterwards.
    KREG_FLUSH = 0x08,
    // The key is a full path below the root: no base key goes in front.
    KREG_FULL_PATH = 0x10,
    // KRegSaveData: store a multi-string value instead of binary data.
    KREG_MULTI_STRING = 0x80,
};

// Longest full key path in bytes, terminator included; longer paths are cut.
constexpr uint32_t KREG_MAX_PATH = 260;

// Copies the base key for the flags ("Software\\Quelmarn Entertainment\\" or,
// with KREG_GATHERHALL, "Software\\Gatherhall\\") into the buffer.
uint32_t KRegGetBaseKey(uint32_t flags, char* buffer, uint32_t size);

// A 32-bit number: a number value as it stands, a text value converted as an
// unsigned number (decimal, "0x" hexadecimal, leading-0 octal). A value of any
// other kind leaves *value unchanged and still succeeds.
uint32_t KRegLoadValue(const char* key, const char* valueName, uint32_t flags, uint32_t* value);
// At most size bytes of a text value, terminated at the smaller of size - 1
// and the length read; a number value is written as decimal text.
uint32_t KRegLoadString(const char* key, const char* valueName, uint32_t flags, char* buffer, uint32_t size);
// The raw bytes of a value; *bytesRead (when given) receives their count. A
// value larger than the buffer fails with 234 and *bytesRead gets its size.
uint32_t KRegLoadData(const char* key, const char* valueName, uint32_t flags, void* buffer, uint32_t size,
                      uint32_t* bytesRead);

uint32_t KRegSaveValue(const char* key, const char* valueName, uint32_t flags, uint32_t value);
uint32_t KRegSaveString(const char* key, const char* valueName, uint32_t flags, const char* text);
// Binary data, or with KREG_MULTI_STRING a multi-string ("a\0b\0\0"); null
// data writes an empty value.
uint32_t KRegSaveData(const char* key, const char* valueName, uint32_t flags, const void* data,
                      uint32_t size);

// Deletes from the current user's settings (KREG_USER_ONLY, or neither
// hive flag) and/or the machine's (KREG_MACHINE). With both flags the result
// is 1 when either deletion succeeded.
uint32_t KRegDeleteValue(const char* key, const char* valueName, uint32_t flags);

// Writes "key\\subkey" for the key's subkey number index (in sorted order) into
// the buffer; past the last subkey it fails with 259.
uint32_t KRegEnumKey(const char* key, uint32_t flags, uint32_t index, char* buffer, uint32_t size);
// The number of direct subkeys of the key (*count is 0 on failure).
uint32_t KRegGetKeyInfo(const char* key, uint32_t flags, uint32_t* count);
