// Big numbers over vectors of 32-bit digits, least significant first. The
// operations work on copies of their operands' digits, so a result may be one
// of its operands.
#include "kavel/core/KBig.h"
#include "kavel/core/KMem.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

using Digits = std::vector<uint32_t>;

// Zero has two stored forms: no digits at all, or digits that are all zero, as KBigFromUnsigned
// leaves for 0. Code that relies on the digit count or the top digit has to trim first.
struct KBIGNUM {
    Digits value;
    // Backing store for the pointers given out by KBigGetBinary and KBigGetPrefixedBinary. Both
    // share it, so either call on the same number replaces the bytes of the one before, and
    // KBigDel releases them.
    std::vector<uint8_t> exported;
};

namespace {

constexpr uint32_t kDigitBits = 32;

// Drops zero digits at the top only; zeros below a non-zero digit carry place value and stay. Zero
// becomes an empty vector.
void Normalise(Digits& d) {
    while (!d.empty() && d.back() == 0)
        d.pop_back();
}

Digits Normalised(const Digits& d) {
    Digits copy = d;
    Normalise(copy);
    return copy;
}

// Skips top zero digits without changing the operands, so {5, 0} and {5} compare equal. Once
// trimmed, the longer number is the larger, and otherwise the highest differing digit decides.
int Compare(const Digits& a, const Digits& b) {
    size_t la = a.size(), lb = b.size();
    while (la > 0 && a[la - 1] == 0)
        --la;
    while (lb > 0 && b[lb - 1] == 0)
        --lb;
    if (la != lb)
        return la < lb ? -1 : 1;
    for (size_t i = la; i-- > 0;)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return 0;
}

// The shorter operand reads as zero past its end. Zero digits at the top of an operand are kept,
// so the sum can come back untrimmed.
Digits Add(const Digits& a, const Digits& b) {
    const size_t n = std::max(a.size(), b.size());
    Digits r(n);
    uint64_t carry = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint64_t sum = uint64_t(i < a.size() ? a[i] : 0) + (i < b.size() ? b[i] : 0) + carry;
        r[i] = uint32_t(sum);
        carry = sum >> kDigitBits;
    }
    if (carry)
        r.push_back(uint32_t(carry));
    return r;
}

// a - b over the longer operand's digits; a borrow out of the top is dropped.
Digits Sub(const Digits& a, const Digits& b) {
    const size_t n = std::max(a.size(), b.size());
    Digits r(n);
    uint32_t borrow = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint64_t x = i < a.size() ? a[i] : 0;
        // The borrow is added in 64 bits: a digit of 0xFFFFFFFF plus a borrow gives 2^32, which
        // still compares above x and passes the borrow on. Taking 1 from zero thus gives the
        // single digit 0xFFFFFFFF.
        const uint64_t y = uint64_t(i < b.size() ? b[i] : 0) + borrow;
        r[i] = uint32_t(x - y);
        borrow = x < y ? 1 : 0;
    }
    Normalise(r);
    return r;
}

Digits Mul(const Digits& a, const Digits& b) {
    const Digits x = Normalised(a), y = Normalised(b);
    if (x.empty() || y.empty())
        return {};
    Digits r(x.size() + y.size(), 0);
    for (size_t i = 0; i < x.size(); ++i) {
        uint64_t carry = 0;
        for (size_t j = 0; j < y.size(); ++j) {
            // This cannot overflow: (2^32-1)^2 plus two further values of at most 2^32-1 is
            // exactly 2^64-1.
            const uint64_t t = uint64_t(x[i]) * y[j] + r[i + j] + carry;
            r[i + j] = uint32_t(t);
            carry = t >> kDigitBits;
        }
        // Plain assignment is enough, since earlier rows reached no higher than digit i + y.size()
        // - 1.
        r[i + y.size()] = uint32_t(carry);
    }
    Normalise(r);
    return r;
}

