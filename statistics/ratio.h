// How much faster or slower one set of runs is than another, by their
// medians: NEW / OLD as the Hodges-Lehmann estimate, the median of all
// m n ratios of a NEW run to an OLD run (in logarithms, of all their
// differences), with its exact distribution-free interval.
//
// The interval assumes that each side's runs are independent, and that
// NEW's times are OLD's times scaled by one factor theta (in logarithms,
// shifted), whatever their distribution; theta is then the ratio of the
// medians. With the m n log differences sorted, [d(k), d(m n + 1 - k)]
// misses theta only when Mann-Whitney's U, the count of pairs where NEW
// scaled back by theta is the slower, is below k or above m n - k; for
// independent runs U's distribution is the same for every distribution of
// the times, so the interval holds theta with probability
// 1 - 2 P(U <= k - 1), and k is the largest that keeps this at LEVEL or
// more. U's distribution is counted exactly: the m + n runs' places in
// the sorted order, NEW's chosen one place at a time, each adding the
// OLD runs below it (up to 99 runs a side). Equal ratios (run times are
// whole milliseconds) leave the interval's ends where they are.
//
// The verdict within a margin: "slower" when the interval lies above
// 1 + margin, "faster" below 1 - margin, "same speed" inside both bounds;
// otherwise it cannot tell, and says why: a side whose runs drift (its
// interval's assumption fails), too few runs for a LEVEL interval, or an
// interval across a bound, with about how many runs each would decide it.
// That number follows from the interval itself: for U of N runs a side,
// the interval's half is about (N^2/2 - k(N) + 1/2) / (N^2 c), with c the
// density of the difference of two runs at zero; c comes from the
// interval found, and N is the fewest whose half fits between the
// estimate and the bound that decides.
#pragma once

#include <cstdint>
#include <vector>

namespace kelva {

// The most runs a side for which U's distribution is counted.
constexpr int RATIO_MOST_RUNS = 99;

// P(U <= u) for independent runs, m OLD and n NEW (1 to 99 each).
double mannwhitneycdf(int m, int n, int64_t u);

// The k of the interval for m and n runs: the largest with
// 1 - 2 P(U <= k - 1) >= LEVEL, 0 where even the widest misses that.
int ratiok(int m, int n);

struct ratioestimate {
  double value;      // the median of the m n ratios NEW / OLD
  bool known;        // an interval of LEVEL exists for these counts
  double low, high;  // the k-th smallest and largest of the ratios
  double coverage;   // its chance of holding the ratio, 1 - 2 P(U <= k - 1)
  int k;
};

// Of OLD's and NEW's runs, at least one each.
ratioestimate ratioofmedians(const std::vector<int32_t>& old, const std::vector<int32_t>& now);

enum class speed { same, slower, faster, unknown };

// Why a verdict is "cannot tell".
enum class unknown {
  none,
  olddrifts,  // OLD's runs drift (drift.h)
  newdrifts,  // NEW's runs drift
  fewruns,    // too few runs for a LEVEL interval
  straddles,  // the interval lies across a bound of the margin
};

struct judgement {
  speed direction;
  double percent;  // slower or faster by this much, from the estimate (100 |value - 1|)
  unknown why;
  int runs;  // with straddles: about this many runs each would decide it; 0 if more than 99
  ratioestimate ratio;
};

// Judges NEW against OLD within margin (a fraction, 0.02 for ±2%).
judgement judge(const std::vector<int32_t>& old, const std::vector<int32_t>& now, double margin);

// About how many runs each side would decide it: the fewest N (above the
// larger side's count, at most RATIO_MOST_RUNS) whose interval, as wide as
// this one's spread gives for N runs a side, fits between the estimate and
// the bound that decides; 0 where none does.
int runstodecide(const ratioestimate& r, int m, int n, double margin);

}  // namespace kelva
