/*
 * Builds the whole report in memory before writewhole gets it, so formatting and output stay
 * separate steps.
 */
#include "Benchmark_KELVA/report.h"

#include <cstdio>

#include "platform/platform.h"

std::string reporttext(int32_t ms) {
  // Scale first, then weigh: weight * (ms * factor) is the defined rounding.
  const double x = static_cast<double>(ms) * ALLOWANCE_FACTOR;
  std::string text = "For each stage, you can run your solver for the following time:\n";
  for (const int n : NURSE_COUNTS) {
    char line[64];
    // With ms = 10000, x is 0.63; 30 nurses weigh 40, giving 25.20 seconds.
    snprintf(line, sizeof line, "%d nurses ---> %.2f seconds\n", n,
             static_cast<double>(run_time(n)) * x);
    text += line;
  }
  return text;
}

int report(FILE* out, int32_t ms) { return writewhole(out, reporttext(ms)); }
