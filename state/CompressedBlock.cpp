// Compressed blocks over the library's implode kit. The working buffers live
// only for one block operation and are released on every way out of it.
#include "state/CompressedBlock.h"
#include "kavel/core/Implode.h"
#include "kavel/core/KByteStream.h"
#include "kavel/core/KMem.h"

#include <array>
#include <cstring>

namespace {

// CRC tables for slicing by eight: table k holds the CRC of a byte followed by
// k zero bytes, so eight input bytes fold into the register in one step.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;
constexpr CrcTables MakeCrcTables() {
    CrcTables tables{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables[0][i] = c;
    }
    for (uint32_t k = 1; k < 8; ++k) {
        for (uint32_t i = 0; i < 256; ++i)
            tables[k][i] = tables[0][tables[k - 1][i] & 0xFF] ^ (tables[k - 1][i] >> 8);
    }
    return tables;
}
constexpr CrcTables kCrcTables = MakeCrcTables();

bool WriteItem(const void* data, uint32_t size, FILE* file) {
    return size == 0 || std::fwrite(data, size, 1, file) == 1;
}

bool ReadItem(void* data, uint32_t size, FILE* file) {
    return size == 0 || std::fread(data, size, 1, file) == 1;
}

bool WriteU32(uint32_t value, FILE* file) {
    uint8_t bytes[4];
    KStoreLE32(bytes, value);
    return WriteItem(bytes, 4, file);
}

bool ReadU32(uint32_t& value, FILE* file) {
    uint8_t bytes[4];
    if (!ReadItem(bytes, 4, file))
        return false;
    value = KLoadLE32(bytes);
    return true;
}

// The kit's work area and the chunk output buffer of one block operation. The
// output buffer has one byte beyond a chunk, so an exploded chunk that runs
// past 8192 bytes shows as a write position above 8192.
class BlockBuffers {
  public:
    explicit BlockBuffers(uint32_t workSize)
        : work_(KMEM_ALLOC(workSize, 0)), output_(static_cast<uint8_t*>(KMEM_ALLOC(kOutputSize, 0))) {}
    ~BlockBuffers() {
        KMEM_FREE(work_);
        KMEM_FREE(output_);
    }
    BlockBuffers(const BlockBuffers&) = delete;
    BlockBuffers& operator=(const BlockBuffers&) = delete;

    static constexpr uint32_t kOutputSize = kBlockChunkSize + 1;
    void* Work() const { return work_; }
    uint8_t* Output() const { return output_; }

  private:
    void* work_;
    uint8_t* output_;
};

// Implodes one chunk into the output buffer; returns the imploded length, or
// the raw length when implode failed or did not shrink the chunk.
uint32_t ImplodeChunk(const uint8_t* chunk, uint32_t rawLength, const BlockBuffers& buffers) {
    ImplodeMemoryStream stream = {chunk, rawLength, 0, buffers.Output(), rawLength, 0};
    const uint32_t result =
        Implode(ImplodeMemoryRead, ImplodeMemoryWrite, buffers.Work(), &stream, IMPLODE_BINARY, 1024);
    if (result != IMPLODE_OK || stream.outputPosition >= rawLength)
        return rawLength;
    return stream.outputPosition;
}

uint32_t ExpectedRawLength(uint32_t length, uint32_t chunk) {
    const uint32_t left = length - chunk * kBlockChunkSize; // without sign, as stored
    return left < kBlockChunkSize ? left : kBlockChunkSize;
}

} // namespace

uint32_t Crc32Buffer(const void* buffer, uint32_t length) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    uint32_t crc = 0xFFFFFFFFu;
    uint32_t i = 0;
    for (; i + 8 <= length; i += 8) {
        const uint32_t low = crc ^ KLoadLE32(bytes + i);
        const uint32_t high = KLoadLE32(bytes + i + 4);
        crc = kCrcTables[7][low & 0xFF] ^ kCrcTables[6][(low >> 8) & 0xFF] ^
              kCrcTables[5][(low >> 16) & 0xFF] ^ kCrcTables[4][low >> 24] ^ kCrcTables[3][high & 0xFF] ^
              kCrcTables[2][(high >> 8) & 0xFF] ^ kCrcTables[1][(high >> 16) & 0xFF] ^
              kCrcTables[0][high >> 24];
    }
    for (; i < length; ++i)
        crc = kCrcTables[0][(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

uint32_t WriteCompressedBlock(const void* buffer, uint32_t length, FILE* file) {
    if (length == 0 || !buffer || !file)
        return 0;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    const uint32_t chunkCount = (length + kBlockChunkSize - 1) / kBlockChunkSize;
    if (!WriteU32(Crc32Buffer(buffer, length), file) || !WriteU32(chunkCount, file))
        return 0;
    BlockBuffers buffers(kImplodeWorkSize);
    uint32_t stored = 0;
    for (uint32_t i = 0; i < chunkCount; ++i) {
        const uint8_t* chunk = bytes + size_t(i) * kBlockChunkSize;
        const uint32_t rawLength = ExpectedRawLength(length, i);
        const uint32_t chunkLength = ImplodeChunk(chunk, rawLength, buffers);
        const uint8_t* chunkBytes = chunkLength == rawLength ? chunk : buffers.Output();
        if (!WriteU32(chunkLength, file) || !WriteItem(chunkBytes, chunkLength, file))
            return 0;
        stored += chunkLength;
    }
    return stored;
}

uint32_t ReadCompressedBlock(void* buffer, uint32_t length, FILE* file) {
    if (length == 0 || !buffer || !file)
        return 0;
    uint32_t storedCrc = 0;
    uint32_t chunkCount = 0;
    if (!ReadU32(storedCrc, file) || !ReadU32(chunkCount, file))
        return 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    BlockBuffers buffers(kExplodeWorkSize);
    uint32_t filled = 0;
    // The count is signed in the file: 0 or less reads no chunk.
    for (int32_t i = 0; i < int32_t(chunkCount); ++i) {
        uint32_t storedLength = 0;
        if (!ReadU32(storedLength, file) || storedLength > length - filled)
            return 0;
        uint8_t* at = bytes + filled;
        if (!ReadItem(at, storedLength, file))
            return 0;
        uint32_t produced = storedLength;
        if (storedLength != ExpectedRawLength(length, uint32_t(i))) {
            ImplodeMemoryStream stream = {at, storedLength, 0, buffers.Output(), BlockBuffers::kOutputSize,
                                          0};
            if (Explode(ImplodeMemoryRead, ImplodeMemoryWrite, buffers.Work(), &stream) != IMPLODE_OK ||
                stream.outputPosition > kBlockChunkSize)
                return 0;
            produced = stream.outputPosition;
            if (produced == 0 || produced > length - filled)
                return 0;
            std::memcpy(at, buffers.Output(), produced);
        }
        filled += produced;
    }
    if (filled != length)
        return 0;
    return Crc32Buffer(buffer, length) == storedCrc ? 1 : 0;
}
