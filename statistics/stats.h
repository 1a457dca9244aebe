// The statistics of a calibration: the median of the run times, an interval
// for it that needs no assumption about how the times are distributed (two
// of the sorted times themselves), and the rule that stops the runs once
// that interval is narrow enough.
//
// For n sorted times x(1) <= ... <= x(n), the interval [x(k), x(n+1-k)]
// misses the true median only when fewer than k of the n times fall below
// it or fewer than k above it. Each time falls below with probability 1/2,
// so the interval holds the median with probability
// 1 - 2 P(Binomial(n, 1/2) <= k - 1), whatever the distribution.
#pragma once

#include <cstdint>
#include <vector>

namespace kelva {

// The runs needed before a calibration may stop on its precision, and the
// most a calibration makes.
constexpr int MIN_RUNS = 6;
constexpr int MAX_RUNS = 99;
// The confidence asked of every interval.
constexpr double LEVEL = 0.95;

// P(Binomial(n, 1/2) <= k): 0 for k < 0, 1 for k >= n.
double binomialcdf(int n, int k);

// The chance that [x(k), x(n+1-k)] of n times holds the median.
double coverage(int n, int k);

// The k for n times: the largest whose interval holds the median with at
// least LEVEL; below MIN_RUNS, where none does, 1: [min, max], with its
// lower coverage (3 runs 75%, 5 runs 93.8%).
int fixedk(int n);

// The stop rule of a calibration that looks at its interval after every run
// from MIN_RUNS to maxruns and stops at the first one narrow enough. Where
// it stops depends on the times, so an interval of LEVEL at each look would
// hold the median less often where the rule stopped; what holds is the
// chance that the intervals of all looks hold it at once. The rule gives
// every look the same nominal level, the largest for which that chance is
// at least LEVEL, and k[n] is the k of look n (0 where a look has no
// interval yet).
struct stoprule {
  int maxruns;
  std::vector<int> k;  // indexed by n, 0 .. maxruns
  double coverage;     // the chance that every look's interval holds the median
};

stoprule makestoprule(int maxruns);

// The median and its interval of a set of times.
struct estimate {
  int n;
  int32_t median;  // the middle time; of an even number, the mean of the middle two, rounded down
  int32_t min, max;
  int32_t low, high;  // the interval [x(k), x(n+1-k)]
  double coverage;    // the chance that it holds the median
  double precision;   // its larger half, a fraction of the median
};

// The estimate from times with the interval of the given k and coverage.
estimate estimateof(std::vector<int32_t> ms, int k, double coverage);

// About how many runs an interval of this precision after n runs needs to
// reach `wanted`: its width shrinks as one over the root of the runs. More
// than MAX_RUNS is MAX_RUNS + 1.
int runsfor(int n, double precision, double wanted);

// How much the times vary from one run to the next, as a fraction of their
// median: the median absolute deviation, scaled to match a standard
// deviation for normal variation, and robust to a few disturbed runs.
double variation(const std::vector<int32_t>& ms);

}  // namespace kelva
