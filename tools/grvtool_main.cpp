// grvtool: makes, lists, unpacks, signs and verifies GRV archives with our
// own writer and reader; verifying also runs the library's signature check.
#include "host/HostFile.h"
#include "tools/GrvBuilder.h"
#include "tools/GrvReader.h"
#include "tools/GrvSign.h"

#include "kavel/core/KFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Runs one archive command per call: main looks up argv[1] in kCommands and passes the full
// argument list on. The commands work on whole files in memory: reading ones load an image and
// open it through OpenArchiveFile, while Create collects its entries first and then feeds a
// GrvBuilder. Sign changes the loaded image and replaces the file with it. Verify alone can leave
// the work to the library, when no key is named. Errors go through Fail, whose result becomes the
// exit status.
constexpr char kUsage[] =
    "usage:\n"
    "  grvtool create OUT.grv [options] FILES...\n"
    "    archive options:\n"
    "      --sector-shift N   sector size 512 << N (default 3: 4096 bytes)\n"
    "      --hash-size N      hash-table entries, a power of two (default: chosen)\n"
    "      --append-to FILE   put the archive after FILE's bytes (base rounded up to 512)\n"
    "      --base N           offset of the header, a multiple of 512\n"
    "      --signature N      reserve a \"(signature)\" file with N signature bytes\n"
    "    file options (for the FILES after them):\n"
    "      --locale N --platform N\n"
    "      --compress MASK    compress sectors with this codec mask (0x01 Huffman,\n"
    "                         0x08 implode, 0x40/0x80 ADPCM mono/stereo)\n"
    "      --codec-type N --level N\n"
    "      --implode          store sectors as implode data\n"
    "      --sectors          store in sectors without compression\n"
    "      --encrypt          encipher the file; --adjust-key adjusts its key\n"
    "      --plain            back to a plain file in neutral locale and platform\n"
    "      --delete NAME      add a deleted hash slot for NAME\n"
    "    FILES: PATH or NAME=PATH (NAME defaults to PATH; '/' in it becomes '\\')\n"
    "  grvtool list ARCHIVE [NAME...]\n"
    "  grvtool extract ARCHIVE NAME OUTFILE [--locale N] [--platform N]\n"
    "  grvtool sign --key PRIVATE.pem ARCHIVE\n"
    "    fills the archive's \"(signature)\" file (reserve it with create --signature N,\n"
    "    N = the key's size in bytes)\n"
    "  grvtool verify [--key PUBLIC.pem] ARCHIVE\n"
    "    without --key: the library's check with QUELMARNKEY.pem of the program folder\n";

// Returns the exit status so that a command can print and leave in one statement. OpenArchiveFile
// ignores the result and returns false; its callers then return 1 without printing again.
int Fail(const std::string& message) {
    std::fprintf(stderr, "grvtool: %s\n", message.c_str());
    return 1;
}

// Takes decimal, 0x hexadecimal and leading-zero octal, and leaves `out` alone on failure.
bool ParseNumber(const char* text, uint32_t& out) {
    if (text == nullptr || *text == 0)
        return false;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 0);
    // strtoull accepts a minus sign and wraps the value round: "-18446744073709551615" would come
    // out as 1 and pass the range test, hence the separate look at the first character.
    if (*end != 0 || value > UINT32_MAX || text[0] == '-')
        return false;
    out = uint32_t(value);
    return true;
}

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& out) {
    std::string bytes;
    if (!host::ReadWholeFile(path, bytes))
        return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
}

// Only the name stored in the archive is converted; Create keeps the path for reading the file as
// it was typed.
std::string ArchiveNameOf(const std::string& path) {
    std::string name = path;
    for (char& c : name) {
        if (c == '/')
            c = '\\';
    }
    return name;
}

// Takes the value after an option; false when it is missing.
bool TakeValue(int argc, char** argv, int& i, const char*& value) {
    if (i + 1 >= argc)
        return false;
    // Moves the caller's loop index onto the value, so that the loop's own ++i goes on behind it.
    // The value is not looked at: a word starting with "--" is taken too.
    value = argv[++i];
    return true;
}

