// The GRV archive format: the cipher table, the five string hashes, the block
// cipher, table and file keys, the header, hash-table and block-table records,
// the name lookup with its locale and platform fall-back, and the sector layout.
// The archive reader (KFile) and our archive builder (tools/GrvBuilder) both
// work through this module, so the two always agree on every byte.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class KByteReader;
class KByteWriter;

// ---------------------------------------------------------------------------
// The constants of this system's archives. Every archive the game reads was
// made with exactly these values; change one and no existing archive opens.

// Cipher table: a linear congruential generator state' = (state * m + a) mod n.
constexpr uint32_t kGrvCipherSeed = 0x0013A5C7;
constexpr uint32_t kGrvCipherMultiplier = 48271;
constexpr uint32_t kGrvCipherAddend = 0x0003C6EF;
constexpr uint32_t kGrvCipherModulus = 0x7FFFFFFF;

// String hash: the start values of its two accumulators R and M, and the
// multiplier and addend of M's step (also used by the block cipher).
constexpr uint32_t kGrvHashStartR = 0x5A4E3C71;
constexpr uint32_t kGrvHashStartM = 0xC3A5C85C;
constexpr uint32_t kGrvHashMultiplier = 9;
constexpr uint32_t kGrvHashAddend = 0x6D2B79F5;

// Block cipher: the start value of its accumulator and the key's bit mixing
// K' = ((~K << left) + constant) | (K >> right).
constexpr uint32_t kGrvCipherStartM = 0x8F1BBCDC;
constexpr uint32_t kGrvKeyShiftLeft = 19;
constexpr uint32_t kGrvKeyShiftRight = 13;
constexpr uint32_t kGrvKeyConstant = 0x2545F491;

// The names whose key hashes encipher the hash table and the block table.
constexpr char kGrvHashTableName[] = "(name table)";
constexpr char kGrvBlockTableName[] = "(data blocks)";
static_assert(sizeof(kGrvHashTableName) - 1 == 12 && sizeof(kGrvBlockTableName) - 1 == 13);

// ---------------------------------------------------------------------------
// Fixed facts of the layout.

constexpr uint32_t KFILE_ARCHIVE_TAG = 0x1A565247; // "GRV" 0x1A
constexpr uint32_t KFILE_HEADER_SIZE = 32;
constexpr uint32_t KFILE_HEADER_STEP = 512; // the header is looked for at 0, 512, 1024, ...
constexpr uint32_t KFILE_HASH_ENTRY_SIZE = 16;
constexpr uint32_t KFILE_BLOCK_ENTRY_SIZE = 16;
constexpr uint32_t KFILE_MIN_SECTOR_SIZE = 512;
constexpr uint32_t KFILE_MAX_SECTOR_SIZE = 16u << 20; // larger sector sizes are refused
constexpr uint32_t KFILE_CIPHER_TABLE_SIZE = 1280;

// Block indices of hash slots that hold no file.
constexpr uint32_t KFILE_HASH_FREE = 0xFFFFFFFF;    // never used: ends a search
constexpr uint32_t KFILE_HASH_DELETED = 0xFFFFFFFE; // deleted: a search walks past it

// Block flags.
constexpr uint32_t KFILE_BLOCK_EXISTS = 0x80000000;
constexpr uint32_t KFILE_BLOCK_COMPRESSED = 0x0000FF00; // the compression byte: data is in sectors
constexpr uint32_t KFILE_BLOCK_IMPLODE = 0x00000100;    // compressed sectors are implode data
constexpr uint32_t KFILE_BLOCK_COMPRESS = 0x00000200;   // compressed sectors begin with a codec mask byte
constexpr uint32_t KFILE_BLOCK_ENCRYPTED = 0x00010000;
constexpr uint32_t KFILE_BLOCK_KEY_ADJUST = 0x00020000;
constexpr uint32_t KFILE_BLOCK_ENCODED = 0x0001FF00; // compressed or enciphered: not readable as plain bytes

// The five hash types.
constexpr uint32_t KFILE_HASH_SLOT = 0;    // starting slot in the hash table
constexpr uint32_t KFILE_HASH_CHECK_A = 1; // first check hash of a hash entry
constexpr uint32_t KFILE_HASH_CHECK_B = 2; // second check hash
constexpr uint32_t KFILE_HASH_KEY = 3;     // keys of the tables and of files
constexpr uint32_t KFILE_HASH_CIPHER = 4;  // the sub-table the block cipher reads
constexpr uint32_t KFILE_HASH_TYPES = 5;

