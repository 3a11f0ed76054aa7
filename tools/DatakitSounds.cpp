// The synthetic install's sounds: "arr\\sfxdata.dat" (file, priority,
// flags, portrait time and least volume per sound id) and
// "arr\\sfxdata.tbl" (the file names), short generated effects (tones,
// noise bursts, chirps for speech) under "sound\\", and a chord per race
// for the tracks under "music\\", all written by our wave writer.
#include "tools/DatWriter.h"
#include "tools/Datakit.h"
#include "tools/TblWriter.h"
#include "tools/WaveWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

namespace {

constexpr uint32_t kSoundCount = 1144;
constexpr uint32_t kEffectRate = 22050;
constexpr uint32_t kMusicRate = 11025;
constexpr double kPi = 3.14159265358979323846;

// Sound flag bits as the effect player reads them.
enum : uint32_t { kResident = 0x01, kOnePerUnitType = 0x02, kOneInstance = 0x10, kNeverInterrupted = 0x20 };

// The generated effect files, 1-based in "arr\\sfxdata.tbl".
enum EffectFile : uint32_t {
    kNoFile = 0,
    kClickFile, // a loud noise burst: menu presses
    kHoverFile, // a short high tone
    kTickFile,  // a very short tick
    kBeepFile,  // advisor notices and error beeps
    kShotFile,  // weapon and impact sounds
    kSpeech0File,
    kSpeech1File,
    kSpeech2File,
    kEffectFileCount
};

const char* const kEffectNames[kEffectFileCount] = {"",
                                                    "misc\\click.wav",
                                                    "misc\\hover.wav",
                                                    "misc\\tick.wav",
                                                    "misc\\beep.wav",
                                                    "misc\\shot.wav",
                                                    "unit\\speech0.wav",
                                                    "unit\\speech1.wav",
                                                    "unit\\speech2.wav"};

int16_t Sample(double value) {
    return int16_t(std::lround(std::clamp(value, -1.0, 1.0) * 32767.0));
}

std::vector<uint8_t> Bytes(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> bytes;
    bytes.reserve(samples.size() * 2);
    for (const int16_t s : samples) {
        bytes.push_back(uint8_t(uint16_t(s) & 0xFF));
        bytes.push_back(uint8_t(uint16_t(s) >> 8));
    }
    return bytes;
}

// Frequencies summed, each at `level`, with 5 ms ends so nothing clicks.
std::vector<int16_t> Chord(const std::vector<double>& frequencies, double seconds, uint32_t rate,
                           double level) {
    const uint32_t frames = uint32_t(seconds * rate);
    const uint32_t ramp = rate / 200;
    std::vector<int16_t> samples(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        double v = 0;
        for (const double f : frequencies)
            v += std::sin(2 * kPi * f * i / rate) * level;
        const double edge = std::min({1.0, double(i) / ramp, double(frames - i) / ramp});
        samples[i] = Sample(v * edge);
    }
    return samples;
}

// White noise from a fixed linear congruential sequence, fading out.
std::vector<int16_t> NoiseBurst(double seconds, double level) {
    const uint32_t frames = uint32_t(seconds * kEffectRate);
    std::vector<int16_t> samples(frames);
    uint32_t state = 0x2545F491;
    for (uint32_t i = 0; i < frames; ++i) {
        state = state * 1664525u + 1013904223u;
        const double noise = double(int32_t(state) >> 8) / double(1 << 23);
        samples[i] = Sample(noise * level * (1.0 - double(i) / frames));
    }
    return samples;
}

// Two tones one after the other: a voice-like answer of a race.
std::vector<int16_t> Chirp(double low, double high) {
    std::vector<int16_t> samples = Chord({low}, 0.12, kEffectRate, 0.6);
    const std::vector<int16_t> second = Chord({high}, 0.12, kEffectRate, 0.6);
    samples.insert(samples.end(), second.begin(), second.end());
    return samples;
}

std::vector<int16_t> EffectSamples(uint32_t file) {
    switch (file) {
        case kClickFile:
            return NoiseBurst(0.06, 0.95);
        case kHoverFile:
            return Chord({1320}, 0.04, kEffectRate, 0.5);
        case kTickFile:
            return Chord({2000}, 0.015, kEffectRate, 0.4);
        case kBeepFile:
            return Chord({880}, 0.15, kEffectRate, 0.6);
        case kShotFile:
            return NoiseBurst(0.1, 0.7);
        case kSpeech0File:
            return Chirp(440, 660);
        case kSpeech1File:
            return Chirp(330, 495);
        default:
            return Chirp(550, 825);
    }
}

struct SoundRow {
    uint32_t file;
    uint32_t priority;
    uint32_t flags;
};

// Which file, priority and flags each id gets: interface sounds first and
// highest, notices never interrupted, unit speech one per unit type.
SoundRow RowOf(uint32_t id) {
    if (id == 0)
        return {kNoFile, 0, 0};
    if (id == 15)
        return {kTickFile, 100, 0};
    if (id == 165)
        return {kHoverFile, 100, 0};
    if (id == 166)
        return {kClickFile, 100, 0};
    if (id <= 113)
        return {kBeepFile, 90, kResident | kOneInstance};
    if (id <= 173)
        return {kBeepFile, 80, kOneInstance | kNeverInterrupted};
    if (id <= 472)
        return {kSpeech1File, 60, kOnePerUnitType};
    if (id <= 754)
        return {kSpeech2File, 60, kOnePerUnitType};
    if (id <= 967)
        return {kSpeech0File, 60, kOnePerUnitType};
    return {kShotFile, 30, 0};
}

struct MusicFile {
    const char* name;
    std::vector<double> chord;
};

// One chord per race (Kril, Orvani, Elthari); the title music is the media area's.
const std::vector<double> kKrilChord = {261.63, 329.63, 392.00};
const std::vector<double> kOrvaniChord = {220.00, 261.63, 329.63};
const std::vector<double> kEltharChord = {293.66, 392.00, 440.00};

const std::vector<MusicFile>& MusicFiles() {
    static const std::vector<MusicFile> kFiles = {
        {"music\\kril1.wav", kKrilChord},         {"music\\kril2.wav", kKrilChord},
        {"music\\kril3.wav", kKrilChord},         {"music\\orvani1.wav", kOrvaniChord},
        {"music\\orvani2.wav", kOrvaniChord},     {"music\\orvani3.wav", kOrvaniChord},
        {"music\\elthari1.wav", kEltharChord},    {"music\\elthari2.wav", kEltharChord},
        {"music\\elthari3.wav", kEltharChord},    {"music\\rrdyroom.wav", kKrilChord},
        {"music\\ordyroom.wav", kOrvaniChord},    {"music\\erdyroom.wav", kEltharChord},
        {"music\\rdefeat.wav", kKrilChord},       {"music\\odefeat.wav", kOrvaniChord},
        {"music\\edefeat.wav", kEltharChord},     {"music\\rvict.wav", kKrilChord},
        {"music\\ovict.wav", kOrvaniChord},       {"music\\evict.wav", kEltharChord},
        {"music\\RadioFreeKril.wav", kKrilChord},
    };
    return kFiles;
}

} // namespace

