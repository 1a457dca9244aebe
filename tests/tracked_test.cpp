// kelva-solve's build of the table notes where its first TRACK_STORES
// stores went, so that clearing after a small search touches only those
// entries. Whatever the number of stores, a clear must leave the whole table
// empty.
#include <gtest/gtest.h>

#include "fixture.h"
#include "search/search.h"
#include "table/table.h"

namespace kelva {

namespace {

bool tableisempty() {
  for (uint32_t k = 0; k < TABLE_SIZE; k++) {
    if ((ht[k].word[0] | ht[k].word[1]) != 0) {
      return false;
    }
  }
  return true;
}

TEST(TrackedClear, EmptiesTheTableJustBelowAtAndAboveTheTrackedStores) {
  emptyTT();
  for (const uint64_t stores :
       {uint64_t{0}, uint64_t{1}, uint64_t{TRACK_STORES} - 1, uint64_t{TRACK_STORES},
        uint64_t{TRACK_STORES} + 1, uint64_t{3} * TRACK_STORES}) {
    for (uint64_t k = 0; k < stores; k++) {
      // Spread over the table, with some entries stored twice.
      const auto index = static_cast<int>((k * 7919) % (TABLE_SIZE / 2));
      transtore(index, static_cast<int>(1 + k % 1000), SCORE_WIN, static_cast<int>(k % 3));
    }
    EXPECT_EQ(posed, stores);
    cleanTT();
    EXPECT_EQ(posed, 0U) << stores << " stores";
    EXPECT_TRUE(tableisempty()) << stores << " stores";
  }
}

TEST(TrackedClear, ASolveAfterAnotherStoresAsMuchAsAlone) {
  const auto all = loadfixture("values.txt");
  // A search of more stores than are tracked, and one of fewer.
  for (const size_t k : {size_t{2}, size_t{4}}) {
    play(all[k].text);
    solve();
    const uint64_t alone = posed;
    play(all[k].text);  // cleanTT after its own search
    solve();
    EXPECT_EQ(posed, alone) << all[k].text;
  }
}

}  // namespace

}  // namespace kelva
