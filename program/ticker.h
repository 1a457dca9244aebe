// A status line on standard error while a search runs: redrawn every
// TICK_MS with what the program's describer says, cleared when the search
// ends, and cleared too when an interrupt or termination ends the program.
// The describer runs in a signal handler (or on a timer thread): it may
// only fill the line's text and read plain numbers, which it may read while
// the search updates them.
#pragma once

#include <string_view>

#include "program/progress.h"

namespace kelva {

constexpr int TICK_MS = 500;  // the line is redrawn this often

// Fills t with the line after `ticks` ticks; an empty t shows nothing yet.
using describer = void (*)(statustext& t, int ticks);

// Starts the line: describe is asked at every tick from now on.
void startstatus(describer describe);

// Stops the ticks and blanks the line out, so that the next output starts
// on a clean line.
void stopstatus();

// Writes a whole line of text above the status line (which the next tick
// draws again). A describer may call it.
void statusabove(std::string_view text);

}  // namespace kelva
