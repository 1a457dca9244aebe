// The platform layer's calls whose effect a test can see on every system
// (the CPU clock is tested through millisecs, whole writes through report).
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "run.h"

namespace {

// Written by tick, in a signal handler or on a timer thread.
std::atomic<int> ticks{0};
void tick() { ticks++; }

TEST(Platform, TickerTicksAtItsPeriodUntilStopped) {
  ticks = 0;
  startticker(tick, 20);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  stopticker();
  const int seen = ticks;
  EXPECT_GE(seen, 5);  // 15 on time; a loaded machine runs some late or merges them
  EXPECT_LE(seen, 16);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(ticks, seen);
}

TEST(Platform, FilesAndPipesAreNotTerminals) {
  FILE* file = tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(isterminal(file));
  fclose(file);
  FILE* pipe = failingstream(output::broken);
  ASSERT_NE(pipe, nullptr);
  EXPECT_FALSE(isterminal(pipe));
  fclose(pipe);
}

TEST(Platform, DescribesTheMachine) {
  const machine m = describemachine();
  EXPECT_GE(m.logicalcpus, 1);
  // The system's name and its release number.
  EXPECT_NE(m.os.find(' '), std::string::npos) << m.os;
  EXPECT_NE(m.os.find_first_of("0123456789"), std::string::npos) << m.os;
}

}  // namespace
