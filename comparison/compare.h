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
#include "records/log.h"

// The run times of a record, in the order they ran.
std::vector<int32_t> runtimes(const calibration& c);

// The ratio of two records' times, NEW / OLD, with a 95% interval: Welch's
// t interval of the difference of the mean logarithms of their run times,
// which needs at least two runs in each and takes unequal counts.
struct ratio {
  bool known;  // false with a single run on either side
  double value, low, high;
};
ratio ratioof(const std::vector<int32_t>& old, const std::vector<int32_t>& now);

// What the interval says with a margin (a fraction): "same speed", "N%
// slower", "N% faster", or "cannot tell" with about how many runs each
// record would decide it.
std::string verdict(const ratio& r, double margin, size_t oldruns, size_t newruns);

// Why two records cannot be compared at all (they did different work), or "".
std::string incomparable(const entry& a, const entry& b);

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
  ratio r;
  std::string judged;  // the verdict
  double margin;
  std::vector<std::string> changed;  // differences
};

// compare A B C ...: a record's place, fastest first, and its ratio to the
// fastest.
struct standing {
  const entry* e;
  ratio to;  // (the fastest's own is not known)
};

// The records from the fastest median to the slowest.
std::vector<standing> ranking(const std::vector<entry>& all);

// compare: the records of files, as f writes them, on out; returns the
// exit status (STATUS_SLOWER when failifslower >= 0 and NEW is slower than
// that fraction with 95% confidence).
int comparerecords(const std::vector<std::string>& files, double margin, double failifslower,
                   format f, FILE* out, FILE* err);
