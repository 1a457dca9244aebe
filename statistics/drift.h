// Whether a sequence of run times drifts, and how: a test of the runs'
// order that needs no assumption about how the times are distributed, and
// a description of the drift it finds.
//
// The test. Rank the n times 1..n and add up how far apart in rank each
// run is from the one before: D = |r(2) - r(1)| + ... + |r(n) - r(n-1)|,
// the rank version of von Neumann's ratio with absolute differences in
// place of squares. For independent runs of one distribution every order
// of the ranks is equally likely and D averages (n^2 - 1) / 3. When the
// machine's speed wanders (each run like the one before) or moves (a
// trend, a step), neighbouring runs have neighbouring ranks and D is
// small; so the test is one-sided: p = P(D <= d) for independent runs. It
// reacts to serial dependence and to drift alike, which is what breaks
// the median's interval; runs that alternate fast and slow (a large D)
// make that interval only wider than it needs to be, and do not count.
//
// The distribution of D is exact, counted over all n! orders by dynamic
// programming rather than taken from a table: the values 1..n are placed
// in increasing order into blocks that will lie together in the final
// order; after t values, every block edge that is not an end of the
// sequence will face a value above t, so the threshold between t and
// t + 1 is crossed 2 blocks - (ends taken) times, and D is the sum of
// those crossings. One pass up to n gives the distribution for every
// length up to n; it is computed once per process and kept.
//
// Chosen over the other rank tests of a sequence by their power where it
// matters here, AR(1) runs (rho 0.5, 0.9) and a step after run 4, in
// 7 to 15 runs at the 5% level: the runs test about the median is coarse
// (at 7 runs no arrangement reaches 5%), Mann-Kendall's trend test sees a
// monotone trend but half as often a wandering speed (50% against 81% at
// 15 runs, rho 0.9), and the squared differences' version has no exact
// distribution beyond a dozen runs and about the same power.
//
// Ties. Equal times get the ranks of their tie in the order that makes D
// largest: D is that of a real order of the times, the largest over the
// orders of the ties, and the distribution of untied D gives p = P(D <=
// that largest D). D is a sum over the thresholds between rank t and t + 1
// of how many neighbouring pairs cross them; a threshold inside a tie's
// ranks has every other time wholly below or above it, so it depends only
// on how that tie's ranks are ordered, and the largest D is a sum of a
// largest part per tie. A tie's part is found over its chains of subsets
// (the set of its times given the ranks below each threshold), 2^k of
// them for k tied times, up to MOST_EXACT_TIE tied times; a larger tie
// adds a bound that is never below its largest part instead (at each
// threshold, the pairs that the j times below it can cross), so its D can
// only be larger and its p only higher. Such a p is conservative: when
// tied times are continuous ones rounded, the real order of the times has
// a D no larger, so the p never overstates drift, and ties alone never
// signal drift (times all equal have p = 1).
//
// Records of versions 2 and 3 hold a D taken pair by pair instead (each
// neighbouring pair as far apart as the ranks of their ties allow, on its
// own), which is larger than the D of any order in most tied sequences:
// they are read with that rule (tierule::pairs).
//
// What the test cannot do: see drift that leaves the order of the runs
// looking random, and see much in a few runs. The most powerful rank test
// against AR(1) runs of rho 0.9 flags 38% of 7-run sequences at the 5%
// level (67% at 20%); this one flags 32%.
#pragma once

#include <cstdint>
#include <vector>

namespace kelva {

// A drift is signalled below this p.
constexpr double DRIFT_LEVEL = 0.05;
// A precision may be claimed only at or above this p: runs that come near
// to signalling drift are not taken as independent either.
constexpr double INDEPENDENT_LEVEL = 0.2;

// P(D <= d) for n independent runs without ties: 0 below the least D
// (n - 1), 1 from the greatest on. n from 1 to 99.
double successivecdf(int n, int64_t d);

// The test and what the runs did, in the order they ran.
struct drift {
  int n;
  int64_t statistic;  // D, with ties in the order that makes it largest
  double expected;    // D's mean for independent runs, (n^2 - 1) / 3
  double p;           // P(D <= statistic) for independent runs; 1 for fewer than 3 runs
  bool signalled;     // p < DRIFT_LEVEL: the runs drift
  bool independent;   // p >= INDEPENDENT_LEVEL: nothing near a drift
  // The levels, robustly: the medians of the first and of the last third
  // of the runs (a third: (n + 1) / 3 runs, at least one).
  int32_t first, last;
  // The steady drift that fits best (Theil and Sen's line: the median of
  // the slopes between every two runs): ms per run, and where the line is
  // at the first run and at the last.
  double slope;
  int32_t start, end;
  // The step that fits best: after run `after` (1 .. n - 1; 0 for fewer
  // than 2 runs), where the medians of the runs before and of those after
  // leave the least sum of absolute deviations; and those medians.
  int after;
  int32_t before_ms, after_ms;
  // True when the step fits the times more closely than the steady drift
  // (the smaller sum of absolute deviations from the fit): a printer says
  // "changed from about before_ms to about after_ms after run `after`"
  // rather than "from about start at first to about end at the end".
  bool step;
};

// How the test ranks tied times.
enum class tierule {
  order,  // in the order of the ties that makes D largest
  pairs,  // each neighbouring pair as far apart as its ties allow, on its own
};

drift driftof(const std::vector<int32_t>& ms, tierule ties = tierule::order);

// The most tied times whose every order is weighed: a larger tie adds a
// bound on its part of D instead.
constexpr int MOST_EXACT_TIE = 16;

// D with each tie's ranks in the order that makes it largest, ties of more
// than `exact` times bounded from above.
int64_t largeststatistic(const std::vector<int32_t>& ms, int exact = MOST_EXACT_TIE);

// D with each neighbouring pair as far apart as the ranks of their ties
// allow, pair by pair: a bound, the rule of records of versions 2 and 3.
int64_t pairwisestatistic(const std::vector<int32_t>& ms);

}  // namespace kelva
