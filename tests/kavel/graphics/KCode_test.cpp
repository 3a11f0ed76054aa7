#include "kavel/graphics/KCode.h"

#include "CodeReference.h"
#include "kavel/core/KErr.h"
#include "kavel/graphics/KBltRop.h"
#include "tests/support/CaseName.h"
#include "tests/support/TestHome.h"

#include "host/HostSystem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// In this form the first text handles single head and tail bytes and the second handles 4-byte
// words. Without the flag, the first text is a prologue run at the start of each row and the
// second runs once per unit.
constexpr uint32_t BW = KCODE_BYTE_AND_WORD;
constexpr uint32_t ODD = KCODE_ODD_ROW_SKIPS;

// W is cleared as a full 32-bit value before the byte moves fill its two low bytes, so TW indexes
// the table at S + 256 * D. With S = 5 and D = 2 the entry is 517.
constexpr const char kBlendByte[] = "4 W=0 1 A=S B=D W1=A1 W2=B1 D=TW";
// The word form does the same lookup four times, once per byte of S and D, and gathers the results
// in C so that the destination gets a single 4-byte store.
constexpr const char kBlendWord[] =
    "4 W=0 A=S B=D W1=A1 W2=B1 C1=TW W1=A2 W2=B2 C2=TW W1=A3 W2=B3 C3=TW W1=A4 W2=B4 C4=TW D=C";
// Swapping A and B swaps the halves of the index, which becomes D + 256 * S.
constexpr const char kBlendByteReversed[] = "4 W=0 1 A=D B=S W1=A1 W2=B1 D=TW";
constexpr const char kBlendWordReversed[] =
    "4 W=0 A=D B=S W1=A1 W2=B1 C1=TW W1=A2 W2=B2 C2=TW W1=A3 W2=B3 C3=TW W1=A4 W2=B4 C4=TW D=C";
// The prologue doubles the first source byte and leaves it in W2, where the first unit of
// kDoubleSecond picks it up as the previous byte.
constexpr const char kDoubleFirst[] = "1 W2=S W1=W2 2 D=W";
// W1=W2 has to come before W2=S, otherwise the previous byte would be lost. The two bytes stored
// are the table mix of previous and current byte, then the current byte itself.
constexpr const char kDoubleSecond[] = "1 W1=W2 W2=S W1=TW 2 D=W";
// SC reads at the source address plus C, so C must hold the distance to the other row.
constexpr const char kVerticalSmooth[] = "1 W1=S W2=SC D=TW";
constexpr const char kPixelDouble[] = "1 W1=S W2=W1 2 D=W";

struct ProgramCase {
    // Null when a program without the byte-and-word flag has no row prologue.
    const char* first;
    // In a pair of texts a leading '#' stands for the size each one works in: one byte in the
    // first, four in the second.
    const char* second;
    uint32_t flags;
    bool cIsRowOffset; // C holds the offset to the neighbouring source row
};

// Every documented program form and a spread of others: copies, stores,
// bitwise and arithmetic combinations, byte operands (3 and 4 included),
// state carried from unit to unit, and the same effects written so that no
// fixed routine can take them.
constexpr ProgramCase kPrograms[] = {
    {nullptr, "4 D=S", 0, false},
    {nullptr, "4 D=A", 0, false},
    {nullptr, "1 D=S", 0, false},
    {nullptr, "2 D=S", 0, false},
    {nullptr, "2 D=S^C", 0, false},
    {nullptr, "4 D=S&D", 0, false},
    {nullptr, "1 D=0", 0, false},
    {nullptr, "2 D=1", 0, false},
    {nullptr, "4 D=S A=A", 0, false},
    {nullptr, "4 D=S D=S", 0, false},
    {nullptr, "2 D=C D=D^S", 0, false},
    {nullptr, kVerticalSmooth, 0, true},
    {kDoubleFirst, kDoubleSecond, 0, false},
    {nullptr, kPixelDouble, ODD, false},
    {nullptr, kPixelDouble, 0, false},
    {nullptr, "1 D=S+D-A", 0, false},
    {nullptr, "4 A=A+S D=A", 0, false},
    {"1 B=S", "2 D=B+S", 0, false},
    {"A=S", "4 D=A", 0, false},
    {"2 B=S C=D", "1 D=B^C", 0, false},
    {nullptr, "4 A=S W3=A1 W4=A2 B=W D=B^C", 0, false},
    {nullptr, "4 A=S C3=A3 C4=A4 D=C", 0, false},
    {nullptr, "4 A=S B=A3 C=B1^A4 D=C|A", 0, false},
    {nullptr, "1 A3=S A4=D W1=A3 W2=A4 D=TW", 0, false},
    {nullptr, "4 A=S W3=A4 W4=A3 A=W D=A-S", 0, false},
    {nullptr, "2 A=S-D 1 D=A2 D=D+A1", 0, false},
    {nullptr, "4 a=s^c d=a&d|b", 0, false},
    {"# D=S", "# D=S", BW, false},
    {"# D=C", "# D=C", BW, false},
    {"# D=S&D", "# D=S&D", BW, false},
    {"# D=S|D", "# D=S|D", BW, false},
    {"# D=C^D&S^C", "# D=C^D&S^C", BW, false},
    {"# D=D^C&S^D", "# D=D^C&S^D", BW, false},
    {"# D=S^1&D", "# D=S^1&D", BW, false},
    {"# D=S^1&C", "# D=S^1&C", BW, false},
    {"# D=S|C", "# D=S|C", BW, false},
    {"# D=S&C", "# D=S&C", BW, false},
    {"# D=S^1|D", "# D=S^1|D", BW, false},
    {"# D=S^1|C", "# D=S^1|C", BW, false},
    {"# D=S^1", "# D=S^1", BW, false},
    {"# D=D^1", "# D=D^1", BW, false},
    {"# A=S^C D=A&D^A", "# A=S^C D=A&D^A", BW, false},
    {"# A=C|S^1 D=S&D^A", "# A=C|S^1 D=S&D^A", BW, false},
    {"# D=S&D A=A", "# D=S&D A=A", BW, false},
    {"# D=C^D&S^C", "# D=C^D&S^C", BW | ODD, false},
    {"1 D=B", "4 D=C", BW, false},
    {"1 D=A", "4 D=A", BW, false},
    {"1 D=S", "2 D=S", BW, false},
    {"4 D=S", "4 D=S", BW, false},
    {"1 D=S^C", "4 D=S^C", BW, false},
    {"1 D=S C=C+1", "4 D=S^C", BW, false},
    {kBlendByte, kBlendWord, BW, false},
    {kBlendByte, kBlendWord, BW | ODD, false},
    {kBlendByteReversed, kBlendWordReversed, BW, false},
    {"4 W=0 1 A=S B=D W1=A1 W2=B1 D=TW A=A", kBlendWord, BW, false},
};

