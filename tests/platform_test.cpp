// The platform layer's input and output as a test sees them on every
// system (the CPU clock is tested with the search, whose clock it is, the
// machine's description in machine_test.cpp): whole writes, the ticker,
// terminals.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/io.h"
#include "run.h"

namespace {

class WholeWrite : public testing::TestWithParam<write_failure> {};

TEST_P(WholeWrite, FailsWithTheOutputsError) {
  const write_failure& t = GetParam();
  if (const char* why = unavailable(t.mode)) {
    GTEST_SKIP() << why;
  }
  FILE* f = failingstream(t.mode);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(writewhole(f, "4455 win 7047492 3931\n"), t.error);
  fclose(f);
}

INSTANTIATE_TEST_SUITE_P(Platform, WholeWrite, testing::ValuesIn(WRITE_FAILURES),
                         failurename<testing::TestParamInfo<write_failure>>);

// A file system with no room left: a file that took part of the text loses
// it again, so it keeps what it held before.
TEST(Platform, AWholeWriteToAFullFileSystemKeepsTheFileAsItWas) {
  std::string why;
  const std::string dir = smallfs(why);
  if (dir.empty()) {
    GTEST_SKIP() << why;
  }
  const std::string path = dir + "/report";
  FILE* filler = fopen((dir + "/filler").c_str(), "wb");
  ASSERT_NE(filler, nullptr);
  // Each text crosses from the file's last page, which has room, into a page
  // there is no room for: the system takes part of it. One is as long as a
  // report, one as a line of kelva-solve's.
  const struct {
    size_t before;
    std::string text;
  } cases[] = {{4000, std::string(330, 'r') + "\n"}, {4090, "4455 win 7047492 3931\n"}};
  for (const auto& t : cases) {
    for (const char* mode : {"wb", "ab"}) {  // written at the offset, or appended (shell >>)
      const std::string before(t.before, 'x');
      FILE* f = fopen(path.c_str(), "wb");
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
      EXPECT_EQ(writewhole(f, t.text), ENOSPC) << t.before << mode;
      fclose(f);
      f = fopen(path.c_str(), "rb");
      std::string after(8192, '\0');
      after.resize(fread(after.data(), 1, after.size(), f));
      fclose(f);
      EXPECT_EQ(after.size(), before.size()) << t.before << mode;
      EXPECT_TRUE(after == before) << t.before << mode;
    }
  }
  fclose(filler);
  remove((dir + "/filler").c_str());
  remove(path.c_str());
  endsmallfs(dir);
}

// Written by tick, in a signal handler or on a timer thread.
std::atomic<int> ticks{0};
void tick() { ticks++; }

TEST(Platform, TickerTicksNoFasterThanItsPeriodUntilStopped) {
  using clock = std::chrono::steady_clock;
  constexpr int PERIOD_MS = 50;
  ticks = 0;
  const auto start = clock::now();
  startticker(tick, PERIOD_MS);
  // However busy the machine, three ticks come (a guard stops a ticker that
  // never ticks); they cannot come sooner than three periods, give or take
  // a coarse system clock.
  const auto guard = start + std::chrono::minutes(2);
  while (ticks < 3 && clock::now() < guard) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const auto elapsed = clock::now() - start;
  stopticker();
  ASSERT_GE(ticks, 3) << "no ticks";
  EXPECT_GE(elapsed, std::chrono::milliseconds(3 * PERIOD_MS * 3 / 4));
  // Stopped is stopped: no more ticks, however long one waits.
  const int seen = ticks;
  std::this_thread::sleep_for(std::chrono::milliseconds(4 * PERIOD_MS));
  EXPECT_EQ(ticks, seen);
}

TEST(Platform, FilesAndPipesAreNotTerminals) {
  FILE* file = scratchstream();
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(isterminal(file));
  EXPECT_EQ(terminalwidth(file), 0);
  fclose(file);
  FILE* pipe = failingstream(output::broken);
  ASSERT_NE(pipe, nullptr);
  EXPECT_FALSE(isterminal(pipe));
  EXPECT_EQ(terminalwidth(pipe), 0);
  fclose(pipe);
}

}  // namespace
