// The provider choice dialog.
#include "kavel/net/KNetSelectProvider.h"
#include "host/HostControls.h"
#include "host/HostSystem.h"
#include "host/HostThread.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KReg.h"
#include "kavel/core/KStr.h"
#include "kavel/graphics/KDlg.h"
#include "kavel/graphics/KDraw.h"
#include "kavel/graphics/KPalette.h"
#include "kavel/net/KNetConn.h"
#include "kavel/net/KNetProvider.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs a modal dialog in which the user picks a network provider, then binds it or hands it to the
// program's accept callback. The entry function copies the caller's records into one structure on
// its stack, which the dialog procedure reaches through a window property set at initialisation. A
// change of selection posts an update message that refreshes the texts, and OK saves the choice
// and ends the dialog with the provider's id. The network lock is held for the whole run and taken
// again by the provider functions called from the dialog, so its holder must be able to enter it
// repeatedly.
constexpr uint32_t kUpdateMessage = host::kWmUser;
// The two limits cut a control's present text before its colon is looked for; the value written
// after it is not counted.
constexpr uint32_t kPlayersTextChars = 63;
constexpr uint32_t kDescriptionTextChars = 255;
// Word numbers of INTERFACEDATA with the size as word 0, so the index into its words array is one
// less.
constexpr uint32_t kArtworkWord = 3;
constexpr uint32_t kParentWindowWord = 2;
constexpr uint32_t kAcceptWord = 7;
// Pictures larger than this are refused rather than allocated.
constexpr uint64_t kMaxArtworkBytes = 4u << 20;

// What the dialog works on: the filter and the library's copies of the
// caller's records, and the artwork it keeps until it is destroyed.
struct SelectParameters {
    // Null for no filter, otherwise it points at filterCopy in this same structure. A copy of the
    // structure would still point into the original.
    const NETCAPS* filter = nullptr;
    NETCAPS filterCopy{};
    PROGRAMDATA program{};
    PLAYERDATA player{};
    INTERFACEDATA interfaceData{};
    VERSIONDATA version{};
    // These flags tell a record the caller left out from a zeroed one, so that a missing player or
    // version is passed on as null.
    bool hasPlayer = false;
    bool hasInterface = false;
    bool hasVersion = false;
    std::vector<uint8_t> background;
    std::vector<uint8_t> buttons;
};

// Null before the dialog is initialised and after it is destroyed, so the dialog procedure tests
// the result before using it.
SelectParameters* ParametersOf(host::WindowHandle dialog) {
    return reinterpret_cast<SelectParameters*>(host::GetProp(dialog, "KNetSelectProvider"));
}

// A missing record and an empty word both give 0, so callers need only one test.
uintptr_t InterfaceWord(const SelectParameters& p, uint32_t word) {
    return p.hasInterface ? p.interfaceData.words[word - 1] : 0;
}

// One picture from the artwork callback: asked for its size, then filled.
bool TakePicture(KNetArtworkCallback artwork, uint32_t picture, PALETTEENTRY* palette,
                 std::vector<uint8_t>& pixels, SIZE& size) {
    uint32_t width = 0, height = 0, bits = 0;
    // The first call passes no buffer and only asks for the dimensions. Empty pictures and depths
    // other than 8 bits are refused.
    if (!artwork(0, picture, nullptr, nullptr, 0, &width, &height, &bits) || width == 0 || height == 0 ||
        bits != 8)
        return false;
    // Widened before multiplying: 65536 by 65536 gives 4294967296 bytes here and is refused, where
    // a 32-bit product would be 0. A picture of 640 by 480 takes 307200 bytes.
    const uint64_t bytes = uint64_t(width) * height * bits / 8;
    if (bytes > kMaxArtworkBytes)
        return false;
    pixels.assign(size_t(bytes), 0);
    if (!artwork(0, picture, palette, pixels.data(), uint32_t(bytes), &width, &height, &bits)) {
        // Empties the buffer again, so that a picture that was not delivered leaves no blank
        // pixels behind.
        pixels.clear();
        return false;
    }
    size = SIZE{int32_t(width), int32_t(height)};
    return true;
}

