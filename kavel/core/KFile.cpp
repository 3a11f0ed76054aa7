// The file layer: the archive search list, archive and file records with
// their reference counts, name lookup across the archives and the disk, and
// the reading of files sector by sector with a read-ahead buffer per file and
// a one-sector cache per archive.
#include "kavel/core/KFile.h"
#include "kavel/core/Implode.h"
#include "kavel/core/KComp.h"
#include "kavel/core/KCore.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KFileFormat.h"
#include "kavel/core/KFileWorker.h"
#include "kavel/core/KImmortal.h"
#include "kavel/core/KMem.h"

#include "host/HostCrypto.h"
#include "host/HostError.h"
#include "host/HostPath.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

// KFileOpenArchive creates the record, and it lives until its last reference goes.
// KFileCloseArchive therefore only takes it off the search list while archived files are still
// open. Those files go on reading through disk, and the last one to be released closes the handle
// and frees the record.
struct ARCHIVEREC {
    std::string path;
    host::FileHandle disk = host::kNoFile;
    uint64_t diskSize = 0;
    int32_t readMode = 0; // 1: every read goes through the worker
    int32_t priority = 0;
    // The one-sector cache. The worker compares the file while another
    // thread may clear it, hence atomic. Its sector and counts are filled
    // and copied with the file lock held, which the worker otherwise lets go
    // while it reads.
    std::atomic<FILEREC*> cachedFile{nullptr};
    // Meaningful only while cachedFile is not null. CacheSector clears cachedFile before it
    // touches the buffer and sets it again as its last step, so offset, count and buffer always
    // belong together when a file is named.
    uint32_t cachedOffset = 0;
    uint32_t cachedCount = 0;
    uint32_t sectorSize = 0;
    std::vector<uint8_t> sectorBuffer;
    // Where the header was found in the disk file. The table offsets in the header count from
    // here, while the decoded block offsets are used as positions in the disk file itself.
    uint64_t base = 0;
    ARCHIVEHEADER header;
    std::vector<BLOCKENTRY> blocks;
    std::vector<HASHENTRY> hashes;
    // Lookups of names in `hashes`, used with the file lock held.
    KFileNameCache nameCache;
    int32_t references = 1; // the search list, plus one per file
    // True while the record stands in the layer's search list. KFileCloseArchive tests it so that
    // a second close, while open files still hold the record, does not drop a reference that
    // belongs to one of those files.
    bool listed = false;
};

// A file is either loose, with its own disk handle and a null archive, or archived, with an
// archive and no handle of its own. The block, key, sector and read-ahead fields serve archived
// files only.
struct FILEREC {
    std::string name;
    host::FileHandle disk = host::kNoFile;
    ARCHIVEREC* archive = nullptr;
    BLOCKENTRY block;
    uint32_t key = 0;
    // The next byte the caller will get from an archived file. It counts bytes handed out, not
    // bytes fetched into the read-ahead buffer. A loose file leaves it at 0 and uses the position
    // of its disk handle.
    uint32_t position = 0;
    uint32_t sectorCount = 0;
    std::vector<uint32_t> sectorTable; // n + 1 offsets, compressed files only
    bool sectorTableRead = false;
    std::vector<uint8_t> readAhead;
    // The bytes from readAheadNext up to readAheadCount are the file's bytes from position
    // onwards. Whoever moves position by other means must empty this range, as KFileSetFilePointer
    // does.
    uint32_t readAheadNext = 0;
    uint32_t readAheadCount = 0;
    int32_t references = 1; // the caller, plus one per pending request
    bool listed = false;
};

