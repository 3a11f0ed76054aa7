/*
 * Checks the arbitrary-precision integer functions by their results: conversions, arithmetic,
 * powers, shifts and bitwise operations. Small inputs are compared with worked constants, while
 * large ones are checked through algebraic identities, so no long expected values are stored.
 * Helpers build each number inside an owning pointer, and big results are compared through their
 * exported bytes. Several calls pass one number as both input and result, because the functions
 * have to allow that.
 */
#include "kavel/core/KBig.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// Lets unique_ptr release a number through KBigDel, so a test that leaves early on a failed ASSERT
// still frees what it made.
struct BigDeleter {
    void operator()(KBIGNUM* n) const { KBigDel(n); }
};
using Big = std::unique_ptr<KBIGNUM, BigDeleter>;

// The EXPECT is not fatal: if creation fails, the caller still gets a Big, holding whatever
// KBigNew left in n. A new number counts as zero, which tests rely on when they use NewBig() as
// the operand 0.
Big NewBig() {
    KBIGNUM* n = nullptr;
    EXPECT_EQ(KBigNew(&n), 1u);
    return Big(n);
}

Big FromDecimal(const char* text) {
    Big n = NewBig();
    KBigFromStr(n.get(), text);
    return n;
}

Big FromU32(uint32_t v) {
    Big n = NewBig();
    KBigFromUnsigned(n.get(), v);
    return n;
}

// Exports the number as little-endian bytes, trimmed to the count that KBigToBinary reports, so
// zero gives an empty vector. Anything above 1024 bytes would be cut off. The largest values
// compared here, squares of about 76 digits, need roughly 304 bytes.
std::vector<uint8_t> Bytes(KBIGNUM* n) {
    std::vector<uint8_t> out(1024);
    uint32_t count = 0;
    KBigToBinary(n, out.data(), uint32_t(out.size()), &count);
    out.resize(count);
    return out;
}

// Relies on the export having no leading zero bytes, so equal values give vectors of equal length.
// Numbers that differ only above byte 1024 would compare equal.
bool Equal(KBIGNUM* a, KBIGNUM* b) {
    return Bytes(a) == Bytes(b);
}

// 2^bits - 1.
Big Mersenne(uint32_t bits) {
    // Bit number `bits` alone is set, and taking one away turns it into `bits` ones: for 61, 2^61
    // becomes 61 one bits.
    Big n = NewBig();
    KBigSetPowerOfTwo(n.get(), bits);
    KBigDec(n.get(), n.get());
    return n;
}

// A deterministic pseudo-random number of `digits` 32-bit digits.
Big Pseudo(uint32_t digits, uint32_t seed) {
    std::vector<uint8_t> bytes(digits * 4);
    for (uint8_t& b : bytes) {
        // Unsigned arithmetic wraps, so a seed gives the same bytes on every platform. Bits 16 to
        // 23 are used because the low bits of such a generator repeat after short periods.
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    // The last byte is the most significant one. Setting its top bit keeps the number at exactly
    // digits * 4 bytes and never zero.
    bytes.back() |= 0x80;
    Big n = NewBig();
    KBigFromBinary(n.get(), bytes.data(), uint32_t(bytes.size()));
    return n;
}

} // namespace

TEST(KBig, CarryMakesASecondDigit) {
    Big a = FromU32(0xFFFFFFFF);
    KBigInc(a.get(), a.get());
    ASSERT_EQ(KBigDigitCount(a.get()), 2u);
    EXPECT_EQ(KBigDigit(a.get(), 0), 0u);
    EXPECT_EQ(KBigDigit(a.get(), 1), 1u);
    // The way back borrows across the digit border, and the emptied upper digit must no longer be
    // counted.
    KBigDec(a.get(), a.get());
    EXPECT_EQ(KBigDigitCount(a.get()), 1u);
    EXPECT_EQ(KBigDigit(a.get(), 0), 0xFFFFFFFFu);
}

