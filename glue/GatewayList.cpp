// The online service's gateway list (see the header).
#include "glue/GatewayList.h"

#include "host/HostSystem.h"
#include "kavel/core/KFile.h"
#include "kavel/core/KReg.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// Keeps the gateway list as one block of zero-terminated strings: a version, a two-digit
// selection, then three strings per gateway (entry, zone, name), closed by an extra zero. Loading
// tries the override value, then the normal one, and imports the text file when neither holds data
// or the version is too old. A selection that names no gateway is replaced by a time zone match.
// The getters point into the block, so they are used between a load and GwRelease, which writes a
// changed selection back and drops the block.
constexpr const char* kKey = "Configuration";
constexpr const char* kValue = "Gatherhall gateways";
constexpr const char* kOverrideValue = "Override Gatherhall gateways";
constexpr const char* kTextFile = "rez\\gateways.txt";
constexpr uint32_t kSaveFlags = KREG_GATHERHALL | KREG_MULTI_STRING;
// Only a gateway this close to the local bias is chosen by time zone.
constexpr int32_t kZoneToleranceMinutes = 23;
// Gateway g (from 1) starts at string 2 + (g - 1) * 3, counted from 0, so the name of gateway 2 is
// string 2 + 3 + 2 = 7.
constexpr uint32_t kStringsBeforeGateways = 2;
constexpr uint32_t kStringsPerGateway = 3;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool IsLineEnd(char c) {
    return c == '\r' || c == '\n';
}

// Stops at the first character that is not a digit, so the terminator ends it and text without
// leading digits gives 0.
uint32_t LeadingNumber(const char* text, size_t size) {
    uint32_t value = 0;
    for (size_t i = 0; i < size && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + uint32_t(text[i] - '0');
    return value;
}

// The value must end with its final empty string: every string, the last
// included, is terminated inside the bytes read.
bool EndsWithTerminators(const std::vector<char>& data) {
    const size_t n = data.size();
    return n >= 2 && data[n - 1] == 0 && data[n - 2] == 0;
}

// Offset of string number `n` (0-based) or data.size() past the last one;
// the final terminator is not a string.
size_t StringOffset(const std::vector<char>& data, uint32_t n) {
    size_t at = 0;
    // Leaving out the last byte keeps the closing zero from passing as an empty string. In "1000",
    // "00" and the closing zero (9 bytes), string 1 is at 5, and string 2 would be at 8, which
    // equals end, so 9 is returned.
    const size_t end = data.empty() ? 0 : data.size() - 1;
    for (uint32_t i = 0; i < n && at < end; ++i) {
        const void* nul = std::memchr(data.data() + at, 0, end - at);
        at = nul ? size_t(static_cast<const char*>(nul) - data.data()) + 1 : end;
    }
    return at < end ? at : data.size();
}

uint32_t StringCount(const std::vector<char>& data) {
    if (data.empty())
        return 0;
    uint32_t strings = 0;
    // Counts terminators except the closing one; a block with one gateway has 5, which gives (5 -
    // 2) / 3 = 1 gateway.
    for (size_t i = 0; i + 1 < data.size(); ++i)
        strings += data[i] == 0 ? 1 : 0;
    return strings;
}

// An empty field still adds its terminator, so the strings after it keep their positions.
void Append(std::vector<char>& out, std::string_view field) {
    out.insert(out.end(), field.begin(), field.end());
    out.push_back(0);
}

// One field of the text file: the characters from `at` while `keep` holds.
template <typename Keep>
std::string_view TakeField(const char* text, uint32_t size, uint32_t& at, Keep keep) {
    const uint32_t start = at;
    while (at < size && keep(text[at]))
        ++at;
    return {text + start, at - start};
}

void SkipBlanks(const char* text, uint32_t size, uint32_t& at) {
    while (at < size && IsBlank(text[at]))
        ++at;
}

void ClearToEmpty(GatewayList& list) {
    list.count = 0;
    list.selected = 0;
}

void StoreSelectionDigits(GatewayList& list) {
    // The two digits can only express 0 to 99, so the cap has to stay below 100.
    const uint32_t s = list.selected > kGatewayMaxSelection ? kGatewayMaxSelection : list.selected;
    const char digits[2] = {char('0' + s / 10), char('0' + s % 10)};
    const size_t at = StringOffset(list.data, 1);
    if (at >= list.data.size())
        return;
    const auto* nul = static_cast<const char*>(std::memchr(list.data.data() + at, 0, list.data.size() - at));
    // The length is taken before the edits below, since erase and insert make the pointer invalid;
    // the offset stays good. A stored "7" with selection 12 becomes "00" and then "12".
    const size_t length = size_t(nul - (list.data.data() + at));
    // Two digits are overwritten where they stand; a stored selection of
    // another length is replaced as a whole string.
    if (length != 2) {
        list.data.erase(list.data.begin() + long(at), list.data.begin() + long(at + length));
        list.data.insert(list.data.begin() + long(at), 2, '0');
    }
    list.data[at] = digits[0];
    list.data[at + 1] = digits[1];
}

} // namespace

