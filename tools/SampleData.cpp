// Sample data generators (see SampleData.h). A small fixed generator keeps the
// bytes the same on every platform and run.
#include "tools/SampleData.h"

#include <array>
#include <cmath>

namespace tools {
namespace {

class Random {
  public:
    // The seed changes only the low 32 bits of the start state. Equal seeds give equal sequences,
    // so the order and number of draws in each generator below decide its bytes: adding or
    // dropping one draw shifts all that follow.
    explicit Random(uint32_t seed) : state_(0x9E3779B97F4A7C15ull ^ seed) {}
    uint32_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return uint32_t((z ^ (z >> 31)) >> 16);
    }
    // Gives 0 to n - 1; n must not be zero, since it is the divisor.
    uint32_t Below(uint32_t n) { return Next() % n; }

  private:
    uint64_t state_;
};

// Words must be non-empty and start with a lower-case letter, because SampleText capitalises by
// shifting the first letter from 'a' to 'A'. Earlier entries are picked more often.
constexpr std::array<const char*, 48> kWords = {
    "the",    "of",   "and",  "to",      "a",      "in",      "is",     "unit",   "that",  "for",
    "it",     "with", "as",   "was",     "on",     "be",      "at",     "by",     "this",  "had",
    "not",    "are",  "but",  "from",    "or",     "have",    "an",     "they",   "which", "one",
    "you",    "were", "her",  "all",     "she",    "there",   "would",  "their",  "we",    "him",
    "orvani", "kril", "base", "mission", "attack", "elthari", "supply", "harvest"};

} // namespace

std::vector<uint8_t> SampleText(uint32_t length, uint32_t seed) {
    Random random(seed);
    std::vector<uint8_t> text;
    text.reserve(length + 16);
    bool sentenceStart = true;
    uint32_t lineLength = 0;
    while (text.size() < length) {
        // Squaring a uniform pick favours the front of the list, as real
        // word frequencies do.
        const uint32_t pick = random.Below(kWords.size());
        // Picks 0 to 6 all give index 0, pick 24 gives 576 / 48 = 12, and pick 47 gives 2209 / 48
        // = 46, so the index stays inside the list.
        const char* word = kWords[pick * pick / kWords.size()];
        for (uint32_t i = 0; word[i]; ++i) {
            char c = word[i];
            if (i == 0 && sentenceStart)
                c = char(c - 'a' + 'A');
            text.push_back(uint8_t(c));
        }
        sentenceStart = false;
        // Each word counts as 8 whatever its real length, so a line breaks after its eighth word
        // (64 > 60).
        lineLength += 8;
        const uint32_t mark = random.Below(16);
        if (mark == 0) {
            text.push_back('.');
            sentenceStart = true;
        } else if (mark == 1) {
            text.push_back(',');
        } else if (mark == 2) {
            text.push_back(uint8_t('0' + random.Below(10)));
        }
        if (lineLength > 60) {
            text.push_back('\r');
            text.push_back('\n');
            lineLength = 0;
        } else {
            text.push_back(' ');
        }
    }
    // The loop stops only after a whole word and its separator, so the cut may fall inside a word
    // or between CR and LF.
    text.resize(length);
    return text;
}

std::vector<uint8_t> SampleBinary(uint32_t length, uint32_t seed) {
    Random random(seed);
    std::vector<uint8_t> data;
    data.reserve(length + 32);
    uint32_t id = random.Below(1000);
    while (data.size() < length) {
        // One 32-byte record: id, type, flags, hit points, position, padding.
        std::array<uint8_t, 32> record{};
        // Ids rise by 1 to 3 per record; only their low 16 bits are stored.
        id += 1 + random.Below(3);
        record[0] = uint8_t(id);
        record[1] = uint8_t(id >> 8);
        record[2] = uint8_t(random.Below(24));
        record[3] = uint8_t(random.Below(4) == 0 ? 0x80 : 0x00);
        // Ranges from 40 to 180 in steps of 20, so its high byte is zero.
        const uint32_t hitPoints = 40 + random.Below(8) * 20;
        record[4] = uint8_t(hitPoints);
        record[5] = uint8_t(hitPoints >> 8);
        const uint32_t x = random.Below(4096);
        const uint32_t y = random.Below(4096);
        record[8] = uint8_t(x);
        record[9] = uint8_t(x >> 8);
        record[10] = uint8_t(y);
        record[11] = uint8_t(y >> 8);
        record[12] = uint8_t(random.Below(8));
        record[16] = 0xFF;
        record[17] = 0xFF;
        if (random.Below(3) == 0)
            record[20] = uint8_t(random.Next());
        data.insert(data.end(), record.begin(), record.end());
    }
    // Drops the tail of the last record: length 40 builds two records, 64 bytes, and keeps 40.
    data.resize(length);
    return data;
}

std::vector<uint8_t> SampleSound(uint32_t sampleCount, uint32_t channels, uint32_t seed) {
    Random random(seed);
    std::vector<uint8_t> sound;
    sound.reserve(size_t(sampleCount) * channels * 2);
    const double tone = 220.0 + random.Below(200);
    for (uint32_t i = 0; i < sampleCount; ++i) {
        for (uint32_t c = 0; c < channels; ++c) {
            const double t = double(i) / 22050.0;
            const double envelope = 0.5 + 0.5 * std::sin(t * 3.0);
            // The parts add up to at most about 9000 + 3000 + 300 = 12300 either way, which fits
            // 16 bits. Channel c plays the tone at c + 1 times its pitch.
            double value = 9000.0 * envelope * std::sin(2 * M_PI * tone * (c + 1) * t) +
                           3000.0 * std::sin(2 * M_PI * tone * 2.5 * t) + double(random.Below(600)) - 300.0;
            const auto sample = int16_t(std::lround(value));
            sound.push_back(uint8_t(sample));
            // Going through uint16_t keeps the shift free of the sign: -2 is stored as FE FF.
            sound.push_back(uint8_t(uint16_t(sample) >> 8));
        }
    }
    return sound;
}

std::vector<uint8_t> SampleRandom(uint32_t length, uint32_t seed) {
    Random random(seed);
    std::vector<uint8_t> data(length);
    for (uint8_t& byte : data)
        byte = uint8_t(random.Next());
    return data;
}

} // namespace tools
