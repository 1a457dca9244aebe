// kelva-solve's progress line on a terminal: once a solve has run a while,
// its time so far and the table stores it has made.
#pragma once

#include <cstdint>

#include "program/progress.h"

constexpr int TICK_MS = 500;    // the line is redrawn this often
constexpr int QUIET_TICKS = 4;  // and shown only from the fourth tick on (2 s)

// Puts into s what the terminal should get after `ticks` ticks of a solve
// that has stored `stores` results so far: nothing before QUIET_TICKS, then
// "solving: 12 s, 1234 stores so far" in place of the line shown before.
void progress(statusline& s, int ticks, uint64_t stores);