// Turns a line such as "host 8 Far East" into the strings "host", "8" and "Far East". The leading
// "00" selects no gateway, so a fresh import goes on to the time zone choice.
std::vector<char> GwConvertText(const char* text, uint32_t size) {
    std::vector<char> out;
    Append(out, "1000");
    Append(out, "00");
    uint32_t at = 0;
    for (;;) {
        while (at < size && IsLineEnd(text[at]))
            ++at;
        if (at >= size)
            break;
        // A comment is recognized only at the start of a line; later in a line # is part of a
        // field.
        if (text[at] == '#') {
            while (at < size && !IsLineEnd(text[at]))
                ++at;
            continue;
        }
        const auto notBlank = [](char c) { return !IsBlank(c); };
        Append(out, TakeField(text, size, at, notBlank));
        // Line ends count as blanks here, so a gateway needs all three fields on its line, or the
        // next line supplies the rest.
        SkipBlanks(text, size, at);
        Append(out, TakeField(text, size, at, notBlank));
        SkipBlanks(text, size, at);
        // The name runs to the line end and may contain spaces.
        Append(out, TakeField(text, size, at, [](char c) { return !IsLineEnd(c); }));
    }
    out.push_back(0);
    return out;
}

void GwLoadValue(const char* valueName, GatewayList& list) {
    uint32_t size = 0;
    // The first call only asks for the size. The list is changed only after a second call has read
    // exactly that many bytes, so a failed load leaves it as it was.
    KRegLoadData(kKey, valueName, KREG_GATHERHALL, nullptr, 0, &size);
    if (size == 0)
        return;
    std::vector<char> data(size);
    uint32_t read = 0;
    if (!KRegLoadData(kKey, valueName, KREG_GATHERHALL, data.data(), size, &read) || read != size)
        return;
    list.data = std::move(data);
    // A value whose strings are not all terminated is read as outdated.
    list.version = EndsWithTerminators(list.data) ? LeadingNumber(list.data.data(), list.data.size()) : 0;
}

// On failure the list keeps its old version, which is how GwLoadWithBias notices that nothing was
// imported. On success the block is also saved under the normal value, so later loads can find it
// there.
void GwImportTextFile(GatewayList& list) {
    void* file = nullptr;
    uint32_t size = 0;
    if (KFileLoadFile(kTextFile, &file, &size, 0, nullptr) != 1 || !file)
        return;
    std::vector<char> out = GwConvertText(static_cast<const char*>(file), size);
    KFileUnloadFile(file);
    KRegSaveData(kKey, kValue, kSaveFlags, out.data(), uint32_t(out.size()));
    list.data = std::move(out);
    list.version = kGatewayListVersion;
}