TEST(KBig, BinaryRoundTripIsLittleEndian) {
    const uint8_t in[] = {1, 2, 3, 4, 5};
    Big n = NewBig();
    KBigFromBinary(n.get(), in, 5);
    ASSERT_EQ(KBigDigitCount(n.get()), 2u);
    EXPECT_EQ(KBigDigit(n.get(), 0), 0x04030201u);
    EXPECT_EQ(KBigDigit(n.get(), 1), 0x05u);
    EXPECT_EQ(Bytes(n.get()), std::vector<uint8_t>(in, in + 5));

    const uint8_t* exported = nullptr;
    uint32_t count = 0;
    // Hands out a pointer instead of filling a buffer. The test reads through it while n is alive
    // and unchanged, and does not free it.
    KBigGetBinary(n.get(), &exported, &count);
    ASSERT_EQ(count, 5u);
    EXPECT_EQ(std::vector<uint8_t>(exported, exported + count), std::vector<uint8_t>(in, in + 5));

    Big zero = NewBig();
    uint8_t buffer[4] = {9, 9, 9, 9};
    EXPECT_EQ(KBigToBinary(zero.get(), buffer, 4, &count), 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(KBigToBinary(n.get(), buffer, 3, &count), 3u); // cut to the buffer
}

TEST(KBig, DecimalTextIsNotChecked) {
    struct Case {
        const char* text;
        uint32_t expected;
    };
    // Each character adds its code minus '0' after a multiplication by ten, with no check for
    // digits: in "1a", 'a' is 97 - 48 = 49, so the result is 1 * 10 + 49 = 59.
    constexpr Case kCases[] = {{"123", 123}, {"1a", 59}, {"", 0}, {"4294967295", 0xFFFFFFFF}};
    for (const Case& c : kCases) {
        Big n = FromDecimal(c.text);
        // Starts nonzero so that the empty text shows 0 being written, not a variable left alone.
        uint32_t value = 7;
        KBigToUnsigned(n.get(), &value);
        EXPECT_EQ(value, c.expected) << c.text;
    }
}

TEST(KBig, PrefixedBinaryReadsCountThenBytes) {
    // The count is written in base-255 digits, highest first, and the byte 255 ends it. Here the
    // count is 3, so 1 + 1 + 3 = 5 bytes are used and 0xDD is left over.
    const uint8_t in[] = {3, 255, 0xAA, 0xBB, 0xCC, 0xDD};
    Big n = NewBig();
    uint32_t used = 0;
    KBigFromPrefixedBinary(n.get(), in, sizeof(in), &used);
    EXPECT_EQ(used, 5u);
    uint32_t v = 0;
    KBigToUnsigned(n.get(), &v);
    EXPECT_EQ(v, 0xCCBBAAu);

    // A count past the end is cut to what remains; an empty input gives 0.
    const uint8_t longCount[] = {1, 0, 255, 0x11};
    // The digits 1, 0 mean 1 * 255 + 0 = 255 bytes, but one is left, so used is 3 + 1 = 4.
    KBigFromPrefixedBinary(n.get(), longCount, sizeof(longCount), &used);
    EXPECT_EQ(used, 4u);
    KBigToUnsigned(n.get(), &v);
    EXPECT_EQ(v, 0x11u);
    KBigFromPrefixedBinary(n.get(), in, 0, &used);
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(KBigIsZero(n.get()), 1u);
}

TEST(KBig, PrefixedExportReadsBack) {
    Big n = Pseudo(80, 3); // 320 bytes: a two-digit base-255 count
    // Starts zeroed, with no storage. The export calls allocate it, and KBigFreeByteArray has to
    // release it at the end.
    KBIGBYTEARRAY array{};
    KBigToPrefixedByteArray(n.get(), &array, 0);
    ASSERT_GT(array.count, 320u);
    EXPECT_EQ(array.storage[0], 1);
    EXPECT_EQ(array.storage[1], 320 - 255);
    EXPECT_EQ(array.storage[2], 255);
    Big back = NewBig();
    uint32_t used = 0;
    KBigFromPrefixedBinary(back.get(), array.storage, array.count, &used);
    EXPECT_EQ(used, array.count);
    EXPECT_TRUE(Equal(n.get(), back.get()));
    KBigToByteArray(n.get(), &array, 1); // appended after the prefixed form
    EXPECT_EQ(array.count, 3u + 320u + 320u);
    KBigFreeByteArray(&array);
}

TEST(KBig, PowModSmallCases) {
    Big r = NewBig();
    Big four = FromU32(4), thirteen = FromU32(13), m = FromU32(497), zero = NewBig();
    // 4^8 mod 497 is 429 and 4^4 is 256, so 4^12 gives 484, and 484 * 4 = 1936 leaves 445.
    KBigPowMod(r.get(), four.get(), thirteen.get(), m.get());
    uint32_t v = 0;
    KBigToUnsigned(r.get(), &v);
    EXPECT_EQ(v, 445u);
    KBigPowMod(r.get(), four.get(), zero.get(), m.get());
    EXPECT_EQ(KBigIsOne(r.get()), 1u);
    // A zero exponent gives 1 even when the modulus is zero, whereas a nonzero exponent with a
    // zero modulus gives 0.
    KBigPowMod(r.get(), four.get(), zero.get(), zero.get());
    EXPECT_EQ(KBigIsOne(r.get()), 1u);
    KBigPowMod(r.get(), four.get(), thirteen.get(), zero.get()); // no fault on a zero modulus
    EXPECT_EQ(KBigIsZero(r.get()), 1u);
}

TEST(KBig, FermatHoldsForMersennePrimes) {
    // For a prime p and a not divisible by p, a^(p-1) mod p = 1.
    for (const uint32_t bits : {61u, 127u, 521u, 607u}) {
        Big p = Mersenne(bits);
        Big e = NewBig();
        KBigDec(e.get(), p.get());
        // bits / 32 rounds down, so a has fewer bits than p (32 against 61, 576 against 607).
        // Being nonzero and smaller, it cannot be a multiple of p.
        Big a = Pseudo(bits / 32, bits);
        Big r = NewBig();
        KBigPowMod(r.get(), a.get(), e.get(), p.get());
        EXPECT_EQ(KBigIsOne(r.get()), 1u) << bits;
        // The result may also be the base itself.
        KBigPowMod(a.get(), a.get(), e.get(), p.get());
        EXPECT_EQ(KBigIsOne(a.get()), 1u) << bits;
    }
    // A composite: 2^(n-1) mod n with n = 2^64-1 is not 1.
    Big n = Mersenne(64), e = NewBig(), two = FromU32(2), r = NewBig();
    KBigDec(e.get(), n.get());
    KBigPowMod(r.get(), two.get(), e.get(), n.get());
    EXPECT_EQ(KBigIsOne(r.get()), 0u);
}

TEST(KBig, SquareAgreesWithMultiplyAndAliasing) {
    for (uint32_t digits = 1; digits < 40; digits += 7) {
        Big a = Pseudo(digits, digits * 17);
        Big b = Pseudo(digits + 2, digits * 31);
        Big sq = NewBig(), mul = NewBig();
        KBigSquare(sq.get(), a.get());
        KBigMul(mul.get(), a.get(), a.get());
        EXPECT_TRUE(Equal(sq.get(), mul.get())) << digits;
        // (a + b)^2 = a^2 + 2ab + b^2
        Big sum = NewBig(), lhs = NewBig(), ab = NewBig(), bb = NewBig();
        KBigAdd(sum.get(), a.get(), b.get());
        KBigSquare(lhs.get(), sum.get());
        KBigMul(ab.get(), a.get(), b.get());
        KBigShl(ab.get(), ab.get(), 1);
        KBigSquare(bb.get(), b.get());
        // sq turns from a^2 into the whole right-hand side here. The comparison with mul has to
        // come first, and mul keeps a^2 for the in-place check below.
        KBigAdd(sq.get(), sq.get(), ab.get());
        KBigAdd(sq.get(), sq.get(), bb.get());
        EXPECT_TRUE(Equal(lhs.get(), sq.get())) << digits;
        // a = a * a in place gives the same as a separate result.
        KBigMul(a.get(), a.get(), a.get());
        EXPECT_TRUE(Equal(a.get(), mul.get())) << digits;
        // (a + b) - b = a
        KBigSub(sum.get(), lhs.get(), bb.get());
        KBigAdd(sum.get(), sum.get(), bb.get());
        EXPECT_TRUE(Equal(sum.get(), lhs.get())) << digits;
    }
}

TEST(KBig, PowMatchesRepeatedMultiplication) {
    Big a = Pseudo(3, 5), r = NewBig(), expected = NewBig();
    KBigSetOne(expected.get());
    // At the top of each round expected holds a^e, starting from a^0 = 1, and the multiplication
    // at the end prepares the next exponent.
    for (uint32_t e = 0; e < 12; ++e) {
        KBigPow(r.get(), a.get(), e);
        EXPECT_TRUE(Equal(r.get(), expected.get())) << e;
        KBigMul(expected.get(), expected.get(), a.get());
    }
}

TEST(KBig, ShiftsAndBitwise) {
    Big one = FromU32(1), r = NewBig(), p = NewBig();
    // The distances lie on and around the 32-bit digit borders, where a shift by whole digits
    // meets one by single bits. 0 must change nothing.
    for (const uint32_t k : {0u, 1u, 31u, 32u, 33u, 95u, 200u}) {
        KBigShl(r.get(), one.get(), k);
        KBigSetPowerOfTwo(p.get(), k);
        EXPECT_TRUE(Equal(r.get(), p.get())) << k;
        KBigShr(r.get(), r.get(), k);
        EXPECT_EQ(KBigIsOne(r.get()), 1u) << k;
    }
    Big a = FromU32(0xF0F0), b = FromU32(0xFF00);
    uint32_t v = 0;
    KBigAnd(r.get(), a.get(), b.get());
    KBigToUnsigned(r.get(), &v);
    EXPECT_EQ(v, 0xF000u);
    KBigOr(r.get(), a.get(), b.get());
    KBigToUnsigned(r.get(), &v);
    EXPECT_EQ(v, 0xFFF0u);
    KBigXor(r.get(), a.get(), b.get());
    KBigToUnsigned(r.get(), &v);
    EXPECT_EQ(v, 0x0FF0u);
    // The complement covers the whole 32-bit digit, not just the 16 bits in use, so the upper half
    // becomes 0xFFFF.
    KBigNot(r.get(), a.get());
    KBigToUnsigned(r.get(), &v);
    EXPECT_EQ(v, 0xFFFF0F0Fu);
    EXPECT_EQ(KBigIsOdd(a.get()), 0u);
    EXPECT_EQ(KBigIsEven(a.get()), 1u);
    KBigInc(a.get(), a.get());
    EXPECT_EQ(KBigIsOdd(a.get()), 1u);
    Big zero = NewBig();
    // v still holds the complement from above, so reading 0 shows that a zero number is written
    // out although the call returns 0.
    EXPECT_EQ(KBigToUnsigned(zero.get(), &v), 0u);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(KBigIsEven(zero.get()), 1u);
}
