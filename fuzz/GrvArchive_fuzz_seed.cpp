// Writes seed archives for the archive fuzz target, made by our archive
// builder: plain, sectored, enciphered and adjusted files, several locales,
// deleted slots, size-0 files, an appended archive and a signature slot.
#include "host/HostFile.h"
#include "tools/GrvBuilder.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Builds four small archives, each in its own block of main with its own builder and options.
// Pattern and Text supply the file contents, and Write saves a finished builder under the folder
// or prints why it could not. The per-file options are set up once at the top of main and shared
// by the blocks. Content comes from fixed seeds, so repeated runs feed the builder the same bytes.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> out(size);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the lowest bits of such a generator repeat after very few
        // steps.
        b = uint8_t(x >> 16);
    }
    return out;
}

std::vector<uint8_t> Text(const char* text) {
    // The length comes from the string, so the terminating zero is not part of the content.
    return std::vector<uint8_t>(text, text + std::string(text).size());
}

bool Write(const std::string& folder, const char* name, GrvBuilder& builder) {
    std::string error;
    if (!builder.WriteToFile(folder + "/" + name, error)) {
        std::fprintf(stderr, "%s: %s\n", name, error.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 1;
    }
    const std::string folder = argv[1];
    bool ok = true;

    GrvFileOptions sectors;
    sectors.sectored = true;
    GrvFileOptions cipher;
    cipher.encrypt = true;
    // Copies the cipher options as they stand here, so encrypt must already be set; the same holds
    // for sectorsCipher, which inherits sectored.
    GrvFileOptions adjusted = cipher;
    adjusted.adjustKey = true;
    GrvFileOptions sectorsCipher = sectors;
    sectorsCipher.encrypt = true;
    sectorsCipher.adjustKey = true;
    GrvFileOptions german;
    german.locale = 0x407;

    {
        GrvArchiveOptions options;
        options.sectorShift = 0; // 512-byte sectors keep the seeds small
        GrvBuilder builder(options);
        builder.AddFile("rez\\gluAll.tbl", Text("neutral table"));
        // Same name as the line above but another locale, so a lookup has two entries to choose
        // between.
        builder.AddFile("rez\\gluAll.tbl", Text("german table"), german);
        // With 512-byte sectors, 1300 bytes make two full sectors and a last one of 276.
        builder.AddFile("arr\\units.dat", Pattern(1300, 1), sectors);
        builder.AddFile("empty.bin", {});
        // The &= still calls Write after an earlier failure, so one bad archive does not keep the
        // others from being written.
        ok &= Write(folder, "plain_and_sectors.grv", builder);
    }
    {
        GrvArchiveOptions options;
        options.sectorShift = 0;
        options.hashTableCount = 8;
        GrvBuilder builder(options);
        // The deleted entry shares its name with the live file added next, and the four entries
        // fit the table of eight.
        builder.AddDeletedEntry("maps\\old.chk");
        builder.AddFile("maps\\old.chk", Pattern(700, 2), sectorsCipher);
        // 1027 is not a multiple of four, so the enciphered data ends in three odd bytes.
        builder.AddFile("sound\\tail.wav", Pattern(1027, 3), cipher);
        builder.AddFile("music\\title.wav", Pattern(600, 4), adjusted);
        ok &= Write(folder, "enciphered.grv", builder);
    }
    {
        GrvArchiveOptions options;
        options.sectorShift = 0;
        options.prefix = Pattern(700, 5);
        options.signatureBytes = 16;
        GrvBuilder builder(options);
        builder.AddFile("rez\\gluAll.tbl", Pattern(200, 6), sectors);
        // An empty file with sectoring, encryption and key adjustment all switched on, though it
        // has no data to apply them to.
        builder.AddFile("empty.bin", {}, sectorsCipher);
        ok &= Write(folder, "appended_signed.grv", builder);
    }
    {
        GrvArchiveOptions options;
        options.sectorShift = 0;
        GrvFileOptions huffman;
        huffman.compressionMask = 0x01;
        GrvFileOptions implodeInMask;
        implodeInMask.compressionMask = 0x08;
        implodeInMask.encrypt = true;
        GrvFileOptions implode;
        implode.implode = true;
        implode.codecType = 2;
        std::vector<uint8_t> text;
        // Each line is 33 bytes, so the loop stops after 43 lines at 1419 bytes, which spans three
        // sectors.
        while (text.size() < 1400) {
            const std::vector<uint8_t> line = Text("the kril gather crystal and gas\r\n");
            text.insert(text.end(), line.begin(), line.end());
        }
        GrvBuilder builder(options);
        builder.AddFile("rez\\gluAll.tbl", text, huffman);
        builder.AddFile("arr\\units.dat", text, implodeInMask);
        builder.AddFile("music\\title.wav", text, implode);
        ok &= Write(folder, "compressed.grv", builder);
    }
    return ok ? 0 : 1;
}
