// Loading picture files by name through the file layer: the open archives
// (highest priority first) or, as the default search flags say, the disk.
// The whole file is read and decoded as a file (short data gives error 38).
#include "kavel/core/KErr.h"
#include "kavel/core/KFile.h"
#include "kavel/core/KMem.h"
#include "kavel/graphics/KBmp.h"
#include "kavel/graphics/KBmpFormats.h"

#include <vector>

namespace {

using kbmp::ClearOutputs;
using kbmp::Fail;

// Reads the whole file; a short read keeps what arrived and sets error 38.
bool ReadWholeFile(const char* name, std::vector<uint8_t>& data) {
    HKFILE file = nullptr;
    if (!KFileOpenFile(name, &file))
        return false;
    const uint32_t size = KFileGetFileSize(file, nullptr);
    if (size == 0xFFFFFFFF) {
        KFileCloseFile(file);
        return false;
    }
    data.resize(size);
    uint32_t read = 0;
    if (size)
        KFileReadFile(file, data.data(), size, &read, nullptr);
    KFileCloseFile(file);
    data.resize(read);
    if (data.size() < size)
        KErrSetLastError(KERR_HANDLE_EOF);
    return true;
}

void StoreOutputs(const kbmp::DecodeRequest& request, uint32_t* width, uint32_t* height, uint32_t* bits) {
    if (width)
        *width = request.width;
    if (height)
        *height = request.height;
    if (bits)
        *bits = request.bitsPerPixel;
}

} // namespace

uint32_t KBmpLoadImage(const char* name, PALETTEENTRY* palette, void* pixels, uint32_t bufferSize,
                       uint32_t* width, uint32_t* height, uint32_t* bitsPerPixel) {
    ClearOutputs(width, height, bitsPerPixel);
    if (!name || !*name || (pixels && bufferSize == 0))
        return Fail(KERR_INVALID_PARAMETER);
    std::vector<uint8_t> data;
    if (!ReadWholeFile(name, data))
        return 0;
    if (data.size() < 2)
        return Fail(KERR_HANDLE_EOF);
    kbmp::DecodeRequest request{
        data.data(), uint32_t(data.size()), palette, static_cast<uint8_t*>(pixels), bufferSize, true};
    const uint32_t result = kbmp::Decode(KBMP_FORMAT_AUTO, request);
    StoreOutputs(request, width, height, bitsPerPixel);
    return result;
}

uint32_t KBmpAllocLoadImage(const char* name, PALETTEENTRY* palette, void** pixels, uint32_t* width,
                            uint32_t* height, uint32_t* bitsPerPixel, uint32_t requiredBits,
                            KBmpAllocCallback allocate) {
    ClearOutputs(width, height, bitsPerPixel);
    if (!pixels || !name || !*name)
        return Fail(KERR_INVALID_PARAMETER);
    *pixels = nullptr;
    std::vector<uint8_t> data;
    if (!ReadWholeFile(name, data))
        return 0;
    if (data.size() < 2)
        return Fail(KERR_HANDLE_EOF);
    kbmp::DecodeRequest header{data.data(), uint32_t(data.size()), nullptr, nullptr, 0, false};
    if (!kbmp::Decode(KBMP_FORMAT_AUTO, header))
        return 0;
    if (requiredBits && requiredBits != header.bitsPerPixel)
        return 0;
    // The size the header claims is bounded before anything is allocated.
    const uint64_t size = uint64_t(header.bitsPerPixel) * header.height * header.width / 8;
    if (size == 0 || size > kbmp::kMaxDecodedBytes)
        return Fail(KERR_INVALID_PARAMETER);
    void* buffer = allocate ? allocate(uint32_t(size)) : KMemAlloc(uint32_t(size), name, -4, 0);
    *pixels = buffer;
    if (!buffer)
        return 0;
    kbmp::DecodeRequest decode{
        data.data(), uint32_t(data.size()), palette, static_cast<uint8_t*>(buffer), uint32_t(size), false};
    // A picture whose header passed but whose data does not decode is a
    // failure, not a picture: our own buffer is freed; a caller's buffer is
    // left to the caller, who allocated it.
    if (!kbmp::Decode(KBMP_FORMAT_AUTO, decode)) {
        if (!allocate) {
            KMemFree(buffer, name, -4, 0);
            *pixels = nullptr;
        }
        return 0;
    }
    StoreOutputs(decode, width, height, bitsPerPixel);
    return 1;
}
