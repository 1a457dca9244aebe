#include "allowance/allowance.h"

#include <cfloat>
#include <cmath>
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

double allowancevalue(int n, int32_t ms) {
  // The seconds are m 2^-s exactly (m of 53 bits), so their hundredths,
  // 100 m 2^-s, are exact in 64 bits, and every rounding to the nearest
  // whole number of them agrees but at a tie, which the text settles.
#if FLT_EVAL_METHOD == 0  // (x87's extended precision would round the quotient twice)
  const double seconds = allowanceseconds(n, ms);
  int e = 0;
  const double f = std::frexp(seconds, &e);  // seconds = f 2^e, 1/2 <= f < 1
  const int s = 53 - e;
  if (seconds > 0 && s >= 1 && s <= 63) {
    const auto m = static_cast<uint64_t>(std::ldexp(f, 53));
    const uint64_t hundredths = 100 * m;  // below 2^60
    const uint64_t whole = hundredths >> s;
    const uint64_t rest = hundredths & ((uint64_t{1} << s) - 1);
    const uint64_t half = uint64_t{1} << (s - 1);
    if (rest != half) {
      // A whole number of hundredths over 100, rounded once, as reading
      // its decimal text rounds it.
      return static_cast<double>(whole + (rest > half ? 1 : 0)) / 100;
    }
  }
#endif
  return std::stod(allowance(n, ms));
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
