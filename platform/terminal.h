// Terminals: whether a stream is one, and how wide it is (io_posix.cpp for
// Linux and macOS, io_windows.cpp for Windows' consoles).
#pragma once

#include <cstdio>

namespace kelva {

// True when f is a terminal.
bool isterminal(FILE* f);

// The width of the terminal f is, in columns; 0 when it is none or does
// not say.
int terminalwidth(FILE* f);

// The width of the terminal on standard error in columns, 0 when it is not
// a terminal or does not say (Windows: the console's screen buffer). Safe
// inside a tick.
int terminalcolumns();

}  // namespace kelva