struct Shape {
    uint32_t units;
    // With several rows the skips are applied too, and the destination may begin the next row on
    // another alignment.
    uint32_t rows;
    uint32_t offset; // of the destination from a 4-byte boundary
    bool backward;   // rows go up through the buffers
};

// Runs one program both through a compiled stream and through the plain model
// over the same random buffers, and compares everything.
void CheckAgainstModel(const ProgramCase& c, const Shape& shape, uint32_t seed) {
    // No program here advances more than 4 bytes per unit, so a row always fits in this span with
    // 16 bytes to spare.
    const size_t rowSpan = size_t(shape.units) * 4 + 16;
    // The buffers start in the middle and must hold every row in either direction. For 203 units
    // and 5 rows the span is 828 and the arena 23440, so the start near 11720 leaves more than the
    // 5 * 1656 bytes that backward rows can cover.
    const size_t arena = (shape.rows + 2) * rowSpan * 4 + 256;
    const std::vector<uint8_t> destStart = coderef::RandomBytes(arena, seed);
    const std::vector<uint8_t> source = coderef::RandomBytes(arena, seed + 1);
    // The table has one entry for each pair of bytes, 256 * 256. It is built once and shared,
    // since both runs only read it.
    static const std::vector<uint8_t> table = coderef::RandomBytes(65536, 2);
    const std::vector<uint8_t> regs = coderef::RandomBytes(12, seed + 3);

    std::vector<uint8_t> destCompiled = destStart, destModel = destStart;
    CODEPARAMS p{};
    p.size = KCODE_PARAMS_SIZE;
    p.units = shape.units;
    p.rows = shape.rows;
    // A row first moves the pointers forward by up to one span, so going up takes a skip of two
    // spans. With 10 four-byte units the span is 56, the row advances 40 and the skip is -112, a
    // net step of -72.
    const int32_t back = -int32_t(2 * rowSpan);
    // The four skips all differ, so taking the odd-row value for the even one, or source for
    // destination, shows up as different memory. The odd skips are filled in even for programs
    // without the flag, which must then ignore them.
    p.destSkip = shape.backward ? back : 5;
    p.sourceSkip = shape.backward ? back - 1 : 3;
    p.oddDestSkip = shape.backward ? back - 3 : 9;
    p.oddSourceSkip = shape.backward ? back - 2 : 1;
    std::memcpy(&p.a, &regs[0], 4);
    std::memcpy(&p.b, &regs[4], 4);
    std::memcpy(&p.c, &regs[8], 4);
    // Programs that read SC need a real row distance here, because a random C would address memory
    // far outside the source. The negative distance is converted through a signed value and wraps
    // to its 32-bit pattern.
    if (c.cIsRowOffset)
        p.c = shape.backward ? uint32_t(-int32_t(rowSpan)) : uint32_t(rowSpan);
    p.table = table.data();
    const size_t middle = (arena / 2) & ~size_t(3);
    // The copy is taken once registers, skips and table are set, so both runs start from equal
    // state and differ only in the destination buffer.
    CODEPARAMS q = p;
    p.dest = destCompiled.data() + middle + shape.offset;
    q.dest = destModel.data() + middle + shape.offset;
    // The source begins one byte past a multiple of 4 within its buffer, while the destination
    // offset runs from 0 to 3, so the two are tried both with equal and with different alignment.
    p.source = q.source = source.data() + middle + 1;

    HKCODESTREAM stream = nullptr;
    ASSERT_EQ(KCodeCompile(c.first, c.second, nullptr, 160, c.flags, &stream), 1u) << c.second;
    ASSERT_EQ(KCodeExecute(stream, &p), 1u);
    KCodeDelete(stream);
    coderef::Execute(c.first, c.second, c.flags, q);

    // The whole arena is compared, not only the rows, so a stray write into a skip or beyond the
    // last row fails as well.
    EXPECT_TRUE(destCompiled == destModel) << "memory differs";
    // These catch a register that was assigned but not stored back, and one that changed although
    // the program leaves it alone.
    EXPECT_EQ(p.a, q.a);
    EXPECT_EQ(p.b, q.b);
    EXPECT_EQ(p.c, q.c);
    EXPECT_EQ(p.dest, destCompiled.data() + middle + shape.offset) << "D is not written back";
}