// Each cross product a_i * a_j (j < i) is computed once and doubled.
Digits Square(const Digits& a) {
    const Digits x = Normalised(a);
    if (x.empty())
        return {};
    const size_t n = x.size();
    Digits cross(2 * n, 0);
    for (size_t i = 0; i < n; ++i) {
        uint64_t carry = 0;
        for (size_t j = 0; j < i; ++j) {
            const uint64_t t = uint64_t(x[i]) * x[j] + cross[i + j] + carry;
            cross[i + j] = uint32_t(t);
            carry = t >> kDigitBits;
        }
        // Row i fills digits i to 2i-1, so its carry goes in from digit 2i upward.
        for (size_t k = 2 * i; carry && k < 2 * n; ++k) {
            const uint64_t t = uint64_t(cross[k]) + carry;
            cross[k] = uint32_t(t);
            carry = t >> kDigitBits;
        }
    }
    Digits r(2 * n, 0);
    uint32_t shifted = 0;
    for (size_t k = 0; k < 2 * n; ++k) {
        // Doubles the whole cross sum by one bit, handing each digit's top bit to the next. Twice
        // the cross products is no more than the full square, so nothing is lost beyond 2n digits.
        r[k] = (cross[k] << 1) | shifted;
        shifted = cross[k] >> 31;
    }
    uint64_t carry = 0;
    for (size_t i = 0; i < n; ++i) {
        // Each digit's own square lands on digits 2i and 2i+1. For {3, 2} the doubled cross sum is
        // 12 in digit 1, and adding 9 at digit 0 and 4 at digit 2 gives {9, 12, 4}.
        const uint64_t sq = uint64_t(x[i]) * x[i];
        uint64_t t = uint64_t(r[2 * i]) + uint32_t(sq) + carry;
        r[2 * i] = uint32_t(t);
        t = uint64_t(r[2 * i + 1]) + (sq >> kDigitBits) + (t >> kDigitBits);
        r[2 * i + 1] = uint32_t(t);
        carry = t >> kDigitBits;
    }
    Normalise(r);
    return r;
}

Digits Shl(const Digits& a, uint32_t bits) {
    const Digits x = Normalised(a);
    if (x.empty())
        return {};
    const size_t whole = bits / kDigitBits;
    const uint32_t part = bits % kDigitBits;
    // The extra digit takes the bits pushed out of the top one; Normalise removes it if it stays
    // zero.
    Digits r(x.size() + whole + 1, 0);
    for (size_t i = 0; i < x.size(); ++i) {
        r[i + whole] |= x[i] << part;
        // With part at 0 the opposite shift would be by 32, which is undefined for a 32-bit value,
        // so whole-digit shifts skip it. Shr has the same guard.
        if (part)
            r[i + whole + 1] |= x[i] >> (kDigitBits - part);
    }
    Normalise(r);
    return r;
}

Digits Shr(const Digits& a, uint32_t bits) {
    const size_t whole = bits / kDigitBits;
    const uint32_t part = bits % kDigitBits;
    // Everything is shifted out. The test also keeps the size subtraction below from wrapping.
    if (whole >= a.size())
        return {};
    Digits r(a.size() - whole, 0);
    for (size_t i = 0; i < r.size(); ++i) {
        r[i] = a[i + whole] >> part;
        if (part && i + whole + 1 < a.size())
            r[i] |= a[i + whole + 1] << (kDigitBits - part);
    }
    Normalise(r);
    return r;
}

// Counts from the top bit down; 0 gives 32.
uint32_t LeadingZeros(uint32_t v) {
    uint32_t n = 0;
    while (n < kDigitBits && !(v & (0x80000000u >> n)))
        ++n;
    return n;
}

