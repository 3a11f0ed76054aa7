// Movies over FFmpeg: the "smk" demuxer reads through an I/O context whose
// callbacks are the caller's reader; the video decoder gives palettised
// pictures, the sound decoders PCM. The header is read here as well, since
// FFmpeg leaves its doubling flags and frame count to the player.
#include "host/HostMovie.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace host {

// Holds a playing movie: the caller's reader, FFmpeg's demuxer and decoders, and the last picture
// with its palette. MovieOpen checks the header itself before FFmpeg sees the data, then opens the
// streams. MovieDecodeNext reads packets until one picture is taken, queueing sound it meets on
// the way, and the getters describe that picture. MovieRewind closes the streams and opens them
// afresh; MovieClose must come last, as it frees what the destructor would not.
class Movie {
  public:
    // Reading goes on through this copy after opening, so the caller's context must stay usable
    // until the movie is closed.
    MovieReader reader;
    bool withSound = false;
    MovieInfo info;
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* video = nullptr;
    int videoStream = -1;
    std::array<AVCodecContext*, kMovieMaxTracks> sound{};
    // The stream index of a track, -1 for none. It is noted even when sound is off; the decoder
    // beside it then stays null.
    std::array<int, kMovieMaxTracks> soundStream{};
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    // Rows of exactly `width` bytes without padding, kept between frames so that the next picture
    // can be compared with them.
    std::vector<uint8_t> pixels;
    std::array<PaletteColor, 256> palette{};
    bool paletteChanged = false;
    bool fresh = true; // nothing decoded since opening or rewinding
    // Right and bottom are exclusive; all zeros means nothing changed.
    Rect changed{};
    int32_t frameNumber = -1;
    // Samples with the channels interleaved, piling up until MovieTakeSound empties them.
    std::array<std::vector<int16_t>, kMovieMaxTracks> decodedSound;
};

