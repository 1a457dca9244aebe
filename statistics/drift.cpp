#include "statistics/drift.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kelva {

namespace {

constexpr int MOST = 99;

// cdfs[n][d] = P(D <= d) for n runs, d from 0 to the greatest D.
std::vector<std::vector<double>> cdfs;

// The layer's index of j blocks with e ends taken.
size_t slot(int j, int e) { return static_cast<size_t>(j) * 3 + static_cast<size_t>(e); }

int64_t greatest(int n) { return n < 2 ? 0 : int64_t{n} * n / 2 - 1; }

// The distributions of D for every length up to n, from the blocks of the
// values 1..t placed so far: layer[j][e][d], j blocks, e of the sequence's
// two ends taken, d the crossings of the thresholds below t. Each count is
// divided by t as value t is placed, so that the orders of t values add up
// to 1 and a complete one (one block, both ends) is a probability.
void countupto(int n) {
  const auto top = static_cast<size_t>(greatest(n));
  const size_t blocks = static_cast<size_t>(n) + 2;
  using layer = std::vector<std::vector<double>>;  // [j * 3 + e][d]
  layer now(blocks * 3, std::vector<double>(top + 1, 0.0));
  layer next = now;
  std::vector<std::vector<double>> found(static_cast<size_t>(n) + 1);
  found[0] = {1};
  // Value 1: a block of its own, at the left end, at the right end, or
  // neither.
  now[slot(1, 0)][0] = 1;
  now[slot(1, 1)][0] = 2;
  size_t reach = 0;  // the greatest d so far
  for (int t = 1;; t++) {
    std::vector<double> complete(static_cast<size_t>(greatest(t)) + 1, 0.0);
    for (size_t d = 0; d < complete.size(); d++) {
      complete[d] = now[slot(1, 2)][d];
    }
    if (t == 1) {
      complete = {1};  // a single value takes both ends at once
    }
    found[static_cast<size_t>(t)] = complete;
    if (t == n) {
      break;
    }
    const double placed = t + 1;
    // A block that must still merge into one needs a value per merge.
    const int most = std::min(t, n - t + 1);
    for (int j = 1; j <= most; j++) {
      for (int e = 0; e <= 2; e++) {
        const std::vector<double>& from = now[slot(j, e)];
        const int crossings = 2 * j - e;
        if (j == 1 && e == 2) {
          continue;  // complete: nothing more goes in
        }
        const auto move = [&](int j2, int e2, int ways) {
          if (ways <= 0 || j2 < 1 || j2 > n - t) {
            return;
          }
          std::vector<double>& to = next[slot(j2, e2)];
          for (size_t d = 0; d <= reach && d + static_cast<size_t>(crossings) <= top; d++) {
            if (from[d] != 0) {
              to[d + static_cast<size_t>(crossings)] += from[d] * ways / placed;
            }
          }
        };
        move(j + 1, e, j + 1 - e);  // a new block between or beside others
        move(j + 1, e + 1, 2 - e);  // a new block at a free end
        move(j, e, 2 * j - e);      // beside a block, on a side that is not an end
        move(j, e + 1, 2 - e);      // beside the outer block at a free end, taking it
        move(j - 1, e, j - 1);      // between two blocks, joining them
      }
    }
    now.swap(next);
    // The layer just left is the next one to fill: zero where it was used.
    for (std::vector<double>& slot : next) {
      std::fill(slot.begin(), slot.begin() + static_cast<std::ptrdiff_t>(reach + 1), 0.0);
    }
    reach = std::min(top, reach + 2 * static_cast<size_t>(most));
  }
  cdfs.assign(found.size(), {});
  for (size_t m = 0; m < found.size(); m++) {
    double sum = 0;
    for (const double f : found[m]) {
      sum += f;
      cdfs[m].push_back(sum);
    }
  }
}

// The median of values (sorted here), the mean of the middle two of an
// even number.
double middle(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double middleof(const std::vector<int32_t>& ms, size_t from, size_t to) {
  return middle(std::vector<double>(ms.begin() + static_cast<std::ptrdiff_t>(from),
                                    ms.begin() + static_cast<std::ptrdiff_t>(to)));
}

int32_t rounded(double ms) { return static_cast<int32_t>(std::llround(ms)); }

}  // namespace

double successivecdf(int n, int64_t d) {
  if (n < 1 || n > MOST) {
    std::abort();
  }
  if (static_cast<int>(cdfs.size()) <= n) {
    // Enough for the calibrations that follow this one too.
    countupto(std::max(n, std::min(MOST, 2 * (static_cast<int>(cdfs.size()) + 8))));
  }
  const std::vector<double>& cdf = cdfs[static_cast<size_t>(n)];
  if (d < 0) {
    return 0;
  }
  if (d >= static_cast<int64_t>(cdf.size()) - 1) {
    return 1;
  }
  return std::min(1.0, cdf[static_cast<size_t>(d)]);
}

namespace {

// The thresholds inside one tie's ranks: the most neighbouring pairs that
// cross them, added up, over the orders of the tie's ranks. at: where the
// tied times are, in the order they ran.
int64_t tiecrossings(const std::vector<int32_t>& ms, const std::vector<size_t>& at, int exact) {
  const size_t k = at.size();
  // Each tied time's neighbours below and above the tie, and whether the
  // one before and the one after it are of the tie too.
  std::vector<int> below(k);
  std::vector<int> above(k);
  std::vector<bool> tiedbefore(k);
  std::vector<bool> tiedafter(k);
  int lows = 0;
  int highs = 0;
  int inner = 0;
  for (size_t i = 0; i < k; i++) {
    const int32_t v = ms[at[i]];
    for (const size_t next : {at[i] - 1, at[i] + 1}) {
      if (next < ms.size() && ms[next] != v) {
        (ms[next] < v ? below : above)[i]++;
      }
    }
    tiedbefore[i] = i > 0 && at[i - 1] + 1 == at[i];
    tiedafter[i] = i + 1 < k && at[i] + 1 == at[i + 1];
    lows += below[i];
    highs += above[i];
    inner += tiedafter[i] ? 1 : 0;
  }
  const int ki = static_cast<int>(k);
  if (ki > exact) {
    // At the threshold above the j lowest ranks, held by the set S: a pair
    // that crosses it is a pair of the tie split by S, a pair to a lower
    // time from outside S, or one to a higher time from S. Those of the
    // first and third kind have a time in S, which is in at most two
    // pairs; so at most 2j + lows, and 2 (k - j) + highs likewise.
    int64_t bound = 0;
    for (int j = 1; j < ki; j++) {
      bound += std::min({inner + lows + highs, 2 * j + lows, 2 * (ki - j) + highs});
    }
    return bound;
  }
  // crossing[S]: the pairs that cross the threshold above the ranks held by
  // the tied times of the set S; most[S]: the most that the thresholds up
  // to it can add up to, over the orders of S's ranks.
  const size_t sets = size_t{1} << k;
  std::vector<int> crossing(sets);
  std::vector<int> most(sets);
  crossing[0] = lows;
  for (size_t s = 1; s + 1 < sets; s++) {
    size_t i = 0;
    while ((s >> i & 1) == 0) {
      i++;
    }
    // S is the set before it with time i added: i's pairs to lower times
    // cross now, those to higher ones no longer, and a pair to a tied
    // neighbour turns.
    const size_t before = s ^ (size_t{1} << i);
    int c = crossing[before] + above[i] - below[i];
    if (tiedbefore[i]) {
      c += (before >> (i - 1) & 1) != 0 ? -1 : 1;
    }
    if (tiedafter[i]) {
      c += (before >> (i + 1) & 1) != 0 ? -1 : 1;
    }
    crossing[s] = c;
    int best = 0;
    for (size_t t = s; t != 0; t &= t - 1) {
      best = std::max(best, most[s ^ (t & (~t + 1))]);  // S less one of its times
    }
    most[s] = c + best;
  }
  int best = 0;
  for (size_t i = 0; i < k; i++) {
    best = std::max(best, most[(sets - 1) ^ (size_t{1} << i)]);
  }
  return best;
}

}  // namespace

int64_t largeststatistic(const std::vector<int32_t>& ms, int exact) {
  // A pair of unequal times crosses every threshold between them: one for
  // each time that lies strictly between, and one more. Their ranks within
  // their ties add the thresholds inside the ties, and every threshold
  // inside a tie's ranks has the times outside the tie wholly below or
  // above it: so each tie's part is maximised on its own.
  std::vector<int32_t> sorted = ms;
  std::sort(sorted.begin(), sorted.end());
  int64_t d = 0;
  for (size_t i = 1; i < ms.size(); i++) {
    const int32_t a = std::min(ms[i - 1], ms[i]);
    const int32_t b = std::max(ms[i - 1], ms[i]);
    if (a != b) {
      d += std::lower_bound(sorted.begin(), sorted.end(), b) -
           std::upper_bound(sorted.begin(), sorted.end(), a) + 1;
    }
  }
  for (size_t i = 0; i < sorted.size();) {
    size_t j = i;
    while (j < sorted.size() && sorted[j] == sorted[i]) {
      j++;
    }
    if (j - i > 1) {
      std::vector<size_t> at;
      for (size_t x = 0; x < ms.size(); x++) {
        if (ms[x] == sorted[i]) {
          at.push_back(x);
        }
      }
      d += tiecrossings(ms, at, exact);
    }
    i = j;
  }
  return d;
}

int64_t pairwisestatistic(const std::vector<int32_t>& ms) {
  // Each time's ranks: from 1 + (times below) to (times at or below).
  std::vector<int> low(ms.size());
  std::vector<int> high(ms.size());
  for (size_t i = 0; i < ms.size(); i++) {
    for (const int32_t t : ms) {
      low[i] += t < ms[i] ? 1 : 0;
      high[i] += t <= ms[i] ? 1 : 0;
    }
    low[i]++;
  }
  int64_t d = 0;
  for (size_t i = 1; i < ms.size(); i++) {
    d += ms[i] == ms[i - 1] ? high[i] - low[i]
                            : std::max(high[i] - low[i - 1], high[i - 1] - low[i]);
  }
  return d;
}

drift driftof(const std::vector<int32_t>& ms, tierule ties) {
  const int n = static_cast<int>(ms.size());
  drift f{};
  f.n = n;
  f.expected = (static_cast<double>(n) * n - 1) / 3;
  f.p = 1;
  if (n == 0) {
    return f;
  }
  f.statistic = ties == tierule::order ? largeststatistic(ms) : pairwisestatistic(ms);
  if (n >= 3) {
    f.p = successivecdf(n, f.statistic);
  }
  f.signalled = f.p < DRIFT_LEVEL;
  f.independent = f.p >= INDEPENDENT_LEVEL;

  const auto size = static_cast<size_t>(n);
  const size_t third = std::max<size_t>(1, (size + 1) / 3);
  f.first = rounded(middleof(ms, 0, third));
  f.last = rounded(middleof(ms, size - third, size));

  std::vector<double> slopes;
  for (size_t i = 0; i < size; i++) {
    for (size_t j = i + 1; j < size; j++) {
      slopes.push_back((static_cast<double>(ms[j]) - ms[i]) / static_cast<double>(j - i));
    }
  }
  f.slope = slopes.empty() ? 0 : middle(slopes);
  std::vector<double> offsets;
  for (size_t i = 0; i < size; i++) {
    offsets.push_back(ms[i] - f.slope * static_cast<double>(i + 1));
  }
  const double offset = middle(offsets);
  f.start = rounded(offset + f.slope);
  f.end = rounded(offset + f.slope * n);
  if (n < 2) {
    return f;
  }
  // The step: where the medians before and after it leave the least sum
  // of absolute deviations.
  const auto deviations = [&](size_t from, size_t to, double level) {
    double sum = 0;
    for (size_t i = from; i < to; i++) {
      sum += std::fabs(ms[i] - level);
    }
    return sum;
  };
  double stepfit = 0;
  for (size_t tau = 1; tau < size; tau++) {
    const double before = middleof(ms, 0, tau);
    const double after = middleof(ms, tau, size);
    const double fit = deviations(0, tau, before) + deviations(tau, size, after);
    if (tau == 1 || fit < stepfit) {
      stepfit = fit;
      f.after = static_cast<int>(tau);
      f.before_ms = rounded(before);
      f.after_ms = rounded(after);
    }
  }
  double linefit = 0;
  for (size_t i = 0; i < size; i++) {
    linefit += std::fabs(ms[i] - (offset + f.slope * static_cast<double>(i + 1)));
  }
  f.step = stepfit < linefit;
  return f;
}

}  // namespace kelva