// Remainder of a / m (m not zero), by long division with a normalised divisor.
Digits Mod(const Digits& a, const Digits& modulus) {
    Digits u = Normalised(a);
    const Digits v0 = Normalised(modulus);
    if (Compare(u, v0) < 0)
        return u;
    // A one-digit divisor has no second digit for the quotient estimate below, so it is divided
    // digit by digit. The remainder stays below the divisor, so the 64-bit window always holds it
    // with the next digit.
    if (v0.size() == 1) {
        uint64_t rem = 0;
        for (size_t i = u.size(); i-- > 0;)
            rem = ((rem << kDigitBits) | u[i]) % v0[0];
        Digits r{uint32_t(rem)};
        Normalise(r);
        return r;
    }
    // Shifting both numbers until the divisor's top bit is set keeps the quotient estimates close
    // to the true digit, and the last line shifts the remainder back.
    const uint32_t shift = LeadingZeros(v0.back());
    const Digits v = Shl(v0, shift);
    u = Shl(u, shift);
    // The added zero digit gives the first window a digit above the dividend's top, so u[j + n]
    // exists for the highest j.
    u.push_back(0);
    const size_t n = v.size();
    const size_t steps = u.size() - n;
    const uint64_t top = v[n - 1], next = v[n - 2];
    for (size_t j = steps; j-- > 0;) {
        const uint64_t window = (uint64_t(u[j + n]) << kDigitBits) | u[j + n - 1];
        uint64_t q = window / top;
        uint64_t r = window % top;
        // Lowers the estimate using the divisor's second digit. Once r passes 32 bits the test can
        // no longer succeed, and r << 32 would overflow, hence the break.
        while (q > 0xFFFFFFFFull || q * next > ((r << kDigitBits) | u[j + n - 2])) {
            --q;
            r += top;
            if (r > 0xFFFFFFFFull)
                break;
        }
        // Subtract q * v from the window; add back once when it went negative.
        int64_t borrow = 0;
        uint64_t carry = 0;
        for (size_t i = 0; i < n; ++i) {
            const uint64_t p = q * v[i] + carry;
            carry = p >> kDigitBits;
            const int64_t t = int64_t(u[i + j]) - int64_t(uint32_t(p)) + borrow;
            u[i + j] = uint32_t(t);
            // The shift keeps the sign, so borrow is 0 or -1 and is added to the next digit.
            borrow = t >> kDigitBits;
        }
        const int64_t t = int64_t(u[j + n]) - int64_t(carry) + borrow;
        u[j + n] = uint32_t(t);
        // The estimate was still one too large, so one divisor is added back. The final carry
        // cancels the negative top digit by wrapping.
        if (t < 0) {
            uint64_t c = 0;
            for (size_t i = 0; i < n; ++i) {
                const uint64_t s = uint64_t(u[i + j]) + v[i] + c;
                u[i + j] = uint32_t(s);
                c = s >> kDigitBits;
            }
            u[j + n] += uint32_t(c);
        }
    }
    // After the last step the digits from n upward are zero and the low n digits hold the shifted
    // remainder.
    u.resize(n);
    return Shr(u, shift);
}

// The shorter operand is extended with zero digits, so And clears the longer one's upper part
// while Or and Xor keep it.
Digits Bitwise(const Digits& a, const Digits& b, uint32_t (*op)(uint32_t, uint32_t)) {
    const size_t n = std::max(a.size(), b.size());
    Digits r(n);
    for (size_t i = 0; i < n; ++i)
        r[i] = op(i < a.size() ? a[i] : 0, i < b.size() ? b[i] : 0);
    Normalise(r);
    return r;
}

// Writes the bytes least significant first without zero bytes at the top: 0x0100 gives 00 01, and
// zero gives no bytes.
std::vector<uint8_t> BytesOf(const Digits& d) {
    const Digits x = Normalised(d);
    std::vector<uint8_t> bytes;
    bytes.reserve(x.size() * 4);
    for (const uint32_t digit : x)
        for (uint32_t k = 0; k < 4; ++k)
            bytes.push_back(uint8_t(digit >> (8 * k)));
    while (!bytes.empty() && bytes.back() == 0)
        bytes.pop_back();
    return bytes;
}

// The base-255 digits of the count, most significant first, then 255, then
// the bytes: the form KBigFromPrefixedBinary reads.
std::vector<uint8_t> PrefixedBytesOf(const Digits& d) {
    const std::vector<uint8_t> bytes = BytesOf(d);
    std::vector<uint8_t> prefix;
    // The remainders run from 0 to 254, so 255 cannot occur inside the prefix and can mark its
    // end. A count of 300 gives 45, then 1, reversed to 1, 45, 255. Zero has no count digits and
    // is written as 255 alone.
    for (uint64_t count = bytes.size(); count > 0; count /= 255)
        prefix.push_back(uint8_t(count % 255));
    std::reverse(prefix.begin(), prefix.end());
    prefix.push_back(255);
    prefix.insert(prefix.end(), bytes.begin(), bytes.end());
    return prefix;
}