namespace {

constexpr uint32_t kHeaderSize = 104;
constexpr int kIoBufferSize = 32768;
constexpr uint32_t kMaxFrames = 1000000;
constexpr int32_t kMaxFrameMs = 60000; // a minute a frame at most

uint32_t U32At(const uint8_t* p) {
    // Little-endian. The bytes are widened before shifting, since 24 bits up a high byte would not
    // fit a signed int.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The frame-size table after the fixed header: every frame, and all of them
// together, must fit in the file. A size from a damaged file would otherwise
// make the demuxer allocate (and clear) that much for a frame it cannot read.
bool FrameSizesFit(const MovieReader& reader, uint32_t frames) {
    const int64_t fileSize = reader.size;
    // The table itself must fit before it is read; 64-bit arithmetic keeps the product from
    // overflowing.
    if (fileSize < int64_t(kHeaderSize) + int64_t(frames) * 4)
        return false;
    constexpr uint32_t kWordsPerRead = 1024;
    uint8_t words[4 * kWordsPerRead];
    int64_t total = 0;
    for (uint32_t done = 0; done < frames;) {
        // The table is read in blocks of up to 4096 bytes, so a long movie needs no large buffer.
        const uint32_t count = std::min(kWordsPerRead, frames - done);
        uint32_t got = 0;
        while (got < 4 * count) {
            // Reading continues where ReadHeader stopped, right behind the header. The reader may
            // deliver less than asked, hence the loop.
            const int32_t n = reader.read(reader.context, words + got, int32_t(4 * count - got));
            if (n <= 0)
                return false;
            got += uint32_t(n);
        }
        // The two lowest bits are not counted as size: a word of 1027 adds 1024.
        for (uint32_t i = 0; i < count; ++i)
            total += int64_t(U32At(words + 4 * i) & ~3u);
        if (total > fileSize)
            return false;
        done += count;
    }
    return true;
}

// The fixed header: signature, size, frame count and rate, flags and the
// sound tracks' rates. False for anything out of bounds.
bool ReadHeader(const MovieReader& reader, MovieInfo& info) {
    uint8_t header[kHeaderSize];
    // The seek callback returns the new position, so success here is 0.
    if (reader.seek(reader.context, 0) != 0)
        return false;
    uint32_t got = 0;
    while (got < kHeaderSize) {
        const int32_t n = reader.read(reader.context, header + got, int32_t(kHeaderSize - got));
        if (n <= 0)
            return false;
        got += uint32_t(n);
    }
    if (std::memcmp(header, "SMK2", 4) != 0 && std::memcmp(header, "SMK4", 4) != 0)
        return false;
    const uint32_t width = U32At(header + 4), height = U32At(header + 8);
    const uint32_t frames = U32At(header + 12);
    const int32_t rate = int32_t(U32At(header + 16));
    // These limits bound the picture buffer and the frame table. The lower limit on the rate also
    // makes negating it below free of overflow.
    if (width == 0 || height == 0 || width > uint32_t(kMovieMaxSide) || height > uint32_t(kMovieMaxSide) ||
        frames == 0 || frames > kMaxFrames || rate == 0 || rate > kMaxFrameMs || rate < -kMaxFrameMs * 100)
        return false;
    info.width = int32_t(width);
    info.height = int32_t(height);
    info.frameCount = frames;
    // A positive rate counts milliseconds, a negative one units of 10 microseconds: 66 gives 66000
    // and -6667 gives 66670. Both limits come to 60,000,000.
    info.frameMicroseconds = rate > 0 ? uint32_t(rate) * 1000u : uint32_t(-rate) * 10u;
    info.headerFlags = U32At(header + 20) & 7u;
    for (uint32_t t = 0; t < kMovieMaxTracks; ++t) {
        // The low 24 bits are the rate and bit 28 selects stereo: 0x10005622 means 22050 with two
        // channels.
        const uint32_t word = U32At(header + 72 + 4 * t);
        info.trackRate[t] = word & 0xFFFFFF;
        info.trackChannels[t] = (word & 0x10000000) ? 2 : 1;
    }
    // The lowest flag adds one entry to the size table, so 100 frames then have 101 sizes.
    return FrameSizesFit(reader, frames + (info.headerFlags & 1u));
}

int ReadPacket(void* opaque, uint8_t* buffer, int size) {
    auto* movie = static_cast<Movie*>(opaque);
    const int32_t n = movie->reader.read(movie->reader.context, buffer, size);
    if (n < 0)
        return AVERROR(EIO);
    // FFmpeg expects its own end code instead of a count of 0.
    return n == 0 ? AVERROR_EOF : n;
}

int64_t SeekPacket(void* opaque, int64_t offset, int whence) {
    auto* movie = static_cast<Movie*>(opaque);
    const MovieReader& r = movie->reader;
    // FFmpeg may add the force flag to the mode, so it is masked off first. A size query answers
    // without moving the reader.
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return r.size;
        case SEEK_SET:
            return r.seek(r.context, offset);
        case SEEK_END:
            return r.seek(r.context, r.size + offset);
        default:
            return -1; // the I/O context only seeks by absolute positions
    }
}

AVCodecContext* OpenDecoder(const AVStream* stream) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return nullptr;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context)
        return nullptr;
    if (avcodec_parameters_to_context(context, stream->codecpar) < 0 ||
        avcodec_open2(context, codec, nullptr) < 0) {
        avcodec_free_context(&context);
        return nullptr;
    }
    return context;
}

void CloseStreams(Movie& m) {
    // The free calls accept null and reset the pointers, so this also works on streams that were
    // only partly opened.
    avcodec_free_context(&m.video);
    for (AVCodecContext*& c : m.sound)
        avcodec_free_context(&c);
    avformat_close_input(&m.format);
    // Closing the demuxer leaves a custom I/O context alone, so it is freed here, after its user.
    // The buffer is taken from the context because FFmpeg may have replaced the one first given.
    if (m.io) {
        av_freep(&m.io->buffer);
        avio_context_free(&m.io);
    }
}

bool OpenStreams(Movie& m) {
    if (m.reader.seek(m.reader.context, 0) != 0)
        return false;
    // FFmpeg may free or replace this buffer, so it must come from its own allocator.
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    if (!buffer)
        return false;
    // The context keeps the movie's address for the callbacks, so the object must not move while
    // the streams are open.
    m.io = avio_alloc_context(buffer, kIoBufferSize, 0, &m, ReadPacket, nullptr, SeekPacket);
    if (!m.io) {
        av_free(buffer);
        return false;
    }
    m.format = avformat_alloc_context();
    if (!m.format)
        return false;
    m.format->pb = m.io;
    m.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Naming the demuxer keeps FFmpeg from trying other formats on the data.
    const AVInputFormat* smk = av_find_input_format("smk");
    if (!smk || avformat_open_input(&m.format, nullptr, smk, nullptr) < 0)
        return false; // avformat_open_input freed the context
    if (avformat_find_stream_info(m.format, nullptr) < 0)
        return false;
    m.soundStream.fill(-1);
    uint32_t track = 0;
    for (unsigned i = 0; i < m.format->nb_streams; ++i) {
        const AVStream* stream = m.format->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && m.videoStream < 0) {
            m.videoStream = int(i);
            m.video = OpenDecoder(stream);
        } else if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && track < kMovieMaxTracks) {
            // Audio streams come in track order; skip the tracks without a rate.
            while (track < kMovieMaxTracks && m.info.trackRate[track] == 0)
                ++track;
            if (track < kMovieMaxTracks) {
                // With rates on tracks 0 and 2 only, the first audio stream goes to track 0 and
                // the second to track 2.
                m.soundStream[track] = int(i);
                if (m.withSound)
                    m.sound[track] = OpenDecoder(stream);
                ++track;
            }
        }
    }
    // The pixel buffer was sized from the header, so the decoder must agree with it.
    if (!m.video || m.video->width != m.info.width || m.video->height != m.info.height)
        return false;
    m.fresh = true;
    m.frameNumber = -1;
    return true;
}

