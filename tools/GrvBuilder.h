// Our GRV archive writer: lays out named files (plain, in sectors, compressed,
// enciphered, in several locales and platforms), deleted hash slots and the
// "(signature)" slot into an archive image, optionally placed at a base offset
// after the bytes of another file. Tests, fuzz seeds and grvtool use it.
#pragma once
#include "kavel/core/KFileFormat.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// How one file is stored.
struct GrvFileOptions {
    uint16_t locale = 0;
    uint8_t platform = 0;
    // Store the file in sectors, each compressed with this codec mask
    // through the compression module (block flag 0x200). A sector that would
    // not shrink is stored plain.
    uint8_t compressionMask = 0;
    uint32_t codecType = 0; // passed to the codecs (e.g. 2 = text for implode)
    uint32_t level = 0;
    // Store the file in sectors of implode data (block flag 0x100).
    bool implode = false;
    // Store the file in sectors even when no codec is asked (every sector
    // plain, block flag 0x200).
    bool sectored = false;
    bool encrypt = false;
    bool adjustKey = false;
    // Clear to write a block without the "holds a file" flag.
    bool exists = true;
    // Block flag bits added as they are (both codec bits, bits no reader
    // knows), for tests of what readers make of them.
    uint32_t extraFlags = 0;
    // Nonzero: the block claims this file size instead of the data's.
    uint32_t claimedSize = 0;
};

struct GrvArchiveOptions {
    uint8_t sectorShift = 3; // sector size 512 << shift
    // Hash-table entries; 0 chooses a power of two with room to spare.
    uint32_t hashTableCount = 0;
    // Bytes that come before the archive in its disk file (another file the
    // archive is appended to). They are padded with zeros to `base`.
    std::vector<uint8_t> prefix;
    // Where the header goes: a multiple of 512 not below the prefix's size;
    // 0 takes the prefix's size rounded up to 512.
    uint32_t base = 0;
    // Reserve the "(signature)" file: 8 header bytes (kind 0) and this many
    // signature bytes, zero-filled, stored plain. 0 = no signature file.
    uint32_t signatureBytes = 0;
};

// Where the signature file lies in a built image.
struct GrvSignatureSlot {
    uint64_t base = 0;        // the archive's base in the image
    uint64_t offset = 0;      // start of the signature file in the image
    uint32_t size = 0;        // its length: 8 + signature bytes
    uint32_t archiveSize = 0; // the signed region is [base, base + archiveSize)
};

// Fills the signature file of a built image (the signature check's signer).
// Returns false with a message when it cannot sign.
using GrvSignFunction =
    std::function<bool(std::vector<uint8_t>& image, const GrvSignatureSlot& slot, std::string& error)>;

// The largest image Build makes (base, files and tables together).
constexpr uint64_t kGrvMaxImageBytes = uint64_t(1) << 30;

class GrvBuilder {
  public:
    explicit GrvBuilder(GrvArchiveOptions options = {});

    void AddFile(std::string name, std::vector<uint8_t> data, const GrvFileOptions& options = {});
    // A hash slot marked deleted for this name, placed in insertion order
    // like a file (so it lies on the probe path of names added after it).
    void AddDeletedEntry(std::string name, uint16_t locale = 0, uint8_t platform = 0);
    // Runs after the image is complete when the archive has a signature slot.
    void SetSigner(GrvSignFunction signer);

    // Builds the image. False with a message for names given twice (same
    // locale and platform), more entries than hash slots, bad options, an
    // image larger than kGrvMaxImageBytes, or a failed codec or signer.
    bool Build(std::vector<uint8_t>& image, std::string& error);
    // Builds and writes the image to a disk file.
    bool WriteToFile(const std::string& nativePath, std::string& error);

    // Valid after a successful Build with a signature slot.
    const GrvSignatureSlot& SignatureSlot() const { return signatureSlot_; }
    // Valid after a successful Build: where each added file's stored data
    // starts in the image, in the order the files were added.
    const std::vector<uint64_t>& DataOffsets() const { return dataOffsets_; }

  private:
    struct Item {
        std::string name;
        std::vector<uint8_t> data;
        GrvFileOptions options;
        bool deleted = false;
    };

    struct Tables {
        std::vector<HASHENTRY> hashes;
        std::vector<BLOCKENTRY> blocks;
        std::vector<HASHENTRY> placed; // the entries of files so far, for the twice-named check
    };

    bool CheckLayout(uint64_t& base, uint32_t& hashCount, std::string& error) const;
    bool AppendFile(const Item& item, uint64_t base, uint32_t sectorSize, std::vector<uint8_t>& image,
                    Tables& tables, std::string& error);
    bool AppendTables(const Tables& tables, uint64_t base, std::vector<uint8_t>& image, std::string& error);

    GrvArchiveOptions options_;
    std::vector<Item> items_;
    GrvSignFunction signer_;
    GrvSignatureSlot signatureSlot_;
    std::vector<uint64_t> dataOffsets_;
};

// The hash-table size Build chooses for `entries` entries: a power of two at
// least twice as large, so the table stays at most half full and the probe
// runs of lookups stay short.
uint32_t GrvDefaultHashTableCount(uint32_t entries);
