// The benchmark's own workload, solved in process: about 20 s.
#include <gtest/gtest.h>

#include "Benchmark_KELVA/report.h"
#include "board/board.h"
#include "positions.h"
#include "search/search.h"
#include "table/table.h"

namespace {

TEST(Opening, TheBenchmarkPositionIsADraw) {
  play(OPENING_MOVES);
  EXPECT_EQ(nplies, 8);
  EXPECT_EQ(solve(), SCORE_DRAW);
  EXPECT_EQ(nplies, 8);
  EXPECT_GE(msecs, 1);
  RecordProperty("stores", std::to_string(posed));
  RecordProperty("msecs", std::to_string(msecs));
}

}  // namespace
