#include "Benchmark_KELVA/report.h"

#include <gtest/gtest.h>
#ifdef __linux__
#include <sys/mount.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

#include "platform/platform.h"
#include "run.h"

namespace {

std::string written(int32_t ms) {
  FILE* f = tmpfile();
  EXPECT_NE(f, nullptr);
  EXPECT_EQ(report(f, ms), 0);
  return readback(f);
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

// A file system with no room left: a file that took part of the text loses
// it again, so it keeps what it held before. Mounting one needs root and a
// kernel that lets this process mount; elsewhere the test is skipped.
TEST(Report, AFullFileSystemKeepsTheFileAsItWas) {
#ifdef __linux__
  if (geteuid() != 0) {
    GTEST_SKIP() << "mounting a small file system needs root";
  }
  char dir[] = "/tmp/kelva-full-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  if (mount("tmpfs", dir, "tmpfs", 0, "size=16k") != 0) {
    const int error = errno;
    rmdir(dir);
    GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(error);
  }
  const std::string path = std::string(dir) + "/report";
  FILE* filler = fopen((std::string(dir) + "/filler").c_str(), "w");
  ASSERT_NE(filler, nullptr);
  // Each text crosses from the file's last page, which has room, into a page
  // there is no room for: the system takes part of it.
  const struct {
    size_t before;
    bool isreport;  // the report, or a line of kelva-solve's
  } cases[] = {{4000, true}, {4090, false}};
  for (const auto& t : cases) {
    for (const char* mode : {"w", "a"}) {  // written at the offset, or appended (shell >>)
      const std::string before(t.before, 'x');
      FILE* f = fopen(path.c_str(), "w");
      ASSERT_NE(f, nullptr);
      fputs(before.c_str(), f);
      fclose(f);
      while (fputc('f', filler) != EOF && fflush(filler) == 0) {
      }
      clearerr(filler);
      f = fopen(path.c_str(), mode);
      ASSERT_NE(f, nullptr);
      if (*mode == 'w') {
        fputs(before.c_str(), f);
      }
      const int error = t.isreport ? report(f, 1000) : writewhole(f, "4455 win 7047492 3931\n");
      EXPECT_EQ(error, ENOSPC) << t.before << mode;
      fclose(f);
      f = fopen(path.c_str(), "r");
      std::string after(8192, '\0');
      after.resize(fread(after.data(), 1, after.size(), f));
      fclose(f);
      EXPECT_EQ(after.size(), before.size()) << t.before << mode;
      EXPECT_TRUE(after == before) << t.before << mode;
    }
  }
  fclose(filler);
  umount(dir);
  rmdir(dir);
#else
  GTEST_SKIP() << "needs Linux's mount";
#endif
}

}  // namespace
