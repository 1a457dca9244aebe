// The probe: a short, fixed piece of the benchmark's workload, solved by
// the same search with the same checks, that tells how fast the machine is
// now in about a second. Three positions from the benchmark's own game tree
// (three moves past its opening) are solved one after another, each from a
// cleared table; that set is timed PROBE_REPEATS times and the median
// taken. The probe is never part of a benchmark run or its figure: it ties
// the time of a run of kelva-run, or of one calibration, to the calibration
// it is compared with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board/score.h"
#include "failure/failure.h"

namespace kelva {

struct probeposition {
  const char* moves;  // move text, columns '1'..'7'
  int score;          // its game value for the side to move
  uint64_t stores;    // the table stores of the defined search
};

// Chosen near the benchmark's opening, of some 0.3 to 0.5 million stores
// each: together about a third of a second, and about a million stores
// spread over the whole table, as the benchmark's are.
inline constexpr probeposition PROBE_POSITIONS[] = {
    {"13333111733", SCORE_WIN, 328507},
    {"13333111445", SCORE_WIN, 325221},
    {"13333111535", SCORE_LOSS, 459493},
};
constexpr int PROBE_REPEATS = 3;

// One measurement of the probe.
struct probereading {
  std::vector<int32_t> ms;  // each repetition's: the searches' milliseconds, summed
  int32_t median = 0;       // of ms
  failure problem;          // none when every solve did the defined work
};

// The median of times (at least one), the lower middle one of an even count
// rounded up with the upper: (a + b + 1) / 2.
int32_t medianms(std::vector<int32_t> times);

// Measures the probe: every position solved from a cleared table, the set
// PROBE_REPEATS times, each solve checked for its value and stores (a solve
// that differs makes the reading's problem, "the probe did not do the
// defined work (13333111733: ...)", and ends the measurement). The table
// must have been allocated (trans_init); the board and the table are left
// as the last solve left them.
probereading measureprobe();

// The probe as its positions are written in a record: "13333111733
// 13333111445 13333111535".
std::string probepositions();

}  // namespace kelva
