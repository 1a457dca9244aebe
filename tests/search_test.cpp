#include "search/search.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "board/board.h"
#include "fixture.h"
#include "platform/clock.h"

namespace kelva {

namespace {

struct snapshot {
  uint64_t c0, c1;
  std::vector<int8_t> h;
  int n;
  bool operator==(const snapshot& o) const {
    return c0 == o.c0 && c1 == o.c1 && h == o.h && n == o.n;
  }
};

snapshot take() {
  return {color[0], color[1], std::vector<int8_t>(height, height + COLUMNS), nplies};
}

struct node_case {
  const char* name;
  const char* moves;
  int alpha, beta;
  int expected;
};

// Each early return of the node procedure, on real positions.
TEST(Search, NodeEarlyReturns) {
  const node_case cases[] = {
      // The last cell is left and the opponent threatens it: blocking would
      // be searched as a full board, so the 41-ply rule must answer first.
      {"41 plies", "21146174456777554356232162751471564233263", 1, 5, SCORE_DRAW},
      {"40 plies with candidates", "2577713147446472141745615326122236635635", 1, 5, SCORE_DRAW},
      {"40 plies with one blockable threat", "2213171336245321571572542766133445756676", 1, 5,
       SCORE_DRAW},
      {"two threats", "41665", 1, 5, SCORE_LOSS},
      {"a threat with a win on top of it", "334434114", 1, 5, SCORE_LOSS},
      {"every open column lets the opponent win on top", "75715777222333533523574544444", 1, 5,
       SCORE_LOSS},
  };
  for (const auto& t : cases) {
    play(t.moves);
    const snapshot before = take();
    EXPECT_EQ(ab(t.alpha, t.beta), t.expected) << t.name;
    EXPECT_TRUE(take() == before) << t.name;
  }
}

TEST(Search, DrawAtACutOffIsALowerBoundWhileMovesRemainUntried) {
  // Column 3 loses here and column 6, tried next, draws: with beta = draw
  // the loop stops there with three candidates untried.
  play("561375524751244462511641663475");
  EXPECT_EQ(ab(SCORE_LOSS, SCORE_DRAW), SCORE_AT_LEAST_DRAW);
  // Columns 4 and 5 lose and the last candidate, column 7, draws: exact.
  play("63416675312231131712226336247677");
  EXPECT_EQ(ab(SCORE_LOSS, SCORE_DRAW), SCORE_DRAW);
  EXPECT_EQ(ab(SCORE_LOSS, SCORE_WIN), SCORE_DRAW);
}

TEST(Search, SolveAnswersDecidedPositionsWithoutSearching) {
  struct decided {
    const char* moves;
    int expected;
  } cases[] = {
      {"1213141", SCORE_LOSS},  // first player has four in column 1
      {"121314", SCORE_WIN},    // first player completes column 1
      {"2233445", SCORE_LOSS},  // bottom row of columns 2-5 for the first player
  };
  for (const auto& t : cases) {
    play(t.moves);
    const snapshot before = take();
    msecs = 0;
    EXPECT_EQ(solve(), t.expected) << t.moves;
    EXPECT_EQ(msecs, 1) << t.moves;
    EXPECT_TRUE(take() == before) << t.moves;
  }
}

TEST(Search, SolveLeavesTheBoardAndTimesTheSearch) {
  play("2577713147446472141745615326122236635635");
  const snapshot before = take();
  EXPECT_EQ(solve(), SCORE_DRAW);
  EXPECT_TRUE(take() == before);
  // A search that takes a while: msecs is its CPU time plus one, no more
  // than the clock moved around the whole solve, and all of that but the
  // checks before the search, within the clock's own steps (two ticks of
  // Windows' 15.6 ms clock).
  play(loadfixture("values.txt")[2].text);  // about 69,000 stores
  const int64_t start = millisecs();
  solve();
  const int64_t spent = millisecs() - start;
  EXPECT_LE(msecs, spent + 1);
  EXPECT_GE(msecs + 35, spent);
}

TEST(Search, MillisecsCountsCpuTimeNotWallTime) {
  // Computing moves the clock: a loop that computes until it has moved by
  // 300 ms ends (a guard of wall time stops a clock that never moves), and
  // the process's whole CPU clock (user and system time) moved at least as
  // far, so it counted this process's computing and nothing else. How the
  // system splits the time between user and system mode varies with the
  // load, so nothing here depends on that split. Windows counts CPU time
  // in ticks of 15.6 ms and wine in ticks of 10 ms: the bound allows two.
  const auto cputime = [] {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
  };
  const int64_t cpustart = cputime();
  int64_t start = millisecs();
  const time_t guard = time(nullptr) + 600;
  volatile uint64_t spin = 0;
  while (millisecs() < start + 300 && time(nullptr) < guard) {
    for (int k = 0; k < 2000000; k++) {  // user-mode work between clock reads
      spin = spin + 1;
    }
  }
  const int64_t spent = millisecs() - start;
  const int64_t cpu = cputime() - cpustart;
  EXPECT_GE(spent, 300) << "the clock did not move";
  EXPECT_LE(spent, cpu + 35) << "CPU " << cpu << " ms";
  // 60 ms of sleeping shows as nothing.
  start = millisecs();
  usleep(60000);
  EXPECT_LE(millisecs() - start, 5);
}

}  // namespace

}  // namespace kelva
