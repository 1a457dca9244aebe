// The benchmark's workload: its opening and the check of a solve's result.
#include "benchmark/workload.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "board/board.h"
#include "board/movetext.h"
#include "program/program.h"
#include "run.h"

namespace kelva {

namespace {

// Alternating turns split the eight moves into 1, 3, 3, 1 for the first player and 3, 3, 1, 1 for
// the second, so neither has four in line.
TEST(Workload, OpeningIsValidMoveText) {
  EXPECT_EQ(setposition(OPENING_MOVES).why(), "");
  EXPECT_EQ(nplies, 8);
  EXPECT_FALSE(lastmoverwon());
}

// Each row pairs a score and a store count with the bracketed part of the expected message; when
// both differ, the score comes first and "; " joins them.
TEST(Workload, CheckNamesWhatDiffered) {
  struct workload_case {
    int score;
    uint64_t stores;
    const char* message;  // "" when the check passes
  } cases[] = {
      {SCORE_DRAW, WORKLOAD_STORES, ""},
      {SCORE_WIN, WORKLOAD_STORES, "game value 5, expected 3"},
      {SCORE_DRAW, 12, "12 table stores, expected 72936946"},
      {SCORE_LOSS, 0, "game value 1, expected 3; 0 table stores, expected 72936946"},
  };
  for (const auto& t : cases) {
    const failure problem = workloadproblem(t.score, t.stores);
    if (*t.message == '\0') {
      EXPECT_FALSE(problem) << problem.why();
    } else {
      // The whole text is compared, so a change of wording fails here too.
      EXPECT_EQ(problem.why(), std::string("the solve did not do the defined work (") + t.message +
                                   "): no allowances");
    }
  }
}

}  // namespace

}  // namespace kelva