class KCodeProgram : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(KCodeProgram, MatchesThePlainModel) {
    // The counts include zero units, rows shorter than a word and lengths that leave different
    // tails. Together with rows, offsets and directions they give 240 shapes for each program.
    constexpr uint32_t kUnits[] = {0, 1, 2, 3, 5, 7, 10, 17, 64, 203};
    constexpr uint32_t kRows[] = {1, 2, 5};
    const ProgramCase& c = GetParam();
    uint32_t seed = 1;
    for (uint32_t units : kUnits)
        for (uint32_t rows : kRows)
            for (uint32_t offset = 0; offset < 4; ++offset)
                for (bool backward : {false, true}) {
                    SCOPED_TRACE(std::string(c.first ? c.first : "(none)") + " | " + c.second + " units " +
                                 std::to_string(units) + " rows " + std::to_string(rows) + " offset " +
                                 std::to_string(offset) + (backward ? " backward" : ""));
                    // A new seed for each shape gives it its own data, and the run stays
                    // repeatable.
                    CheckAgainstModel(c, Shape{units, rows, offset, backward}, seed++);
                    // A failed ASSERT only leaves CheckAgainstModel, so the loop has to look for
                    // the failure itself. Stopping here reports the first bad shape instead of
                    // hundreds.
                    if (::testing::Test::HasFailure())
                        return;
                }
}

INSTANTIATE_TEST_SUITE_P(EveryForm, KCodeProgram, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<ProgramCase>& info) {
                             // Test names may hold only letters, digits and underscores, which the
                             // program texts do not respect, so the name is built from the index.
                             return testsupport::CaseName(info.index, "program");
                         });

// Source and destination in one buffer, a few bytes apart either way, as a
// scroll does: the runs read and write in program order.
TEST(KCodeExecute, OverlappingSourceAndDestinationFollowProgramOrder) {
    const char* const kTexts[][2] = {
        {"# D=S", "# D=S"}, {"# D=S^1&D", "# D=S^1&D"}, {kBlendByte, kBlendWord}};
    const std::vector<uint8_t> table = coderef::RandomBytes(65536, 7);
    for (const auto& texts : kTexts) {
        // The distance is source minus destination. At -1 a byte copy reads what the step before
        // it wrote, while at 4 or 8 it reads bytes not yet overwritten.
        for (int distance : {-9, -5, -4, -3, -1, 0, 1, 3, 4, 8}) {
            SCOPED_TRACE(std::string(texts[1]) + " distance " + std::to_string(distance));
            const std::vector<uint8_t> start = coderef::RandomBytes(400, uint32_t(distance + 50));
            // The source lies inside the destination buffer, so the model needs its own copy of
            // both and must not read bytes written by the compiled run.
            std::vector<uint8_t> compiled = start, model = start;
            CODEPARAMS p{};
            p.units = 61;
            p.rows = 3;
            // Rows are 64 bytes apart, a multiple of 4, so every row starts with the same
            // alignment as the first.
            p.destSkip = 64 - 61;
            p.sourceSkip = 64 - 61;
            p.table = table.data();
            p.c = 0x5A5A5A5A;
            CODEPARAMS q = p;
            p.dest = compiled.data() + 101;
            p.source = compiled.data() + 101 + distance;
            q.dest = model.data() + 101;
            q.source = model.data() + 101 + distance;
            HKCODESTREAM stream = nullptr;
            ASSERT_EQ(KCodeCompile(texts[0], texts[1], nullptr, 160, BW, &stream), 1u);
            KCodeExecute(stream, &p);
            KCodeDelete(stream);
            coderef::Execute(texts[0], texts[1], BW, q);
            EXPECT_TRUE(compiled == model);
        }
    }
}

// A helper that returns a value cannot use ASSERT, so a failed compile is recorded and the caller
// carries on with whatever handle was stored.
HKCODESTREAM Compile(const char* first, const char* second, uint32_t flags, uint32_t loops = 160) {
    HKCODESTREAM stream = nullptr;
    EXPECT_EQ(KCodeCompile(first, second, nullptr, loops, flags, &stream), 1u) << second;
    return stream;
}

