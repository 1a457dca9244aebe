#include "statistics/stats.h"

#include <algorithm>
#include <cmath>

namespace kelva {

double binomialcdf(int n, int k) {
  if (k < 0) {
    return 0;
  }
  if (k >= n) {
    return 1;
  }
  // C(n, i) / 2^n term by term, exact enough in doubles for any n here.
  double term = std::ldexp(1.0, -n);
  double sum = term;
  for (int i = 1; i <= k; i++) {
    term = term * (n - i + 1) / i;
    sum += term;
  }
  return sum;
}

double coverage(int n, int k) { return 1 - 2 * binomialcdf(n, k - 1); }

int fixedk(int n) {
  int k = 1;
  while (k + 1 <= n / 2 && coverage(n, k + 1) >= LEVEL) {
    k++;
  }
  return k;
}

namespace {

// The largest k whose interval misses the median with at most `nominal`.
int kat(int n, double nominal) {
  int k = 0;
  while (k + 1 <= n / 2 && 2 * binomialcdf(n, k) <= nominal) {
    k++;
  }
  return k;
}

// The chance that some look n of k's interval misses the median: the
// count of times below it walks up by one with probability 1/2 per run,
// and look n misses when the count is below k[n] or above n - k[n].
double missprobability(const std::vector<int>& k) {
  const int last = static_cast<int>(k.size()) - 1;
  std::vector<double> walk(last + 2, 0.0);  // walk[b]: P(b below so far, no look missed)
  walk[0] = 1;
  double missed = 0;
  for (int n = 1; n <= last; n++) {
    for (int b = n; b >= 1; b--) {
      walk[b] = (walk[b] + walk[b - 1]) / 2;
    }
    walk[0] /= 2;
    if (n >= MIN_RUNS && k[n] >= 1) {
      for (int b = 0; b <= n; b++) {
        if (b < k[n] || b > n - k[n]) {
          missed += walk[b];
          walk[b] = 0;
        }
      }
    }
  }
  return missed;
}

}  // namespace

stoprule makestoprule(int maxruns) {
  // The nominal levels a look can have are the values 2 P(B(n) <= k); the
  // largest that keeps every look together at LEVEL, with an interval at
  // the last look, is the rule.
  std::vector<double> levels;
  for (int n = MIN_RUNS; n <= maxruns; n++) {
    for (int k = 0; k <= n / 2; k++) {
      levels.push_back(2 * binomialcdf(n, k));
    }
  }
  std::sort(levels.begin(), levels.end());
  stoprule best{maxruns, std::vector<int>(maxruns + 1, 0), 0};
  best.k[maxruns] = 1;  // [min, max] at the end, should nothing else do
  best.coverage = 1 - missprobability(best.k);
  for (const double nominal : levels) {
    std::vector<int> k(maxruns + 1, 0);
    for (int n = MIN_RUNS; n <= maxruns; n++) {
      k[n] = kat(n, nominal);
    }
    if (k[maxruns] < 1) {
      continue;
    }
    const double held = 1 - missprobability(k);
    if (held < LEVEL) {
      break;  // the levels only grow from here, and the misses with them
    }
    best = {maxruns, k, held};
  }
  return best;
}

estimate estimateof(std::vector<int32_t> ms, int k, double coverage) {
  std::sort(ms.begin(), ms.end());
  const int n = static_cast<int>(ms.size());
  estimate e{};
  e.n = n;
  e.median =
      n % 2 == 1 ? ms[n / 2] : static_cast<int32_t>((int64_t{ms[n / 2 - 1]} + ms[n / 2]) / 2);
  e.min = ms.front();
  e.max = ms.back();
  e.low = ms[k - 1];
  e.high = ms[n - k];
  e.coverage = coverage;
  const int64_t half = std::max(int64_t{e.median} - e.low, int64_t{e.high} - e.median);
  e.precision = e.median > 0 ? static_cast<double>(half) / e.median : 0;
  return e;
}

int runsfor(int n, double precision, double wanted) {
  const double ratio = precision / wanted;
  const double runs = std::ceil(n * ratio * ratio);
  return runs > MAX_RUNS ? MAX_RUNS + 1 : static_cast<int>(runs);
}

double variation(const std::vector<int32_t>& ms) {
  const auto middle = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  };
  const double median = middle(std::vector<double>(ms.begin(), ms.end()));
  std::vector<double> deviations;
  deviations.reserve(ms.size());
  for (const int32_t t : ms) {
    deviations.push_back(std::fabs(t - median));
  }
  // For normal variation the median absolute deviation is 0.6745 sigma.
  return median > 0 ? middle(deviations) / 0.6745 / median : 0;
}

}  // namespace kelva
