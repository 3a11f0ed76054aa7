// Video playback: the video records, their opening (arguments, the user's
// video mode, doubling and offsets), each frame's palette and picture, the
// doubling with smoothing through the blend table, pacing, looping, the end,
// and the movie's sound through ring buffers of the sound device.
#include "kavel/graphics/KVid.h"
#include "host/HostMovie.h"
#include "host/HostThread.h"
#include "host/HostVideo.h"
#include "kavel/core/KErr.h"
#include "kavel/core/KFile.h"
#include "kavel/core/KReg.h"
#include "kavel/graphics/KDraw.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// A stored mode counts only with this bit set. The bit also lies within kDoubleBits, so an
// accepted mode passes it on among the doubling bits.
constexpr uint32_t kUserModeValid = 0x100;
constexpr uint32_t kUserModeDefault = 0x203;
constexpr uint32_t kQualityBits = 0x7;
constexpr uint32_t kDoubleBits = 0x300;
// Entries 1 to 254 by default. Entries 0 and 255 stay out of the movie's reach, and BeginVideo
// sets them to black and white.
constexpr uint32_t kDefaultFirst = 1;
constexpr uint32_t kDefaultCount = 254;
// Centring looks at no more than this many columns: a 320 wide movie on an 800 wide area starts at
// (640 - 320) / 2 = 160, not at 240.
constexpr int32_t kCentringWidthLimit = 640;
// One byte for each ordered pair of palette indices, found at 256 * a + b.
constexpr uint32_t kTableSize = 65536;
constexpr uint32_t kSoundRingSeconds = 2;

struct Area {
    uint8_t* pixels = nullptr; // top-left of the area
    int32_t pitch = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// One movie track's ring in the sound device. `size` is set only when the buffer was created, and
// FeedSound takes `writeAt` modulo it.
struct SoundTrack {
    host::SoundBuffer* buffer = nullptr;
    uint32_t size = 0;
    // Byte offset in the ring where the next frame's sound goes.
    uint32_t writeAt = 0;
    bool started = false;
    // Volume and pan run from 0 to 65536. At 32768 the volume is unattenuated and the pan is in
    // the middle.
    uint32_t kitVolume = 32768;
    uint32_t kitPan = 32768;
};

// Where the movie's bytes come from. The readers test `file` first, then `handle`, and fall back
// to `bytes`, so an opener fills in just one of them. The file is closed with the video, while a
// handle stays the caller's to close.
struct FileSource {
    HKFILE file = nullptr;
    host::FileHandle handle = host::kNoFile;
    std::vector<uint8_t> bytes; // a movie from memory
    // Read position within `bytes`; a file or handle keeps its own.
    int64_t position = 0;
};

} // namespace

// One open video, and what an HKVIDEO points to. The movie reader holds the address of `source`,
// so a record must not move while its movie is open.
struct VIDEOREC {
    FileSource source;
    host::Movie* movie = nullptr;
    host::MovieInfo info;
    std::vector<uint8_t> table; // the blend table, made on first use
    uint32_t paletteFirst = kDefaultFirst;
    uint32_t paletteCount = kDefaultCount;
    int32_t verticalOffset = 0;
    // The caller's buffer, not owned; it must outlive the video when drawing goes to a buffer.
    uint8_t* destination = nullptr;
    RECT rect{};
    bool hasRect = false;
    int32_t destinationWidth = 0;
    int32_t destinationHeight = 0;
    // The flags in force, not those passed in: BeginVideo adjusts them to the user's mode and the
    // space there is, and late frames change them further.
    uint32_t flags = 0;
    bool horizontalDoubling = false;
    bool verticalDoubling = false;
    // Set only together with KVID_SMOOTH, KVID_FILL_ROWS and vertical doubling. DrawDoubledRect
    // relies on this, as it has no blend table without KVID_SMOOTH.
    bool verticalSmoothing = false;
    // The rows, even or odd, that the current frame writes when fields alternate.
    uint32_t parity = 0;
    std::array<host::Rect, 2> changed{}; // per field parity
    uint32_t startTick = 0;
    // Counts on through the loops of a movie, since the pacing multiplies it by the frame time
    // from `startTick`.
    uint64_t framesShown = 0;
    std::array<SoundTrack, host::kMovieMaxTracks> tracks{};
    std::string name;
};

