// The drift test against independent counts: its distribution over every
// order of n runs, its p-values with ties over every sequence of a few
// tied values, and what it says of runs that drift, step or stay.
#include "statistics/drift.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <random>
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

// The largest D over every order of the times' ties, by trying them all:
// each tie's ranks in each of their orders, the ties' orders in every
// combination.
int64_t largestbyhand(const std::vector<int32_t>& ms) {
  std::vector<int32_t> values = ms;
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  // Each tie's positions and the ranks it holds, in rising order.
  std::vector<std::vector<size_t>> at(values.size());
  std::vector<std::vector<int>> ranks(values.size());
  int next = 1;
  for (size_t v = 0; v < values.size(); v++) {
    for (size_t i = 0; i < ms.size(); i++) {
      if (ms[i] == values[v]) {
        at[v].push_back(i);
        ranks[v].push_back(next++);
      }
    }
  }
  std::vector<int> order(ms.size());
  int64_t best = -1;
  const auto tryall = [&](const auto& self, size_t v) -> void {
    if (v == values.size()) {
      best = std::max(best, successive(order));
      return;
    }
    std::vector<int> r = ranks[v];
    do {
      for (size_t k = 0; k < r.size(); k++) {
        order[at[v][k]] = r[k];
      }
      self(self, v + 1);
    } while (std::next_permutation(r.begin(), r.end()));
  };
  tryall(tryall, 0);
  return best;
}

// Ties take the ranks of the order that makes D largest: D is that of a
// real order, never more. The old pair-by-pair rule and a large tie's
// bound are at least that.
TEST(Drift, TiedTimesTakeTheLargestDOfARealOrder) {
  const std::vector<std::vector<int32_t>> fixtures = {
      // Never going down: every order of the first five gives p <= 0.0454,
      // where each pair's largest gap on its own gave 0.322.
      {20000, 20000, 20000, 20000, 20000, 20100, 20200, 20300, 20400},
      {20400, 20300, 20200, 20100, 20000, 20000, 20000, 20000, 20000},
      {500, 500, 500, 500, 500, 500, 500},
      {100, 200, 100, 200, 100, 200, 100, 200},
      {100, 100, 200, 200, 100, 100, 200, 200},
      {300, 100, 300, 100, 200, 300, 100},
      {100, 200, 200, 200, 300},
      {200, 100, 200, 300, 200},
      {100, 300, 200, 200, 300, 100},
      {100, 100},
      {100, 200, 100},
      {400, 100, 100, 400, 200, 200, 300, 300},
  };
  for (const std::vector<int32_t>& ms : fixtures) {
    const int64_t truth = largestbyhand(ms);
    EXPECT_EQ(largeststatistic(ms), truth) << ::testing::PrintToString(ms);
    EXPECT_EQ(driftof(ms).statistic, truth);
    EXPECT_GE(largeststatistic(ms, 1), truth) << "bounded";
    EXPECT_GE(pairwisestatistic(ms), truth);
    EXPECT_EQ(driftof(ms, tierule::pairs).statistic, pairwisestatistic(ms));
  }
  const std::vector<int32_t>& stairs = fixtures[0];
  EXPECT_EQ(largeststatistic(stairs), 18);
  EXPECT_DOUBLE_EQ(driftof(stairs).p, successivecdf(9, 18));
  EXPECT_NEAR(driftof(stairs).p, 0.0454, 0.00005);
  EXPECT_TRUE(driftof(stairs).signalled);
  EXPECT_FALSE(driftof(stairs).independent);
  EXPECT_NEAR(driftof(stairs, tierule::pairs).p, 0.322, 0.0005);
  EXPECT_TRUE(driftof(stairs, tierule::pairs).independent);
  // Times all equal: the largest D there is, and nothing to test.
  EXPECT_EQ(largeststatistic(fixtures[2]), 7 * 7 / 2 - 1);

  // Random times of few values, many tied.
  std::mt19937 random(20261226);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same times every run
  for (int k = 0; k < 400; k++) {
    const int n = 2 + static_cast<int>(random() % 7);
    const int values = 1 + static_cast<int>(random() % 4);
    std::vector<int32_t> ms(static_cast<size_t>(n));
    for (int32_t& t : ms) {
      t = 1000 + static_cast<int32_t>(random() % static_cast<unsigned>(values));
    }
    const int64_t truth = largestbyhand(ms);
    ASSERT_EQ(largeststatistic(ms), truth) << ::testing::PrintToString(ms);
    for (const int exact : {0, 1, 2, 3}) {
      ASSERT_GE(largeststatistic(ms, exact), truth) << exact << ::testing::PrintToString(ms);
    }
    ASSERT_GE(pairwisestatistic(ms), truth) << ::testing::PrintToString(ms);
  }
}

// A tie of more times than are weighed exactly gets a bound, and p stays
// conservative: never below that of the largest D. The largest comes from
// the exact search let run further.
TEST(Drift, ALargeTieIsBoundedFromAbove) {
  const struct {
    int tied;
    std::vector<int32_t> rest;  // after the tie
  } cases[] = {
      {MOST_EXACT_TIE + 1, {20100, 20200, 20300}},
      {MOST_EXACT_TIE + 2, {}},
      {MOST_EXACT_TIE + 1, {19000, 21000, 19000, 21000, 19000}},
  };
  for (const auto& t : cases) {
    std::vector<int32_t> ms(static_cast<size_t>(t.tied), 20000);
    ms.insert(ms.end(), t.rest.begin(), t.rest.end());
    // Interleaved with the others as well as before them.
    std::vector<int32_t> mixed = ms;
    std::rotate(mixed.begin(), mixed.begin() + t.tied / 2, mixed.end());
    for (const std::vector<int32_t>& times : {ms, mixed}) {
      const int64_t largest = largeststatistic(times, t.tied);
      const int64_t bound = largeststatistic(times);
      EXPECT_GE(bound, largest) << ::testing::PrintToString(times);
      EXPECT_LE(bound, pairwisestatistic(times)) << ::testing::PrintToString(times);
      const int n = static_cast<int>(times.size());
      EXPECT_GE(driftof(times).p, successivecdf(n, largest));
    }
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
