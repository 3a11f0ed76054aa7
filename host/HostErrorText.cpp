// The message table of the system error codes the program can meet.
#include "host/HostErrorText.h"

namespace host {
namespace {

// Turns a system error code into a fixed English sentence by searching a constant table of code
// and text pairs. The table is built at compile time and never changes, so lookups need no lock or
// setup and can run on several threads at once.
struct ErrorText {
    uint32_t code;
    const char* text;
};

// The search does not depend on the ascending order, but a code must stand here once only: the
// first match wins and a second entry would never be found.
constexpr ErrorText kTexts[] = {
    {0, "The operation completed successfully."},
    {1, "The function is not supported."},
    {2, "The file could not be found."},
    {3, "The folder could not be found."},
    {4, "Too many files are open."},
    {5, "Access is denied."},
    {6, "The file handle is not valid."},
    {8, "There is not enough memory."},
    {13, "The data is invalid."},
    {14, "There is not enough memory to complete this operation."},
    {15, "The drive holding the file could not be read."},
    {21, "The device is not ready."},
    {23, "The data is damaged (cyclic redundancy check)."},
    {24, "The file is not the size it should be."},
    {25, "The drive cannot find the requested area of the disk."},
    {30, "The device cannot be read."},
    {32, "The file is in use by another program."},
    {38, "The end of the file was reached."},
    {39, "The disk is full."},
    {50, "The request is not supported."},
    {80, "The file exists."},
    {87, "A parameter is not valid."},
    {110, "The file could not be opened."},
    {112, "There is not enough space on the disk."},
    {122, "The buffer is too small for the data."},
    {161, "The path is not valid."},
    {183, "The file or folder already exists."},
    {234, "There is more data than the buffer holds."},
    {259, "No more data is available."},
    {995, "The operation was cancelled."},
    {997, "The operation is still in progress."},
    {1006, "The file has been removed from its archive."},
    {1011, "The settings could not be opened."},
    {1117, "The device reported an input or output error."},
    {1204, "No network provider is available."},
    {1244, "The archive's signature does not match: the file is not the one the game shipped."},
};

} // namespace

// The result points at a string literal, so it stays valid for the whole run and must not be
// freed. Code 5, for instance, gives "Access is denied."
const char* SystemErrorText(uint32_t code) {
    for (const ErrorText& entry : kTexts)
        if (entry.code == code)
            return entry.text;
    // A code with no entry, such as 7, gives null, so the caller must test the result before using
    // it as text.
    return nullptr;
}

} // namespace host