namespace {

// State shared by all videos. The records are held by pointer, so growing the list leaves their
// addresses, and with them the handles, unchanged.
struct VideoModule {
    std::vector<std::unique_ptr<VIDEOREC>> videos; // in order of opening
    host::SoundDevice* device = nullptr;
    std::array<PALETTEENTRY, 256> palette{};
};

VideoModule& Module() {
    static VideoModule module;
    return module;
}

// Sets the last error and returns the 0 that the public functions use for failure.
uint32_t Fail(uint32_t error) {
    KErrSetLastError(error);
    return 0;
}

// Compares the handle with the open records as an address, without reading through it, so a null
// handle or one already released gives nullptr.
VIDEOREC* Find(HKVIDEO video) {
    for (const auto& v : Module().videos)
        if (v.get() == video)
            return v.get();
    return nullptr;
}

// The movie's bytes come through the file layer, a host handle or memory.
int32_t ReadSource(void* context, uint8_t* buffer, int32_t count) {
    auto* s = static_cast<FileSource*>(context);
    if (s->file) {
        uint32_t read = 0;
        KFileReadFile(s->file, buffer, uint32_t(count), &read, nullptr);
        return int32_t(read);
    }
    if (s->handle != host::kNoFile)
        return int32_t(host::FileRead(s->handle, buffer, size_t(count)));
    // Reading from memory stops at the end: with 10 bytes left a request for 64 copies 10 and
    // returns 10, and the next one returns 0.
    const int64_t left = std::max<int64_t>(0, int64_t(s->bytes.size()) - s->position);
    const int32_t n = int32_t(std::min<int64_t>(count, left));
    std::memcpy(buffer, s->bytes.data() + s->position, size_t(n));
    s->position += n;
    return n;
}

// Returns the new position or -1. Positions above 0x7FFFFFFF are refused because the file layer is
// given the offset as a signed 32-bit number.
int64_t SeekSource(void* context, int64_t position) {
    auto* s = static_cast<FileSource*>(context);
    if (position < 0 || position > 0x7FFFFFFF)
        return -1;
    if (s->file) {
        const uint32_t at = KFileSetFilePointer(s->file, int32_t(position), nullptr, KFILE_BEGIN);
        // The file layer reports failure as 0xFFFFFFFF, which would otherwise pass for a large
        // valid position.
        return at == 0xFFFFFFFF ? -1 : int64_t(at);
    }
    if (s->handle != host::kNoFile)
        return host::FileSeek(s->handle, position, host::SeekFrom::Begin);
    // The position just past the last byte is allowed; a read from there returns 0 bytes.
    if (position > int64_t(s->bytes.size()))
        return -1;
    return s->position = position;
}

int64_t SourceSize(const FileSource& s) {
    if (s.file)
        return KFileGetFileSize(s.file, nullptr);
    if (s.handle != host::kNoFile)
        return host::FileSize(s.handle);
    return int64_t(s.bytes.size());
}

// The user's stored mode, or the default when none is stored or the stored one lacks the valid
// bit.
uint32_t UserVideoMode() {
    uint32_t mode = 0;
    if (!KRegLoadValue("Video Player", "Mode", 0, &mode) || !(mode & kUserModeValid))
        return kUserModeDefault;
    return mode;
}

// Closes the movie before the file it reads from, then releases the sound buffers and erases the
// record. The record must be in the module's list, and `v` dangles afterwards, so callers return
// or move on at once.
void ReleaseVideo(VIDEOREC* v) {
    host::MovieClose(v->movie);
    if (v->source.file)
        KFileCloseFile(v->source.file);
    for (SoundTrack& t : v->tracks)
        if (t.buffer)
            host::SoundReleaseBuffer(t.buffer);
    auto& videos = Module().videos;
    videos.erase(std::find_if(videos.begin(), videos.end(), [v](const auto& p) { return p.get() == v; }));
}

// The first palette entry of a used half, or whether entries differ from it.
bool HalfUsed(const std::array<PALETTEENTRY, 256>& p, uint32_t reference, uint32_t first, uint32_t last) {
    // Three bytes are compared: red, green and blue, not the flags. A half filled with one colour
    // throughout therefore counts as unused.
    for (uint32_t i = first; i <= last; ++i)
        if (std::memcmp(&p[i], &p[reference], 3) != 0)
            return true;
    return false;
}

// Brightens the middle tones to make up for the rows left unfilled: 0 stays 0, 64 becomes 84, 128
// becomes 147. For 255 the formula gives about 255.2, hence the cap.
uint8_t Gamma(uint8_t c) {
    const double v = 256.0 * std::pow(c / 256.0, 0.8);
    return v > 255.0 ? 255 : uint8_t(v);
}

// The table starts as zeros and is not resized later, so a pointer to it holds until the video is
// released.
std::vector<uint8_t>& TableOf(VIDEOREC& v) {
    if (v.table.empty())
        v.table.assign(kTableSize, 0);
    return v.table;
}

// With half palettes each half is blended only within itself. Pairs across the halves are not
// written, and an unused half keeps what the table held before.
void BuildTables(VIDEOREC& v, const PALETTEENTRY* palette, bool lowerUsed, bool upperUsed) {
    uint8_t* table = TableOf(v).data();
    if (!(v.flags & KVID_HALF_PALETTES)) {
        KVidBuildBlendTable(palette, 0, 255, table);
        return;
    }
    if (lowerUsed)
        KVidBuildBlendTable(palette, 0, 127, table);
    if (upperUsed)
        KVidBuildBlendTable(palette, 128, 255, table);
}

// A new palette from the movie: the used halves within the video's range
// reach the display (gamma when doubled without filled rows), and the blend
// table follows it for smoothing.
void ApplyPalette(VIDEOREC& v) {
    auto& p = Module().palette;
    const host::PaletteColor* colours = host::MoviePalette(v.movie);
    for (size_t i = 0; i < 256; ++i)
        p[i] = {colours[i].red, colours[i].green, colours[i].blue, 0};
    // Tested before the gamma and before entries 0 and 255 are overwritten. Entries 0, 127, 128
    // and 255 have no say in whether a half is used.
    const bool lowerUsed = HalfUsed(p, 1, 2, 126);
    const bool upperUsed = HalfUsed(p, 129, 130, 254);
    // `end` is one past the last entry. With the default range and only the lower half used,
    // `first` is 1 and `end` drops from 255 to 128, so entries 1 to 127 are sent. With neither
    // half used both become 128 and nothing is sent.
    uint32_t first = v.paletteFirst, end = v.paletteFirst + v.paletteCount;
    if (!lowerUsed && first <= 128)
        first = 128;
    if (!upperUsed && end >= 128)
        end = 128;
    // The old picture would otherwise show in the new colours. The caller redraws the whole
    // picture after a palette change, so the cleared display is filled again.
    if ((v.flags & KVID_CLEAR_DISPLAY) && !(v.flags & KVID_HALF_PALETTES))
        KDrawClearSurface(0);
    if ((v.flags & KVID_DOUBLE) && !(v.flags & KVID_FILL_ROWS))
        for (PALETTEENTRY& e : p) {
            e.peRed = Gamma(e.peRed);
            e.peGreen = Gamma(e.peGreen);
            e.peBlue = Gamma(e.peBlue);
        }
    if (v.flags & KVID_SMOOTH) {
        // The ends are fixed to black and white, as BeginVideo sets them on the display. The table
        // is built after this and after the gamma, so that it matches the colours shown.
        p[0] = {0, 0, 0, 0};
        p[255] = {255, 255, 255, 0};
        BuildTables(v, p.data(), lowerUsed, upperUsed);
    }
    if (first < end) {
        KDrawUpdatePalette(first, end - first, p.data() + first, 0);
        KDrawWaitForVerticalBlank();
    }
}

// The area the picture goes to: the locked display (over the rectangle when
// given) or the caller's buffer at the rectangle. False when the display
// cannot be locked.
bool OpenArea(VIDEOREC& v, Area& area) {
    if (v.flags & KVID_TO_BUFFER) {
        // Without a rectangle the whole buffer is used. Right and bottom are clamped against the
        // already clamped left and top, so width and height can reach 0 but not go below it.
        RECT r = v.hasRect ? v.rect : RECT{0, 0, v.destinationWidth, v.destinationHeight};
        r.left = std::clamp(r.left, 0, v.destinationWidth);
        r.top = std::clamp(r.top, 0, v.destinationHeight);
        r.right = std::clamp(r.right, r.left, v.destinationWidth);
        r.bottom = std::clamp(r.bottom, r.top, v.destinationHeight);
        area.pitch = v.destinationWidth;
        area.pixels = v.destination + ptrdiff_t(r.top) * area.pitch + r.left;
        area.width = r.right - r.left;
        area.height = r.bottom - r.top;
        return true;
    }
    int32_t screenWidth = 0, screenHeight = 0;
    KDrawGetScreenSize(&screenWidth, &screenHeight, nullptr);
    uint8_t* pixels = nullptr;
    int32_t pitch = 0;
    if (!KDrawLockSurface(0, v.hasRect ? &v.rect : nullptr, &pixels, &pitch, 0))
        return false;
    area.pixels = pixels;
    area.pitch = pitch;
    area.width = v.hasRect ? v.rect.right - v.rect.left : screenWidth;
    area.height = v.hasRect ? v.rect.bottom - v.rect.top : screenHeight;
    return true;
}

// Undoes the lock taken by OpenArea; a caller's buffer needs nothing. BeginVideo sets
// KVID_TO_DISPLAY exactly when KVID_TO_BUFFER is absent, so the two functions agree on which case
// it is.
void CloseArea(const VIDEOREC& v, const Area& area) {
    if (v.flags & KVID_TO_DISPLAY)
        KDrawUnlockSurface(0, area.pixels, 0, nullptr);
}

// The picture's place in the area: the vertical offset and, without a
// rectangle and undoubled, centred horizontally; never left of or above it.
void PictureOrigin(const VIDEOREC& v, const Area& area, int32_t& x, int32_t& y) {
    y = v.verticalOffset;
    x = 0;
    if (!v.hasRect && (v.flags & KVID_CENTRED))
        x = std::max(0, (std::min(area.width, kCentringWidthLimit) - v.info.width) / 2);
}

// Copies the changed part of the movie's picture (all of it after a palette
// change) into the area, clipped to it.
void DrawPlain(VIDEOREC& v, const Area& area, bool whole) {
    int32_t ox = 0, oy = 0;
    PictureOrigin(v, area, ox, oy);
    int32_t pitch = 0;
    const uint8_t* picture = host::MoviePixels(v.movie, &pitch);
    const host::Rect r =
        whole ? host::Rect{0, 0, v.info.width, v.info.height} : host::MovieChangedRect(v.movie);
    // The clipping is done in picture coordinates. With a vertical offset of 50 in an area 200
    // rows high, picture rows from 150 on are left out.
    const int32_t left = std::max(r.left, -ox), right = std::min(r.right, area.width - ox);
    const int32_t top = std::max(r.top, -oy), bottom = std::min(r.bottom, area.height - oy);
    // A negative width would turn into a huge size_t in the copy. An empty height needs no test,
    // as the loop then does not run.
    if (left >= right)
        return;
    for (int32_t y = top; y < bottom; ++y)
        std::memcpy(area.pixels + ptrdiff_t(y + oy) * area.pitch + left + ox,
                    picture + ptrdiff_t(y) * pitch + left, size_t(right - left));
}

// One source row doubled into `out` (2 x width bytes): each pixel twice, or
// with smoothing the blend of the previous and the current pixel, then the
// current one (the first pixel of a row twice).
void DoubleRow(const uint8_t* row, int32_t left, int32_t right, bool smooth, const uint8_t* table,
               uint8_t* out, bool horizontal = true) {
    // Without horizontal doubling only right - left bytes are written.
    if (!horizontal) {
        std::memcpy(out, row + left, size_t(right - left));
        return;
    }
    for (int32_t x = left; x < right; ++x) {
        const uint8_t current = row[x];
        // The pixel before `left` is read too, so `row` must be the full row and not just the
        // changed part. Pixels 10 and 20 at the start of a row give 10, 10, blend(10, 20), 20.
        const uint8_t previous = x > 0 ? row[x - 1] : current;
        out[2 * (x - left)] = smooth ? table[256 * previous + current] : current;
        out[2 * (x - left) + 1] = current;
    }
}

// The table is symmetric, so it does not matter which row comes first.
void BlendRows(const uint8_t* a, const uint8_t* b, int32_t width, const uint8_t* table, uint8_t* out) {
    for (int32_t x = 0; x < width; ++x)
        out[x] = table[256 * a[x] + b[x]];
}

// Writes one doubled row to destination row `row` of the area when it is
// inside and (with alternate fields) of the current parity.
void PutRow(const VIDEOREC& v, const Area& area, int32_t row, int32_t x, const uint8_t* bytes, int32_t count,
            bool alternate) {
    if (row < 0 || row >= area.height || (alternate && uint32_t(row & 1) != v.parity))
        return;
    // Clips the bytes to the area's width: 640 bytes at x = 10 in an area 640 wide lose their last
    // 10.
    const int32_t first = std::max(0, -x), last = std::min(count, area.width - x);
    if (first < last)
        std::memcpy(area.pixels + ptrdiff_t(row) * area.pitch + x + first, bytes + first,
                    size_t(last - first));
}

// Draws the rectangle `r` of the picture, given in source pixels, row by row. Each row is built in
// `doubled` and handed to PutRow, which does the clipping and leaves out the other field's rows.
void DrawDoubledRect(VIDEOREC& v, const Area& area, const host::Rect& r, bool alternate) {
    int32_t pitch = 0;
    const uint8_t* picture = host::MoviePixels(v.movie, &pitch);
    const bool smooth = (v.flags & KVID_SMOOTH) != 0;
    const uint8_t* table = smooth ? TableOf(v).data() : nullptr;
    const int32_t across = v.horizontalDoubling ? 2 : 1;
    const int32_t w = (r.right - r.left) * across;
    // `blended` holds a full picture row, because DoubleRow indexes it by picture column and also
    // looks one pixel left of the rectangle.
    std::vector<uint8_t> doubled(static_cast<size_t>(w)), blended(static_cast<size_t>(v.info.width));
    const int32_t oy = v.verticalOffset, ox = across * r.left;
    auto rowOf = [&](int32_t y) { return picture + ptrdiff_t(y) * pitch; };
    auto putBlendedBelow = [&](int32_t y, int32_t destinationRow) {
        // The last row has none below it and is blended with itself.
        const int32_t next = std::min(y + 1, v.info.height - 1);
        BlendRows(rowOf(y), rowOf(next), v.info.width, table, blended.data());
        DoubleRow(blended.data(), r.left, r.right, smooth && across == 2, table, doubled.data(), across == 2);
        PutRow(v, area, destinationRow, ox, doubled.data(), w, alternate);
    };
    // The filled row above the rectangle mixes in its first row, so it changes too. With r.top =
    // 10, destination row 19 is made again from source rows 9 and 10.
    if (v.verticalDoubling && v.verticalSmoothing && r.top > 0)
        putBlendedBelow(r.top - 1, oy + 2 * r.top - 1);
    for (int32_t y = r.top; y < r.bottom; ++y) {
        DoubleRow(rowOf(y), r.left, r.right, smooth && across == 2, table, doubled.data(), across == 2);
        if (!v.verticalDoubling) {
            PutRow(v, area, oy + y, ox, doubled.data(), w, alternate);
            continue;
        }
        PutRow(v, area, oy + 2 * y, ox, doubled.data(), w, alternate);
        // Without filled rows every second destination row is left as it was.
        if (!(v.flags & KVID_FILL_ROWS))
            continue;
        if (v.verticalSmoothing)
            putBlendedBelow(y, oy + 2 * y + 1);
        else
            PutRow(v, area, oy + 2 * y + 1, ox, doubled.data(), w, alternate);
    }
}

// An empty rectangle adds nothing. Were it merged like the others, one at 0, 0 would stretch the
// result to the top-left corner.
host::Rect Union(const host::Rect& a, const host::Rect& b) {
    if (a.left >= a.right || a.top >= a.bottom)
        return b;
    if (b.left >= b.right || b.top >= b.bottom)
        return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

void DrawDoubled(VIDEOREC& v, bool whole) {
    // With doubled but unfilled rows all written rows have the same parity, and alternating would
    // make every second frame write nothing. In that case the fields do not alternate.
    const bool alternate =
        (v.flags & KVID_ALTERNATE_FIELDS) && (!v.verticalDoubling || (v.flags & KVID_FILL_ROWS));
    if (alternate)
        v.parity ^= 1;
    // Recorded before the area is opened, so the change is still known to the next frame if the
    // display cannot be locked.
    v.changed[v.parity] =
        whole ? host::Rect{0, 0, v.info.width, v.info.height} : host::MovieChangedRect(v.movie);
    // The previous frame skipped the rows of this parity, so its changes are drawn along with
    // those of this frame.
    const host::Rect r = alternate ? Union(v.changed[0], v.changed[1]) : v.changed[v.parity];
    Area area;
    if (!OpenArea(v, area))
        return;
    if (r.right - r.left > 1 && r.bottom - r.top > 1)
        DrawDoubledRect(v, area, r, alternate);
    CloseArea(v, area);
}

// The movie's sound of this frame into each track's ring.
void FeedSound(VIDEOREC& v) {
    std::vector<int16_t> samples;
    for (uint32_t t = 0; t < host::kMovieMaxTracks; ++t) {
        SoundTrack& track = v.tracks[t];
        samples.clear();
        // Movie tracks count from 1, the array from 0. The samples are taken for tracks without a
        // buffer as well, and dropped.
        host::MovieTakeSound(v.movie, t + 1, samples);
        if (!track.buffer || samples.empty())
            continue;
        // Samples are 16 bits, hence two bytes each. A frame's sound is cut to the size of the
        // ring, so one write cannot overrun itself.
        const uint32_t bytes = std::min<uint32_t>(uint32_t(samples.size() * 2), track.size);
        void *part1 = nullptr, *part2 = nullptr;
        uint32_t bytes1 = 0, bytes2 = 0;
        // A write that passes the end of the ring comes back as two parts. In a ring of 176400
        // bytes, 1000 bytes written at 176000 move `writeAt` on to 600. If the lock fails, this
        // frame's sound is dropped and `writeAt` stays.
        if (host::SoundLock(track.buffer, track.writeAt, bytes, &part1, &bytes1, &part2, &bytes2) !=
            host::kSoundOk)
            continue;
        const auto* from = reinterpret_cast<const uint8_t*>(samples.data());
        std::memcpy(part1, from, bytes1);
        if (part2)
            std::memcpy(part2, from + bytes1, bytes2);
        host::SoundUnlock(track.buffer, part1, bytes1, part2, bytes2);
        track.writeAt = (track.writeAt + bytes) % track.size;
        // Playback starts only after the first samples are in the ring.
        if (!track.started) {
            host::SoundPlay(track.buffer, true);
            track.started = true;
        }
    }
}

// Gives each track with a plausible rate a ring of its own. A track whose buffer cannot be made
// stays silent and does not stop the video.
void OpenSound(VIDEOREC& v) {
    host::SoundDevice* device = Module().device;
    if (!device || (v.flags & KVID_NO_SOUND))
        return;
    for (uint32_t t = 0; t < host::kMovieMaxTracks; ++t) {
        const uint32_t rate = v.info.trackRate[t];
        if (rate < 100 || rate > 200000)
            continue;
        const uint16_t channels = uint16_t(v.info.trackChannels[t]);
        host::SoundBufferDesc desc{};
        desc.flags = host::kSoundCtrlVolume | host::kSoundCtrlPan;
        desc.format = {1, channels, rate, rate * channels * 2u, uint16_t(channels * 2), 16};
        // At 22050 Hz in stereo this is 22050 * 2 * 2 = 88200 bytes a second, so 176400 for the
        // ring.
        desc.bytes = rate * channels * 2u * kSoundRingSeconds;
        SoundTrack& track = v.tracks[t];
        if (host::SoundCreateBuffer(device, desc, &track.buffer) == host::kSoundOk)
            track.size = desc.bytes;
    }
}

// Converts to hundredths of a decibel: 16384, half of full, gives -602. Zero is handled first
// because its logarithm is infinite, and from 32768 upwards nothing is attenuated.
int32_t AttenuationOfKitVolume(uint32_t kit) {
    if (kit == 0)
        return host::kSoundVolumeMin;
    if (kit >= 32768)
        return 0;
    return std::max(host::kSoundVolumeMin, int32_t(2000.0 * std::log10(kit / 32768.0)));
}

// The frame after the last one of a looping movie is the first again.
bool NextFrameDue(const VIDEOREC& v) {
    // Due times are counted from the start, not from the previous frame, so delays and rounding do
    // not add up. At 66667 microseconds a frame, 15 frames shown make the next one due at 1000 ms.
    const uint64_t due = v.framesShown * v.info.frameMicroseconds / 1000;
    // The signed difference keeps the comparison right when the tick counter wraps.
    return int32_t(host::GetTickCount() - v.startTick - uint32_t(due)) >= 0;
}

// Late means a whole frame time behind. At 66667 microseconds and 3 frames shown, the frame is due
// at 200 ms and late once 266 ms have passed.
bool FrameLate(const VIDEOREC& v) {
    const uint64_t due = (v.framesShown + 1) * v.info.frameMicroseconds / 1000;
    return int32_t(host::GetTickCount() - v.startTick - uint32_t(due)) > 0;
}

// Common part of the three ways to open a video. It settles the flags step by step, each step
// relying on the earlier ones, and stores them in the record once they are final. On failure `out`
// is left as the caller set it.
uint32_t BeginVideo(std::unique_ptr<VIDEOREC> record, uint8_t* buffer, const RECT* rect, const KVIDSIZE* size,
                    const KVIDPALETTERANGE* range, uint32_t flags, HKVIDEO* out) {
    VideoModule& m = Module();
    VIDEOREC* const v = record.get();
    // The record joins the list before anything can fail, since ReleaseVideo expects to find it
    // there. `v` stays valid because the list owns it by pointer.
    m.videos.push_back(std::move(record));
    int32_t displayWidth = 0, displayHeight = 0;
    KDrawGetScreenSize(&displayWidth, &displayHeight, nullptr);
    if (flags & (KVID_USER_QUALITY | KVID_USER_DOUBLE)) {
        const uint32_t mode = UserVideoMode();
        if (flags & KVID_USER_DOUBLE)
            flags = (flags & ~kDoubleBits) | (mode & kDoubleBits);
        if (flags & KVID_USER_QUALITY)
            flags = (flags & ~kQualityBits) | (mode & kQualityBits);
    }
    // Both flags are worked out here, so whatever the caller passed for them is ignored.
    flags &= ~(KVID_TO_DISPLAY | KVID_CENTRED);
    if (flags & KVID_TO_BUFFER) {
        flags &= ~KVID_CENTRE_VERTICALLY;
        v->destination = buffer;
        v->destinationWidth = size->width;
        v->destinationHeight = size->height;
        // From here on the buffer's size takes the place of the screen's in the fitting and
        // centring below.
        displayWidth = size->width;
        displayHeight = size->height;
    } else {
        flags |= KVID_TO_DISPLAY;
    }
    if (rect) {
        v->rect = *rect;
        v->hasRect = true;
    }
    if (range) {
        // The range is cut to the 256 entries: first 200 with count 100 becomes count 56, and a
        // first of 256 or more gives an empty range.
        v->paletteFirst = std::min<uint32_t>(range->first, 256);
        v->paletteCount = std::min<uint32_t>(range->count, 256 - v->paletteFirst);
    }
    const host::MovieReader reader{&v->source, ReadSource, SeekSource, SourceSize(v->source)};
    v->movie = host::MovieOpen(reader, !(flags & KVID_NO_SOUND), &v->info);
    if (!v->movie) {
        ReleaseVideo(v);
        return 0;
    }
    // Header bits 1-2 ask for the picture at twice its stored height, which
    // the decoder leaves to the player.
    const bool tallMovie = (v->info.headerFlags & 6) != 0;
    // Doubling depends on the width. On a display of 640 by 400 a movie of 320 by 240 is doubled
    // across but not down, unless it is a tall one, which is doubled down in any case and clipped
    // while drawing.
    if ((flags & KVID_DOUBLE) && displayWidth >= 2 * v->info.width) {
        v->horizontalDoubling = true;
        v->verticalDoubling = tallMovie || displayHeight >= 2 * v->info.height;
    } else {
        flags &= ~KVID_DOUBLE;
        v->verticalDoubling = tallMovie;
    }
    v->verticalSmoothing = (flags & KVID_FILL_ROWS) && (flags & KVID_SMOOTH) && v->verticalDoubling;
    // The offset uses the height as shown: 200 rows doubled to 400 on a display of 480 start at
    // row 40.
    const int32_t pictureHeight = v->info.height * (v->verticalDoubling ? 2 : 1);
    if (flags & KVID_CENTRE_VERTICALLY)
        v->verticalOffset = std::max(0, (displayHeight - pictureHeight) / 2);
    // Nothing is doubled here, so the movie is drawn by DrawPlain, which has no use for the
    // quality bits and takes its horizontal centring from KVID_CENTRED.
    if (!(flags & KVID_DOUBLE) && !tallMovie)
        flags = (flags & ~kQualityBits) | KVID_CENTRED;
    v->flags = flags;
    // With KVID_KEEP_PALETTE the movie's palettes are never applied, so the blend table is made
    // here, once, from the system palette. Both halves are passed as used so that neither is left
    // as zeros.
    if ((flags & KVID_KEEP_PALETTE) && (flags & KVID_SMOOTH) && KDrawGetFrameWindow(nullptr)) {
        host::PaletteColor system[256];
        host::VideoGetSystemPalette(system);
        std::array<PALETTEENTRY, 256> entries{};
        for (size_t i = 0; i < 256; ++i)
            entries[i] = {system[i].red, system[i].green, system[i].blue, 0};
        BuildTables(*v, entries.data(), true, true);
    }
    if (flags & KVID_CLEAR_DISPLAY)
        KDrawClearSurface(0);
    // A caller who gives a range keeps charge of the entries outside it, and these two are then
    // left alone.
    if (!range && !(flags & KVID_KEEP_PALETTE)) {
        const PALETTEENTRY black{0, 0, 0, 0}, white{255, 255, 255, 0};
        KDrawUpdatePalette(0, 1, &black, 1);
        KDrawUpdatePalette(255, 1, &white, 1);
    }
    OpenSound(*v);
    // Taken last, so that the time spent opening does not make the first frames late. The first
    // frame is due at once.
    v->startTick = host::GetTickCount();
    *out = v;
    return 1;
}

// Checks shared by the three openers. A buffer needs a valid size even when the flags do not ask
// for drawing into it.
bool ArgumentsOk(const void* source, uint8_t* buffer, const KVIDSIZE* size, const KVIDPALETTERANGE* range,
                 uint32_t flags, HKVIDEO* out) {
    if (!source || !out)
        return false;
    if (range && range->size != sizeof(KVIDPALETTERANGE))
        return false;
    if ((flags & KVID_TO_BUFFER) && !buffer)
        return false;
    if (buffer && (!size || size->width <= 0 || size->height <= 0))
        return false;
    return true;
}

} // namespace

// Fills the table for all pairs within first to last with the entry nearest to the average of the
// two colours. Only entries of that range are candidates, so the blends of one half palette stay
// in that half. The colours are sorted into a grid of cells 16 levels wide, which spares comparing
// each pair with every entry.
void KVidBuildBlendTable(const PALETTEENTRY* palette, uint32_t first, uint32_t last, uint8_t* table) {
    // 16 cells for each channel plus an empty one at both ends, so that looking at a neighbour
    // never leaves the grid.
    constexpr int kCells = 18;
    // A squared distance, reached for example when all three channels are 16 off.
    constexpr int kCloseEnough = 768;
    // Each cell's entries, highest index first.
    std::vector<std::vector<uint8_t>> grid(kCells * kCells * kCells);
    auto cellOf = [](int r, int g, int b) { return (r * kCells + g) * kCells + b; };
    for (uint32_t i = first; i <= last; ++i) {
        // 257 * i is 256 * i + i: a colour blended with itself stays as it is.
        table[257 * i] = uint8_t(i);
        // In a run of equal neighbouring entries only the first is kept as a candidate. Equal
        // entries further apart are all kept.
        if (i > first && std::memcmp(&palette[i], &palette[i - 1], 3) == 0)
            continue;
        const PALETTEENTRY& e = palette[i];
        grid[size_t(cellOf(e.peRed / 16 + 1, e.peGreen / 16 + 1, e.peBlue / 16 + 1))].insert(
            grid[size_t(cellOf(e.peRed / 16 + 1, e.peGreen / 16 + 1, e.peBlue / 16 + 1))].begin(),
            uint8_t(i));
    }
    static constexpr int8_t kNeighbours[26][3] = {
        {-1, 0, 0},  {0, -1, 0}, {0, 0, -1}, {1, 0, 0},    {0, 1, 0},   {0, 0, 1},   {-1, 1, 0},
        {-1, 0, 1},  {1, -1, 0}, {0, -1, 1}, {1, 0, -1},   {0, 1, -1},  {-1, -1, 0}, {-1, 0, -1},
        {0, -1, -1}, {1, 1, 0},  {1, 0, 1},  {0, 1, 1},    {-1, -1, 1}, {-1, 1, -1}, {1, -1, -1},
        {1, 1, -1},  {1, -1, 1}, {-1, 1, 1}, {-1, -1, -1}, {1, 1, 1}};
    for (uint32_t i = first; i <= last; ++i) {
        // Each pair is worked out once and stored both ways round, 32640 pairs for a full palette.
        for (uint32_t j = first; j < i; ++j) {
            const PALETTEENTRY &a = palette[i], &b = palette[j];
            const int r = (a.peRed + b.peRed) / 2, g = (a.peGreen + b.peGreen) / 2,
                      bl = (a.peBlue + b.peBlue) / 2;
            // The cell of the average: red values 100 and 131 average 115, and 231 / 32 + 1 = 8 is
            // the same cell as 115 / 16 + 1.
            const int cr = (a.peRed + b.peRed) / 32 + 1, cg = (a.peGreen + b.peGreen) / 32 + 1,
                      cb = (a.peBlue + b.peBlue) / 32 + 1;
            int best = -1, bestDistance = 0x7FFFFFFF;
            // Entries tried highest index first; a later one wins only when
            // strictly closer.
            auto search = [&](int x, int y, int z) {
                for (uint8_t k : grid[size_t(cellOf(x, y, z))]) {
                    const PALETTEENTRY& e = palette[k];
                    const int d = (e.peRed - r) * (e.peRed - r) + (e.peGreen - g) * (e.peGreen - g) +
                                  (e.peBlue - bl) * (e.peBlue - bl);
                    if (d < bestDistance) {
                        bestDistance = d;
                        best = k;
                    }
                }
            };
            // If the average's own cell holds any entry, the best of them is taken and the
            // neighbours are not looked at, even if one of them holds a closer colour.
            search(cr, cg, cb);
            // An empty cell: its neighbours in turn, until the best so far is
            // close enough.
            if (best < 0)
                for (const auto& n : kNeighbours) {
                    search(cr + n[0], cg + n[1], cb + n[2]);
                    if (best >= 0 && bestDistance <= kCloseEnough)
                        break;
                }
            // With no entry in any of the 27 cells the higher index of the pair is used. With only
            // black at 0 and white at 255, their blend is 255.
            const uint8_t result = best >= 0 ? uint8_t(best) : uint8_t(i);
            table[256 * i + j] = result;
            table[256 * j + i] = result;
        }
    }
}

// Reports each video still open as a leak and releases it. ReleaseVideo erases the record, which
// is what ends the loop, so the name has to be read before it. The sound device is forgotten only
// after the buffers are gone.
uint32_t KVidDestroy() {
    VideoModule& m = Module();
    while (!m.videos.empty()) {
        VIDEOREC* v = m.videos.front().get();
        KErrReportHandleLeak("HKVIDEO", v->name.c_str());
        ReleaseVideo(v);
    }
    m.device = nullptr;
    return 1;
}

// The size is the movie's stored one, without doubling. The outputs are set before the handle is
// checked, so on failure they hold 0, 0 and 8 bits. An unknown handle returns 0 without setting an
// error, unlike a null one.
uint32_t KVidGetSize(HKVIDEO video, uint32_t* width, uint32_t* height, uint32_t* bitsPerPixel) {
    if (width)
        *width = 0;
    if (height)
        *height = 0;
    if (bitsPerPixel)
        *bitsPerPixel = 8;
    if (!video)
        return Fail(KERR_INVALID_PARAMETER);
    const VIDEOREC* v = Find(video);
    if (!v)
        return 0;
    if (width)
        *width = uint32_t(v->info.width);
    if (height)
        *height = uint32_t(v->info.height);
    return (width || height || bitsPerPixel) ? 1 : 0;
}

// A null device leaves an earlier one in place. Sound is set up while a video is opened, so videos
// already open are not affected.
uint32_t KVidInitialize(host::SoundDevice* device) {
    if (device)
        Module().device = device;
    return 1;
}

uint32_t KVidPlayBegin(const char* name, uint8_t* buffer, const RECT* rect, const KVIDSIZE* size,
                       const KVIDPALETTERANGE* range, uint32_t flags, HKVIDEO* video) {
    if (video)
        *video = nullptr;
    // KVID_FROM_HANDLE is reserved for KVidPlayBeginFromHandle, which sets it itself.
    if (!ArgumentsOk(name, buffer, size, range, flags, video) || (flags & KVID_FROM_HANDLE))
        return Fail(KERR_INVALID_PARAMETER);
    auto record = std::make_unique<VIDEOREC>();
    record->name = name;
    if (!KFileOpenFileEx(nullptr, name, KFILE_SEARCH_DISK, &record->source.file))
        return 0;
    return BeginVideo(std::move(record), buffer, rect, size, range, flags, video);
}

uint32_t KVidPlayBeginFromHandle(host::FileHandle handle, uint8_t* buffer, const RECT* rect,
                                 const KVIDSIZE* size, const KVIDPALETTERANGE* range, uint32_t flags,
                                 HKVIDEO* video) {
    if (video)
        *video = nullptr;
    // There is no source pointer to check for a handle, so `video` is passed for it; the handle is
    // tested separately.
    if (!ArgumentsOk(video, buffer, size, range, flags, video) || handle == host::kNoFile)
        return Fail(KERR_INVALID_PARAMETER);
    auto record = std::make_unique<VIDEOREC>();
    record->source.handle = handle;
    record->name = "(handle)";
    return BeginVideo(std::move(record), buffer, rect, size, range, flags | KVID_FROM_HANDLE, video);
}

uint32_t KVidPlayBeginFromMemory(const void* bytes, uint32_t count, uint8_t* buffer, const RECT* rect,
                                 const KVIDSIZE* size, const KVIDPALETTERANGE* range, uint32_t flags,
                                 HKVIDEO* video) {
    if (video)
        *video = nullptr;
    if (!ArgumentsOk(bytes, buffer, size, range, flags, video) || count == 0)
        return Fail(KERR_INVALID_PARAMETER);
    auto record = std::make_unique<VIDEOREC>();
    const auto* from = static_cast<const uint8_t*>(bytes);
    // The movie is copied, so the caller may free its bytes after the call.
    record->source.bytes.assign(from, from + count);
    record->name = "(memory)";
    return BeginVideo(std::move(record), buffer, rect, size, range, flags | KVID_PRELOAD, video);
}

uint32_t KVidPlayContinue() {
    // The pointers are collected first because a video that ends is erased from the list during
    // the loop.
    std::vector<VIDEOREC*> videos;
    for (const auto& v : Module().videos)
        videos.push_back(v.get());
    uint32_t any = 0;
    for (VIDEOREC* v : videos)
        any |= KVidPlayContinueSingle(v, 0, nullptr);
    return any ? 1 : 0;
}

// Shows at most one frame. Returns 1 while the video stays open, also when no frame was due, and 0
// once it has ended and been released, after which the handle is no longer valid. The last frame
// of a movie that does not loop sets `shown` to 1 and still returns 0. `force` shows the next
// frame whatever the time.
uint32_t KVidPlayContinueSingle(HKVIDEO video, uint32_t force, uint32_t* shown) {
    if (shown)
        *shown = 0;
    if (!video)
        return Fail(KERR_INVALID_PARAMETER);
    VIDEOREC* v = Find(video);
    if (!v || !v->movie)
        return 0;
    if (!force && !NextFrameDue(*v))
        return 1;
    // Measured before decoding, so the work on this frame counts only against the next one. Forced
    // frames are never late.
    const bool late = !force && FrameLate(*v);
    if (host::MovieDecodeNext(v->movie) != 1) {
        ReleaseVideo(v);
        return 0;
    }
    FeedSound(*v);
    const bool newPalette = host::MoviePaletteChanged(v->movie);
    // The palette goes first, so that the blend table is up to date when the rows are doubled.
    if (newPalette && !(v->flags & KVID_KEEP_PALETTE))
        ApplyPalette(*v);
    if (v->horizontalDoubling || v->verticalDoubling) {
        DrawDoubled(*v, newPalette);
    } else {
        Area area;
        if (OpenArea(*v, area)) {
            DrawPlain(*v, area, newPalette);
            CloseArea(*v, area);
        }
    }
    if (shown)
        *shown = 1;
    ++v->framesShown;
    // A frame shown late lowers the quality: smoothing goes first, then
    // every frame writes only half of the rows.
    if (late) {
        if (v->flags & KVID_SMOOTH) {
            // Both have to go together, because blending rows without KVID_SMOOTH would read from
            // a null table. Filled rows then become plain copies of the row above.
            v->flags &= ~KVID_SMOOTH;
            v->verticalSmoothing = false;
        } else {
            v->flags |= KVID_ALTERNATE_FIELDS;
        }
    }
    // Frame numbers count from 0: of 100 frames the last is 99, and 99 + 1 reaches the count.
    if (uint32_t(host::MovieFrameNumber(v->movie) + 1) >= v->info.frameCount) {
        if (!(v->flags & KVID_LOOP)) {
            ReleaseVideo(v);
            return 0;
        }
        // `framesShown` and `startTick` are left alone, so the first frame of the next round is
        // due one frame time after the last one.
        if (!host::MovieRewind(v->movie)) {
            ReleaseVideo(v);
            return 0;
        }
    }
    return 1;
}

// Ends a video early. One that has already ended by itself is not found, and the call returns 0.
uint32_t KVidPlayEnd(HKVIDEO video) {
    if (!video)
        return Fail(KERR_INVALID_PARAMETER);
    VIDEOREC* v = Find(video);
    if (!v)
        return 0;
    ReleaseVideo(v);
    return 1;
}

// A `track` outside 1 to kMovieMaxTracks, such as 0, sets all tracks. The values are also kept for
// tracks without a buffer, so KVidGetTrackVolume can return them.
uint32_t KVidSetVolume(HKVIDEO video, int32_t volume, int32_t pan, uint32_t track) {
    if (!video)
        return Fail(KERR_INVALID_PARAMETER);
    VIDEOREC* v = Find(video);
    if (!v || !v->movie)
        return 0;
    auto kitScale = [](int32_t value) {
        // Maps -10000 to 10000 onto 0 to 65536: 0 gives 32768, and -5000 gives 5000 * 65536 /
        // 20000 = 16384. Volumes above 0 sound no louder than 0, since the attenuation ends at
        // 32768.
        return uint32_t(uint64_t(uint32_t(std::clamp(value, -10000, 10000) + 10000)) * 65536 / 20000);
    };
    const uint32_t kitVolume = kitScale(volume), kitPan = kitScale(pan);
    for (uint32_t t = 1; t <= host::kMovieMaxTracks; ++t) {
        if (track >= 1 && track <= host::kMovieMaxTracks && t != track)
            continue;
        SoundTrack& s = v->tracks[t - 1];
        s.kitVolume = kitVolume;
        s.kitPan = kitPan;
        if (s.buffer) {
            host::SoundSetVolume(s.buffer, AttenuationOfKitVolume(kitVolume));
            // Brings the pan back to the range of -10000 to 10000: 32768 gives 0 and 65536 gives
            // 10000.
            host::SoundSetPan(s.buffer, int32_t((int64_t(kitPan) - 32768) * 10000 / 32768));
        }
    }
    return 1;
}

// Returns the 0 to 65536 scale, not the values passed to KVidSetVolume. A null or unknown handle
// and a track out of range are reported as the same error.
uint32_t KVidGetTrackVolume(HKVIDEO video, uint32_t track, uint32_t* volume, uint32_t* pan) {
    const VIDEOREC* v = Find(video);
    if (!v || track < 1 || track > host::kMovieMaxTracks)
        return Fail(KERR_INVALID_PARAMETER);
    if (volume)
        *volume = v->tracks[track - 1].kitVolume;
    if (pan)
        *pan = v->tracks[track - 1].kitPan;
    return 1;
}

// The flags as they are now, so they can differ from those passed at opening and change during
// play when frames come late. An unknown handle gives 0.
uint32_t KVidGetEffectiveFlags(HKVIDEO video) {
    const VIDEOREC* v = Find(video);
    return v ? v->flags : 0;
}

int32_t KVidGetVerticalOffset(HKVIDEO video) {
    const VIDEOREC* v = Find(video);
    return v ? v->verticalOffset : 0;
}

// Null until a table has been made. The pointer leads into the record: a new palette can change
// its contents, and it becomes invalid when the video is released.
const uint8_t* KVidGetBlendTable(HKVIDEO video) {
    const VIDEOREC* v = Find(video);
    return v && !v->table.empty() ? v->table.data() : nullptr;
}
