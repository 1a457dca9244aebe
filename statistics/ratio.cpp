#include "statistics/ratio.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <map>
#include <utility>

#include "statistics/drift.h"
#include "statistics/stats.h"

namespace kelva {

namespace {

// U's distribution for (m, n), its lower half: cdf[u] = P(U <= u) for u
// up to m n / 2 (U is symmetric about m n / 2).
std::map<std::pair<int, int>, std::vector<double>> counted;

const std::vector<double>& lowerhalf(int m, int n) {
  if (m < 1 || n < 1 || m > RATIO_MOST_RUNS || n > RATIO_MOST_RUNS) {
    std::abort();
  }
  // U of (m, n) and of (n, m) are alike: one table for both.
  const std::pair<int, int> key{std::min(m, n), std::max(m, n)};
  auto found = counted.find(key);
  if (found != counted.end()) {
    return found->second;
  }
  const int a = key.first;   // runs chosen one place at a time
  const int b = key.second;  // the others
  const int64_t half = int64_t{a} * b / 2;
  const auto width = static_cast<size_t>(half) + 1;
  // ways[c][u]: the first places, c of them chosen, with U so far u.
  std::vector<std::vector<double>> ways(static_cast<size_t>(a) + 1,
                                        std::vector<double>(width, 0.0));
  ways[0][0] = 1;
  for (int place = 0; place < a + b; place++) {
    for (int c = std::min(place, a - 1); c >= 0; c--) {
      const int below = place - c;  // the others already placed
      if (below > b) {
        continue;
      }
      const std::vector<double>& from = ways[static_cast<size_t>(c)];
      std::vector<double>& to = ways[static_cast<size_t>(c) + 1];
      // Only the counts that can be more than nothing and can still end in
      // the lower half: c chosen so far have at most c * below of the
      // others below them, and each of the a - c still to choose will have
      // at least below.
      const int64_t last =
          std::min(int64_t{c} * below, half - int64_t{a - c} * static_cast<int64_t>(below));
      for (int64_t u = 0; u <= last; u++) {
        to[static_cast<size_t>(u + below)] += from[static_cast<size_t>(u)];
      }
    }
  }
  const std::vector<double>& all = ways[static_cast<size_t>(a)];
  // The whole count, C(a + b, a), from the symmetry.
  double lower = 0;
  for (int64_t u = 0; 2 * u < int64_t{a} * b; u++) {
    lower += all[static_cast<size_t>(u)];
  }
  const double total = 2 * lower + (int64_t{a} * b % 2 == 0 ? all[static_cast<size_t>(half)] : 0.0);
  std::vector<double> cdf(width);
  double sum = 0;
  for (size_t u = 0; u < width; u++) {
    sum += all[u];
    cdf[u] = sum / total;
  }
  return counted.emplace(key, std::move(cdf)).first->second;
}

// Whether runs drift (drift.h), the last two answers kept: a history
// judges each calibration against the one before it, then the next one
// against it, so each side's runs come twice in a row.
bool drifts(const std::vector<int32_t>& ms) {
  static std::vector<int32_t> asked[2];
  static bool answers[2] = {false, false};
  static int next = 0;
  for (int k = 0; k < 2; k++) {
    if (!asked[k].empty() && asked[k] == ms) {
      return answers[k];
    }
  }
  asked[next] = ms;
  answers[next] = driftof(ms).signalled;
  next = 1 - next;
  return answers[1 - next];
}

double halfof(const ratioestimate& r) { return (std::log(r.high) - std::log(r.low)) / 2; }

}  // namespace

double mannwhitneycdf(int m, int n, int64_t u) {
  const std::vector<double>& cdf = lowerhalf(m, n);
  const int64_t all = int64_t{m} * n;
  if (u < 0) {
    return 0;
  }
  if (u >= all) {
    return 1;
  }
  if (2 * u <= all) {
    return cdf[static_cast<size_t>(u)];
  }
  // P(U <= u) = 1 - P(U <= mn - u - 1) by symmetry.
  return 1 - cdf[static_cast<size_t>(all - u - 1)];
}

// ratiok(n, n), n from 0 to RATIO_MOST_RUNS, as U's counts give it:
// runstodecide asks for as many as 99 of them, which take a tenth of a
// second to count. (The tests count them again.)
constexpr int EQUAL_SIDES_K[] = {
    0,    0,    0,    0,    1,    3,    6,    9,    14,   18,   24,   31,   38,   46,   56,
    65,   76,   88,   100,  114,  128,  143,  159,  176,  193,  212,  231,  251,  273,  295,
    318,  342,  366,  392,  419,  446,  474,  504,  534,  565,  597,  629,  663,  698,  733,
    770,  807,  846,  885,  925,  966,  1008, 1051, 1095, 1139, 1185, 1232, 1279, 1327, 1377,
    1427, 1478, 1530, 1583, 1637, 1692, 1748, 1804, 1862, 1921, 1980, 2041, 2102, 2164, 2227,
    2291, 2357, 2423, 2489, 2557, 2626, 2696, 2767, 2838, 2911, 2984, 3058, 3134, 3210, 3287,
    3365, 3444, 3524, 3605, 3687, 3770, 3854, 3939, 4024, 4111,
};
static_assert(std::size(EQUAL_SIDES_K) == RATIO_MOST_RUNS + 1, "a k for each count of runs");

int ratiok(int m, int n) {
  if (m == n && m >= 1 && m <= RATIO_MOST_RUNS) {
    return EQUAL_SIDES_K[m];
  }
  // ks[m][n], -1 until counted.
  static std::vector<std::vector<int>> ks;
  if (ks.empty()) {
    ks.assign(RATIO_MOST_RUNS + 1, std::vector<int>(RATIO_MOST_RUNS + 1, -1));
  }
  int& k = ks[static_cast<size_t>(std::min(m, n))][static_cast<size_t>(std::max(m, n))];
  if (k < 0) {
    const std::vector<double>& cdf = lowerhalf(m, n);
    k = 0;
    while (k + 1 <= int64_t{m} * n / 2 && 1 - 2 * cdf[static_cast<size_t>(k)] >= LEVEL) {
      k++;
    }
  }
  return k;
}

ratioestimate ratioofmedians(const std::vector<int32_t>& old, const std::vector<int32_t>& now) {
  // Each time's logarithm once, then their differences.
  std::vector<double> oldlogs;
  oldlogs.reserve(old.size());
  for (const int32_t x : old) {
    oldlogs.push_back(std::log(static_cast<double>(x)));
  }
  std::vector<double> logs;
  logs.reserve(old.size() * now.size());
  for (const int32_t y : now) {
    const double logy = std::log(static_cast<double>(y));
    for (const double logx : oldlogs) {
      logs.push_back(logy - logx);
    }
  }
  std::sort(logs.begin(), logs.end());
  const size_t all = logs.size();
  ratioestimate r{};
  r.value = std::exp(all % 2 == 1 ? logs[all / 2] : (logs[all / 2 - 1] + logs[all / 2]) / 2);
  const int m = static_cast<int>(old.size());
  const int n = static_cast<int>(now.size());
  r.k = ratiok(m, n);
  r.known = r.k >= 1;
  if (r.known) {
    r.low = std::exp(logs[static_cast<size_t>(r.k) - 1]);
    r.high = std::exp(logs[all - static_cast<size_t>(r.k)]);
    r.coverage = 1 - 2 * mannwhitneycdf(m, n, r.k - 1);
  } else {
    r.low = std::exp(logs.front());
    r.high = std::exp(logs.back());
    r.coverage = 1 - 2 * mannwhitneycdf(m, n, 0);
  }
  return r;
}

int runstodecide(const ratioestimate& r, int m, int n, double margin) {
  const double d = std::log(r.value);
  const double up = std::log(1 + margin);
  const double down = std::log(1 - margin);
  // How far the estimate lies from the bound that would decide: the one
  // beyond it, or inside both, the nearer.
  const double room = d >= up ? d - up : d <= down ? down - d : std::min(d - down, up - d);
  const double half = halfof(r);
  if (!r.known || room <= 0 || half <= 0) {
    return 0;
  }
  // The interval's half for m and n runs is about
  // (m n / 2 - k + 1/2) / (m n c): c from this one.
  const auto halffor = [](int a, int b) {
    const double pairs = static_cast<double>(a) * b;
    return (pairs / 2 - ratiok(a, b) + 0.5) / pairs;
  };
  const double scale = half / halffor(m, n);
  for (int runs = std::max(m, n) + 1; runs <= RATIO_MOST_RUNS; runs++) {
    if (scale * halffor(runs, runs) <= room) {
      return runs;
    }
  }
  return 0;
}

judgement judge(const std::vector<int32_t>& old, const std::vector<int32_t>& now, double margin) {
  judgement j{};
  j.ratio = ratioofmedians(old, now);
  j.direction = speed::unknown;
  j.percent = 100 * std::fabs(j.ratio.value - 1);
  if (drifts(old)) {
    j.why = unknown::olddrifts;
    return j;
  }
  if (drifts(now)) {
    j.why = unknown::newdrifts;
    return j;
  }
  if (!j.ratio.known) {
    j.why = unknown::fewruns;
    return j;
  }
  if (j.ratio.low > 1 + margin) {
    j.direction = speed::slower;
  } else if (j.ratio.high < 1 - margin) {
    j.direction = speed::faster;
  } else if (j.ratio.low >= 1 - margin && j.ratio.high <= 1 + margin) {
    j.direction = speed::same;
  } else {
    j.why = unknown::straddles;
    j.runs =
        runstodecide(j.ratio, static_cast<int>(old.size()), static_cast<int>(now.size()), margin);
  }
  return j;
}

}  // namespace kelva
