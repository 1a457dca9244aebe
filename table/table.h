// Transposition table: one fixed array of two-slot entries that remembers
// search scores by position code.
#pragma once

#include <cstdint>

#include "board/board.h"
#include "board/score.h"

namespace kelva {

constexpr uint32_t TABLE_SIZE = 8306069;  // a prime just below 2^23
constexpr int LOCK_SHIFT = 23;            // lock = code >> LOCK_SHIFT
constexpr int LOCK_BITS = 26;             // 49-bit code minus LOCK_SHIFT
constexpr int MIRROR_PLIES = 10;          // fewer plies: key on the smaller of code and mirror

static_assert(TABLE_SIZE < (uint32_t{1} << LOCK_SHIFT), "index and lock split the code");
static_assert(LOCK_SHIFT + LOCK_BITS == BOARD_BITS, "the lock holds the rest of the code");

// An entry is two 32-bit words; fields from the lowest bit of word 0 up:
//
//   word 0:  bits  0-25  deep_lock     lock of the position in the deep half
//            bits 26-31  deep_effort   log2 of the subtree that produced it
//   word 1:  bits  0-25  recent_lock   lock of the position in the recent half
//            bits 26-28  recent_score
//            bits 29-31  deep_score
//
// All zero is an empty entry: a lock is never 0, so nothing matches it.
struct TableEntry {
  uint32_t word[2];

  static constexpr uint32_t LOCK_MASK = (uint32_t{1} << LOCK_BITS) - 1;
  static constexpr int EFFORT_SHIFT = 26;
  static constexpr uint32_t EFFORT_MASK = 0x3F;
  static constexpr int RECENT_SCORE_SHIFT = 26;
  static constexpr int DEEP_SCORE_SHIFT = 29;
  static constexpr uint32_t SCORE_MASK = 0x7;

  [[nodiscard]] uint32_t deep_lock() const { return word[0] & LOCK_MASK; }
  [[nodiscard]] uint32_t deep_effort() const { return word[0] >> EFFORT_SHIFT; }
  [[nodiscard]] uint32_t recent_lock() const { return word[1] & LOCK_MASK; }
  [[nodiscard]] int recent_score() const {
    return static_cast<int>((word[1] >> RECENT_SCORE_SHIFT) & SCORE_MASK);
  }
  [[nodiscard]] int deep_score() const { return static_cast<int>(word[1] >> DEEP_SCORE_SHIFT); }

  void setdeep(uint32_t lk, int score, uint32_t effort) {
    word[0] = (lk & LOCK_MASK) | ((effort & EFFORT_MASK) << EFFORT_SHIFT);
    word[1] = (word[1] & ~(SCORE_MASK << DEEP_SCORE_SHIFT)) |
              ((static_cast<uint32_t>(score) & SCORE_MASK) << DEEP_SCORE_SHIFT);
  }
  void setrecent(uint32_t lk, int score) {
    word[1] = (word[1] & (SCORE_MASK << DEEP_SCORE_SHIFT)) | (lk & LOCK_MASK) |
              ((static_cast<uint32_t>(score) & SCORE_MASK) << RECENT_SCORE_SHIFT);
  }
};

static_assert(sizeof(TableEntry) == 8, "an entry is 64 bits");

inline TableEntry* ht;   // TABLE_SIZE entries, allocated once by trans_init
inline int32_t htindex;  // entry index of the last hash()
inline int32_t lock;     // lock of the last hash()
inline uint64_t posed;   // stores since the last emptyTT

constexpr uint64_t TABLE_BYTES = uint64_t{TABLE_SIZE} * sizeof(TableEntry);

// Allocates the zeroed table; false when the memory is not available, which
// a program says in these words.
bool trans_init();
constexpr const char* TABLE_ALLOCATION_FAILED =
    "cannot allocate the 66448552-byte transposition table";
static_assert(TABLE_BYTES == 66448552, "the message names the table's size");

// Gives the table's memory back. The programs keep theirs until they end;
// kelva-calibrate allocates it afresh for each run, as a new process would.
void trans_release();

// Empties every entry and restarts the store count.
void emptyTT();

// Empties the table like emptyTT, but only as far as stores since the last
// clear reached: nothing when there were none, and in a build that notes
// where stores go (below) just the entries that a small search wrote.
void cleanTT();

#ifdef KELVA_TRACK_STORES
// kelva-solve clears the table before every position of a file of mostly
// quick ones. Its build of the library notes the entry index of each of the
// first TRACK_STORES stores after a clear, so that clearing after a small
// search costs as little as the search did. The benchmark's build notes
// nothing: its measured search does exactly the defined work.
constexpr uint32_t TRACK_STORES = uint32_t{1} << 16;
inline int32_t touched[TRACK_STORES];
#endif

// The column groups of a code in reverse order: the code of the mirror image.
inline uint64_t mirror(uint64_t code) {
  uint64_t m = 0;
  do {
    m = (m << COLUMN_BITS) | (code & 0x7F);
    code >>= COLUMN_BITS;
  } while (code != 0);  // every group is non-zero: seven rounds
  return m;
}

// Key of the current position into lock and htindex. In the opening a
// position and its mirror image share a key.
inline void hash() {
  uint64_t code = positioncode();
  if (nplies < MIRROR_PLIES) {
    const uint64_t m = mirror(code);
    if (m < code) {
      code = m;
    }
  }
  lock = static_cast<int32_t>(code >> LOCK_SHIFT);
  htindex = static_cast<int32_t>(code % TABLE_SIZE);
}

// Score remembered for the current position, or SCORE_NONE (0).
inline int transpose() {
  hash();
  const TableEntry& e = ht[htindex];
  const auto lk = static_cast<uint32_t>(lock);
  if (e.deep_lock() == lk) {
    return e.deep_score();
  }
  if (e.recent_lock() == lk) {
    return e.recent_score();
  }
  return SCORE_NONE;
}

// Effort of a result whose subtree made the given number of stores: the
// base-2 order of that number (0 for 0 or 1, 1 for 2-3, 2 for 4-7, ...).
inline int effort(uint64_t stores) {
  int e = 0;
  while (stores > 1) {
    stores >>= 1;
    e++;
  }
  return e;
}

// The deep half keeps the result of the greatest effort (the newest among
// equals, and always the newest for its own position); anything cheaper
// overwrites the recent half.
inline void transtore(int index, int lk, int score, int effort) {
#ifdef KELVA_TRACK_STORES
  if (posed < TRACK_STORES) {
    touched[posed] = index;
  }
#endif
  posed++;
  TableEntry& e = ht[index];
  const auto ulk = static_cast<uint32_t>(lk);
  const auto ueffort = static_cast<uint32_t>(effort);
  if (e.deep_lock() == ulk || ueffort >= e.deep_effort()) {
    e.setdeep(ulk, score, ueffort);
  } else {
    e.setrecent(ulk, score);
  }
}

}  // namespace kelva
