// The probe: its positions, the defined work of each on this target, and
// the median of its repetitions.
#include "probe/probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/board.h"
#include "board/movetext.h"
#include "table/table.h"
#include "workload/workload.h"

namespace kelva {

namespace {

TEST(Probe, PositionsLieInTheBenchmarksOwnTree) {
  for (const probeposition& p : PROBE_POSITIONS) {
    const std::string moves = p.moves;
    EXPECT_EQ(moves.rfind(OPENING_MOVES, 0), 0U) << moves;
    EXPECT_EQ(setposition(moves).why(), "") << moves;
    EXPECT_FALSE(lastmoverwon()) << moves;
  }
  EXPECT_EQ(probepositions(), "13333111733 13333111445 13333111535");
}

// Each solve gives its value and stores here as on every target: the
// probe measures the same work wherever it runs.
TEST(Probe, DoesTheDefinedWorkOnThisTarget) {
  ASSERT_NE(ht, nullptr) << "the tests' table";  // not released here: later tests search on it
  const probereading p = measureprobe();
  EXPECT_EQ(p.problem.why(), "");
  ASSERT_EQ(p.ms.size(), static_cast<size_t>(PROBE_REPEATS));
  for (const int32_t ms : p.ms) {
    EXPECT_GE(ms, static_cast<int32_t>(std::size(PROBE_POSITIONS)));  // each solve's is 1 or more
  }
  EXPECT_EQ(p.median, medianms(p.ms));
}

TEST(Probe, MedianOfItsRepetitions) {
  const struct {
    std::vector<int32_t> times;
    int32_t median;
  } cases[] = {
      {{300}, 300},
      {{310, 290, 305}, 305},
      {{290, 300}, 295},
      {{290, 301}, 296},  // halves round up
      {{400, 100, 300, 200}, 250},
      {{}, 0},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(medianms(t.times), t.median);
  }
}

}  // namespace

}  // namespace kelva
