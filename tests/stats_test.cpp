// The statistics of a calibration against independent numbers: exact
// binomial probabilities, and the chance that a rule's intervals miss the
// median counted over every order of times below and above it.
#include "statistics/stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace kelva {

namespace {

// P(Binomial(n, 1/2) <= k) by counting the n-bit words with at most k ones.
double counted(int n, int k) {
  uint64_t words = 0;
  for (uint64_t w = 0; w < (uint64_t{1} << n); w++) {
    words += __builtin_popcountll(w) <= k ? 1 : 0;
  }
  return static_cast<double>(words) / static_cast<double>(uint64_t{1} << n);
}

TEST(Stats, BinomialSumsAreExact) {
  for (int n = 1; n <= 20; n++) {
    for (int k = -1; k <= n + 1; k++) {
      EXPECT_DOUBLE_EQ(binomialcdf(n, k), counted(n, k)) << n << " " << k;
    }
  }
  // Odd n: exactly half below the middle; one below, C(99, 49) / 2^99 less.
  EXPECT_DOUBLE_EQ(binomialcdf(99, 49), 0.5);
  EXPECT_NEAR(binomialcdf(99, 48), 0.5 - 0.07958923738717877, 1e-15);
}

TEST(Stats, TheIntervalOfAFixedNumberOfRuns) {
  // The coverages of the usual run counts, exact in binary.
  const struct {
    int n, k;
    double coverage;
  } cases[] = {
      {3, 1, 0.75},      {4, 1, 0.875},          {5, 1, 0.9375}, {6, 1, 0.96875},
      {9, 2, 0.9609375}, {12, 3, 0.96142578125}, {2, 1, 0.5},    {1, 1, 0.0},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(fixedk(t.n), t.k) << t.n;
    EXPECT_DOUBLE_EQ(coverage(t.n, t.k), t.coverage) << t.n;
  }
  // From six runs on, the largest k whose counted coverage reaches 95%.
  for (int n = MIN_RUNS; n <= 20; n++) {
    int k = 1;
    while (k + 1 <= n / 2 && 1 - 2 * counted(n, k) >= LEVEL) {
      k++;
    }
    EXPECT_EQ(fixedk(n), k) << n;
    EXPECT_GE(coverage(n, fixedk(n)), LEVEL) << n;
  }
}

// The chance that some look of the rule misses the median, over all 2^m
// orders of m times falling below (1) or above (0) it.
double missedbyorders(const stoprule& rule) {
  const int m = rule.maxruns;
  uint64_t missed = 0;
  for (uint64_t w = 0; w < (uint64_t{1} << m); w++) {
    int below = 0;
    for (int n = 1; n <= m; n++) {
      below += static_cast<int>((w >> (n - 1)) & 1);
      const int k = rule.k[n];
      if (n >= MIN_RUNS && k >= 1 && (below < k || below > n - k)) {
        missed++;
        break;
      }
    }
  }
  return static_cast<double>(missed) / static_cast<double>(uint64_t{1} << m);
}

TEST(Stats, TheStopRuleHoldsTheMedianAtEveryLookAtOnce) {
  for (const int m : {6, 7, 8, 11, 15, 18}) {
    const stoprule rule = makestoprule(m);
    EXPECT_NEAR(rule.coverage, 1 - missedbyorders(rule), 1e-12) << m;
    EXPECT_GE(rule.coverage, LEVEL) << m;
    EXPECT_GE(rule.k[m], 1) << "an interval at the last look, " << m;
    for (int n = 0; n <= m; n++) {
      // No look is narrower than a single interval of its runs would be.
      EXPECT_LE(rule.k[n], n < MIN_RUNS ? 0 : fixedk(n)) << m << " " << n;
    }
  }
  // Fifteen runs, the default: the looks at 6 to 15 and their chance.
  const stoprule rule = makestoprule(15);
  EXPECT_EQ(rule.k, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3}));
  EXPECT_NEAR(rule.coverage, 1 - missedbyorders(rule), 1e-12);
  // Up to 99 runs: too many orders to count, the walk alone.
  const stoprule most = makestoprule(99);
  EXPECT_GE(most.coverage, LEVEL);
  EXPECT_GE(most.k[99], 1);
}

TEST(Stats, EstimateOfTheTimes) {
  const struct {
    std::vector<int32_t> ms;
    int k;
    int32_t median, low, high;
    double precision;
  } cases[] = {
      {{300, 100, 200}, 1, 200, 100, 300, 0.5},
      {{201, 100}, 1, 150, 100, 201, 51.0 / 150},  // the mean of the middle two, rounded down
      {{7, 5, 5, 7}, 1, 6, 5, 7, 1.0 / 6},
      {{900, 1000, 1001, 1002, 1003, 1004, 1005, 1006, 2000}, 2, 1003, 1000, 1006, 3.0 / 1003},
      {{2147483647, 2147483646}, 1, 2147483646, 2147483646, 2147483647, 1.0 / 2147483646},
  };
  for (const auto& t : cases) {
    const estimate e = estimateof(t.ms, t.k, 0.5);
    EXPECT_EQ(e.n, static_cast<int>(t.ms.size()));
    EXPECT_EQ(e.median, t.median) << t.ms[0];
    EXPECT_EQ(e.low, t.low) << t.ms[0];
    EXPECT_EQ(e.high, t.high) << t.ms[0];
    EXPECT_DOUBLE_EQ(e.precision, t.precision) << t.ms[0];
    EXPECT_EQ(e.coverage, 0.5);
  }
}

TEST(Stats, RunsForAPrecisionAndHowTimesVary) {
  EXPECT_EQ(runsfor(10, 0.04, 0.02), 40);  // twice as wide: four times the runs
  EXPECT_EQ(runsfor(15, 0.024, 0.02), 22);
  EXPECT_EQ(runsfor(9, 0.01, 0.02), 3);
  EXPECT_EQ(runsfor(6, 0.5, 1e-322), MAX_RUNS + 1);  // never overflows into a negative count
  // The median absolute deviation of 990, 1000, 1010 is 10: sigma 14.8.
  EXPECT_NEAR(variation({990, 1000, 1010}), 10 / 0.6745 / 1000, 1e-12);
  // One run far off changes it little.
  EXPECT_NEAR(variation({990, 1000, 1010, 1000, 9000}), 10 / 0.6745 / 1000, 1e-12);
}

}  // namespace

}  // namespace kelva
