// The fatal paths. Only the main thread tears the program down: a fatal error
// on another thread (the read worker, the network service thread) logs and
// shows its message and then ends the process at once, because joining or
// releasing the threads from one of them could wait for itself for ever.
#include "shell/appexi.h"
#include "host/HostErrorText.h"
#include "host/HostPath.h"
#include "host/HostSystem.h"
#include "host/HostThread.h"
#include "kavel/core/KErr.h"
#include "shell/appaddex.h"
#include "shell/errlog.h"
#include "shell/resources.h"

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <string>

namespace {

constexpr size_t kFatalTextSize = 512;

// One fatal path at a time: a second thread that fails while the first is
// ending the program waits here until the process is gone.
host::Lock gFatalLock;
std::atomic<bool> gFatalRaised{false};
char gFatalText[kFatalTextSize] = {};
std::array<FatalShutdownFn, kFatalShutdownSlots> gShutdowns{};

struct CodeName {
    uint32_t code;
    const char* name;
};

constexpr CodeName kDsNames[] = {
    {0x00000000, "DS_OK"},
    {0x8878000A, "DSERR_ALLOCATED"},
    {0x8878001E, "DSERR_CONTROLUNAVAIL"},
    {0x88780032, "DSERR_INVALIDCALL"},
    {0x88780046, "DSERR_PRIOLEVELNEEDED"},
    {0x88780064, "DSERR_BADFORMAT"},
    {0x88780078, "DSERR_NODRIVER"},
    {0x88780082, "DSERR_ALREADYINITIALIZED"},
    {0x88780096, "DSERR_BUFFERLOST"},
    {0x80070057, "DSERR_INVALIDPARAM"},
    {0x80040110, "DSERR_NOAGGREGATION"},
    {0x8007000E, "DSERR_OUTOFMEMORY"},
    {0x80004002, "E_NOINTERFACE"},
};

// The code 0x887600DE is the one the display start reports for a display
// without DirectDraw hardware, so it carries that name here.
constexpr CodeName kDdNames[] = {
    {0x00000000, "DD_OK"},
    {0x88760005, "DDERR_ALREADYINITIALIZED"},
    {0x8876000A, "DDERR_CANNOTATTACHSURFACE"},
    {0x88760014, "DDERR_CANNOTDETACHSURFACE"},
    {0x88760028, "DDERR_CURRENTLYNOTAVAIL"},
    {0x88760037, "DDERR_EXCEPTION"},
    {0x8876005F, "DDERR_INCOMPATIBLEPRIMARY"},
    {0x88760078, "DDERR_INVALIDMODE"},
    {0x88760091, "DDERR_INVALIDPIXELFORMAT"},
    {0x88760096, "DDERR_INVALIDRECT"},
    {0x887600A0, "DDERR_LOCKEDSURFACES"},
    {0x887600DE, "DDERR_NODIRECTDRAWHW"},
    {0x887600DE, "DDERR_NODIRECTDRAWSUPPORT"},
    {0x887600E1, "DDERR_NOEXCLUSIVEMODE"},
    {0x887600FF, "DDERR_NOTFOUND"},
    {0x8876017C, "DDERR_OUTOFVIDEOMEMORY"},
    {0x88760183, "DDERR_PALETTEBUSY"},
    {0x887601AE, "DDERR_SURFACEBUSY"},
    {0x887601B3, "DDERR_CANTLOCKSURFACE"},
    {0x887601C2, "DDERR_SURFACELOST"},
    {0x887601FE, "DDERR_UNSUPPORTEDFORMAT"},
    {0x88760219, "DDERR_VERTICALBLANKINPROGRESS"},
    {0x8876021C, "DDERR_WASSTILLDRAWING"},
    {0x88760231, "DDERR_INVALIDDIRECTDRAWGUID"},
    {0x88760232, "DDERR_DIRECTDRAWALREADYCREATED"},
    {0x88760233, "DDERR_NODIRECTDRAWHW"},
    {0x88760234, "DDERR_PRIMARYSURFACEALREADYEXISTS"},
    {0x88760235, "DDERR_NOEMULATION"},
    {0x88760239, "DDERR_NOHWND"},
    {0x8876023A, "DDERR_HWNDSUBCLASSED"},
    {0x8876023B, "DDERR_HWNDALREADYSET"},
    {0x8876023C, "DDERR_NOPALETTEATTACHED"},
    {0x8876023D, "DDERR_NOPALETTEHW"},
    {0x88760245, "DDERR_EXCLUSIVEMODEALREADYSET"},
    {0x88760249, "DDERR_CANTCREATEDC"},
    {0x8876024A, "DDERR_NODC"},
    {0x8876024B, "DDERR_WRONGMODE"},
    {0x8876024D, "DDERR_NOTPALETTIZED"},
    {0x8876024E, "DDERR_UNSUPPORTEDMODE"},
};

template <size_t N>
char* NameFromTable(const CodeName (&table)[N], const char* unknownFormat, uint32_t code, char* buffer,
                    uint32_t size) {
    if (!buffer || size == 0)
        return buffer;
    for (const CodeName& entry : table) {
        if (entry.code == code) {
            std::snprintf(buffer, size, "%s", entry.name);
            return buffer;
        }
    }
    std::snprintf(buffer, size, unknownFormat, code);
    return buffer;
}

// The last path component of a source name ("src\\init.cpp" -> "init.cpp").
const char* BaseName(const char* name) {
    if (!name)
        return "";
    const char* last = name;
    for (const char* p = name; *p; ++p)
        if (*p == '\\' || *p == '/')
            last = p + 1;
    return last;
}

void LogFatalMessage(const char* text) {
    ErrorLogHeader();
    ErrorLogPrintf("%s", text);
    ErrorLogPrintf("\r\n");
    ErrorLogFlush(true);
}

// Leaves the network game and lets the display and sound go, so that the
// message shows on the desktop. Only the main thread does this.
void ShutDownForMessage() {
    KErrSuppressReports(1);
    if (!host::IsMainThread())
        return;
    for (size_t i = kFatalShutdownSlots; i > 0; --i) {
        const FatalShutdownFn shutdown = gShutdowns[i - 1];
        gShutdowns[i - 1] = nullptr;
        if (shutdown)
            shutdown();
    }
}

// Starts the fatal path on this thread: later fatal errors of other threads
// wait here; a fatal error raised again on this thread (from an exit callback)
// goes through, and the exit list does not run a second time.
void EnterFatal() {
    gFatalLock.Enter();
    gFatalRaised = true;
}

uint32_t BoxStyleOfKind(uint32_t kind) {
    switch (kind) {
        case 1:
            return 0x30;
        case 2:
            return 0x21;
        case 4:
            return 0x25;
        case 8:
            return 0x40;
        default:
            return 0x10;
    }
}

} // namespace

