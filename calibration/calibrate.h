// kelva-calibrate: the benchmark's defined run repeated until the median
// of the times is known precisely enough (or a chosen number of times),
// the allowance report of the median, and a record of what was measured
// under which conditions. The program's main() only reads the options;
// everything else is here, for the tests to call with stand-ins for the
// runs and the machine.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "calibration/options.h"
#include "machine/machine.h"
#include "probe/probe.h"
#include "records/record.h"
#include "statistics/look.h"

namespace kelva {

// One run as the calibration sees it.
struct runoutcome {
  int score;        // the solve's game value
  uint64_t stores;  // and its table stores
  timing timed;     // its time and conditions
  bool none;        // no run: the times given have ended
};

// What a calibration needs from outside: the runs, the probe and the
// machine.
struct environment {
  // One run; false when it could not run, after saying so on standard error.
  bool (*runonce)(runoutcome& o);
  machine (*describe)();
  readiness (*conditions)();
  // One reading of the probe, before the first run and after each; false
  // when it could not be measured, after saying so on standard error. None
  // (nullptr) for times given: they have no probe.
  bool (*probe)(probereading& p) = nullptr;
};

// The real one: each run as a new Benchmark_KELVA process makes it, the
// table given back and allocated afresh (so that where it lands and how it
// is backed vary from run to run as they do between processes), with the
// process's and the system's counters read around it; the probe measured
// on the table as the run before left it (allocated first if there is
// none), never inside a run's times.
environment realenvironment();

// The warning line of a build that does not measure the benchmark (a
// debug or sanitizer build), "" for a release build.
std::string buildwarning();

// "run 2 of 5: 17196 ms (probe 231 ms)\n", "run 2 of at most 15: ...", with
// what disturbed it first, "(disturbed: steal 3.1%; probe 231 ms)", on a
// machine of `processors` logical processors (0 unknown); without a probe
// reading, nothing of it.
std::string runline(int k, const options& o, const timing& r, int processors);

// The probe's share of a run: the mean of the medians of the readings just
// before it and just after it, to the nearest millisecond (half up).
int32_t probearound(const probereading& before, const probereading& after);

// "probe 231 ms (the median of 7 runs' readings); a run takes 74.4 times
// as long as the probe, 95% interval 73.9-75.1, assuming independent
// runs\n": the coverage named as estimateline names it; "" without a probe.
std::string probeline(const probefigures& p);

// "median 41230 ms, 95% interval 40880-41610 ms (-0.8% +0.9%), assuming
// independent runs\n": the coverage named as it is where it is below LEVEL.
std::string estimateline(const estimate& e);

// The warning for runs that drift: the drift or the step found, and that
// the interval does not hold.
std::string driftline(const drift& d);

// The last line of a calibration: the precision claimed, or why not (the
// runs drift, their order is not clearly random, the precision was not
// reached, every run was disturbed); for fixed runs only what went wrong;
// "" when nothing did.
std::string outcomeline(const look& l, const options& o, const calibration& c);

// Calibrates: fails at once, saying so on err, when out is not open for
// writing or is a pipe whose reader has gone, or when the record file
// cannot be made. Otherwise runs the benchmark's defined solve as o asks,
// each run checked for its value and stores, with a line on err per run;
// then writes the report of the median time (or the record) to out in one
// piece, the record to its file, and the summary to err. Returns the exit
// status: 0, or 1 after one line on err when a run failed, a solve did other
// work or an output could not be written.
int calibrate(const options& o, const environment& env, FILE* out, FILE* err);

// --check: the machine's readiness on out; 0 when ready, else
// STATUS_NOT_READY.
int checkmachine(const environment& env, FILE* out, FILE* err);

// probe: measures the probe (the table allocated) and prints "312 ms, the
// median of 305 312 330 ms" on out. Returns 0, or 1 after one line on err
// when the probe did other work or the line could not be written.
int showprobe(FILE* out, FILE* err);

}  // namespace kelva
