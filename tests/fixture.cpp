#include "fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "board/movetext.h"
#include "board/score.h"
#include "search/history.h"
#include "table/table.h"

namespace kelva {

namespace {

class tableenvironment : public testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(trans_init()) << "no memory for the " << TABLE_BYTES
                              << "-byte transposition table: no test can run";
  }
};

// GoogleTest's way to register an environment, before main runs.
// NOLINTNEXTLINE(cert-err58-cpp)
const testing::Environment* const table = testing::AddGlobalTestEnvironment(new tableenvironment);

}  // namespace

void play(const std::string& text) {
  cleanTT();
  inithistory();
  ASSERT_EQ(setposition(text).why(), "") << text;
}

std::string mirrored(const std::string& text) {
  std::string m = text;
  for (char& ch : m) {
    ch = static_cast<char>('1' + '7' - ch);
  }
  return m;
}

std::vector<known_position> loadfixture(const std::string& name) {
  std::vector<known_position> all;
  const std::string path = std::string(KELVA_TEST_DATA) + "/" + name;
  std::ifstream in(path);
  EXPECT_TRUE(in) << "cannot read " << path;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string text;
    std::string value;
    int64_t stores = -1;
    fields >> text >> value;
    if (!(fields >> stores)) {
      stores = -1;
    }
    int score = SCORE_NONE;
    if (value == "win") {
      score = SCORE_WIN;
    } else if (value == "draw") {
      score = SCORE_DRAW;
    } else if (value == "loss") {
      score = SCORE_LOSS;
    }
    EXPECT_NE(score, SCORE_NONE) << "bad line in " << name << ": " << line;
    all.push_back({text, score, stores});
  }
  EXPECT_FALSE(all.empty()) << path;
  return all;
}

}  // namespace kelva
