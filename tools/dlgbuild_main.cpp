// dlgbuild TEXTFILE OUTPUT: writes a binary dialog resource (".bin") from
// its text description (see tools/DialogBuilder.h).
#include "host/HostFile.h"
#include "tools/DialogBuilder.h"

#include <cstdio>
#include <string>
#include <vector>

// Reads the whole text description, builds the dialog resource in memory and writes it in one go,
// so text that does not build leaves the output untouched. A build error is printed with the
// input's name. Wrong usage returns 2, other failures 1.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: dlgbuild TEXTFILE OUTPUT\n");
        return 2;
    }
    std::string text;
    if (!host::ReadWholeFile(argv[1], text)) {
        std::fprintf(stderr, "dlgbuild: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!tools::BuildDialogResource(text, bytes, error)) {
        std::fprintf(stderr, "dlgbuild: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    if (!host::WriteWholeFile(argv[2], bytes.data(), bytes.size())) {
        std::fprintf(stderr, "dlgbuild: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
