/*
 * Checks the board's global state, its position code and its win and legality tests against
 * hand-worked cell numbers and a slow grid walk. Cell numbers are bit indices, 7 * column + row,
 * where row 6 of each column is a sentinel above the six playable rows. The position is global and
 * outlives a test, so tests that use it begin with play or reset.
 */
#include "board/board.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "fixture.h"

namespace kelva {

namespace {

uint64_t bits(std::initializer_list<int> cells) {
  uint64_t b = 0;
  for (const int cell : cells) {
    b |= uint64_t{1} << cell;
  }
  return b;
}

uint64_t cell(int c, int r) { return uint64_t{1} << (COLUMN_BITS * c + r); }

// Four in a line the slow way: walk every line of four cells on the grid.
bool naivewin(uint64_t b) {
  // Four directions suffice, as the opposite ones trace the same lines from the other end. No
  // column step is negative, so ec needs just an upper check, while a falling line can leave at
  // the bottom: from row 2 it ends at 2 - 3 = -1.
  const int steps[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
  for (int c = 0; c < COLUMNS; c++) {
    for (int r = 0; r < ROWS; r++) {
      for (const auto& s : steps) {
        const int ec = c + 3 * s[0];
        const int er = r + 3 * s[1];
        if (ec >= COLUMNS || er < 0 || er >= ROWS) {
          continue;
        }
        bool all = true;
        for (int k = 0; k < 4; k++) {
          all = all && (b & cell(c + k * s[0], r + k * s[1])) != 0;
        }
        if (all) {
          return true;
        }
      }
    }
  }
  return false;
}

TEST(Board, ResetGivesTheEmptyBoardCode) {
  // Stones are played first so that reset has something to clear.
  play("1234");
  reset();
  EXPECT_EQ(nplies, 0);
  EXPECT_EQ(color[0], 0U);
  EXPECT_EQ(color[1], 0U);
  for (int c = 0; c < COLUMNS; c++) {
    // A height is the bit index of the next free cell, not a count of stones.
    EXPECT_EQ(height[c], 7 * c);
  }
  EXPECT_EQ(positioncode(), 0x40810204081U);
}

TEST(Board, OpeningStonesHeightsAndCode) {
  play("13333111");
  EXPECT_EQ(color[0], bits({0, 2, 15, 17}));
  EXPECT_EQ(color[1], bits({1, 3, 14, 16}));
  // Four stones in column index 2 give 2 * 7 + 4 = 18.
  const int expected[COLUMNS] = {4, 7, 18, 21, 28, 35, 42};
  for (int c = 0; c < COLUMNS; c++) {
    EXPECT_EQ(height[c], expected[c]) << "column " << c;
  }
  EXPECT_EQ(nplies, 8);
  // The digits given to play count columns from 1, moves counts them from 0.
  EXPECT_EQ(moves[0], 0);
  EXPECT_EQ(moves[7], 0);
  // Side to move is the first player: its stones plus one marker per column.
  EXPECT_EQ(positioncode(), bits({0, 2, 4, 7, 15, 17, 18, 21, 28, 35, 42}));
}

TEST(Board, CodeGroupsCarryToTheMarkerEvenForFullColumns) {
  play("111111222");  // column 1 full, second player to move
  const uint64_t code = positioncode();
  EXPECT_LT(code, uint64_t{1} << BOARD_BITS);
  EXPECT_EQ(code & 0x7F, bits({1, 3, 5, 6}));   // second player's stones, marker in the sentinel
  EXPECT_EQ((code >> 7) & 0x7F, bits({1, 3}));  // its stone at row 1, marker at row 3
  for (int c = 2; c < COLUMNS; c++) {
    EXPECT_EQ((code >> (7 * c)) & 0x7F, 1U) << "column " << c;
  }
}

struct line_case {
  const char* name;
  uint64_t stones;
  bool won;
};

TEST(Board, HasWonInEveryDirectionAndNotAcrossColumns) {
  // Along a line the cell numbers step by 1, 7, 8 or 6. Cells 4, 5, 7 and 8 are the near miss: the
  // sentinel bit 6 keeps two neighbouring columns from reading as one vertical run.
  const line_case cases[] = {
      {"vertical bottom", bits({0, 1, 2, 3}), true},
      {"vertical top of last column", bits({44, 45, 46, 47}), true},
      {"horizontal left", bits({0, 7, 14, 21}), true},
      {"horizontal right top", bits({26, 33, 40, 47}), true},
      {"rising diagonal", bits({0, 8, 16, 24}), true},
      {"rising diagonal at the right edge", bits({23, 31, 39, 47}), true},
      {"falling diagonal", bits({3, 9, 15, 21}), true},
      {"falling diagonal at the right edge", bits({26, 32, 38, 44}), true},
      {"rows 4-5 of column 1 and rows 0-1 of column 2", bits({4, 5, 7, 8}), false},
      {"three in a column", bits({0, 1, 2}), false},
      {"three in a row with a gap", bits({0, 7, 21, 28}), false},
      {"empty board", 0, false},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(haswon(t.stones) != 0, t.won) << t.name;
    EXPECT_EQ(islegalhaswon(t.stones), t.won) << t.name;
  }
  EXPECT_FALSE(islegalhaswon(bits({3, 4, 5, 6})));  // through the sentinel
}

TEST(Board, HasWonAgreesWithAGridWalkOnRandomStones) {
  std::mt19937_64 rng(12345);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same boards every run
  for (int k = 0; k < 20000; k++) {
    const uint64_t half = rng();  // two draws ANDed: about a quarter of the cells set
    // Sentinel bits must go because naivewin looks at playable rows alone, so a run through row 6
    // could make the two disagree.
    const uint64_t b = half & rng() & ~SENTINEL_BITS & ((uint64_t{1} << BOARD_BITS) - 1);
    ASSERT_EQ(haswon(b) != 0, naivewin(b)) << std::hex << b;
  }
}

TEST(Board, NextCellIsLegalExactlyWhileTheColumnHasRoom) {
  reset();
  for (int stones = 0; stones <= ROWS; stones++) {
    for (const uint64_t x : {color[0], color[1]}) {
      // Column index 2 fills from bit 14; after six stones its height is 20, the sentinel, and the
      // same expression must turn illegal.
      EXPECT_EQ(islegal(x | (uint64_t{1} << height[2])), stones < ROWS) << stones;
      EXPECT_TRUE(islegal(x | (uint64_t{1} << height[3])));
    }
    if (stones < ROWS) {
      // The cell above the next one is a playable row until the last stone.
      EXPECT_EQ(islegal(color[0] | (uint64_t{2} << height[2])), stones < ROWS - 1) << stones;
      makemove(2);
    }
  }
}

TEST(Board, MakeThenBackRestoresEverything) {
  play("4453");
  for (int c = 0; c < COLUMNS; c++) {
    const uint64_t c0 = color[0];
    const uint64_t c1 = color[1];
    std::vector<int8_t> h(height, height + COLUMNS);
    const int n = nplies;
    makemove(c);
    // The mover is n & 1, taken before the move: after the four plies of 4453 it is 0, so color[0]
    // must differ from c0. Each pass undoes its move, so every column is tried from this same
    // position.
    EXPECT_NE(color[n & 1], n & 1 ? c1 : c0);
    EXPECT_EQ(nplies, n + 1);
    backmove();
    EXPECT_EQ(color[0], c0);
    EXPECT_EQ(color[1], c1);
    EXPECT_EQ(std::vector<int8_t>(height, height + COLUMNS), h);
    EXPECT_EQ(nplies, n);
  }
}

}  // namespace

}  // namespace kelva
