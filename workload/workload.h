// The benchmark's workload: one fixed position, and what solving it exactly
// from a cleared table must come to. Constants only, for whatever names the
// workload without solving it (the records, the checks of a solve).
#pragma once

#include <cstdint>

#include "board/score.h"

namespace kelva {

// The benchmark position as move text, columns '1'..'7'.
constexpr const char* OPENING_MOVES = "13333111";

// What solving it must come to: its game value for the side to move (a
// draw) and the number of table stores of the defined search, the same on
// every target. A solve that ends otherwise did some other work, and its
// time says nothing about this machine.
constexpr int WORKLOAD_SCORE = SCORE_DRAW;
constexpr uint64_t WORKLOAD_STORES = 72936946;

// How long one solve takes, for the programs to tell someone watching.
constexpr const char* WORKLOAD_TIME =
    "from about 15 s on a fast machine to a few minutes on a slow one";

}  // namespace kelva
