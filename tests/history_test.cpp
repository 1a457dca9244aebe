/*
 * Checks the scores that order moves in a search: their seeds, the pick of the best remaining
 * candidate, the update at a cut-off and their life across a solve. Each test first sets up a
 * board with play, since a candidate column is scored at its next free cell, which height gives.
 * history, height and posed are shared globals, so the tests edit history after play and before
 * the call under test.
 */
#include "search/history.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "board/board.h"
#include "fixture.h"
#include "search/search.h"
#include "table/table.h"

namespace kelva {

namespace {

// Picking at each place in turn sorts cand best first, as a call settles place i and leaves the
// earlier ones alone.
std::vector<int> order(std::vector<int> cand, int side) {
  const int n = static_cast<int>(cand.size());
  for (int i = 0; i < n; i++) {
    pickmove(cand.data(), i, n, side);
  }
  return cand;
}

int32_t sum(int side) { return std::accumulate(history[side], history[side] + BOARD_BITS, 0); }

TEST(History, SeedsRankTheEmptyBoardsColumnsFromTheCentre) {
  play("");
  // The bottom cells have 3, 4, 5, 7, 5, 4, 3 lines through them; equal ones such as 2 and 4 keep
  // their given order.
  const std::vector<int> expected = {3, 2, 4, 1, 5, 0, 6};  // columns 4 3 5 2 6 1 7
  EXPECT_EQ(order({0, 1, 2, 3, 4, 5, 6}, 0), expected);
  EXPECT_EQ(order({0, 1, 2, 3, 4, 5, 6}, 1), expected);
  for (int c = 0; c < COLUMNS; c++) {
    EXPECT_EQ(history[0][COLUMN_BITS * c + ROWS], 0) << "sentinel of column " << c;
  }
}

TEST(History, PickTakesTheFirstOfEqualsAndKeepsTheRestInOrder) {
  play("");
  // Bottom cells of columns 1..4 valued 5, 9, 9, 1.
  history[0][0] = 5;
  history[0][7] = 9;
  history[0][14] = 9;
  history[0][21] = 1;
  std::vector<int> cand = {0, 1, 2, 3};
  pickmove(cand.data(), 0, 4, 0);
  EXPECT_EQ(cand, (std::vector<int>{1, 0, 2, 3}));
  pickmove(cand.data(), 1, 4, 0);
  EXPECT_EQ(cand, (std::vector<int>{1, 2, 0, 3}));
  pickmove(cand.data(), 2, 4, 0);
  EXPECT_EQ(cand, (std::vector<int>{1, 2, 0, 3}));
}

TEST(History, CutOffMovesPointsFromTheMovesTriedBefore) {
  play("4");  // column 4's next cell is row 1, the others row 0
  const int cand[] = {1, 3, 5, 0};
  struct cut_case {
    int i;
    int deltas[4];  // change at each candidate's cell
  } cases[] = {
      {0, {0, 0, 0, 0}},
      {2, {-1, -1, 2, 0}},
      {3, {-1, -1, -1, 3}},
  };
  for (const auto& t : cases) {
    inithistory();
    // With i = 2 the two moves before lose 1 each and the cutting move gains 2, so the side's sum
    // stays the same.
    cutoff(cand, t.i, 1);
    for (int k = 0; k < 4; k++) {
      const int cellindex = static_cast<uint8_t>(height[cand[k]]);
      EXPECT_EQ(history[1][cellindex], linesthrough(cand[k], cellindex % COLUMN_BITS) + t.deltas[k])
          << "cut-off at " << t.i << ", candidate " << k;
      EXPECT_EQ(history[0][cellindex], linesthrough(cand[k], cellindex % COLUMN_BITS));
    }
  }
}

TEST(History, SearchKeepsEachSidesSumAndASolveStartsFromTheSeeds) {
  play("");
  const int32_t seeded = sum(0);
  EXPECT_EQ(seeded, 4 * 69);  // 69 lines of four cells
  EXPECT_EQ(sum(1), seeded);
  const std::vector<int32_t> seeds(history[0], history[0] + BOARD_BITS);

  play("5733516444");
  solve();
  const uint64_t alone = posed;
  EXPECT_EQ(sum(0), seeded);
  EXPECT_EQ(sum(1), seeded);
  EXPECT_NE(std::vector<int32_t>(history[0], history[0] + BOARD_BITS), seeds);  // it did learn

  // Whatever the table holds when a solve starts, it searches from the seeds.
  play("5733516444");
  // Negated scores rank moves backwards, so an equal count below shows that solve seeded them
  // anew.
  for (auto& side : history) {
    for (int32_t& v : side) {
      v = -v;
    }
  }
  solve();
  EXPECT_EQ(posed, alone);
}

}  // namespace

}  // namespace kelva