TEST(KCodeExecute, CopyOfThreeWordsAdvancesTwelveBytes) {
    std::vector<uint8_t> src = coderef::RandomBytes(64, 3);
    std::vector<uint8_t> dst(64, 0xEE);
    HKCODESTREAM stream = Compile(nullptr, "4 D=S", 0);
    CODEPARAMS p{};
    p.size = KCODE_PARAMS_SIZE;
    p.units = 3;
    p.rows = 2;
    p.dest = dst.data();
    p.source = src.data();
    EXPECT_EQ(KCodeExecute(stream, &p), 1u);
    KCodeDelete(stream);
    // The second row continues 12 bytes on, where the first ended.
    EXPECT_EQ(0, std::memcmp(dst.data(), src.data(), 24));
    // Two rows of 3 units of 4 bytes end at byte 24, and the filler after it must survive.
    for (size_t i = 24; i < dst.size(); ++i)
        EXPECT_EQ(dst[i], 0xEE) << i;
}

TEST(KCodeExecute, VerticalSmoothingMixesTwoSourceRows) {
    // Two rows are produced but three are needed, because each output row also reads the source
    // row below it.
    const std::vector<uint8_t> src = coderef::RandomBytes(3 * 40, 4);
    const std::vector<uint8_t> table = coderef::RandomBytes(65536, 5);
    std::vector<uint8_t> dst(2 * 32, 0);
    HKCODESTREAM stream = Compile(nullptr, kVerticalSmooth, 0, 320);
    CODEPARAMS p{};
    p.units = 31;
    p.rows = 2;
    p.destSkip = 1;
    p.sourceSkip = 40 - 31;
    p.dest = dst.data();
    p.source = src.data();
    p.table = table.data();
    // C equals the distance between source rows. The last unit of row 1 reads bytes 70 and 110 of
    // the 120 available.
    p.c = 40;
    KCodeExecute(stream, &p);
    KCodeDelete(stream);
    for (uint32_t r = 0; r < 2; ++r)
        for (uint32_t i = 0; i < 31; ++i) {
            const uint8_t* s = &src[r * 40 + i];
            EXPECT_EQ(dst[r * 32 + i], table[s[0] + 256 * s[40]]) << r << "," << i;
        }
    EXPECT_EQ(p.c, 40u);
}

TEST(KCodeExecute, HorizontalDoublingWritesTwoPlusTwiceTheUnits) {
    const std::vector<uint8_t> src = coderef::RandomBytes(2 * 20, 6);
    const std::vector<uint8_t> table = coderef::RandomBytes(65536, 7);
    std::vector<uint8_t> dst(2 * 40, 0xEE);
    HKCODESTREAM stream = Compile(kDoubleFirst, kDoubleSecond, 0, 320);
    CODEPARAMS p{};
    p.units = 15;
    p.rows = 2;
    // The prologue writes 2 bytes from 1 source byte and each of the 15 units writes 2 more from
    // 1. A row therefore covers 32 destination and 16 source bytes, leaving skips of 8 and 4.
    p.destSkip = 40 - (2 + 2 * 15);
    p.sourceSkip = 20 - (1 + 15);
    p.dest = dst.data();
    p.source = src.data();
    p.table = table.data();
    KCodeExecute(stream, &p);
    KCodeDelete(stream);
    for (uint32_t r = 0; r < 2; ++r) {
        const uint8_t* s = &src[r * 20];
        const uint8_t* d = &dst[r * 40];
        EXPECT_EQ(d[0], s[0]);
        EXPECT_EQ(d[1], s[0]);
        for (uint32_t i = 0; i < 15; ++i) {
            // Unit i mixes source bytes i and i + 1, since W still holds the byte read by the
            // prologue or by the unit before.
            EXPECT_EQ(d[2 + 2 * i], table[s[i] + 256 * s[i + 1]]) << i;
            EXPECT_EQ(d[3 + 2 * i], s[i + 1]) << i;
        }
        for (uint32_t i = 32; i < 40; ++i)
            EXPECT_EQ(d[i], 0xEE);
    }
}

TEST(KCodeExecute, PixelDoublingUsesOddRowSkipsAfterAlternateRows) {
    const std::vector<uint8_t> src = coderef::RandomBytes(4 * 16, 8);
    std::vector<uint8_t> dst(4 * 64, 0xEE);
    HKCODESTREAM stream = Compile(nullptr, kPixelDouble, ODD, 320);
    CODEPARAMS p{};
    p.units = 16;
    p.rows = 4;
    p.destSkip = 0;          // rows 0 and 2: the next row follows at once
    p.oddDestSkip = 64 - 32; // rows 1 and 3 (n - r odd): skip to the next 64
    p.sourceSkip = 0;
    p.oddSourceSkip = 0;
    p.dest = dst.data();
    p.source = src.data();
    KCodeExecute(stream, &p);
    KCodeDelete(stream);
    // Follows the destination through the alternating skips. The four rows start at 0, 32, 96 and
    // 128.
    size_t at = 0;
    for (uint32_t r = 0; r < 4; ++r) {
        for (uint32_t i = 0; i < 16; ++i) {
            EXPECT_EQ(dst[at + 2 * i], src[r * 16 + i]);
            EXPECT_EQ(dst[at + 2 * i + 1], src[r * 16 + i]);
        }
        at += 32 + ((4 - r) & 1 ? 32 : 0);
    }
}