// Grows a byte array the library's way: the step is the largest power of two
// not above the need, fixed at 256 once the need exceeds 255.
void GrowByteArray(KBIGBYTEARRAY* array, uint32_t need) {
    if (need <= array->capacity)
        return;
    if (need > 255)
        array->step = 256;
    else if (array->step == 0 || array->step < 256) {
        // A need of 100 gives a step of 64, and the rounding below then makes the capacity 128. A
        // step already larger is kept.
        uint32_t step = 1;
        while (step * 2 <= need)
            step *= 2;
        array->step = std::max(array->step, step);
    }
    const uint32_t capacity = (need + array->step - 1) / array->step * array->step;
    array->storage =
        static_cast<uint8_t*>(array->storage ? KMemReAlloc(array->storage, capacity, "KBig", __LINE__, 0)
                                             : KMemAlloc(capacity, "KBig", __LINE__, 0));
    array->capacity = capacity;
}

// Without append, writing restarts at the front and the existing storage is reused if large
// enough. Appended bytes go after the current count.
void PutByteArray(KBIGBYTEARRAY* array, const std::vector<uint8_t>& bytes, uint32_t append) {
    if (!array)
        return;
    const uint32_t start = append ? array->count : 0;
    GrowByteArray(array, start + uint32_t(bytes.size()));
    if (!bytes.empty())
        std::memcpy(array->storage + start, bytes.data(), bytes.size());
    array->count = start + uint32_t(bytes.size());
}

// Output that does not fit is cut to size, and count reports the bytes copied, not the bytes
// needed. A null buffer therefore reports 0 and cannot be used to ask for the length.
uint32_t CopyOut(const std::vector<uint8_t>& bytes, uint8_t* buffer, uint32_t size, uint32_t* count) {
    const uint32_t n = buffer ? std::min<uint32_t>(size, uint32_t(bytes.size())) : 0;
    if (n)
        std::memcpy(buffer, bytes.data(), n);
    if (count)
        *count = n;
    return n;
}

} // namespace

uint32_t KBigNew(KBIGNUM** out) {
    if (!out)
        return 0;
    // The block comes from KMemAlloc, so the vectors inside are constructed in place. KBigDel
    // mirrors this by running the destructor, which frees their storage, before releasing the
    // block.
    void* memory = KMemAlloc(sizeof(KBIGNUM), "KBIGNUM", -2, KMEM_ZERO);
    *out = memory ? new (memory) KBIGNUM() : nullptr;
    return *out ? 1 : 0;
}

void KBigDel(KBIGNUM* number) {
    if (!number)
        return;
    number->~KBIGNUM();
    KMemFree(number, "KBIGNUM", -2, 0);
}

// Only the value is copied; bytes exported earlier from the result stay as they were.
void KBigCopy(KBIGNUM* result, const KBIGNUM* a) {
    if (result != a)
        result->value = a->value;
}

void KBigFromUnsigned(KBIGNUM* number, uint32_t value) {
    number->value.assign(1, value);
}

void KBigSetZero(KBIGNUM* number) {
    number->value.clear();
}

void KBigSetOne(KBIGNUM* number) {
    number->value.assign(1, 1);
}

void KBigSetPowerOfTwo(KBIGNUM* number, uint32_t bitCount) {
    // Bit 40 needs two digits, and the top one gets 1 << 8, giving {0, 0x100}.
    number->value.assign(bitCount / kDigitBits + 1, 0);
    number->value.back() = 1u << (bitCount % kDigitBits);
}

void KBigFromBinary(KBIGNUM* number, const uint8_t* bytes, uint32_t count) {
    Digits& d = number->value;
    // Rounds up to whole digits, so five bytes 01 00 00 00 02 become {1, 2}. Zero bytes at the top
    // of the input are not trimmed.
    d.assign((count + 3) / 4, 0);
    for (uint32_t i = 0; i < count; ++i)
        d[i / 4] |= uint32_t(bytes[i]) << (8 * (i % 4));
}

// Reads decimal text from the left, multiplying by ten before adding each digit: "42" becomes 4,
// then 4 * 10 + 2. Null or empty text gives zero.
void KBigFromStr(KBIGNUM* number, const char* text) {
    Digits value;
    const Digits ten{10};
    for (const char* c = text; c && *c; ++c) {
        const uint32_t digit = uint32_t(int32_t(static_cast<signed char>(*c)) - '0');
        value = Add(Mul(value, ten), Digits{digit});
    }
    Normalise(value);
    number->value = value;
}

