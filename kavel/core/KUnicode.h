// Text encodings: UTF-8, UTF-16, the system's 8-bit code page (Korean code
// page 949, else Western code page 1252) and two fixed single-byte code pages
// (Mac OS Roman and code page 437), and stepping through UTF-8 by characters.
//
// Every conversion takes explicit sizes, stops cleanly when the destination is
// full and never reads past its source: a counted source ends at its length or
// its terminator, whichever comes first. A length of KUNI_TO_TERMINATOR means
// the source runs to its terminating 0. UTF-16 lengths and sizes count 16-bit
// units, everything else bytes.
#pragma once
#include <cstdint>

constexpr int32_t KUNI_TO_TERMINATOR = 0x7FFFFFFF;

// What KUniDecodeUtf8 returns for a bad lead or continuation byte, and for a
// missing or empty text or a sequence cut by the terminator.
constexpr uint32_t KUNI_BAD_SEQUENCE = 0x80000000;
constexpr uint32_t KUNI_NO_CHARACTER = 0xFFFFFFFF;

// Bytes the UTF-8 form of the text needs, terminator included; -1 for a null
// text, a length of 0, or a length that runs out before the terminator. A
// surrogate pair takes 4 bytes, any other unit from 0xD800 up stands for
// itself in 3. *unitsRead (when given) gets the units looked at.
int32_t KUniMeasureUtf16AsUtf8(const uint16_t* text, int32_t length, int32_t* unitsRead);
// 0 when the terminator was written; -1 when the source ran out first
// (including a high surrogate as the last unit of a counted source);
// otherwise the byte length (1 to 4) of the character that did not fit.
// Characters are written whole or not at all. *bytesWritten counts the
// terminator when it was written; *unitsRead likewise.
int32_t KUniConvertUtf16ToUtf8(char* destination, int32_t size, const uint16_t* text, int32_t length,
                               int32_t* bytesWritten, int32_t* unitsRead);

// UTF-16 units the text needs, terminator included. -1 for text that is not
// valid UTF-8 (control bytes other than TAB, LF and CR, 0x7F, ill-formed
// sequences), a null text, a length of 0, or no terminator within the length;
// -(n + 1) when a sequence of n continuation bytes is cut by the length.
int32_t KUniMeasureUtf8AsUtf16(const char* text, int32_t length, int32_t* bytesRead);
// 0 when the terminator was written; 1 when the destination is full; -1 for
// invalid text or a source that ran out; -(n + 1) for a cut sequence. Code
// points above 0xFFFF become surrogate pairs, written whole or not at all.
// *unitsWritten and *bytesRead count the terminator when it was written.
int32_t KUniConvertUtf8ToUtf16(uint16_t* destination, int32_t size, const char* text, int32_t length,
                               int32_t* unitsWritten, int32_t* bytesRead);

// The code point of the sequence at the text (up to 6 bytes, no check for
// overlong forms or surrogates). *bytesUsed (when given) gets the bytes looked
// at, the offending byte included; a sequence cut by the terminator counts the
// bytes before it.
uint32_t KUniDecodeUtf8(const char* text, int32_t* bytesUsed);
// Writes the 1 to 6 byte form of the code point and a 0 after it, and returns
// where that 0 is. A value with the top bit set writes only the 0.
char* KUniEncodeUtf8(uint32_t codePoint, char* buffer);
// Index of the first byte of the character that holds the byte at index.
int32_t KUniPrevUtf8Char(const char* text, int32_t index);
// Index of the first byte after index that is no continuation byte (or is the
// terminator). At the terminator the index stays.
int32_t KUniNextUtf8Char(const char* text, int32_t index);

// UTF-16 to 8-bit text: at most size bytes, the terminator written when there
// is room; returns the bytes written, terminator included. Characters the code
// page lacks become '?'.
int32_t KUniConvertUtf16ToAnsi(char* destination, const uint16_t* text, int32_t size);
int32_t KUniConvertUtf16ToTable1(char* destination, const uint16_t* text, int32_t size);
int32_t KUniConvertUtf16ToTable2(char* destination, const uint16_t* text, int32_t size);
// 8-bit text to UTF-16: at most size units, the terminator written when there
// is room; returns the units written, terminator included.
int32_t KUniConvertAnsiToUtf16(uint16_t* destination, const char* text, int32_t size);
int32_t KUniConvertTable1ToUtf16(uint16_t* destination, const char* text, int32_t size);
int32_t KUniConvertTable2ToUtf16(uint16_t* destination, const char* text, int32_t size);
// UTF-8 to 8-bit text; returns the bytes written, terminator included. Outside
// code page 949 text longer than 2,046 UTF-16 units gives an empty string.
int32_t KUniConvertUtf8ToAnsi(char* destination, const char* text, int32_t size);

// Frees the code page 949 tables (library teardown); they are rebuilt when
// needed again.
void KUniDestroy();
