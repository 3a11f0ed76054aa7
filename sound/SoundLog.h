// The sound layer's log lines: refused files, missing devices and streams
// that cannot open go to standard error, and the last line is kept for tests.
#pragma once
#include <string>

void SoundLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string SoundLastLogLine();
