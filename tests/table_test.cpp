/*
 * Tests the search's transposition table from the key of a position to the use ab() makes of a
 * stored result. The work goes through shared globals: play() or reset() sets the board, hash()
 * turns it into lock and htindex, transtore() writes an entry of ht, transpose() looks the
 * position up, and posed counts the stores. A lock or htindex is therefore good only until the
 * next position is hashed, and a test that expects a given entry or count needs the table emptied
 * first.
 */
#include "table/table.h"

#include <gtest/gtest.h>

#include <string>

#include "board/board.h"
#include "fixture.h"
#include "search/search.h"

namespace kelva {

namespace {

struct key {
  int32_t lock, index;
  bool operator==(const key& o) const { return lock == o.lock && index == o.index; }
};

// Copies the globals, so that two keys can stand in one comparison although the second call
// overwrites lock and htindex.
key keyof(const std::string& text) {
  play(text);
  hash();
  return {lock, htindex};
}

// With no stones the code is its own mirror image, so the key is the same whichever of the two is
// hashed.
TEST(Table, EmptyBoardKey) {
  reset();
  hash();
  EXPECT_EQ(mirror(BOTTOM_BITS), BOTTOM_BITS);
  EXPECT_EQ(lock, static_cast<int32_t>(BOTTOM_BITS >> 23));
  EXPECT_EQ(htindex, static_cast<int32_t>(BOTTOM_BITS % 8306069));
}

TEST(Table, MirrorReversesTheColumnGroups) {
  for (const std::string text : {"13333111", "1", "7162534", "444444", "1122335577"}) {
    play(mirrored(text));
    // Saved before the second play(), which replaces the board.
    const uint64_t expected = positioncode();
    play(text);
    EXPECT_EQ(mirror(positioncode()), expected) << text;
    EXPECT_EQ(mirror(mirror(positioncode())), positioncode()) << text;
  }
}

// At 8 plies a position and its mirror image share a key, made from the smaller code. The check
// against mirror(code) proves that this is the board's own.
TEST(Table, OpeningKeepsItsOwnCode) {
  play("13333111");
  const uint64_t code = positioncode();
  EXPECT_LT(code, mirror(code));
  hash();
  EXPECT_EQ(lock, static_cast<int32_t>(code >> LOCK_SHIFT));
  EXPECT_EQ(htindex, static_cast<int32_t>(code % TABLE_SIZE));
}

TEST(Table, MirrorImagesShareAKeyOnlyInTheFirstNinePlies) {
  struct mirror_case {
    const char* text;
    bool shared;
  } cases[] = {
      {"1", true},
      {"1122", true},
      {"112233557", true},    // 9 plies
      {"776655331", true},    // 9 plies, the smaller code on the other side
      {"1122335577", false},  // 10 plies
      {"12345671234", false},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(keyof(t.text) == keyof(mirrored(t.text)), t.shared) << t.text;
  }
}

// The locks are alternating bits, 10...10 and 01...01, so a field written over its neighbour
// shows.
TEST(Table, EntryFieldsLandInTheDocumentedBits) {
  TableEntry e{};
  e.setdeep(0x2AAAAAA, 5, 0x2B);
  EXPECT_EQ(e.word[0], 0x2AAAAAAU | (0x2BU << 26));
  EXPECT_EQ(e.word[1], 5U << 29);
  e.setrecent(0x1555555, 3);
  EXPECT_EQ(e.word[0], 0x2AAAAAAU | (0x2BU << 26));
  EXPECT_EQ(e.word[1], (5U << 29) | (3U << 26) | 0x1555555U);
  EXPECT_EQ(e.deep_lock(), 0x2AAAAAAU);
  EXPECT_EQ(e.deep_effort(), 0x2BU);
  EXPECT_EQ(e.deep_score(), 5);
  EXPECT_EQ(e.recent_lock(), 0x1555555U);
  EXPECT_EQ(e.recent_score(), 3);
  // Values wider than their fields are cut to the field.
  e.setdeep(0x7FFFFFF, 2, 0x7F);
  EXPECT_EQ(e.word[0], 0xFFFFFFFFU);
  // The old deep score has to be cleared, not merged: 5 | 2 would read 7. The recent half keeps
  // its score 3 and its lock.
  EXPECT_EQ(e.word[1], (2U << 29) | (3U << 26) | 0x1555555U);
}

// A store takes the deep half if its lock is already there or its effort is at least the one held,
// and otherwise the recent half. In the last case A enters with effort 2, B with 0 goes to the
// recent half, and C with 1 overwrites B there. A result pushed out of the deep half is dropped,
// not moved to the recent one.
TEST(Table, ReplacementPolicy) {
  constexpr int A = 0x100001;
  constexpr int B = 0x100002;
  constexpr int C = 0x100003;
  struct store {
    int lock, score, effort;
  };
  struct policy_case {
    const char* name;
    store first, second, third;
    uint32_t deep_lock;
    int deep_score;
    uint32_t deep_effort;
    uint32_t recent_lock;
    int recent_score;
  } cases[] = {
      {"cheaper result of another position goes to the recent half",
       {A, 5, 1},
       {B, 1, 0},
       {A, 5, 1},
       A,
       5,
       1,
       B,
       1},
      {"equal effort replaces the deep half", {A, 5, 1}, {B, 1, 1}, {B, 1, 1}, B, 1, 1, 0, 0},
      {"the deep half's own position replaces it whatever its effort",
       {A, 5, 9},
       {A, 2, 0},
       {A, 2, 0},
       A,
       2,
       0,
       0,
       0},
      {"greater effort replaces the deep half, the recent half stays",
       {A, 5, 2},
       {B, 1, 0},
       {C, 3, 3},
       C,
       3,
       3,
       B,
       1},
      {"the recent half keeps only the latest", {A, 5, 2}, {B, 1, 0}, {C, 4, 1}, A, 5, 2, C, 4},
  };
  for (const auto& t : cases) {
    emptyTT();
    for (const store& s : {t.first, t.second, t.third}) {
      // One index for the three stores, so that they compete for the same entry.
      transtore(7, s.lock, s.score, s.effort);
    }
    const TableEntry& e = ht[7];
    EXPECT_EQ(e.deep_lock(), t.deep_lock) << t.name;
    EXPECT_EQ(e.deep_score(), t.deep_score) << t.name;
    EXPECT_EQ(e.deep_effort(), t.deep_effort) << t.name;
    EXPECT_EQ(e.recent_lock(), t.recent_lock) << t.name;
    EXPECT_EQ(e.recent_score(), t.recent_score) << t.name;
    EXPECT_EQ(posed, 3U) << t.name;
  }
  emptyTT();
  EXPECT_EQ(posed, 0U);
  EXPECT_EQ(ht[7].word[0] | ht[7].word[1], 0U);
}

TEST(Table, ProbeReadsEitherHalfOfItsEntry) {
  play("4433");
  EXPECT_EQ(transpose(), SCORE_NONE);  // empty entry
  // lk + 1 below plays another position that falls on the same entry.
  const int index = htindex;
  const int lk = lock;
  transtore(index, lk, SCORE_WIN, 0);
  EXPECT_EQ(transpose(), SCORE_WIN);
  transtore(index, lk + 1, SCORE_DRAW, 3);  // a costlier result takes the deep half
  EXPECT_EQ(transpose(), SCORE_NONE);
  transtore(index, lk, SCORE_AT_MOST_DRAW, 0);  // cheaper: the recent half
  EXPECT_EQ(transpose(), SCORE_AT_MOST_DRAW);
  EXPECT_EQ(ht[index].deep_lock(), static_cast<uint32_t>(lk + 1));
}

// The effort is the logarithm to base 2, rounded down, with 0 stores counted like 1: 15 gives 3
// and 16 gives 4.
TEST(Table, EffortIsTheOrderOfTheSubtreeStores) {
  const struct {
    uint64_t stores;
    int effort;
  } cases[] = {{0, 0}, {1, 0}, {2, 1},  {3, 1},  {4, 2},
               {7, 2}, {8, 3}, {15, 3}, {16, 4}, {uint64_t{1} << 40, 40}};
  for (const auto& t : cases) {
    EXPECT_EQ(effort(t.stores), t.effort) << t.stores;
  }
}

// A position whose value is a draw; with beta at a draw its first drawing
// move cuts off while a candidate is still untried.
const char* const DRAWN = "561375524751244462511641663475";

TEST(Table, ProbeAnswersOrNarrowsTheWindow) {
  play(DRAWN);
  // The expected results below hold only for a drawn position.
  ASSERT_EQ(solve(), SCORE_DRAW);
  struct probe_case {
    const char* name;
    int stored, alpha, beta;
    int expected;
    bool searched;
  } cases[] = {
      {"a loss is final", SCORE_LOSS, 1, 5, SCORE_LOSS, false},
      {"a draw is final", SCORE_DRAW, 1, 5, SCORE_DRAW, false},
      {"a win is final", SCORE_WIN, 1, 5, SCORE_WIN, false},
      {"at most a draw when alpha is a draw", SCORE_AT_MOST_DRAW, 3, 5, SCORE_AT_MOST_DRAW, false},
      {"at least a draw when beta is a draw", SCORE_AT_LEAST_DRAW, 1, 3, SCORE_AT_LEAST_DRAW,
       false},
      // The bound lowers beta to a draw; the loop's draw at a cut-off is at
      // least a draw, and the two bounds together make it exact.
      {"at most a draw met by at least a draw", SCORE_AT_MOST_DRAW, 1, 5, SCORE_DRAW, true},
      {"at least a draw raises alpha", SCORE_AT_LEAST_DRAW, 1, 5, SCORE_DRAW, true},
  };
  for (const auto& t : cases) {
    play(DRAWN);
    hash();
    transtore(htindex, lock, t.stored, 0);
    EXPECT_EQ(ab(t.alpha, t.beta), t.expected) << t.name;
    // The planted entry is one store, so a count above 1 means that ab() went on to search and
    // stored results itself.
    EXPECT_EQ(posed > 1, t.searched) << t.name;
    if (t.searched) {
      EXPECT_EQ(transpose(), t.expected) << t.name;  // the node stored its merged result
    }
  }
  // Without a bound, the same cut-off is only at least a draw.
  play(DRAWN);
  EXPECT_EQ(ab(SCORE_LOSS, SCORE_DRAW), SCORE_AT_LEAST_DRAW);
}

}  // namespace

}  // namespace kelva
