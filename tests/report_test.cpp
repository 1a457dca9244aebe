#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "allowance/allowance.h"

namespace kelva {

namespace {

const char* const HEADING = "For each stage, you can run your solver for the following time:\n";

TEST(Report, ExactBytes) {
  struct report_case {
    int32_t ms;
    const char* lines;
  } cases[] = {
      {1,
       "30 nurses ---> 0.00 seconds\n35 nurses ---> 0.00 seconds\n40 nurses ---> 0.00 seconds\n"
       "50 nurses ---> 0.01 seconds\n60 nurses ---> 0.01 seconds\n70 nurses ---> 0.01 seconds\n"
       "80 nurses ---> 0.01 seconds\n100 nurses ---> 0.02 seconds\n110 nurses ---> 0.02 seconds\n"
       "120 nurses ---> 0.02 seconds\n"},
      // 0.95 needs weight * (ms * factor); (weight * ms) * factor prints 0.94.
      {150,
       "30 nurses ---> 0.38 seconds\n35 nurses ---> 0.52 seconds\n40 nurses ---> 0.66 seconds\n"
       "50 nurses ---> 0.95 seconds\n60 nurses ---> 1.23 seconds\n70 nurses ---> 1.51 seconds\n"
       "80 nurses ---> 1.80 seconds\n100 nurses ---> 2.36 seconds\n110 nurses ---> 2.65 seconds\n"
       "120 nurses ---> 2.93 seconds\n"},
      {1000,
       "30 nurses ---> 2.52 seconds\n35 nurses ---> 3.46 seconds\n40 nurses ---> 4.41 seconds\n"
       "50 nurses ---> 6.30 seconds\n60 nurses ---> 8.19 seconds\n70 nurses ---> 10.08 seconds\n"
       "80 nurses ---> 11.97 seconds\n100 nurses ---> 15.75 seconds\n110 nurses ---> 17.64 "
       "seconds\n"
       "120 nurses ---> 19.53 seconds\n"},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(reporttext(t.ms), std::string(HEADING) + t.lines) << t.ms;
  }
}

// Extended-precision (x87) arithmetic would round these two the other way:
// 2085.61 and 2428.97. Every target must print what 64-bit doubles give.
TEST(Report, DoubleRoundingOnEveryTarget) {
  EXPECT_NE(reporttext(132420).find("\n100 nurses ---> 2085.62 seconds\n"), std::string::npos);
  EXPECT_NE(reporttext(385550).find("\n50 nurses ---> 2428.96 seconds\n"), std::string::npos);
}

// The allowance as a number is what its text reads as, for every size:
// at every millisecond up to 40,000 and at 20,000 more up to the largest.
TEST(Report, TheAllowanceAsANumberIsWhatItsTextReadsAs) {
  std::vector<int32_t> all;
  for (int32_t ms = 1; ms <= 40000; ms++) {
    all.push_back(ms);
  }
  for (int k = 0; 40000 * std::pow(1.001, k) < INT32_MAX; k++) {
    all.push_back(static_cast<int32_t>(40000 * std::pow(1.001, k)));
  }
  all.push_back(INT32_MAX);
  for (const int32_t ms : all) {
    for (const int n : NURSE_COUNTS) {
      ASSERT_EQ(allowancevalue(n, ms), std::stod(allowance(n, ms))) << n << " nurses, " << ms;
    }
  }
}

TEST(Report, WeightsOfTheReportedSizes) {
  const int weights[] = {40, 55, 70, 100, 130, 160, 190, 250, 280, 310};
  int k = 0;
  for (const int n : NURSE_COUNTS) {
    EXPECT_EQ(weight(n), weights[k++]) << n;
  }
}

}  // namespace

}  // namespace kelva
