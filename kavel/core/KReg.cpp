// Settings over the host's two-hive store: the full key path is the base key
// and the caller's key; reads try the current user's hive, then the machine's.
#include "kavel/core/KReg.h"
#include "host/HostError.h"
#include "host/HostRegistry.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KStr.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char kMakerBaseKey[] = "Software\\Quelmarn Entertainment\\";
constexpr const char kGatherhallBaseKey[] = "Software\\Gatherhall\\";

// The store's code for a key that cannot be opened: what a read that asked
// neither hive reports.
// A value larger than the caller's buffer.
// KRegLoadValue reads through a buffer of this size, as a text value must fit.
constexpr size_t kValueBufferSize = 256;
// Longest subkey name KRegEnumKey passes on.
constexpr size_t kMaxSubkeyName = 260;

uint32_t Fail(uint32_t code) {
    KErrSetLastError(code);
    return 0;
}

bool IsEmpty(const char* text) {
    return text == nullptr || text[0] == '\0';
}

std::string FullPath(const char* key, uint32_t flags) {
    char path[KREG_MAX_PATH] = {};
    if ((flags & KREG_FULL_PATH) == 0)
        KStrCopy(path, (flags & KREG_GATHERHALL) ? kGatherhallBaseKey : kMakerBaseKey, sizeof(path));
    KStrAppend(path, key, sizeof(path));
    return path;
}

host::Hive WriteHive(uint32_t flags) {
    return (flags & KREG_MACHINE) ? host::Hive::Machine : host::Hive::CurrentUser;
}

struct ReadResult {
    uint32_t error = KERR_CANNOT_OPEN;
    host::RegKind kind = host::RegKind::None;
    std::vector<uint8_t> data;
};

// Queries one hive; a value larger than maxSize fails there as the registry's
// "more data" does, keeping its size in data.size().
ReadResult QueryHive(host::Hive hive, const std::string& path, const char* valueName, size_t maxSize) {
    ReadResult result;
    result.error = host::RegQueryValue(hive, path, valueName, result.kind, result.data);
    if (result.error == host::kErrSuccess && result.data.size() > maxSize)
        result.error = KERR_MORE_DATA;
    return result;
}

// The user's hive unless KREG_MACHINE, then the machine's unless KREG_USER_ONLY;
// the first success wins, else the last failure is returned.
ReadResult ReadValue(const char* key, const char* valueName, uint32_t flags, size_t maxSize) {
    const std::string path = FullPath(key, flags);
    ReadResult result;
    if ((flags & KREG_MACHINE) == 0) {
        result = QueryHive(host::Hive::CurrentUser, path, valueName, maxSize);
        // A user's value too large for the buffer is still the user's: its
        // size is the answer, not the machine's value of the same name.
        if (result.error == host::kErrSuccess || result.error == KERR_MORE_DATA)
            return result;
    }
    if ((flags & KREG_USER_ONLY) == 0)
        result = QueryHive(host::Hive::Machine, path, valueName, maxSize);
    return result;
}

uint32_t NumberOf(const std::vector<uint8_t>& data) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4 && i < data.size(); ++i)
        value |= uint32_t(data[i]) << (8 * i);
    return value;
}

uint32_t WriteValue(const char* key, const char* valueName, uint32_t flags, host::RegKind kind,
                    const void* data, size_t size) {
    const std::string path = FullPath(key, flags);
    const uint32_t error =
        host::RegSetValue(WriteHive(flags), path, valueName, kind, data, size, (flags & KREG_FLUSH) != 0);
    return error == host::kErrSuccess ? 1 : Fail(error);
}

bool BadNames(const char* key, const char* valueName) {
    return IsEmpty(key) || IsEmpty(valueName);
}

} // namespace

uint32_t KRegGetBaseKey(uint32_t flags, char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0)
        return Fail(KERR_INVALID_PARAMETER);
    KStrCopy(buffer, (flags & KREG_GATHERHALL) ? kGatherhallBaseKey : kMakerBaseKey, size);
    return 1;
}

uint32_t KRegLoadValue(const char* key, const char* valueName, uint32_t flags, uint32_t* value) {
    if (BadNames(key, valueName) || value == nullptr)
        return Fail(KERR_INVALID_PARAMETER);
    const ReadResult read = ReadValue(key, valueName, flags, kValueBufferSize);
    if (read.error != host::kErrSuccess)
        return Fail(read.error);
    if (read.kind == host::RegKind::Number) {
        *value = NumberOf(read.data);
    } else if (read.kind == host::RegKind::Text) {
        char text[kValueBufferSize + 1] = {};
        std::memcpy(text, read.data.data(), read.data.size());
        *value = KStrToUIntAuto(text);
    }
    return 1;
}

