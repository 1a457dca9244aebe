/*
 * Gives tests a solver in a known state and positions to try it on: the table is allocated before
 * the first test runs, each replay clears what an earlier search left, and fixture lines become
 * positions paired with scores.
 */
#include "positions.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "board/board.h"
#include "search/history.h"
#include "search/search.h"
#include "table/table.h"

namespace {

class table_environment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(trans_init()); }
};

const auto* const table_env = ::testing::AddGlobalTestEnvironment(new table_environment);

}  // namespace

void play(const std::string& text) {
  cleanTT();
  inithistory();
  reset();
  for (const char ch : text) {
    // Columns count from 0 here: "4455" plays 3, 3, 4, 4.
    makemove(ch - '1');
  }
}

std::vector<known_position> loadpositions() {
  std::vector<known_position> all;
  std::ifstream in(KELVA_POSITIONS);
  EXPECT_TRUE(in) << "cannot read " << KELVA_POSITIONS;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string text;
    std::string value;
    fields >> text >> value;
    int score = SCORE_NONE;
    if (value == "win") {
      score = SCORE_WIN;
    } else if (value == "draw") {
      score = SCORE_DRAW;
    } else if (value == "loss") {
      score = SCORE_LOSS;
    }
    // A missing or unknown value is still SCORE_NONE here; the line is reported, yet added, and
    // reading goes on.
    EXPECT_NE(score, SCORE_NONE) << "bad fixture line: " << line;
    all.push_back({text, score});
  }
  EXPECT_EQ(all.size(), 300U);
  return all;
}