// Error codes of archive work.
constexpr uint32_t KFILE_ERROR_NOT_FOUND = 2;            // the name is in no archive
constexpr uint32_t KFILE_ERROR_BAD_BLOCK = 1006;         // the block does not hold a readable file
constexpr uint32_t KFILE_ERROR_BAD_ARCHIVE = 0x8510006C; // the archive cannot be opened

// The signature file: a u32 kind, 4 bytes not read, then the signature bytes.
constexpr char kGrvSignatureName[] = "(signature)";
constexpr uint32_t KFILE_SIGNATURE_HEADER_SIZE = 8;
constexpr uint32_t KFILE_SIGNATURE_MIN_SIZE = 9;

// ---------------------------------------------------------------------------
// Records, as they are in memory. On disk each is read and written field by
// field (below); fields marked "not read" are kept so that a record written
// back is byte-for-byte the one that was read.

struct ARCHIVEHEADER {
    uint32_t tag = 0;
    uint32_t headerSize = 0;
    uint32_t archiveSize = 0; // bytes from the base: the end of the signed region
    uint16_t unused12 = 0;    // not read
    uint8_t sectorShift = 0;  // sector size = 512 << (shift mod 32)
    uint8_t unused15 = 0;     // not read
    uint32_t hashTableOffset = 0;
    uint32_t blockTableOffset = 0;
    uint32_t hashTableCount = 0; // a power of two
    uint32_t blockTableCount = 0;
};

struct HASHENTRY {
    uint32_t checkA = 0;
    uint32_t checkB = 0;
    uint16_t locale = 0;  // 0 = neutral
    uint8_t platform = 0; // 0 = neutral
    uint8_t unused11 = 0; // not read
    uint32_t blockIndex = KFILE_HASH_FREE;
};

// The disk record holds a 32-bit offset counted from the archive's base. In
// memory, a non-zero offset is raised by the base once, when the table is
// decoded, so it counts from the start of the disk file (and is 64-bit wide so
// that the sum cannot wrap). An offset of 0 means "no data" and stays 0.
struct BLOCKENTRY {
    uint64_t offset = 0;
    uint32_t storedSize = 0; // bytes the data takes in the archive (sector table included)
    uint32_t fileSize = 0;   // bytes the file has when read
    uint32_t flags = 0;
};

// ---------------------------------------------------------------------------
// Cipher table, hashes, cipher and keys.

// The table is computed at compile time, so it exists before any archive is
// opened and never changes; the call stays for the library's start-up order.
uint32_t KFileInitCipherTable();
// The 1,280 entries: sub-table t, entry i at index t * 256 + i.
const uint32_t* KFileGetCipherTable();

// String hash of type 0..4 of a name. Letters a-z are taken as A-Z; every byte
// is taken as unsigned, so bytes of 0x80 and above index inside their own
// sub-table. A type above 4 hashes as 0.
uint32_t KFileHashString(const char* name, uint32_t hashType);

// Deciphers (or enciphers) a buffer in place with key K. Only whole 32-bit
// words change; the last 1 to 3 bytes of the buffer are left as they are.
void KFileDecryptBlock(void* data, uint32_t length, uint32_t key);
void KFileEncryptBlock(void* data, uint32_t length, uint32_t key);

uint32_t KFileHashTableKey();
uint32_t KFileBlockTableKey();

// The part of a name after its last ':' and then after its last '\'.
const char* KFileBaseName(const char* name);
// The key of a file: the key hash of its base name, adjusted for blocks with
// KFILE_BLOCK_KEY_ADJUST by (key + offset counted from the base) XOR file size.
// Sector i is enciphered with key + i, the sector offset table with key - 1.
uint32_t KFileGetFileKey(const char* name, uint32_t offsetFromBase, uint32_t fileSize, uint32_t flags);
// The same for a decoded block entry of an archive at `base`.
uint32_t KFileGetBlockKey(const char* name, const BLOCKENTRY& block, uint64_t base);

// ---------------------------------------------------------------------------
// Header.

