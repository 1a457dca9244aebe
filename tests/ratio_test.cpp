// The ratio of medians against independent computations: Mann-Whitney's
// distribution over every choice of places, the interval as the ratios a
// Mann-Whitney test at each ratio does not reject (by brute force and by
// scipy's exact test), and the verdicts on known pairs.
#include "statistics/ratio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "python.h"
#include "statistics/stats.h"

namespace kelva {

namespace {

constexpr double PI = 3.14159265358979323846;

TEST(Ratio, MannWhitneyIsCountedOverEveryChoiceOfPlaces) {
  for (int m = 1; m <= 7; m++) {
    for (int n = 1; n <= 7; n++) {
      // Each word of m + n bits with n ones: NEW's places in the order.
      std::vector<double> count(static_cast<size_t>(m * n) + 1, 0.0);
      double words = 0;
      for (uint32_t w = 0; w < (1U << (m + n)); w++) {
        if (__builtin_popcount(w) != n) {
          continue;
        }
        int u = 0;
        int olds = 0;
        for (int place = 0; place < m + n; place++) {
          if (((w >> place) & 1U) != 0) {
            u += olds;  // the OLD runs below this NEW one
          } else {
            olds++;
          }
        }
        count[static_cast<size_t>(u)]++;
        words++;
      }
      double below = 0;
      for (int u = -1; u <= m * n; u++) {
        below += u >= 0 ? count[static_cast<size_t>(u)] : 0;
        EXPECT_NEAR(mannwhitneycdf(m, n, u), below / words, 1e-14) << m << " " << n << " " << u;
      }
    }
  }
  // The fewest runs for a 95% interval: 3 against 5, 2 against 8, 1
  // against 39; the widest interval of 3 against 5 holds the ratio with
  // 1 - 2 / C(8, 3).
  EXPECT_EQ(ratiok(3, 4), 0);
  EXPECT_EQ(ratiok(3, 5), 1);
  EXPECT_EQ(ratiok(2, 7), 0);
  EXPECT_EQ(ratiok(8, 2), 1);
  EXPECT_EQ(ratiok(1, 38), 0);
  EXPECT_EQ(ratiok(39, 1), 1);
  EXPECT_DOUBLE_EQ(ratioofmedians({1, 2, 3}, {4, 5, 6, 7, 8}).coverage, 1 - 2.0 / 56);
  // The largest counts: symmetric, and the normal limit in the middle.
  EXPECT_DOUBLE_EQ(mannwhitneycdf(99, 99, 99 * 99 / 2), 0.5);
  const double sd = std::sqrt(98.0 * 98 * 197 / 12);
  EXPECT_NEAR(mannwhitneycdf(98, 98, 98 * 98 / 2), 0.5 + 0.5 / sd / std::sqrt(2 * PI), 1e-5);
  EXPECT_NEAR(mannwhitneycdf(99, 99, 4000) + mannwhitneycdf(99, 99, 99 * 99 - 4001), 1, 1e-12);
  EXPECT_NEAR(mannwhitneycdf(99, 60, 2000), mannwhitneycdf(60, 99, 2000), 1e-15);
}

// NOLINTNEXTLINE(cert-err58-cpp)
const std::vector<std::pair<std::vector<int32_t>, std::vector<int32_t>>> SETS = {
    {{20000, 20100, 19900, 20300, 19800, 20050, 20150, 19950},
     {22000, 22100, 21800, 22400, 21950, 22050}},
    {{20000, 20400, 19600}, {20900, 21300, 20500, 21100, 20700}},
    {{18000, 18100, 18050, 18020, 25000, 18090, 18010, 18030, 18060},
     {18500, 18400, 18450, 18600, 18520, 18480, 18410, 18530, 18490, 18470, 30000}},
    {{1000, 1001, 1000, 1002, 1001, 1000}, {1001, 1001, 1003, 1000, 1002, 1001, 1002}},
};

// U at theta: the pairs where NEW, scaled back by theta, is the slower.
double uat(const std::vector<int32_t>& old, const std::vector<int32_t>& now, double theta) {
  double u = 0;
  for (const int32_t y : now) {
    for (const int32_t x : old) {
      const double d = std::log(static_cast<double>(y)) - std::log(static_cast<double>(x));
      u += d > std::log(theta) ? 1 : d == std::log(theta) ? 0.5 : 0;
    }
  }
  return u;
}

// The k of every count of runs a side, equal on both sides, which ratiok
// has from a table: the largest whose interval's coverage,
// 1 - 2 P(U <= k - 1) from U's counts, is at least LEVEL.
TEST(Ratio, TheKOfEqualSidesIsTheLargestOfItsLevel) {
  const auto counted = [](int m, int n) {
    int k = 0;
    while (k + 1 <= m * n / 2 && 1 - 2 * mannwhitneycdf(m, n, k) >= LEVEL) {
      k++;
    }
    return k;
  };
  for (int n = 1; n <= RATIO_MOST_RUNS; n++) {
    EXPECT_EQ(ratiok(n, n), counted(n, n)) << n << " runs a side";
  }
}

TEST(Ratio, TheIntervalIsTheRatiosThatMannWhitneyDoesNotReject) {
  for (const auto& [old, now] : SETS) {
    const ratioestimate r = ratioofmedians(old, now);
    const int m = static_cast<int>(old.size());
    const int n = static_cast<int>(now.size());
    ASSERT_TRUE(r.known);
    // The ratios, and every ratio between two of them, by brute force: a
    // ratio is in the interval when U there is neither below k nor above
    // m n - k, the two-sided test at 1 - coverage not rejecting it.
    std::vector<double> ratios;
    for (const int32_t y : now) {
      for (const int32_t x : old) {
        ratios.push_back(static_cast<double>(y) / x);
      }
    }
    std::sort(ratios.begin(), ratios.end());
    double low = 0;
    double high = 0;
    for (size_t i = 0; i + 1 < ratios.size(); i++) {
      const double between = std::sqrt(ratios[i] * ratios[i + 1]);
      if (ratios[i] == ratios[i + 1]) {
        continue;
      }
      const double u = uat(old, now, between);
      if (u >= r.k && u <= m * n - r.k) {
        low = low == 0 ? ratios[i] : low;
        high = ratios[i + 1];
      }
    }
    EXPECT_NEAR(r.low, low, 1e-12) << old[0];
    EXPECT_NEAR(r.high, high, 1e-12) << old[0];
    // The estimate: the median of the ratios.
    const size_t all = ratios.size();
    const double median =
        all % 2 == 1 ? ratios[all / 2] : std::sqrt(ratios[all / 2 - 1] * ratios[all / 2]);
    EXPECT_NEAR(r.value, median, 1e-12) << old[0];
    EXPECT_GE(r.coverage, LEVEL);
    EXPECT_LT(1 - 2 * mannwhitneycdf(m, n, r.k), LEVEL) << "k is the largest";
  }
}

TEST(Ratio, TheIntervalsEndsAreWhereScipysExactTestRejects) {
  if (const char* why = cannotrun("scipy")) {
    GTEST_SKIP() << why;
  }
  // Just inside each end the exact two-sided Mann-Whitney test of NEW
  // against OLD scaled by the ratio keeps it at 1 - coverage; just
  // outside, it rejects.
  const char* const program =
      "import sys, scipy.stats\n"
      "for i in range(1, len(sys.argv), 3):\n"
      "    old = [float(v) for v in sys.argv[i].split(',')]\n"
      "    new = [float(v) for v in sys.argv[i + 1].split(',')]\n"
      "    for theta in sys.argv[i + 2].split(','):\n"
      "        t = float(theta)\n"
      "        r = scipy.stats.mannwhitneyu(new, [x * t for x in old], method='exact')\n"
      "        print('%.17g' % r.pvalue)\n";
  const auto joined = [](const std::vector<double>& v) {
    std::ostringstream s;
    s.precision(17);
    for (size_t i = 0; i < v.size(); i++) {
      s << (i == 0 ? "" : ",") << v[i];
    }
    return s.str();
  };
  std::vector<std::string> args;
  for (const auto& [old, now] : SETS) {
    const ratioestimate r = ratioofmedians(old, now);
    args.push_back(joined(std::vector<double>(old.begin(), old.end())));
    args.push_back(joined(std::vector<double>(now.begin(), now.end())));
    args.push_back(
        joined({r.low * (1 - 1e-9), r.low * (1 + 1e-9), r.high * (1 - 1e-9), r.high * (1 + 1e-9)}));
  }
  int status = 0;
  std::istringstream out(python(program, args, status));
  ASSERT_EQ(status, 0) << out.str();
  for (const auto& [old, now] : SETS) {
    const ratioestimate r = ratioofmedians(old, now);
    double p[4] = {};
    out >> p[0] >> p[1] >> p[2] >> p[3];
    const double alpha = 1 - r.coverage;
    // Outside, by one pair or more (ratios that are equal move U at once).
    EXPECT_LE(p[0], alpha + 1e-12) << old[0];
    EXPECT_GT(p[1], alpha + 1e-9) << old[0];
    EXPECT_GT(p[2], alpha + 1e-9) << old[0];
    EXPECT_LE(p[3], alpha + 1e-12) << old[0];
    EXPECT_NEAR(std::max(p[0], p[3]), alpha, 1e-12) << old[0];
  }
}

TEST(Ratio, VerdictsOnKnownPairs) {
  const std::vector<int32_t> base = {20000, 20100, 19900, 20300, 19800, 20050, 20150, 19950};
  const auto scaled = [&](double by) {
    std::vector<int32_t> s;
    s.reserve(base.size());
    for (const int32_t t : base) {
      s.push_back(static_cast<int32_t>(std::lround(t * by)));
    }
    return s;
  };
  const struct {
    const char* name;
    std::vector<int32_t> old, now;
    speed s;
    unknown why;
  } cases[] = {
      {"the same machine twice",
       base,
       {20050, 19950, 20200, 19900, 20100, 20000, 19980, 20120},
       speed::same,
       unknown::none},
      {"10% slower", base, scaled(1.10), speed::slower, unknown::none},
      {"10% faster", base, scaled(0.90), speed::faster, unknown::none},
      {"too few runs",
       {20000, 20400, 19600},
       {20900, 21300, 20500},
       speed::unknown,
       unknown::fewruns},
      {"across a bound",
       {20000, 20400, 19600, 20200, 19800},
       {20900, 21300, 20500, 20100, 21500},
       speed::unknown,
       unknown::straddles},
      {"OLD drifts",
       {20000, 20200, 20500, 20700, 21000, 21300, 21500, 21800},
       scaled(1.10),
       speed::unknown,
       unknown::olddrifts},
      {"NEW drifts",
       base,
       {20000, 20200, 20500, 20700, 21000, 21300, 21500, 21800},
       speed::unknown,
       unknown::newdrifts},
  };
  for (const auto& t : cases) {
    const judgement j = judge(t.old, t.now, 0.02);
    EXPECT_EQ(j.direction, t.s) << t.name;
    EXPECT_EQ(j.why, t.why) << t.name;
    EXPECT_EQ(j.runs > 0, t.why == unknown::straddles) << t.name;
  }
  EXPECT_NEAR(judge(base, scaled(1.10), 0.02).percent, 10, 0.05);
  // One run of NEW 30% slow: the median of the ratios hardly moves.
  std::vector<int32_t> outlier = scaled(1.10);
  outlier[3] = 26000;
  EXPECT_NEAR(judge(base, outlier, 0.02).percent, 10, 0.3);
}

}  // namespace

}  // namespace kelva