void ExitApplication() {
    if (!host::IsMainThread())
        host::ExitProcess(1);
    KErrSuppressReports(1);
    RunExitCallbacks(1);
    ErrorLogFlush(true);
    host::ExitProcess(1);
}

void FatalError(const char* format, ...) {
    EnterFatal();
    va_list args;
    va_start(args, format);
    std::vsnprintf(gFatalText, sizeof(gFatalText), format, args);
    va_end(args);
    gFatalText[sizeof(gFatalText) - 1] = 0;
    LogFatalMessage(gFatalText);
    ShutDownForMessage();
    ShowMessageBox(16, gFatalText, "ERROR");
    ExitApplication();
}

void ErrorDialog(const char* sourceName, const char* message, uint32_t code, uint32_t dialogId,
                 int32_t line) {
    EnterFatal();
    char errorText[256];
    ErrorCodeText(code, errorText, sizeof(errorText));
    char text[512];
    StrPrintf(text, sizeof(text), "%s\n%s line %d\n%s", errorText, BaseName(sourceName), line,
              message ? message : "");
    LogFatalMessage(text);
    ShutDownForMessage();
    GdsDialogBoxParam(dialogId, text);
    ExitApplication();
}

void FileErrorDialog(uint32_t code, const char* fileName) {
    EnterFatal();
    char errorText[256];
    ErrorCodeText(code, errorText, sizeof(errorText));
    char text[512];
    StrPrintf(text, sizeof(text), "%s\n%s", fileName ? fileName : "", errorText);
    LogFatalMessage(text);
    ShutDownForMessage();
    GdsDialogBoxParam(106, text);
    ExitApplication();
}