TEST(KCodeExecute, BlendTablesMatchPlainLoops) {
    const std::vector<uint8_t> table = coderef::RandomBytes(65536, 9);
    for (bool reversed : {false, true}) {
        for (uint32_t offset = 0; offset < 4; ++offset) {
            const std::vector<uint8_t> src = coderef::RandomBytes(7 * 80, 10 + offset);
            // The 4 extra bytes leave room for the last row at the largest offset, 3.
            const std::vector<uint8_t> start = coderef::RandomBytes(7 * 80 + 4, 20 + offset);
            std::vector<uint8_t> dst = start;
            HKCODESTREAM stream = reversed ? Compile(kBlendByteReversed, kBlendWordReversed, BW)
                                           : Compile(kBlendByte, kBlendWord, BW);
            CODEPARAMS p{};
            p.units = 77;
            p.rows = 7;
            p.destSkip = 80 - 77;
            p.sourceSkip = 80 - 77;
            p.dest = dst.data() + offset;
            p.source = src.data();
            p.table = table.data();
            KCodeExecute(stream, &p);
            KCodeDelete(stream);
            for (uint32_t r = 0; r < 7; ++r)
                for (uint32_t i = 0; i < 77; ++i) {
                    // The destination operand comes from the untouched copy, because dst already
                    // holds the blended result.
                    const uint32_t s = src[r * 80 + i], d = start[offset + r * 80 + i];
                    const uint8_t expected = reversed ? table[256 * s + d] : table[256 * d + s];
                    ASSERT_EQ(dst[offset + r * 80 + i], expected) << r << "," << i;
                }
        }
    }
}

// A blend table of exactly 65,536 entries ends where an inaccessible page
// begins: every form of the blend programs, the fixed routines and the
// general ones, reads its last entry and nothing past it.
TEST(KCodeExecute, BlendsReadNothingPastTheEndOfTheirTable) {
    constexpr size_t kTable = 65536;
    const size_t page = host::PageSize();
    // The table has to fill whole pages, otherwise its last byte would not touch the inaccessible
    // page.
    ASSERT_EQ(kTable % page, 0u);
    // One page more is reserved than is committed, and touching that last page faults.
    void* region = host::VirtualReserve(kTable + page);
    ASSERT_NE(region, nullptr);
    ASSERT_TRUE(host::VirtualCommit(region, kTable));
    uint8_t* table = static_cast<uint8_t*>(region);
    // The last entry is (65535 * 7 + 3) mod 256 = 252, which differs from the 0xFF that fills the
    // buffers, so a unit that was left out cannot pass for a blended one.
    for (size_t i = 0; i < kTable; ++i)
        table[i] = uint8_t(i * 7 + 3);
    const ProgramCase kBlends[] = {
        {kBlendByte, kBlendWord, BW, false},
        {kBlendByteReversed, kBlendWordReversed, BW, false},
        {"4 W=0 1 A=S B=D W1=A1 W2=B1 D=TW A=A", kBlendWord, BW, false},
        {nullptr, "1 A3=S A4=D W1=A3 W2=A4 D=TW", 0, false},
    };
    for (const ProgramCase& c : kBlends) {
        // With S and D both 0xFF the index is 255 + 256 * 255 = 65535 in either operand order.
        // Each lookup thus hits the last entry, and one that loads more than a byte there would
        // cross into the next page.
        std::vector<uint8_t> src(67, 0xFF), dst(67, 0xFF);
        HKCODESTREAM stream = Compile(c.first, c.second, c.flags);
        ASSERT_NE(stream, nullptr) << c.second;
        CODEPARAMS p{};
        p.units = 64;
        p.rows = 1;
        // Starting at offset 1, the 64 units of a byte-and-word program split into 3 head bytes,
        // 15 words and 1 tail byte, so each kind of run reads the table.
        p.dest = dst.data() + 1;
        p.source = src.data() + 1;
        p.table = table;
        KCodeExecute(stream, &p);
        KCodeDelete(stream);
        // Bytes 1 and 64 are the first and last of the row, written by the head and the tail in
        // the byte-and-word programs.
        EXPECT_EQ(dst[1], table[kTable - 1]) << c.second;
        EXPECT_EQ(dst[64], table[kTable - 1]) << c.second;
    }
    host::VirtualRelease(region, kTable + page);
}

// With the byte-and-word form the row splits into head bytes, words and tail
// bytes by the first row's address; counters in A and B show the runs.
TEST(KCodeExecute, ByteAndWordRowSplitsByTheFirstAddress) {
    struct Case {
        // heads counts the head and tail bytes together, since the same byte program runs for
        // both.
        uint32_t offset, units, heads, words;
    };
    // At offset 1 with 10 units, 3 bytes reach the boundary, one word follows and 3 bytes remain:
    // 6 byte runs and 1 word run. With 2 units the row ends before the boundary and no word is
    // written.
    constexpr Case kCases[] = {{1, 10, 6, 1}, {1, 2, 2, 0}, {0, 10, 2, 2}, {3, 3, 3, 0}, {2, 6, 2, 1}};
    for (const Case& c : kCases) {
        std::vector<uint8_t> buffer(64, 0);
        const std::vector<uint8_t> src = coderef::RandomBytes(64, c.units);
        // The constant 1 means all bits set, that is -1, so subtracting it adds one per run. A is
        // counted in its low byte alone, which is enough for the at most 12 byte runs here.
        HKCODESTREAM stream = Compile("1 D=S A=A-1", "4 D=S B=B-1", BW);
        CODEPARAMS p{};
        p.units = c.units;
        p.rows = 2;
        // Rows 32 bytes apart keep the alignment of the first, so both rows split alike and the
        // totals are twice the row's counts.
        p.destSkip = 32 - int32_t(c.units);
        p.sourceSkip = 32 - int32_t(c.units);
        p.dest = buffer.data() + c.offset;
        p.source = src.data();
        KCodeExecute(stream, &p);
        KCodeDelete(stream);
        EXPECT_EQ(p.a, 2 * c.heads) << c.offset << "/" << c.units;
        EXPECT_EQ(p.b, 2 * c.words) << c.offset << "/" << c.units;
        EXPECT_EQ(0, std::memcmp(buffer.data() + c.offset, src.data(), c.units));
    }
}

