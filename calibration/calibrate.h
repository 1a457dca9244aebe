// kelva-calibrate: the benchmark's defined run repeated, the allowance
// report of the median time, and how far the times spread. The program's
// main() only reads the options and allocates the table; everything else
// is here, for the tests to call.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/machine.h"

constexpr int DEFAULT_RUNS = 3;
constexpr int MAX_RUNS = 99;

// Times whose spread (max - min) / median is above this many percent were
// taken while the machine's speed changed.
constexpr int STEADY_PERCENT = 5;

// The --help text, its numbers from the constants above.
std::string usage();

struct options {
  int runs = DEFAULT_RUNS;
  bool json = false;
  bool help = false;     // --help came before any bad argument
  bool version = false;  // likewise --version
};

// Reads argv[1] .. argv[argc - 1] into o, in order, up to the first --help
// or --version. Returns "" or the message for the first bad argument.
std::string parseoptions(int argc, const char* const* argv, options& o);

struct stats {
  int32_t
      median;  // the middle time; of an even number, the mean of the two middle ones rounded down
  int32_t min;
  int32_t max;
  double spread;  // (max - min) / median
  bool unsteady;  // spread above STEADY_PERCENT
};

// The statistics of one or more times.
stats summarize(std::vector<int32_t> ms);

// True when (max - min) / median is above STEADY_PERCENT percent, decided
// in whole numbers.
bool unsteady(int32_t min, int32_t max, int32_t median);

// "run 2 of 3: 17196 ms\n"
std::string runline(int k, int n, int32_t ms);

// The summary lines for standard error: median, minimum, maximum and
// spread, and a warning when the times are unsteady.
std::string summarytext(const stats& s, int runs);

// The JSON object of a calibration: the times, their statistics, the
// checked game value and stores, the allowances and the machine.
std::string jsontext(const std::vector<int32_t>& ms, int score, uint64_t stores, const machine& m);

// Fails at once, saying so on err, when out is not open for writing or is a
// pipe whose reader has gone. Otherwise runs the benchmark's defined solve
// o.runs times, each as Benchmark_KELVA runs it once: solveonce() (the
// opening, a cleared table, the timed search, leaving msecs and posed) and
// the check of its value and stores, with a line on err per run. Then writes the report of the
// median time (or the JSON) to out in one piece, and the summary to err. The table must be
// allocated. Returns the exit status: 0, or 1 after one line on err when a solve did other work or
// out could not be written.
int calibrate(const options& o, int (*solveonce)(), FILE* out, FILE* err);
