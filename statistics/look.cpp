/*
 * Judges the run times so far against a plan: estimate first, then drift, then whether to stop.
 */
#include "statistics/look.h"

#include <cstddef>

namespace kelva {

plan makeplan(double precision, int maxruns, int runs) {
  // With a fixed number of runs lookat never consults the rule, so MIN_RUNS is enough for it.
  return {precision, maxruns, runs, makestoprule(runs > 0 ? MIN_RUNS : maxruns)};
}

int fewestruns(const stoprule& rule) {
  int n = MIN_RUNS;
  while (n < rule.maxruns && rule.k[static_cast<size_t>(n)] < 1) {
    n++;
  }
  return n;
}

look lookat(const std::vector<int32_t>& ms, const plan& p) {
  look l{};
  l.n = static_cast<int>(ms.size());
  if (l.n == 0) {
    return l;
  }
  const int n = l.n;
  // The bound on n must be tested before k is indexed.
  l.ruled = p.runs == 0 && n <= p.rule.maxruns && p.rule.k[static_cast<size_t>(n)] >= 1;
  if (l.ruled) {
    l.estimated = estimateof(ms, p.rule.k[static_cast<size_t>(n)], p.rule.coverage);
  } else {
    const int k = fixedk(n);
    l.estimated = estimateof(ms, k, coverage(n, k));
  }
  l.drifttest = driftof(ms);
  // Without the rule an estimate is never precise, hence never claimed, however narrow.
  l.precise = l.ruled && l.estimated.precision <= p.precision;
  l.claimed = l.precise && l.drifttest.independent;
  l.stop = p.runs > 0 ? n >= p.runs : l.claimed || n >= p.maxruns;
  return l;
}

}  // namespace kelva
