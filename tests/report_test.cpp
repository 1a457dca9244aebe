#include "Benchmark_KELVA/report.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <ostream>
#include <string>

#include "run.h"

namespace {

std::string written(int32_t ms) {
  FILE* f = tmpfile();
  EXPECT_NE(f, nullptr);
  EXPECT_EQ(report(f, ms), 0);
  std::string text(static_cast<size_t>(ftell(f)), '\0');
  rewind(f);
  EXPECT_EQ(fread(text.data(), 1, text.size(), f), text.size());
  fclose(f);
  return text;
}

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
    EXPECT_EQ(written(t.ms), std::string(HEADING) + t.lines) << t.ms;
  }
}

// Extended-precision (x87) arithmetic would round these two the other way:
// 2085.61 and 2428.97. Every target must print what 64-bit doubles give.
TEST(Report, DoubleRoundingOnEveryTarget) {
  EXPECT_NE(written(132420).find("\n100 nurses ---> 2085.62 seconds\n"), std::string::npos);
  EXPECT_NE(written(385550).find("\n50 nurses ---> 2428.96 seconds\n"), std::string::npos);
}

TEST(Report, WeightsOfTheReportedSizes) {
  const int weights[] = {40, 55, 70, 100, 130, 160, 190, 250, 280, 310};
  int k = 0;
  for (const int n : NURSE_COUNTS) {
    EXPECT_EQ(run_time(n), weights[k++]) << n;
  }
}

// A stream whose writes fail, and the error report() must return for it.
struct failure_case {
  output mode;
  int error;
  const char* name;
};

void PrintTo(const failure_case& t, std::ostream* os) { *os << t.name; }

class WriteFailure : public testing::TestWithParam<failure_case> {};

TEST_P(WriteFailure, IsReported) {
  const failure_case& t = GetParam();
  if (const char* why = unavailable(t.mode)) {
    GTEST_SKIP() << why;
  }
  FILE* f = failingstream(t.mode);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(report(f, 1000), t.error);
  fclose(f);
}

INSTANTIATE_TEST_SUITE_P(Report, WriteFailure,
                         testing::Values(failure_case{output::full, ENOSPC, "full"},
                                         failure_case{output::broken, EPIPE, "broken"},
                                         failure_case{output::closed, EBADF, "closed"}),
                         [](const testing::TestParamInfo<failure_case>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
