// kelva-solve's progress line on a terminal: once a solve has run a while,
// its time so far and the table stores it has made.
#pragma once

#include <cstdint>

#include "program/ticker.h"

namespace kelva {

constexpr int QUIET_TICKS = 4;  // the line is shown only from the fourth tick on (2 s)

// Fills t with the line after `ticks` ticks of a solve that has stored
// `stores` results so far: nothing before QUIET_TICKS, then "solving: 12 s,
// 1234 stores so far".
void progress(statustext& t, int ticks, uint64_t stores);

}  // namespace kelva
