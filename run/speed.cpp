/*
 * Scales a probe reading by a calibration's ratio to judge the machine's present speed. nospeed
 * rules out limits that give no basis for this; speedat then fills a speedside with prediction,
 * range, verdict and allowance, which speedphrase puts into words.
 */
#include "run/speed.h"

#include <algorithm>
#include <cmath>

#include "allowance/allowance.h"
#include "probe/probe.h"
#include "program/text.h"

namespace kelva {

double probecoverage(int n) { return n < 1 ? 0 : 1 - 2 / std::pow(2.0, n); }

double speedcoverage(double ratiocoverage, double mediancoverage, int repetitions) {
  // Coverages of 0.97 and 0.97 with 3 repetitions miss by 0.03 + 0.03 + 0.25, leaving 0.69.
  const double miss = (1 - ratiocoverage) + (1 - mediancoverage) + (1 - probecoverage(repetitions));
  return std::max(0.0, 1 - miss);
}

failure nospeed(const limitsource& s) {
  switch (s.what) {
    case limitsource::kind::report:
      return failure::because("the limit is a report's, which has no probe");
    case limitsource::kind::ms:
      return failure::because("the limit is a time given, which has no probe");
    case limitsource::kind::calibration:
      break;
  }
  if (!s.probe.known) {
    return failure::because(
        "the calibration has no probe (a record before schema version 3, or made without "
        "it)");
  }
  // speedat divides by lowms for the range's upper end, which has no finite value at 0.
  if (s.lowms <= 0) {
    return failure::because("the calibration's interval reaches down to 0 ms");
  }
  if (s.probepositions != probepositions()) {
    return failure::because("the calibration's probe is of other positions (" + s.probepositions +
                            ")");
  }
  return {};
}

failure speedat(const limitsource& s, const std::vector<int32_t>& ms, int n, speedside& out) {
  const probefigures& c = s.probe;
  const auto [low, high] = std::minmax_element(ms.begin(), ms.end());
  const double p = medianms(ms);
  const double predicted = c.ratio * p;
  // Negated so that a NaN prediction is refused too; the bound also keeps the later cast to
  // int32_t in range.
  if (!(predicted <= static_cast<double>(MOST_PREDICTED_MS) &&
        c.high * *high <= static_cast<double>(MOST_PREDICTED_MS))) {
    return failure::because("the probe predicts more than " + std::to_string(MOST_PREDICTED_MS) +
                            " ms for the benchmark");
  }
  out.predictedms = std::max<int64_t>(1, std::llround(predicted));
  out.predictedlow = c.low * *low;
  out.predictedhigh = c.high * *high;
  out.ratio = predicted / s.medianms;
  // Opposite ends are divided for the widest range: 900 to 1300 predicted against 1000 to 1200
  // gives 0.75 to 1.3, which spans 1, hence "same".
  out.low = out.predictedlow / s.highms;
  out.high = s.lowms > 0 ? out.predictedhigh / s.lowms : HUGE_VAL;
  out.verdict = out.low > 1 ? "slower" : out.high < 1 ? "faster" : "same";
  out.percent = 100 * (out.ratio - 1);
  out.allowance = allowanceseconds(n, static_cast<int32_t>(out.predictedms));
  return {};
}

std::string speedpercent(double percent) {
  // The sign is dropped because the verdict word carries the direction.
  const double size = std::fabs(percent);
  return fixed(size, size < 1 ? 1 : 0) + "%";
}

std::string speedphrase(const speedside& s) {
  if (s.verdict == "same") {
    return "the same speed as far as can be told";
  }
  return speedpercent(s.percent) + " " + s.verdict;
}

}  // namespace kelva