void KBigFromPrefixedBinary(KBIGNUM* number, const uint8_t* bytes, uint32_t count, uint32_t* used) {
    uint32_t pos = 0;
    uint64_t length = 0;
    while (pos < count && bytes[pos] != 255) {
        // Holding the length at 32 bits keeps the multiplication by 255 from overflowing on a long
        // prefix.
        length = std::min<uint64_t>(length * 255 + bytes[pos], 0xFFFFFFFFull);
        ++pos;
    }
    if (pos < count)
        ++pos; // the 255 that ends the prefix
    // A length larger than the input is cut to the bytes that remain. If no 255 is found, nothing
    // remains, so the number is zero and used equals count.
    const uint32_t take = uint32_t(std::min<uint64_t>(length, count - pos));
    KBigFromBinary(number, bytes + pos, take);
    if (used)
        *used = pos + take;
}

void KBigAdd(KBIGNUM* result, const KBIGNUM* a, const KBIGNUM* b) {
    result->value = Add(a->value, b->value);
}

void KBigSub(KBIGNUM* result, const KBIGNUM* a, const KBIGNUM* b) {
    result->value = Sub(a->value, b->value);
}

void KBigInc(KBIGNUM* result, const KBIGNUM* a) {
    result->value = Add(a->value, Digits{1});
}

void KBigDec(KBIGNUM* result, const KBIGNUM* a) {
    result->value = Sub(a->value, Digits{1});
}

void KBigMul(KBIGNUM* result, const KBIGNUM* a, const KBIGNUM* b) {
    result->value = Mul(a->value, b->value);
}

void KBigSquare(KBIGNUM* result, const KBIGNUM* a) {
    result->value = Square(a->value);
}

void KBigPow(KBIGNUM* result, const KBIGNUM* a, uint32_t e) {
    if (e == 0) {
        KBigSetOne(result);
        return;
    }
    const Digits base = a->value;
    Digits r = base;
    // The highest set bit is covered by starting from base, so the loop begins one bit below it.
    // For e = 5 (binary 101) r goes a, a^2, a^4, then a^5. For e = 1 the start is -1 and the loop
    // does not run, which is why the index is signed.
    for (int bit = 30 - int(LeadingZeros(e)); bit >= 0; --bit) {
        r = Square(r);
        if (e & (1u << bit))
            r = Mul(r, base);
    }
    result->value = r;
}

// Left to right over the exponent in 2-bit windows, with base, base^2 and
// base^3 precomputed.
void KBigPowMod(KBIGNUM* result, const KBIGNUM* base, const KBIGNUM* exponent, const KBIGNUM* modulus) {
    const Digits e = Normalised(exponent->value);
    const Digits m = Normalised(modulus->value);
    if (e.empty()) {
        KBigSetOne(result);
        return;
    }
    // Mod needs a non-zero divisor, so a zero modulus ends here with zero. The exponent test comes
    // first, so a zero exponent gives 1 even then.
    if (m.empty()) {
        KBigSetZero(result);
        return;
    }
    const Digits t1 = Normalised(base->value);
    const Digits t2 = Mod(Square(t1), m);
    const Digits t3 = Mod(Mul(t2, t1), m);
    const Digits* table[4] = {nullptr, &t1, &t2, &t3};
    Digits r{1};
    bool started = false;
    for (size_t i = e.size(); i-- > 0;) {
        for (int shift = 30; shift >= 0; shift -= 2) {
            const uint32_t group = (e[i] >> shift) & 3;
            // Skips leading zero groups, which would only square 1.
            if (!started && group == 0)
                continue;
            started = true;
            // Two squarings raise r to the fourth power, making room for the next two exponent
            // bits. Exponent 6 has groups 1 and 2: r becomes base, then base^4 times base^2.
            // Reducing after each product keeps the numbers near the modulus in size.
            r = Mod(Square(r), m);
            r = Mod(Square(r), m);
            if (group)
                r = Mod(Mul(r, *table[group]), m);
        }
    }
    result->value = Mod(r, m);
}

void KBigShl(KBIGNUM* result, const KBIGNUM* a, uint32_t bitCount) {
    result->value = Shl(a->value, bitCount);
}

void KBigShr(KBIGNUM* result, const KBIGNUM* a, uint32_t bitCount) {
    result->value = Shr(a->value, bitCount);
}

void KBigAnd(KBIGNUM* result, const KBIGNUM* a, const KBIGNUM* b) {
    result->value = Bitwise(a->value, b->value, [](uint32_t x, uint32_t y) { return x & y; });
}

