// Big numbers: non-negative integers of any size with the arithmetic that
// public-key checks need (add, subtract, multiply, shifts, bitwise operations,
// powers and modular exponentiation), set from and read back as bytes.
//
// Numbers are opaque handles made by KBigNew and freed by KBigDel. Every
// operation writes its result into a number the caller names, which may be
// one of its operands.
#pragma once
#include <cstdint>

struct KBIGNUM;

// A caller's growable byte array (the target of the byte-array exports).
// Zero-initialise it before first use; free it with KBigFreeByteArray.
struct KBIGBYTEARRAY {
    uint32_t capacity;
    uint32_t count;
    uint8_t* storage;
    uint32_t step;
};

// A new number of value 0; out is null (and 0 returned) when memory fails.
uint32_t KBigNew(KBIGNUM** out);
void KBigDel(KBIGNUM* number);
void KBigCopy(KBIGNUM* result, const KBIGNUM* a);

void KBigFromUnsigned(KBIGNUM* number, uint32_t value);
void KBigSetZero(KBIGNUM* number);
void KBigSetOne(KBIGNUM* number);
void KBigSetPowerOfTwo(KBIGNUM* number, uint32_t bitCount);
// Little-endian bytes: byte i goes to bits 8i to 8i+7.
void KBigFromBinary(KBIGNUM* number, const uint8_t* bytes, uint32_t count);
// Decimal text; characters are not checked (each adds c - '0').
void KBigFromStr(KBIGNUM* number, const char* text);
// A base-255 length prefix ended by a byte 255, then that many little-endian
// bytes. `used` (optional) receives the bytes consumed.
void KBigFromPrefixedBinary(KBIGNUM* number, const uint8_t* bytes, uint32_t count, uint32_t* used);

void KBigAdd(KBIGNUM* result, const KBIGNUM* a, const KBIGNUM* b);
// a - b; when a < b the borrow out of the top is dropped.
void KBigSub(KBIGNUM* result, const KBIGNUM* a, const KBIGNUM* b);
void KBigInc(KBIGNUM* result, const KBIGNUM* a);
void KBigDec(KBIGNUM* result, const KBIGNUM* a);
void KBigMul(KBIGNUM* result, const KBIGNUM* a, const KBIGNUM* b);
void KBigSquare(KBIGNUM* result, const KBIGNUM* a);
// a to the power e (1 when e is 0).
void KBigPow(KBIGNUM* result, const KBIGNUM* a, uint32_t e);
// base to the power exponent modulo modulus; a zero modulus gives 0.
void KBigPowMod(KBIGNUM* result, const KBIGNUM* base, const KBIGNUM* exponent, const KBIGNUM* modulus);
void KBigShl(KBIGNUM* result, const KBIGNUM* a, uint32_t bitCount);
void KBigShr(KBIGNUM* result, const KBIGNUM* a, uint32_t bitCount);
void KBigAnd(KBIGNUM* result, const KBIGNUM* a, const KBIGNUM* b);
void KBigOr(KBIGNUM* result, const KBIGNUM* a, const KBIGNUM* b);
void KBigXor(KBIGNUM* result, const KBIGNUM* a, const KBIGNUM* b);
// Every digit of a complemented, over a's digit count.
void KBigNot(KBIGNUM* result, const KBIGNUM* a);

uint32_t KBigIsZero(KBIGNUM* number);
uint32_t KBigIsOne(KBIGNUM* number);
uint32_t KBigIsOdd(KBIGNUM* number);
uint32_t KBigIsEven(const KBIGNUM* number);
// The lowest digit (0 when none); returns 0 when the number has no digits.
uint32_t KBigToUnsigned(const KBIGNUM* number, uint32_t* out);

// The number's bytes: its digits least significant byte first, without the
// zero bytes at the top of its highest digit (zero has no bytes).
uint32_t KBigToBinary(const KBIGNUM* number, uint8_t* buffer, uint32_t size, uint32_t* count);
// The bytes in the number's own export buffer, valid until the number changes
// or is exported again.
void KBigGetBinary(KBIGNUM* number, const uint8_t** bytes, uint32_t* count);
void KBigToByteArray(const KBIGNUM* number, KBIGBYTEARRAY* array, uint32_t append);

// The length-prefixed form that KBigFromPrefixedBinary reads back.
void KBigToPrefixedByteArray(const KBIGNUM* number, KBIGBYTEARRAY* array, uint32_t append);
uint32_t KBigToPrefixedBinary(const KBIGNUM* number, uint8_t* buffer, uint32_t size, uint32_t* count);
void KBigGetPrefixedBinary(KBIGNUM* number, const uint8_t** bytes, uint32_t* count);

void KBigFreeByteArray(KBIGBYTEARRAY* array);

// Number of 32-bit digits, least significant first (for tests and checks).
uint32_t KBigDigitCount(const KBIGNUM* number);
uint32_t KBigDigit(const KBIGNUM* number, uint32_t index);