namespace {

constexpr uint32_t kReadAheadSize = 4096;
constexpr size_t kMaxPath = 260;
// A compressed file claims at most this many plain bytes per stored byte;
// no codec of the format comes near it, and it keeps a damaged block from
// asking for an allocation far beyond the archive.
constexpr uint64_t kMaxExpansion = 1024;
// A synchronous read through the worker usually waits about one chunk (tens
// of microseconds from the page cache): spin that long before sleeping.
constexpr uint32_t kWorkerSpinMicroseconds = 200;

// The state shared by the whole file layer, read and changed with the file lock held. KFileDestroy
// puts it back to these defaults.
struct FileLayer {
    std::vector<ARCHIVEREC*> archives; // descending priority; equal ones latest first
    std::vector<FILEREC*> files;
    std::string baseFolder;
    uint16_t locale = 0;
    uint8_t platform = 0;
    uint32_t defaultSearchFlags = 0;
    uint32_t ioErrorMode = KFILE_IO_REPORT_AND_RETRY;
    KFileRetryCallback retryCallback = nullptr;
};

// A function-local static is built at first use, so the layer can be reached from other static
// initialisers whatever their order.
FileLayer& Layer() {
    static KImmortal<FileLayer> layer;
    return layer.Get();
}

// Sets the last error and returns the library's failure value, so that a function can leave with a
// single return statement.
uint32_t Fail(uint32_t code) {
    KErrSetLastError(code);
    return 0;
}

// The record is built by placement new in memory from KMemAlloc. It must go back through
// DeleteRecord, since a plain delete would hand the memory to the wrong allocator. The -2 in place
// of a source line equals KERR_LINE_OBJECT.
template <typename T>
T* NewRecord(const char* typeName) {
    void* memory = KMemAlloc(sizeof(T), typeName, -2, KMEM_ZERO);
    return new (memory) T();
}

// The destructor has to run first: it frees the strings and vectors of the record, which KMemFree
// knows nothing about.
template <typename T>
void DeleteRecord(T* record, const char* typeName) {
    record->~T();
    KMemFree(record, typeName, -2, 0);
}

bool IsArchived(const FILEREC* file) {
    return file->archive != nullptr;
}

bool IsCompressed(const FILEREC* file) {
    return (file->block.flags & KFILE_BLOCK_COMPRESSED) != 0;
}

bool IsEnciphered(const FILEREC* file) {
    return (file->block.flags & KFILE_BLOCK_ENCRYPTED) != 0;
}

// ---------------------------------------------------------------------------
// Disk reads with the I/O error mode.

struct RetryPolicy {
    uint32_t mode;
    KFileRetryCallback callback;
};

// Takes mode and callback together under the lock, so a read keeps one consistent pair through all
// its retries even if KFileSetIoErrorMode is called meanwhile.
RetryPolicy CurrentRetryPolicy() {
    // Callers such as KFileReadFile and KFileOpenArchive already hold this lock on the same thread
    // when they get here, so the lock has to be recursive.
    host::LockGuard guard(KFileLockRef());
    return {Layer().ioErrorMode, Layer().retryCallback};
}

// Decides after a failed read whether to try again. Mode 2 asks the user
// through the error report; a report that comes back unanswered (reports
// suppressed, or another one on screen) counts towards a limit, so that a
// read that keeps failing cannot loop for ever.
bool ShouldRetry(const RetryPolicy& policy, uint32_t error, const char* name, uint32_t retries,
                 uint32_t& unanswered) {
    switch (policy.mode) {
        case KFILE_IO_ASK_CALLBACK:
            // Without a callback this mode gives up at the first failure. The callback also gets
            // the number of retries made so far, which lets it set its own limit.
            return policy.callback && policy.callback(name, error, retries) != 0;
        case KFILE_IO_REPORT_AND_RETRY:
            if (KErrDisplayError(error, name, KERR_LINE_FILE, nullptr, 1, 1) != 0)
                return true;
            // The count covers the whole read and is not reset by an answered report. With a limit
            // of 3, the first two unanswered reports lead to another try and the third ends the
            // read.
            return ++unanswered < kFileUnansweredReportLimit;
        default:
            return false;
    }
}

// Reads `count` bytes at `offset` (or at the handle's own position when
// offset is none). Returns the bytes read, or -1 when the read failed and the
// error mode gave up; the system error is then the last error.
int64_t ReadWithRetry(host::FileHandle disk, std::optional<uint64_t> offset, void* buffer, uint32_t count,
                      const char* name) {
    const RetryPolicy policy = CurrentRetryPolicy();
    uint32_t unanswered = 0;
    for (uint32_t retries = 0;; ++retries) {
        const int64_t got =
            offset ? host::FileReadAt(disk, *offset, buffer, count) : host::FileRead(disk, buffer, count);
        // A short count, zero included, is a result and goes back to the caller, who compares it
        // with what was asked. Only a negative value enters the retry decision.
        if (got >= 0)
            return got;
        // Fetched at once, because the report or the callback in ShouldRetry may change the system
        // error. The saved value becomes the last error when the read is given up.
        const uint32_t error = host::GetOsError();
        if (!ShouldRetry(policy, error, name, retries, unanswered)) {
            KErrSetLastError(error);
            return -1;
        }
    }
}

// ---------------------------------------------------------------------------
// Records and reference counts.

void ClearCachedSector(ARCHIVEREC* archive, FILEREC* file) {
    // Clears the cache only if it still names this file; another file's sector stays. Without this
    // step a later FILEREC allocated at the same address would match cachedFile and be served the
    // old file's bytes. The exchange writes to expected when it fails, hence the local copy.
    FILEREC* expected = file;
    archive->cachedFile.compare_exchange_strong(expected, nullptr);
}

void DestroyArchive(ARCHIVEREC* archive) {
    if (archive->disk != host::kNoFile)
        host::FileClose(archive->disk);
    DeleteRecord(archive, "ARCHIVEREC");
}

// The count is a plain integer, so the file lock must be held. The record may be gone afterwards
// and must not be touched again by the caller.
void ReleaseArchive(ARCHIVEREC* archive) {
    if (--archive->references == 0)
        DestroyArchive(archive);
}

void DestroyFile(FILEREC* file) {
    if (file->disk != host::kNoFile)
        host::FileClose(file->disk);
    // Kept in a local because the file record is freed before the archive is released.
    ARCHIVEREC* const archive = file->archive;
    if (archive)
        ClearCachedSector(archive, file);
    DeleteRecord(file, "FILEREC");
    // Has to come last: this may be the archive's final reference, and ClearCachedSector above
    // still needs the archive record.
    if (archive)
        ReleaseArchive(archive);
}

void ReleaseFileRecord(FILEREC* file) {
    if (--file->references == 0)
        DestroyFile(file);
}

// Takes a record off its list and leaves its references alone, so the caller releases the list's
// reference itself. Erasing keeps the order of the others, which the archive list needs for its
// priorities. A record that is not in the list is only marked.
template <typename T>
void Unlink(std::vector<T*>& list, T* record) {
    const auto it = std::find(list.begin(), list.end(), record);
    if (it != list.end())
        list.erase(it);
    record->listed = false;
}

// Runs at every archive and file open, so both calls must bear being repeated.
void EnsureStarted() {
    KFileInitCipherTable();
    KFileStartReadWorker();
}

// ---------------------------------------------------------------------------
// Paths.

// Without a base folder of its own the layer follows the program folder,
// which is looked up afresh each time: it changes when the home is set again.
const std::string& BaseFolder() {
    // The result refers to a string held elsewhere, so it is used under the file lock and not kept
    // across a change of the base path.
    const std::string& base = Layer().baseFolder;
    return base.empty() ? host::ProgramDir() : base;
}

// Compares the text of the two paths. The same folder spelt in another way counts as a different
// one, and the user folder is then not consulted.
bool BaseIsProgramFolder() {
    return BaseFolder() == host::ProgramDir();
}

bool EndsInSeparator(const std::string& path) {
    return !path.empty() && (path.back() == '\\' || path.back() == '/');
}

// A game name below the base folder, without letter case. With the base at
// the program folder the user folder is looked at first (it overlays the
// installed files). Rooted names and "." or ".." components are refused:
// names from game data or a peer never reach outside these folders.
std::optional<std::string> FindGameFile(const std::string& name) {
    if (name.empty() || host::IsRootedGameName(name))
        return std::nullopt;
    std::optional<std::string> found =
        BaseIsProgramFolder() ? host::ResolveForRead(name) : host::FindBelow(BaseFolder(), name);
    // A name that matches a folder counts as not found, so callers get only paths of files.
    if (found && host::IsFile(*found))
        return found;
    return std::nullopt;
}

// The program names its archives itself: a native path that exists is used
// as it is, anything else is looked up below the base folder.
std::optional<std::string> ResolveArchivePath(const std::string& path) {
    const std::string native = host::ToSlashes(path);
    // A path that starts with a slash after conversion is taken as native. It is tried exactly as
    // given first, then matched from the root without letter case, and it never falls through to
    // the base folder.
    if (!native.empty() && native[0] == '/') {
        if (host::IsFile(native))
            return native;
        // The program's folder joined with a name in the game's letter case.
        const std::optional<std::string> found = host::FindBelow("/", native.substr(1));
        return found && host::IsFile(*found) ? found : std::nullopt;
    }
    std::string relative = path;
    while (!relative.empty() && (relative[0] == '\\' || relative[0] == '/'))
        relative.erase(0, 1);
    // A colon marks a drive, as in "C:\data", which means nothing below the base folder.
    if (relative.find(':') != std::string::npos)
        return std::nullopt;
    return FindGameFile(relative);
}

// Accepts both separators: "snd\fx/hit.wav" gives "hit.wav". A name ending in a separator gives an
// empty string, which FindGameFile refuses.
std::string LastComponent(const std::string& name) {
    const size_t slash = name.find_last_of("\\/");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// ---------------------------------------------------------------------------
// Opening archives.

bool FindHeader(ARCHIVEREC* archive) {
    // Tries positions 0, KFILE_HEADER_STEP, twice that and so on, so an archive may follow other
    // data in the same disk file. The first candidate that parses wins. The search ends when a
    // full header can no longer be read.
    for (uint64_t base = 0;; base += KFILE_HEADER_STEP) {
        uint8_t bytes[KFILE_HEADER_SIZE];
        // Read without the retry policy, because running past the end of the file is the normal
        // end of this search and must not raise a report.
        if (host::FileReadAt(archive->disk, base, bytes, sizeof(bytes)) != int64_t(sizeof(bytes)))
            return false;
        if (KFileParseHeaderCandidate(bytes, sizeof(bytes), archive->header)) {
            archive->base = base;
            return true;
        }
    }
}

template <typename Entry, typename Decode>
bool LoadTable(ARCHIVEREC* archive, uint32_t offset, uint32_t count, std::vector<Entry>& out, Decode decode) {
    // An entry of either table takes 16 bytes on disk, so 1024 entries make 16384 bytes.
    // LoadArchive has the header validated before it passes a count in here.
    const size_t bytes = size_t(count) * 16;
    std::vector<uint8_t> raw(bytes);
    const int64_t got = ReadWithRetry(archive->disk, archive->base + offset, raw.data(), uint32_t(bytes),
                                      archive->path.c_str());
    // A table that arrived only in part is refused as a whole, and the output vector has not been
    // touched by then.
    if (got != int64_t(bytes))
        return false;
    out.resize(count);
    return decode(raw.data(), bytes, count, out.data());
}

// Returns 0 for success and an error code otherwise, the reverse of the library's public
// functions. The caller destroys the record on failure.
uint32_t LoadArchive(ARCHIVEREC* archive) {
    // A size that cannot be determined counts as 0, which leaves the later range checks with
    // nothing to accept.
    archive->diskSize = uint64_t(std::max<int64_t>(host::FileSize(archive->disk), 0));
    if (!FindHeader(archive))
        return KFILE_ERROR_NO_ARCHIVE_HEADER;
    const ARCHIVEHEADER& h = archive->header;
    // Must come before the tables are loaded, since their offsets and counts come straight from
    // the header and decide how much is allocated and read.
    if (KFileValidateArchiveHeader(h, archive->base, archive->diskSize) != KFileHeaderFault::None)
        return KFILE_ERROR_NO_ARCHIVE_HEADER;
    archive->sectorSize = KFileSectorSize(h);
    archive->sectorBuffer.resize(archive->sectorSize);
    const bool hashesRead = LoadTable(archive, h.hashTableOffset, h.hashTableCount, archive->hashes,
                                      [](uint8_t* raw, size_t size, uint32_t count, HASHENTRY* out) {
                                          return KFileDecodeHashTable(raw, size, count, out);
                                      });
    // Handed to the block decoder because the rest of the layer takes block offsets as positions
    // in the disk file. BlockFitsArchive compares them with diskSize, and the sector readers use
    // them without adding the base.
    const uint64_t base = archive->base;
    const bool blocksRead =
        hashesRead && LoadTable(archive, h.blockTableOffset, h.blockTableCount, archive->blocks,
                                [base](uint8_t* raw, size_t size, uint32_t count, BLOCKENTRY* out) {
                                    return KFileDecodeBlockTable(raw, size, count, base, out);
                                });
    return blocksRead ? 0u : uint32_t(KFILE_ERROR_NO_ARCHIVE_HEADER);
}

// Inserts in front of the first archive whose priority is equal or lower. With priorities 9, 5, 5,
// 1 in the list, a new 5 goes to the second place, ahead of both older ones, and so is searched
// before them.
void InsertByPriority(ARCHIVEREC* archive) {
    std::vector<ARCHIVEREC*>& list = Layer().archives;
    const auto at = std::find_if(list.begin(), list.end(),
                                 [&](const ARCHIVEREC* a) { return a->priority <= archive->priority; });
    list.insert(at, archive);
    archive->listed = true;
}

// ---------------------------------------------------------------------------
// Opening files.

FILEREC* MakeDiskFile(const std::string& name, host::FileHandle disk) {
    // The record takes over the disk handle, and DestroyFile closes it. No archive, key or
    // read-ahead buffer is set up, since loose files are read through their own handle.
    FILEREC* file = NewRecord<FILEREC>("FILEREC");
    file->name = name;
    file->disk = disk;
    Layer().files.push_back(file);
    file->listed = true;
    return file;
}

// Tries the disk as the search flags say; returns an open handle or none.
host::FileHandle OpenFromDisk(const std::string& name, uint32_t flags) {
    std::optional<std::string> path;
    // With this flag only the last part of the name is looked for: "snd\hit.wav" is sought as
    // "hit.wav" in the base folder itself. The full name is tried afterwards, and only if the disk
    // flag is set as well.
    if (flags & KFILE_SEARCH_BASE_FOLDER)
        path = FindGameFile(LastComponent(name));
    if (!path && (flags & KFILE_SEARCH_DISK))
        path = FindGameFile(name);
    if (!path)
        return host::kNoFile;
    // A file that is found but does not open also gives kNoFile, and KFileOpenFileEx then goes on
    // to the archives.
    return host::FileOpen(*path, host::kOpenRead);
}

// Test blockIndex, not archive, to learn whether a name was found: a search in one given archive
// returns that archive even when the name is not in it.
struct Found {
    ARCHIVEREC* archive = nullptr;
    uint32_t blockIndex = KFILE_HASH_FREE; // KFILE_HASH_FREE: not found
};

Found FindInArchives(ARCHIVEREC* only, const char* name) {
    FileLayer& layer = Layer();
    const auto lookIn = [&](ARCHIVEREC* a) {
        return a->nameCache.FindBlock(a->hashes.data(), uint32_t(a->hashes.size()), name, layer.locale,
                                      layer.platform);
    };
    // Searches the given archive alone, and does not ask whether it is still in the search list.
    if (only)
        return {only, lookIn(only)};
    // The first archive in list order that knows the name decides. If its block turns out to be
    // unusable, KFileOpenFileEx fails and does not try an archive of lower priority.
    for (ARCHIVEREC* a : layer.archives) {
        const uint32_t blockIndex = lookIn(a);
        if (blockIndex != KFILE_HASH_FREE)
            return {a, blockIndex};
    }
    return {};
}

// Bounds a block's data by its archive before anything is allocated for it.
bool BlockFitsArchive(const ARCHIVEREC* archive, const BLOCKENTRY& block) {
    if (!(block.flags & KFILE_BLOCK_COMPRESSED))
        return true; // plain data past the end gives short reads, nothing more
    // The sector table is checked before the sizes, because MakeArchivedFile allocates room for it
    // as soon as this function agrees.
    if (!KFileSectorTableFits(block, archive->sectorSize))
        return false;
    if (block.offset + block.storedSize > archive->diskSize)
        return false;
    // Done in 64 bits, so the product cannot wrap. A block storing 100 bytes may claim up to
    // 102400 plain bytes, and one storing none is treated as if it stored one.
    return block.fileSize <= uint64_t(std::max<uint32_t>(block.storedSize, 1)) * kMaxExpansion;
}

uint32_t OpenOsHandleOfBlock(const ARCHIVEREC* archive, const BLOCKENTRY& block, host::FileHandle* osHandle) {
    // The caller will read raw bytes from the handle without this layer's decoding, so only blocks
    // stored as they are can be given out.
    if (block.flags & KFILE_BLOCK_ENCODED)
        return Fail(KFILE_ERROR_BAD_BLOCK);
    // Opens the archive's disk file a second time. The caller owns this handle and may seek and
    // close it without disturbing the archive's own.
    const host::FileHandle handle = host::FileOpen(archive->path, host::kOpenRead);
    if (handle == host::kNoFile)
        return Fail(KFILE_ERROR_NOT_FOUND);
    // The handle stands at the file's first byte but carries no length. The caller has to know the
    // size, as reads beyond it run on into the rest of the archive.
    host::FileSeek(handle, int64_t(block.offset), host::SeekFrom::Begin);
    *osHandle = handle;
    return 1;
}

FILEREC* MakeArchivedFile(ARCHIVEREC* archive, const char* name, const BLOCKENTRY& block) {
    FILEREC* file = NewRecord<FILEREC>("FILEREC");
    file->name = name;
    file->archive = archive;
    file->block = block;
    // The key is derived from the name the file was opened by as well as from the block, so it is
    // worked out here while both are at hand.
    file->key = KFileGetBlockKey(name, block, archive->base);
    file->sectorCount = KFileSectorCount(block.fileSize, archive->sectorSize);
    // The offsets are read at the first read of the file, not at the open. Three sectors need four
    // offsets, the last of which marks the end of the stored data.
    if (block.flags & KFILE_BLOCK_COMPRESSED)
        file->sectorTable.resize(size_t(file->sectorCount) + 1);
    file->readAhead.resize(kReadAheadSize);
    Layer().files.push_back(file);
    file->listed = true;
    // Keeps the archive, its handle and its sector cache alive for this file, even after
    // KFileCloseArchive. DestroyFile gives the reference back.
    ++archive->references;
    return file;
}

// ---------------------------------------------------------------------------
// Reading sectors of archived files.

// Decodes one compressed sector into `out` (plain length L) through the
// archive format's one sector decoder; false when the codec refused it. The
// explode work buffer is per thread: the worker and direct readers may
// decode at the same time.
bool DecodeSector(uint32_t flags, uint8_t* out, uint32_t plainLength, const uint8_t* in,
                  uint32_t storedLength) {
    thread_local std::vector<uint8_t> work(kExplodeWorkSize);
    return KFileDecodeSector(flags, in, storedLength, out, plainLength, work.data(), nullptr);
}

void ReportBadSector(const FILEREC* file) {
    // Names the archive as the place and the file as the extra text. The error is passed as
    // recoverable.
    KErrDisplayError(KFILE_ERROR_BAD_SECTOR, file->archive->path.c_str(), KERR_LINE_FILE, file->name.c_str(),
                     1, 1);
}

// Loads the table once per file and then answers from sectorTableRead. It stands at the very start
// of the block's data, and its offsets count from there too. A failure leaves the flag false, so
// the next read starts over.
bool LoadSectorTable(FILEREC* file) {
    if (file->sectorTableRead)
        return true;
    const uint32_t n = file->sectorCount;
    const uint64_t bytes = KFileSectorTableBytes(n);
    std::vector<uint8_t> raw(bytes);
    const ARCHIVEREC* archive = file->archive;
    const int64_t got =
        ReadWithRetry(archive->disk, file->block.offset, raw.data(), uint32_t(bytes), archive->path.c_str());
    if (got != int64_t(bytes))
        return false;
    if (!KFileDecodeSectorTable(raw.data(), raw.size(), n, file->block.flags, file->key,
                                file->sectorTable.data()))
        return false;
    // A table that decreases (or runs past the block) is read again next time.
    file->sectorTableRead = KFileValidateSectorTable(file->sectorTable.data(), n, file->block.storedSize);
    return file->sectorTableRead;
}

// The offset must lie on a sector boundary, and the destination must have room for every sector
// touched, because sectors are written out whole.
uint32_t ReadCompressedSectors(FILEREC* file, uint32_t offset, uint8_t* destination, uint32_t count) {
    if (!LoadSectorTable(file))
        return 0;
    const ARCHIVEREC* archive = file->archive;
    const uint32_t S = archive->sectorSize;
    const uint32_t first = offset / S;
    // Rounds the end up to a whole sector, in 64 bits so that the sum cannot wrap. With sectors of
    // 4096 bytes, an offset of 4096 and a count of 5000 give first = 1 and last = 3, so sectors 1
    // and 2 are read.
    const uint32_t last = std::min(file->sectorCount, uint32_t((uint64_t(offset) + count + S - 1) / S));
    if (first >= last)
        return 0;
    const uint32_t* table = file->sectorTable.data();
    // The stored sectors lie one after another, so the whole run is fetched in a single read from
    // the start of the first to the end of the last.
    const uint32_t storedStart = table[first];
    const uint32_t storedBytes = table[last] - storedStart;
    std::vector<uint8_t> stored(size_t(storedBytes) + 4);
    const int64_t got = ReadWithRetry(archive->disk, file->block.offset + storedStart, stored.data(),
                                      storedBytes, archive->path.c_str());
    // A failed read counts as nothing arrived, and the loop then stops at its first sector.
    const uint32_t arrived = got > 0 ? uint32_t(got) : 0;
    uint32_t delivered = 0;
    for (uint32_t sector = first; sector < last; ++sector) {
        const KFileSectorSpan span = KFileGetSectorSpan(table, sector, file->block.fileSize, S);
        const uint32_t at = span.offset - storedStart;
        if (uint64_t(at) + span.storedLength > arrived)
            break; // only sectors that arrived whole are decoded
        uint8_t* in = stored.data() + at;
        // Each sector is deciphered with the file's key plus its own number, which is what allows
        // reading to start at any sector. This has to come before decompression.
        if (IsEnciphered(file))
            KFileDecryptBlock(in, span.storedLength, file->key + sector);
        // All sectors but the file's last have the full plain length, so a sector's place follows
        // from its number alone.
        uint8_t* out = destination + uint64_t(sector - first) * S;
        if (!span.compressed)
            std::memcpy(out, in, span.plainLength);
        else if (!DecodeSector(file->block.flags, out, span.plainLength, in, span.storedLength))
            ReportBadSector(file);
        delivered += span.plainLength;
    }
    return std::min(delivered, count);
}

uint32_t ReadPlainSectors(FILEREC* file, uint32_t offset, uint8_t* destination, uint32_t count) {
    const ARCHIVEREC* archive = file->archive;
    const int64_t got =
        ReadWithRetry(archive->disk, file->block.offset + offset, destination, count, archive->path.c_str());
    const uint32_t arrived = got > 0 ? uint32_t(got) : 0;
    // The data is deciphered in place, one sector at a time, with the key advanced by the sector
    // number. At offset 8192 with sectors of 4096 bytes the pieces use key + 2, key + 3 and so on.
    // This works only from an aligned offset, which ReadSector makes sure of.
    if (IsEnciphered(file)) {
        const uint32_t S = archive->sectorSize;
        for (uint32_t done = 0; done < arrived; done += S) {
            const uint32_t length = std::min(S, arrived - done);
            KFileDecryptBlock(destination + done, length, file->key + (offset + done) / S);
        }
    }
    return arrived;
}

// Reads whole sectors from an aligned offset; `count` is a multiple of the
// sector size or reaches the end of the file.
uint32_t ReadSector(FILEREC* file, uint32_t offset, uint8_t* destination, uint32_t count) {
    if (offset % file->archive->sectorSize != 0)
        return Fail(KERR_INVALID_PARAMETER);
    if (count == 0)
        return 0;
    return IsCompressed(file) ? ReadCompressedSectors(file, offset, destination, count)
                              : ReadPlainSectors(file, offset, destination, count);
}

// Brings the sector at an aligned offset into the archive's cache; returns
// its valid bytes.
uint32_t CacheSector(FILEREC* file, uint32_t offset) {
    // Call with the file lock held and an offset below the file size; at or past the end the
    // subtraction for the wanted length would wrap.
    ARCHIVEREC* archive = file->archive;
    if (archive->cachedFile.load() == file && archive->cachedOffset == offset)
        return archive->cachedCount;
    // The mark is taken away before the buffer is overwritten, so a read that fails half way
    // leaves no file claiming its contents.
    archive->cachedFile.store(nullptr);
    const uint32_t want = std::min(archive->sectorSize, file->block.fileSize - offset);
    const uint32_t got = ReadSector(file, offset, archive->sectorBuffer.data(), want);
    archive->cachedOffset = offset;
    archive->cachedCount = got;
    // A failed read is not kept: the next read of the sector tries again.
    if (got > 0)
        archive->cachedFile.store(file);
    return got;
}

uint32_t CopyFromCache(FILEREC* file, uint32_t offset, uint8_t* destination, uint32_t count,
                       bool& wholeSector) {
    const uint32_t S = file->archive->sectorSize;
    // With sectors of 4096 bytes, offset 5000 lies in the sector starting at 4096, and the first
    // 904 bytes of that sector are skipped.
    const uint32_t aligned = offset - offset % S;
    // The worker comes here without the lock. It is held until the copy is done, because another
    // reader of the archive could refill the buffer in between.
    host::LockGuard guard(KFileLockRef());
    const uint32_t valid = CacheSector(file, aligned);
    // Tells ReadSectors whether the sector came in complete. If not, it must stop there, or the
    // bytes that follow would be placed after a gap.
    wholeSector = valid == std::min(S, file->block.fileSize - aligned);
    const uint32_t skip = offset - aligned;
    if (valid <= skip)
        return 0;
    const uint32_t n = std::min(count, valid - skip);
    std::memcpy(destination, file->archive->sectorBuffer.data() + skip, n);
    return n;
}

// Reads a byte range of an archived file; returns the bytes delivered.
uint32_t ReadSectors(FILEREC* file, uint32_t offset, uint8_t* destination, uint32_t count) {
    // Splits a range into a head up to the next sector boundary, whole sectors in the middle and a
    // tail. Head and tail go through the one-sector cache, while the middle is read straight into
    // the destination. A short part ends the read, so the bytes counted always form one unbroken
    // run from the offset.
    const uint32_t size = file->block.fileSize;
    if (offset >= size)
        return 0;
    // Cuts the range at the end of the file. The sums of offset and count below rely on this and
    // stay within the file size.
    count = std::min(count, size - offset);
    const uint32_t S = file->archive->sectorSize;
    uint32_t done = 0;
    if (offset % S != 0) {
        bool whole = false;
        done = CopyFromCache(file, offset, destination, count, whole);
        if (done == count || !whole)
            return done;
    }
    const uint32_t rest = count - done;
    // What reaches the end of the file goes straight in, short last sector included.
    const bool toEnd = offset + count == size;
    // Take a file of 20000 bytes, sectors of 4096 and a read of 10000 bytes at 1000. The head
    // gives 3096 bytes, 4096 go straight in, and the last 2808 come from the cached sector at
    // 8192.
    const uint32_t straight = toEnd ? rest : rest - rest % S;
    if (straight) {
        const uint32_t got = ReadSector(file, offset + done, destination + done, straight);
        done += got;
        if (got < straight || done == count)
            return done;
    }
    bool whole = false;
    done += CopyFromCache(file, offset + done, destination + done, count - done, whole);
    return done;
}

// ---------------------------------------------------------------------------
// Reading through the worker.

// Cuts a read into worker chunks of one owner; the last one signals. For a
// synchronous read the call waits (without the file lock) and then sums what
// the chunks delivered up to the first short one.
uint32_t ReadThroughWorker(FILEREC* file, uint32_t offset, uint8_t* destination, uint32_t count,
                           KFILEOVERLAPPED* overlapped) {
    // Call with the file lock held and a count above zero. A count of zero would queue nothing,
    // and the synchronous wait below would never be signalled.
    const uint32_t chunk = KFileWorkerChunkSize();
    const uintptr_t owner = reinterpret_cast<uintptr_t>(destination);
    host::Event done(true, false);
    host::Event* const event = overlapped ? overlapped->event : &done;
    const int32_t urgent = overlapped ? 0 : 1;
    std::vector<REQUEST*> requests;
    // With a chunk of 1000 and a count of 2500, the requests ask for 1000, 1000 and 500 bytes, and
    // only the third carries the event.
    for (uint32_t at = 0; at < count; at += chunk) {
        const uint32_t n = std::min(chunk, count - at);
        const bool lastChunk = at + n == count;
        REQUEST* r =
            KFileQueueRequest(file, offset + at, destination + at, owner, n, kFileNoDeadline, urgent,
                              lastChunk ? event : nullptr, overlapped ? 1 : 0, lastChunk ? 1 : 0, overlapped);
        requests.push_back(r);
    }
    // The return value means that the whole range was queued, not that it was read, so
    // KFileReadFile does not take it for a short read. The requests are not touched here after
    // this point.
    if (overlapped)
        return count;
    {
        // Waiting with the lock held would block both sides, as the worker could never get on with
        // the read. Other threads may use the layer meanwhile; the references of the pending
        // requests keep this file alive.
        host::UnlockGuard unlocked(KFileLockRef()); // the worker needs the file lock
        done.WaitSpinning(kWorkerSpinMicroseconds);
    }
    uint32_t delivered = 0;
    bool shortSeen = false;
    for (size_t i = 0; i < requests.size(); ++i) {
        const uint32_t asked = std::min(chunk, count - uint32_t(i) * chunk);
        const uint32_t got = KFileRequestBytesRead(requests[i]);
        if (!shortSeen)
            delivered += got;
        // Bytes after a short chunk would leave a hole in the buffer and are not counted. If the
        // three chunks above deliver 1000, 600 and 500 bytes, the result is 1600. Every request is
        // still destroyed.
        shortSeen = shortSeen || got < asked;
        KFileDestroyRequest(requests[i]);
    }
    return delivered;
}

bool ThroughWorker(const FILEREC* file) {
    return !IsArchived(file) || file->archive->readMode == 1;
}

// Fetches a range of a file for KFileReadFile: through the worker or directly.
uint32_t Fetch(FILEREC* file, uint32_t offset, uint8_t* destination, uint32_t count,
               KFILEOVERLAPPED* overlapped) {
    if (ThroughWorker(file))
        return ReadThroughWorker(file, offset, destination, count, overlapped);
    const uint32_t got = ReadSectors(file, offset, destination, count);
    // A direct read is complete at this point, so an overlapped one is finished within the call.
    // The byte count is stored before the event is set, because a waiting thread may read it as
    // soon as it wakes.
    if (overlapped) {
        overlapped->transferred = got;
        if (overlapped->event)
            overlapped->event->Set();
    }
    return got;
}

// Hands out what is left in the buffer and moves position along with it. A result below count
// means that the buffer is used up, which ReadArchived relies on.
uint32_t TakeFromReadAhead(FILEREC* file, uint8_t* destination, uint32_t count) {
    if (file->readAheadNext >= file->readAheadCount)
        return 0;
    const uint32_t n = std::min(count, file->readAheadCount - file->readAheadNext);
    std::memcpy(destination, file->readAhead.data() + file->readAheadNext, n);
    file->readAheadNext += n;
    file->position += n;
    return n;
}

uint32_t ReadArchived(FILEREC* file, uint8_t* buffer, uint32_t count, KFILEOVERLAPPED* overlapped) {
    // An overlapped read brings its own offset. It neither uses nor moves the file's position, and
    // it leaves the read-ahead buffer as it is.
    if (overlapped) {
        overlapped->transferred = 0;
        return Fetch(file, overlapped->offset, buffer, count, overlapped);
    }
    uint32_t delivered = TakeFromReadAhead(file, buffer, count);
    if (delivered == count)
        return delivered;
    const uint32_t rest = count - delivered;
    const uint32_t p = file->position;
    const uint32_t S = file->archive->sectorSize;
    // The fill stops at the sector boundary, so a fetch does not spill into the next sector. At
    // position 5000 with sectors of 4096 bytes this gives 3192. In larger sectors the size of the
    // buffer is the limit.
    const uint32_t toSectorEnd = std::min(S - p % S, kReadAheadSize);
    uint32_t got = 0;
    // A small read fills the buffer and takes its share from it. In the example above, a read of
    // 100 bytes fetches 3192, and the next 3092 come from memory.
    if (rest < toSectorEnd) {
        const uint32_t filled = Fetch(file, p, file->readAhead.data(), toSectorEnd, nullptr);
        file->readAheadCount = filled;
        // Near the end of the file fewer bytes may arrive than were asked, so the caller's share
        // is limited to what came in.
        file->readAheadNext = std::min(rest, filled);
        got = file->readAheadNext;
        std::memcpy(buffer + delivered, file->readAhead.data(), got);
    } else {
        // The buffer was used up by now, and the bytes go straight to the caller. It is marked
        // empty because position is about to move past what it held.
        file->readAheadNext = file->readAheadCount = 0;
        got = Fetch(file, p, buffer + delivered, rest, nullptr);
    }
    // Only what the caller received here is added; TakeFromReadAhead has already counted its own
    // part.
    file->position += got;
    return delivered + got;
}

uint32_t ReadLoose(FILEREC* file, uint8_t* buffer, uint32_t count, KFILEOVERLAPPED* overlapped) {
    if (overlapped) {
        overlapped->transferred = 0;
        return ReadThroughWorker(file, overlapped->offset, buffer, count, overlapped);
    }
    // A plain read of a loose file runs on the calling thread at the handle's own position, the
    // one KFileSetFilePointer moves. Only overlapped reads, which name an offset, go through the
    // worker.
    const int64_t got = ReadWithRetry(file->disk, std::nullopt, buffer, count, file->name.c_str());
    return got > 0 ? uint32_t(got) : 0;
}

// Sizes of archived files fit in 32 bits, so their high half is 0. A loose file of 5 GiB gives 1
// in the high half and 0x40000000 as the result. A size that cannot be determined comes out as 0.
uint32_t FileSizeOf(const FILEREC* file, uint32_t* high) {
    if (IsArchived(file)) {
        if (high)
            *high = 0;
        return file->block.fileSize;
    }
    const int64_t size = std::max<int64_t>(host::FileSize(file->disk), 0);
    if (high)
        *high = uint32_t(uint64_t(size) >> 32);
    return uint32_t(size);
}

// Refuses a whole-file load whose size the file's archive cannot back.
bool LoadSizeIsSane(const FILEREC* file, uint32_t size, uint32_t extra) {
    // The buffer length is later computed in 32 bits, so file size plus extra bytes must fit
    // without wrapping.
    if (uint64_t(size) + extra > 0xFFFFFFFFull)
        return false;
    if (!IsArchived(file) || IsCompressed(file))
        return true; // compressed sizes are bounded when the file is opened
    const ARCHIVEREC* archive = file->archive;
    // Written as a subtraction so that no sum can wrap; the first comparison keeps the difference
    // from going below zero.
    return file->block.offset <= archive->diskSize && size <= archive->diskSize - file->block.offset;
}

// ---------------------------------------------------------------------------
// The signature check.

constexpr char kPublicKeyFile[] = "QUELMARNKEY.pem";
constexpr uint32_t kHashChunk = 1 << 16;

// The maker's public key: a PEM file of the program folder, so that an
// installation (or a test) holds the key that fits its archives.
std::optional<std::string> LoadPublicKey() {
    // A missing, unreadable or unsuitable key file all give no key. CheckSignature then reports
    // the archive as not checked, which is different from a bad signature.
    const std::optional<std::string> path = host::FindBelow(host::ProgramDir(), kPublicKeyFile);
    std::string pem;
    if (!path || !host::ReadWholeFile(*path, pem) || !host::RsaIsPublicKey(pem))
        return std::nullopt;
    return pem;
}

// Hashes the range from up to, but not including, to, piece by piece, so a large archive needs
// only one chunk of memory. An empty range succeeds. A short read fails the whole digest, since a
// hash over part of the data would mean nothing.
bool HashRange(host::Md5& md5, host::FileHandle disk, uint64_t from, uint64_t to) {
    std::vector<uint8_t> chunk(kHashChunk);
    for (uint64_t at = from; at < to;) {
        const uint32_t n = uint32_t(std::min<uint64_t>(kHashChunk, to - at));
        if (host::FileReadAt(disk, at, chunk.data(), n) != int64_t(n) || !md5.Update(chunk.data(), n))
            return false;
        at += n;
    }
    return true;
}

bool HashZeros(host::Md5& md5, uint64_t count) {
    const std::vector<uint8_t> zeros(kHashChunk, 0);
    for (uint64_t left = count; left > 0;) {
        const uint32_t n = uint32_t(std::min<uint64_t>(kHashChunk, left));
        if (!md5.Update(zeros.data(), n))
            return false;
        left -= n;
    }
    return true;
}

// The signed region [base, base + archive size) with the signature file's
// bytes taken as zeros. Every range is checked against the disk file first.
bool DigestArchive(const ARCHIVEREC* archive, uint64_t signatureStart, uint64_t signatureEnd,
                   uint8_t digest[host::kMd5Size]) {
    // The signature cannot cover its own bytes, so zeros of the same length stand in for them.
    // With a base of 0, an archive size of 10000 and a signature from 9000 to 9500, the digest
    // takes 9000 bytes from disk, 500 zeros and the last 500 bytes from disk.
    const uint64_t regionStart = archive->base;
    const uint64_t regionEnd = archive->base + archive->header.archiveSize;
    // Together with the caller's check that the signature starts at or after the base, this keeps
    // the first range from running backwards.
    if (regionEnd > archive->diskSize || signatureStart > regionEnd)
        return false;
    host::Md5 md5;
    if (!HashRange(md5, archive->disk, regionStart, signatureStart) ||
        !HashZeros(md5, signatureEnd - signatureStart))
        return false;
    if (signatureEnd < regionEnd && !HashRange(md5, archive->disk, signatureEnd, regionEnd))
        return false;
    return md5.Final(digest);
}

// The results keep apart an archive without a signature, one whose signature is unusable or does
// not match, one of an unknown kind, and a check that could not be carried out for want of data or
// a key. Call with the file lock held.
uint32_t CheckSignature(const ARCHIVEREC* archive) {
    const HASHENTRY* entry =
        KFileFindHashEntry(archive->hashes.data(), uint32_t(archive->hashes.size()), kGrvSignatureName, 0, 0);
    if (!entry)
        return KFILE_AUTH_NO_SIGNATURE;
    // The index comes from the archive's hash table and must be checked before it selects a block.
    if (entry->blockIndex >= archive->blocks.size())
        return KFILE_AUTH_BAD_SIGNATURE;
    const BLOCKENTRY& block = archive->blocks[entry->blockIndex];
    const uint64_t start = block.offset;
    const uint64_t end = start + block.fileSize;
    // The offsets are positions in the disk file, so both ends are tested against the archive's
    // place there. The signature length computed further down also depends on this block being
    // larger than its header.
    if (!KFileSignatureBlockUsable(block) || start < archive->base || end > archive->diskSize)
        return KFILE_AUTH_BAD_SIGNATURE;
    uint8_t kind[4];
    if (host::FileReadAt(archive->disk, start, kind, sizeof(kind)) != int64_t(sizeof(kind)))
        return KFILE_AUTH_NOT_CHECKED;
    // Only a header that begins with four zero bytes is handled; anything else is reported as an
    // unknown kind.
    if ((kind[0] | kind[1] | kind[2] | kind[3]) != 0)
        return KFILE_AUTH_UNKNOWN_KIND;
    const std::optional<std::string> key = LoadPublicKey();
    uint8_t digest[host::kMd5Size];
    if (!key || !DigestArchive(archive, start, end, digest))
        return KFILE_AUTH_NOT_CHECKED;
    // The signature is stored least significant byte first.
    std::vector<uint8_t> signature(block.fileSize - KFILE_SIGNATURE_HEADER_SIZE);
    if (host::FileReadAt(archive->disk, start + KFILE_SIGNATURE_HEADER_SIZE, signature.data(),
                         signature.size()) != int64_t(signature.size()))
        return KFILE_AUTH_NOT_CHECKED;
    std::reverse(signature.begin(), signature.end());
    return host::RsaVerifyMd5(*key, digest, signature.data(), signature.size()) ? KFILE_AUTH_VERIFIED
                                                                                : KFILE_AUTH_BAD_SIGNATURE;
}

} // namespace

uint32_t KFileAuthenticateArchive(HKARCHIVE archive, uint32_t* result) {
    // Set before the parameters are checked, so the caller finds a defined result on every path.
    if (result)
        *result = KFILE_AUTH_NOT_CHECKED;
    if (!archive)
        return Fail(KERR_INVALID_PARAMETER);
    uint32_t code = KFILE_AUTH_NOT_CHECKED;
    {
        host::LockGuard guard(KFileLockRef());
        code = CheckSignature(archive);
    }
    if (result)
        *result = code;
    // Everything short of a verified signature makes the function return 0, an archive without a
    // signature included. A caller that accepts unsigned archives has to look at the result.
    if (code != KFILE_AUTH_VERIFIED)
        return Fail(KFILE_ERROR_NOT_AUTHENTICATED);
    return 1;
}

// ---------------------------------------------------------------------------
// Hooks for the read worker.

host::Lock& KFileLockRef() {
    static KImmortal<host::Lock> lock;
    return lock.Get();
}

// For requests that outlive the call that queued them. The count is a plain integer, so hold the
// file lock.
void KFileAddFileRef(FILEREC* file) {
    ++file->references;
}

// Accepts null. This may be the last reference, in which case the file goes, and with it possibly
// an archive that was closed earlier.
void KFileReleaseFile(FILEREC* file) {
    if (file)
        ReleaseFileRecord(file);
}

void KFileSortInfo(const FILEREC* file, const ARCHIVEREC** archive, uint32_t* sectorSize,
                   uint32_t* blockOffset) {
    *archive = file->archive;
    *sectorSize = file->archive ? file->archive->sectorSize : 0;
    *blockOffset = uint32_t(file->block.offset);
}

// Always reads at the offset given in the request, so it does not depend on where the file's
// position stands. A failed read is reported as 0 bytes.
uint32_t KFileWorkerRead(FILEREC* file, uint32_t offset, uint8_t* destination, uint32_t count) {
    if (IsArchived(file))
        return ReadSectors(file, offset, destination, count);
    const int64_t got = ReadWithRetry(file->disk, offset, destination, count, file->name.c_str());
    return got > 0 ? uint32_t(got) : 0;
}

// ---------------------------------------------------------------------------
// Archives.

uint32_t KFileOpenArchive(const char* path, int32_t priority, uint32_t flags, HKARCHIVE* out) {
    if (!out || !path || !*path)
        return Fail(KERR_INVALID_PARAMETER);
    *out = nullptr;
    host::LockGuard guard(KFileLockRef());
    EnsureStarted();
    const std::optional<std::string> resolved = ResolveArchivePath(path);
    if (!resolved)
        return Fail(KFILE_ERROR_NOT_FOUND);
    const host::FileHandle disk = host::FileOpen(*resolved, host::kOpenRead);
    if (disk == host::kNoFile)
        return Fail(host::GetOsError());
    // From here on the record owns the disk handle, so one call of DestroyArchive cleans up both
    // when loading fails.
    ARCHIVEREC* archive = NewRecord<ARCHIVEREC>("ARCHIVEREC");
    archive->path = *resolved;
    archive->disk = disk;
    archive->readMode = (flags & KFILE_ARCHIVE_THROUGH_WORKER) ? 1 : 0;
    archive->priority = priority;
    if (const uint32_t error = LoadArchive(archive)) {
        DestroyArchive(archive);
        return Fail(error);
    }
    // Only a fully loaded archive enters the list, so searches never meet one without its tables.
    InsertByPriority(archive);
    *out = archive;
    return 1;
}

uint32_t KFileCloseArchive(HKARCHIVE archive) {
    if (!archive)
        return 1;
    host::LockGuard guard(KFileLockRef());
    if (!archive->listed)
        return 1; // closed before: the list's reference is gone already
    // Comes before the release, which may free the record. Searches across the list no longer see
    // the archive from here on, while its open files keep working.
    Unlink(Layer().archives, archive);
    ReleaseArchive(archive);
    return 1;
}

uint32_t KFileGetArchiveName(HKARCHIVE archive, char* buffer, uint32_t size) {
    if (!buffer || !archive || size == 0)
        return Fail(KERR_INVALID_PARAMETER);
    host::LockGuard guard(KFileLockRef());
    // A name that does not fit is cut and still counts as success: with a size of 5, "/data/x"
    // becomes "/dat".
    const size_t n = std::min<size_t>(archive->path.size(), size - 1);
    std::memcpy(buffer, archive->path.data(), n);
    buffer[n] = '\0';
    return 1;
}

uint32_t KFileGetArchiveInfo(HKARCHIVE archive, int32_t* priority, uint32_t* flag) {
    if (!archive)
        return Fail(KERR_INVALID_PARAMETER);
    host::LockGuard guard(KFileLockRef());
    if (priority)
        *priority = archive->priority;
    if (flag)
        *flag = 0;
    return 1;
}

// ---------------------------------------------------------------------------
// Files.

uint32_t KFileOpenFileEx(HKARCHIVE only, const char* name, uint32_t flags, HKFILE* out,
                         host::FileHandle* osHandle) {
    const bool wantsOsHandle = (flags & KFILE_SEARCH_OS_HANDLE) != 0;
    // The flag decides which output is required: the system handle when it is set, the library's
    // file handle otherwise. The other one may be null.
    if (!name || !*name || (wantsOsHandle ? !osHandle : !out))
        return Fail(KERR_INVALID_PARAMETER);
    if (out)
        *out = nullptr;
    if (osHandle)
        *osHandle = host::kNoFile;
    host::LockGuard guard(KFileLockRef());
    EnsureStarted();
    // The disk is tried before the archives, so a loose file takes the place of an archived one of
    // the same name. This holds even when the caller names a single archive.
    if (flags & (KFILE_SEARCH_DISK | KFILE_SEARCH_BASE_FOLDER)) {
        const host::FileHandle disk = OpenFromDisk(name, flags);
        if (disk != host::kNoFile) {
            // The handle goes to the caller, who has to close it. No file record is made for it.
            if (wantsOsHandle) {
                *osHandle = disk;
                return 1;
            }
            *out = MakeDiskFile(name, disk);
            return 1;
        }
    }
    const Found found = FindInArchives(only, name);
    if (found.blockIndex == KFILE_HASH_FREE)
        return Fail(KFILE_ERROR_NOT_FOUND);
    const std::vector<BLOCKENTRY>& blocks = found.archive->blocks;
    // The block index comes from the archive's own data. This and the next check must pass before
    // a record is allocated from the block's sizes.
    if (found.blockIndex >= blocks.size())
        return Fail(KFILE_ERROR_BAD_BLOCK);
    const BLOCKENTRY& block = blocks[found.blockIndex];
    if (!(block.flags & KFILE_BLOCK_EXISTS) || !BlockFitsArchive(found.archive, block))
        return Fail(KFILE_ERROR_BAD_BLOCK);
    if (wantsOsHandle)
        return OpenOsHandleOfBlock(found.archive, block, osHandle);
    *out = MakeArchivedFile(found.archive, name, block);
    return 1;
}

uint32_t KFileOpenFile(const char* name, HKFILE* out) {
    uint32_t flags = 0;
    {
        host::LockGuard guard(KFileLockRef());
        flags = Layer().defaultSearchFlags & (KFILE_SEARCH_DISK | KFILE_SEARCH_BASE_FOLDER);
        // With no archive open the disk is the only place left to find a file, so it is searched
        // although no default flag asks for it.
        if (flags == 0 && Layer().archives.empty())
            flags = KFILE_SEARCH_DISK;
    }
    return KFileOpenFileEx(nullptr, name, flags, out);
}

uint32_t KFileCloseFile(HKFILE file) {
    if (!file)
        return 1;
    host::LockGuard guard(KFileLockRef());
    // Closing twice is harmless while a pending request still holds the record; without this test
    // the second close would drop that request's reference.
    if (!file->listed)
        return 1;
    Unlink(Layer().files, file);
    // Drops the caller's reference only. Pending requests hold their own, so the record and its
    // handle stay until the last one is done.
    ReleaseFileRecord(file);
    return 1;
}

// Gives null for a loose file. No reference is added for the caller, so the archive handle is not
// to be closed on account of this call.
uint32_t KFileGetFileArchive(HKFILE file, HKARCHIVE* archive) {
    if (!archive || !file)
        return Fail(KERR_INVALID_PARAMETER);
    host::LockGuard guard(KFileLockRef());
    *archive = file->archive;
    return 1;
}

uint32_t KFileGetFileName(HKFILE file, char* buffer, uint32_t size) {
    if (!buffer || !file || size == 0)
        return Fail(KERR_INVALID_PARAMETER);
    host::LockGuard guard(KFileLockRef());
    const size_t n = std::min<size_t>(file->name.size(), size - 1);
    std::memcpy(buffer, file->name.data(), n);
    buffer[n] = '\0';
    return 1;
}

uint32_t KFileSetBasePath(const char* folder) {
    if (!folder)
        return Fail(KERR_INVALID_PARAMETER);
    host::LockGuard guard(KFileLockRef());
    std::string text = folder;
    // An empty path removes the layer's own base folder, and lookups follow the program folder
    // again.
    if (text.empty()) {
        Layer().baseFolder.clear();
        return 1;
    }
    if (!EndsInSeparator(text))
        text.push_back('\\');
    // The added separator and the ending zero both count, so a path of 259 characters with its
    // separator is accepted and one of 260 is refused. The old base stays in place on failure.
    if (text.size() + 1 > kMaxPath)
        return Fail(KFILE_ERROR_BAD_PATHNAME);
    Layer().baseFolder = host::ToSlashes(text);
    return 1;
}

uint32_t KFileGetBasePath(char* buffer, uint32_t size) {
    if (!buffer || size == 0)
        return Fail(KERR_INVALID_PARAMETER);
    host::LockGuard guard(KFileLockRef());
    const std::string& base = BaseFolder();
    const size_t n = std::min<size_t>(base.size(), size - 1);
    std::memcpy(buffer, base.data(), n);
    buffer[n] = '\0';
    return 1;
}

// Returns the new locale, not the previous one. It applies to later name lookups; files already
// open keep their block.
uint16_t KFileSetLocale(uint16_t locale) {
    host::LockGuard guard(KFileLockRef());
    Layer().locale = locale;
    return locale;
}

uint16_t KFileGetLocale() {
    host::LockGuard guard(KFileLockRef());
    return Layer().locale;
}

void KFileSetPlatform(uint8_t platform) {
    host::LockGuard guard(KFileLockRef());
    Layer().platform = platform;
}

uint32_t KFileSetDefaultSearchFlags(uint32_t flags) {
    host::LockGuard guard(KFileLockRef());
    Layer().defaultSearchFlags = flags;
    return 1;
}

// Takes effect for reads that start afterwards, since a running read keeps the pair it took at its
// beginning.
uint32_t KFileSetIoErrorMode(uint32_t mode, KFileRetryCallback callback) {
    host::LockGuard guard(KFileLockRef());
    Layer().ioErrorMode = mode;
    Layer().retryCallback = callback;
    return 1;
}

namespace {

// Prepares only the cipher table. The read worker is left to EnsureStarted at the first archive or
// file open.
void AttachStep(bool loadedLate) {
    if (loadedLate)
        KFileInitCipherTable();
}

// The file layer takes its place in the library's start-up and shut-down.
const bool gRegistered = [] {
    // Runs during static initialisation; the variable exists to make this call happen. It also
    // hands KFileDestroy to the library's shut-down.
    KCoreRegisterModule(KCoreModule::Files, {nullptr, AttachStep, KFileDestroy, nullptr});
    return true;
}();

} // namespace

uint32_t KFileDestroy() {
    // Must happen before the lock is taken, because the worker needs that lock to finish what it
    // is doing.
    KFileStopReadWorker();
    host::LockGuard guard(KFileLockRef());
    FileLayer& layer = Layer();
    // The lists are moved out first, so the layer is already empty while the records are released
    // one by one.
    const std::vector<FILEREC*> files = std::move(layer.files);
    layer.files.clear();
    // Files go before archives, as each archived file holds a reference to its archive. Whatever
    // is still listed here was not closed by the program and is reported, by name, before its
    // record can be freed.
    for (FILEREC* file : files) {
        KErrReportHandleLeak("HKFILE", file->name.c_str());
        file->listed = false;
        ReleaseFileRecord(file);
    }
    const std::vector<ARCHIVEREC*> archives = std::move(layer.archives);
    layer.archives.clear();
    for (ARCHIVEREC* archive : archives) {
        KErrReportHandleLeak("HKARCHIVE", archive->path.c_str());
        archive->listed = false;
        ReleaseArchive(archive);
    }
    // Returns base folder, locale, platform, search flags and error mode to their defaults, so a
    // later start does not inherit them.
    layer = FileLayer{};
    return 1;
}

// ---------------------------------------------------------------------------
// Reading.

uint32_t KFileGetFileSize(HKFILE file, uint32_t* high) {
    // The failure value 0 is also the size of an empty file, so the result alone does not tell the
    // two apart.
    if (!file)
        return Fail(KERR_INVALID_PARAMETER);
    host::LockGuard guard(KFileLockRef());
    return FileSizeOf(file, high);
}

// The position is kept within 0 .. file size: a seek to the end reads
// nothing, and an empty file stays at 0.
uint32_t KFileSetFilePointer(HKFILE file, int32_t offset, int32_t* high, uint32_t method) {
    // Failure is 0xFFFFFFFF here and not 0, since 0 is a valid position.
    if (!file) {
        KErrSetLastError(KERR_INVALID_PARAMETER);
        return 0xFFFFFFFF;
    }
    host::LockGuard guard(KFileLockRef());
    if (!IsArchived(file)) {
        if (method > KFILE_END) {
            KErrSetLastError(KERR_INVALID_PARAMETER);
            return 0xFFFFFFFF;
        }
        // With a high half given, offset is the unsigned low half of a 64-bit distance; without
        // one it is a signed 32-bit distance. An offset of -1 thus means one byte back when high
        // is null, but 4294967295 when it points to 0.
        const int64_t wide = high ? int64_t((uint64_t(uint32_t(*high)) << 32) | uint32_t(offset)) : offset;
        const host::SeekFrom from = method == KFILE_BEGIN     ? host::SeekFrom::Begin
                                    : method == KFILE_CURRENT ? host::SeekFrom::Current
                                                              : host::SeekFrom::End;
        const int64_t at = host::FileSeek(file->disk, wide, from);
        if (at < 0) {
            KErrSetLastError(host::GetOsError());
            return 0xFFFFFFFF;
        }
        if (high)
            *high = int32_t(uint64_t(at) >> 32);
        return uint32_t(at);
    }
    if (high && *high != 0) {
        KErrSetLastError(KERR_INVALID_PARAMETER);
        return 0xFFFFFFFF;
    }
    const int64_t size = file->block.fileSize;
    // Computed in 64 bits, so neither a large step nor a negative one can wrap before the clamp. A
    // method that is none of the three leaves the position where it is.
    int64_t at = file->position;
    if (method == KFILE_BEGIN)
        at = offset;
    else if (method == KFILE_CURRENT)
        at = at + offset;
    else if (method == KFILE_END)
        at = size + offset;
    // In a file of 1000 bytes, a step of 200 from position 900 ends at 1000, and a step back of
    // 2000 ends at 0.
    file->position = uint32_t(std::clamp<int64_t>(at, 0, size));
    // The buffered bytes belong to the old position and would otherwise be handed out by the next
    // read.
    file->readAheadNext = file->readAheadCount = 0;
    return file->position;
}

uint32_t KFileReadFile(HKFILE file, void* buffer, uint32_t count, uint32_t* read,
                       KFILEOVERLAPPED* overlapped) {
    if (read)
        *read = 0;
    if (!buffer || !file)
        return Fail(KERR_INVALID_PARAMETER);
    // Nothing to read is a success. The event is set all the same, so that a caller waiting on it
    // does not hang, and ReadThroughWorker is kept from a count of zero.
    if (count == 0) {
        if (overlapped) {
            overlapped->transferred = 0;
            if (overlapped->event)
                overlapped->event->Set();
        }
        return 1;
    }
    host::LockGuard guard(KFileLockRef());
    uint8_t* const bytes = static_cast<uint8_t*>(buffer);
    const uint32_t delivered = IsArchived(file) ? ReadArchived(file, bytes, count, overlapped)
                                                : ReadLoose(file, bytes, count, overlapped);
    // For an overlapped read the byte count goes to the overlapped structure, so this output stays
    // 0 even when the data is already there.
    if (read)
        *read = overlapped ? 0 : delivered;
    // A short read returns 0 although its bytes are in the buffer. Asking for 100 bytes when 40
    // are left sets read to 40 and fails with KERR_HANDLE_EOF, so callers who read to the end must
    // look at the count.
    if (delivered < count)
        return Fail(KERR_HANDLE_EOF);
    return 1;
}

uint32_t KFileLoadFileEx(HKARCHIVE archive, const char* name, void** buffer, uint32_t* size, uint32_t extra,
                         uint32_t searchFlags, KFILEOVERLAPPED* overlapped) {
    if (size)
        *size = 0;
    if (!buffer || !name || !*name)
        return Fail(KERR_INVALID_PARAMETER);
    *buffer = nullptr;
    HKFILE file = nullptr;
    // The system handle flag is taken out because this function needs a file record to read
    // through.
    if (!KFileOpenFileEx(archive, name, searchFlags & ~KFILE_SEARCH_OS_HANDLE, &file))
        return 0;
    const uint32_t fileSize = KFileGetFileSize(file, nullptr);
    bool sane = false;
    {
        host::LockGuard guard(KFileLockRef());
        sane = LoadSizeIsSane(file, fileSize, extra);
    }
    if (!sane) {
        KFileCloseFile(file);
        return Fail(KFILE_ERROR_BAD_BLOCK);
    }
    // The sum cannot wrap after the check above. On success the buffer belongs to the caller, who
    // gives it back with KFileUnloadFile.
    auto* data = static_cast<uint8_t*>(KMemAlloc(fileSize + extra, "KFile", __LINE__, 0));
    const bool ok = KFileReadFile(file, data, fileSize, nullptr, overlapped) != 0;
    // Saved before the file is closed and the buffer freed, as either may set another last error.
    const uint32_t error = KErrGetLastError();
    // An overlapped read may still be under way here. Its pending requests hold references to the
    // file, so closing it does not cut them off.
    KFileCloseFile(file);
    if (!ok) {
        KMemFree(data, "KFile", __LINE__, 0);
        return Fail(error);
    }
    // The extra bytes follow the data as zeros and are not part of the reported size. A text of 10
    // bytes loaded with one extra byte ends in a zero at index 10, and size is 10.
    if (extra)
        std::memset(data + fileSize, 0, extra);
    *buffer = data;
    if (size)
        *size = fileSize;
    return 1;
}

uint32_t KFileLoadFile(const char* name, void** buffer, uint32_t* size, uint32_t extra,
                       KFILEOVERLAPPED* overlapped) {
    uint32_t flags = 0;
    {
        host::LockGuard guard(KFileLockRef());
        flags = Layer().defaultSearchFlags & (KFILE_SEARCH_DISK | KFILE_SEARCH_BASE_FOLDER);
        // The same choice of flags as in KFileOpenFile, so a name is found in the same place
        // whether it is opened or loaded. Change both together.
        if (flags == 0 && Layer().archives.empty())
            flags = KFILE_SEARCH_DISK;
    }
    return KFileLoadFileEx(nullptr, name, buffer, size, extra, flags, overlapped);
}

// For buffers from KFileLoadFile and KFileLoadFileEx. A null buffer is an error here, whereas the
// two close functions accept a null handle.
uint32_t KFileUnloadFile(void* buffer) {
    if (!buffer)
        return Fail(KERR_INVALID_PARAMETER);
    KMemFree(buffer, "KFile", __LINE__, 0);
    return 1;
}