// Works in two passes. The first reads all arguments into `pending`, the second loads the files
// and fills the builder. Archive options therefore count wherever they stand, even after the
// files, while file options affect only the entries named after them.
int Create(int argc, char** argv) {
    if (argc < 3)
        return Fail("create: no output file");
    const std::string output = argv[2];
    GrvArchiveOptions archive;
    GrvFileOptions file;
    // Each entry keeps its own copy of the file options as they stood when it was named, so later
    // options do not change it.
    struct Pending {
        bool deleted;
        std::string name;
        std::string path;
        GrvFileOptions options;
    };
    std::vector<Pending> pending;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = nullptr;
        uint32_t number = 0;
        // Captures `i` by reference, because TakeValue must move the loop's index. Callers with a
        // narrower range parse into `number` and test it before they store it.
        auto numberOption = [&](uint32_t& target) {
            return TakeValue(argc, argv, i, value) && ParseNumber(value, target);
        };
        if (arg == "--sector-shift") {
            // The limit of 15 gives sectors of at most 512 << 15 = 16777216 bytes.
            if (!numberOption(number) || number > 15)
                return Fail("--sector-shift needs a number from 0 to 15");
            archive.sectorShift = uint8_t(number);
        } else if (arg == "--hash-size") {
            if (!numberOption(archive.hashTableCount))
                return Fail("--hash-size needs a number");
        } else if (arg == "--base") {
            if (!numberOption(archive.base))
                return Fail("--base needs a number");
        } else if (arg == "--signature") {
            if (!numberOption(archive.signatureBytes) || archive.signatureBytes == 0)
                return Fail("--signature needs a byte count above 0");
        } else if (arg == "--append-to") {
            if (!TakeValue(argc, argv, i, value) || !ReadFileBytes(value, archive.prefix))
                return Fail("--append-to needs a readable file");
        } else if (arg == "--locale") {
            // Tested before the cast, which would otherwise cut 0x10409 down to 0x0409 without a
            // word.
            if (!numberOption(number) || number > 0xFFFF)
                return Fail("--locale needs a 16-bit number");
            file.locale = uint16_t(number);
        } else if (arg == "--platform") {
            if (!numberOption(number) || number > 0xFF)
                return Fail("--platform needs an 8-bit number");
            file.platform = uint8_t(number);
        } else if (arg == "--compress") {
            if (!numberOption(number) || number == 0 || number > 0xFF)
                return Fail("--compress needs a codec mask from 1 to 0xFF");
            file.compressionMask = uint8_t(number);
            // Implode and the codec mask exclude each other here: each option clears the other, so
            // the last one given wins.
            file.implode = false;
        } else if (arg == "--codec-type") {
            if (!numberOption(file.codecType))
                return Fail("--codec-type needs a number");
        } else if (arg == "--level") {
            if (!numberOption(file.level))
                return Fail("--level needs a number");
        } else if (arg == "--implode") {
            file.implode = true;
            file.compressionMask = 0;
        } else if (arg == "--sectors") {
            file.sectored = true;
        } else if (arg == "--encrypt") {
            file.encrypt = true;
        } else if (arg == "--adjust-key") {
            // An adjusted key makes sense only for an enciphered file, so this option turns
            // encryption on by itself.
            file.encrypt = true;
            file.adjustKey = true;
        } else if (arg == "--plain") {
            // Resets every file option, the codec type and level included, not only locale and
            // platform.
            file = GrvFileOptions{};
        } else if (arg == "--delete") {
            if (!TakeValue(argc, argv, i, value))
                return Fail("--delete needs a name");
            // The path stays empty since no file is read; of the copied options only locale and
            // platform are used later.
            pending.push_back({true, value, {}, file});
        } else if (arg.rfind("--", 0) == 0) {
            // Comes after all known options, so what reaches the file branch does not start with
            // "--". A file with such a name can still be given as NAME=PATH.
            return Fail("unknown option " + arg);
        } else {
            // The first '=' splits the argument: "a=b=c" stores the file "b=c" under the name "a".
            // Without one, "x/y.txt" is read from that path and stored as "x\y.txt". A path that
            // itself contains '=' therefore needs the NAME= form.
            const size_t equals = arg.find('=');
            const std::string path = equals == std::string::npos ? arg : arg.substr(equals + 1);
            const std::string name = ArchiveNameOf(equals == std::string::npos ? arg : arg.substr(0, equals));
            if (name.empty() || path.empty())
                return Fail("bad file argument " + arg);
            pending.push_back({false, name, path, file});
        }
    }

    // Built only now, when the archive options are complete.
    GrvBuilder builder(archive);
    // Entries reach the builder in command-line order, deleted ones among the files. An unreadable
    // file ends the command before the output is written.
    for (Pending& p : pending) {
        if (p.deleted) {
            builder.AddDeletedEntry(p.name, p.options.locale, p.options.platform);
            continue;
        }
        std::vector<uint8_t> data;
        if (!ReadFileBytes(p.path, data))
            return Fail("cannot read " + p.path);
        builder.AddFile(p.name, std::move(data), p.options);
    }
    std::string error;
    if (!builder.WriteToFile(output, error))
        return Fail(error);
    return 0;
}