bool KFileReadArchiveHeader(KByteReader& reader, ARCHIVEHEADER& header);
bool KFileWriteArchiveHeader(KByteWriter& writer, const ARCHIVEHEADER& header);
// Parses 32 bytes read at a candidate offset; true when they hold the tag and
// a header size of at least 32 (the test of the header search).
bool KFileParseHeaderCandidate(const void* bytes, size_t size, ARCHIVEHEADER& header);
// 512 << (shift mod 32), computed in 32 bits (so shifts of 23 and more give 0).
uint32_t KFileSectorSize(const ARCHIVEHEADER& header);

// Why a header was refused. Each of these makes the archive unopenable
// (KFILE_ERROR_BAD_ARCHIVE).
enum class KFileHeaderFault : uint8_t {
    None,
    SectorSize,        // sector size of 0 or above KFILE_MAX_SECTOR_SIZE
    HashCount,         // hash-table count of 0 or not a power of two
    TableSizeOverflow, // a table's byte size does not fit in 32 bits
    HashTablePastEnd,  // the hash table reaches past the disk file
    BlockTablePastEnd, // the block table reaches past the disk file
};

// Checks a found header against the disk file it lies in (base = where the
// header was found, diskFileSize = the disk file's size).
KFileHeaderFault KFileValidateArchiveHeader(const ARCHIVEHEADER& header, uint64_t base,
                                            uint64_t diskFileSize);

// ---------------------------------------------------------------------------
// Hash and block tables.

bool KFileReadHashEntry(KByteReader& reader, HASHENTRY& entry);
bool KFileWriteHashEntry(KByteWriter& writer, const HASHENTRY& entry);
// Block entries are read with the base added to a non-zero offset and written
// with it taken off again (writing fails for a non-zero offset below the base).
bool KFileReadBlockEntry(KByteReader& reader, uint64_t base, BLOCKENTRY& entry);
bool KFileWriteBlockEntry(KByteWriter& writer, uint64_t base, const BLOCKENTRY& entry);

// Deciphers a table read from disk (count * 16 bytes) in place with its key
// and decodes its entries. False when `size` is smaller than count * 16.
bool KFileDecodeHashTable(uint8_t* raw, size_t size, uint32_t count, HASHENTRY* out);
bool KFileDecodeBlockTable(uint8_t* raw, size_t size, uint32_t count, uint64_t base, BLOCKENTRY* out);
// Encodes and enciphers a table into `out` (count * 16 bytes).
bool KFileEncodeHashTable(const HASHENTRY* entries, uint32_t count, uint8_t* out, size_t size);
bool KFileEncodeBlockTable(const BLOCKENTRY* entries, uint32_t count, uint64_t base, uint8_t* out,
                           size_t size);

// Finds the hash entry of a name: the exact locale and platform when present,
// else the last fitting fall-back (the wanted locale with platform 0, or
// locale 0 with platform 0 or the wanted one). Null when the name is absent.
const HASHENTRY* KFileFindHashEntry(const HASHENTRY* table, uint32_t count, const char* name, uint16_t locale,
                                    uint8_t platform);

// The recent name lookups of one archive: each name as it was asked for (its
// bytes, case included), the locale and platform asked for, and the block
// index of the entry KFileFindHashEntry found, or that it found none. A hit
// skips the archive's three name hashes, a chain of about three cycles a
// character, and the table itself: it costs one cheap hash of the name and
// a compare in memory the cache keeps small. The answers stand for one table:
// a lookup in another table (or the same one at another size) starts the
// cache afresh, and an owner that changes a table in place calls Clear.
// Slots come in buckets of eight; a full bucket gives up one of its names,
// and when the names kept reach their budget the cache starts afresh, so its
// memory is bounded by the table's size. Not thread-safe: the caller's lock
// covers it.
class KFileNameCache {
  public:
    // The block index of the entry KFileFindHashEntry(table, count, name,
    // locale, platform) returns, or KFILE_HASH_FREE when it returns none
    // (a found entry never holds KFILE_HASH_FREE or KFILE_HASH_DELETED).
    uint32_t FindBlock(const HASHENTRY* table, uint32_t count, const char* name, uint16_t locale,
                       uint8_t platform);
    // Forgets every answer.
    void Clear();