void KBigOr(KBIGNUM* result, const KBIGNUM* a, const KBIGNUM* b) {
    result->value = Bitwise(a->value, b->value, [](uint32_t x, uint32_t y) { return x | y; });
}

void KBigXor(KBIGNUM* result, const KBIGNUM* a, const KBIGNUM* b) {
    result->value = Bitwise(a->value, b->value, [](uint32_t x, uint32_t y) { return x ^ y; });
}

// Flips only the digits stored, so the width follows the operand: {0x0000FFFF} gives {0xFFFF0000},
// while a number without digits stays zero.
void KBigNot(KBIGNUM* result, const KBIGNUM* a) {
    Digits r = a->value;
    for (uint32_t& digit : r)
        digit = ~digit;
    Normalise(r);
    result->value = r;
}

// Trims the number in place, so the pointer is not const; KBigIsOne and KBigIsOdd do the same.
uint32_t KBigIsZero(KBIGNUM* number) {
    Normalise(number->value);
    return number->value.empty() ? 1 : 0;
}

uint32_t KBigIsOne(KBIGNUM* number) {
    Normalise(number->value);
    return number->value.size() == 1 && number->value[0] == 1 ? 1 : 0;
}

uint32_t KBigIsOdd(KBIGNUM* number) {
    Normalise(number->value);
    return number->value.empty() ? 0 : (number->value[0] & 1);
}

// The lowest digit settles parity whatever lies above it, so no trimming is needed and the number
// stays unchanged.
uint32_t KBigIsEven(const KBIGNUM* number) {
    return number->value.empty() || !(number->value[0] & 1) ? 1 : 0;
}

// Gives the low 32 bits and ignores higher digits. The result tells whether any digit is stored,
// not whether the value fits.
uint32_t KBigToUnsigned(const KBIGNUM* number, uint32_t* out) {
    const bool any = !number->value.empty();
    if (out)
        *out = any ? number->value[0] : 0;
    return any ? 1 : 0;
}

uint32_t KBigToBinary(const KBIGNUM* number, uint8_t* buffer, uint32_t size, uint32_t* count) {
    return CopyOut(BytesOf(number->value), buffer, size, count);
}

// The pointer refers to storage inside the number, so the caller must not free it. It shows the
// value at the time of the call; later arithmetic does not update it.
void KBigGetBinary(KBIGNUM* number, const uint8_t** bytes, uint32_t* count) {
    number->exported = BytesOf(number->value);
    if (bytes)
        *bytes = number->exported.data();
    if (count)
        *count = uint32_t(number->exported.size());
}

void KBigToByteArray(const KBIGNUM* number, KBIGBYTEARRAY* array, uint32_t append) {
    PutByteArray(array, BytesOf(number->value), append);
}

void KBigToPrefixedByteArray(const KBIGNUM* number, KBIGBYTEARRAY* array, uint32_t append) {
    PutByteArray(array, PrefixedBytesOf(number->value), append);
}

uint32_t KBigToPrefixedBinary(const KBIGNUM* number, uint8_t* buffer, uint32_t size, uint32_t* count) {
    return CopyOut(PrefixedBytesOf(number->value), buffer, size, count);
}

void KBigGetPrefixedBinary(KBIGNUM* number, const uint8_t** bytes, uint32_t* count) {
    number->exported = PrefixedBytesOf(number->value);
    if (bytes)
        *bytes = number->exported.data();
    if (count)
        *count = uint32_t(number->exported.size());
}

// Resetting the fields leaves an empty array that can be filled again or freed a second time
// without effect.
void KBigFreeByteArray(KBIGBYTEARRAY* array) {
    if (!array)
        return;
    if (array->storage)
        KMemFree(array->storage, "KBig", __LINE__, 0);
    *array = KBIGBYTEARRAY{};
}

// Counts stored digits, including zeros at the top, so it can exceed the length of the trimmed
// value.
uint32_t KBigDigitCount(const KBIGNUM* number) {
    return uint32_t(number->value.size());
}

// Past the stored digits the answer is 0, as if the number went on with zeros.
uint32_t KBigDigit(const KBIGNUM* number, uint32_t index) {
    return index < number->value.size() ? number->value[index] : 0;
}
