#include "Benchmark_KELVA/report.h"

void report(FILE* out, int32_t ms) {
  // Scale first, then weigh: weight * (ms * factor) is the defined rounding.
  const double x = static_cast<double>(ms) * ALLOWANCE_FACTOR;
  fputs("For each stage, you can run your solver for the following time:\n", out);
  for (const int n : NURSE_COUNTS) {
    fprintf(out, "%d nurses ---> %.2f seconds\n", n, static_cast<double>(run_time(n)) * x);
  }
}
