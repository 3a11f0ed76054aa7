// What the program asks of the operating system's processes: the stop
// signals (SIGINT, SIGTERM) turned into a call on an ordinary thread, and a
// document handed to the desktop's opener without a shell.
#pragma once
#include <string>

namespace host {

// Blocks SIGINT and SIGTERM in the calling thread (and so in every thread it
// starts afterwards; call it before any other thread exists) and starts a
// watcher thread that calls `onStop` for each such signal. False when the
// watcher cannot start.
bool WatchStopSignals(void (*onStop)());
// Starts the desktop's opener ("xdg-open") on a file: the path is one
// argument of an argument vector, no shell sees it. False when no opener
// could be started.
bool OpenWithDesktop(const std::string& path);
// Replaces the desktop's opener for OpenWithDesktop (tests hand in one that
// records what it is given); null brings back "xdg-open".
using DesktopOpener = bool (*)(const std::string& target);
void SetDesktopOpener(DesktopOpener opener);

} // namespace host
