// The system's 8-bit ("ANSI") code page. Text of the game is converted through
// it; on Linux only one distinction matters: whether it is the Korean code
// page 949 or not (then the Western code page 1252 stands in).
#pragma once
#include <cstdint>

namespace host {

// 949 when $KORVANTIS_CODEPAGE says 949, or when it is unset and the locale's
// character set ($LC_ALL, else $LC_CTYPE, else $LANG) is the Korean one
// (EUC-KR, CP949 or UHC); otherwise 1252.
uint32_t AnsiCodePage();
// Test hook: a nonzero code page is returned by AnsiCodePage in place of the
// system's; 0 removes it.
void SetAnsiCodePage(uint32_t codePage);

} // namespace host