  private:
    void Start(const HASHENTRY* table, uint32_t count);
    uint32_t* Bucket(uint64_t hash);
    void Remember(uint64_t hash, const char* name, uint32_t length, uint16_t locale, uint8_t platform,
                  uint32_t block);

    const HASHENTRY* table_ = nullptr;
    uint32_t count_ = 0;
    uint32_t bucketMask_ = 0;
    uint32_t firstSlot_ = 0; // where the aligned buckets start in slots_
    // A slot is 12 bits of the name's cache hash over the 8-byte unit its
    // record starts at (0: the slot is free): four bytes, so that the
    // buckets stay in the processor's cache.
    std::vector<uint32_t> slots_;
    // One record per slot in use, in the order remembered: the block index
    // (or KFILE_HASH_FREE), the locale, the platform, the name's length and
    // its bytes, padded to eight bytes.
    std::vector<uint8_t> records_;
};

// ---------------------------------------------------------------------------
// Sector layout.

// n = (file size + S - 1) / S; 0 for a sector size of 0.
uint32_t KFileSectorCount(uint32_t fileSize, uint32_t sectorSize);
// The plain length of sector i: S, or for the last one file size mod S (S when 0).
uint32_t KFileSectorPlainLength(uint32_t fileSize, uint32_t sectorSize, uint32_t sector);
// Bytes of the sector offset table of n sectors: (n + 1) * 4.
uint64_t KFileSectorTableBytes(uint32_t sectorCount);
// True when the sector offset table of a compressed block fits inside the
// block's stored size; checked before the table is allocated or read.
bool KFileSectorTableFits(const BLOCKENTRY& block, uint32_t sectorSize);
// Deciphers (with fileKey - 1, when the block is enciphered) and decodes the
// n + 1 values of a sector offset table read from disk. False when `size` is
// smaller than the table.
bool KFileDecodeSectorTable(uint8_t* raw, size_t size, uint32_t sectorCount, uint32_t flags, uint32_t fileKey,
                            uint32_t* offsets);
// Encodes (and enciphers) a sector offset table into `out`.
bool KFileEncodeSectorTable(const uint32_t* offsets, uint32_t sectorCount, uint32_t flags, uint32_t fileKey,
                            uint8_t* out, size_t size);
// Checks decoded offsets: they never decrease and the last does not pass the
// block's stored size.
bool KFileValidateSectorTable(const uint32_t* offsets, uint32_t sectorCount, uint32_t storedSize);

// Where sector i's stored bytes lie and how to treat them. A sector whose
// stored length is below its plain length is compressed: all its stored bytes
// are fetched, deciphered and decoded. Otherwise it is plain: only its first
// plainLength bytes are used, so only as many bytes are fetched as the
// decipherment of those needs (their whole words, never past the stored
// bytes). Either way fetchLength stays below the sector size plus 4, however
// large the stored length claims to be.
struct KFileSectorSpan {
    uint32_t offset = 0;       // from the block's offset
    uint32_t storedLength = 0; // offsets[i + 1] - offsets[i]
    uint32_t plainLength = 0;
    uint32_t fetchLength = 0; // the bytes to read and decipher
    bool compressed = false;
};
// For a validated table only (offsets[i] <= offsets[i + 1]).
KFileSectorSpan KFileGetSectorSpan(const uint32_t* offsets, uint32_t sector, uint32_t fileSize,
                                   uint32_t sectorSize);

// Decodes one compressed sector into exactly `plainLength` bytes of `out`:
// implode data (block flag KFILE_BLOCK_IMPLODE) through the kit's explode,
// otherwise, for KFILE_BLOCK_COMPRESS, through KCompDecompress. The output
// never passes plainLength; bytes a codec did not produce are zeroed.
// `explodeWork` is the explode work buffer (kExplodeWorkSize bytes), or null
// to use a temporary one. Returns false when the codec refused the data (or
// the block names no known codec); `produced` (if given) receives the bytes
// the codec delivered.
bool KFileDecodeSector(uint32_t flags, const uint8_t* stored, uint32_t storedLength, uint8_t* out,
                       uint32_t plainLength, void* explodeWork = nullptr, uint32_t* produced = nullptr);

// True when a block can serve as the signature file: neither compressed nor
// enciphered, at least 9 bytes long, at a non-zero offset.
bool KFileSignatureBlockUsable(const BLOCKENTRY& block);
