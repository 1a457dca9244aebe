// History move ordering: per-cell scores for each side, seeded with how many
// lines of four pass through the cell and shifted towards the moves that
// caused cut-offs.
#pragma once

#include <cstdint>

#include "board/board.h"

namespace kelva {

// Number of four-cell lines (any direction) through cell (c, r).
constexpr int32_t linesthrough(int c, int r) {
  const int steps[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
  int32_t n = 0;
  for (const auto& s : steps) {
    for (int k = 0; k < 4; k++) {  // the cell is the k-th of the line
      const int c0 = c - k * s[0];
      const int r0 = r - k * s[1];
      const int c3 = c0 + 3 * s[0];
      const int r3 = r0 + 3 * s[1];
      if (c0 >= 0 && c3 < COLUMNS && r0 >= 0 && r0 < ROWS && r3 >= 0 && r3 < ROWS) {
        n++;
      }
    }
  }
  return n;
}

static_assert(linesthrough(0, 0) == 3 && linesthrough(3, 0) == 7, "bottom row seeds");
static_assert(linesthrough(3, 2) == 13 && linesthrough(1, 4) == 6, "inner seeds");

// history[side][cell index]; the sentinel-row entries stay zero.
inline int32_t history[2][BOARD_BITS];

// Seeds both sides' tables; every solve starts from here.
inline void inithistory() {
  for (auto& side : history) {
    for (int c = 0; c < COLUMNS; c++) {
      for (int r = 0; r < ROWS; r++) {
        side[COLUMN_BITS * c + r] = linesthrough(c, r);
      }
    }
  }
}

// Moves the candidate with the greatest history value among cand[i..n-1] to
// position i, keeping the others in order; ties go to the earliest.
inline void pickmove(int* cand, int i, int n, int side) {
  const int32_t* h = history[side];
  int best = i;
  int32_t value = h[height[cand[i]]];
  for (int l = i + 1; l < n; l++) {
    if (h[height[cand[l]]] > value) {
      value = h[height[cand[l]]];
      best = l;
    }
  }
  // Bubble it down by swaps: at most six moves of one int, which the
  // compiler would otherwise turn into a library call to memmove.
  for (int l = best; l > i; l--) {
    const int t = cand[l - 1];
    cand[l - 1] = cand[l];
    cand[l] = t;
  }
}

// After cand[i] caused a cut-off: the i candidates tried before it each give
// one point to its cell.
inline void cutoff(const int* cand, int i, int side) {
  int32_t* h = history[side];
  for (int k = 0; k < i; k++) {
    h[height[cand[k]]]--;
  }
  h[height[cand[i]]] += i;
}

}  // namespace kelva