void AttachArtwork(host::WindowHandle dialog, SelectParameters& p) {
    const auto artwork = reinterpret_cast<KNetArtworkCallback>(InterfaceWord(p, kArtworkWord));
    if (!artwork)
        return;
    std::array<PALETTEENTRY, 256> palette{};
    SIZE size{};
    if (TakePicture(artwork, 0, palette.data(), p.background, size)) {
        // Entries 0 and 255 at the two ends of the palette are left as they are.
        KDrawUpdatePalette(1, 254, palette.data() + 1, 0);
        KDlgSetBitmap(dialog, 0, nullptr, 0xFFFFFFFF, KDLG_USAGE_BACKGROUND, p.background.data(), nullptr,
                      size.cx, size.cy, -1);
        // Ids and usages run in parallel, and a 0 ends both. The two text controls share the
        // background picture with the dialog.
        const uint32_t ids[] = {KNET_SELECT_PLAYERS, KNET_SELECT_DESCRIPTION, 0};
        const uint32_t usages[] = {KDLG_USAGE_BACKGROUND, KDLG_USAGE_BACKGROUND, 0};
        KDlgSetControlBitmaps(dialog, ids, usages, p.background.data(), &size, 2, -1);
    }
    // Asked for even when there is no background. No palette is requested, so this picture's own
    // colours are not loaded.
    if (TakePicture(artwork, 1, nullptr, p.buttons, size)) {
        const uint32_t ids[] = {host::kIdOk, host::kIdCancel, 0};
        const uint32_t usages[] = {KDLG_USAGE_NORMAL, KDLG_USAGE_NORMAL, 0};
        KDlgSetControlBitmaps(dialog, ids, usages, p.buttons.data(), &size, 1, -1);
    }
}

host::WindowHandle Item(host::WindowHandle dialog, uint32_t id) {
    return host::GetDlgItem(dialog, id);
}

// Gives an empty string when no row is selected, or when the reported length is negative or above
// 1024.
std::string SelectedName(host::WindowHandle dialog) {
    const host::WindowHandle list = Item(dialog, KNET_SELECT_LIST);
    const intptr_t row = host::SendMessage(list, host::kLbGetCurSel, 0, 0);
    if (row < 0)
        return {};
    const intptr_t length = host::SendMessage(list, host::kLbGetTextLen, uintptr_t(row), 0);
    if (length < 0 || length > 1024)
        return {};
    // The extra character holds the terminator the list box writes; the string is then cut back to
    // the text itself.
    std::string name(size_t(length) + 1, '\0');
    host::SendMessage(list, host::kLbGetText, uintptr_t(row), reinterpret_cast<intptr_t>(name.data()));
    name.resize(std::strlen(name.c_str()));
    return name;
}

// The first provider of the list with exactly this name.
bool FindProvider(const std::string& name, PROVIDERINFO& out) {
    for (const PROVIDERINFO& provider : KNetListProviders()) {
        if (provider.id != 0 && name == provider.name) {
            // Copied out, since the list walked here is a temporary that ends with the loop.
            out = provider;
            return true;
        }
    }
    return false;
}

// The providers the filter lets through, the preferred one selected (row 0
// when it is not listed).
void FillList(host::WindowHandle dialog, const SelectParameters& p) {
    const host::WindowHandle list = Item(dialog, KNET_SELECT_LIST);
    uint32_t preferred = 0;
    const bool hasPreferred =
        KRegLoadValue(KNET_PREFERRED_PROVIDER_KEY, KNET_PREFERRED_PROVIDER_VALUE, 0, &preferred) != 0;
    intptr_t selected = 0;
    for (const PROVIDERINFO& provider : KNetListProviders()) {
        // Id 0 is kept out because it cannot be bound and is also the dialog's result for Cancel.
        if (provider.id == 0 || !KNetCapsMatch(provider.caps, p.filter))
            continue;
        const intptr_t row =
            host::SendMessage(list, host::kLbAddString, 0, reinterpret_cast<intptr_t>(provider.name));
        // A negative row means the text was not added, so there is nothing to select.
        if (hasPreferred && provider.id == preferred && row >= 0)
            selected = row;
    }
    host::SendMessage(list, host::kLbSetCurSel, uintptr_t(selected), 0);
}

