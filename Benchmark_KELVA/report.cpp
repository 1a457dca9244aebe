#include "Benchmark_KELVA/report.h"

#include <cerrno>
#include <cinttypes>
#include <string>

int report(FILE* out, int32_t ms) {
  // Scale first, then weigh: weight * (ms * factor) is the defined rounding.
  const double x = static_cast<double>(ms) * ALLOWANCE_FACTOR;
  errno = 0;
  bool ok = fputs("For each stage, you can run your solver for the following time:\n", out) >= 0;
  for (const int n : NURSE_COUNTS) {
    ok = fprintf(out, "%d nurses ---> %.2f seconds\n", n, static_cast<double>(run_time(n)) * x) >
             0 &&
         ok;
  }
  ok = fflush(out) == 0 && ok;
  if (ok && ferror(out) == 0) {
    return 0;
  }
  return errno != 0 ? errno : EIO;
}

bool checkworkload(FILE* err, int score, uint64_t stores, int workload_score,
                   uint64_t workload_stores) {
  if (score == workload_score && stores == workload_stores) {
    return true;
  }
  std::string what;
  if (score != workload_score) {
    what = "game value " + std::to_string(score) + ", expected " + std::to_string(workload_score);
  }
  if (stores != workload_stores) {
    what += what.empty() ? "" : "; ";
    what += std::to_string(stores) + " table stores, expected " + std::to_string(workload_stores);
  }
  fprintf(err, "Benchmark_KELVA: the solve did not do the defined work (%s): no allowances\n",
          what.c_str());
  return false;
}
