// Comparing calibrations: two records (is the new machine, or this machine
// now, as fast as before?) and several (which machine is fastest?). The
// comparison is computed first, as data; a writer per format
// (comparison/writers.h) puts it into words.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "comparison/writers.h"
#include "failure/failure.h"
#include "records/log.h"
#include "statistics/ratio.h"

namespace kelva {

// The run times of a record, in the order they ran.
std::vector<int32_t> runtimes(const calibration& c);

// NEW against OLD by the runs that count (statistics/ratio.h): NEW / OLD
// as the median of all ratios of a NEW run to an OLD run, its exact
// distribution-free interval, and a verdict within the margin (a
// fraction).
judgement compared(const calibration& old, const calibration& now, double margin);

// What a judgement says: "same speed", "N% slower", "N% faster", or
// "cannot tell" with the reason (a side whose runs drift, too few runs for
// an interval, or about how many runs each would decide it).
std::string verdict(const judgement& j, const calibration& old, const calibration& now);

// Why two records cannot be compared at all (they did different work), or
// no failure.
failure incomparable(const entry& a, const entry& b);

// What makes two records a comparison of something other than machines
// (another target, another build type, an invalid build): a line each.
std::vector<std::string> caveats(const entry& a, const entry& b);

// What differs between two records' machines, builds and conditions:
// "os: Linux 6.1.0 -> Linux 6.5.0", a line each.
std::vector<std::string> differences(const calibration& a, const calibration& b);

// compare OLD NEW: both records, their ratio and what it says.
struct pairing {
  const entry* old;
  const entry* now;
  judgement against;
  std::string judged;  // the verdict in words
  double margin;
  std::vector<std::string> changed;  // differences
};

// compare A B C ...: a record's place, fastest first, and its ratio to the
// fastest.
struct standing {
  const entry* logentry;
  ratioestimate to;  // (the fastest's own is 1, of no interval)
};

// The records fastest first: each by its ratio to the fastest, the figure
// its row shows, so that the order and the ratios say one thing. The
// fastest is the record none of the others is faster than by that ratio.
std::vector<standing> ranking(const std::vector<entry>& all);

// compare: the records of files, as f writes them, on out; returns the
// exit status (STATUS_SLOWER when failifslower >= 0 and the verdict on the
// last record against the first, within that fraction, is "slower").
int comparerecords(const std::vector<std::string>& files, double margin, double failifslower,
                   format f, FILE* out, FILE* err);

}  // namespace kelva