// Keeps a control's text up to its colon and writes `value` after it; a
// text without a colon stays as it is.
void WriteAfterColon(host::WindowHandle control, uint32_t limit, const std::string& value) {
    std::string text = host::GetWindowTitle(control);
    if (text.size() > limit)
        text.resize(limit);
    // The first colon ends the label, so a value written earlier is replaced and not added to:
    // "Players: 4" with the value " 8" becomes "Players: 8".
    const size_t colon = text.find(':');
    if (colon == std::string::npos)
        return;
    host::SetWindowTitle(control, text.substr(0, colon + 1) + value);
    host::InvalidateRect(control, nullptr, true);
}

void ShowSelected(host::WindowHandle dialog, const SelectParameters& p) {
    PROVIDERINFO provider{};
    // Without a matching provider the texts keep what they show.
    if (!FindProvider(SelectedName(dialog), provider))
        return;
    // The lower limit counts: a provider for 8 players and a program for 4 show 4.
    const uint32_t players = std::min(provider.caps.maxPlayers, p.program.maxPlayers);
    WriteAfterColon(Item(dialog, KNET_SELECT_PLAYERS), kPlayersTextChars, " " + std::to_string(players));
    WriteAfterColon(Item(dialog, KNET_SELECT_DESCRIPTION), kDescriptionTextChars,
                    std::string("\n") + provider.description);
}

void Initialise(host::WindowHandle dialog, SelectParameters& p) {
    // Comes first because later messages find the parameters only through this property.
    host::SetProp(dialog, "KNetSelectProvider", reinterpret_cast<intptr_t>(&p));
    AttachArtwork(dialog, p);
    FillList(dialog, p);
    char description[256] = {};
    KNetBuildProgramDescription(p.version, p.program.programName, description, sizeof(description));
    host::SetWindowTitle(Item(dialog, KNET_SELECT_PROGRAM), description);
    // Posted rather than called directly, so the first update runs after the initialisation
    // message has been handled.
    host::PostMessage(dialog, kUpdateMessage, 0, 0);
}

// OK: the provider is remembered and bound (or handed to the program's
// accept callback); the dialog ends with its id. A provider that does not
// bind keeps the dialog open with its error as the last error.
void Accept(host::WindowHandle dialog, SelectParameters& p) {
    PROVIDERINFO provider{};
    if (!FindProvider(SelectedName(dialog), provider))
        return;
    // Saved before the bind, so the choice is selected again next time even if the provider does
    // not start.
    KRegSaveValue(KNET_PREFERRED_PROVIDER_KEY, KNET_PREFERRED_PROVIDER_VALUE, 0, provider.id);
    // Works on a copy, so p.interfaceData keeps the caller's parent window. The provider or the
    // accept callback gets the dialog as parent instead.
    INTERFACEDATA interfaceCopy = p.interfaceData;
    // Without a caller's record the size would be 0, and the parent window just set would be
    // ignored when the library copies the words the size covers.
    interfaceCopy.size = p.hasInterface ? p.interfaceData.size : KNET_INTERFACEDATA_SIZE;
    interfaceCopy.words[kParentWindowWord - 1] = uintptr_t(dialog);
    // With an accept callback, binding is left to the program. The dialog closes only if the
    // callback returns nonzero, and KNetInitializeProvider is not called here in either case.
    if (const auto accept = reinterpret_cast<KNetProviderAcceptCallback>(InterfaceWord(p, kAcceptWord))) {
        if (accept(provider.id, &provider.caps, &interfaceCopy, p.hasVersion ? &p.version : nullptr))
            KDlgEndDialog(dialog, intptr_t(provider.id));
        return;
    }
    if (KNetInitializeProvider(provider.id, &p.program, p.hasPlayer ? &p.player : nullptr, &interfaceCopy,
                               p.hasVersion ? &p.version : nullptr) == 1)
        KDlgEndDialog(dialog, intptr_t(provider.id));
}

} // namespace

