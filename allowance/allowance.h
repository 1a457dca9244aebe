// The allowance: how long a rostering solver may run on a machine for each
// problem size, from the benchmark's measured solve time, and the report
// that says it.
#pragma once

#include <cstdint>
#include <string>

namespace kelva {

// Problem sizes reported, in numbers of nurses.
constexpr int NURSE_COUNTS[] = {30, 35, 40, 50, 60, 70, 80, 100, 110, 120};

// Seconds of allowance per measured millisecond per unit of weight.
constexpr double ALLOWANCE_FACTOR = 6.3e-5;

// Weight of a problem of n nurses.
constexpr int weight(int n) { return 3 * n - 50; }

// The smallest problem of a positive weight: the smallest an allowance is
// given for.
constexpr int smallestsize() {
  int n = 1;
  while (weight(n) <= 0) {
    n++;
  }
  return n;
}
constexpr int MIN_NURSES = smallestsize();

static_assert(weight(MIN_NURSES) > 0 && weight(MIN_NURSES - 1) <= 0,
              "MIN_NURSES is the first size of a positive weight");
static_assert(NURSE_COUNTS[0] >= MIN_NURSES, "every reported size has a positive weight");

// The allowance in seconds for a problem of n nurses after a solve of ms
// milliseconds: weight * (ms * ALLOWANCE_FACTOR), the report's arithmetic
// before its rounding. kelva-run limits a solver by it.
double allowanceseconds(int n, int32_t ms);

// The same as the report prints it ("19.53").
std::string allowance(int n, int32_t ms);

// The number that text reads as, std::stod(allowance(n, ms)), in a
// fraction of the time.
double allowancevalue(int n, int32_t ms);

// The report's first line.
constexpr const char* REPORT_HEADING =
    "For each stage, you can run your solver for the following time:";

// The report's line for a problem of n nurses whose allowance is seconds as
// printed ("60 nurses ---> 152.48 seconds"), without its line end.
std::string reportline(int n, const std::string& seconds);

// The 11-line report for a solve that took ms milliseconds: the heading,
// then a line for each of NURSE_COUNTS, each ending with "\n".
std::string reporttext(int32_t ms);

}  // namespace kelva
