#include "allowance/allowance.h"

#include <cstdio>

namespace kelva {

double allowanceseconds(int n, int32_t ms) {
  // Scale first, then weigh: weight * (ms * factor) is the defined rounding.
  const double x = static_cast<double>(ms) * ALLOWANCE_FACTOR;
  return static_cast<double>(weight(n)) * x;
}

std::string allowance(int n, int32_t ms) {
  char text[32];
  snprintf(text, sizeof text, "%.2f", allowanceseconds(n, ms));
  return text;
}

std::string reportline(int n, const std::string& seconds) {
  return std::to_string(n) + " nurses ---> " + seconds + " seconds";
}

std::string reporttext(int32_t ms) {
  std::string text = std::string(REPORT_HEADING) + "\n";
  for (const int n : NURSE_COUNTS) {
    text += reportline(n, allowance(n, ms)) + "\n";
  }
  return text;
}

}  // namespace kelva