int16_t SampleAsS16(const AVFrame* f, int channel, int index, int channels) {
    const auto format = AVSampleFormat(f->format);
    switch (format) {
        case AV_SAMPLE_FMT_U8:
            // Unsigned samples centre on 128: 0 becomes -32768, 128 becomes 0 and 255 becomes
            // 32512.
            return int16_t((int(f->data[0][index * channels + channel]) - 128) << 8);
        case AV_SAMPLE_FMT_S16:
            return reinterpret_cast<const int16_t*>(f->data[0])[index * channels + channel];
        case AV_SAMPLE_FMT_U8P:
            return int16_t((int(f->data[channel][index]) - 128) << 8);
        case AV_SAMPLE_FMT_S16P:
            return reinterpret_cast<const int16_t*>(f->data[channel])[index];
        // Clamping comes before scaling, since a value beyond 1.0 would not fit 16 bits.
        case AV_SAMPLE_FMT_FLTP:
            return int16_t(std::clamp(reinterpret_cast<const float*>(f->data[channel])[index], -1.0f, 1.0f) *
                           32767);
        default:
            // An unhandled format becomes silence of the same length.
            return 0;
    }
}

void DecodeSound(Movie& m, uint32_t track) {
    AVCodecContext* c = m.sound[track];
    if (!c || avcodec_send_packet(c, m.packet) < 0)
        return;
    // One packet may hold several frames. The frame object is shared with the video side, so it is
    // emptied after each use.
    while (avcodec_receive_frame(c, m.frame) == 0) {
        const int channels = m.frame->ch_layout.nb_channels;
        std::vector<int16_t>& out = m.decodedSound[track];
        for (int i = 0; i < m.frame->nb_samples; ++i)
            for (int ch = 0; ch < channels; ++ch)
                out.push_back(SampleAsS16(m.frame, ch, i, channels));
        av_frame_unref(m.frame);
    }
}

// Copies the decoder's picture and palette and notes what changed.
void TakePicture(Movie& m) {
    const int32_t w = m.info.width, h = m.info.height;
    // The box starts inside out, so the first changed row sets its sides and an unchanged picture
    // leaves left beyond right.
    Rect box{w, h, 0, 0};
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* from = m.frame->data[0] + ptrdiff_t(y) * m.frame->linesize[0];
        uint8_t* to = m.pixels.data() + size_t(y) * size_t(w);
        if (!m.fresh && std::memcmp(from, to, size_t(w)) == 0)
            continue;
        int32_t first = 0, last = w - 1;
        // The rows are known to differ here, so both scans stop without a bounds check. If bytes 2
        // to 5 of a row changed, the box runs from 2 to 6. A fresh picture takes the full row.
        if (!m.fresh) {
            while (from[first] == to[first])
                ++first;
            while (from[last] == to[last])
                --last;
        }
        std::memcpy(to, from, size_t(w));
        box = {std::min(box.left, first), std::min(box.top, y), std::max(box.right, last + 1), y + 1};
    }
    m.changed = box.left < box.right ? box : Rect{0, 0, 0, 0};
    std::array<PaletteColor, 256> palette{};
    // For palettised pictures the second plane holds 256 native integers, alpha on top: 0xFF102030
    // gives red 16, green 32, blue 48.
    const auto* argb = reinterpret_cast<const uint32_t*>(m.frame->data[1]);
    for (int i = 0; i < 256 && argb; ++i)
        palette[size_t(i)] = {uint8_t(argb[i] >> 16), uint8_t(argb[i] >> 8), uint8_t(argb[i]), 0};
    m.paletteChanged = m.fresh || std::memcmp(palette.data(), m.palette.data(), sizeof palette) != 0;
    m.palette = palette;
    // Cleared only now, because the row comparison and the palette check above both depend on it.
    m.fresh = false;
    ++m.frameNumber;
}

} // namespace

