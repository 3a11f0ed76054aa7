// The online service's profiles (callback word 15): a user's texts (sex,
// age, location, description) and statistics, fetched by the provider under
// the profile keys of the current product. The user's own profile opens in
// "DIALOG_PROFILE", where the texts can be edited and only the changed ones
// go back to the provider; another user's opens read-only in
// "DIALOG_STATIC_PROFILE".
#pragma once
#include "glue/ServiceCallbacks.h"
#include "host/HostWindow.h"
#include "kavel/graphics/KRect.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// Controls of the profile dialogs.
enum : uint32_t {
    kProfileUserName = 1037,
    kProfileSex = 1038,
    kProfileAge = 1039,
    kProfileLocation = 1041,
    kProfileDescription = 1042,
    kProfileSexLabel = 1065,
    kProfileAgeLabel = 1066,
    kProfileCard = 1060,
};
constexpr uint32_t kProfileFieldCount = 18;

// The provider's write-back of the own profile's changed texts: an empty
// text, then the count and as many keys and texts.
using ProfileWriteBackFn = void (*)(const char* empty, uint32_t count, const char* const* keys,
                                    const char* const* values);

// 1 when the dialog ended with OK, else 0.
uint32_t ShowServiceProfile(void* context, uint32_t unused, const ServiceWindowRecord* window,
                            uint32_t unused2, const char* userName, uint32_t keyCount,
                            const char* const* keys, const char* const* values, ProfileWriteBackFn writeBack,
                            uint32_t leagueFlag);
intptr_t ProfileDlgProc(host::WindowHandle dialog, uint32_t message, uintptr_t wparam, intptr_t lparam);

// The value of every profile row as the last profile shown gave them ("0"
// for a row without a value), in the order of the profile keys.
const std::array<std::string, kProfileFieldCount>& ProfileValues();
// Stores the values of the keys given (up to the first missing or empty
// key, at most `count`); every other row becomes "0".
void StoreProfileValues(uint32_t count, const char* const* keys, const char* const* values);
// The league flag the last profile dialog was given.
extern uint32_t ProfileLeagueFlag;
// The row of a key among the current product's profile keys (letter case
// ignored), or -1.
int32_t ProfileRowOfKey(const char* key);

// Where a web link comes from: another user's profile opens only after the
// user confirmed it; the create dialog's help button shows nothing when no
// opener starts.
enum class WebLinkOrigin : uint8_t { OtherUsersProfile, HelpButton };
// The longest link handed on (links live in 260-character buffers).
constexpr size_t kMostWebLinkChars = 259;
// Whether the text is a web link that may be handed to the desktop: it
// begins with "http://" or "https://" (letter case ignored) and a host, holds
// at most kMostWebLinkChars characters and only characters a URI may hold
// (no spaces, control characters, quotes, backslashes or angle brackets).
bool IsOpenableWebLink(std::string_view link);
// Hands a checked link to the desktop's opener as one argument. False when
// the link is refused, the user declined it or no opener started (then,
// for a profile link, the service's box of strings 1205 and 1206).
bool OpenWebLink(std::string_view link, host::WindowHandle owner, WebLinkOrigin origin);
// The link of a description under the point (relative to the rectangle's
// corner) when the text is laid out in the rectangle with the control's
// font as the description is drawn; empty when the point is on no link.
std::string DescriptionLinkAt(std::string_view text, host::WindowHandle control, const RECT& rect, int32_t x,
                              int32_t y);
