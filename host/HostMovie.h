// Movie decoding in place of the video kit: ".smk" movies demuxed and decoded
// by FFmpeg's libraries, read through the caller's reader (so that movies can
// come from archives), one 8-bit frame at a time with its 256-colour palette,
// the bounding box of what changed, and the sound of each frame as 16-bit PCM.
#pragma once
#include "host/HostVideo.h"
#include "host/HostWindow.h"

#include <cstdint>
#include <vector>

namespace host {

// Where the movie's bytes come from: reads (bytes read, 0 at the end, -1 on
// failure) and absolute seeks (the new position or -1) on the caller's file.
struct MovieReader {
    void* context = nullptr;
    int32_t (*read)(void* context, uint8_t* buffer, int32_t count) = nullptr;
    int64_t (*seek)(void* context, int64_t position) = nullptr;
    int64_t size = 0;
};

constexpr uint32_t kMovieMaxTracks = 7;
constexpr int32_t kMovieMaxSide = 4096;

struct MovieInfo {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t frameCount = 0;                      // without a ring frame
    uint32_t frameMicroseconds = 0;               // display time of one frame
    uint32_t headerFlags = 0;                     // bit 0 ring frame; bits 1-2 show at twice the height
    uint32_t trackRate[kMovieMaxTracks] = {};     // samples per second, 0 for no track
    uint32_t trackChannels[kMovieMaxTracks] = {}; // 1 or 2
};

class Movie;

// Reads the header and opens the movie; null when it is not a movie FFmpeg
// can decode or its header is out of bounds. Without `withSound` the tracks
// are not decoded.
Movie* MovieOpen(const MovieReader& reader, bool withSound, MovieInfo* info);
void MovieClose(Movie* movie);

// Decodes the next frame: 1 when a frame came, 0 after the last one, -1 when
// the data is damaged.
int32_t MovieDecodeNext(Movie* movie);
// The picture of the last decoded frame (width x height indices).
const uint8_t* MoviePixels(const Movie* movie, int32_t* pitch);
// Its palette, and whether it differs from the frame before (always for the
// first frame after opening or rewinding).
const PaletteColor* MoviePalette(const Movie* movie);
bool MoviePaletteChanged(const Movie* movie);
// The smallest rectangle holding every pixel that changed from the frame
// before (all of the picture after opening or rewinding); empty when none.
Rect MovieChangedRect(const Movie* movie);
// The number of the last decoded frame from 0 (-1 before the first).
int32_t MovieFrameNumber(const Movie* movie);
// Goes back to the first frame; false when the movie cannot be read again.
bool MovieRewind(Movie* movie);
// Moves the sound decoded so far of a track (1 to 7) into `out` as
// interleaved signed 16-bit samples; returns the number of samples moved.
size_t MovieTakeSound(Movie* movie, uint32_t track, std::vector<int16_t>& out);

} // namespace host
