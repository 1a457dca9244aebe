// How fast the machine is at a run against when it was calibrated, from
// the probe (probe/probe.h): measured just before the command and again
// after it, and set against the calibration's ratio of the benchmark's time
// to the probe's.
//
// With the calibration's ratio R in [Rlow, Rhigh], its median M in [Mlow,
// Mhigh] and a probe of median p whose repetitions range from pmin to pmax,
// the benchmark would take R p ms now, in [Rlow pmin, Rhigh pmax], and the
// machine's speed is R p / M of the calibration's, in [Rlow pmin / Mhigh,
// Rhigh pmax / Mlow]: slower when that range lies above 1, faster when it
// lies below, else the same as far as can be told.
//
// The range holds the true value whenever each of its three parts holds
// its own: the calibration's ratio interval (its coverage, for independent
// runs), its median's (its coverage), and the probe's min..max of its
// repetitions, which holds their median with 75% for 3 independent ones.
// However the parts depend on each other, all three hold at once with at
// least 1 less the sum of their chances to miss (0.69 for a calibration of
// six runs): a lower bound, which the record gives; it is a range, not a
// confidence interval of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "failure/failure.h"
#include "run/limit.h"

namespace kelva {

// The chance that min..max of n independent repetitions holds their
// median: 1 - 2 / 2^n (75% for 3).
double probecoverage(int n);

// The least chance that the speed's range holds the true value (the union
// bound over its three parts), 0 at the least.
double speedcoverage(double ratiocoverage, double mediancoverage, int repetitions);

// What the record says the range assumes.
constexpr const char* SPEED_ASSUMES =
    "the calibration's runs independent, each like another, and so the probe's repetitions; "
    "the range holds when the calibration's ratio interval, its median's interval and the "
    "probe's min..max each hold, which is at least coverage_at_least (the union bound), "
    "whatever their dependence";

// The speed at one probe reading (its repetitions' ms and their median).
struct speedside {
  int64_t predictedms = 0;                     // R p rounded: the benchmark's time now
  double predictedlow = 0, predictedhigh = 0;  // Rlow pmin, Rhigh pmax
  double ratio = 0, low = 0, high = 0;         // to the calibration's median
  std::string verdict;                         // "slower", "faster" or "same"
  double percent = 0;                          // 100 (ratio - 1)
  double allowance = 0;                        // seconds: the allowance of nurses for predictedms
};

// The largest prediction taken: an allowance's milliseconds.
constexpr int64_t MOST_PREDICTED_MS = INT32_MAX;

// Why the speed cannot be known for a limit from s, or no failure when it
// can: a report, a time given, a calibration without a probe or of another
// probe's positions than this build's.
failure nospeed(const limitsource& s);

// The speed at the probe's reading ms (at least one repetition) for n
// nurses under the calibration s (whose probe is known). Returns no failure
// or why there is none: a prediction beyond MOST_PREDICTED_MS.
failure speedat(const limitsource& s, const std::vector<int32_t>& ms, int n, speedside& out);

// The speed as a phrase: "7% slower", "12% faster", "the same speed as far
// as can be told"; a percentage under 1 with one decimal.
std::string speedphrase(const speedside& s);

// The percentage of a speed, as the phrases write it: "7%", "0.4%".
std::string speedpercent(double percent);

}  // namespace kelva