std::vector<uint8_t> DatakitEffectWave(uint32_t soundId) {
    const WaveFormatSpec format{1, kEffectRate, 16};
    return WriteWave(format, Bytes(EffectSamples(RowOf(soundId).file)));
}

bool DatakitAddSounds(DatakitInstall& install, std::string& error) {
    const WaveFormatSpec effectFormat{1, kEffectRate, 16};
    std::vector<std::string> names;
    for (uint32_t file = 1; file < kEffectFileCount; ++file) {
        names.push_back(kEffectNames[file]);
        install.AddArchiveFile(std::string("sound\\") + kEffectNames[file],
                               WriteWave(effectFormat, Bytes(EffectSamples(file))));
    }
    std::vector<uint32_t> fileIndex(kSoundCount), priority(kSoundCount), flags(kSoundCount);
    const std::vector<uint32_t> zeros(kSoundCount, 0);
    for (uint32_t id = 0; id < kSoundCount; ++id) {
        const SoundRow row = RowOf(id);
        fileIndex[id] = row.file;
        priority[id] = row.priority;
        flags[id] = row.flags;
    }
    std::vector<uint8_t> dat, tbl;
    if (!WriteDatTable({{4, fileIndex}, {1, priority}, {1, flags}, {2, zeros}, {1, zeros}}, dat, error) ||
        !WriteStringTable(names, tbl, error))
        return false;
    install.AddArchiveFile("arr\\sfxdata.dat", std::move(dat));
    install.AddArchiveFile("arr\\sfxdata.tbl", std::move(tbl));

    const WaveFormatSpec musicFormat{1, kMusicRate, 16};
    for (const MusicFile& music : MusicFiles())
        install.AddArchiveFile(music.name,
                               WriteWave(musicFormat, Bytes(Chord(music.chord, 1.5, kMusicRate, 0.25))));
    return true;
}

} // namespace tools
