// End to end: the search against positions with known values. values.txt
// comes from an independent exact solver; short.txt holds short positions,
// where the table keys on the smaller of a position's code and its mirror's,
// with values and store counts from a separate implementation of this
// search.
#include "fixture.h"

#include <gtest/gtest.h>

#include <string>

#include "board/board.h"
#include "search/search.h"
#include "table/table.h"

namespace kelva {

namespace {

TEST(Positions, SolveMatchesTheKnownValues) {
  const auto all = loadfixture("values.txt");
  EXPECT_EQ(all.size(), 300U);
  for (const auto& p : all) {
    play(p.text);
    EXPECT_EQ(solve(), p.score) << p.text;
  }
}

TEST(Positions, ShortPositionsGiveTheKnownValuesAndStores) {
  const auto all = loadfixture("short.txt");
  EXPECT_EQ(all.size(), 14U);
  for (const auto& p : all) {
    play(p.text);
    EXPECT_EQ(solve(), p.score) << p.text;
    EXPECT_EQ(static_cast<int64_t>(posed), p.stores) << p.text;
  }
}

TEST(Positions, AMirrorImageHasTheSameValue) {
  for (const char* name : {"short.txt", "values.txt"}) {
    const auto all = loadfixture(name);
    for (size_t k = 0; k < all.size(); k += 10) {
      play(mirrored(all[k].text));
      EXPECT_EQ(solve(), all[k].score) << all[k].text << " mirrored";
    }
  }
}

}  // namespace

}  // namespace kelva