Movie* MovieOpen(const MovieReader& reader, bool withSound, MovieInfo* info) {
    if (!reader.read || !reader.seek || reader.size < int64_t(kHeaderSize))
        return nullptr;
    auto movie = std::make_unique<Movie>();
    movie->reader = reader;
    movie->withSound = withSound;
    // Nothing of FFmpeg's exists yet, so a plain return frees everything.
    if (!ReadHeader(reader, movie->info))
        return nullptr;
    // This setting holds for the whole process, not just this movie.
    av_log_set_level(AV_LOG_QUIET);
    movie->packet = av_packet_alloc();
    movie->frame = av_frame_alloc();
    movie->pixels.assign(size_t(movie->info.width) * size_t(movie->info.height), 0);
    if (!movie->packet || !movie->frame || !OpenStreams(*movie)) {
        // Deleting the object alone would leave FFmpeg's parts behind, so a half-opened movie goes
        // through the normal close.
        MovieClose(movie.release());
        return nullptr;
    }
    if (info)
        *info = movie->info;
    return movie.release();
}

void MovieClose(Movie* movie) {
    if (!movie)
        return;
    CloseStreams(*movie);
    av_packet_free(&movie->packet);
    av_frame_free(&movie->frame);
    delete movie;
}

// Returns 1 for a new picture, 0 at the end and -1 on failure.
int32_t MovieDecodeNext(Movie* movie) {
    Movie& m = *movie;
    if (!m.format)
        return -1;
    while (true) {
        const int result = av_read_frame(m.format, m.packet);
        if (result == AVERROR_EOF)
            return 0;
        if (result < 0)
            return -1;
        const int index = m.packet->stream_index;
        if (index == m.videoStream) {
            int sent = avcodec_send_packet(m.video, m.packet);
            // The decoder keeps its own reference, so the packet is released before the result is
            // looked at and no exit leaves it held.
            av_packet_unref(m.packet);
            if (sent < 0)
                return -1;
            const int got = avcodec_receive_frame(m.video, m.frame);
            // The decoder wants more data before it can give a picture, so reading goes on.
            if (got == AVERROR(EAGAIN))
                continue;
            // TakePicture copies one byte per pixel at the header's size, so another format or
            // size must stop here.
            if (got < 0 || m.frame->format != AV_PIX_FMT_PAL8 || m.frame->width != m.info.width ||
                m.frame->height != m.info.height)
                return -1;
            TakePicture(m);
            av_frame_unref(m.frame);
            return 1;
        }
        for (uint32_t t = 0; t < kMovieMaxTracks; ++t)
            if (index == m.soundStream[t])
                DecodeSound(m, t);
        av_packet_unref(m.packet);
    }
}

const uint8_t* MoviePixels(const Movie* movie, int32_t* pitch) {
    // The pointer stays the same until the movie is closed, but the next decoded picture
    // overwrites its contents.
    if (pitch)
        *pitch = movie->info.width;
    return movie->pixels.data();
}

const PaletteColor* MoviePalette(const Movie* movie) {
    return movie->palette.data();
}

bool MoviePaletteChanged(const Movie* movie) {
    return movie->paletteChanged;
}

Rect MovieChangedRect(const Movie* movie) {
    return movie->changed;
}

int32_t MovieFrameNumber(const Movie* movie) {
    return movie->frameNumber;
}

bool MovieRewind(Movie* movie) {
    CloseStreams(*movie);
    // OpenStreams takes a video stream only while this is negative; with the old index left in
    // place it would open no video decoder and fail.
    movie->videoStream = -1;
    return OpenStreams(*movie);
}

size_t MovieTakeSound(Movie* movie, uint32_t track, std::vector<int16_t>& out) {
    // Callers count tracks from 1, the arrays from 0.
    if (track < 1 || track > kMovieMaxTracks)
        return 0;
    std::vector<int16_t>& decoded = movie->decodedSound[track - 1];
    const size_t count = decoded.size();
    // Samples are added behind what `out` already holds, then the queue is emptied, so none is
    // handed out twice.
    out.insert(out.end(), decoded.begin(), decoded.end());
    decoded.clear();
    return count;
}

} // namespace host
