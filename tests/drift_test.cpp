// The drift test against independent counts: its distribution over every
// order of n runs, its p-values with ties over every sequence of a few
// tied values, and what it says of runs that drift, step or stay.
#include "statistics/drift.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "statistics/look.h"

namespace kelva {

namespace {

int64_t successive(const std::vector<int>& order) {
  int64_t d = 0;
  for (size_t i = 1; i < order.size(); i++) {
    d += std::abs(order[i] - order[i - 1]);
  }
  return d;
}

TEST(Drift, TheDistributionIsCountedOverEveryOrder) {
  for (int n = 1; n <= 9; n++) {
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 1);
    std::vector<double> count(static_cast<size_t>(n * n), 0.0);
    double orders = 0;
    do {
      count[static_cast<size_t>(successive(order))]++;
      orders++;
    } while (std::next_permutation(order.begin(), order.end()));
    double below = 0;
    for (int64_t d = -1; d < int64_t{n} * n; d++) {
      below += d >= 0 ? count[static_cast<size_t>(d)] : 0;
      EXPECT_NEAR(successivecdf(n, d), below / orders, 1e-14) << n << " " << d;
    }
  }
  // Beyond counting by hand: the mean of D is (n^2 - 1) / 3 and its
  // distribution ends at n^2 / 2 - 1, for every length.
  for (const int n : {10, 15, 31, 45}) {
    double mean = 0;
    for (int64_t d = 0; d <= int64_t{n} * n / 2; d++) {
      mean += d * (successivecdf(n, d) - successivecdf(n, d - 1));
    }
    EXPECT_NEAR(mean, (n * n - 1) / 3.0, 1e-9 * n * n) << n;
    EXPECT_EQ(successivecdf(n, int64_t{n} * n / 2 - 1), 1) << n;
    // Two orders (rising, falling) have the least D.
    EXPECT_EQ(successivecdf(n, n - 2), 0) << n;
    EXPECT_GT(successivecdf(n, n - 1), 0) << n;
  }
}

// Every sequence of n runs drawn from `values` equally likely values:
// under that null, how often p falls at or below each level.
TEST(Drift, TiedTimesNeverSignalMoreOftenThanTheLevelSays) {
  for (const auto& [n, values] : {std::pair<int, int>{6, 3}, {7, 2}, {7, 4}, {8, 3}}) {
    int64_t sequences = 1;
    for (int i = 0; i < n; i++) {
      sequences *= values;
    }
    double signalled = 0;
    double dependent = 0;
    for (int64_t code = 0; code < sequences; code++) {
      std::vector<int32_t> ms;
      for (int64_t c = code, i = 0; i < n; i++, c /= values) {
        ms.push_back(static_cast<int32_t>(1000 + c % values));
      }
      const drift f = driftof(ms);
      signalled += f.signalled ? 1 : 0;
      dependent += f.independent ? 0 : 1;
    }
    EXPECT_LE(signalled / static_cast<double>(sequences), DRIFT_LEVEL) << n << " of " << values;
    EXPECT_LE(dependent / static_cast<double>(sequences), INDEPENDENT_LEVEL)
        << n << " of " << values;
  }
  // The same times whatever their order: nothing to test.
  EXPECT_EQ(driftof({500, 500, 500, 500, 500, 500, 500}).p, 1);
}

TEST(Drift, WhatTheRunsDid) {
  // A steady rise with a dip, on a machine that slowed over minutes.
  const drift rise = driftof({21967, 22977, 22823, 21729, 24694, 25401, 26733, 28198});
  EXPECT_EQ(rise.statistic, 12);  // ranks 2 4 3 1 5 6 7 8
  EXPECT_TRUE(rise.signalled) << rise.p;
  EXPECT_FALSE(rise.step);
  EXPECT_EQ(rise.first, 22823);  // of 21967, 22977, 22823
  EXPECT_EQ(rise.last, 26733);   // of 25401, 26733, 28198
  EXPECT_NEAR(rise.slope, 880.15, 0.01);
  EXPECT_EQ(rise.start, 21313);
  EXPECT_EQ(rise.end, 27474);
  // Four runs, then 10% slower: the step is plain, but its runs' order
  // after it is random (p 0.30); the test sees a step best from more runs.
  const drift step =
      driftof({20100, 19800, 20050, 19900, 22100, 21950, 22200, 21900, 22050, 22150, 21990, 22080});
  EXPECT_TRUE(step.step);
  EXPECT_EQ(step.after, 4);
  EXPECT_EQ(step.before_ms, 19975);
  EXPECT_EQ(step.after_ms, 22065);
  // A slow first run, then steady ones: a step after run 1.
  const drift warm = driftof({26000, 19980, 20010, 19990, 20020, 20000, 20005, 19995});
  EXPECT_EQ(warm.after, 1);
  EXPECT_TRUE(warm.step);
  EXPECT_EQ(warm.before_ms, 26000);
  EXPECT_EQ(warm.after_ms, 20000);
  // Runs in no order: no drift, nowhere near.
  const drift steady = driftof({20000, 20400, 19700, 20200, 19800, 20500, 19900, 20300, 19600});
  EXPECT_FALSE(steady.signalled) << steady.p;
  EXPECT_TRUE(steady.independent) << steady.p;
  // Too few runs to test.
  EXPECT_EQ(driftof({1000, 2000}).p, 1);
  EXPECT_EQ(driftof({}).n, 0);
}

TEST(Look, StopsClaimsOrGoesOn) {
  // The fewest runs: the rule's first look with an interval.
  for (const auto& [most, fewest] :
       {std::pair<int, int>{6, 6}, {12, 6}, {13, 7}, {15, 7}, {32, 7}, {33, 8}, {99, 8}}) {
    const stoprule rule = makestoprule(most);
    EXPECT_EQ(fewestruns(rule), fewest) << most;
    EXPECT_GE(rule.k[static_cast<size_t>(fewest)], 1) << most;
    EXPECT_EQ(rule.k[static_cast<size_t>(fewest) - 1], 0) << most;
  }
  const plan p = makeplan(0.02, 15, 0);
  // Steady runs: a claim at the first look.
  const std::vector<int32_t> steady = {20000, 20150, 19900, 20100, 19950, 20050, 20020};
  const look first = lookat(steady, p);
  EXPECT_TRUE(first.ruled && first.precise && first.claimed && first.stop);
  EXPECT_EQ(first.estimated.coverage, p.rule.coverage);
  EXPECT_FALSE(lookat({steady.begin(), steady.end() - 1}, p).stop) << "6 runs: no look yet";
  // The same times in rising order: as precise, not claimed, on to 15.
  std::vector<int32_t> rising = steady;
  std::sort(rising.begin(), rising.end());
  const look drifting = lookat(rising, p);
  EXPECT_TRUE(drifting.precise);
  EXPECT_TRUE(drifting.drifttest.signalled);
  EXPECT_FALSE(drifting.claimed);
  EXPECT_FALSE(drifting.stop);
  rising.resize(15, 20200);
  EXPECT_TRUE(lookat(rising, p).stop) << "the maximum";
  // Fixed runs: no precision, the single interval, the drift tested.
  const plan three = makeplan(0, 0, 3);
  const look fixed = lookat({300, 100, 200}, three);
  EXPECT_TRUE(fixed.stop);
  EXPECT_FALSE(fixed.ruled || fixed.precise || fixed.claimed);
  EXPECT_EQ(fixed.estimated.coverage, 0.75);
  EXPECT_EQ(fixed.drifttest.n, 3);
  EXPECT_FALSE(lookat({300, 100}, three).stop);
  EXPECT_FALSE(lookat({}, p).stop);
}

}  // namespace

}  // namespace kelva