// The caller owns both the image and the archive, so the bytes stay in memory while it works with
// the opened archive. Prints its own message on failure.
bool OpenArchiveFile(const char* path, std::vector<uint8_t>& image, GrvArchive& archive) {
    if (!ReadFileBytes(path, image)) {
        Fail(std::string("cannot read ") + path);
        return false;
    }
    const uint32_t result = GrvOpenArchive(image, archive);
    if (result != 0) {
        Fail(std::string(path) + ": " + GrvErrorText(result));
        return false;
    }
    return true;
}

// One letter per flag in a fixed order: an existing block that is compressed and encrypted shows
// as "FCE". "-" keeps the column filled when none of these flags is set.
std::string FlagsText(uint32_t flags) {
    std::string text;
    if (flags & KFILE_BLOCK_EXISTS)
        text += 'F';
    if (flags & KFILE_BLOCK_IMPLODE)
        text += 'I';
    if (flags & KFILE_BLOCK_COMPRESS)
        text += 'C';
    if (flags & KFILE_BLOCK_ENCRYPTED)
        text += 'E';
    if (flags & KFILE_BLOCK_KEY_ADJUST)
        text += 'A';
    return text.empty() ? "-" : text;
}

int List(int argc, char** argv) {
    if (argc < 3)
        return Fail("list: no archive");
    std::vector<uint8_t> image;
    GrvArchive archive;
    if (!OpenArchiveFile(argv[2], image, archive))
        return 1;
    std::printf("base %llu, sector size %u, %u hash slots, %u blocks\n", (unsigned long long)archive.base,
                archive.sectorSize, archive.header.hashTableCount, archive.header.blockTableCount);
    std::printf("%6s %6s %4s %6s %10s %10s %10s %5s  %s\n", "slot", "locale", "plat", "block", "offset",
                "stored", "size", "flags", "name");
    // Entries are identified by hashes, so a name can be shown only if the user supplies it: each
    // NAME argument is hashed and must match both check values. One name may label several
    // entries, for example in different locales.
    for (const GrvListEntry& e : GrvListArchive(archive)) {
        std::string name;
        for (int i = 3; i < argc; ++i) {
            if (KFileHashString(argv[i], KFILE_HASH_CHECK_A) == e.hash.checkA &&
                KFileHashString(argv[i], KFILE_HASH_CHECK_B) == e.hash.checkB)
                name = argv[i];
        }
        // A deleted slot has no block to show, so its columns stay blank and only slot, locale,
        // platform and a matching name are printed.
        if (e.deleted) {
            std::printf("%6u %6u %4u %6s %10s %10s %10s %5s  %s\n", e.slot, e.hash.locale, e.hash.platform,
                        "del", "", "", "", "", name.c_str());
            continue;
        }
        // The string made by FlagsText lives until the end of the whole printf call, so its
        // c_str() may be passed here. An entry whose block is not valid shows "bad" in place of
        // flags.
        std::printf("%6u %6u %4u %6u %10llu %10u %10u %5s  %s\n", e.slot, e.hash.locale, e.hash.platform,
                    e.hash.blockIndex, (unsigned long long)e.block.offset, e.block.storedSize,
                    e.block.fileSize, e.blockValid ? FlagsText(e.block.flags).c_str() : "bad", name.c_str());
    }
    return 0;
}

int Extract(int argc, char** argv) {
    if (argc < 5)
        return Fail("extract: needs ARCHIVE NAME OUTFILE");
    // Without options the file is asked for with locale 0 and platform 0.
    uint32_t locale = 0, platform = 0;
    for (int i = 5; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = nullptr;
        // A missing value, a malformed number and one out of range all make the condition false
        // and end at the common failure below.
        if (arg == "--locale" && TakeValue(argc, argv, i, value) && ParseNumber(value, locale) &&
            locale <= 0xFFFF)
            continue;
        if (arg == "--platform" && TakeValue(argc, argv, i, value) && ParseNumber(value, platform) &&
            platform <= 0xFF)
            continue;
        return Fail("extract: bad option " + arg);
    }
    std::vector<uint8_t> image;
    GrvArchive archive;
    if (!OpenArchiveFile(argv[2], image, archive))
        return 1;
    std::vector<uint8_t> data;
    // The range tests above keep these casts from losing bits.
    const uint32_t result = GrvExtractFile(archive, argv[3], uint16_t(locale), uint8_t(platform), data);
    if (result != 0)
        return Fail(std::string(argv[3]) + ": " + GrvErrorText(result));
    if (!host::WriteWholeFile(argv[4], data.data(), data.size()))
        return Fail(std::string("cannot write ") + argv[4]);
    return 0;
}