uint32_t KRegLoadString(const char* key, const char* valueName, uint32_t flags, char* buffer, uint32_t size) {
    if (BadNames(key, valueName) || buffer == nullptr || size == 0)
        return Fail(KERR_INVALID_PARAMETER);
    const ReadResult read = ReadValue(key, valueName, flags, SIZE_MAX);
    if (read.error != host::kErrSuccess)
        return Fail(read.error);
    if (read.kind == host::RegKind::Number) {
        KStrPrintf(buffer, size, "%u", NumberOf(read.data));
        return 1;
    }
    const size_t bytesRead = std::min<size_t>(size, read.data.size());
    std::memcpy(buffer, read.data.data(), bytesRead);
    buffer[std::min<size_t>(size - 1, bytesRead)] = '\0';
    return 1;
}

uint32_t KRegLoadData(const char* key, const char* valueName, uint32_t flags, void* buffer, uint32_t size,
                      uint32_t* bytesRead) {
    if (BadNames(key, valueName) || (buffer == nullptr && size != 0))
        return Fail(KERR_INVALID_PARAMETER);
    const ReadResult read = ReadValue(key, valueName, flags, size);
    if (bytesRead != nullptr)
        *bytesRead =
            read.error == host::kErrSuccess || read.error == KERR_MORE_DATA ? uint32_t(read.data.size()) : 0;
    if (read.error != host::kErrSuccess)
        return Fail(read.error);
    if (!read.data.empty())
        std::memcpy(buffer, read.data.data(), read.data.size());
    return 1;
}

uint32_t KRegSaveValue(const char* key, const char* valueName, uint32_t flags, uint32_t value) {
    if (BadNames(key, valueName))
        return Fail(KERR_INVALID_PARAMETER);
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                              uint8_t(value >> 24)};
    return WriteValue(key, valueName, flags, host::RegKind::Number, bytes, sizeof(bytes));
}

uint32_t KRegSaveString(const char* key, const char* valueName, uint32_t flags, const char* text) {
    if (BadNames(key, valueName) || text == nullptr)
        return Fail(KERR_INVALID_PARAMETER);
    return WriteValue(key, valueName, flags, host::RegKind::Text, text, std::strlen(text) + 1);
}

uint32_t KRegSaveData(const char* key, const char* valueName, uint32_t flags, const void* data,
                      uint32_t size) {
    if (BadNames(key, valueName))
        return Fail(KERR_INVALID_PARAMETER);
    const host::RegKind kind = (flags & KREG_MULTI_STRING) ? host::RegKind::MultiText : host::RegKind::Binary;
    return WriteValue(key, valueName, flags, kind, data, data ? size : 0);
}

uint32_t KRegDeleteValue(const char* key, const char* valueName, uint32_t flags) {
    if (BadNames(key, valueName))
        return Fail(KERR_INVALID_PARAMETER);
    const std::string path = FullPath(key, flags);
    const bool flush = (flags & KREG_FLUSH) != 0;
    const bool fromMachine = (flags & KREG_MACHINE) != 0;
    // Without either hive flag the value goes from the current user's settings,
    // where the library's own writes put it.
    const bool fromUser = (flags & KREG_USER_ONLY) != 0 || !fromMachine;

    uint32_t userError = host::kErrSuccess;
    if (fromUser) {
        userError = host::RegDeleteValue(host::Hive::CurrentUser, path, valueName, flush);
        if (userError == host::kErrSuccess && !fromMachine)
            return 1;
    }
    uint32_t machineError = host::kErrSuccess;
    if (fromMachine) {
        machineError = host::RegDeleteValue(host::Hive::Machine, path, valueName, flush);
        if (machineError == host::kErrSuccess)
            return 1;
    }
    // Both failed, or only the machine's was asked: the first failure counts.
    const uint32_t error = fromUser ? userError : machineError;
    return error == host::kErrSuccess ? 1 : Fail(error);
}

uint32_t KRegEnumKey(const char* key, uint32_t flags, uint32_t index, char* buffer, uint32_t size) {
    if (IsEmpty(key) || buffer == nullptr || size == 0)
        return Fail(KERR_INVALID_PARAMETER);
    std::string subkey;
    const uint32_t error = host::RegEnumSubkey(WriteHive(flags), FullPath(key, flags), index, subkey);
    if (error != host::kErrSuccess)
        return Fail(error);
    if (subkey.size() > kMaxSubkeyName)
        subkey.resize(kMaxSubkeyName);
    KStrPrintf(buffer, size, "%s\\%s", key, subkey.c_str());
    return 1;
}

uint32_t KRegGetKeyInfo(const char* key, uint32_t flags, uint32_t* count) {
    if (count != nullptr)
        *count = 0;
    if (IsEmpty(key) || count == nullptr)
        return Fail(KERR_INVALID_PARAMETER);
    uint32_t subkeys = 0;
    const uint32_t error = host::RegCountSubkeys(WriteHive(flags), FullPath(key, flags), subkeys);
    if (error != host::kErrSuccess)
        return Fail(error);
    *count = subkeys;
    return 1;
}
