/*
 * Turns a problem size and a measured time into seconds, rounding to two decimals only when the
 * figure becomes text.
 */
#include "benchmark/report.h"

#include <cstdio>

double allowanceseconds(int n, int32_t ms) {
  // Scale first, then weigh: weight * (ms * factor) is the defined rounding.
  const double x = static_cast<double>(ms) * ALLOWANCE_FACTOR;
  // For 60 nurses and 10000 ms this is 130 * 0.63, printed as 81.90.
  return static_cast<double>(run_time(n)) * x;
}

std::string allowance(int n, int32_t ms) {
  char text[32];
  snprintf(text, sizeof text, "%.2f", allowanceseconds(n, ms));
  return text;
}

std::string reporttext(int32_t ms) {
  std::string text = "For each stage, you can run your solver for the following time:\n";
  for (const int n : NURSE_COUNTS) {
    text += std::to_string(n) + " nurses ---> " + allowance(n, ms) + " seconds\n";
  }
  return text;
}