int32_t GdsDialogBoxParam(uint32_t dialogId, const char* parameter) {
    const ResourceSet* library = ResourceLibrary();
    const ResourceDialog* dialog =
        library && dialogId <= 0xFFFF ? library->FindDialog(uint16_t(dialogId)) : nullptr;
    if (!dialog)
        FatalError("GdsDialogBoxParam: %d", int(dialogId));
    // Until the dialog toolkit draws them, the dialogs are shown as message
    // boxes: the dialog's text, then its detail (item 1000).
    std::string text = dialog->text;
    if (parameter && *parameter)
        text += "\n\n" + std::string(parameter);
    static constexpr uint32_t kIconStyles[] = {host::kMbIconStop, host::kMbIconQuestion,
                                               host::kMbIconExclamation, host::kMbIconInformation};
    const bool hasCancel = (dialog->flags & kDialogHasCancel) != 0;
    const uint32_t style = (hasCancel ? host::kMbOkCancel : host::kMbOk) | kIconStyles[size_t(dialog->icon)] |
                           host::kMbTaskModal | host::kMbSetForeground | host::kMbTopmost;
    const int32_t answer = host::ShowMessageBox(text, dialog->caption, style);
    return answer == host::kIdCancel ? 0 : 1;
}

bool AskDialog108() {
    return GdsDialogBoxParam(108, nullptr) == 1;
}

bool AskDialog109() {
    return GdsDialogBoxParam(109, nullptr) == 1;
}

bool AskDialog111() {
    return GdsDialogBoxParam(111, nullptr) == 1;
}

bool AskMemoryDialog(int32_t megabytes) {
    char text[64];
    StrPrintf(text, sizeof(text), "%d M", megabytes);
    return GdsDialogBoxParam(112, text) == 1;
}

bool ShowMessageBox(uint32_t kind, const char* text, const char* caption) {
    const int32_t answer =
        host::ShowMessageBox(text ? text : "", caption ? caption : "", BoxStyleOfKind(kind));
    return answer != host::kIdCancel;
}

char* ErrorCodeText(uint32_t code, char* buffer, uint32_t size) {
    if (!buffer || size == 0)
        return buffer;
    buffer[0] = 0;
    const uint32_t facility = (code >> 16) & 0x1FFF;
    if (facility == 0x878)
        DsErrorName(code, buffer, size);
    else if (facility == 0x876)
        DdErrorName(code, buffer, size);
    else if (facility == 0x617)
        std::snprintf(buffer, size, "MMSYS error 0x%x", code);
    else if (!KErrGetErrorText(code, buffer, size) || !buffer[0]) {
        // The library knows nothing of it: the system's text, else the number.
        if (const char* system = host::SystemErrorText(code))
            std::snprintf(buffer, size, "%s", system);
        else
            std::snprintf(buffer, size, "unknown error 0x%08x", code);
    }
    size_t length = std::strlen(buffer);
    while (length > 0 && (buffer[length - 1] == '\r' || buffer[length - 1] == '\n'))
        buffer[--length] = 0;
    return buffer;
}

char* DsErrorName(uint32_t code, char* buffer, uint32_t size) {
    return NameFromTable(kDsNames, "DSERR unknown 0x%x", code, buffer, size);
}

char* DdErrorName(uint32_t code, char* buffer, uint32_t size) {
    return NameFromTable(kDdNames, "DDERR unknown 0x%x", code, buffer, size);
}

int32_t StrPrintf(char* buffer, uint32_t size, const char* format, ...) {
    if (!buffer || size == 0)
        return 0;
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, size, format, args);
    va_end(args);
    buffer[size - 1] = 0;
    return int32_t(std::strlen(buffer));
}

FILE* pfopen(uint32_t mode, const char* fileName) {
    const char* how = nullptr;
    switch (mode) {
        case 1:
            how = "rb";
            break;
        case 14:
        case 22:
            how = "wb";
            break;
        case 23:
            how = "wb+";
            break;
        default:
            FatalError("bad pfopen mode (is %d)", int(mode));
    }
    if (!fileName)
        return nullptr;
    std::string path;
    if (mode == 1) {
        const auto found = host::ResolveForRead(fileName);
        if (!found)
            return nullptr;
        path = *found;
    } else {
        path = host::ResolveForWrite(fileName, true);
    }
    FILE* file = std::fopen(path.c_str(), how);
    if (file)
        std::setvbuf(file, nullptr, _IOFBF, 32768);
    return file;
}

bool RegisterFatalShutdown(FatalShutdownFn shutdown) {
    for (const FatalShutdownFn existing : gShutdowns)
        if (existing == shutdown)
            return false;
    for (FatalShutdownFn& slot : gShutdowns) {
        if (!slot) {
            slot = shutdown;
            return true;
        }
    }
    return false;
}

bool FatalErrorRaised() {
    return gFatalRaised;
}

const char* FatalText() {
    return gFatalText;
}

void ResetFatalStateForTesting() {
    gShutdowns.fill(nullptr);
    gFatalRaised = false;
    gFatalText[0] = 0;
}