TEST(KCodeExecute, HeadAndTailUseTheLowPatternByteAndWordsTheWholePattern) {
    std::vector<uint8_t> buffer(16, 0);
    HKCODESTREAM stream = Compile("# D=C", "# D=C", BW);
    CODEPARAMS p{};
    p.units = 10;
    p.rows = 1;
    p.dest = buffer.data() + 1;
    // The word is stored low byte first, as 11 22 33 44 at bytes 4 to 7. The 3 head and 3 tail
    // bytes repeat only 11.
    p.c = 0x44332211;
    KCodeExecute(stream, &p);
    KCodeDelete(stream);
    const uint8_t expected[16] = {0,    0x11, 0x11, 0x11, 0x11, 0x22, 0x33, 0x44,
                                  0x11, 0x11, 0x11, 0,    0,    0,    0,    0};
    EXPECT_EQ(0, std::memcmp(buffer.data(), expected, 16));
}

TEST(KCodeExecute, RegistersAreWrittenBackOnlyWhenAssigned) {
    std::vector<uint8_t> dst(64, 0), src = coderef::RandomBytes(64, 11);
    HKCODESTREAM assigns = Compile(nullptr, "4 A=S D=A", 0);
    HKCODESTREAM leaves = Compile(nullptr, "4 D=S", 0);
    CODEPARAMS p{};
    p.units = 5;
    p.rows = 1;
    p.dest = dst.data();
    p.source = src.data();
    p.a = 0x12345678;
    p.b = 0x9ABCDEF0;
    p.c = 0x0F0F0F0F;
    // Copied before the first run, so q still holds the starting values when the stream that
    // assigns no register is run on it.
    CODEPARAMS q = p;
    KCodeExecute(assigns, &p);
    uint32_t last;
    // Five units of 4 bytes read 20 bytes, so A ends with the word at offset 16.
    std::memcpy(&last, &src[16], 4);
    EXPECT_EQ(p.a, last);
    KCodeExecute(leaves, &q);
    EXPECT_EQ(q.a, 0x12345678u);
    EXPECT_EQ(q.b, 0x9ABCDEF0u);
    EXPECT_EQ(q.c, 0x0F0F0F0Fu);
    // No rows: nothing runs, the registers stay.
    CODEPARAMS none = p;
    none.rows = 0;
    none.a = 7;
    KCodeExecute(assigns, &none);
    EXPECT_EQ(none.a, 7u);
    KCodeDelete(assigns);
    KCodeDelete(leaves);
}

TEST(KCodeExecute, RefusesANullOrDeletedStream) {
    CODEPARAMS p{};
    // Clearing the error first proves that the 87 below was set by this call and is not left over
    // from an earlier one.
    KErrSetLastError(0);
    EXPECT_EQ(KCodeExecute(nullptr, &p), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);
    HKCODESTREAM stream = Compile(nullptr, "4 D=S", 0);
    EXPECT_EQ(KCodeExecute(stream, nullptr), 0u);
    KCodeDelete(stream);
}

// ---------------------------------------------------------------------------
// Compiling

struct ErrorCase {
    const char* first;
    const char* second;
    uint32_t flags;
    // Exactly one of the two offsets is -1 in each case, which tells the test in whose text the
    // error is expected.
    int inFirst;  // offset in the first text, -1 when the error is not there
    int inSecond; // offset in the second text, -1 when the error is not there
};

// Offsets count in the caller's text, not in the text as compiled. In the prologue D=X the bad
// letter is character 6 once the four added characters stand in front, yet 2 is reported.
constexpr ErrorCase kErrors[] = {
    {nullptr, "D=", 0, -1, 0},          // fewer than 3 characters
    {nullptr, "D=X", 0, -1, 2},         // not in the grammar
    {nullptr, "0=S", 0, -1, 0},         // constant destination
    {nullptr, "4 1=S", 0, -1, 2},       // constant destination
    {nullptr, "W3=W1", 0, -1, 5},       // byte 3 with byte 1: at the end of the text
    {nullptr, "W4=TW", 0, -1, 5},       // byte 4 with the register as index
    {nullptr, "W1=W3", 0, -1, 5},       // byte 1 with byte 3
    {nullptr, "TA=A4", 0, -1, 5},       // byte 4 with the register as index
    {nullptr, "1 D=S W3=W", 0, -1, 10}, // byte 3 with the whole register
    {nullptr, "1 2 4", 0, -1, 5},       // no operation
    {nullptr, "     ", 0, -1, 5},       // no operation
    {nullptr, "D=S?", 0, -1, 3},        {nullptr, "D=S&", 0, -1, 4},        {nullptr, "D S", 0, -1, 1},
    {nullptr, "D=SS", 0, -1, 3},        {nullptr, "4 D=S 3 D=C", 0, -1, 6}, {nullptr, "D=S1", 0, -1, 3},
    {nullptr, "D=S=C", 0, -1, 3},       {nullptr, "D=WA", 0, -1, 3}, // a 32-bit value cannot address memory
    {nullptr, "# D=S", 0, -1, 0}, // '#' only means something in the byte-and-word form
    {"D=X", "4 D=S", 0, 2, -1},   // after the "W=0 " that the prologue receives
    {"D=S", "D=Q", 0, -1, 2},           {"# D=S&Q", "# D=S", BW, 6, -1},    {"1", "# D=S", BW, 0, -1},
    {"", "# D=S", BW, 0, -1},
};