intptr_t KNetSelectProviderDlgProc(host::WindowHandle dialog, uint32_t message, uintptr_t wparam,
                                   intptr_t lparam) {
    SelectParameters* p = ParametersOf(dialog);
    switch (message) {
        case host::kWmInitDialog:
            // lparam carries the pointer given to KDlgDialogBoxParam. p cannot be used yet, as the
            // property is only set inside this call.
            Initialise(dialog, *reinterpret_cast<SelectParameters*>(lparam));
            return 1;
        case kUpdateMessage:
            if (p)
                ShowSelected(dialog, *p);
            return 1;
        case host::kWmCommand: {
            const uint32_t id = uint32_t(wparam & 0xFFFF);
            const uint32_t code = uint32_t(wparam >> 16);
            if (id == KNET_SELECT_LIST && code == host::kLbnSelChange) {
                // Posted, so the texts are refreshed after the list box's notification has
                // returned.
                host::PostMessage(dialog, kUpdateMessage, 0, 0);
                return 1;
            }
            if (id == KNET_SELECT_LIST && code == host::kLbnDblClk) {
                // A double click takes the same path as the OK button, with the selection the
                // first click has made.
                host::PostMessage(dialog, host::kWmCommand, host::kIdOk, 0);
                return 1;
            }
            if (id == host::kIdOk && p) {
                Accept(dialog, *p);
                return 1;
            }
            if (id == host::kIdCancel) {
                // The result 0 stands for no choice, and KNetSelectProvider returns it as a
                // failure.
                KDlgEndDialog(dialog, 0);
                return 1;
            }
            break;
        }
        case host::kWmDestroy:
            // The parameters live on the stack of KNetSelectProvider, so the property is removed
            // for messages that arrive later. The message then still goes to the default
            // procedure.
            if (p) {
                p->background.clear();
                p->buttons.clear();
                host::RemoveProp(dialog, "KNetSelectProvider");
            }
            break;
        default:
            break;
    }
    return KDlgDefDialogProc(dialog, message, wparam, lparam);
}

uint32_t KNetSelectProvider(const NETCAPS* filter, const PROGRAMDATA* program, const PLAYERDATA* player,
                            const INTERFACEDATA* interfaceData, const VERSIONDATA* version,
                            uint32_t* providerId) {
    // The lock stays held while the dialog runs: the service thread waits.
    host::LockGuard guard(KNetLock());
    if (providerId)
        *providerId = 0;
    if (!program) {
        KErrSetLastError(KERR_INVALID_PARAMETER);
        return 0;
    }
    // May live on the stack because the dialog is modal and has ended before this function
    // returns. The texts in the records are not duplicated and stay the caller's.
    SelectParameters p;
    if (filter) {
        p.filterCopy = *filter;
        p.filter = &p.filterCopy;
    }
    p.program = *program;
    if (player) {
        p.player = *player;
        p.hasPlayer = true;
    }
    if (interfaceData) {
        p.interfaceData = *interfaceData;
        p.hasInterface = true;
    }
    if (version) {
        p.version = *version;
        p.hasVersion = true;
    }
    // The dialog belongs to the frame window, while a provider started from it gets the dialog as
    // its parent.
    const host::WindowHandle frame = KDrawGetFrameWindow(nullptr);
    const intptr_t result = KDlgDialogBoxParam(nullptr, KNET_SELECT_PROVIDER_DIALOG, frame,
                                               KNetSelectProviderDlgProc, reinterpret_cast<intptr_t>(&p));
    if (providerId)
        *providerId = uint32_t(result);
    // A result of 0 means cancelled and -1 means the dialog did not run; any other value is the
    // chosen provider's id.
    return result != 0 && result != -1;
}
