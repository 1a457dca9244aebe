// End to end: the search against game values from an independent solver.
#include "fixture.h"

#include <gtest/gtest.h>

#include "board/board.h"
#include "search/search.h"

namespace {

TEST(Positions, SolveMatchesTheKnownValues) {
  int solved = 0;
  for (const auto& p : loadfixture("values.txt")) {
    play(p.text);
    EXPECT_EQ(solve(), p.score) << p.text;
    solved++;
  }
  EXPECT_GT(solved, 0);
}

}  // namespace
