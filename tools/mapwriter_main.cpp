// mapwriter: builds a map archive from a readable map description with our
// scenario writer and archive writer.
#include "host/HostFile.h"
#include "tools/ScenarioWriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Parses the map description, lets the options add to it, builds the scenario bytes and packs them
// into an archive written as one image. The description must be parsed before the options are
// read, because "--vcod" stores into the parsed result. Failures end through Fail with status 1;
// too few arguments return 2.
constexpr char kUsage[] =
    "usage: mapwriter DESCRIPTION OUT.grv [options]\n"
    "  --chk OUT.chk          also write the bare scenario file\n"
    "  --vcod FILE            the verification block to embed (default: our own)\n"
    "  --sign PRIVATE.pem     sign the archive (--signature-bytes N: the key's size, default 128)\n"
    "  --add NAME=PATH        store a further file (e.g. a league condition file)\n"
    "description statements, one a line ('#' starts a comment):\n"
    "  version 59|63|205    size W H    tileset N    slot N TYPE RACE    force PLAYER N\n"
    "  forcename N STRING [FLAGS]    string TEXT    name N    description N\n"
    "  fill TILE    tile X Y TILE    unit TYPE X Y OWNER [hp= shields= energy= resources=\n"
    "  hangar= instance= link= states=]    start OWNER X Y    sprite TYPE X Y OWNER [FLAGS]\n"
    "  location L T R B [NAME]    colours C0..C7    trigger CODES... action=ID [text= time=]\n";

int Fail(const std::string& message) {
    std::fprintf(stderr, "mapwriter: %s\n", message.c_str());
    return 1;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& out) {
    std::string bytes;
    if (!host::ReadWholeFile(path, bytes))
        return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string text;
    if (!host::ReadWholeFile(argv[1], text))
        return Fail(std::string("cannot read ") + argv[1]);
    tools::ScenarioDescription description;
    std::string error;
    if (!tools::ParseScenarioDescription(text, description, error))
        return Fail(error);
    tools::MapArchiveExtras extras;
    // Set before the options are read, so that "--signature-bytes" can override it. 128 bytes
    // match a 1024-bit RSA key.
    extras.signatureBytes = 128;
    std::string chkPath;
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        // Every option takes a value, so it is fetched before the option is recognised; an unknown
        // last word is therefore reported as missing its value.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!value)
            return Fail("missing value after " + option);
        ++i;
        if (option == "--chk") {
            chkPath = value;
        } else if (option == "--vcod") {
            // Replaces any block the description already holds.
            if (!ReadFile(value, description.verificationBlock))
                return Fail(std::string("cannot read ") + value);
        } else if (option == "--sign") {
            if (!host::ReadWholeFile(value, extras.privateKeyPem))
                return Fail(std::string("cannot read ") + value);
        } else if (option == "--signature-bytes") {
            extras.signatureBytes = uint32_t(std::strtoul(value, nullptr, 0));
        } else if (option == "--add") {
            const std::string spec = value;
            // Splits at the first '=', so the path may contain more of them. The name goes into
            // the archive list as typed, without turning '/' into '\'.
            const size_t eq = spec.find('=');
            std::vector<uint8_t> bytes;
            if (eq == std::string::npos || !ReadFile(spec.substr(eq + 1), bytes))
                return Fail("bad --add " + spec);
            extras.files.push_back({spec.substr(0, eq), bytes});
        } else {
            return Fail("unknown option " + option);
        }
    }
    // Built once, after all options, so the bare file and the archive get the same scenario bytes.
    const std::vector<uint8_t> chk = tools::BuildScenarioChk(description);
    // Written before the archive is built, so this file remains even when a later step fails.
    if (!chkPath.empty() && !host::WriteWholeFile(chkPath, chk.data(), chk.size()))
        return Fail("cannot write " + chkPath);
    std::vector<uint8_t> image;
    if (!tools::BuildMapArchive(chk, extras, image, error))
        return Fail(error);
    if (!host::WriteWholeFile(argv[2], image.data(), image.size()))
        return Fail(std::string("cannot write ") + argv[2]);
    return 0;
}