void GwPickByTimeZone(GatewayList& list, int32_t biasMinutes) {
    int32_t best = kZoneToleranceMinutes;
    // The first gateway is the fallback when no zone is close enough.
    uint32_t choice = 1;
    for (uint32_t n = 1; n <= list.count; ++n) {
        const size_t zone =
            StringOffset(list.data, kStringsBeforeGateways + (n - 1) * kStringsPerGateway + 1);
        if (zone >= list.data.size())
            break;
        const int32_t hours = int32_t(std::strtol(list.data.data() + zone, nullptr, 10));
        // The zone is in hours with the same sign as the bias. For a bias of 480, zone 8 differs
        // by 0 and wins; for 450 it differs by 30 and is passed over. Equal differences keep the
        // earlier gateway.
        const int32_t d = std::abs(hours * 60 - biasMinutes);
        if (d < best) {
            choice = n;
            best = d;
        }
    }
    // With no gateways the choice of 1 exceeds the count and nothing changes. Otherwise dirty
    // makes GwRelease store the choice.
    if (!list.data.empty() && choice >= 1 && choice <= list.count) {
        list.dirty = 1;
        list.selected = choice > kGatewayMaxSelection ? kGatewayMaxSelection : choice;
    }
}

void GwLoadWithBias(GatewayList& list, int32_t biasMinutes) {
    list.count = 0;
    list.selected = 0;
    list.data.clear();
    list.version = 0;
    list.blank = 0;
    list.isOverride = 0;
    GwLoadValue(kOverrideValue, list);
    if (!list.data.empty())
        list.isOverride = 1;
    else
        GwLoadValue(kValue, list);
    if (list.data.empty()) {
        GwImportTextFile(list);
        if (list.version < kGatewayListVersion)
            return ClearToEmpty(list);
    } else if (list.version < kGatewayListVersion) {
        // With dirty cleared, the release only frees the outdated block and does not save it
        // again.
        list.dirty = 0;
        GwRelease(list);
        KRegDeleteValue(kKey, kValue, KREG_GATHERHALL);
        GwImportTextFile(list);
        if (list.version < kGatewayListVersion)
            return ClearToEmpty(list);
    }
    const uint32_t strings = StringCount(list.data);
    list.count =
        strings >= kStringsBeforeGateways ? (strings - kStringsBeforeGateways) / kStringsPerGateway : 0;
    const size_t selection = StringOffset(list.data, 1);
    list.selected = selection < list.data.size()
                        ? LeadingNumber(list.data.data() + selection, list.data.size() - selection)
                        : 0;
    // Has to come before the time zone choice, which sets dirty again when it picks a gateway.
    list.dirty = 0;
    if (list.selected >= 1 && list.selected <= list.count)
        return;
    GwPickByTimeZone(list, biasMinutes);
}

void GwLoad(GatewayList& list) {
    GwLoadWithBias(list, host::TimeZoneBiasMinutes());
}

// Indexes start at 1. An index out of range or a released list gives the list's blank, which
// loading sets to zero, so callers get an empty string and not null. Other results point into the
// block and end with it.
const char* GwGetEntry(uint32_t index, const GatewayList& list) {
    if (index < 1 || index > list.count || list.data.empty())
        return reinterpret_cast<const char*>(&list.blank);
    const size_t at = StringOffset(list.data, kStringsBeforeGateways + (index - 1) * kStringsPerGateway);
    return at < list.data.size() ? list.data.data() + at : reinterpret_cast<const char*>(&list.blank);
}

const char* GwGetName(uint32_t index, const GatewayList& list) {
    if (index < 1 || index > list.count || list.data.empty())
        return reinterpret_cast<const char*>(&list.blank);
    const size_t at = StringOffset(list.data, kStringsBeforeGateways + (index - 1) * kStringsPerGateway + 2);
    return at < list.data.size() ? list.data.data() + at : reinterpret_cast<const char*>(&list.blank);
}

void GwRelease(GatewayList& list) {
    if (list.dirty && !list.data.empty()) {
        StoreSelectionDigits(list);
        KRegSaveData(kKey, list.isOverride ? kOverrideValue : kValue, kSaveFlags, list.data.data(),
                     uint32_t(list.data.size()));
    }
    // The count is left as it is; the getters test for an empty block before they use it. Clearing
    // alone would keep the memory, hence the shrink.
    list.data.clear();
    list.data.shrink_to_fit();
}