// Takes "--key FILE" and one archive path, in any order.
bool ParseKeyAndArchive(int argc, char** argv, std::string& keyPath, std::string& archivePath) {
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = nullptr;
        if (arg == "--key") {
            if (!TakeValue(argc, argv, i, value))
                return false;
            keyPath = value;
        } else if (arg.rfind("--", 0) == 0 || !archivePath.empty()) {
            return false;
        } else {
            archivePath = arg;
        }
    }
    // A missing key is left to the caller: Sign insists on one, while Verify takes its absence as
    // a choice of method.
    return !archivePath.empty();
}

int Sign(int argc, char** argv) {
    std::string keyPath, archivePath;
    if (!ParseKeyAndArchive(argc, argv, keyPath, archivePath) || keyPath.empty())
        return Fail("sign: needs --key PRIVATE.pem ARCHIVE");
    std::string key;
    if (!host::ReadWholeFile(keyPath, key))
        return Fail("cannot read " + keyPath);
    std::vector<uint8_t> image;
    if (!ReadFileBytes(archivePath, image))
        return Fail("cannot read " + archivePath);
    GrvSignatureSlot slot;
    std::string error;
    // The slot found by the first call tells the second where to sign, so the order matters; when
    // the first fails, the second does not run and `error` holds the first one's message. Signing
    // changes only the image in memory.
    if (!GrvFindSignatureSlot(image, slot, error) || !GrvSignImage(image, slot, key, error))
        return Fail(archivePath + ": " + error);
    // The archive is replaced as a whole, so a failed write does not leave a half-written archive
    // in its place.
    if (!host::ReplaceFileAtomically(archivePath, image.data(), image.size(), true, false))
        return Fail("cannot write " + archivePath);
    return 0;
}

// The library's result codes, as the check reports them.
const char* AuthenticationText(uint32_t code) {
    switch (code) {
        case KFILE_AUTH_VERIFIED:
            return "signature verified";
        case KFILE_AUTH_NO_SIGNATURE:
            return "no signature";
        case KFILE_AUTH_BAD_SIGNATURE:
            return "signature unusable or not matching";
        case KFILE_AUTH_UNKNOWN_KIND:
            return "unknown signature kind";
        // Also catches KFILE_AUTH_NOT_CHECKED, the value Verify starts with.
        default:
            return "could not be checked (no public key?)";
    }
}

int Verify(int argc, char** argv) {
    std::string keyPath, archivePath;
    if (!ParseKeyAndArchive(argc, argv, keyPath, archivePath))
        return Fail("verify: needs [--key PUBLIC.pem] ARCHIVE");
    // With a key the check runs on the loaded image with our own code and ends here; the library
    // is not called.
    if (!keyPath.empty()) {
        std::string key;
        std::vector<uint8_t> image;
        if (!host::ReadWholeFile(keyPath, key))
            return Fail("cannot read " + keyPath);
        if (!ReadFileBytes(archivePath, image))
            return Fail("cannot read " + archivePath);
        std::string error;
        if (!GrvVerifyImage(image, key, error))
            return Fail(archivePath + ": " + error);
        std::printf("%s: signature verified\n", archivePath.c_str());
        return 0;
    }
    // A relative path names a file of the working folder, not of the program's.
    const std::string absolute = std::filesystem::absolute(archivePath).string();
    HKARCHIVE archive = nullptr;
    if (!KFileOpenArchive(absolute.c_str(), 0, 0, &archive))
        return Fail("cannot open " + archivePath + " as an archive");
    // Set beforehand so that the message below has a defined code even if the call stores none.
    uint32_t code = KFILE_AUTH_NOT_CHECKED;
    const uint32_t verified = KFileAuthenticateArchive(archive, &code);
    // The archive is closed before the library is shut down, and both happen before the result is
    // looked at, so success and failure share the cleanup.
    KFileCloseArchive(archive);
    KFileDestroy();
    if (!verified)
        return Fail(archivePath + ": " + AuthenticationText(code) + " (code " + std::to_string(code) + ")");
    // The text follows the reported code even on success, rather than taking "verified" for
    // granted.
    std::printf("%s: %s\n", archivePath.c_str(), AuthenticationText(code));
    return 0;
}

struct Command {
    const char* name;
    // Gets main's arguments unshifted, so a command's own arguments start at argv[2].
    int (*run)(int argc, char** argv);
};

constexpr Command kCommands[] = {
    {"create", Create}, {"list", List}, {"extract", Extract}, {"sign", Sign}, {"verify", Verify},
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    for (const Command& command : kCommands) {
        if (std::strcmp(argv[1], command.name) == 0)
            return command.run(argc, argv);
    }
    std::fputs(kUsage, stderr);
    return 1;
}