TEST(KCodeCompile, EveryErrorPointsWhereCompilingStopped) {
    for (const ErrorCase& c : kErrors) {
        SCOPED_TRACE(std::string(c.first ? c.first : "(none)") + " | " + c.second);
        // A handle that is not null beforehand shows that a failed compile clears it and does not
        // merely leave it alone.
        HKCODESTREAM stream = reinterpret_cast<HKCODESTREAM>(uintptr_t(1));
        const char* at = "untouched";
        EXPECT_EQ(KCodeCompile(c.first, c.second, &at, 160, c.flags, &stream), 0u);
        EXPECT_EQ(stream, nullptr);
        if (c.inFirst >= 0) {
            // This compares addresses, not characters, so the error position must lie in the
            // string passed in and not in an internal copy.
            EXPECT_EQ(at, c.first + c.inFirst);
        } else {
            EXPECT_EQ(at, c.second + c.inSecond);
        }
    }
}

TEST(KCodeCompile, AcceptsTheOperandFormsOfTheGrammar) {
    // Bytes 3 and 4 of one register may be moved between each other, and W3=A1 is accepted because
    // the registers differ, whereas W3=W1 is refused above. Lower case letters and extra spaces
    // are allowed too.
    constexpr const char* kTexts[] = {
        "W3=W4",   "W3=A1",       "A=W3^W1",   "a1=s b2=d c3=t c4=tw",
        "D=TW",    "1 D=SC",      "2 D=DA+TB", "4 W=0 D=1",
        "D=S-0",   "  4   D=S  ", "W3=C4",     "C4=C4",
        "1 A=A-1", "D=C^D&S^C",   "W2=B",      "T=D S=T",
    };
    for (const char* text : kTexts) {
        HKCODESTREAM stream = nullptr;
        const char* at = "untouched";
        EXPECT_EQ(KCodeCompile(nullptr, text, &at, 1, 0, &stream), 1u) << text;
        // Success resets the error position to null, so a caller can tell from it alone that the
        // text was accepted.
        EXPECT_EQ(at, nullptr) << text;
        EXPECT_EQ(KCodeDelete(stream), 1u);
    }
}

TEST(KCodeCompile, RefusesBadArguments) {
    HKCODESTREAM stream = nullptr;
    // Each row has just one bad argument, so a refusal can be traced to it.
    const struct {
        const char* second;
        uint32_t loops;
        HKCODESTREAM* handle;
    } kCases[] = {
        {"4 D=S", 160, nullptr}, {"4 D=S", 0, &stream}, {"", 160, &stream}, {nullptr, 160, &stream}};
    for (const auto& c : kCases) {
        KErrSetLastError(0);
        EXPECT_EQ(KCodeCompile(nullptr, c.second, nullptr, c.loops, 0, c.handle), 0u);
        EXPECT_EQ(KErrGetLastError(), 87u);
    }
}

TEST(KCodeCompile, TextsLongerThanTheLimitAreRefusedNotCut) {
    std::string text = "4";
    // The text grows from 1 character in steps of 4 and stops at 253, and two spaces then bring it
    // to exactly 255.
    while (text.size() + 4 <= 255)
        text += " D=S";
    text.resize(255, ' ');
    HKCODESTREAM stream = nullptr;
    EXPECT_EQ(KCodeCompile(nullptr, text.c_str(), nullptr, 160, 0, &stream), 1u);
    KCodeDelete(stream);
    const std::string longer = text + " D=C";
    const char* at = nullptr;
    EXPECT_EQ(KCodeCompile(nullptr, longer.c_str(), &at, 160, 0, &stream), 0u);
    // The error position is the first character past the limit, although the text beyond it is
    // valid.
    EXPECT_EQ(at, longer.c_str() + 255);
    // A row prologue receives four characters in front, so 251 is its limit.
    const std::string prologue(252, ' ');
    // The 252 spaces and the four characters put in front make 256, one too many. The position is
    // again given in the caller's text, hence 251.
    EXPECT_EQ(KCodeCompile(prologue.c_str(), "4 D=S", &at, 160, 0, &stream), 0u);
    EXPECT_EQ(at, prologue.c_str() + 251);
}

