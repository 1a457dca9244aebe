// Seeded simulations of calibrations and comparisons through the code
// that decides them (statistics/look.h, statistics/ratio.h), on run times
// of the kinds real machines give: independent (normal, with a lognormal
// tail, with outliers), wandering (AR(1)) and stepped. Each prints its
// table, and checks what the rules promise where they can keep it and
// what they still do where no rule of their kind could.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/math/distributions/students_t.hpp>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "comparison/compare.h"
#include "statistics/drift.h"
#include "statistics/look.h"
#include "statistics/ratio.h"
#include "statistics/stats.h"

namespace kelva {

namespace {

constexpr double PI = 3.14159265358979323846;

constexpr double MEDIAN = 20000;

// Normal deviates by Box and Muller, from a seeded generator whose
// numbers are the same on every target.
struct normals {
  std::mt19937 bits;
  double next() {
    const auto uniform = [this] { return (static_cast<double>(bits()) + 0.5) / 4294967296.0; };
    const double r = std::sqrt(-2 * std::log(uniform()));
    return r * std::cos(2 * PI * uniform());
  }
  double uniform() { return (static_cast<double>(bits()) + 0.5) / 4294967296.0; }
};

int32_t ms(double t) { return static_cast<int32_t>(std::lround(t)); }

enum class kind { normal1, normal2, normal5, lognormal, outliers, ar05, ar09, step };

struct runcase {
  const char* name;
  kind k;
  bool independent;
};

const runcase CASES[] = {
    {"independent, normal 1%", kind::normal1, true},
    {"independent, normal 2%", kind::normal2, true},
    {"independent, normal 5%", kind::normal5, true},
    {"lognormal tail (19,600 ms + 400 e^N(0,1))", kind::lognormal, true},
    {"90% normal 2% + 10% at +30%", kind::outliers, true},
    {"AR(1) rho 0.5, sd 2%", kind::ar05, false},
    {"AR(1) rho 0.9, sd 2%", kind::ar09, false},
    {"+10% from run 5 on, sd 1%", kind::step, false},
};

// The true median of the outliers' mixture: 0.9 N(m, 2%) + 0.1 N(1.3 m, 2.6%).
double mixturemedian() {
  const auto below = [](double t) {
    const auto phi = [](double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); };
    return 0.9 * phi((t - MEDIAN) / (0.02 * MEDIAN)) +
           0.1 * phi((t / 1.3 - MEDIAN) / (0.02 * MEDIAN));
  };
  double low = MEDIAN * 0.9;
  double high = MEDIAN * 1.1;
  for (int i = 0; i < 100; i++) {
    const double mid = (low + high) / 2;
    (below(mid) < 0.5 ? low : high) = mid;
  }
  return (low + high) / 2;
}

// The times of n runs of a case, with ratio scaling them all.
std::vector<int32_t> timesof(kind k, int n, normals& g, double ratio = 1) {
  std::vector<int32_t> t;
  double y = g.next();  // AR(1), stationary from the first run
  for (int i = 0; i < n; i++) {
    double x = 0;
    const double z = i == 0 ? y : g.next();
    switch (k) {
      case kind::normal1:
        x = MEDIAN * (1 + 0.01 * z);
        break;
      case kind::normal2:
        x = MEDIAN * (1 + 0.02 * z);
        break;
      case kind::normal5:
        x = MEDIAN * (1 + 0.05 * z);
        break;
      case kind::lognormal:
        x = 19600 + 400 * std::exp(z);
        break;
      case kind::outliers:
        x = MEDIAN * (1 + 0.02 * z) * (g.uniform() < 0.1 ? 1.3 : 1);
        break;
      case kind::ar05:
      case kind::ar09: {
        const double rho = k == kind::ar05 ? 0.5 : 0.9;
        if (i > 0) {
          y = rho * y + std::sqrt(1 - rho * rho) * z;
        }
        x = MEDIAN * (1 + 0.02 * y);
        break;
      }
      case kind::step:
        x = MEDIAN * (1 + 0.01 * z) * (i >= 4 ? 1.1 : 1);
        break;
    }
    t.push_back(ms(x * ratio));
  }
  return t;
}

double truemedian(kind k) {
  return k == kind::outliers ? mixturemedian() : k == kind::lognormal ? 20000 : MEDIAN;
}

struct tally {
  int calibrations = 0;
  int claimed = 0;
  int held = 0;     // claims whose interval holds the median
  int flagged = 0;  // drift signalled at the last look
  int runs = 0;
  int heldall = 0;    // last intervals that hold the median, claimed or not
  int described = 0;  // flagged with a step after run 4 at about the levels it had
};

constexpr int CALIBRATIONS = 2000;
constexpr double PRECISION = 0.02;
constexpr int MAXRUNS = 15;

// A calibration to ±2%, at most 15 runs: `today` stops at the first look
// whose interval is within the precision and claims it, as the rule did
// before it tested the runs for drift.
tally calibrations(kind k, bool today, uint32_t seed) {
  normals g{std::mt19937(seed)};
  const plan p = makeplan(PRECISION, MAXRUNS, 0);
  const double median = truemedian(k);
  tally s;
  for (int c = 0; c < CALIBRATIONS; c++) {
    const std::vector<int32_t> all = timesof(k, MAXRUNS, g);
    std::vector<int32_t> so;
    look l{};
    for (const int32_t t : all) {
      so.push_back(t);
      if (today) {
        const int n = static_cast<int>(so.size());
        l.n = n;
        l.ruled = p.rule.k[static_cast<size_t>(n)] >= 1;
        if (!l.ruled) {
          continue;
        }
        l.estimated = estimateof(so, p.rule.k[static_cast<size_t>(n)], p.rule.coverage);
        l.claimed = l.estimated.precision <= PRECISION;
        l.stop = l.claimed || n == MAXRUNS;
      } else {
        l = lookat(so, p);
      }
      if (l.stop) {
        break;
      }
    }
    const bool holds = l.estimated.low <= median && median <= l.estimated.high;
    s.calibrations++;
    s.runs += l.n;
    s.heldall += holds ? 1 : 0;
    if (l.claimed) {
      s.claimed++;
      s.held += holds ? 1 : 0;
    } else if (!today && l.drifttest.signalled) {
      s.flagged++;
      const double after = MEDIAN * 1.1;
      s.described += l.drifttest.step && l.drifttest.after == 4 &&
                             std::fabs(l.drifttest.before_ms - MEDIAN) < 0.02 * MEDIAN &&
                             std::fabs(l.drifttest.after_ms - after) < 0.02 * after
                         ? 1
                         : 0;
    }
  }
  return s;
}

double share(int part, int whole) { return whole == 0 ? 0 : static_cast<double>(part) / whole; }

std::string pc(double x) {
  char text[16];
  snprintf(text, sizeof text, "%.1f%%", 100 * x);
  return text;
}

// The mean of a sum over the calibrations, to a tenth.
std::string tenths(int sum) {
  char text[16];
  snprintf(text, sizeof text, "%.1f", static_cast<double>(sum) / CALIBRATIONS);
  return text;
}

TEST(Simulation, CalibrationsClaimOnlyWhatHolds) {
  std::cout << "\n| run times | claims ±2% (before) | of the claims, the interval holds the median "
               "(before) | drift signalled | mean runs (before) |\n|---|---|---|---|---|\n";
  uint32_t seed = 20261224;
  for (const runcase& r : CASES) {
    const tally now = calibrations(r.k, false, seed);
    const tally before = calibrations(r.k, true, seed);
    seed++;
    const double claims = share(now.claimed, now.calibrations);
    const double held = share(now.held, now.claimed);
    const double flagged = share(now.flagged, now.calibrations);
    std::cout << "| " << r.name << " | " << pc(claims) << " ("
              << pc(share(before.claimed, CALIBRATIONS)) << ") | "
              << (now.claimed > 0 ? pc(held) : "–") << " ("
              << (before.claimed > 0 ? pc(share(before.held, before.claimed)) : "–") << ") | "
              << pc(flagged) << " | " << tenths(now.runs) << " (" << tenths(before.runs) << ") |\n";
    // Never more claims than before: a claim needs all it needed before.
    EXPECT_LE(now.claimed, before.claimed) << r.name;
    switch (r.k) {
      case kind::normal1:
      case kind::normal2:
      case kind::lognormal:
      case kind::outliers:
        EXPECT_GE(held, 0.93) << r.name;
        break;
      case kind::normal5:
        // A ±2% interval of runs that vary by 5% is a lucky cluster of
        // times, wherever it lies: rare claims, and half a chance that
        // such an interval misses. What holds is the rule's own promise,
        // for all its last intervals at once.
        EXPECT_LE(claims, 0.02) << r.name;
        EXPECT_GE(share(now.heldall, now.calibrations), 0.95) << r.name;
        break;
      case kind::ar05:
      case kind::ar09:
        // Fewer claims, never better ones: the claims left are of runs
        // whose order looks random, and their level is off as before.
        EXPECT_LE(claims, share(before.claimed, CALIBRATIONS) - (r.k == kind::ar05 ? 0.15 : 0.4))
            << r.name;
        EXPECT_GE(flagged, r.k == kind::ar05 ? 0.2 : 0.4) << r.name;
        break;
      case kind::step:
        EXPECT_EQ(now.claimed, 0) << r.name;
        EXPECT_GE(flagged, 0.5) << r.name;
        EXPECT_GE(share(now.described, now.flagged), 0.9) << r.name;
        break;
    }
    if (r.k == kind::normal2) {
      EXPECT_LE(flagged, 0.05);
      EXPECT_NEAR(claims, share(before.claimed, CALIBRATIONS), 0.10);
    }
  }
}

// What the verdicts of comparisons of NEW's runs with OLD's say, through
// the ratio of medians and through Welch's interval of the mean
// logarithms (the rule before): the shares "slower", "faster" and "cannot
// tell", margin ±2%.
struct verdicts {
  double slower = 0, faster = 0, unknown = 0;
  double welchslower = 0, welchfaster = 0;
};

// The comparison before the ratio of medians, for the tables: Welch's t
// interval of the difference of the mean logarithms of the run times.
struct welchratio {
  bool known;
  double value, low, high;
};

welchratio ratioof(const std::vector<int32_t>& old, const std::vector<int32_t>& now) {
  if (old.size() < 2 || now.size() < 2) {
    return {false, 0, 0, 0};
  }
  const auto moments = [](const std::vector<int32_t>& ms, double& mean, double& variance) {
    mean = 0;
    for (const int32_t t : ms) {
      mean += std::log(static_cast<double>(t));
    }
    mean /= static_cast<double>(ms.size());
    variance = 0;
    for (const int32_t t : ms) {
      const double d = std::log(static_cast<double>(t)) - mean;
      variance += d * d;
    }
    variance /= static_cast<double>(ms.size() - 1);
  };
  double mx = 0;
  double vx = 0;
  double my = 0;
  double vy = 0;
  moments(old, mx, vx);
  moments(now, my, vy);
  const auto nx = static_cast<double>(old.size());
  const auto ny = static_cast<double>(now.size());
  const double d = my - mx;
  const double ex = vx / nx;
  const double ey = vy / ny;
  const double se = std::sqrt(ex + ey);
  if (se == 0) {
    return {true, std::exp(d), std::exp(d), std::exp(d)};
  }
  // Welch and Satterthwaite's degrees of freedom.
  const double df = (ex + ey) * (ex + ey) / (ex * ex / (nx - 1) + ey * ey / (ny - 1));
  const double t = boost::math::quantile(boost::math::students_t(df), 1 - (1 - LEVEL) / 2);
  return {true, std::exp(d), std::exp(d - t * se), std::exp(d + t * se)};
}

constexpr int COMPARISONS = 2000;
constexpr double MARGIN = 0.02;

verdicts comparisons(kind k, int runs, double ratio, uint32_t seed) {
  normals g{std::mt19937(seed)};
  verdicts v;
  for (int c = 0; c < COMPARISONS; c++) {
    const std::vector<int32_t> old = timesof(k, runs, g);
    const std::vector<int32_t> now = timesof(k, runs, g, ratio);
    const judgement j = judge(old, now, MARGIN);
    v.slower += j.direction == speed::slower ? 1 : 0;
    v.faster += j.direction == speed::faster ? 1 : 0;
    v.unknown += j.direction == speed::unknown ? 1 : 0;
    const welchratio w = ratioof(old, now);
    v.welchslower += w.known && w.low > 1 + MARGIN ? 1 : 0;
    v.welchfaster += w.known && w.high < 1 - MARGIN ? 1 : 0;
  }
  for (double* x : {&v.slower, &v.faster, &v.unknown, &v.welchslower, &v.welchfaster}) {
    *x /= COMPARISONS;
  }
  return v;
}

TEST(Simulation, ComparisonsByMedians) {
  std::cout << "\n| runs | NEW / OLD | runs a side | slower | faster | cannot tell | Welch: slower "
               "| Welch: faster |\n|---|---|---|---|---|---|---|---|\n";
  uint32_t seed = 20261225;
  const struct {
    const char* name;
    kind k;
    double ratio;
    std::vector<int> runs;
  } cases[] = {
      {"independent, normal 2%", kind::normal2, 1, {6, 9, 15}},
      {"AR(1) rho 0.9, sd 2%", kind::ar09, 1, {6, 9, 15}},
      {"independent, normal 2%", kind::normal2, 1.03, {6, 9, 15}},
      {"independent, normal 2%", kind::normal2, 1.05, {6, 9, 15}},
      {"independent, normal 2%", kind::normal2, 1.10, {6, 9, 15}},
      {"90% normal 2% + 10% at +30%", kind::outliers, 1.10, {6, 9, 15}},
  };
  for (const auto& t : cases) {
    for (const int n : t.runs) {
      const verdicts v = comparisons(t.k, n, t.ratio, seed++);
      std::cout << "| " << t.name << " | " << t.ratio << " | " << n << " | " << pc(v.slower)
                << " | " << pc(v.faster) << " | " << pc(v.unknown) << " | " << pc(v.welchslower)
                << " | " << pc(v.welchfaster) << " |\n";
      if (t.ratio == 1) {
        // Runs that wander: half a wrong verdict in 15 runs a side, as the
        // drift test finds most of them; in 6 and 9, where it cannot, fewer
        // wrong verdicts than Welch's but not as few as for independent runs.
        EXPECT_LE(v.slower + v.faster, t.k == kind::ar09 && n < 15 ? 0.15 : 0.05)
            << t.name << ", " << n << " runs";
        EXPECT_LT(v.slower + v.faster, v.welchslower + v.welchfaster + 0.001) << t.name;
      }
      if (t.k == kind::outliers) {
        // One outlier in 12 runs moves 6 of the 36 ratios: at 6 runs a
        // side the interval's third ratio from the end is often one.
        EXPECT_GE(v.slower, n == 6 ? 0.6 : 0.8) << n << " runs";
        EXPECT_GT(v.slower, v.welchslower + 0.15) << n << " runs";
      }
      if (t.ratio > 1) {
        EXPECT_EQ(v.faster, 0) << t.name;
      }
    }
  }
}

// "About N runs each would decide it", against the share of comparisons
// of N runs a side that do decide.
TEST(Simulation, RunsToDecideAreAboutTheRunsThatDecide) {
  std::cout << "\n| runs, OLD and NEW | NEW / OLD | said to decide (median) | of that many a side, "
               "decided | of half as many, decided |\n|---|---|---|---|---|\n";
  uint32_t seed = 20261226;
  for (const auto& [m, n, ratio] :
       {std::tuple<int, int, double>{3, 12, 1.04}, {6, 6, 1.04}, {5, 8, 1.03}, {9, 9, 1.035}}) {
    normals g{std::mt19937(seed++)};
    std::vector<int> said;
    for (int c = 0; c < COMPARISONS; c++) {
      const std::vector<int32_t> old = timesof(kind::normal2, m, g);
      const std::vector<int32_t> now = timesof(kind::normal2, n, g, ratio);
      const judgement j = judge(old, now, MARGIN);
      if (j.why == unknown::straddles) {
        said.push_back(j.runs == 0 ? RATIO_MOST_RUNS + 1 : j.runs);
      }
    }
    ASSERT_GT(said.size(), COMPARISONS / 10U);
    std::nth_element(said.begin(), said.begin() + static_cast<std::ptrdiff_t>(said.size() / 2),
                     said.end());
    const int median = said[said.size() / 2];
    ASSERT_LE(median, RATIO_MOST_RUNS);
    const double decided = comparisons(kind::normal2, median, ratio, seed).slower;
    const double half = comparisons(kind::normal2, std::max(2, median / 2), ratio, seed).slower;
    std::cout << "| " << m << " and " << n << " | " << ratio << " | " << median << " | "
              << pc(decided) << " | " << pc(half) << " |\n";
    // About: at that many a side, about half or more decide; at half
    // as many, clearly fewer.
    EXPECT_GE(decided, 0.25) << m << " " << n;
    EXPECT_LE(decided, 0.9) << m << " " << n;
    EXPECT_LT(half, decided) << m << " " << n;
  }
}

}  // namespace

}  // namespace kelva
