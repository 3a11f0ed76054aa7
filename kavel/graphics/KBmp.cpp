// Picture files: dispatch by format mark for reading and by extension for
// writing, and the checks every format shares.
#include "kavel/graphics/KBmp.h"
#include "host/HostError.h"
#include "host/HostFile.h"
#include "host/HostPath.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KStr.h"
#include "kavel/graphics/KBmpFormats.h"

#include <cstring>
#include <string_view>

namespace kbmp {

// Picks a picture decoder or writer and does the checks and file work around it. KBmpDecodeImage
// checks its arguments, hands a request to Decode, which runs the decoder for the format, and
// passes on the sizes the decoder left in the request. KBmpSaveImageEx chooses a writer by the
// name's extension, lets it build the whole file in memory and then writes that to disk in one
// call. Failures reported through Fail set the last error and return 0.
uint32_t Fail(uint32_t code) {
    KErrSetLastError(code);
    return 0;
}

void ClearOutputs(uint32_t* width, uint32_t* height, uint32_t* bitsPerPixel) {
    if (width)
        *width = 0;
    if (height)
        *height = 0;
    if (bitsPerPixel)
        *bitsPerPixel = 0;
}

} // namespace kbmp

namespace {

constexpr uint16_t kMarkPcx = 0x050A;
constexpr uint16_t kMarkBmp = 0x4D42;

enum class Extension { Pcx, Gif, Tga, Other };

using kbmp::ClearOutputs;
using kbmp::Fail;

// The extension of the name's last component: from its last '.', when that
// is not the component's first character.
Extension ExtensionOf(std::string_view name) {
    const size_t slash = name.find_last_of("\\/");
    const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const size_t dot = last.find_last_of('.');
    // A dot in a folder name does not count: "art.v2/pic" has no extension and, like ".pcx", gives
    // Other, which is saved as BMP.
    if (dot == std::string_view::npos || dot == 0)
        return Extension::Other;
    // The copy supplies the closing zero that the comparison's C string needs and a string_view
    // lacks.
    const std::string extension(last.substr(dot));
    const auto is = [&](const char* known) {
        return KStrCompareNoCaseN(extension.c_str(), known, 0x7FFFFFFF) == 0;
    };
    if (is(".pcx"))
        return Extension::Pcx;
    if (is(".gif"))
        return Extension::Gif;
    if (is(".tga"))
        return Extension::Tga;
    return Extension::Other;
}

} // namespace

namespace kbmp {

// Runs the decoder the format code (or, for 0, the data's mark) chooses.
uint32_t Decode(uint32_t format, DecodeRequest& request) {
    if (format == KBMP_FORMAT_AUTO) {
        if (request.size < 2)
            return 0;
        // Built byte by byte, low byte first, so neither alignment nor the machine's byte order
        // matters: 'B' (0x42) and 'M' (0x4D) give 0x4D42.
        const uint16_t mark = uint16_t(request.data[0] | request.data[1] << 8);
        // TGA data has no mark at its start, so whatever is neither PCX nor BMP goes to that
        // decoder.
        format = mark == kMarkPcx ? KBMP_FORMAT_PCX : (mark == kMarkBmp ? KBMP_FORMAT_BMP : KBMP_FORMAT_TGA);
    }
    switch (format) {
        case KBMP_FORMAT_PCX:
            return DecodePcx(request);
        case KBMP_FORMAT_BMP:
            return DecodeBmp(request);
        case KBMP_FORMAT_TGA:
            return DecodeTga(request);
        default:
            return 0;
    }
}

} // namespace kbmp

uint32_t KBmpDecodeImage(uint32_t format, const void* data, uint32_t dataSize, PALETTEENTRY* palette,
                         void* pixels, uint32_t bufferSize, uint32_t* width, uint32_t* height,
                         uint32_t* bitsPerPixel) {
    // Done before the checks, so a refused call leaves zeros and not stale sizes.
    ClearOutputs(width, height, bitsPerPixel);
    // Null pixels are allowed and ask for the sizes and palette alone, as DecodeBmp shows; a pixel
    // buffer of size 0 is an error.
    if (!data || dataSize == 0 || (pixels && bufferSize == 0))
        return Fail(KERR_INVALID_PARAMETER);
    if (format > KBMP_FORMAT_TGA)
        return 0;
    kbmp::DecodeRequest request{static_cast<const uint8_t*>(data), dataSize,   palette,
                                static_cast<uint8_t*>(pixels),     bufferSize, false};
    const uint32_t result = kbmp::Decode(format, request);
    // Sizes are passed on even when decoding failed. A BMP with a good header but too few row
    // bytes returns 0 and still reports its width and height.
    if (request.width || request.height) {
        if (width)
            *width = request.width;
        if (height)
            *height = request.height;
        if (bitsPerPixel)
            *bitsPerPixel = request.bitsPerPixel;
    }
    return result;
}

uint32_t KBmpSaveImageEx(const char* name, const PALETTEENTRY* palette, const void* pixels, uint32_t width,
                         uint32_t height, uint32_t bitsPerPixel, uint32_t pitch) {
    if (!pixels || !name || !*name || width == 0 || height == 0 || (!palette && bitsPerPixel == 8))
        return Fail(KERR_INVALID_PARAMETER);
    // The header fields hold 16-bit sizes.
    if (width > 0xFFFF || height > 0xFFFF)
        return Fail(KERR_INVALID_PARAMETER);
    const Extension extension = ExtensionOf(name);
    const bool depthOk = extension == Extension::Tga
                             ? (bitsPerPixel == 8 || bitsPerPixel == 24 || bitsPerPixel == 32)
                             : bitsPerPixel == 8;
    if (!depthOk)
        return 0;
    const auto* bytes = static_cast<const uint8_t*>(pixels);
    // The contents are complete before the file is opened, because opening truncates a file that
    // already has that name.
    std::vector<uint8_t> file;
    switch (extension) {
        case Extension::Pcx:
            kbmp::WritePcx(file, palette, bytes, width, height);
            break;
        case Extension::Gif:
            kbmp::WriteGif(file, palette, bytes, width, height);
            break;
        case Extension::Tga:
            // Pitch 0 means packed rows: width 100 at 24 bits gives 300. The other writers are
            // given no pitch, so their rows must be packed at width bytes.
            kbmp::WriteTga(file, palette, bytes, width, height, bitsPerPixel,
                           pitch ? pitch : width * (bitsPerPixel / 8));
            break;
        case Extension::Other:
            kbmp::WriteBmp(file, palette, bytes, width, height);
            break;
    }
    const std::string path = host::ResolveForWrite(name, true);
    const host::FileHandle out =
        host::FileOpen(path, host::kOpenWrite | host::kOpenCreate | host::kOpenTruncate);
    if (out == host::kNoFile)
        return Fail(host::GetOsError());
    // A short write counts as a failure too, and the file is closed in either case.
    const bool written = host::FileWrite(out, file.data(), file.size()) == int64_t(file.size());
    host::FileClose(out);
    return written ? 1 : Fail(host::GetOsError());
}

uint32_t KBmpSaveImage(const char* name, const PALETTEENTRY* palette, const void* pixels, uint32_t width,
                       uint32_t height, uint32_t bitsPerPixel) {
    return KBmpSaveImageEx(name, palette, pixels, width, height, bitsPerPixel, 0);
}