TEST(KCodeGetListing, StopsAtTheEndOfAFullLengthText) {
    std::string text(251, ' ');
    text += "D=S&"; // 255 characters, the last an operator with nothing after it
    char buffer[64];
    // The missing operand would lie just past the last character, so the parser has to see the end
    // of the text there and fail.
    EXPECT_EQ(KCodeGetListing(text.c_str(), buffer, sizeof(buffer)), 0u);
    EXPECT_STREQ(buffer, "");
}

TEST(KCodeDelete, RefusesNullAndUnknownHandles) {
    KErrSetLastError(0);
    EXPECT_EQ(KCodeDelete(nullptr), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);
    HKCODESTREAM stream = Compile(nullptr, "4 D=S", 0);
    EXPECT_EQ(KCodeDelete(stream), 1u);
    KErrSetLastError(0);
    // The handle was valid a moment ago, but a second delete is refused with an error like any
    // unknown handle.
    EXPECT_EQ(KCodeDelete(stream), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);
}

// ---------------------------------------------------------------------------
// Listing

TEST(KCodeGetListing, CopyListsItsAdvancesAndEndsWithRet) {
    char buffer[256];
    ASSERT_EQ(KCodeGetListing("4 D=S", buffer, sizeof(buffer)), 1u);
    // The pointers move after the operation, the source first, each by the 4 bytes of the access.
    EXPECT_STREQ(buffer, "move [d],[s]\ninc  s,4\ninc  d,4\nret");
}

TEST(KCodeGetListing, ShowsOperandFormsAndAdvancesOfPlainAccessesOnly) {
    struct Case {
        const char* text;
        const char* listing;
    };
    // Only plain [s], [d] and [t] accesses advance their pointer, by the size in force at that
    // access; [s+c] and [t+w] do not. Operators apply strictly from left to right, so S^1&D is
    // (S^1)&D. Bytes 3 and 4 are reached by rotating the register by 16 and back.
    constexpr Case kCases[] = {
        {"1 W1=S W2=SC D=TW", "move wl,[s]\nmove wh,[s+c]\nmove [d],[t+w]\ninc  s,1\ninc  d,1\nret"},
        {"2 A=1 b=0", "move ax,0FFFFh\nmove bx,0\nret"},
        {"4 D=S^1&D", "move r,[s]\nxor  r,0FFFFFFFFh\nand  r,[d]\nmove [d],r\ninc  s,4\ninc  d,4\nret"},
        {"1 C3=TW C4=TW", "ror  c,16\nmove cl,[t+w]\nmove ch,[t+w]\nror  c,16\nret"},
        {"W1=A3 W2=B3", "ror  a,16\nmove wl,al\nror  a,16\nror  b,16\nmove wh,bl\nror  b,16\nret"},
        {"1 D=S 4 T=A", "move [d],[s]\nmove [t],a\ninc  s,1\ninc  t,4\ninc  d,1\nret"},
    };
    for (const Case& c : kCases) {
        char buffer[512];
        ASSERT_EQ(KCodeGetListing(c.text, buffer, sizeof(buffer)), 1u) << c.text;
        EXPECT_STREQ(buffer, c.listing) << c.text;
    }
}

TEST(KCodeGetListing, IsCutToTheBufferAndEmptyOnErrors) {
    char buffer[8];
    EXPECT_EQ(KCodeGetListing("4 D=S", buffer, sizeof(buffer)), 1u);
    // Seven characters and the terminator fill the 8 bytes, and a cut listing still counts as
    // success.
    EXPECT_STREQ(buffer, "move [d");
    // Filling the buffer first shows that the error path itself writes the empty string.
    std::memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(KCodeGetListing("W3=W1", buffer, sizeof(buffer)), 0u);
    EXPECT_STREQ(buffer, "");
    // The listing takes the text alone: no prologue, no '#'.
    EXPECT_EQ(KCodeGetListing("# D=S", buffer, sizeof(buffer)), 0u);
    for (const auto& args : {std::make_pair("", 8u), std::make_pair("4 D=S", 0u)}) {
        KErrSetLastError(0);
        EXPECT_EQ(KCodeGetListing(args.first, buffer, args.second), 0u);
        EXPECT_EQ(KErrGetLastError(), 87u);
    }
    KErrSetLastError(0);
    EXPECT_EQ(KCodeGetListing("4 D=S", nullptr, 8), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);
}

// ---------------------------------------------------------------------------
// Shutdown

class KCodeShutdown : public testsupport::HomeTest {};

TEST_F(KCodeShutdown, DestroyFreesEveryStreamLeft) {
    KBltDestroy(); // the raster-operation cache holds streams of its own
    // Both streams are deliberately left undeleted, so that KCodeDestroy has something to free.
    HKCODESTREAM a = Compile(nullptr, "4 D=S", 0);
    HKCODESTREAM b = Compile("# D=S", "# D=S", BW);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(KCodeDestroy(), 1u);
    KErrSetLastError(0);
    // A handle from before the shutdown must be unknown afterwards and be refused like one already
    // deleted.
    EXPECT_EQ(KCodeDelete(a), 0u);
    EXPECT_EQ(KErrGetLastError(), 87u);
    // A second call with nothing left to free must succeed as well.
    EXPECT_EQ(KCodeDestroy(), 1u);
}

} // namespace
